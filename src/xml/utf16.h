// UTF-16 to UTF-8 conversion for the text the parser hands over.
//
// Valid UTF-16 gives the standard UTF-8 bytes. A surrogate that is not part of a pair cannot be
// written as UTF-8 and becomes U+FFFD, so the tree never holds ill-formed UTF-8. Pure function of
// its input; safe on any thread.
#pragma once

#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

// Appends the UTF-8 form of `units` to `out`.
void appendUtf8FromUtf16(ovString& out, std::u16string_view units);

}  // namespace Quorvel_v4
