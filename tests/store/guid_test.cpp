/*
 * Checks ovGUID's text parsing, its byte layout, printing back to text, and ordering. parseError
 * turns a parse into the exception message, or "" when the text is accepted. The cases separate
 * the two errors. A wrong length, brace or separator gives "Bad GUID format.", while a bad
 * character in a digit position gives "Bad GUID value.".
 */
#include "store/guid.h"

#include <gtest/gtest.h>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

std::string parseError(std::string_view text) {
  try {
    ovGUID::fromText(text);
  } catch (const ovException& e) {
    return e.message();
  }
  // Success and an empty message look the same, so accepted cases expect "".
  return "";
}

TEST(Guid, TextFormParsesOnlyInItsExactUpperCaseShape) {
  struct Case {
    std::string_view text;
    const char* error;
  };
  // Lower-case hex, a non-hex letter and a space in a digit place are value errors. The empty text
  // is accepted.
  const Case cases[] = {
      {"{0A1B2C3D-0000-0000-0000-00000000FFFF}", ""},
      {"", ""},
      {"{0a1b2c3d-0000-0000-0000-000000000000}", "Bad GUID value."},
      {"{0A1B2C3D-0000-0000-0000-00000000000G}", "Bad GUID value."},
      {"{0A1B2C3D-0000-0000-0000-0000000000 0}", "Bad GUID value."},
      {"{0A1B2C3D-0000-0000-0000-00000000000}", "Bad GUID format."},    // 37 characters
      {"{0A1B2C3D-0000-0000-0000-0000000000000}", "Bad GUID format."},  // 39 characters
      {"(0A1B2C3D-0000-0000-0000-000000000000}", "Bad GUID format."},
      {"{0A1B2C3D-0000-0000-0000-000000000000)", "Bad GUID format."},
      {"{0A1B2C3D+0000-0000-0000-000000000000}", "Bad GUID format."},
      // Separators are checked before any digit.
      {"{0a1b2c3d-0000-0000-0000+000000000000}", "Bad GUID format."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseError(c.text), c.error) << c.text;
  }
}

TEST(Guid, BytesFollowTheHexPairsOfTheTextAndPrintBack) {
  // Each hex pair becomes the next byte in text order, so byte i equals i * 0x11. For example,
  // byte 10 comes from "AA" and is 170.
  const ovGUID g = ovGUID::fromText("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(g.bytes()[i], i * 0x11) << i;
  EXPECT_EQ(g.toText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // A default-constructed identifier prints as all zero digits in the same braced shape.
  EXPECT_EQ(ovGUID().toText(), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_TRUE(ovGUID::fromText("").isNull());
  EXPECT_FALSE(g.isNull());
}

TEST(Guid, OrderIsBytewiseUnsigned) {
  // 0x7F and 0x80 sit on either side of the sign bit. A signed byte compare would put high before
  // low.
  const ovGUID low = ovGUID::fromText("{7F000000-0000-0000-0000-000000000000}");
  const ovGUID high = ovGUID::fromText("{80000000-0000-0000-0000-000000000000}");
  // Differs from high only in the last byte, so the compare must look past equal leading bytes.
  const ovGUID last = ovGUID::fromText("{80000000-0000-0000-0000-000000000001}");
  EXPECT_LT(low, high);
  EXPECT_LT(high, last);
  EXPECT_EQ(high, ovGUID::fromText("{80000000-0000-0000-0000-000000000000}"));
}

}  // namespace
}  // namespace Quorvel_v4
