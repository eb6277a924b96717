// Base64 (the standard alphabet with "=" padding), for image bytes inside text envelopes.
#pragma once

#include <span>
#include <string>

namespace Quorvel_v4 {

// Appends the base64 text of `bytes` to `out`.
void appendBase64(std::string& out, std::span<const unsigned char> bytes);

}  // namespace Quorvel_v4
