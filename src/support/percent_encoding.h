// percentEncode: a text made safe for one component of a URL (a path segment or a query value),
// every byte but the unreserved characters of URIs (letters, digits, "-._~") written as %XX.
// Nothing a caller passes can then end the component or start another.
#pragma once

#include <string>
#include <string_view>

namespace Quorvel_v4 {

std::string percentEncode(std::string_view text);

}  // namespace Quorvel_v4
