/*
 * Resolves a list of field names against a table's row type once, then builds field values from
 * rows by offset, with no name look-up per row. The constructor walks the row type's members,
 * summing their inline sizes to find where each begins, and records offset and type in the slot of
 * each matching name. field() adds a slot's offset to the row value's own offset and builds an
 * ovField over the same node and block.
 */
#include "catalogue/row_fields.h"

#include <stdexcept>

#include "store/podr.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

RowFields::RowFields(const ovTable& table, std::span<const ovName8> names) {
  if (names.size() > kMaxFields) throw std::length_error("RowFields: too many fields");
  count_ = names.size();
  for (std::size_t i = 0; i < count_; ++i)
    slots_[i].name = names[i];

  // One walk over the members serves every name; the first member of a name wins, as it does for
  // a look-up by name.
  const ovType& row = table.rowType();
  // Without a row type every slot stays unfound: construction succeeds and field() raises on use.
  if (!row.isValid()) return;
  const uint32_t members = row.memberCount();
  uint64_t offset = 0;
  std::size_t unresolved = count_;
  // The walk stops as soon as every name has been resolved.
  for (uint32_t m = 0; m < members && unresolved > 0; ++m) {
    const ovName8 name = row.memberName(m);
    const ovType type = row.memberType(m);
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = slots_[i];
      if (slot.found || slot.name != name) continue;
      // The offset is summed in 64 bits, so an overlong row type is reported as corrupt rather
      // than wrapping.
      if (offset > UINT32_MAX) ovPODR::corrupt();
      slot.found = true;
      slot.offset = static_cast<uint32_t>(offset);
      slot.type = type;
      --unresolved;
    }
    // The offset advances after matching, so each slot gets its member's start: with sizes 16 then
    // 8, the second member sits at 16.
    offset += type.inlineSize();
  }
}

ovField RowFields::field(const ovRecord& row, std::size_t i) const {
  // at() checks against kMaxFields; an index past count_ meets an unfound slot and raises the
  // ovException below.
  const Slot& slot = slots_.at(i);
  const ovValue& value = row.value();
  if (!slot.found || !value.isValid()) throw ovException("field does not exist in");
  const uint64_t at = uint64_t{value.offset()} + slot.offset;
  if (at > UINT32_MAX) ovPODR::corrupt();
  return {ovValue(value.node(), value.reader(), value.nodeKind(), value.block(),
                  static_cast<uint32_t>(at), slot.type),
          slot.name};
}

}  // namespace Quorvel_v4
