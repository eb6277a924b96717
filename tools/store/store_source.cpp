/*
 * Turns a JSON store source into a StoreDeclaration. readStoreSource loads the file, and
 * parseStoreSource hands the text to a short-lived SourceReader. Its read method parses the text
 * while noting the first repeated key, checks the top-level keys and the release date, then passes
 * each entry of "tables", in order, to table. table declares the table from its "fields" or from
 * the clinical schema, converts and adds its rows while reporting progress, then adds its indices.
 * Each error is an ovException whose message starts with the source name and a location such as
 * table, row and field.
 */
#include "tools/store/store_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "collation/collation_key.h"
#include "store/name8.h"
#include "support/ov_exception.h"
#include "support/base64.h"
#include "tools/store/clinical_schema.h"

namespace Quorvel_v4::storewriter {
namespace {

using nlohmann::json;

// Adds quotes without escaping, so a key holding a quote is shown as it is.
std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Holds only the source name for messages, the directory that byte files are read from and the
// progress callback; each step is a const method given the declaration it fills. progress_ is a
// reference, so the reader must not outlive the callback it was built with.
class SourceReader {
 public:
  SourceReader(std::string_view sourceName, const std::filesystem::path& baseDir,
               const SourceProgress& progress)
      : sourceName_(sourceName), baseDir_(baseDir), progress_(progress) {}

  StoreDeclaration read(std::string_view text);

 private:
  // Messages take the form "source: where: what". The catch blocks below test for the "source: "
  // prefix to tell these apart from errors raised without it, so that no message gets the prefix
  // twice.
  [[noreturn]] void fail(const std::string& where, const std::string& what) const {
    throw ovException(sourceName_ + ": " + where + ": " + what);
  }
  // Refuses keys of `object` other than `allowed`: a misspelt key would otherwise be ignored.
  void checkKeys(const json& object, std::initializer_list<std::string_view> allowed,
                 const std::string& where) const;
  const json& member(const json& object, std::string_view key, const std::string& where) const;
  std::string text(const json& value, std::string_view key, const std::string& where) const;
  std::vector<std::string> names(const json& object, std::string_view key,
                                 const std::string& where) const;

  ReleaseDate release(const json& value) const;
  void table(StoreDeclaration& declaration, const json& source, std::size_t position) const;
  TableDeclaration& declaredTable(StoreDeclaration& declaration, const json& source,
                                  const std::string& name, const std::string& where) const;
  TableDeclaration& schemaTable(StoreDeclaration& declaration, const json& source,
                                const std::string& name, const std::string& where) const;
  Value value(const TableDeclaration& table, uint32_t field, const json& source) const;
  std::string fileBytes(const std::string& where, const std::string& path) const;

  std::string sourceName_;
  std::filesystem::path baseDir_;
  const SourceProgress& progress_;
};

// The fractional test comes first because is_number is true for fractional numbers too; anything
// not matched above is an object.
std::string_view jsonTypeName(const json& v) {
  if (v.is_number_float()) return "a fractional number";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_boolean()) return "a boolean";
  if (v.is_null()) return "null";
  if (v.is_array()) return "an array";
  return "an object";
}

// nlohmann keeps the last of two equal keys of an object; in a row that would drop a value
// silently, so the parse is stopped at the second one.
json parseRefusingDuplicateKeys(std::string_view text, std::string& duplicate) {
  // Keeps one list of keys for each object still open, innermost last. A key is compared only with
  // keys already seen in the same object, so equal keys in sibling or nested objects are allowed.
  std::vector<std::vector<std::string>> open;
  const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key: {
        if (open.empty()) break;
        std::string key = parsed.get<std::string>();
        for (const std::string& k : open.back()) {
          // Only the first repeat is kept for the message. The callback returns true, so every
          // value is still parsed, and read refuses the document afterwards.
          if (k == key && duplicate.empty()) duplicate = key;
        }
        open.back().push_back(std::move(key));
        break;
      }
      default:
        break;
    }
    return true;
  };
  return json::parse(text.begin(), text.end(), check);
}

void SourceReader::checkKeys(const json& object, std::initializer_list<std::string_view> allowed,
                             const std::string& where) const {
  // Each key is checked against every allowed name, and the first unknown key fails, so an object
  // with several unknown keys reports only one.
  for (const auto& [key, unused] : object.items()) {
    bool known = false;
    for (std::string_view a : allowed)
      known = known || key == a;
    if (!known) fail(where, "unknown key " + inQuotes(key));
  }
}

