// Comparing two stores, for "quorvel-store diff": the release dates, the schema (tables added and
// removed; per table, fields added, removed or stored with another type, indices added, removed
// or with other key fields) and the rows of every table both stores hold.
//
// Rows are matched by the first index, in the old store's order, that both stores hold with the
// same key fields and whose keys are unique in both; the index rows of both stores are walked in
// key order side by side (store/key_order.h), so a table is streamed, never loaded: memory holds
// one run of equal keys per store at most. When no index is unique, the first usable one keys the
// rows and rows of equal keys are matched by content; a table without a usable index is compared
// row by row by position. The output says which key was used.
//
// The summary is written table by table; the JSON document is written as the walk finds the
// changes. A damaged store raises ovException naming the store (as labelled in the options) and
// the table, possibly after part of the output was written. Single-threaded; both databases stay
// open and unchanged during the call.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "store/database.h"

namespace Quorvel_v4::storewriter {

enum class DiffFormat : uint8_t { kSummary, kJson };

struct DiffOptions {
  DiffFormat format = DiffFormat::kSummary;
  // How the two stores are named in the output and in errors ("old" and "new" when empty).
  std::string oldLabel;
  std::string newLabel;
  // Summary: differing rows shown per table; the others are counted.
  uint32_t sampleRows = 5;
};

// Writes the differences between `oldStore` and `newStore` to `out`; true when they differ
// (release date, schema or rows).
bool writeDiff(const ovDatabase& oldStore, const ovDatabase& newStore, const DiffOptions& options,
               std::ostream& out);

}  // namespace Quorvel_v4::storewriter
