// ovName8: the 8-byte name of tables, fields, indices, types and entries.
//
// Built from a text by copying at most 8 bytes and zero-padding the rest, so a longer name is cut
// after its eighth character. Compared as 8 raw bytes (case matters, nothing trimmed).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Quorvel_v4 {

class ovName8 {
 public:
  constexpr ovName8() = default;
  constexpr ovName8(std::string_view text) {  // NOLINT: a name is naturally made from a text
    for (std::size_t i = 0; i < text.size() && i < 8; ++i)
      bytes_[i] = text[i];
  }
  constexpr ovName8(const char* text) : ovName8(std::string_view(text)) {}  // NOLINT
  static ovName8 fromBytes(const unsigned char* bytes) {
    ovName8 n;
    std::memcpy(n.bytes_.data(), bytes, 8);
    return n;
  }

  // The name as text: the bytes up to the first zero byte (all 8 when there is none).
  std::string_view text() const {
    std::size_t n = 0;
    while (n < 8 && bytes_[n] != '\0')
      ++n;
    return {bytes_.data(), n};
  }
  const char* data() const { return bytes_.data(); }
  bool isZero() const { return asNumber() == 0; }

  // The 8 bytes read as a little-endian u64: bytes 4 to 7 weigh first, then bytes 0 to 3. This
  // is the order of the table directory ("ListFC" before "ListATC").
  uint64_t asNumber() const {
    if constexpr (std::endian::native == std::endian::little) {
      // One load; the names are compared this way on every table and field look-up.
      uint64_t v;
      std::memcpy(&v, bytes_.data(), sizeof v);
      return v;
    } else {
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes_[i]);
      return v;
    }
  }

  friend bool operator==(const ovName8& a, const ovName8& b) {
    return std::memcmp(a.bytes_.data(), b.bytes_.data(), 8) == 0;
  }
  friend bool operator==(const ovName8& a, std::string_view b) { return a == ovName8(b); }

  struct NumberOrder {
    bool operator()(const ovName8& a, const ovName8& b) const {
      return a.asNumber() < b.asNumber();
    }
  };

 private:
  std::array<char, 8> bytes_{};
};

}  // namespace Quorvel_v4