const json& SourceReader::member(const json& object, std::string_view key,
                                 const std::string& where) const {
  const auto it = object.find(key);
  if (it == object.end()) fail(where, "missing " + inQuotes(key));
  return *it;
}

std::string SourceReader::text(const json& object, std::string_view key,
                               const std::string& where) const {
  const json& v = member(object, key, where);
  if (!v.is_string())
    fail(where, inQuotes(key) + " must be a string, not " + std::string(jsonTypeName(v)));
  return v.get<std::string>();
}

std::vector<std::string> SourceReader::names(const json& object, std::string_view key,
                                             const std::string& where) const {
  std::vector<std::string> out;
  const auto it = object.find(key);
  // An absent key yields an empty list, so "raw", "carry" and "keys" are optional at this level. A
  // present key must be an array of strings; any other element fails.
  if (it == object.end()) return out;
  if (!it->is_array()) fail(where, inQuotes(key) + " must be an array of field names");
  for (const json& n : *it) {
    if (!n.is_string()) fail(where, inQuotes(key) + " must be an array of field names");
    out.push_back(n.get<std::string>());
  }
  return out;
}

ReleaseDate SourceReader::release(const json& value) const {
  const std::string where = inQuotes("release");
  if (!value.is_string())
    fail(where, "expected a date \"YYYY-MM-DD\", got " + std::string(jsonTypeName(value)));
  const std::string s = value.get<std::string>();
  // Checks the shape before converting: exactly ten characters, dashes at positions 4 and 7, and
  // digits everywhere else. This means stoul below sees only digits, and a nine-character text
  // with a one-digit month fails here.
  bool ok = s.size() == 10 && s[4] == '-' && s[7] == '-';
  for (std::size_t i = 0; ok && i < s.size(); ++i) {
    if (i != 4 && i != 7) ok = s[i] >= '0' && s[i] <= '9';
  }
  if (!ok) fail(where, "expected a date \"YYYY-MM-DD\", got " + inQuotes(s));
  // No range check is made here. Errors from release itself already carry the prefix; read reports
  // any error setRelease raises under "release".
  const unsigned year = std::stoul(s.substr(0, 4));
  return {static_cast<uint16_t>(year), static_cast<uint8_t>(std::stoul(s.substr(5, 2))),
          static_cast<uint8_t>(std::stoul(s.substr(8, 2)))};
}

std::string SourceReader::fileBytes(const std::string& where, const std::string& path) const {
  // A relative path is taken from baseDir_, while an absolute path replaces it, as operator/ does
  // for filesystem paths.
  const std::filesystem::path full = baseDir_ / path;
  std::ifstream in(full, std::ios::binary);
  if (!in) fail(where, "cannot read file " + inQuotes(path) + ": " + std::strerror(errno));
  std::ostringstream bytes;
  // Copies the whole file through its buffer. bad() after the copy catches a read error, while a
  // file of zero bytes gives an empty value.
  bytes << in.rdbuf();
  if (in.bad()) fail(where, "cannot read file " + inQuotes(path));
  return std::move(bytes).str();
}

Value SourceReader::value(const TableDeclaration& table, uint32_t field, const json& source) const {
  const FieldDeclaration& f = table.fields()[field];
  // The row number is the table's row count before this row is added, which is the position the
  // row will take.
  const std::string where = "table " + inQuotes(table.name()) + ", row " +
                            std::to_string(table.rowCount()) + ", field " + inQuotes(f.name);
  // Each call throws through fail, so no case continues past it.
  const auto expected = [&](std::string_view what) {
    fail(where, "expected " + std::string(what) + ", got " + std::string(jsonTypeName(source)));
  };
  switch (f.kind) {
    // Identifiers, texts and characters are all passed on as the string written; this step checks
    // only that the value is a JSON string.
    case FieldKind::kReference:
      if (!source.is_string())
        expected("an identifier text \"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\"");
      return Value(source.get<std::string>());
    case FieldKind::kText:
      if (!source.is_string()) expected("a string");
      return Value(source.get<std::string>());
    case FieldKind::kCharacter:
      if (!source.is_string()) expected("a one-character string");
      return Value(source.get<std::string>());
    case FieldKind::kU16:
    case FieldKind::kU32:
      // The unsigned test comes first, so values above the signed 64-bit range keep their value. A
      // negative whole number passes as int64_t, and a fractional number, which neither test
      // accepts, fails.
      if (source.is_number_unsigned()) return Value(source.get<uint64_t>());
      if (source.is_number_integer()) return Value(source.get<int64_t>());
      expected("a whole number");
      break;
    case FieldKind::kBytes: {
      const char* form = "{\"base64\": \"...\"} or {\"file\": \"path\"}";
      // The object must hold exactly one key. {"base64": ...} decodes the text and {"file": ...}
      // reads that file's bytes; an object with two keys, or with one other key, fails.
      if (!source.is_object() || source.size() != 1) expected(form);
      if (const auto it = source.find("base64"); it != source.end()) {
        if (!it->is_string()) fail(where, "\"base64\" must be a string");
        std::optional<std::string> bytes = decodeBase64(it->get<std::string>());
        if (!bytes) fail(where, "bad base64 text");
        return Value::bytes(*bytes);
      }
      if (const auto it = source.find("file"); it != source.end()) {
        if (!it->is_string()) fail(where, "\"file\" must be a string");
        return Value::bytes(fileBytes(where, it->get<std::string>()));
      }
      expected(form);
      break;
    }
  }
  // Not reached, since every path above returns or throws through fail; the lambda is simply not
  // declared noreturn.
  return Value(0);
}

