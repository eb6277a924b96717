#include "xml/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvel_v4 {
namespace {

TEST(XmlUtf16, ConvertsToUtf8AndReplacesUnpairedSurrogates) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"", ""},
      {u"Request", "Request"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
      {u"\u0800\u836F\uFFFF", "\xE0\xA0\x80\xE8\x8D\xAF\xEF\xBF\xBF"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},                            // high surrogate at the end
      {u"\xDE00y", "\xEF\xBF\xBDy"},                            // low surrogate alone
      {u"\xD83Dz\xDE00", "\xEF\xBF\xBDz\xEF\xBF\xBD"},          // pair split by another unit
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // pair in the wrong order
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high one pairs
  };
  for (const auto& [units, expected] : cases) {
    ovString out = "<";
    appendUtf8FromUtf16(out, units);
    EXPECT_EQ(out, "<" + expected) << "case of " << units.size() << " units";
  }
}

}  // namespace
}  // namespace Quorvel_v4
