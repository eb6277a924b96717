// numberedAttributes: the attributes of a wide start tag, for tests of how many attributes the
// readers take and how they find repeated names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quorvel_v4::testing {

// ` a0="0" a1="1" ...`: `count` attributes, each named `prefix` and its position and holding its
// position, each preceded by a space. Each pair in `repeats` (position, earlier position) gives the
// attribute at the first position the name of the one at the second instead.
inline std::string numberedAttributes(
    std::size_t count, std::string_view prefix = "a",
    const std::vector<std::pair<std::size_t, std::size_t>>& repeats = {}) {
  std::string out;
  out.reserve(count * (prefix.size() + 16));
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t number = i;
    for (const auto& [at, sameAs] : repeats) {
      if (at == i) number = sameAs;
    }
    out += ' ';
    out += prefix;
    out += std::to_string(number);
    out += "=\"";
    out += std::to_string(i);
    out += '"';
  }
  return out;
}

}  // namespace Quorvel_v4::testing
