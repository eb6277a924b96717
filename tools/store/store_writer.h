// The store writer: turns a StoreDeclaration into the bytes of a store file.
//
// The output follows the store layout exactly: file head, the "database" namespace, type records
// (entries of kind "@TYPE"), the value, row and index blocks table by table, the index
// directories of all tables together (opening a store reads them all), and last the header nodes
// database.release and database.tables. Index rows are sorted with the comparisons of
// store/key_order.h, so searches always agree with the builder; ties keep table-row order. A
// collation index holds "SortKeys" made by its declaration's function, sorted byte by byte.
//
// The output depends on the declaration alone (no addresses, hash order or clock), so the same
// declaration always gives the same bytes. Index rows share the value blocks of their table rows
// (a folded text key gets its own block only when folding changed it), empty texts and byte
// strings are stored without a block, and all-zero identifiers share one block.
//
// writeStoreFile writes straight into the file (through a shared mapping whose pages go back to
// the page cache as it grows) and makes the rows of deferred tables one table at a time, so its
// memory follows the largest table, not the store. Raises ovException when the store would not
// fit the format (offsets are u32, so a file stays below 4 GiB) or when a file cannot be written.
// Single-threaded; holds nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/store/store_declaration.h"

namespace Quorvel_v4::storewriter {

struct WriteOptions {
  // Called now and then with what is being written ("table ListProd", "index ListProd.ProdName"),
  // the rows done and the rows in all.
  std::function<void(std::string_view what, uint64_t done, uint64_t total)> progress;
  // The largest file to write. Offsets are u32, so it can be no more than 4 GiB - 1.
  uint64_t sizeLimit = UINT32_MAX;
};

// The store's bytes.
std::vector<unsigned char> writeStore(const StoreDeclaration& declaration,
                                      const WriteOptions& options = {});

// Writes the store to `path` atomically: into a temporary file in the same folder, then renamed
// over `path`, so a reader never sees a half-written store. The same bytes as writeStore.
void writeStoreFile(const StoreDeclaration& declaration, const std::string& path,
                    const WriteOptions& options = {});

}  // namespace Quorvel_v4::storewriter
