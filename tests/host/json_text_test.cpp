// JSON string literals of arbitrary bytes: valid UTF-8 passes, everything else is escaped or
// replaced, so an envelope is always valid JSON.
#include <gtest/gtest.h>

#include "support/json_text.h"

namespace Quorvel_v4 {
namespace {

TEST(JsonText, EscapesWhatJsonReservesAndReplacesBrokenUtf8) {
  struct Row {
    std::string text;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"", "\"\""},
      {"<a b=\"c\"/>", "\"<a b=\\\"c\\\"/>\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\r\nbreak\ttab", "\"line\\r\\nbreak\\ttab\""},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
      {"Ω 中 😀", "\"Ω 中 😀\""},
      {"\xff", "\"\\ufffd\""},
      {"a\xc3", "\"a\\ufffd\""},                                 // cut sequence
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong "/"
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
  };
  for (const Row& row : rows) {
    std::string out;
    appendJsonString(out, row.text);
    EXPECT_EQ(out, row.json);
  }
}

}  // namespace
}  // namespace Quorvel_v4
