// Readable listings of an open store, for the quorvel-store tool: a summary of its tables and a
// row-by-row dump of one table or index.
//
// Values are shown by their stored types: numbers in decimal, characters quoted, texts as JSON
// strings, identifiers in their text form and byte strings as their length and base64. A damaged
// store raises the reader's ovException, possibly after part of a listing was written.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "store/database.h"

namespace Quorvel_v4::storewriter {

// Release date, then every table in directory order with its row count, its fields with their
// type names and its indices with their rows and the fields after "$record".
void writeInfo(const ovDatabase& db, std::ostream& out);

struct DumpOptions {
  std::string index;  // empty: the table's own rows
  uint32_t from = 0;
  std::optional<uint32_t> count;  // nothing: to the last row
};

// One line per row, "N: field=value ...". ovException "table not found in" or "key not found in"
// when the table or the index does not exist.
void writeDump(const ovDatabase& db, const std::string& table, const DumpOptions& options,
               std::ostream& out);

}  // namespace Quorvel_v4::storewriter
