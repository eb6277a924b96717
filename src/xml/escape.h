// Helpers for answers assembled as XML text rather than node by node.
#pragma once

#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

// `text` with the five XML special characters replaced by their entity references; every other
// byte (multi-byte UTF-8 included) passes unchanged. Any length.
ovString escapeXml(std::string_view text);
// The same, appended to `out`.
void appendEscapedXml(ovString& out, std::string_view text);

// `text` made safe as element content or as a double-quoted attribute value with the fewest
// changes: only "&", "<", '"' and the ">" of "]]>" are replaced, so a text without them (a
// catalogue message, a path with an apostrophe) is written byte for byte as it stands.
ovString escapeMarkup(std::string_view text);

// Whether `fragment` holds, at its top level, an element "Warning" whose "id" equals `id`.
// Never raises: a fragment that does not parse is judged on what was read of it.
bool hasWarning(std::string_view fragment, std::string_view id);

}  // namespace Quorvel_v4
