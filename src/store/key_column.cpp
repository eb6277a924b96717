#include "store/key_column.h"

namespace Quorvel_v4 {

KeyColumn locateKey(const ovTable& table, const ovName8& field, uint32_t position) {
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

}  // namespace Quorvel_v4
