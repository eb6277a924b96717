// The process-wide cache of read-only store mappings.
//
// Every database that opens a file shares one mapping of it. A file is known by its identity
// (device and inode), so every path that names it (relative, absolute, through links) shares the
// map, while two files whose names differ only in letter case stay apart. One lock guards the
// cache; it is held for the look-up and, for a new file, while the file is mapped, never while the
// mapped bytes are read. A mapping is unmapped when the last database that uses it closes.
//
// With the mapping goes one reader of its bytes, which every database of the file shares, and
// with the reader what is derived from the bytes (search samples, list flags, parsed tables;
// store/derived_cache.h): the bytes are the same for all of them, so each value is made once per
// file and held once, however many engines have the file open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovMemoryMap;
class ovPODR;

namespace mapcache {

// Maps the file at `path` read-only, or shares the mapping already made for the same file, and
// sets `reader` to the reader of the mapping's bytes. Raises the errors of ovMemoryMap::open.
std::shared_ptr<ovMemoryMap> acquire(const ovString& path, std::shared_ptr<ovPODR>& reader);
// Gives back one share of `map`; the last one removes the mapping from the cache.
void release(const std::shared_ptr<ovMemoryMap>& map);

// The number of databases sharing the mapping of the file at `path` (0 when it is not mapped or
// does not exist), and the number of mappings held. For tests and diagnostics.
uint32_t shareCount(const ovString& path);
std::size_t mappingCount();

}  // namespace mapcache
}  // namespace Quorvel_v4
