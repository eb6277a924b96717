#include "store/key_column.h"

#include <array>

namespace Quorvel_v4 {
namespace {

// Finding a key field walks the members of the row type through the bounds-checked reader, which
// costs more than the binary search that follows when the range is small; screening narrows the
// same few indices by the same fields thousands of times per request. So each thread keeps the
// columns it located last. An entry is known by the reader (by serial, never reused), the row
// array and row type (which never change while the store is open), the position and the name,
// so a hit gives exactly what locating afresh would.
struct LocatedKey {
  uint64_t reader = 0;
  uint64_t rows = 0;
  uint32_t rowType = 0;
  uint32_t position = 0;
  ovName8 field;
  KeyColumn column{};
};

constexpr std::size_t kLocatedKeys = 64;
thread_local std::array<LocatedKey, kLocatedKeys> tLocated;

KeyColumn locateAfresh(const ovTable& table, const ovName8& field, uint32_t position) {
  const ovType& rowType = table.rowType();
  const uint32_t count = table.isValid() ? rowType.memberCount() : 0;
  uint64_t offset = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const ovType member = rowType.memberType(p);
    if (rowType.memberName(p) == field) {
      if (p != position) throw ovException("incorrect search order for field");
      const ovType::Kind kind = member.kind();
      // Identifiers are counted arrays whose type name the reader does not know: anything that
      // is not a scalar is read through its block.
      const bool inBlock =
          kind != ovType::Kind::kU16 && kind != ovType::Kind::kU32 && kind != ovType::Kind::kChar;
      return {rowType.reader(), table.rowsAddress(), table.rowSize(), offset, kind, inBlock};
    }
    offset += member.inlineSize();
  }
  throw ovException("field does not exist in");
}

}  // namespace

KeyColumn locateKey(const ovTable& table, const ovName8& field, uint32_t position) {
  const ovType& rowType = table.rowType();
  if (!table.isValid() || rowType.reader() == nullptr) return locateAfresh(table, field, position);
  const uint64_t reader = rowType.reader()->serial();
  const uint64_t rows = table.rowsAddress();
  const uint64_t mix = (rows * 0x9E3779B97F4A7C15ull) ^ (field.asNumber() * 0xC2B2AE3D27D4EB4Full) ^
                       (reader << 7) ^ position;
  LocatedKey& slot = tLocated[(mix >> 32) % kLocatedKeys];
  if (slot.reader == reader && slot.rows == rows && slot.rowType == rowType.reference() &&
      slot.position == position && slot.field == field) {
    return slot.column;
  }
  const KeyColumn column = locateAfresh(table, field, position);
  slot = {reader, rows, rowType.reference(), position, field, column};
  return column;
}

}  // namespace Quorvel_v4
