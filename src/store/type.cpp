#include "store/type.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kU16{layout::kTypeU16};
const ovName8 kU32{layout::kTypeU32};
const ovName8 kChar{layout::kTypeChar};
const ovName8 kText{layout::kTypeText};
const ovName8 kBinary{layout::kTypeBinary};

}  // namespace

ovType::Kind ovType::kind() const {
  if (!isValid()) return Kind::kOther;
  const ovName8 n = name();
  if (n == kText) return Kind::kText;
  if (n == kU32) return Kind::kU32;
  if (n == kU16) return Kind::kU16;
  if (n == kChar) return Kind::kChar;
  if (n == kBinary) return Kind::kBinary;
  return Kind::kOther;
}

uint32_t ovType::memberCount() const {
  const uint32_t count = reader_->u32(body() + layout::kTypeWord16);
  // A member table that does not fit in the file is damage, not a long struct: refusing it here
  // bounds every walk over the members.
  if (!reader_->contains(body() + layout::kTypeWord20, uint64_t{count} * layout::kMemberRowSize)) {
    ovPODR::corrupt();
  }
  return count;
}

ovName8 ovType::memberName(uint32_t i) const {
  return reader_->name(body() + layout::kTypeWord20 + uint64_t{i} * layout::kMemberRowSize);
}

ovType ovType::memberType(uint32_t i) const {
  return {reader_->u32(body() + layout::kTypeWord20 + uint64_t{i} * layout::kMemberRowSize + 8),
          reader_};
}

}  // namespace Quorvel_v4
