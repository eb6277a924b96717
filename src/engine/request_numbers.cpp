#include "engine/request_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Quorvel_v4 {
namespace {

constexpr int64_t kBound = 1'000'000'000'000'000;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view skipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  return text.substr(i);
}

int64_t bound(int64_t v) {
  return std::clamp(v, -kBound, kBound);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads [sign] digits from the start of `text` into `value` (held within ±1e15); returns the
// number of bytes read, 0 when there is no digit.
std::size_t readInteger(std::string_view text, int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  int64_t v = 0;
  while (i < text.size() && isDigit(text[i])) {
    if (v <= kBound) v = v * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return 0;
  value = bound(negative ? -v : v);
  return i;
}

}  // namespace

int32_t leadingInteger(std::string_view text) {
  int64_t v = 0;
  if (readInteger(skipSpace(text), v) == 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::optional<int64_t> wholeInteger(std::string_view text) {
  text = skipSpace(text);
  int64_t v = 0;
  const std::size_t read = readInteger(text, v);
  if (read == 0 || read != text.size()) return std::nullopt;
  return v;
}

std::size_t readDecimal(std::string_view text, double& value) {
  const std::string_view start = text;
  text = skipSpace(text);
  // from_chars takes no plus sign; a minus sign it reads itself.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return 0;
  }
  // Only digits, a point, signs and exponents make a number here: from_chars alone would also
  // read "inf", "nan" and hexadecimal forms.
  if (text.empty() || !(isDigit(text[0]) || text[0] == '.' || text[0] == '-')) return 0;
  double v = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (error != std::errc() || !std::isfinite(v)) return 0;
  value = v;
  return static_cast<std::size_t>(end - start.data());
}

std::optional<double> wholeDecimal(std::string_view text) {
  double v = 0;
  const std::size_t read = readDecimal(text, v);
  if (read == 0 || read != text.size()) return std::nullopt;
  return v;
}

int64_t boundedSum(int64_t a, int64_t b) {
  return bound(bound(a) + bound(b));
}

int64_t boundedProduct(int64_t a, int64_t b) {
  a = bound(a);
  b = bound(b);
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? -kBound : kBound;
  return bound(r);
}

}  // namespace Quorvel_v4
