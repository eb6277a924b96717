// StoreDeclaration: a readable declaration of a store, the input of the store writer.
//
// A declaration names the release date and the tables; a table names its fields with their kinds,
// holds its rows and declares its indices. Everything is checked as it is added: a bad name, an
// unknown or missing field, a value of the wrong kind or a bad identifier text raises ovException
// whose message says where ("table "Demo", row 3, field "Data": ..."), and the declaration is left
// as it was before the failing call. Names are store names: at most 8 bytes, a longer one is cut
// to its first 8, and two names that collide once cut are refused.
//
// Rows are kept compactly: one pool of value bytes per table and two words per value, so a
// declaration of a million rows costs little more than its raw data. A deferred table holds no
// rows at all: a function makes them when the writer comes to the table, and the writer drops
// them once the table is written, so a store larger than memory can be declared. Plain
// single-threaded data; copyable and movable.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/guid.h"

namespace Quorvel_v4::storewriter {

// What a field holds, and the stored type it is written with.
enum class FieldKind : uint8_t {
  kReference,  // 16-byte identifier, a counted array of 16 bytes
  kText,       // "UTF8"
  kU16,        // "u16"
  kU32,        // "u32"
  kCharacter,  // "cUTF8", one byte
  kBytes,      // "BINARY"
};

// The kind's name in declarations ("reference", "text", "u16", "u32", "character", "bytes").
std::string_view kindName(FieldKind kind);
std::optional<FieldKind> kindFromName(std::string_view name);

struct FieldDeclaration {
  std::string name;
  FieldKind kind;
};

// The key member of a collation index's rows.
inline constexpr std::string_view kSortKeysField = "SortKeys";

struct IndexDeclaration {
  std::string name;
  // Key fields, in the order searches narrow by them.
  std::vector<std::string> keys;
  // Text keys stored as they are; every other text key is stored folded to ASCII lower case.
  std::vector<std::string> raw = {};
  // Non-key fields copied into each index row after the keys.
  std::vector<std::string> carry = {};
  // A collation index instead: its one key is "SortKeys", the bytes `sortKey` makes of the text
  // field `sortKeysOf` of each row (a collation key), stored raw and sorted byte by byte; `keys`
  // and `raw` stay empty. The writer calls `sortKey` once per row.
  std::string sortKeysOf = {};
  std::function<std::string(std::string_view)> sortKey = {};
};

// One value of a row. Texts also serve reference fields (in the identifier text form) and
// character fields (exactly one byte), so declarations can be written as plain literals.
class Value {
 public:
  enum class Kind : uint8_t { kText, kNumber, kCharacter, kReference, kBytes };

