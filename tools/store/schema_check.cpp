/*
 * Checks a store database against a schema for one store role and returns the faults it finds as
 * lines of text. checkStore looks up each schema table of that role, and its alternative, in the
 * database's table directory, then runs a TableChecker on every one it finds. TableChecker locates
 * the row-struct members once as Columns and checks the field kinds. It then checks each plain
 * index for key order, folding, record numbers and agreement with the table rows. Collation
 * indices named by the table's collation settings get their sort keys recomputed from the name
 * field instead. RowFaults lists the first three rows of each kind of row fault and counts the
 * rest, and every fault goes into one shared output vector in the order it is found.
 */
#include "tools/store/schema_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "collation/collation_key.h"
#include "collation/collation_settings.h"
#include "engine/messages.h"
#include "store/field.h"
#include "store/key_order.h"
#include "store/layout.h"
#include "store/table.h"
#include "support/ov_exception.h"

namespace Quorvel_v4::storewriter {
namespace {

// Rows shown for each kind of row fault before the rest are only counted.
constexpr uint32_t kRowsShown = 3;
// Longest stretch of a stored text quoted in a fault.
constexpr std::size_t kQuotedBytes = 60;

// Adds no escaping, so it is used for schema and member names, while stored data goes through
// quoted().
std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A stored text as a fault line shows it: JSON-quoted (stray bytes replaced), long ones cut.
std::string quoted(std::string_view text) {
  // The cut is made in bytes, so it can split a multibyte UTF-8 sequence. The replace handler then
  // turns the broken tail into a replacement character instead of throwing. For example, a
  // 100-byte text shows its first 60 bytes, quoted, followed by "...".
  const bool cut = text.size() > kQuotedBytes;
  if (cut) text = text.substr(0, kQuotedBytes);
  return nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         (cut ? "..." : "");
}

// A member of a row struct, located once so that reading it in every row costs no name search.
struct Column {
  ovName8 name;
  // Index of the member in the row struct, used to check fields that must come first.
  uint32_t position = 0;
  // Byte offset of the member within the row, summed from the inline sizes of the members before
  // it.
  uint64_t offset = 0;
  ovType type;
};

// Offsets are running sums of inline sizes, so members are taken to lie back to back with no
// padding. For example, a u16, then a u32, then a text member with inline sizes 2 and 4 get
// offsets 0, 2 and 6.
std::vector<Column> columnsOf(const ovType& rowType) {
  std::vector<Column> out;
  const uint32_t count = rowType.memberCount();
  uint64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ovType type = rowType.memberType(i);
    out.push_back({rowType.memberName(i), i, offset, type});
    offset += type.inlineSize();
  }
  return out;
}

// Linear search that returns the first member with that name. The pointer points into `columns`,
// so it stays valid only while that vector is unchanged.
const Column* findColumn(const std::vector<Column>& columns, std::string_view name) {
  const ovName8 wanted(name);
  for (const Column& c : columns) {
    if (c.name == wanted) return &c;
  }
  return nullptr;
}

// The field shares the row's node, reader and block and differs only in offset and type. The
// 64-bit sum is checked against the 32-bit range before the narrowing cast.
ovField fieldOf(const ovRecord& row, const Column& column) {
  const ovValue& r = row.value();
  const uint64_t at = uint64_t{r.offset()} + column.offset;
  if (at > UINT32_MAX) ovPODR::corrupt();
  return {ovValue(r.node(), r.reader(), r.nodeKind(), r.block(), static_cast<uint32_t>(at),
                  column.type),
          column.name};
}

// How readers take a stored type: by its name, except identifiers, whose type name is the
// producer's and which are known by their shape (a counted array of 16 bytes in all).
enum class Stored : uint8_t { kText, kU16, kU32, kChar, kBytes, kIdentifier, kOther };

// Named kinds map directly; anything else falls through to the identifier shape test.
Stored storedKind(const ovType& type) {
  switch (type.kind()) {
    case ovType::Kind::kText:
      return Stored::kText;
    case ovType::Kind::kU16:
      return Stored::kU16;
    case ovType::Kind::kU32:
      return Stored::kU32;
    case ovType::Kind::kChar:
      return Stored::kChar;
    case ovType::Kind::kBinary:
      return Stored::kBytes;
    case ovType::Kind::kOther:
      break;
  }
  // A counted array takes 4 inline bytes, the block number that identifierBytes reads. Its element
  // size must divide 16: 4-byte elements pass (16 % 4 == 0), while 3-byte or 32-byte elements give
  // kOther.
  if (type.inlineSize() != 4) return Stored::kOther;
  const ovType element = type.elementType();
  if (!element.isValid()) return Stored::kOther;
  const uint32_t size = element.inlineSize();
  return size != 0 && size <= ovGUID::kSize && ovGUID::kSize % size == 0 ? Stored::kIdentifier
                                                                         : Stored::kOther;
}

// Identifier and unknown types are described by shape and size, since their names alone do not say
// how readers take them.
std::string describe(const ovType& type) {
  switch (storedKind(type)) {
    case Stored::kIdentifier:
      return "a counted array of " + std::to_string(type.elementType().inlineSize()) +
             "-byte elements (" + std::string(type.name().text()) + ")";
    case Stored::kOther:
      return "type " + inQuotes(type.name().text()) + " (" + std::to_string(type.inlineSize()) +
             " bytes)";
    default:
      return std::string(type.name().text());
  }
}

// Both number kinds accept either stored width in kindFault, so they share one expected name.
std::string expectedName(FieldKind kind) {
  if (kind == FieldKind::kU16 || kind == FieldKind::kU32) return "a number (u16 or u32)";
  return std::string(storedKindName(kind));
}

// Empty when `type` serves a field of `kind`, else what is wrong with it.
std::string kindFault(FieldKind kind, const ovType& type) {
  const Stored stored = storedKind(type);
  const auto size = [&](uint32_t want) -> std::string {
    if (type.inlineSize() == want) return {};
    return "is stored as " + std::string(type.name().text()) + " of " +
           std::to_string(type.inlineSize()) + " bytes, not " + std::to_string(want);
  };
  const auto countedOfBytes = [&]() -> std::string {
    if (std::string s = size(4); !s.empty()) return s;
    const ovType element = type.elementType();
    if (element.isValid() && element.inlineSize() == 1) return {};
    return "is stored as " + std::string(type.name().text()) + " whose elements are not bytes";
  };
  bool ok = false;
  switch (kind) {
    case FieldKind::kText:
      if (stored == Stored::kText) return countedOfBytes();
      break;
    case FieldKind::kBytes:
      if (stored == Stored::kBytes) return countedOfBytes();
      break;
    case FieldKind::kU16:
    case FieldKind::kU32:
      if (stored == Stored::kU16) return size(2);
      if (stored == Stored::kU32) return size(4);
      break;
    case FieldKind::kCharacter:
      if (stored == Stored::kChar) return size(1);
      break;
    case FieldKind::kReference:
      // References need only the identifier shape that storedKind already tested, so no size check
      // follows.
      ok = stored == Stored::kIdentifier;
      break;
  }
  if (ok) return {};
  return "is " + describe(type) + ", expected " + expectedName(kind);
}

// The 16 bytes of an identifier in place; empty when the value has no block or another size.
std::string_view identifierBytes(const ovField& field) {
  const ovValue& v = field.value();
  const ovPODR* reader = v.reader();
  const uint32_t block = reader->u32(v.address());
  if (block == 0) return {};
  const uint64_t bytes = uint64_t{v.countedSize()} * v.type().elementType().inlineSize();
  if (bytes != ovGUID::kSize) return {};
  return reader->text(uint64_t{block} + layout::kCountedElements, ovGUID::kSize);
}

// Empty when an identifier value is well formed, else what is wrong with it.
std::string identifierFault(const ovField& field) {
  const ovValue& v = field.value();
  if (v.reader()->u32(v.address()) == 0) return "has no block (an identifier always has one)";
  const uint64_t bytes = uint64_t{v.countedSize()} * v.type().elementType().inlineSize();
  if (bytes == ovGUID::kSize) return {};
  return "holds " + std::to_string(bytes) + " bytes, not the 16 of an identifier";
}

// Faults of one kind found row by row: the first few are listed, the rest counted by finish().
class RowFaults {
 public:
  // `where` starts each line; `label` says what the counted rows have in common.
  RowFaults(std::vector<std::string>& out, std::string where, std::string label)
      : out_(out), where_(std::move(where)), label_(std::move(label)) {}

