/*
 * Each function reads one thing out of a stored XML fragment and keeps the result among the
 * store's derived values, so a fragment is parsed only on its first request for a given row. The
 * cache key pairs a kind constant's address with the row's address. A later call for the same row
 * and kind returns the stored result without looking at its text arguments. With no store open,
 * the value is made afresh on each call.
 */
#include "screening/stored_fragments.h"

#include "support/ov_exception.h"
#include "xml/escape.h"
#include "xml/escaped_writer.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

constexpr char kCompositionName[] = "composition name";
constexpr char kPregnancyCategory[] = "pregnancy category";
constexpr char kStoredElement[] = "stored element";
constexpr char kIngredient[] = "ingredient of molecule";

// Keys compare the kind by pointer, so each constant above must be its own array. Keying by row
// address keeps rows with equal text apart, and keeps one row's entries under different kinds
// apart.
ovDerivedCache::Key keyOf(const char* kind, const ovRecord& row) {
  return {kind, row.value().address()};
}

}  // namespace

std::shared_ptr<const ovString> compositionName(const ovDatabase& store, const ovRecord& row,
                                                std::string_view data, std::string_view close) {
  // The data and closing fragments parse as one element only when joined, so both are copied into
  // one buffer before parsing.
  return store.derived<ovString>(keyOf(kCompositionName, row), [&] {
    ovString text;
    text.reserve(data.size() + close.size());
    text += data;
    text += close;
    return escapeXml(parseXmlText(text).attribute("name").value());
  });
}

std::shared_ptr<const CategoryKey> pregnancyCategory(const ovDatabase& store, const ovRecord& row,
                                                     std::string_view classInt) {
  return store.derived<CategoryKey>(keyOf(kPregnancyCategory, row), [&] {
    CategoryKey key;
    const ovXML_Element root = parseXmlText(classInt);
    const ovXML_Attribute source = root.attribute("Source");
    // When either test fails, the key stays unkept and empty. For example, Source "S" with name
    // "A" gives the key "SA".
    if (root.name() == "Category" && source.isValid()) {
      key.kept = true;
      key.key = source.value() + root.attribute("name").value();
    }
    return key;
  });
}

void OpenElement::writeWith(ovString& out, std::string_view inner) const {
  if (!valid) return;
  out += head;
  // The tag self-closes only when there is neither stored content nor inner text; otherwise the
  // full end tag is written.
  if (content.empty() && inner.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  out += content;
  out += inner;
  out += "</";
  out += name;
  out += '>';
}

std::shared_ptr<const OpenElement> storedElement(const ovDatabase& store, const ovRecord& row,
                                                 std::string_view text) {
  return store.derived<OpenElement>(keyOf(kStoredElement, row), [&] {
    OpenElement e;
    const ovXML_Element root = parseXmlText(text);
    // A text holding no element is cached as invalid with empty strings, so writeWith writes
    // nothing for it.
    if (!root.isValid()) return e;
    e.valid = true;
    e.name = root.name();
    // The start tag as the escaped writer makes it, without its closing bracket.
    const ovXML_Element bare = newElement(root.name());
    // Only the attributes are copied, never the children, so the writer emits a self-closing start
    // tag whose last two characters can be cut.
    for (const ovXML_Attribute& a : root.attributes())
      bare.addAttribute(a.name(), a.value());
    writeEscapedXml(e.head, bare);
    e.head.resize(e.head.size() - 2);  // "/>"
    // The content is kept apart from the head, so writeWith can place `inner` after it and before
    // the end tag.
    writeEscapedContent(e.content, root);
    return e;
  });
}

ovGUID ingredientOf(const ovDatabase& store, const ovRecord& row, std::string_view data,
                    const ovGUID& molecule) {
  // The stored value holds whatever `molecule` the first caller passed; later calls for the row
  // get that value back.
  const auto parent = store.derived<ovGUID>(keyOf(kIngredient, row), [&] {
    const ovXML_Attribute a = parseXmlText(data).attribute("parentMoleculeRef");
    if (!a.isValid()) return molecule;
    try {
      return ovGUID::fromText(a.value());
    } catch (const ovException&) {
      return molecule;
    }
  });
  return *parent;
}

}  // namespace Quorvel_v4
