// Reads everything a store offers through the public reader, the way a curious client would:
// every table and index, the fields of the first rows, and searches by each key field. Used to
// show that damaged stores raise ovException instead of crashing, and by the store fuzzer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "store/database.h"
#include "store/range.h"

namespace Quorvel_v4::testing {

// Reads fields of `record` by every member name of its type.
inline void readEveryField(const ovRecord& record, uint64_t& sink) {
  const ovType& type = record.value().type();
  const uint32_t members = std::min<uint32_t>(type.memberCount(), 64);
  for (uint32_t m = 0; m < members; ++m) {
    const ovField f = record.field(type.memberName(m));
    sink += f.asText().size() + f.asNumber() + f.binaryLength() + f.asGUID().bytes()[0] +
            static_cast<unsigned char>(f.asChar()) + f.textView().size();
  }
}

// Narrows the full range of `index` by each key field in turn, with `seed` choosing the keys.
inline void searchEveryKey(const ovTable& index, uint32_t seed, uint64_t& sink) {
  if (index.rowCount() == 0) return;
  ovRange range = index.fullRange();
  const ovRecord sample = index.row(seed % index.rowCount());
  const ovType& type = index.rowType();
  const uint32_t members = std::min<uint32_t>(type.memberCount(), 8);
  for (uint32_t m = 1; m < members && !range.isEmpty(); ++m) {
    const ovName8 name = type.memberName(m);
    const ovField f = sample.field(name);
    switch (type.memberType(m).kind()) {
      case ovType::Kind::kU16:
      case ovType::Kind::kU32:
        range = range.searchNumber(name, f.asNumber());
        break;
      case ovType::Kind::kChar:
        range = range.searchChar(name, f.asChar());
        break;
      case ovType::Kind::kText:
        range = range.searchText(name, f.asText(), (seed & 1) != 0, (seed & 2) != 0);
        break;
      default:
        range = range.searchGUID(name, f.asGUID());
        break;
    }
    sink += range.size();
    for (uint32_t i = 0; i < std::min<uint32_t>(range.size(), 4); ++i) {
      sink += ovRange::matchesPattern(range.at(i)) ? 1 : 0;
    }
  }
}

// Walks the whole store; raises what the reader raises.
inline uint64_t walkStore(const ovDatabase& db, uint32_t seed = 0) {
  uint64_t sink = db.releaseDate().year;
  for (const auto& [name, table] : db.tableDirectory()) {
    sink += name.asNumber() + table.rowCount();
    for (uint32_t r = 0; r < std::min<uint32_t>(table.rowCount(), 16); ++r) {
      readEveryField(table.row(r), sink);
    }
    // The same table and its indices found by name, through the database's index of tables.
    if (const auto found = db.findTable(name)) {
      sink += found->rowCount();
      for (const ovTable& index : table.indices()) {
        if (const auto again = found->findIndex(index.name())) sink += again->rowCount();
      }
    }
    for (const ovTable& index : table.indices()) {
      sink += index.name().asNumber() + index.rowCount();
      for (uint32_t r = 0; r < std::min<uint32_t>(index.rowCount(), 16); ++r) {
        const ovRecord row = index.row(r);
        readEveryField(row, sink);
        readEveryField(table.recordOf(row), sink);
      }
      searchEveryKey(index, seed, sink);
    }
  }
  return sink;
}

}  // namespace Quorvel_v4::testing