  // The first kRowsShown calls each push a line; later calls only raise the count.
  void add(uint32_t row, const std::string& what) {
    if (shown_ < kRowsShown) {
      out_.push_back(where_ + ", row " + std::to_string(row) + ": " + what);
      ++shown_;
    } else {
      ++more_;
    }
  }
  // Pushes one summary line and resets the count, so a second call adds nothing. For example, five
  // faults give three row lines and then ": 2 more rows out of order".
  void finish() {
    if (more_ == 0) return;
    out_.push_back(where_ + ": " + std::to_string(more_) + " more " +
                   (more_ == 1 ? "row " : "rows ") + label_);
    more_ = 0;
  }

 private:
  std::vector<std::string>& out_;
  std::string where_;
  std::string label_;
  // Never reset, so after three lines a RowFaults object only counts.
  uint32_t shown_ = 0;
  uint64_t more_ = 0;
};

// One key value of an index row or a table row, read the way searches compare it.
struct KeyValue {
  std::string_view bytes;  // texts and identifiers
  uint32_t number = 0;
  signed char character = 0;
};

// Fills only the member its kind uses. Byte fields are not read at all, so two byte keys always
// hold empty views.
KeyValue readKey(FieldKind kind, const ovField& field) {
  KeyValue k;
  switch (kind) {
    case FieldKind::kText:
      k.bytes = field.textView();
      break;
    case FieldKind::kReference:
      k.bytes = identifierBytes(field);
      break;
    case FieldKind::kU16:
    case FieldKind::kU32:
      k.number = field.asNumber();
      break;
    case FieldKind::kCharacter:
      k.character = field.asChar();
      break;
    case FieldKind::kBytes:
      break;
  }
  return k;
}

// Must match the order searches use, since index rows are checked against it. A reference with a
// missing or wrongly sized identifier has an empty view and is compared as text instead of with
// compareGuid.
int compareKeys(FieldKind kind, const KeyValue& a, const KeyValue& b) {
  switch (kind) {
    case FieldKind::kU16:
    case FieldKind::kU32:
      return keys::compareNumber(a.number, b.number);
    case FieldKind::kCharacter:
      return keys::compareChar(a.character, b.character);
    case FieldKind::kReference:
      if (a.bytes.size() == ovGUID::kSize && b.bytes.size() == ovGUID::kSize) {
        return keys::compareGuid(reinterpret_cast<const unsigned char*>(a.bytes.data()),
                                 reinterpret_cast<const unsigned char*>(b.bytes.data()));
      }
      return keys::compareText(a.bytes, b.bytes);
    case FieldKind::kText:
    case FieldKind::kBytes:
      return keys::compareText(a.bytes, b.bytes);
  }
  return 0;
}

bool sameKey(FieldKind kind, const KeyValue& a, const KeyValue& b) {
  return compareKeys(kind, a, b) == 0;
}

// Only ASCII A to Z count as capitals; non-ASCII upper-case letters pass.
bool isFolded(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Built once for each table found and run once. It keeps references to the database, the schema
// table, the table and the output, so all of these must outlive it.
class TableChecker {
 public:
  TableChecker(const ovDatabase& db, const SchemaTable& schema, const ovTable& table,
               std::string name, std::vector<std::string>& out)
      : db_(db), schema_(schema), table_(table), name_(std::move(name)), out_(out) {}

  void run();

 private:
  // Every table-level fault starts with the table name so that lines from different tables stay
  // apart.
  void fault(const std::string& what) { out_.push_back("table " + name_ + ": " + what); }
  void checkFields();
  void checkIdentifiers(const SchemaField& field, const Column& column);
  void checkHeader(const Column& column);
  void checkIndex(const SchemaIndex& index);
  struct Collation {
    std::string field;  // the name field whose keys the index holds
    std::string collation;
    std::string language;
  };
  void checkCollationIndex(const std::string& indexName, const Collation& collation);
  void checkSettings();
  void checkIndexRows(const ovTable& index, const SchemaIndex& schemaIndex,
                      const std::vector<const Column*>& keyColumns,
                      const std::vector<const Column*>& carryColumns,
                      const std::vector<std::string>& carryNames, const Column& record);

  const ovDatabase& db_;
  const SchemaTable& schema_;
  const ovTable& table_;
  std::string name_;
  std::vector<std::string>& out_;
  // Filled at the start of run; every later check looks table fields up here.
  std::vector<Column> columns_;
  // Indices the table's collation settings name; they hold collation keys instead of the
  // schema's keys.
  std::map<std::string, Collation> collationIndices_;
};

// Columns must be located before any check. Indices named by the collation settings are taken out
// of the schema's index checks because they hold collation keys rather than the schema's keys.
void TableChecker::run() {
  columns_ = columnsOf(table_.rowType());
  checkFields();
  if (table_.rowCount() < schema_.minRows) {
    fault("has " + std::to_string(table_.rowCount()) + " rows; readers need at least " +
          std::to_string(schema_.minRows));
  }
  // emplace keeps the first entry when two field and collation pairs name the same index.
  if (const auto settings = collationSettings(db_, ovName8(name_))) {
    for (const auto& [field, byCollation] : settings->index) {
      for (const auto& [collation, index] : byCollation) {
        collationIndices_.emplace(std::string(index.text()),
                                  Collation{field, collation, settings->language});
      }
    }
  }
  for (const SchemaIndex& index : schema_.indices) {
    // Both names go through ovName8 text, so the schema's index names compare in the same form as
    // the names from the settings.
    if (collationIndices_.count(std::string(ovName8(index.name).text())) == 0) checkIndex(index);
  }
  for (const auto& [index, collation] : collationIndices_)
    checkCollationIndex(index, collation);
}

// An absent optional field is skipped silently. A kind fault ends the checks for that field, so
// identifiers and headers are read only from columns of the right kind.
void TableChecker::checkFields() {
  for (const SchemaField& f : schema_.fields) {
    const Column* column = findColumn(columns_, f.name);
    if (column == nullptr) {
      if (!f.optional)
        fault("missing field " + inQuotes(f.name) + " (" + expectedName(f.kind) + ")");
      continue;
    }
    if (f.first && column->position != 0) {
      fault("field " + inQuotes(f.name) + " must be the first field; it is field " +
            std::to_string(column->position));
    }
    if (std::string why = kindFault(f.kind, column->type); !why.empty()) {
      fault("field " + inQuotes(f.name) + " " + why);
      continue;
    }
    if (f.kind == FieldKind::kReference) checkIdentifiers(f, *column);
    // Only the opening part of the data file element is stored, so checkHeader adds the closing
    // tag before parsing.
    if (f.xml == XmlRole::kOpening && f.closeWith == "</Datafile>") checkHeader(*column);
  }
  if (schema_.anyFields) checkSettings();
}

// The table whose fields the producer names holds the collation settings of list tables. The
// engine reads settings it cannot use as none and searches the table in byte order, so a fault in
// them would go unnoticed but for this check.
void TableChecker::checkSettings() {
  // Every column of the settings table must have the anyFields kind. When the table has rows, row
  // 0 of each column must parse as collation settings; an empty table skips that test.
  for (const Column& column : columns_) {
    const std::string field = inQuotes(column.name.text());
    if (std::string why = kindFault(*schema_.anyFields, column.type); !why.empty()) {
      fault("field " + field + " " + why);
      continue;
    }
    if (table_.rowCount() == 0) continue;
    if (!parseCollationSettings(fieldOf(table_.row(0), column).textView())) {
      fault("field " + field +
            ": row 0 holds no valid table settings, so the table is searched in byte order");
    }
  }
}

// A collation index holds, after "$record", the collation keys of one name field in "SortKeys",
// sorted byte by byte; name searches look them up raw, by prefix, with keys made the same way.
void TableChecker::checkCollationIndex(const std::string& indexName, const Collation& collation) {
  const std::optional<ovTable> index = table_.findIndex(ovName8(indexName));
  if (!index) {
    fault("missing index " + inQuotes(indexName) + ", which the table's collation settings name");
    return;
  }
  const std::string where = "index " + inQuotes(indexName);
  const std::vector<Column> members = columnsOf(index->rowType());
  // The record number may be stored as u16 or u32, matching the numeric kinds that asNumber reads
  // below.
  const bool recordFirst =
      !members.empty() && members[0].name == ovName8(layout::kRecordField) &&
      (storedKind(members[0].type) == Stored::kU16 || storedKind(members[0].type) == Stored::kU32);
  if (!recordFirst || members.size() < 2 || members[1].name != ovName8("SortKeys") ||
      !kindFault(FieldKind::kText, members[1].type).empty()) {
    fault(where + ": a collation index holds \"$record\", then \"SortKeys\" (UTF8)");
    return;
  }
  const Column* source = findColumn(columns_, collation.field);
  if (source == nullptr || !kindFault(FieldKind::kText, source->type).empty()) {
    fault(where + ": its collation settings take " + inQuotes(collation.field) +
          " for the name field (the index of the default collation is named after it), which is "
          "no text field of the table");
    return;
  }
  // The engine streams a list of the index's rows only when a name follows the key; otherwise it
  // sorts the entries by the bytes of their names, and the collation's order is lost.
  if (members.size() < 3 || members[2].name != ovName8(collation.field)) {
    fault(where + ": does not carry the name field " + inQuotes(collation.field) +
          " right after \"SortKeys\", so lists of its rows are sorted by the bytes of the names "
          "instead of coming in the collation's order");
  }
  const std::string rowWhere = "table " + name_ + ", " + where;
  RowFaults order(out_, rowWhere, "out of order");
  RowFaults records(out_, rowWhere, "with record numbers past the table");
  RowFaults stale(out_, rowWhere, "whose keys are not those of their table rows");
  std::string_view previous;
  for (uint32_t r = 0; r < index->rowCount(); ++r) {
    const ovRecord row = index->row(r);
    const std::string_view key = fieldOf(row, members[1]).textView();
    // Equal neighbouring keys are allowed; only a previous key that compares greater is a fault.
    // previous is read only from row 1 on.
    if (r > 0 && keys::compareText(previous, key) > 0)
      order.add(r, "sorts before row " + std::to_string(r - 1) + " by key \"SortKeys\"");
    previous = key;
    const uint32_t number = fieldOf(row, members[0]).asNumber();
    // A record number at or past the row count has no table row to recompute from, so the stale
    // check is skipped for that row after its order was checked.
    if (number >= table_.rowCount()) {
      records.add(r, "$record " + std::to_string(number) + " is past the table's " +
                         std::to_string(table_.rowCount()) + " rows");
      continue;
    }
    const std::string_view name = fieldOf(table_.row(number), *source).textView();
    // The key is recomputed with the table's language and this collation and compared byte for
    // byte with the stored one.
    if (sortKey(collation.language, collation.collation, name) != key) {
      stale.add(r, "\"SortKeys\" is not the " + collation.collation + " collation key of " +
                       inQuotes(collation.field) + " " + quoted(name) + " in table row " +
                       std::to_string(number));
    }
  }
  for (RowFaults* faults : {&order, &records, &stale})
    faults->finish();
}

// Reads every table row, unlike the index checks, which see only the rows that indices point to.
void TableChecker::checkIdentifiers(const SchemaField& field, const Column& column) {
  RowFaults faults(out_, "table " + name_ + ", field " + inQuotes(field.name),
                   "with a bad identifier");
  for (uint32_t r = 0; r < table_.rowCount(); ++r) {
    if (std::string why = identifierFault(fieldOf(table_.row(r), column)); !why.empty())
      faults.add(r, why);
  }
  faults.finish();
}

// Every answer carries the header and Initialize takes the message language from it, so a
// header that names no language makes the whole file unusable.
void TableChecker::checkHeader(const Column& column) {
  // An empty table has no header to check.
  if (table_.rowCount() == 0) return;
  const std::string header(fieldOf(table_.row(0), column).textView());
  try {
    // The returned language is not used; only whether the call throws matters.
    dataFileLanguage(header + "</Datafile>");
  } catch (const ovException& e) {
    fault(
        "row 0: the header names no language (a Languages element whose first entry has a "
        "code): " +
        e.message());
  }
}

// The keys must be members 1 to n, in schema order and by name, right after "$record". Carried
// fields may sit anywhere among the members.
void TableChecker::checkIndex(const SchemaIndex& schemaIndex) {
  std::string keyList;
  for (const std::string& key : schemaIndex.keys)
    keyList += (keyList.empty() ? "" : ", ") + key;
  const std::optional<ovTable> index = table_.findIndex(ovName8(schemaIndex.name));
  if (!index) {
    // Readers fall back to other means without an optional index; one that is there is searched
    // like any other, so it is checked in full below.
    if (!schemaIndex.optional)
      fault("missing index " + inQuotes(schemaIndex.name) + " (keys " + keyList + ")");
    return;
  }
  const std::string where = "index " + inQuotes(schemaIndex.name);
  const std::vector<Column> members = columnsOf(index->rowType());
  bool sound = true;
  if (members.empty() || members[0].name != ovName8(layout::kRecordField) ||
      (storedKind(members[0].type) != Stored::kU16 &&
       storedKind(members[0].type) != Stored::kU32)) {
    fault(where + ": rows do not begin with \"$record\" (a u16 or u32)");
    sound = false;
  }
  std::vector<const Column*> keyColumns;
  for (std::size_t i = 0; i < schemaIndex.keys.size(); ++i) {
    // Stops at the first member that does not match, so only a matching prefix is counted. For
    // example, keys A and B with members $record, A, C give one key column against two, and the
    // fault lists "A, C".
    if (i + 1 >= members.size() || members[i + 1].name != ovName8(schemaIndex.keys[i])) break;
    keyColumns.push_back(&members[i + 1]);
  }
  if (keyColumns.size() != schemaIndex.keys.size()) {
    std::string found;
    for (std::size_t i = 1; i < members.size(); ++i)
      found += (found.empty() ? "" : ", ") + std::string(members[i].name.text());
    fault(where + ": key fields are " + (found.empty() ? "none" : found) + "; expected " + keyList);
    // Without the key columns nothing else about the index can be judged, so checking stops here.
    return;
  }
  for (std::size_t i = 0; i < keyColumns.size(); ++i) {
    const SchemaField* field = schema_.field(schemaIndex.keys[i]);
    if (std::string why = kindFault(field->kind, keyColumns[i]->type); !why.empty()) {
      fault(where + ": key " + inQuotes(schemaIndex.keys[i]) + " " + why);
      sound = false;
    }
  }
  std::vector<const Column*> carryColumns;
  std::vector<std::string> carryNames;
  // An absent carried field listed in optionalCarry is skipped; readers take it from the table row
  // instead.
  for (const std::string& carried : schemaIndex.carried()) {
    const Column* column = findColumn(members, carried);
    const SchemaField* field = schema_.field(carried);
    const bool optional =
        std::find(schemaIndex.optionalCarry.begin(), schemaIndex.optionalCarry.end(), carried) !=
        schemaIndex.optionalCarry.end();
    if (column == nullptr) {
      // Readers go to the table rows for a field the index may do without.
      if (optional) continue;
      fault(where + ": does not carry field " + inQuotes(carried) +
            ", which readers take from its rows");
      sound = false;
    } else if (std::string why = kindFault(field->kind, column->type); !why.empty()) {
      fault(where + ": carried field " + inQuotes(carried) + " " + why);
      sound = false;
    } else {
      carryColumns.push_back(column);
      carryNames.push_back(carried);
    }
  }
  // Rows are read only when "$record", every key and every carried field passed its kind check, so
  // the reads in checkIndexRows meet the expected types.
  if (sound) checkIndexRows(*index, schemaIndex, keyColumns, carryColumns, carryNames, members[0]);
}

// Pairs each index column with the table column of the same name. Each row is then checked for
// identifiers, folding, order against the previous row and a record number inside the table, and
// its values are compared with those of the table row it names.
void TableChecker::checkIndexRows(const ovTable& index, const SchemaIndex& schemaIndex,
                                  const std::vector<const Column*>& keyColumns,
                                  const std::vector<const Column*>& carryColumns,
                                  const std::vector<std::string>& carryNames,
                                  const Column& record) {
  const std::string where = "table " + name_ + ", index " + inQuotes(schemaIndex.name);
  RowFaults identifiers(out_, where, "with a bad identifier");
  RowFaults folding(out_, where, "with keys not folded to lower case");
  RowFaults order(out_, where, "out of order");
  RowFaults records(out_, where, "with record numbers past the table");
  RowFaults mismatch(out_, where, "whose values differ from their table rows");

  // The columns of the table row that each key and carried field stands for.
  std::vector<std::pair<const Column*, const Column*>> pairs;
  std::vector<FieldKind> kinds;
  std::vector<bool> folded;
  for (std::size_t i = 0; i < keyColumns.size(); ++i) {
    const std::string& key = schemaIndex.keys[i];
    const SchemaField* field = schema_.field(key);
    pairs.emplace_back(keyColumns[i], findColumn(columns_, key));
    kinds.push_back(field->kind);
    // Only text keys not marked raw are expected in lower case. Carried fields are never checked
    // for folding.
    folded.push_back(field->kind == FieldKind::kText && !schemaIndex.isRaw(key));
  }
  for (std::size_t i = 0; i < carryColumns.size(); ++i) {
    const SchemaField* field = schema_.field(carryNames[i]);
    pairs.emplace_back(carryColumns[i], findColumn(columns_, carryNames[i]));
    kinds.push_back(field->kind);
    folded.push_back(false);
  }
  // A table field that failed its own kind check is compared by nothing.
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Index members were matched to schema fields by name, so the member name finds the schema
    // field. A table column whose kind is wrong loses its pair here, so it is never read for
    // comparison.
    const SchemaField* field = schema_.field(pairs[i].first->name.text());
    if (pairs[i].second != nullptr && !kindFault(field->kind, pairs[i].second->type).empty())
      pairs[i].second = nullptr;
  }

  // Empty on the first row, so the order check starts at row 1.
  std::vector<KeyValue> previous;
  std::vector<KeyValue> current(pairs.size());
  for (uint32_t r = 0; r < index.rowCount(); ++r) {
    const ovRecord row = index.row(r);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const ovField field = fieldOf(row, *pairs[i].first);
      if (kinds[i] == FieldKind::kReference) {
        if (std::string why = identifierFault(field); !why.empty())
          identifiers.add(r, inQuotes(field.name()) + " " + why);
      }
      current[i] = readKey(kinds[i], field);
      if (folded[i] && !isFolded(current[i].bytes)) {
        folding.add(r, "key " + inQuotes(field.name()) +
                           " is not folded to lower case: " + quoted(current[i].bytes));
      }
    }
    if (!previous.empty()) {
      // Compares only the key columns, in order, as a tuple: the first key that rises ends the
      // check, equal keys go on, and a falling key is a fault. For example, (a, 5) followed by (a,
      // 3) is reported by the second key.
      for (std::size_t i = 0; i < keyColumns.size(); ++i) {
        const int c = compareKeys(kinds[i], previous[i], current[i]);
        if (c < 0) break;
        if (c > 0) {
          order.add(r, "sorts before row " + std::to_string(r - 1) + " by key " +
                           inQuotes(schemaIndex.keys[i]));
          break;
        }
      }
    }
    // Updated on every row, faulty ones included, so each row is compared only with the one just
    // before it.
    previous = current;

    const uint32_t number = fieldOf(row, record).asNumber();
    if (number >= table_.rowCount()) {
      records.add(r, "$record " + std::to_string(number) + " is past the table's " +
                         std::to_string(table_.rowCount()) + " rows");
      // No table row exists to compare with, so the value checks are skipped.
      continue;
    }
    const ovRecord tableRow = table_.row(number);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (pairs[i].second == nullptr) continue;
      const KeyValue stored = readKey(kinds[i], fieldOf(tableRow, *pairs[i].second));
      // Uses the same comparison as the order check, so identifiers match by their 16 bytes.
      if (sameKey(kinds[i], stored, current[i])) continue;
      // A folded key matches the folded table text; an unfolded one was reported above.
      if (folded[i] && (keys::foldedAscii(stored.bytes) == current[i].bytes ||
                        keys::foldedAscii(stored.bytes) == keys::foldedAscii(current[i].bytes))) {
        continue;
      }
      // Reported once for each differing field, so one row can add several lines.
      mismatch.add(r, inQuotes(pairs[i].first->name.text()) + " differs from table row " +
                          std::to_string(number));
    }
  }
  for (RowFaults* faults : {&identifiers, &folding, &order, &records, &mismatch})
    faults->finish();
}

}  // namespace

