/*
 * Reads the JSON table schema, either the built-in one or text given to parse(), into
 * ClinicalSchema tables, and turns a schema table into a store declaration. SchemaReader walks
 * from the top level to the tables and then to their fields and indices, checking each key, type
 * and cross-reference. The first problem it finds is thrown as an ovException that starts with the
 * source name and a location such as table "X", field "Y". All names are compared through their
 * ovName8 forms. declareSchemaTable then adds one table to a StoreDeclaration, with the fields and
 * indices that schema table allows.
 */
#include "tools/store/clinical_schema.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "store/name8.h"
#include "support/ov_exception.h"

namespace Quorvel_v4::storewriter {

// Defined in the source generated from resources/schema/clinical.json.
extern const std::string_view kClinicalSchemaSource;

namespace {

using nlohmann::json;

// Quotes a name for error messages only; the text inside is not escaped.
std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Names match when their ovName8 forms are equal; every name lookup in this file goes through
// here.
bool sameName(std::string_view a, std::string_view b) {
  return ovName8(a) == ovName8(b);
}

// Holds only the source name used in messages. Reading stops at the first problem, which fail()
// throws.
class SchemaReader {
 public:
  explicit SchemaReader(std::string_view sourceName) : sourceName_(sourceName) {}

  ClinicalSchema::Tables read(std::string_view text) const;

 private:
  // Messages read "<source>: <where>: <what>", for example built-in clinical schema: table "X":
  // missing "name".
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw ovException(sourceName_ + ": " + where + ": " + what);
  }
  void checkKeys(const json& object, std::initializer_list<std::string_view> allowed,
                 const std::string& where) const;
  std::string text(const json& object, std::string_view key, const std::string& where,
                   bool required = true) const;
  bool flag(const json& object, std::string_view key, const std::string& where) const;
  std::vector<std::string> names(const json& object, std::string_view key,
                                 const std::string& where) const;
  FieldKind kind(const std::string& name, const std::string& where) const;
  SchemaField field(const json& source, const std::string& where) const;
  SchemaTable table(const json& source, std::size_t position) const;
  void checkTable(const SchemaTable& table) const;

  std::string sourceName_;
};

// Every call allows "comment", so notes may sit in any object checked here. Any other key that is
// not listed is an error, so a misspelt key is reported rather than ignored.
void SchemaReader::checkKeys(const json& object, std::initializer_list<std::string_view> allowed,
                             const std::string& where) const {
  if (!object.is_object()) fail(where, "expected an object");
  for (const auto& [key, unused] : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      fail(where, "unknown key " + inQuotes(key));
    }
  }
}

// An absent optional key returns an empty string, so callers cannot tell it from an explicit "".
// For "xml", both give XmlRole::kNone.
std::string SchemaReader::text(const json& object, std::string_view key, const std::string& where,
                               bool required) const {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) fail(where, "missing " + inQuotes(key));
    return {};
  }
  if (!it->is_string()) fail(where, inQuotes(key) + " must be a string");
  return it->get<std::string>();
}

// An absent key means false; a value such as 1 or "true" is rejected rather than converted.
bool SchemaReader::flag(const json& object, std::string_view key, const std::string& where) const {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (!it->is_boolean()) fail(where, inQuotes(key) + " must be true or false");
  return it->get<bool>();
}

// An absent key gives an empty list; a single string in place of an array is an error.
std::vector<std::string> SchemaReader::names(const json& object, std::string_view key,
                                             const std::string& where) const {
  std::vector<std::string> out;
  const auto it = object.find(key);
  if (it == object.end()) return out;
  if (!it->is_array()) fail(where, inQuotes(key) + " must be an array of names");
  for (const json& n : *it) {
    if (!n.is_string()) fail(where, inQuotes(key) + " must be an array of names");
    out.push_back(n.get<std::string>());
  }
  return out;
}

