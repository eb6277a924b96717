// Scanning text for the first byte of a kind, eight bytes at a time.
//
// findByte looks at a word of eight bytes at once while a cheap test of the word says that none
// of its bytes can be one looked for, and byte by byte (through a table) where one may be. The
// word tests below may report a byte they should not, never miss one, so the result is always
// exact; they only decide how fast it is found. Bytes are read with memcpy, so text need not be
// aligned.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quorvel_v4::byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

// The high bit of each byte of `w` that is zero (and perhaps of a byte above one).
constexpr std::uint64_t zeroBytes(std::uint64_t w) {
  return (w - kOnes) & ~w & kHighs;
}
// The high bit of each byte of `w` equal to `b` (and perhaps of a byte above one).
constexpr std::uint64_t bytesEqual(std::uint64_t w, unsigned char b) {
  return zeroBytes(w ^ (kOnes * b));
}
// The high bit of each byte of `w` below 0x20 (and perhaps of a byte above one).
constexpr std::uint64_t controlBytes(std::uint64_t w) {
  return (w - kOnes * 0x20) & ~w & kHighs;
}
// The high bit of each byte of `w` at 0x80 or above.
constexpr std::uint64_t highBytes(std::uint64_t w) {
  return w & kHighs;
}

// The first offset from `i` below `n` at which `wanted` holds for the byte of `s`, or `n`.
// `mayHold(word)` must be true for every word that holds a wanted byte.
template <class WordTest>
std::size_t findByte(const unsigned char* s, std::size_t i, std::size_t n,
                     const std::array<bool, 256>& wanted, WordTest mayHold) {
  for (;;) {
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (mayHold(w)) break;
      i += 8;
    }
    const std::size_t stop = std::min(n, i + 8);
    while (i < stop && !wanted[s[i]])
      ++i;
    if (i < stop || i == n) return i;
  }
}

}  // namespace Quorvel_v4::byte_scan
