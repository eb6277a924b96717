// A strict check that a text is one well-formed XML document, for tests of answers.
//
// Unlike the engine's own reader, which is lenient on purpose, this one reports the first error
// the parser meets. No DTD or external entity is read.
#pragma once

#include <string>
#include <string_view>

namespace Quorvel_v4::testing {

// The parser's first error with its line and column, or the empty text when `text` is a
// well-formed document.
std::string wellFormedError(std::string_view text);

}  // namespace Quorvel_v4::testing
