// ovGUID: the 16-byte identifier behind every catalogue reference.
//
// The bytes are kept in the order of the hex pairs of the text form
// "{00000000-0000-0000-0000-000000000000}" (no reordering of the first groups). Identifiers compare
// byte by byte as unsigned bytes; the all-zero identifier is the empty reference.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovGUID {
 public:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kTextLength = 38;

  constexpr ovGUID() = default;
  explicit ovGUID(const unsigned char* bytes);

  // Parses the text form. The empty text gives the all-zero identifier. Raises ovException
  // "Bad GUID format." for a wrong length or separator (separators are checked first) and
  // "Bad GUID value." for a digit that is not 0-9 or upper-case A-F.
  static ovGUID fromText(std::string_view text);

  // The 38-character text form, upper-case hex.
  ovString toText() const;
  // Appends the text form to `out`, without a temporary.
  void appendText(ovString& out) const;

  bool isNull() const;
  const std::array<unsigned char, kSize>& bytes() const { return bytes_; }

  // Byte order, compared as two big-endian words: identifiers key the maps of every screening,
  // and a byte-wise compare costs a library call each time.
  friend std::strong_ordering operator<=>(const ovGUID& a, const ovGUID& b) {
    if (const uint64_t x = a.word(0), y = b.word(0); x != y) return x <=> y;
    return a.word(8) <=> b.word(8);
  }
  friend bool operator==(const ovGUID& a, const ovGUID& b) {
    return a.word(0) == b.word(0) && a.word(8) == b.word(8);
  }

 private:
  // Bytes `at` to `at` + 7 as a big-endian number, so that numbers compare as the bytes do.
  uint64_t word(std::size_t at) const {
    uint64_t w;
    std::memcpy(&w, bytes_.data() + at, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }

  std::array<unsigned char, kSize> bytes_{};
};

}  // namespace Quorvel_v4