TableDeclaration& SourceReader::declaredTable(StoreDeclaration& declaration, const json& source,
                                              const std::string& name,
                                              const std::string& where) const {
  // "comment" is accepted and ignored, so a source may annotate its tables.
  checkKeys(source, {"name", "fields", "rows", "indices", "comment"}, where);
  const json& fieldList = member(source, "fields", where);
  if (!fieldList.is_array()) fail(where, "\"fields\" must be an array");
  std::vector<FieldDeclaration> fields;
  for (const json& f : fieldList) {
    if (!f.is_object()) fail(where, "a field must be an object with \"name\" and \"kind\"");
    // The field's name is read before its keys are checked, so that errors about its other keys
    // can name it. A field without "name" is reported at table level.
    const std::string fieldName = text(f, "name", where);
    const std::string fieldWhere = where + ", field " + inQuotes(fieldName);
    checkKeys(f, {"name", "kind"}, fieldWhere);
    const std::string kind = text(f, "kind", fieldWhere);
    const std::optional<FieldKind> k = kindFromName(kind);
    if (!k) {
      fail(fieldWhere, "unknown kind " + inQuotes(kind) +
                           " (use reference, text, u16, u32, character or bytes)");
    }
    // Fields keep their source order, which is the order that array-form rows must follow.
    fields.push_back({fieldName, *k});
  }
  return declaration.addTable(name, std::move(fields));
}

// A table that gives no fields takes them, and its indices, from the clinical schema. Its rows
// name their fields, so that a row with a misspelt or forgotten field is refused rather than
// stored under the wrong column; the optional fields any row gives become columns of every row.
TableDeclaration& SourceReader::schemaTable(StoreDeclaration& declaration, const json& source,
                                            const std::string& name,
                                            const std::string& where) const {
  checkKeys(source, {"name", "rows", "indices", "comment"}, where);
  // Reached only when the entry has no "fields" key; a name the built-in schema does not hold
  // fails.
  const SchemaTable* schema = ClinicalSchema::builtIn().find(name);
  if (schema == nullptr) {
    fail(where, "missing \"fields\" (only the tables of the clinical schema may leave them out)");
  }
  std::vector<std::string> chosen;
  const auto rows = source.find("rows");
  // "rows" is known to be an array here, because table checks it before this call.
  for (std::size_t r = 0; rows != source.end() && r < rows->size(); ++r) {
    const json& row = (*rows)[r];
    const std::string rowWhere = where + ", row " + std::to_string(r);
    if (!row.is_object()) {
      fail(rowWhere, "rows of a clinical schema table must be objects (values by field)");
    }
    for (const auto& item : row.items()) {
      // A plain variable rather than a structured binding, which lambdas cannot capture in C++20.
      const std::string& key = item.key();
      const SchemaField* f = schema->field(key);
      if (f == nullptr && !schema->anyFields) {
        fail(rowWhere + ", field " + inQuotes(key),
             "not a field of the clinical schema table " + inQuotes(schema->name));
      }
      // Required fields are skipped, so only optional fields are chosen, plus unknown ones when
      // the schema allows anyFields. Keys are compared as ovName8, so keys equal as ovName8 count
      // once, and the list keeps the order of first appearance across rows.
      if (f != nullptr && !f->optional) continue;
      const bool known = std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) {
        return ovName8(c) == ovName8(key);
      });
      if (!known) chosen.push_back(key);
    }
  }
  // An index the source declares replaces the schema's of that name: with collation settings, a
  // name index holds collation keys instead of the names.
  SchemaTable table = *schema;
  // Malformed index entries are skipped here; table checks them in full when it adds the declared
  // indices after the rows.
  if (const auto indices = source.find("indices"); indices != source.end() && indices->is_array()) {
    for (const json& x : *indices) {
      if (!x.is_object() || !x.contains("name") || !x["name"].is_string()) continue;
      const ovName8 replaced(x["name"].get<std::string>());
      std::erase_if(table.indices,
                    [&](const SchemaIndex& i) { return ovName8(i.name) == replaced; });
    }
  }
  // The copy is passed, not the built-in schema, so the removals affect this table only.
  return declareSchemaTable(declaration, table, chosen, name);
}

