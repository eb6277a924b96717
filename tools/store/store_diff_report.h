// The output of "quorvel-store diff": the comparison (store_diff.cpp) reports what it finds, in
// order, to a DiffReport, which writes it either as a readable summary or as a JSON document.
//
// The summary holds one table's counts and its first few differing rows until the table ends,
// then writes them; the JSON report writes each change as it arrives and holds nothing. Every
// text taken from a store (names, texts, type names) is escaped as JSON string; byte values are
// shown as their length and 64-bit FNV-1a hash, identifiers in their text form "{...}". Values
// passed in are views into the open stores, read during the call only. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/name8.h"

namespace Quorvel_v4::storewriter {

// How a field's values are read, compared and shown; follows from the field's stored type.
enum class ValueShape : uint8_t {
  kNumber,   // "u16", "u32"
  kChar,     // "cUTF8"
  kText,     // "UTF8"
  kBytes,    // "BINARY"
  kCounted,  // any other counted array of bytes: an identifier when it holds 16
  kOther,    // a type the reader does not know: its inline bytes
};

// One value of one row, in place.
struct DiffValue {
  ValueShape shape = ValueShape::kOther;
  uint32_t number = 0;     // kNumber; kChar (the byte)
  std::string_view bytes;  // kText, kBytes, kCounted, kOther
  ovName8 type;            // the stored type name
};

struct StoreSide {
  std::string label;
  ReleaseDate release;
};

// A field present in one store only (the other type empty) or stored with another type.
struct FieldChange {
  std::string name;
  std::string oldType;
  std::string newType;
};

// An index present in one store only (the other list empty) or with other fields after
// "$record"; each field as (name, type name).
struct IndexChange {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  std::string name;
  Fields oldFields;
  Fields newFields;
  bool inOld = false;
  bool inNew = false;
};

// What matched the rows of a table: an index and the leading fields of its rows that were used,
// or, with no index, the row position.
struct RowKeyUsed {
  std::string index;  // empty: the row position
  std::vector<std::string> fields;
  bool unique = false;  // false: rows of equal keys were matched by content
};

struct TableStart {
  std::string name;
  uint32_t oldRows = 0;
  uint32_t newRows = 0;
  std::vector<FieldChange> fields;
  std::vector<IndexChange> indices;
  RowKeyUsed key;
};

// The key of a row: the values of the key fields, or nothing when rows are matched by position.
struct RowKey {
  std::span<const ovName8> names;
  std::span<const DiffValue> values;
};

struct FieldDifference {
  ovName8 field;
  DiffValue before;
  DiffValue after;
};

struct RowCounts {
  uint64_t added = 0;
  uint64_t removed = 0;
  uint64_t changed = 0;
  bool any() const { return added + removed + changed != 0; }
};

class DiffReport {
 public:
  virtual ~DiffReport() = default;

  // First, once.
  virtual void stores(const StoreSide& oldStore, const StoreSide& newStore) = 0;
  // Tables held by one store only.
  virtual void tableAdded(std::string_view name, uint32_t rows) = 0;
  virtual void tableRemoved(std::string_view name, uint32_t rows) = 0;
  // A table both hold: its start, its differing rows in key order, its end.
  virtual void tableStart(const TableStart& table) = 0;
  virtual void rowAdded(const RowKey& key, uint32_t newRow) = 0;
  virtual void rowRemoved(const RowKey& key, uint32_t oldRow) = 0;
  virtual void rowChanged(const RowKey& key, uint32_t oldRow, uint32_t newRow,
                          std::span<const FieldDifference> fields) = 0;
  virtual void tableEnd(const RowCounts& counts) = 0;
  // Last, once: whether anything differed, and how many tables.
  virtual void finish(bool releaseDiffers, uint64_t tablesDiffering) = 0;
};

std::unique_ptr<DiffReport> makeSummaryReport(std::ostream& out, uint32_t sampleRows);
std::unique_ptr<DiffReport> makeJsonReport(std::ostream& out);

}  // namespace Quorvel_v4::storewriter
