// The bound on how much tree a parse may build from a text of a given size.
//
// Both readers charge every node they add against one budget per document, so that expansion
// (entities, defaulted attributes) cannot grow a tree far beyond the text it came from. The
// figures are shared so that a text either reader accepts is bounded the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quorvel_v4 {

// What a node costs against the budget beyond its texts: roughly its size in memory with the
// handle that holds it, so that the budget bounds memory and not only text.
inline constexpr std::size_t kXmlNodeCost = 64;
// A tree may take this many budget bytes per byte of text, plus kXmlBudgetBase. The densest
// ordinary markup ("<a/>" repeated, or one-character texts between tags) stays near 25 per byte;
// only expansion (entities, defaulted attributes) comes close to the limit.
inline constexpr std::size_t kXmlBudgetPerTextByte = 64;
inline constexpr std::size_t kXmlBudgetBase = std::size_t{1} << 20;

// The budget of a document of `textBytes` bytes. Texts too long for the product to fit are far
// beyond anything a parser could be handed.
inline std::size_t xmlTreeBudget(std::size_t textBytes) {
  return kXmlBudgetBase +
         std::min(textBytes, SIZE_MAX / (2 * kXmlBudgetPerTextByte)) * kXmlBudgetPerTextByte;
}

}  // namespace Quorvel_v4
