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
  // Markup names and most request values are ASCII; reserving for that case avoids regrowth
  // there, and longer sequences grow the text as they come.
  out.reserve(out.size() + units.size());
  const std::size_t count = units.size();
  for (std::size_t i = 0; i < count; ++i) {
    char32_t code = units[i];
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    if (isHighSurrogate(code) && i + 1 < count && isLowSurrogate(units[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(code) || isLowSurrogate(code)) {
      code = 0xFFFD;
    }
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
}

}  // namespace Quorvel_v4
