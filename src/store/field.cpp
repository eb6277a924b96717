/*
 * Reads one typed store value through the store's reader. Each accessor checks that the field is
 * valid and, except asGUID, that its type kind matches, and returns an empty or zero result on a
 * mismatch instead of raising. Text and binary share one counted-bytes layout, and asBinary and
 * binaryLength are both built on binaryView.
 */
#include "store/field.h"

#include <charconv>

namespace Quorvel_v4 {

// A u32 has at most ten decimal digits (4294967295), and the string is built from the written
// range, so no terminator is needed.
ovString numberText(uint32_t value) {
  char digits[10];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;  // ten digits always suffice for a u32
  return ovString(digits, end);
}

std::string_view ovField::countedBytes() const {
  return value_.reader()->countedBytes(value_.address());
}

// Unlike textView, numbers are converted: a u16 holding 42 gives "42". Other kinds give an empty
// string.
ovString ovField::asText() const {
  if (!isValid()) return {};
  switch (value_.type().kind()) {
    case ovType::Kind::kText:
      return ovString(countedBytes());
    case ovType::Kind::kU16:
    case ovType::Kind::kU32:
      return numberText(asNumber());
    default:
      return {};
  }
}

std::string_view ovField::textView() const {
  if (!isValid() || value_.type().kind() != ovType::Kind::kText) return {};
  return countedBytes();
}

// Only u16 and u32 kinds are read; a text field holding "42" gives 0.
uint32_t ovField::asNumber() const {
  if (!isValid()) return 0;
  switch (value_.type().kind()) {
    case ovType::Kind::kU16:
      return value_.reader()->u16(value_.address());
    case ovType::Kind::kU32:
      return value_.reader()->u32(value_.address());
    default:
      return 0;
  }
}

std::span<const unsigned char> ovField::binaryView() const {
  if (!isValid() || value_.type().kind() != ovType::Kind::kBinary) return {};
  const std::string_view bytes = countedBytes();
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::vector<unsigned char> ovField::asBinary() const {
  const auto bytes = binaryView();
  return {bytes.begin(), bytes.end()};
}

uint32_t ovField::binaryLength() const {
  return static_cast<uint32_t>(binaryView().size());
}

// The field holds a u32 offset, and 0 means no GUID. Otherwise, kSize bytes are read from the
// counted elements at that offset.
ovGUID ovField::asGUID() const {
  if (!isValid()) return {};
  const ovPODR* r = value_.reader();
  const uint32_t p = r->u32(value_.address());
  if (p == 0) return {};
  return ovGUID(r->bytes(uint64_t{p} + layout::kCountedElements, ovGUID::kSize));
}

signed char ovField::asChar() const {
  if (!isValid() || value_.type().kind() != ovType::Kind::kChar) return 0;
  return static_cast<signed char>(value_.reader()->u8(value_.address()));
}

}  // namespace Quorvel_v4
