#include "store/table.h"

#include "store/range.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kNameMember{"name"};
const ovName8 kTableMember{"table"};
const ovName8 kIndicesMember{"indices"};
const ovName8 kRecordField{layout::kRecordField};

[[noreturn]] void outOfRange() {
  throw ovException("is out of bounds in");
}

}  // namespace

ovField ovRecord::findField(const ovName8& name) const {
  uint32_t position = 0;
  uint64_t offset = 0;
  if (!row_.findMember(name, position, offset)) return {};
  const ovValue& r = row_;
  const uint64_t at = uint64_t{r.offset()} + offset;
  if (at > UINT32_MAX) ovPODR::corrupt();
  return {r.at(static_cast<uint32_t>(at), r.type().memberType(position)), name};
}

ovField ovRecord::fieldAt(uint32_t position) const {
  if (!row_.isValid()) return {};
  const ovType& type = row_.type();
  if (position >= type.memberCount()) return {};
  uint64_t offset = 0;
  for (uint32_t i = 0; i < position; ++i)
    offset += type.memberType(i).inlineSize();
  const uint64_t at = uint64_t{row_.offset()} + offset;
  if (at > UINT32_MAX) ovPODR::corrupt();
  return {row_.at(static_cast<uint32_t>(at), type.memberType(position)), type.memberName(position)};
}

ovField ovRecord::field(const ovName8& name) const {
  ovField f = findField(name);
  if (!f.isValid()) throw ovException("field does not exist in");
  return f;
}

ovTable::ovTable(const ovValue& descriptor) : descriptor_(descriptor) {
  if (!descriptor_.isValid()) return;
  rows_ = descriptor_.member(kTableMember).follow();
  if (!rows_.isValid()) ovPODR::corrupt();
  const ovType arrayType = rows_.type();
  rowType_ = arrayType.elementType();
  rowSize_ = rowType_.inlineSize();
  const uint32_t elements = arrayType.elementCount();
  // The array always declares a spare element after the last row, so a count of 0 is damage.
  if (elements == 0) ovPODR::corrupt();
  // Checking the whole array once keeps row addresses inside the file and bounds every walk over
  // the rows (zero-size rows count as one byte, so a damaged count cannot run on for ever).
  const uint64_t span = uint64_t{elements} * (rowSize_ == 0 ? 1 : rowSize_);
  if (!descriptor_.reader()->contains(rows_.address(), span)) ovPODR::corrupt();
  rowCount_ = elements - 1;
}

ovName8 ovTable::name() const {
  const ovValue n = descriptor_.member(kNameMember);
  if (!n.isValid()) return {};
  return n.reader()->name(n.address());
}

std::optional<ovTable> ovTable::findIndex(const ovName8& name) const {
  if (indices_ != nullptr && indices_->complete) {
    for (const auto& [indexName, index] : indices_->byName) {
      if (indexName == name) return index;
    }
    return std::nullopt;
  }
  const ovValue list = descriptor_.member(kIndicesMember);
  const uint32_t count = list.countedSize();
  for (uint32_t i = 0; i < count; ++i) {
    const ovValue index = list.countedElement(i);
    const ovValue n = index.member(kNameMember);
    if (n.isValid() && n.reader()->name(n.address()) == name) return ovTable(index);
  }
  return std::nullopt;
}

ovTable ovTable::index(const ovName8& name) const {
  if (auto found = findIndex(name)) return *found;
  throw ovException("key not found in");
}

std::vector<ovTable> ovTable::indices() const {
  const ovValue list = descriptor_.member(kIndicesMember);
  const uint32_t count = list.countedSize();
  std::vector<ovTable> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    out.emplace_back(list.countedElement(i));
  return out;
}

ovRecord ovTable::row(uint32_t n) const {
  if (n >= rowCount_) outOfRange();
  // The array was checked to lie inside the file, so the row's offset stays in range.
  return {rows_.at(static_cast<uint32_t>(rows_.offset() + uint64_t{n} * rowSize_), rowType_), n};
}

ovRecord ovTable::recordOf(const ovRecord& indexRow) const {
  // "$record" leads every index row, so it is read at the row's start without a walk over the
  // members; a row type shaped otherwise is read by name.
  const ovValue& value = indexRow.value();
  const ovType& type = value.type();
  if (value.isValid() && type.memberCount() > 0 && type.memberName(0) == kRecordField) {
    const ovType recordType = type.memberType(0);
    const ovPODR* r = value.reader();
    switch (recordType.kind()) {
      case ovType::Kind::kU32:
        return row(r->u32(value.address()));
      case ovType::Kind::kU16:
        return row(r->u16(value.address()));
      default:
        return row(0);
    }
  }
  return row(indexRow.field(kRecordField).asNumber());
}

ovRange ovTable::fullRange() const {
  return {*this, 0, rowCount_, 1};
}

}  // namespace Quorvel_v4
