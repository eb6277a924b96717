/*
 * Tests for the XML escaping helpers and for `hasWarning`, using the tree reader to check results.
 * `escapeXml` and `appendEscapedXml` are compared against fixed expected text. Escaped values are
 * then parsed back with `parseXmlText` and must come back unchanged. `escapeMarkup` is checked the
 * same way, and `hasWarning` is run against a table of fragments.
 */
#include "xml/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

// Already-escaped text is escaped again, so "&amp;" becomes "&amp;amp;". UTF-8 sequences pass
// through byte for byte. The NUL case is built with an explicit length of 8 so the string is not
// cut at the NUL.
TEST(XmlEscape, ReplacesTheFiveSpecialCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(a<b & "c")", "a&lt;b &amp; &quot;c&quot;"},
      {"", ""},
      {"plain text 123", "plain text 123"},
      {R"(<>&'")", "&lt;&gt;&amp;&apos;&quot;"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xE8\x8D\xAF<", "caf\xC3\xA9 \xE8\x8D\xAF&lt;"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(escapeXml(input), expected) << input;
  }
}

// Each of the 5000 rounds adds 2 input bytes and 6 expected bytes, giving 10,000 bytes in and
// 30,000 out.
TEST(XmlEscape, LongTextIsNeitherTruncatedNorCorrupted) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    input += "x&";
    expected += "x&amp;";
  }
  EXPECT_EQ(escapeXml(input), expected);  // 30,000 bytes
}

// The escaped text must be appended after the existing "<Name>", not replace it.
TEST(XmlEscape, AppendKeepsWhatIsAlreadyThere) {
  ovString out = "<Name>";
  appendEscapedXml(out, "A & B");
  out += "</Name>";
  EXPECT_EQ(out, "<Name>A &amp; B</Name>");
}

TEST(XmlEscape, EscapedValuesParseBackUnchanged) {
  const std::vector<std::string> values = {
      R"(a<b & "c")", "'quoted'", "]]>", "caf\xC3\xA9", "&lt;", "  spaced  ", "x>y",
  };
  for (const std::string& value : values) {
    // Each value goes into a double-quoted attribute, a single-quoted attribute and text content,
    // so both quote characters must come out escaped wherever they would end a value.
    const std::string text = "<A v=\"" + escapeXml(value) + "\" w='" + escapeXml(value) + "'>" +
                             escapeXml(value) + "</A>";
    const ovXML_Element root = parseXmlText(text);
    EXPECT_EQ(root.attribute("v").value(), value);
    EXPECT_EQ(root.attribute("w").value(), value);
    EXPECT_EQ(root.textContent(), value);
  }
}

// `escapeMarkup` leaves apostrophes and '>' as they are but still escapes '<', '&' and '"'. The
// loop shows its output still parses back to the original, both inside a double-quoted attribute
// and in text.
TEST(XmlEscape, MarkupEscapeChangesOnlyWhatWouldBreakTheDocument) {
  EXPECT_EQ(escapeMarkup("Required path not found. 'A/@b' > x"),
            "Required path not found. 'A/@b' > x");
  EXPECT_EQ(escapeMarkup(R"(a<b & "c")"), "a&lt;b &amp; &quot;c&quot;");
  for (const std::string& value : {std::string(R"(a<b & "c")"), std::string("]]>'x'")}) {
    const ovXML_Element root =
        parseXmlText("<A v=\"" + escapeMarkup(value) + "\">" + escapeMarkup(value) + "</A>");
    EXPECT_EQ(root.attribute("v").value(), value);
    EXPECT_EQ(root.textContent(), value);
  }
}

struct WarningCase {
  const char* label;
  std::string fragment;
  std::string id;
  bool expected;
};

// Only a `Warning` element standing directly in the fragment with an id equal byte for byte
// counts. Nested, differently cased, prefixed or differently named matches do not. Broken markup
// after the warning still lets it be found; broken markup or a stray end tag before it hides it.
TEST(XmlEscape, HasWarningLooksAtTopLevelWarningsOnly) {
  const std::vector<WarningCase> cases = {
      {"among other elements", R"(<Text>a</Text><Warning id="IDS_X"/><Other/>)", "IDS_X", true},
      {"second of several", R"(<Warning id="IDS_A"/><Warning id="IDS_B">t</Warning>)", "IDS_B",
       true},
      {"nested inside another element", R"(<Group><Warning id="IDS_X"/></Group>)", "IDS_X", false},
      {"other id", R"(<Warning id="IDS_Y"/>)", "IDS_X", false},
      {"id differs in case", R"(<Warning id="ids_x"/>)", "IDS_X", false},
      {"prefix of the id", R"(<Warning id="IDS_X_MORE"/>)", "IDS_X", false},
      {"no id attribute", "<Warning/>", "", false},
      {"empty id asked and present", R"(<Warning id=""/>)", "", true},
      {"element of another name", R"(<Warnings id="IDS_X"/>)", "IDS_X", false},
      {"text only", "IDS_X", "IDS_X", false},
      {"empty fragment", "", "IDS_X", false},
      {"broken after the warning", R"(<Warning id="IDS_X"/><Broken)", "IDS_X", true},
      {"broken before the warning", R"(<<Warning id="IDS_X"/>)", "IDS_X", false},
      {"closing the wrapper early", R"(</Root><Warning id="IDS_X"/>)", "IDS_X", false},
  };
  for (const WarningCase& c : cases) {
    EXPECT_EQ(hasWarning(c.fragment, c.id), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace Quorvel_v4