FieldKind SchemaReader::kind(const std::string& name, const std::string& where) const {
  const std::optional<FieldKind> k = kindFromName(name);
  if (!k) fail(where, "unknown kind " + inQuotes(name));
  return *k;
}

// The name is read before the keys are checked so that later messages can name the field. A field
// with no name is reported against its table.
SchemaField SchemaReader::field(const json& source, const std::string& tableWhere) const {
  if (!source.is_object()) fail(tableWhere, "a field must be an object");
  SchemaField f;
  f.name = text(source, "name", tableWhere);
  const std::string where = tableWhere + ", field " + inQuotes(f.name);
  checkKeys(source,
            {"name", "kind", "optional", "first", "xml", "closedBy", "closeWith", "comment"},
            where);
  f.kind = kind(text(source, "kind", where), where);
  f.optional = flag(source, "optional", where);
  f.first = flag(source, "first", where);
  const std::string xml = text(source, "xml", where, false);
  static constexpr std::pair<std::string_view, XmlRole> kRoles[] = {{"", XmlRole::kNone},
                                                                    {"element", XmlRole::kElement},
                                                                    {"content", XmlRole::kContent},
                                                                    {"opening", XmlRole::kOpening},
                                                                    {"closing", XmlRole::kClosing}};
  const auto role = std::find_if(std::begin(kRoles), std::end(kRoles),
                                 [&](const auto& r) { return r.first == xml; });
  if (role == std::end(kRoles)) fail(where, "unknown xml role " + inQuotes(xml));
  f.xml = role->second;
  if (f.xml != XmlRole::kNone && f.kind != FieldKind::kText) fail(where, "only texts hold XML");
  f.closedBy = text(source, "closedBy", where, false);
  f.closeWith = text(source, "closeWith", where, false);
  // An opening field needs exactly one of closedBy and closeWith, and any other field needs
  // neither. An opening field with closedBy "End" passes; one with both or neither fails, and so
  // does an element field with closeWith. Whether closedBy names a closing field is left to
  // checkTable, because that field may come later.
  const bool closed = !f.closedBy.empty() || !f.closeWith.empty();
  if ((f.xml == XmlRole::kOpening) != closed || (!f.closedBy.empty() && !f.closeWith.empty())) {
    fail(where, "an opening field, and only that, names what closes it");
  }
  return f;
}

SchemaTable SchemaReader::table(const json& source, std::size_t position) const {
  // Until the name has been read, errors name the table by its position, for example tables[3].
  std::string where = "tables[" + std::to_string(position) + "]";
  if (!source.is_object()) fail(where, "a table must be an object");
  SchemaTable t;
  t.name = text(source, "name", where);
  where = "table " + inQuotes(t.name);
  checkKeys(source,
            {"name", "alternative", "optional", "store", "anyFields", "minRows", "fields",
             "indices", "comment"},
            where);
  t.alternative = text(source, "alternative", where, false);
  t.optional = flag(source, "optional", where);
  const std::string store = text(source, "store", where, false);
  // Only "customizing" changes the role. An absent value, "" or "data" all keep the SchemaTable
  // default.
  if (store == "customizing") {
    t.role = StoreRole::kCustomizing;
  } else if (!store.empty() && store != "data") {
    fail(where, "\"store\" must be \"data\" or \"customizing\"");
  }
  // When the key is present, text() requires a string, and it must name a known kind.
  if (source.contains("anyFields")) t.anyFields = kind(text(source, "anyFields", where), where);
  if (const auto it = source.find("minRows"); it != source.end()) {
    // Negative and fractional numbers fail the unsigned check.
    if (!it->is_number_unsigned()) fail(where, "\"minRows\" must be a whole number");
    t.minRows = it->get<uint32_t>();
  }
  const auto fields = source.find("fields");
  // "fields" is required, though it may be an empty array.
  if (fields == source.end() || !fields->is_array()) fail(where, "\"fields\" must be an array");
  for (const json& f : *fields)
    t.fields.push_back(field(f, where));
  if (const auto indices = source.find("indices"); indices != source.end()) {
    if (!indices->is_array()) fail(where, "\"indices\" must be an array");
    // Index name lists are only type-checked here; checkTable checks them against the fields.
    for (const json& x : *indices) {
      if (!x.is_object()) fail(where, "an index must be an object");
      SchemaIndex index;
      index.name = text(x, "name", where);
      const std::string indexWhere = where + ", index " + inQuotes(index.name);
      checkKeys(x, {"name", "keys", "raw", "carry", "optionalCarry", "optional", "comment"},
                indexWhere);
      index.optional = flag(x, "optional", indexWhere);
      index.keys = names(x, "keys", indexWhere);
      index.raw = names(x, "raw", indexWhere);
      index.carry = names(x, "carry", indexWhere);
      index.optionalCarry = names(x, "optionalCarry", indexWhere);
      t.indices.push_back(std::move(index));
    }
  }
  // Runs only after the whole table has been read, so closedBy may refer to a field listed after
  // it.
  checkTable(t);
  return t;
}

