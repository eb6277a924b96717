// The fast reader either declines a text or gives the tree the lenient reader gives, node for
// node; ordinary requests take the fast road.
#include "xml/fast_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/numbered_attributes.h"
#include "common/repeat_text.h"
#include "common/tree_difference.h"
#include "xml/reader.h"
#include "xml/sax_reader.h"

namespace Quorvel_v4 {
namespace {

using namespace std::string_literals;
using testing::treeDifference;

using testing::numberedAttributes;
using testing::repeat;

// Empty when the fast reader declines `text` or agrees with the lenient reader on it.
std::string disagreement(const std::string& text) {
  // A declined text has nothing to compare, so it counts as agreement.
  const std::optional<ovXML_Element> fast = readXmlFast(text);
  if (!fast) return {};
  ovSaxReader lenient;
  // A fresh lenient reader is built for each call, so nothing from an earlier text can affect the
  // reference tree.
  const ovXML_Element expected = lenient.parse(text);
  const std::string difference = treeDifference(expected, *fast);
  if (!difference.empty()) return difference;
  // Even when no tree difference is reported, the two serialised texts must still match.
  if (toXmlText(expected) != toXmlText(*fast)) return "serialisations differ";
  return {};
}

// The file is read in binary mode so line ends and non-ASCII bytes reach the readers unchanged.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::filesystem::path> requestFiles() {
  std::vector<std::filesystem::path> files;
  // `directory_iterator` throws if any of the three directories is missing. The order of entries
  // within a directory is unspecified, which is why each file is checked on its own.
  const std::filesystem::path source = QUORVEL_SOURCE_DIR;
  for (const char* dir :
       {"data/demo/requests", "tests/fuzz/corpus/request", "tests/fuzz/corpus/xml"}) {
    for (const auto& entry : std::filesystem::directory_iterator(source / dir)) {
      if (entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FastXmlReader, RequestFilesReadAsTheLenientReaderReadsThem) {
  const std::vector<std::filesystem::path> files = requestFiles();
  // Without this floor, an empty or mislaid corpus would let the loop pass without checking
  // anything.
  ASSERT_GT(files.size(), 20u);
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = readFile(file);
    EXPECT_EQ(disagreement(text), "");
    // The demonstration requests are the ordinary case the fast reader exists for.
    if (file.parent_path().filename() == "requests" &&
        file.parent_path().parent_path().filename() == "demo") {
      // Only files directly in data/demo/requests must be accepted. Fuzz corpus files may be
      // declined as long as they never disagree.
      EXPECT_TRUE(readXmlFast(text).has_value());
    }
  }
}

struct Case {
  const char* label;
  std::string text;
  bool accepted;  // whether the fast reader is expected to read it itself
};

// `disagreement` is empty both when the fast reader declines and when it agrees. The `accepted`
// check at 309 is what tells the two apart. The last two cases must be declined, and still give no
// disagreement.
TEST(FastXmlReader, AcceptedTextsGiveTheLenientTree) {
  const std::vector<Case> cases = {
      {"plain request", "<Request><Detail id=\"1\"/></Request>", true},
      {"declaration and white space around the root",
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes'?>\n<A/>\n<!--c-->\n", true},
      {"declaration in upper case encoding", "<?xml version='1.0' encoding='UTF-8'?><A>x</A>",
       true},
      {"references split the text", "<A>x&amp;y&#65;&#x42;z&lt;&gt;&quot;&apos;</A>", true},
      {"reference first", "<A>&amp;x</A>", true},
      {"character reference outside the BMP", "<A>&#x1F600;x&#0010;</A>", true},
      {"CDATA next to text", "<A>a<![CDATA[<b> & ]]>c<![CDATA[]]><![CDATA[d\r\ne]]></A>", true},
      {"comments and instructions between texts", "<A>a<!--x-->b<?pi data?>c<!---->d<?p?></A>",
       true},
      {"line ends in text", "<A>x\r\ny\rz\n\r</A>", true},
      {"line ends next to CDATA", "<A>x\r<![CDATA[\ny\r]]>\r&#10;&#13;</A>", true},
      {"white space in attributes", "<A v=\"a\tb\r\nc\nd\re&#9;f&#10;g&#13;h\" w=' x '/>", true},
      {"attribute references", "<A v=\"&lt;&amp;&#x20AC;&quot;\" w='&apos;\"'/>", true},
      {"white space only between elements", "<A>\n  <B/>\n\t<C> </C>\r\n</A>", true},
      {"empty elements", "<A><B/><C></C><D a=\"\"/></A>", true},
      {"attribute order kept", R"(<A z="1" a="2" m="3"/>)", true},
      {"white space inside tags", "<A  a = \"1\"\n b='2' ></A >", true},
      {"non-ASCII text and values",
       "<A v=\"caf\xC3\xA9 \xE8\x8D\xAF\">\xF0\x9F\x98\x80 \xE2\x82\xAC</A>", true},
      {"names with digits, dots, dashes and colons", "<a:b-c.d1 x:y_z=\"1\"/>", true},
      {"greater-than and brackets in text", "<A>a > b ]] ]></A>", true},
      {"deep nesting at the limit",
       repeat("<d>", kMaxXmlDepth) + "x" + repeat("</d>", kMaxXmlDepth), true},
      {"NEL and line separator",
       "<A>a\xC2\x85"
       "b\xE2\x80\xA8</A>",
       false},
      {"non-ASCII element name", "<caf\xC3\xA9/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(readXmlFast(c.text).has_value(), c.accepted);
    EXPECT_EQ(disagreement(c.text), "");
  }
}

// One wide element A after an element k inside a root R: either both readers keep A whole, or
// the fast reader declines and the lenient reader ends the document at A's start tag, keeping k.
struct WideCase {
  // Printed by `SCOPED_TRACE` to identify the failing case.
  const char* label;
  std::string attributes;  // of A
  bool accepted;           // by the fast reader, which then also gives the whole tree
};

// The empty element k before A gives the lenient reader something to keep when it ends the
// document at A's start tag.
std::string wideDocument(const std::string& attributes) {
  return "<R><k/><A" + attributes + "/></R>";
}

// Any repeated attribute name, including a namespace prefix or the default namespace declared
// twice, must be declined. Distinct names are accepted up to `kMaxXmlAttributes`, and anything
// beyond that is declined. Every text must still agree with the lenient reader.
TEST(FastXmlReader, WideElementsReadAsTheLenientReaderReadsThem) {
  const std::size_t kMax = kMaxXmlAttributes;
  const std::vector<WideCase> cases = {
      {"two attributes, the second repeating the first", numberedAttributes(2, "a", {{1, 0}}),
       false},
      {"sixteen distinct", numberedAttributes(16), true},
      {"sixteen, the last repeating the first", numberedAttributes(16, "a", {{15, 0}}), false},
      {"seventeen distinct", numberedAttributes(17), true},
      {"seventeen, the last repeating the first", numberedAttributes(17, "a", {{16, 0}}), false},
      {"seventeen, the last two alike", numberedAttributes(17, "a", {{16, 15}}), false},
      {"a hundred, the fiftieth repeated at the end", numberedAttributes(100, "a", {{99, 49}}),
       false},
      {"a hundred, a repeat early", numberedAttributes(100, "a", {{3, 1}}), false},
      {"names that sort next to each other", numberedAttributes(100, "a") + " a1x=\"\" a10=\"\"",
       false},
      {"at the limit, distinct", numberedAttributes(kMax), true},
      {"at the limit, the last repeating the first", numberedAttributes(kMax, "a", {{kMax - 1, 0}}),
       false},
      {"at the limit, the last two alike", numberedAttributes(kMax, "a", {{kMax - 1, kMax - 2}}),
       false},
      {"one beyond the limit", numberedAttributes(kMax + 1), false},
      {"fifty thousand distinct", numberedAttributes(50000), false},
      {"fifty thousand with a repeat", numberedAttributes(50000, "a", {{49999, 0}}), false},
      {"a hundred thousand distinct", numberedAttributes(100000), false},
      {"namespace declarations at the limit", numberedAttributes(kMax, "xmlns:n"), true},
      {"a default namespace and prefixed ones",
       " xmlns=\"urn:d\"" + numberedAttributes(kMax - 1, "xmlns:n"), true},
      {"a namespace prefix declared twice", numberedAttributes(kMax, "xmlns:n", {{kMax - 1, 7}}),
       false},
      {"the default namespace declared twice",
       " xmlns=\"urn:d\"" + numberedAttributes(40, "xmlns:n") + " xmlns=\"urn:e\"", false},
      {"fifty thousand namespace declarations", numberedAttributes(50000, "xmlns:n"), false},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = wideDocument(c.attributes);
    EXPECT_EQ(readXmlFast(text).has_value(), c.accepted);
    EXPECT_EQ(disagreement(text), "");
    // Whether or not the fast reader takes the text, either road gives the lenient reader's tree:
    // the whole of it, or what came before A.
    const std::string lenientTree = c.accepted ? text : "<R><k/></R>";
    // `taken` lives for one loop pass, so the forced road covers the `parseXmlText` call below.
    // Both roads must produce the same tree.
    for (const ovXmlReaderChoice road : {ovXmlReaderChoice::kFast, ovXmlReaderChoice::kXerces}) {
      const ovXmlReaderOverride taken(road);
      EXPECT_EQ(toXmlText(parseXmlText(text)), lenientTree);
    }
  }
}

// Three wide tags in a row check that the repeated-name test starts afresh for each tag.
TEST(FastXmlReader, RepeatedNamesAreFoundInEveryWideTagOfADocument) {
  // The names of one tag must not linger into the next one's check, nor be missed in it.
  const std::string distinct = "<R><A" + numberedAttributes(300) + "/><B" + numberedAttributes(20) +
                               "/><C" + numberedAttributes(300) + "/></R>";
  // A, B and C each use names from the same numbering, so names shared between tags must not count
  // as repeats.
  EXPECT_TRUE(readXmlFast(distinct).has_value());
  EXPECT_EQ(disagreement(distinct), "");
  const std::string repeatInSecond = "<R><A" + numberedAttributes(300) + "/><B" +
                                     numberedAttributes(20, "a", {{19, 2}}) + "/></R>";
  // In B, the element at index 19 repeats the one at index 2. The repeat must be found even after
  // A's 300 names were checked.
  EXPECT_FALSE(readXmlFast(repeatInSecond).has_value());
  // A wide element followed by many small ones: the lenient reader's slow case, the same tree.
  const std::string wideThenSmall = "<R><A" + numberedAttributes(kMaxXmlAttributes) + "/>" +
                                    repeat("<b c=\"1\"/>", 20000) + "</R>";
  // One tag at `kMaxXmlAttributes`, followed by 20,000 one-attribute tags, must still be accepted
  // and agree.
  EXPECT_TRUE(readXmlFast(wideThenSmall).has_value());
  EXPECT_EQ(disagreement(wideThenSmall), "");
}

// Declining is not rejecting. Some of these texts, such as the DTD, the other encoding and UTF-16
// with a mark, are read in full by the lenient reader in the reader tests. Others are broken
// markup that the lenient reader reads only in part. The huge reference's number is larger than a
// 64-bit integer can hold.
TEST(FastXmlReader, DeclinesWhatItIsNotSureOf) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"document type declaration", "<!DOCTYPE A [<!ENTITY e \"ent\">]><A>&e;</A>"},
      {"byte-order mark", "\xEF\xBB\xBF<A/>"},
      {"byte-order mark after the declaration", "<?xml version=\"1.0\"?>\xEF\xBB\xBF<A/>"},
      {"UTF-16", "\xFF\xFE<\0A\0/\0>\0"s},
      {"UTF-16 without a mark", "<\0A\0/\0>\0"s},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xE9</A>"},
      {"XML 1.1", "<?xml version=\"1.1\"?><A>&#1;</A>"},
      {"declaration in upper case", "<?XML version=\"1.0\"?><A/>"},
      {"declaration not first", " <?xml version=\"1.0\"?><A/>"},
      {"second declaration", "<?xml version=\"1.0\"?><A><?xml version=\"1.0\"?></A>"},
      {"declaration without a version", "<?xml encoding=\"UTF-8\"?><A/>"},
      {"unclosed tag", "<Request><Detail>"},
      {"unclosed text", "<A><B>x"},
      {"mismatched end tag", "<A><B></A></B>"},
      {"undeclared entity", "<A>before&nope;after</A>"},
      {"bare ampersand", "<A>a & b</A>"},
      {"unterminated reference", "<A>&amp</A>"},
      {"reference to NUL", "<A>&#0;</A>"},
      {"reference to a control character", "<A v=\"&#x1;\"/>"},
      {"reference to a surrogate", "<A>&#xD800;</A>"},
      {"reference beyond Unicode", "<A>&#x110000;</A>"},
      {"huge reference", "<A>&#99999999999999999999;</A>"},
      {"bad entity in an attribute", "<A v=\"&x;\"/>"},
      {"less-than in an attribute", "<A v=\"a<b\"/>"},
      {"two roots", "<A>x</A><B/>"},
      {"text after the root", "<A/>junk"},
      {"text before the root", "junk<A/>"},
      {"no element", "<!-- only a comment -->"},
      {"repeated attribute", "<A a=\"1\" a=\"2\"/>"},
      {"attributes not separated", "<A a=\"1\"b=\"2\"/>"},
      {"attribute without a value", "<A a/>"},
      {"unquoted attribute", "<A a=1/>"},
      {"double hyphen in a comment", "<A><!-- a -- b --></A>"},
      {"comment ending in a hyphen", "<A><!-- a ---></A>"},
      {"reserved instruction target", "<A><?XmL x?></A>"},
      {"CDATA end in text", "<A>a]]>b</A>"},
      {"control character in text", "<A>a\x01</A>"},
      {"NUL in text", "<A>a\0b</A>"s},
      {"invalid UTF-8", "<A>\xFF\xFE</A>"},
      {"overlong UTF-8", "<A>\xC0\xAF</A>"},
      {"encoded surrogate", "<A>\xED\xA0\x80</A>"},
      {"U+FFFF", "<A>\xEF\xBF\xBF</A>"},
      {"truncated UTF-8", "<A>\xE2\x82</A>"},
      {"name starting with a digit", "<1A/>"},
      {"bad character in a name", "<A$/>"},
      {"unclosed comment", "<A><!-- x</A>"},
      {"unclosed CDATA section", "<A><![CDATA[x</A>"},
      {"unclosed instruction", "<A><?pi x</A>"},
      {"instruction target run into its data", "<A><?pi-x?y?></A>"},
      {"less-than before a space", "<A>< B/></A>"},
      {"end tag first", "</A><A/>"},
      {"end tag with an attribute", "<A></A x=\"1\">"},
      {"CDATA section outside the root", "<A/><![CDATA[x]]>"},
      {"text after the root's end tag", "<A></A>\nx"},
      {"attribute value unterminated", "<A v=\"x/>"},
      {"over the depth limit", repeat("<d>", kMaxXmlDepth + 1) + repeat("</d>", kMaxXmlDepth + 1)},
      {"empty text", ""},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(readXmlFast(text).has_value());
  }
}

// The three texts are one the fast reader takes, one with a broken tag, and one with a DTD it
// declines.
TEST(FastXmlReader, ParseXmlTextGivesTheSameTreeOnEitherRoad) {
  // Whichever road this process takes, the answer is the lenient reader's.
  for (const std::string& text :
       {"<A>x&amp;y<![CDATA[]]><!--c-->z</A>"s, "<A><B>kept</B><C x=>lost</C></A>"s,
        "<!DOCTYPE A [<!ENTITY e \"ent\">]><A>&e;</A>"s}) {
    SCOPED_TRACE(text);
    ovSaxReader lenient;
    // With no override, this checks whichever road the process chooses by default.
    EXPECT_EQ(treeDifference(lenient.parse(text), parseXmlText(text)), "");
    // Each override forces one road for the call inside its pass.
    for (const ovXmlReaderChoice road : {ovXmlReaderChoice::kFast, ovXmlReaderChoice::kXerces}) {
      const ovXmlReaderOverride taken(road);
      EXPECT_EQ(treeDifference(lenient.parse(text), parseXmlText(text)), "");
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
