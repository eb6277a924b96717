// The orders index keys are sorted and searched by. The store builder sorts index rows with these
// same functions, so what it writes is exactly what the searches expect.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4::keys {

// ASCII A-Z to a-z; every other byte unchanged. Non-raw text keys are stored and searched folded.
inline void foldAscii(ovString& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}
inline ovString foldedAscii(std::string_view text) {
  ovString out(text);
  foldAscii(out);
  return out;
}
// Whether two texts are equal once both are folded.
inline bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Texts: byte by byte as unsigned bytes; a text that ends first sorts first.
inline int compareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n != 0) {
    if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
// Prefix search: only the first key.size() bytes of both texts take part.
inline int comparePrefix(std::string_view row, std::string_view key) {
  return compareText(row.substr(0, key.size()), key);
}
// Characters ("cUTF8"): signed 8-bit, so bytes from 0x80 up sort before ASCII.
inline int compareChar(signed char a, signed char b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Numbers: unsigned 32-bit.
inline int compareNumber(uint32_t a, uint32_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Identifiers: 16 bytes, unsigned, first difference decides. Compared as two big-endian 64-bit
// words, which is the same order and, on the hot path of every reference search, several times
// cheaper than a call to memcmp.
inline int compareGuid(const unsigned char* a, const unsigned char* b) {
  const auto word = [](const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  };
  const uint64_t a0 = word(a), b0 = word(b);
  if (a0 != b0) return a0 < b0 ? -1 : 1;
  const uint64_t a1 = word(a + 8), b1 = word(b + 8);
  return a1 < b1 ? -1 : (a1 > b1 ? 1 : 0);
}

}  // namespace Quorvel_v4::keys
