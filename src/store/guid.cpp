#include "store/guid.h"

#include <cstring>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Positions of the four dashes in the text form; every other inner position holds a hex digit.
constexpr std::size_t kDashes[] = {9, 14, 19, 24};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are refused on purpose: the text form is upper-case only
}

}  // namespace

ovGUID::ovGUID(const unsigned char* bytes) {
  std::memcpy(bytes_.data(), bytes, kSize);
}

ovGUID ovGUID::fromText(std::string_view text) {
  ovGUID g;
  if (text.empty()) return g;
  if (text.size() != kTextLength || text.front() != '{' || text.back() != '}') {
    throw ovException("Bad GUID format.");
  }
  for (std::size_t pos : kDashes) {
    if (text[pos] != '-') throw ovException("Bad GUID format.");
  }
  std::size_t byte = 0;
  int high = -1;
  for (std::size_t pos = 1; pos < kTextLength - 1; ++pos) {
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) continue;
    const int v = hexValue(text[pos]);
    if (v < 0) throw ovException("Bad GUID value.");
    if (high < 0) {
      high = v;
    } else {
      g.bytes_[byte++] = static_cast<unsigned char>(high << 4 | v);
      high = -1;
    }
  }
  return g;
}

void ovGUID::appendText(ovString& out) const {
  // The text's shape is fixed: the digits of byte i go to these positions.
  static constexpr unsigned char kDigitAt[kSize] = {1,  3,  5,  7,  10, 12, 15, 17,
                                                    20, 22, 25, 27, 29, 31, 33, 35};
  char text[kTextLength + 1] = "{00000000-0000-0000-0000-000000000000}";
  for (std::size_t i = 0; i < kSize; ++i) {
    text[kDigitAt[i]] = kHex[bytes_[i] >> 4];
    text[kDigitAt[i] + 1] = kHex[bytes_[i] & 0xF];
  }
  out.append(text, kTextLength);
}

ovString ovGUID::toText() const {
  ovString out;
  out.reserve(kTextLength);
  appendText(out);
  return out;
}

bool ovGUID::isNull() const {
  for (unsigned char b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace Quorvel_v4
