/*
 * Reads the collation settings of a list table from a store and keeps them per open store.
 * collationSettings asks the reader's derived cache for them once per table, computing them
 * through readSettings. readSettings pulls the XML text from row 0 of "S_TabSet" and hands it to
 * parseCollationSettings. indexFor and defaultIndexFor then look up index names in the parsed
 * result.
 */
#include "collation/collation_settings.h"

#include "store/derived_cache.h"
#include "xml/reader.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

namespace {

std::optional<CollationSettings> readSettings(const ovDatabase& store, const ovName8& table) {
  ovString text;
  try {
    const std::optional<ovTable> settings = store.findTable("S_TabSet");
    // A missing settings table, an empty one or a row without a field for this list all mean no
    // settings.
    if (!settings || settings->rowCount() == 0) return std::nullopt;
    const ovField field = settings->row(0).findField(table);
    if (!field.isValid()) return std::nullopt;
    text = field.asText();
  } catch (const ovException&) {
    // A damaged settings table only costs the collation: the names stay searchable in byte order.
    return std::nullopt;
  }
  return parseCollationSettings(text);
}

}  // namespace

std::shared_ptr<const CollationSettings> collationSettings(const ovDatabase& store,
                                                           const ovName8& table) {
  const ovPODR* reader = store.reader();
  if (reader == nullptr) return nullptr;
  // The store cannot change while it is open, so the settings read now are those every later
  // search would read; parsing them per search cost as much as the search itself.
  const auto settings = reader->derived().get<std::optional<CollationSettings>>(
      {"table settings", table.asNumber()}, [&] { return readSettings(store, table); });
  // The cache holds an optional, so a table without settings is also worked out only once and
  // reads as null here on every later call.
  if (!settings->has_value()) return nullptr;
  // The aliasing constructor shares ownership of the cached entry while pointing at its value,
  // which keeps the settings valid for as long as the pointer is held.
  return std::shared_ptr<const CollationSettings>(settings, &**settings);
}

std::optional<CollationSettings> parseCollationSettings(std::string_view text) {
  const ovXML_Element root = parseXmlText(text);
  if (root.name() != "TableSettings") return std::nullopt;
  const ovXML_Attribute collation = root.attribute("collation");
  const ovXML_Attribute language = root.attribute("language");
  if (!collation.isValid() || !language.isValid()) return std::nullopt;

  CollationSettings settings;
  settings.defaultCollation = collation.value();
  settings.language = language.value();

  // The first pass checks every child and registers each default-collation child as a name field,
  // so the second pass can read attributes without checking them again.
  for (const ovXML_Element& child : root.elements()) {
    if (child.name() != "CollationIndex") return std::nullopt;
    const ovXML_Attribute childCollation = child.attribute("collation");
    const ovXML_Attribute name = child.attribute("name");
    if (!childCollation.isValid() || !name.isValid()) return std::nullopt;
    if (childCollation.value() != settings.defaultCollation) continue;
    const auto [at, added] = settings.index.try_emplace(name.value());
    if (!added) return std::nullopt;
    // A name field is its own default-collation index.
    at->second[settings.defaultCollation] = ovName8(name.value());
  }

  for (const ovXML_Element& child : root.elements()) {
    const ovString& childCollation = child.attribute("collation").value();
    if (childCollation == settings.defaultCollation) continue;
    const ovName8 name(child.attribute("name").value());
    const ovXML_Attribute parent = child.attribute("parent");
    // For example, default "pinyin" with children (pinyin, A) and (stroke, S) and no parent: pass
    // one makes A -> {pinyin: A}, and pass two finds one field and adds stroke: S under A. A later
    // child for the same field and collation replaces an earlier one.
    if (parent.isValid()) {
      if (const auto field = settings.index.find(parent.value()); field != settings.index.end()) {
        field->second[childCollation] = name;
        continue;
      }
    }
    // Without a known parent the index can only belong to the table's one name field.
    if (settings.index.size() != 1) return std::nullopt;
    settings.index.begin()->second[childCollation] = name;
  }
  return settings;
}

ovName8 indexFor(const CollationSettings& settings, std::string_view field,
                 std::string_view collation) {
  const auto f = settings.index.find(field);
  // An unknown field or collation gives a default-constructed name.
  if (f == settings.index.end()) return {};
  const auto c = f->second.find(ovString(collation));
  return c == f->second.end() ? ovName8() : c->second;
}

ovName8 defaultIndexFor(const CollationSettings& settings, std::string_view field) {
  return indexFor(settings, field, settings.defaultCollation);
}

}  // namespace Quorvel_v4
