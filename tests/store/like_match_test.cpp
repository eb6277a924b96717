#include <gtest/gtest.h>

#include "store/range.h"

namespace Quorvel_v4 {
namespace {

TEST(LikeMatch, WildcardsEscapesAndBacktracking) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"a%c%", "abc", true},
      {"a%c%", "acb", true},
      {"a%c%", "ab", false},
      {"a\\%%", "a%x", true},
      {"a\\%%", "ax", false},
      {"a\\\\b", "a\\b", true},  // two backslashes match one
      {"a\\xb", "a\\xb", true},  // a backslash before anything else is itself
      {"50\\%%", "50% off", true},
      {"50\\%%", "500", false},
      {"%", "", true},
      {"%%", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"%b%b%", "abab", true},
      {"%b%b", "abac", false},
      {"a%b%c", "aXbYbZc", true},  // needs a second try after the first "b"
      {"A%", "abc", false},        // case matters
      {"\\", "\\", true},          // a lone trailing backslash is itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ovRange::likeMatch(c.pattern, c.text), c.matches)
        << "pattern " << c.pattern << " text " << c.text;
  }
}

}  // namespace
}  // namespace Quorvel_v4