void SourceReader::table(StoreDeclaration& declaration, const json& source,
                         std::size_t position) const {
  // Until the name is read, errors point at the entry's position, such as "tables[2]"; after that,
  // they point at the table's name.
  std::string where = "tables[" + std::to_string(position) + "]";
  if (!source.is_object()) fail(where, "a table must be an object");
  const std::string name = text(source, "name", where);
  where = "table " + inQuotes(name);
  const auto rows = source.find("rows");
  // This is checked before the table is declared, because schemaTable walks "rows" as an array.
  if (rows != source.end() && !rows->is_array()) fail(where, "\"rows\" must be an array");

  TableDeclaration* added = nullptr;
  // Declaration errors that lack the source-name prefix are given it. Errors from fail already
  // carry the prefix and are rethrown unchanged.
  try {
    added = source.contains("fields") ? &declaredTable(declaration, source, name, where)
                                      : &schemaTable(declaration, source, name, where);
  } catch (const ovException& e) {
    if (e.message().starts_with(sourceName_ + ": ")) throw;
    throw ovException(sourceName_ + ": " + e.message());
  }
  TableDeclaration& t = *added;

  const uint64_t total = rows == source.end() ? 0 : rows->size();
  std::vector<Value> values;
  // Both buffers live across rows and are cleared for each row, so their storage is reused.
  std::vector<std::pair<std::string, Value>> named;
  for (uint64_t r = 0; r < total; ++r) {
    const json& row = (*rows)[r];
    const std::string rowWhere = where + ", row " + std::to_string(t.rowCount());
    try {
      // An array row must give one value for each field, in field order. An object row names its
      // fields, and any key that is not a field fails.
      if (row.is_array()) {
        if (row.size() != t.fields().size()) {
          fail(rowWhere, std::to_string(row.size()) + " values for " +
                             std::to_string(t.fields().size()) + " fields");
        }
        values.clear();
        for (uint32_t f = 0; f < row.size(); ++f)
          values.push_back(value(t, f, row[f]));
        t.addRowInOrder(values);
      } else if (row.is_object()) {
        named.clear();
        for (const auto& [key, v] : row.items()) {
          const std::optional<uint32_t> f = t.fieldIndex(key);
          if (!f) fail(rowWhere + ", field " + inQuotes(key), "no such field");
          named.emplace_back(key, value(t, *f, v));
        }
        t.addRow(named);
      } else {
        fail(rowWhere,
             "a row must be an object (values by field) or an array (values in field order)");
      }
    } catch (const ovException& e) {
      if (e.message().starts_with(sourceName_ + ": ")) throw;
      throw ovException(sourceName_ + ": " + e.message());
    }
    // Progress is reported after every 65536 rows and once more at the end, even for a table with
    // no rows, which reports (name, 0, 0).
    if (progress_ && (r + 1) % 65536 == 0) progress_(name, r + 1, total);
  }
  if (progress_) progress_(name, total, total);

  const auto indices = source.find("indices");
  if (indices == source.end()) return;
  // Indices are added only after all rows. Each entry must be an object with a string "name" and
  // only the listed keys.
  if (!indices->is_array()) fail(where, "\"indices\" must be an array");
  for (const json& x : *indices) {
    if (!x.is_object()) fail(where, "an index must be an object");
    const std::string indexName = text(x, "name", where);
    const std::string indexWhere = where + ", index " + inQuotes(indexName);
    checkKeys(x, {"name", "keys", "raw", "carry", "sortKeys"}, indexWhere);
    // keys are filled in below, after sortKeys is handled; "raw" and "carry" become empty lists
    // when absent.
    IndexDeclaration index{
        indexName, {}, names(x, "raw", indexWhere), names(x, "carry", indexWhere)};
    if (const auto sorted = x.find("sortKeys"); sorted != x.end()) {
      const std::string sortedWhere = indexWhere + ", sortKeys";
      if (!sorted->is_object()) {
        fail(sortedWhere, "must be an object with \"field\", \"language\" and \"collation\"");
      }
      checkKeys(*sorted, {"field", "language", "collation"}, sortedWhere);
      index.sortKeysOf = text(*sorted, "field", sortedWhere);
      const std::string language = text(*sorted, "language", sortedWhere);
      const std::string collation = text(*sorted, "collation", sortedWhere);
      // language and collation are captured by value because the function stays in the declaration
      // after these locals are gone. Each call returns the collation key of one value as a string.
      index.sortKey = [language, collation](std::string_view value) {
        return std::string(Quorvel_v4::sortKey(language, collation, value));
      };
      // The name right after the keys tells the engine that the index lists names in order, so
      // that a list of its rows is streamed in the collation's order instead of sorted by the
      // names' bytes.
      std::erase_if(index.carry,
                    [&](const std::string& c) { return ovName8(c) == ovName8(index.sortKeysOf); });
      // The sort field is removed first and then inserted at the front, so it appears exactly once
      // and first. For example, carry ["code", "title"] with sortKeys on "title" becomes ["title",
      // "code"].
      index.carry.insert(index.carry.begin(), index.sortKeysOf);
    } else {
      // Without sortKeys, "keys" is required, and member is called only for its failure when the
      // key is missing. With sortKeys, keys may be left out and become an empty list.
      member(x, "keys", indexWhere);
    }
    index.keys = names(x, "keys", indexWhere);
    try {
      t.addIndex(std::move(index));
    } catch (const ovException& e) {
      if (e.message().starts_with(sourceName_ + ": ")) throw;
      throw ovException(sourceName_ + ": " + e.message());
    }
  }
}

