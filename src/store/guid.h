// ovGUID: the 16-byte identifier behind every catalogue reference.
//
// The bytes are kept in the order of the hex pairs of the text form
// "{00000000-0000-0000-0000-000000000000}" (no reordering of the first groups). Identifiers compare
// byte by byte as unsigned bytes; the all-zero identifier is the empty reference.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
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

  friend auto operator<=>(const ovGUID&, const ovGUID&) = default;
  friend bool operator==(const ovGUID&, const ovGUID&) = default;

 private:
  std::array<unsigned char, kSize> bytes_{};
};

}  // namespace Quorvel_v4
