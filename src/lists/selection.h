// Selection: the rows of one list table that a list handler picked, in the order it picked them.
//
// Ranges are runs of index rows of the list table, each leading to its table row; records are
// table rows collected one by one. The handles stay valid while the database is open. Plain data
// of one request.
#pragma once

#include <vector>

#include "store/range.h"
#include "store/table.h"

namespace Quorvel_v4 {

struct Selection {
  ovTable table;
  std::vector<ovRange> ranges;
  std::vector<ovRecord> records;

  // Ranges plus records.
  uint64_t size() const {
    uint64_t n = records.size();
    for (const ovRange& r : ranges)
      n += r.size();
    return n;
  }
};

}  // namespace Quorvel_v4