  Value(const char* text)
      : kind_(Kind::kText), bytes_(text != nullptr ? text : "") {}    // NOLINT: literals read best
  Value(std::string_view text) : kind_(Kind::kText), bytes_(text) {}  // NOLINT
  Value(std::string text) : kind_(Kind::kText), bytes_(std::move(text)) {}            // NOLINT
  Value(char c) : kind_(Kind::kCharacter), number_(static_cast<unsigned char>(c)) {}  // NOLINT
  Value(const ovGUID& id)                                                             // NOLINT
      : kind_(Kind::kReference), bytes_(reinterpret_cast<const char*>(id.bytes().data()), 16) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>) Value(T n)
      : kind_(Kind::kNumber) {  // NOLINT
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      // Anything this large fails the range check of every number field.
      number_ = n > static_cast<T>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
    } else {
      number_ = static_cast<int64_t>(n);
    }
  }

  static Value bytes(std::span<const unsigned char> data) {
    return Value(Kind::kBytes,
                 std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  static Value bytes(std::string_view data) { return Value(Kind::kBytes, std::string(data)); }

  Kind kind() const { return kind_; }
  // Texts, identifier bytes and byte strings.
  std::string_view data() const { return bytes_; }
  // Numbers and characters.
  int64_t number() const { return number_; }

 private:
  Value(Kind kind, std::string data) : kind_(kind), bytes_(std::move(data)) {}

  Kind kind_;
  int64_t number_ = 0;
  std::string bytes_;
};

class TableDeclaration {
 public:
  // Use StoreDeclaration::addTable.
  TableDeclaration(std::string name, std::vector<FieldDeclaration> fields);

  const std::string& name() const { return name_; }
  const std::vector<FieldDeclaration>& fields() const { return fields_; }
  const std::vector<IndexDeclaration>& indices() const { return indices_; }
  // Rows held. A deferred table holds none until it is materialized.
  uint32_t rowCount() const { return rowCount_; }
  // Rows the table has or, deferred, will have once materialized.
  uint32_t plannedRows() const { return fill_ ? plannedRows_ : rowCount_; }
  bool deferred() const { return static_cast<bool>(fill_); }
  // A table of the same name, fields and indices that holds the rows of this deferred one, made
  // now by its fill function. Raises ovException when the function makes another number of
  // rows than was declared.
  TableDeclaration materialize() const;
  // Position of the field stored under the 8-byte form of `name`, if any.
  std::optional<uint32_t> fieldIndex(std::string_view name) const;

  // One row, values by field name; every field must be given exactly once.
  TableDeclaration& addRow(std::initializer_list<std::pair<std::string_view, Value>> values);
  TableDeclaration& addRow(std::span<const std::pair<std::string, Value>> values);
  // One row, values in field order.
  TableDeclaration& addRowInOrder(std::span<const Value> values);
  TableDeclaration& addRowInOrder(std::initializer_list<Value> values) {
    return addRowInOrder(std::span<const Value>(values.begin(), values.size()));
  }
  TableDeclaration& addIndex(IndexDeclaration index);

  // Reserves room for `rows` rows and `poolBytes` bytes of texts, identifiers and byte strings.
  void reserve(uint32_t rows, std::size_t poolBytes);

  // Stored values, for the writer. Texts, byte strings and identifiers (16 bytes) as bytes;
  // numbers and characters as numbers.
  std::string_view bytesAt(uint32_t row, uint32_t field) const {
    const Cell& c = cells_[std::size_t{row} * fields_.size() + field];
    return {pool_.data() + c.a, c.b};
  }
  uint32_t numberAt(uint32_t row, uint32_t field) const {
    return cells_[std::size_t{row} * fields_.size() + field].a;
  }
  // Bytes of texts, identifiers and byte strings held.
  std::size_t poolSize() const { return pool_.size(); }

 private:
  // Bytes values: (offset in the pool, length). Numbers and characters: (value, 0).
  struct Cell {
    uint32_t a;
    uint32_t b;
  };

  Cell store(const Value& value, uint32_t field);
  std::string where(std::string_view field) const;

  friend class StoreDeclaration;

  std::string name_;
  std::vector<FieldDeclaration> fields_;
  std::vector<IndexDeclaration> indices_;
  std::vector<Cell> cells_;
  std::string pool_;
  uint32_t rowCount_ = 0;
  uint32_t plannedRows_ = 0;
  std::function<void(TableDeclaration&)> fill_;
};

class StoreDeclaration {
 public:
  StoreDeclaration() = default;
  explicit StoreDeclaration(ReleaseDate release) { setRelease(release); }

  // Raises ovException for a date that does not exist (month 1-12, day within the month).
  void setRelease(ReleaseDate release);
  ReleaseDate release() const { return release_; }

  // Adds a table and returns it for rows and indices; the reference stays valid as more tables
  // are added. Tables are written in the order they were added.
  TableDeclaration& addTable(std::string name, std::vector<FieldDeclaration> fields);
  // Adds a deferred table of `rows` rows: `fill` receives an empty table with this one's name,
  // fields and indices and must add exactly `rows` rows to it. It is called when the table is
  // written (once per write), so it must give the same rows every time and keep alive whatever
  // it reads. Indices are added to the returned table as to any other; rows cannot be.
  TableDeclaration& addDeferredTable(std::string name, std::vector<FieldDeclaration> fields,
                                     uint32_t rows, std::function<void(TableDeclaration&)> fill);
  const std::deque<TableDeclaration>& tables() const { return tables_; }
  TableDeclaration* findTable(std::string_view name);

 private:
  ReleaseDate release_{2000, 1, 1};
  std::deque<TableDeclaration> tables_;
};

}  // namespace Quorvel_v4::storewriter
