// The smallest store that opens: 312 bytes, release 2013-05-27, no tables.
//
//   00  file head          0, first entry 08
//   08  "@NAMESPC" entry   body 18: parent 0, "database"
//   24  type "u16"         (type reference 2C) size 2, 0 members
//   48  type "u8"          (50) size 1, 0 members
//   6C  type "RELDATE"     (74) size 4, members year:2C month:50 day:50
//   B4  type "TABLES"      (BC) size 4, element type 0
//   D8  block              DD 07 05 1B (2013, 5, 27)
//   E4  block              u32 0 (no tables)
//   F0  "@DATA" entry      body 100: namespace 18, "release", type 74, block D8
//   114 "@DATA" entry      body 124: namespace 18, "tables", type BC, block E4
#pragma once

#include "store/byte_image.h"

namespace Quorvel_v4::testing {

struct SmallestStoreOffsets {
  static constexpr std::size_t kNamespace = 0x08;
  static constexpr std::size_t kReleaseNode = 0xF0;
  static constexpr std::size_t kTablesNode = 0x114;
  static constexpr std::size_t kSize = 312;
};

inline ByteImage smallestStore() {
  ByteImage b;
  b.u32(0).u32(0x08);
  b.u32(0).u32(0x24).name("@NAMESPC").u32(0).name("database");
  b.u32(0).u32(0x48).name("@TYPE").u32(0).name("u16").u32(2).u32(0);
  b.u32(0).u32(0x6C).name("@TYPE").u32(0).name("u8").u32(1).u32(0);
  b.u32(0).u32(0xB4).name("@TYPE").u32(0).name("RELDATE").u32(4).u32(3);
  b.name("year").u32(0x2C).name("month").u32(0x50).name("day").u32(0x50);
  b.u32(0).u32(0xF0).name("@TYPE").u32(0).name("TABLES").u32(4).u32(0);
  b.zeros(8).u16(2013).u8(5).u8(27);
  b.zeros(8).u32(0);
  b.u32(0).u32(0x114).name("@DATA").u32(0x18).name("release").u32(0x74).u32(0xD8);
  b.u32(0).u32(0).name("@DATA").u32(0x18).name("tables").u32(0xBC).u32(0xE4);
  return b;
}

}  // namespace Quorvel_v4::testing
