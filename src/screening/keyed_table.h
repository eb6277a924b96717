// KeyedTable: a table of the store with the index it is searched by and the fields read from its
// rows, all found once.
//
// Screening reads many tables the same way: narrow an index by a reference, then read a few
// fields of the rows found. Finding the index and the fields by name is done when the value is
// made (once per open store); a search then starts from a ready index. A table without the index
// keeps its rows readable and raises the store's "key not found in" only when it is searched, so
// a store that lacks an index nobody uses still screens. A plain value, valid while the store is
// open, shared read-only by any number of threads.
#pragma once

#include <initializer_list>
#include <optional>

#include "store/range.h"
#include "store/row_fields.h"
#include "store/table.h"

namespace Quorvel_v4 {

class KeyedTable {
 public:
  KeyedTable(const ovTable& table, const ovName8& index, std::initializer_list<ovName8> fields)
      : table_(table), index_(table.findIndex(index)), fields_(table, fields) {}

  const ovTable& table() const { return table_; }
  // Field `i` (in the order given when made) of a row of the table.
  const RowFields& fields() const { return fields_; }
  bool hasIndex() const { return index_.has_value(); }

  // The whole index, to be narrowed by its keys; "key not found in" when the table lacks it.
  ovRange all() const {
    if (!index_) throw ovException("key not found in");
    return index_->fullRange();
  }
  // The table row an index row stands for.
  ovRecord row(const ovRecord& indexRow) const { return table_.recordOf(indexRow); }
  // The table row of the i-th row of `found`, a range of the index.
  ovRecord row(const ovRange& found, uint32_t i) const { return table_.recordOf(found.at(i)); }

 private:
  ovTable table_;
  std::optional<ovTable> index_;
  RowFields fields_;
};

}  // namespace Quorvel_v4