// Each found table is checked on its own. If both a table and its alternative exist, both are
// checked under their own names. An ovException from a table becomes one line after any faults
// already pushed for it.
std::vector<std::string> checkStore(const ovDatabase& db, const ClinicalSchema& schema,
                                    StoreRole role) {
  std::vector<std::string> out;
  const ovTableDirectory directory = db.tableDirectory();
  const auto find = [&](const std::string& name) -> const ovTable* {
    // An empty name, usually an absent alternative, counts as not found without a directory
    // lookup.
    if (name.empty()) return nullptr;
    const auto it = directory.find(ovName8(name));
    // The pointer points into `directory`, which lives until the function returns.
    return it == directory.end() ? nullptr : &it->second;
  };
  for (const SchemaTable& s : schema.tables()) {
    if (s.role != role) continue;
    const ovTable* table = find(s.name);
    const ovTable* alternative = find(s.alternative);
    // A table is missing only when neither name is found; one fault line names both.
    if (table == nullptr && alternative == nullptr) {
      if (!s.optional) {
        out.push_back("table " + s.name + ": missing" +
                      (s.alternative.empty() ? "" : " (and so is " + s.alternative + ")"));
      }
      continue;
    }
    const std::pair<const ovTable*, const std::string*> found[] = {{table, &s.name},
                                                                   {alternative, &s.alternative}};
    for (const auto& [present, name] : found) {
      if (present == nullptr) continue;
      try {
        TableChecker(db, s, *present, *name, out).run();
      } catch (const ovException& e) {
        out.push_back("table " + *name + ": cannot be read: " + e.message());
      }
    }
  }
  return out;
}

}  // namespace Quorvel_v4::storewriter