// closedBy must name a closing field of this same table. Index keys may not be optional fields,
// because declareSchemaTable can leave an optional field out of a stored table.
void SchemaReader::checkTable(const SchemaTable& t) const {
  const std::string where = "table " + inQuotes(t.name);
  for (const SchemaField& f : t.fields) {
    if (f.closedBy.empty()) continue;
    const SchemaField* closer = t.field(f.closedBy);
    if (closer == nullptr || closer->xml != XmlRole::kClosing) {
      fail(where + ", field " + inQuotes(f.name),
           "closedBy " + inQuotes(f.closedBy) + " is not a closing field of the table");
    }
  }
  for (const SchemaIndex& index : t.indices) {
    for (const std::string& key : index.keys) {
      const SchemaField* f = t.field(key);
      // A key that names no field passes this check and is left to the declaration probe below.
      if (f != nullptr && f->optional) {
        fail(where + ", index " + inQuotes(index.name),
             "key " + inQuotes(key) + " is an optional field");
      }
    }
  }
  // The writer's own checks (names, duplicates, keys and raw keys that are no fields) apply to
  // the schema too: a table it describes must be one the builder can write.
  try {
    // Builds a throwaway declaration that includes every field, optional ones too, so the
    // builder's own checks run on the full table. Any error is raised again with the source name
    // in front.
    StoreDeclaration probe;
    TableDeclaration& declared = probe.addTable(t.name, [&] {
      std::vector<FieldDeclaration> fields;
      for (const SchemaField& f : t.fields)
        fields.push_back({f.name, f.kind});
      return fields;
    }());
    for (const SchemaIndex& index : t.indices)
      declared.addIndex({index.name, index.keys, index.raw, index.carried()});
  } catch (const ovException& e) {
    throw ovException(sourceName_ + ": " + e.message());
  }
}