StoreDeclaration SourceReader::read(std::string_view text) {
  json doc;
  std::string duplicate;
  try {
    doc = parseRefusingDuplicateKeys(text, duplicate);
  } catch (const json::parse_error& e) {
    // The library's text starts with an internal tag; the part after it names the position.
    std::string what = e.what();
    if (const auto end = what.find("] "); what.starts_with("[json.") && end != std::string::npos) {
      what.erase(0, end + 2);
    }
    throw ovException(sourceName_ + ": invalid JSON: " + what);
  }
  // The document is refused after the parse, before anything is declared.
  if (!duplicate.empty()) {
    throw ovException(sourceName_ + ": invalid source: the key " + inQuotes(duplicate) +
                      " appears twice in one object");
  }
  if (!doc.is_object()) fail("top level", "the source must be a JSON object");
  checkKeys(doc, {"release", "tables", "comment"}, "top level");

  StoreDeclaration declaration;
  try {
    // Errors raised by release already carry the prefix and pass through. An error that setRelease
    // raises without the prefix is reported under "release".
    declaration.setRelease(release(member(doc, "release", "top level")));
  } catch (const ovException& e) {
    if (e.message().starts_with(sourceName_ + ": ")) throw;
    fail(inQuotes("release"), e.message());
  }
  const json& tables = member(doc, "tables", "top level");
  if (!tables.is_array()) fail("top level", "\"tables\" must be an array");
  // Tables are declared in source order, each given its position for messages.
  for (std::size_t i = 0; i < tables.size(); ++i)
    table(declaration, tables[i], i);
  return declaration;
}

}  // namespace

StoreDeclaration parseStoreSource(std::string_view text, std::string_view sourceName,
                                  const std::filesystem::path& baseDir,
                                  const SourceProgress& progress) {
  // The reader is a temporary, so it holds the progress reference only for the length of this
  // call.
  return SourceReader(sourceName, baseDir, progress).read(text);
}

StoreDeclaration readStoreSource(const std::filesystem::path& path,
                                 const SourceProgress& progress) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ovException(path.string() + ": cannot read: " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Byte files named in the source are read relative to the source file's own directory. For
  // "data/store.json", a "file" of "img.bin" is read as "data/img.bin".
  return parseStoreSource(text.str(), path.string(), path.parent_path(), progress);
}

}  // namespace Quorvel_v4::storewriter
