// ovType: a type record of the store, read in place.
//
// A type is known by its 8-byte name only; whether it is a struct, a fixed array, a counted array
// or a typed reference follows from where it is used, so the accessors read the record's words
// as the caller's use says: member count and members for a struct, element type and count for
// arrays.
#pragma once

#include <cstdint>

#include "store/layout.h"
#include "store/name8.h"
#include "store/podr.h"

namespace Quorvel_v4 {

class ovType {
 public:
  // How the value reads of a field treat a type, decided by its name.
  enum class Kind : uint8_t { kOther, kU16, kU32, kChar, kText, kBinary };

  ovType() = default;
  // `reference` is a type reference T (the tag); the body starts at T + 8.
  ovType(uint32_t reference, const ovPODR* reader) : reference_(reference), reader_(reader) {}

  bool isValid() const { return reader_ != nullptr && reference_ != 0; }
  uint32_t reference() const { return reference_; }
  uint64_t body() const { return uint64_t{reference_} + layout::kTypeBody; }

  ovName8 tag() const { return reader_->name(reference_); }
  ovName8 name() const { return reader_->name(body() + layout::kTypeName); }
  Kind kind() const;
  // Bytes one value occupies inline.
  uint32_t inlineSize() const { return reader_->u32(body() + layout::kTypeSize); }

  // Struct: number of members, checked to fit in the file (so walks over it are bounded).
  uint32_t memberCount() const;
  ovName8 memberName(uint32_t i) const;
  ovType memberType(uint32_t i) const;

  // Fixed and counted arrays: the element type; fixed arrays: the element count.
  ovType elementType() const { return {reader_->u32(body() + layout::kTypeWord16), reader_}; }
  uint32_t elementCount() const { return reader_->u32(body() + layout::kTypeWord20); }

  const ovPODR* reader() const { return reader_; }

 private:
  uint32_t reference_ = 0;
  const ovPODR* reader_ = nullptr;
};

}  // namespace Quorvel_v4
