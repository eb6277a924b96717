// Writing texts as JSON string literals, for the daemon's answers, its log lines and the CDS
// Hooks cards.
//
// JSON strings hold Unicode text: valid UTF-8 passes byte for byte (only the quote, the backslash
// and control characters are escaped), and each byte that is not part of a valid UTF-8 sequence
// is written as U+FFFD, so the output is always valid JSON. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace Quorvel_v4 {

// Appends `text` to `out` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace Quorvel_v4
