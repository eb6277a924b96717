// ovValue: the typed address of one value in the store.
//
// A value lives at (block, offset within the block data) and has a type; its bytes start at file
// offset block + 8 + offset. Values are reached from a "@DATA" node of the entry chain and carry
// that node along. A member or element look-up that finds nothing yields the empty ovValue.
// Plain value; valid while its database is open; reads are bounds-checked (store/podr.h).
#pragma once

#include <cstdint>

#include "store/name8.h"
#include "store/podr.h"
#include "store/type.h"

namespace Quorvel_v4 {

class ovValue {
 public:
  ovValue() = default;
  ovValue(uint32_t node, const ovPODR* reader, ovName8 nodeKind, uint32_t block, uint32_t offset,
          ovType type)
      : node_(node),
        reader_(reader),
        nodeKind_(nodeKind),
        block_(block),
        offset_(offset),
        type_(type) {}

  bool isValid() const { return reader_ != nullptr && node_ != 0 && !nodeKind_.isZero(); }

  uint32_t node() const { return node_; }
  const ovPODR* reader() const { return reader_; }
  const ovName8& nodeKind() const { return nodeKind_; }
  uint32_t block() const { return block_; }
  uint32_t offset() const { return offset_; }
  const ovType& type() const { return type_; }
  // The value of type `type` at `offset` in the same block: a member or element of this one.
  // Made by copying this value whole, which the compiler turns into a few wide moves.
  ovValue at(uint32_t offset, const ovType& type) const {
    ovValue v = *this;
    v.offset_ = offset;
    v.type_ = type;
    return v;
  }
  // File offset of the value's first byte.
  uint64_t address() const { return uint64_t{block_} + layout::kBlockData + offset_; }

  // Struct member by name; the empty value when there is none.
  ovValue member(const ovName8& name) const;
  // Position of a struct member and its offset from the struct's start; false when absent.
  bool findMember(const ovName8& name, uint32_t& position, uint64_t& offset) const;

  // Counted array: element count (0 when the block offset is 0) and element i. The count is
  // checked against the file size so that loops over it are bounded.
  uint32_t countedSize() const;
  ovValue countedElement(uint32_t i) const;

  // Fixed array: element i (no count check; callers bound i by elementCount()).
  ovValue fixedElement(uint32_t i) const;

  // Typed reference: the value it points at.
  ovValue follow() const;

 private:
  uint32_t node_ = 0;
  const ovPODR* reader_ = nullptr;
  ovName8 nodeKind_;
  uint32_t block_ = 0;
  uint32_t offset_ = 0;
  ovType type_;
};

}  // namespace Quorvel_v4
