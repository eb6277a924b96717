// Numbers written in request texts: gestation and age parts, heights, weights, levels.
//
// Requests come from other programs and from people, so every reading is total: no text, however
// long, signed or malformed, makes a reading fail or overflow. Leading white space is skipped, as
// C's number readers do; what follows the number is reported, so callers can tell "170" from
// "170cm". Decimal texts use the point, whatever the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Quorvel_v4 {

// The integer the text starts with ("12abc" gives 12, "abc" and "" give 0), held within the
// range of a signed 32-bit number.
int32_t leadingInteger(std::string_view text);

// The integer the whole text spells, held within ±1e15 (far beyond any count of days); nothing
// when there is no digit or text is left after the number.
std::optional<int64_t> wholeInteger(std::string_view text);

// Reads the finite decimal number `text` starts with (after white space: "12.5 mg" reads 12.5)
// into `value`; returns the bytes read, white space included, and 0 when the text does not start
// with a number or starts with one out of range, infinite or not a number.
std::size_t readDecimal(std::string_view text, double& value);

// The finite decimal number the whole text spells ("62.5", "-1", "1e2"); nothing when there is
// no number, text is left after it, or it is out of range, infinite or not a number.
std::optional<double> wholeDecimal(std::string_view text);

// a + b and a × b held within ±1e15.
int64_t boundedSum(int64_t a, int64_t b);
int64_t boundedProduct(int64_t a, int64_t b);

}  // namespace Quorvel_v4
