#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/like_pattern.h"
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

// The language as defined, tried every way: "%" either ends here or swallows one more byte.
// Exponential, so only for short texts; it is the yardstick for the matcher.
bool definedMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '%') {
    return definedMatch(pattern.substr(1), text) ||
           (!text.empty() && definedMatch(pattern, text.substr(1)));
  }
  std::size_t width = 1;
  char literal = pattern[0];
  if (literal == '\\' && pattern.size() > 1 && (pattern[1] == '%' || pattern[1] == '\\')) {
    literal = pattern[1];
    width = 2;
  }
  return !text.empty() && text[0] == literal && definedMatch(pattern.substr(width), text.substr(1));
}

// Every text of up to `length` bytes over `alphabet`.
std::vector<std::string> allTexts(std::string_view alphabet, std::size_t length) {
  std::vector<std::string> out{""};
  for (std::size_t from = 0; from < out.size(); ++from) {
    if (out[from].size() == length) continue;
    for (const char c : alphabet)
      out.push_back(out[from] + c);
  }
  return out;
}

TEST(LikeMatch, AgreesWithTheDefinitionOnEveryShortPatternAndText) {
  // Wildcards, escapes and repeated letters, so that pieces overlap themselves and each other.
  const std::vector<std::string> patterns = allTexts("ab%\\", 6);
  const std::vector<std::string> texts = allTexts("ab%\\", 5);
  std::size_t mismatches = 0;
  for (const std::string& p : patterns) {
    const LikePattern compiled(p);
    for (const std::string& t : texts) {
      const bool expected = definedMatch(p, t);
      if (compiled.matches(t) != expected && ++mismatches <= 10) {
        ADD_FAILURE() << "pattern '" << p << "' text '" << t << "': expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(LikeMatch, LongPatternsAndTextsMatchAsTheirShortForms) {
  const std::string run(100'000, '%');
  const std::string as(100'000, 'a');
  std::string manyPieces;  // "%a%a%a...%b": the shape that makes a backtracking matcher slow
  for (int i = 0; i < 5'000; ++i)
    manyPieces += "%a";
  manyPieces += "%b";
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {run + "x", "box", true},
      {run + "x", "xo", false},
      {run + "x" + run, "xo", true},
      {"\\%" + run + "x", "%box", true},
      {"\\%" + run + "x", "box", false},  // the escaped "%" is a literal, not part of the run
      {manyPieces, as + "b", true},
      {manyPieces, as, false},
      {manyPieces, std::string(4'999, 'a') + "b", false},
      {"%" + std::string(1'000, 'a') + "b%", as + "b", true},
      {"%" + std::string(1'000, 'a') + "b%", as, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern of " + std::to_string(c.pattern.size()) + " bytes, text of " +
                 std::to_string(c.text.size()));
    EXPECT_EQ(ovRange::likeMatch(c.pattern, c.text), c.matches);
  }
}

TEST(LikePattern, RunsOfWildcardsAreCutButEscapesStay) {
  struct Case {
    std::string text;
    std::string cut;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"%", "%"},
      {std::string(1'000, '%') + "x", "%x"},
      {"a%%%b%%", "a%b%"},
      {"\\%", "\\%"},
      {"\\%%%%x", "\\%%x"},     // the escaped "%" and one wildcard after it
      {"\\\\%%%x", "\\\\%%x"},  // two wildcards where one would do: harmless
      {"50\\%%", "50\\%%"},
      {"\\a%%", "\\a%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(collapseWildcardRuns(c.text), c.cut);
  }
  // What the cut form matches is what the text matched.
  const std::vector<std::string> texts = allTexts("a%\\", 4);
  for (const std::string& p : allTexts("a%\\", 5)) {
    const LikePattern whole(p);
    const LikePattern cut(collapseWildcardRuns(p));
    for (const std::string& t : texts)
      ASSERT_EQ(whole.matches(t), cut.matches(t)) << "pattern '" << p << "' text '" << t << "'";
  }
}

}  // namespace
}  // namespace Quorvel_v4
