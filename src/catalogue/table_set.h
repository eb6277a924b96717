// TableSet: the few tables one request reads, found in a single walk over the store's tables.
//
// ovDatabase::table walks every table descriptor of the store for each name it is asked for, and
// reads each descriptor's name through a member look-up; a data file has some seventy tables, so
// a request that opens three tables that way spends more on finding them than on answering. A
// TableSet finds all its names in one walk, reading every name at the offset the descriptors
// share. It answers as ovDatabase::findTable would: of two tables with one name, the later wins.
//
// A name the store lacks raises the store's "table not found in" only when that table is asked
// for, so a request that never needs an optional table does not fail for its absence. At most
// kMaxTables names (more is a programming error, std::length_error). A plain value, valid while
// its database is open; a damaged table list raises the store's ovException.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

#include "store/database.h"
#include "store/name8.h"
#include "store/table.h"

namespace Quorvel_v4 {

class TableSet {
 public:
  static constexpr std::size_t kMaxTables = 4;

  TableSet(const ovDatabase& store, std::initializer_list<ovName8> names);

  // Table `i`, in the order of the names given.
  ovTable table(std::size_t i) const;

 private:
  std::array<ovName8, kMaxTables> names_;
  // The descriptor of each name, or an empty value when the store has none.
  std::array<ovValue, kMaxTables> descriptors_;
  std::size_t count_ = 0;
};

}  // namespace Quorvel_v4
