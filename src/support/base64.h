// Base64 (the standard alphabet with "=" padding): byte values in store sources and listings, and
// image bytes inside the daemon's text envelopes.
//
// decodeBase64 accepts the padded form and the form without padding, and ignores ASCII blanks and
// line breaks so long values can be wrapped; any other byte outside the alphabet, a misplaced "="
// or a dangling last character makes it return nothing. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Quorvel_v4 {

std::string encodeBase64(std::span<const unsigned char> bytes);
// Appends the base64 text of `bytes` to `out`.
void appendBase64(std::string& out, std::span<const unsigned char> bytes);
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace Quorvel_v4
