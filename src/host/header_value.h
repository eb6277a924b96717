// trimmedHeaderValue: an HTTP field value without the blanks and tabs HTTP allows around it, so
// that "Bearer  x " and "Bearer x" and " 12" and "12" compare as the same value.
#pragma once

#include <string_view>

namespace Quorvel_v4 {

inline std::string_view trimmedHeaderValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace Quorvel_v4
