// The numbers dose checking reads from the data file and writes into answers.
//
// Limits, bands and frequencies are stored as decimal texts, read here as their leading number.
// The texts written are exact for the values a data file holds (a dose limit, a duration, an age)
// and well formed for any other: no value, however large, small or not a number, can overflow a
// buffer or put anything but digits, signs and points into an answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

// The decimal number a text starts with (after white space): "12.5 mg" gives 12.5; a text that
// does not start with one, and one that starts with an infinite or out-of-range number, gives 0.
double leadingNumber(std::string_view text);

// A limit as answers print it: an integral value as an integer ("2"); any other with six decimals,
// its trailing zeros cut back to the fourth character at most ("0.25", "0.1", "0.0" for a tiny
// one, "12.5"), and a point left bare dropped ("30" for a value a hair above 30). A value that is
// not finite prints as "0".
ovString formatDoseNumber(double value);

// A duration limit's value: with four decimals when it has a fraction above 0 ("1.5000"), else
// rounded to an integer ("5").
ovString durationValueText(double value);

// A whole number in decimal.
ovString integerText(int64_t value);

// Whether `text` may stand as an XML element name.
bool isXmlName(std::string_view text);

}  // namespace Quorvel_v4
