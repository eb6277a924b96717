#include "xml/utf16.h"

namespace Quorvel_v4 {

namespace {

bool isHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

void appendUtf8FromUtf16(ovString& out, std::u16string_view units) {
  // Two passes, sizing first, so that the text grows once and the bytes are written through a
  // plain pointer: this runs for every name, value and text the parser reports.
  const std::size_t count = units.size();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t unit = units[i];
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // the rest of the BMP, and U+FFFD for an unpaired surrogate
    }
  }
  const std::size_t start = out.size();
  out.resize(start + bytes);
  char* p = out.data() + start;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t code = units[i];
    if (code < 0x80) {
      *p++ = static_cast<char>(code);
      continue;
    }
    if (isHighSurrogate(code) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
      code = 0xFFFD;
    }
    if (code < 0x800) {
      *p++ = static_cast<char>(0xC0 | (code >> 6));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (code >> 12));
      *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (code >> 18));
      *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
}

}  // namespace Quorvel_v4
