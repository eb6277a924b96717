#include "dose/dose_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/request_numbers.h"

namespace Quorvel_v4 {
namespace {

// printf into a string of exactly the needed length.
template <class... Args>
ovString printed(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return "0";
  ovString out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Decodes the UTF-8 character at `i`, moving `i` past it; 0xFFFFFFFF for a malformed one.
uint32_t nextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length = b < 0x80           ? 1
                       : (b >> 5) == 0x6  ? 2
                       : (b >> 4) == 0xE  ? 3
                       : (b >> 3) == 0x1E ? 4
                                          : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFFFFFF;
  }
  uint32_t c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

bool isNameStart(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

double leadingNumber(std::string_view text) {
  double v = 0;
  return readDecimal(text, v) == 0 ? 0 : v;
}

ovString formatDoseNumber(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == std::trunc(value)) {
    // Integral values within 64 bits print exactly as integers; larger ones (which no dose
    // reaches) as their exact integral digits.
    if (std::fabs(value) < 9.2e18) return integerText(static_cast<int64_t>(value));
    return printed("%.0f", value);
  }
  ovString text = printed("%f", value);
  while (text.size() > 3 && text.back() == '0')
    text.pop_back();
  // A value a hair off an integer (30.000000000000004 from a product of limits) would end in a
  // bare point.
  if (text.back() == '.') text.pop_back();
  return text;
}

ovString durationValueText(double value) {
  if (!std::isfinite(value)) return "0";
  return value - std::trunc(value) > 0 ? printed("%.4f", value) : printed("%.0f", value);
}

ovString integerText(int64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ovString(buffer, end);
}

bool isXmlName(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  if (!isNameStart(nextCodePoint(text, i))) return false;
  while (i < text.size()) {
    if (!isNameChar(nextCodePoint(text, i))) return false;
  }
  return true;
}

}  // namespace Quorvel_v4
