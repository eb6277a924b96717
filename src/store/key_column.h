// KeyColumn: where one field sits in every row of a table or index, so that reading it for row n
// is one multiply and add plus a bounds-checked read. The searches and their samples read keys
// through it, and so may a caller that merges the keys of many index rows with keys of its own
// instead of searching for each. Valid while the store is open; reads never leave the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/field.h"
#include "store/layout.h"
#include "store/name8.h"
#include "store/podr.h"
#include "store/table.h"
#include "store/type.h"

namespace Quorvel_v4 {

struct KeyColumn {
  const ovPODR* reader;
  uint64_t rows;    // file offset of row 0
  uint64_t stride;  // bytes per row
  uint64_t offset;  // of the field within a row
  ovType::Kind kind;
  bool inBlock;  // the value lives in a block of its own (a text or an identifier)

  uint64_t at(uint32_t row) const { return rows + row * stride + offset; }

  // Hints that row `row` is about to be read.
  void prefetch(uint32_t row) const { reader->prefetch(at(row)); }

  // "u16" or "u32"; 0 for any other type.
  uint32_t number(uint32_t row) const {
    switch (kind) {
      case ovType::Kind::kU16:
        return reader->u16(at(row));
      case ovType::Kind::kU32:
        return reader->u32(at(row));
      default:
        return 0;
    }
  }
  // "cUTF8" as a signed byte; 0 for any other type.
  signed char character(uint32_t row) const {
    return kind == ovType::Kind::kChar ? static_cast<signed char>(reader->u8(at(row))) : 0;
  }
  // Bytes of a counted array in place (a text); empty when its block offset is 0.
  std::string_view counted(uint32_t row) const { return reader->countedBytes(at(row)); }
  // The 16 bytes of an identifier; all zero when its block offset is 0.
  const unsigned char* guid(uint32_t row) const {
    static constexpr unsigned char kZero[16] = {};
    const uint32_t p = reader->u32(at(row));
    return p == 0 ? kZero : reader->bytes(uint64_t{p} + layout::kCountedElements, 16);
  }
  // The field as text: "UTF8" in place, numbers in decimal (into `scratch`), else empty.
  std::string_view text(uint32_t row, ovString& scratch) const {
    switch (kind) {
      case ovType::Kind::kText:
        return counted(row);
      case ovType::Kind::kU16:
      case ovType::Kind::kU32:
        scratch = numberText(number(row));
        return scratch;
      default:
        return {};
    }
  }
};

// The column of `field` in `table`, checked to be the member at `position` ("incorrect search
// order for field" otherwise, "field does not exist in" when absent).
KeyColumn locateKey(const ovTable& table, const ovName8& field, uint32_t position);

}  // namespace Quorvel_v4
