// repeat: a text made of one piece written many times, for tests that need long or deep inputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quorvel_v4::testing {

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

}  // namespace Quorvel_v4::testing
