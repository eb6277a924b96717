#include "store/value.h"

#include <limits>

namespace Quorvel_v4 {
namespace {

// Offsets within a block are u32 words in the file; a sum that leaves that range can only come
// from damaged type records.
uint32_t narrowOffset(uint64_t offset) {
  if (offset > std::numeric_limits<uint32_t>::max()) ovPODR::corrupt();
  return static_cast<uint32_t>(offset);
}

}  // namespace

bool ovValue::findMember(const ovName8& name, uint32_t& position, uint64_t& offset) const {
  if (!isValid()) return false;
  const uint32_t count = type_.memberCount();
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (type_.memberName(i) == name) {
      position = i;
      offset = sum;
      return true;
    }
    sum += type_.memberType(i).inlineSize();
  }
  return false;
}

ovValue ovValue::member(const ovName8& name) const {
  uint32_t position = 0;
  uint64_t offset = 0;
  if (!findMember(name, position, offset)) return {};
  return at(narrowOffset(offset_ + offset), type_.memberType(position));
}

uint32_t ovValue::countedSize() const {
  if (!isValid()) return 0;
  const uint32_t p = reader_->u32(address());
  if (p == 0) return 0;
  const uint32_t count = reader_->u32(uint64_t{p} + layout::kCountedCount);
  const uint64_t elementSize = type_.elementType().inlineSize();
  // The elements must lie inside the file; counting zero-size elements as one byte each keeps a
  // damaged count from sending a loop round billions of times.
  if (!reader_->contains(uint64_t{p} + layout::kCountedElements,
                         uint64_t{count} * (elementSize == 0 ? 1 : elementSize))) {
    ovPODR::corrupt();
  }
  return count;
}

ovValue ovValue::countedElement(uint32_t i) const {
  if (!isValid()) return {};
  const uint32_t p = reader_->u32(address());
  if (p == 0) return {};
  const ovType element = type_.elementType();
  const uint64_t offset =
      (layout::kCountedElements - layout::kBlockData) + uint64_t{i} * element.inlineSize();
  return {node_, reader_, nodeKind_, p, narrowOffset(offset), element};
}

ovValue ovValue::fixedElement(uint32_t i) const {
  if (!isValid()) return {};
  const ovType element = type_.elementType();
  return at(narrowOffset(offset_ + uint64_t{i} * element.inlineSize()), element);
}

ovValue ovValue::follow() const {
  if (!isValid()) return {};
  const uint64_t at = address();
  const uint32_t offset = reader_->u32(at);
  const uint32_t block = reader_->u32(at + 4);
  const uint32_t type = reader_->u32(at + 8);
  return {node_, reader_, nodeKind_, block, offset, ovType(type, reader_)};
}

}  // namespace Quorvel_v4
