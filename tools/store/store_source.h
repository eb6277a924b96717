// Reading the JSON source of a store (the format is described in docs/store-source.md).
//
// A source declares the release date and the tables with their fields, rows and indices; it is
// turned into a StoreDeclaration, checked as it goes. Any fault raises ovException whose message
// starts with the source's name and says where the fault is: the JSON parse position for a syntax
// error, otherwise the table, the row and the field. Byte values may name a file, read relative to
// the folder of the source. Not thread-aware; holds nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tools/store/store_declaration.h"

namespace Quorvel_v4::storewriter {

// Called now and then while rows are read: the table, the rows read and the rows in all.
using SourceProgress = std::function<void(std::string_view table, uint64_t done, uint64_t total)>;

// `sourceName` prefixes messages; `baseDir` resolves {"file": ...} byte values.
StoreDeclaration parseStoreSource(std::string_view text, std::string_view sourceName,
                                  const std::filesystem::path& baseDir,
                                  const SourceProgress& progress = {});

// Reads and parses the source file at `path`.
StoreDeclaration readStoreSource(const std::filesystem::path& path,
                                 const SourceProgress& progress = {});

}  // namespace Quorvel_v4::storewriter
