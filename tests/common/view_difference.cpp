/*
 * Checks a flat view against a tree, element by element, using an explicit stack. allText flattens
 * each tree element's text so it can match the joined text the view gives for that element.
 */
#include "common/view_difference.h"

#include <utility>
#include <vector>

namespace Quorvel_v4::testing {

namespace {

// The texts of `element` and of all it contains, in document order.
std::string allText(const ovXML_Element& element) {
  std::string out;
  // Children are pushed last to first so that pops come in document order. For example,
  // <a>x<b>y</b>z</a> gives "xyz".
  std::vector<const ovXML*> pending;
  for (auto it = element.children().rbegin(); it != element.children().rend(); ++it)
    pending.push_back(&*it);
  while (!pending.empty()) {
    const ovXML& node = *pending.back();
    pending.pop_back();
    if (node.kind() == ovXML::kText) {
      out += toXmlText(node);
      continue;
    }
    const ovXML_Element child = node;
    for (auto it = child.children().rbegin(); it != child.children().rend(); ++it)
      pending.push_back(&*it);
  }
  return out;
}

}  // namespace

std::string viewDifference(const ovXML_Element& tree, const ovXmlView::Element& view) {
  if (tree.isValid() != view.isValid()) return "one root is missing";
  std::vector<std::pair<ovXML_Element, ovXmlView::Element>> pending = {{tree, view}};
  std::size_t visited = 0;
  while (!pending.empty()) {
    const auto [a, b] = std::move(pending.back());
    pending.pop_back();
    const std::string where = "element " + std::to_string(visited++) + ": ";
    if (a.name() != b.name()) return where + a.name() + " became " + std::string(b.name());
    if (a.attributes().size() != b.attributeCount()) return where + "attribute counts differ";
    // Values are looked up in the view by name. Attribute order is therefore not compared here,
    // only the count and each value.
    for (const ovXML_Attribute& x : a.attributes()) {
      if (x.value() != b.attribute(x.name())) {
        return where + "attribute " + x.name() + "='" + x.value() + "' became '" +
               std::string(b.attribute(x.name())) + "'";
      }
    }
    if (allText(a) != b.text()) {
      return where + "text '" + allText(a) + "' became '" + std::string(b.text()) + "'";
    }
    std::vector<ovXmlView::Element> children;
    // The view's child elements are copied into a vector so they can be indexed and pushed in
    // reverse below.
    for (const ovXmlView::Element e : b.elements())
      children.push_back(e);
    // Only element children are paired. Text nodes are already covered by the allText comparison
    // above.
    if (a.elements().size() != children.size()) return where + "child counts differ";
    for (std::size_t i = children.size(); i-- > 0;)
      pending.emplace_back(a.elements()[i], children[i]);
  }
  return {};
}

}  // namespace Quorvel_v4::testing
