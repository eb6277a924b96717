// ovTable, ovRecord and the table directory.
//
// A table and an index are the same object: a descriptor with a name and an array of rows. The row
// array declares one element more than there are rows; the last one is a spare that is never read.
// Index rows begin with "$record", the row of the owning table they stand for, followed by the key
// fields in sort order.
//
// All are plain values, valid while their database is open, and immutable once made: a table
// resolves its row array when it is made, so copies may be read from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "store/field.h"
#include "store/name8.h"
#include "store/type.h"
#include "store/value.h"

namespace Quorvel_v4 {

class ovRange;

// One row of a table or an index.
class ovRecord {
 public:
  ovRecord() = default;
  ovRecord(ovValue row, uint32_t number) : row_(row), number_(number) {}

  bool isValid() const { return row_.isValid(); }
  uint32_t number() const { return number_; }
  const ovValue& value() const { return row_; }

  // The member `name` of the row; ovException "field does not exist in" when the row has none.
  ovField field(const ovName8& name) const;
  // The same, or an empty field (for optional fields).
  ovField findField(const ovName8& name) const;
  bool hasField(const ovName8& name) const { return findField(name).isValid(); }
  // The member at `position` in stored order, or an empty field when there is none.
  ovField fieldAt(uint32_t position) const;

 private:
  ovValue row_;
  uint32_t number_ = 0;
};

class ovTable;

// The indices of one table, made once by its database (tables found through the database carry a
// pointer to them), so that finding an index is a short scan of ready tables. `complete` is false
// when an index descriptor could not be read; look-ups then walk the descriptors, to fail as they
// always would.
struct ovTableIndices {
  bool complete = false;
  std::vector<std::pair<ovName8, ovTable>> byName;
};

class ovTable {
 public:
  ovTable() = default;
  // `descriptor` is a table or index descriptor struct; its row array is resolved here.
  explicit ovTable(const ovValue& descriptor);

  bool isValid() const { return descriptor_.isValid(); }
  const ovValue& descriptor() const { return descriptor_; }
  ovName8 name() const;

  // The index named `name`; ovException "key not found in" when there is none.
  ovTable index(const ovName8& name) const;
  // The same, or nothing.
  std::optional<ovTable> findIndex(const ovName8& name) const;
  // The indices in stored order.
  std::vector<ovTable> indices() const;

  uint32_t rowCount() const { return rowCount_; }
  // Row n; ovException "is out of bounds in" unless n < rowCount().
  ovRecord row(uint32_t n) const;
  // The row of this table that index row `indexRow` stands for (its "$record", a "u16" or
  // "u32"; another type reads as 0). A record number past the rows raises "is out of bounds in".
  ovRecord recordOf(const ovRecord& indexRow) const;

  // The row struct; its members are the fields, in stored order.
  const ovType& rowType() const { return rowType_; }
  uint32_t rowSize() const { return rowSize_; }
  // File offset of row 0.
  uint64_t rowsAddress() const { return rows_.address(); }

  ovRange fullRange() const;

 private:
  ovValue descriptor_;
  ovValue rows_;
  ovType rowType_;
  uint32_t rowSize_ = 0;
  uint32_t rowCount_ = 0;
  // The table's indices made by its database, or null (owned by the database, valid while open).
  const ovTableIndices* indices_ = nullptr;

  friend class ovDatabase;
};

// Tables by name, in the order of their names read as little-endian u64 numbers.
using ovTableDirectory = std::map<ovName8, ovTable, ovName8::NumberOrder>;

}  // namespace Quorvel_v4
