/*
 * Resolves up to kMaxFields names against a table's row type in one walk over its members, keeping
 * each found member's offset from the row start, its type and its kind. Each read adds that offset
 * to the row value's offset and reads the member through the row's reader. A name that was not
 * found, or a row without a valid value, raises only when that field is read.
 */
#include "store/row_fields.h"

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
  if (!row.isValid()) return;
  const uint32_t members = row.memberCount();
  // A member's offset is the sum of the inline sizes of the members before it; members of size 4
  // and 8 put the third member at 12.
  uint64_t offset = 0;
  std::size_t unresolved = count_;
  // The walk stops as soon as every name is resolved, so later members are never read.
  for (uint32_t m = 0; m < members && unresolved > 0; ++m) {
    const ovName8 name = row.memberName(m);
    const ovType type = row.memberType(m);
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = slots_[i];
      if (slot.found || slot.name != name) continue;
      if (offset > UINT32_MAX) ovPODR::corrupt();
      slot.found = true;
      slot.offset = static_cast<uint32_t>(offset);
      slot.type = type;
      slot.kind = type.kind();
      --unresolved;
    }
    offset += type.inlineSize();
  }
}

uint32_t RowFields::offsetOf(const ovRecord& row, const Slot& slot) {
  const ovValue& value = row.value();
  if (!slot.found || !value.isValid()) throw ovException("field does not exist in");
  // The sum is formed in 64 bits, so an offset past UINT32_MAX is reported as corrupt instead of
  // wrapping.
  const uint64_t at = uint64_t{value.offset()} + slot.offset;
  if (at > UINT32_MAX) ovPODR::corrupt();
  return static_cast<uint32_t>(at);
}

uint64_t RowFields::address(const ovRecord& row, const Slot& slot) {
  return uint64_t{row.value().block()} + layout::kBlockData + offsetOf(row, slot);
}

ovField RowFields::field(const ovRecord& row, std::size_t i) const {
  const Slot& slot = slots_.at(i);
  const uint32_t at = offsetOf(row, slot);
  return {row.value().at(at, slot.type), slot.name};
}

std::string_view RowFields::text(const ovRecord& row, std::size_t i) const {
  const Slot& slot = slots_.at(i);
  const uint64_t at = address(row, slot);
  // The address is computed before the kind test, so a missing field still raises; a field that
  // exists but is not text gives an empty view.
  if (slot.kind != ovType::Kind::kText) return {};
  return row.value().reader()->countedBytes(at);
}

ovGUID RowFields::guid(const ovRecord& row, std::size_t i) const {
  const Slot& slot = slots_.at(i);
  const uint64_t at = address(row, slot);
  const ovPODR* r = row.value().reader();
  // The field holds a block offset. An offset of 0 means there is no GUID, and a default GUID is
  // returned.
  const uint32_t p = r->u32(at);
  if (p == 0) return {};
  return ovGUID(r->bytes(uint64_t{p} + layout::kCountedElements, ovGUID::kSize));
}

signed char RowFields::character(const ovRecord& row, std::size_t i) const {
  const Slot& slot = slots_.at(i);
  const uint64_t at = address(row, slot);
  if (slot.kind != ovType::Kind::kChar) return 0;
  return static_cast<signed char>(row.value().reader()->u8(at));
}

}  // namespace Quorvel_v4