ClinicalSchema::Tables SchemaReader::read(std::string_view text) const {
  json doc;
  try {
    // JSON syntax errors become an ovException that carries the source name, like every other
    // problem.
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    throw ovException(sourceName_ + ": invalid JSON: " + e.what());
  }
  checkKeys(doc, {"tables", "comment"}, "top level");
  const auto tables = doc.find("tables");
  if (tables == doc.end() || !tables->is_array()) fail("top level", "\"tables\" must be an array");
  ClinicalSchema::Tables out;
  for (std::size_t i = 0; i < tables->size(); ++i) {
    SchemaTable t = table((*tables)[i], i);
    // Names and alternatives share one namespace. A table clashes when its name or its alternative
    // matches an earlier table's name or alternative; for example, a table named B clashes with an
    // earlier table whose alternative is B.
    for (const SchemaTable& other : out) {
      const bool clash =
          other.isNamed(t.name) || (!t.alternative.empty() && other.isNamed(t.alternative));
      if (clash) fail("table " + inQuotes(t.name), "named twice");
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

bool SchemaIndex::isRaw(std::string_view key) const {
  return std::any_of(raw.begin(), raw.end(),
                     [&](const std::string& r) { return sameName(r, key); });
}

// Lists carry first, then optionalCarry, each in its own order; the declaration receives them as
// one list.
std::vector<std::string> SchemaIndex::carried() const {
  std::vector<std::string> all = carry;
  all.insert(all.end(), optionalCarry.begin(), optionalCarry.end());
  return all;
}

// Scans the fields in order and returns the first one that matches by sameName, or null when none
// does.
const SchemaField* SchemaTable::field(std::string_view fieldName) const {
  for (const SchemaField& f : fields) {
    if (sameName(f.name, fieldName)) return &f;
  }
  return nullptr;
}

bool SchemaTable::isNamed(std::string_view tableName) const {
  return sameName(name, tableName) || (!alternative.empty() && sameName(alternative, tableName));
}

// A function-local static: the schema is parsed once, on first use, and that first use is safe
// across threads. If parsing throws, the exception reaches the caller and the next call tries
// again.
const ClinicalSchema& ClinicalSchema::builtIn() {
  static const ClinicalSchema schema = parse(kClinicalSchemaSource, "built-in clinical schema");
  return schema;
}

ClinicalSchema ClinicalSchema::parse(std::string_view text, std::string_view sourceName) {
  ClinicalSchema schema;
  schema.tables_ = SchemaReader(sourceName).read(text);
  return schema;
}

// read() rejects any two tables that share a name or alternative, so the first match is the only
// one.
const SchemaTable* ClinicalSchema::find(std::string_view tableName) const {
  for (const SchemaTable& t : tables_) {
    if (t.isNamed(tableName)) return &t;
  }
  return nullptr;
}

// Fields keep schema order, and an optional field is kept only when chosen names it. Chosen names
// that are not schema fields are added after them with the anyFields kind, or throw when the table
// has no anyFields. For example, with fields Id and optional Note, chosen {"Note", "Extra"} and
// anyFields text, the table gets Id, Note and Extra. Every schema index is then added.
TableDeclaration& declareSchemaTable(StoreDeclaration& declaration, const SchemaTable& schema,
                                     std::span<const std::string> chosen, std::string storedName) {
  // An empty storedName means the table is stored under its schema name.
  if (storedName.empty()) storedName = schema.name;
  std::vector<FieldDeclaration> fields;
  for (const SchemaField& f : schema.fields) {
    const bool wanted =
        !f.optional || std::any_of(chosen.begin(), chosen.end(),
                                   [&](const std::string& c) { return sameName(c, f.name); });
    if (wanted) fields.push_back({f.name, f.kind});
  }
  for (const std::string& c : chosen) {
    // Schema fields were handled in the loop above, so they are not added a second time.
    if (schema.field(c) != nullptr) continue;
    if (!schema.anyFields) {
      throw ovException("table " + inQuotes(storedName) + ", field " + inQuotes(c) +
                        ": not a field of the clinical schema");
    }
    fields.push_back({c, *schema.anyFields});
  }
  TableDeclaration& table = declaration.addTable(std::move(storedName), std::move(fields));
  for (const SchemaIndex& index : schema.indices)
    table.addIndex({index.name, index.keys, index.raw, index.carried()});
  return table;
}

// Describes how a kind is stored. "?" is returned only for a value outside the listed enumerators.
std::string_view storedKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kReference:
      return "a reference (a counted array of 16 bytes)";
    case FieldKind::kText:
      return "UTF8";
    case FieldKind::kU16:
      return "u16";
    case FieldKind::kU32:
      return "u32";
    case FieldKind::kCharacter:
      return "cUTF8";
    case FieldKind::kBytes:
      return "BINARY";
  }
  return "?";
}

}  // namespace Quorvel_v4::storewriter
