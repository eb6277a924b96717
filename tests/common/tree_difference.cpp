/*
 * Compares two XML trees with an explicit stack of node pairs instead of recursion, and returns a
 * description of the first mismatch or an empty text.
 */
#include "common/tree_difference.h"

#include <utility>
#include <vector>

namespace Quorvel_v4::testing {

std::string treeDifference(const ovXML_Element& expected, const ovXML_Element& actual) {
  if (expected.isValid() != actual.isValid()) return "one root is empty";
  std::vector<std::pair<ovXML, ovXML>> pending = {{expected, actual}};
  std::size_t visited = 0;
  while (!pending.empty()) {
    const auto [want, got] = std::move(pending.back());
    pending.pop_back();
    const std::string where = "node " + std::to_string(visited++) + ": ";
    if (want.kind() != got.kind()) return where + "kinds differ";
    // Text nodes are compared by their written text and have nothing below them to push.
    if (want.kind() == ovXML::kText) {
      if (toXmlText(want) != toXmlText(got)) {
        return where + "text '" + toXmlText(want) + "' became '" + toXmlText(got) + "'";
      }
      continue;
    }
    const ovXML_Element a = want;
    const ovXML_Element b = got;
    if (a.name() != b.name()) return where + "element " + a.name() + " became " + b.name();
    if (a.omitIfEmpty() != b.omitIfEmpty()) return where + "omit flags differ";
    if (a.attributes().size() != b.attributes().size()) return where + "attribute counts differ";
    for (std::size_t i = 0; i < a.attributes().size(); ++i) {
      const ovXML_Attribute& x = a.attributes()[i];
      const ovXML_Attribute& y = b.attributes()[i];
      if (x.name() != y.name() || x.value() != y.value()) {
        return where + "attribute " + x.name() + "='" + x.value() + "' became " + y.name() + "='" +
               y.value() + "'";
      }
    }
    // Child counts are checked before pairing, so indexing b.children() by a's positions stays in
    // range.
    if (a.children().size() != b.children().size()) {
      return where + a.name() + " has " + std::to_string(a.children().size()) + " children, fast " +
             std::to_string(b.children().size());
    }
    // When the child counts are equal but the element counts differ, the two nodes hold a
    // different mix of text and element children.
    if (a.elements().size() != b.elements().size()) return where + "element lists differ";
    // Children are pushed last to first, so the first child is popped next. The walk, and the node
    // numbers in messages, therefore follow document order.
    for (std::size_t i = a.children().size(); i-- > 0;)
      pending.emplace_back(a.children()[i], b.children()[i]);
  }
  return {};
}

}  // namespace Quorvel_v4::testing
