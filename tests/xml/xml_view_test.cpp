// The flat view holds what parseXmlText's tree holds, by whichever road the text is read, and its
// handles are safe to query when they hold nothing.
#include "xml/xml_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/view_difference.h"
#include "xml/fast_reader.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

using testing::viewDifference;

// A named input text; `what` is shown by SCOPED_TRACE when its comparison fails.
struct Document {
  const char* what;
  std::string text;
};

// A function-local static, so the list is built once on first call and shared by the tests; entry
// 0, the mixed-content text, is reused by ATreeGivesTheSameView.
const std::vector<Document>& documents() {
  static const std::vector<Document> all = {
      {"mixed content", "<a x=\"1\" y=\"t&amp;u\">one<b>two</b>three<c/><![CDATA[<four>]]></a>"},
      {"line ends", "<a v=\"x\r\ny\tz\">l1\r\nl2\rl3</a>"},
      {"comments and instructions", "<?xml version=\"1.0\"?><!-- c --><a>x<!-- c -->y<?p z?>w</a>"},
      {"character references", "<a n=\"&#65;&#x42;\">&#233;&#x4E2D;&lt;&gt;&quot;&apos;</a>"},
      {"multi-byte text",
       "<a>\xD0\xB2\xD0\xB0\xD1\x80\xD1\x84\xD0\xB0\xD1\x80\xD0\xB8\xD0\xBD</a>"},
      // Read by the lenient reader only:
      {"another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"caf\xE9\">\xE9t\xE9</a>"},
      {"an internal entity", "<!DOCTYPE a [<!ENTITY e \"ee\">]><a>x&e;y</a>"},
      {"a name outside ASCII", "<\xC3\xA9l\xC3\xA9ment>x</\xC3\xA9l\xC3\xA9ment>"},
      // Not well formed: what was read before the error, or nothing.
      {"a missing end tag", "<a><b>text</b><c>more</a>"},
      {"no markup", "hello"},
      {"empty", ""},
  };
  return all;
}

TEST(XmlView, HoldsWhatTheTreeHolds) {
  for (const Document& d : documents()) {
    SCOPED_TRACE(d.what);
    const ovXmlView view = ovXmlView::read(d.text);
    // viewDifference answers "" when the view's root holds what the tree from parseXmlText holds;
    // for the malformed entries both must agree on the partial or empty result.
    EXPECT_EQ(viewDifference(parseXmlText(d.text), view.root()), "");
  }
}

TEST(XmlView, HoldsWhatTheTreeHoldsForTheDemoRequests) {
  // Every file in the demo request directory must first be accepted by readXmlFast, and then the
  // view must match the tree.
  const std::filesystem::path dir =
      std::filesystem::path(QUORVEL_SOURCE_DIR) / "data" / "demo" / "requests";
  int read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    const std::string source = text.str();  // the view reads it in place
    ASSERT_TRUE(readXmlFast(source).has_value());
    const ovXmlView view = ovXmlView::read(source);
    EXPECT_EQ(viewDifference(parseXmlText(source), view.root()), "");
    ++read;
  }
  // More than 10 files must have been read, so an empty or wrong directory fails instead of
  // passing with nothing checked.
  EXPECT_GT(read, 10);
}

TEST(XmlView, ATreeGivesTheSameView) {
  const ovXML_Element tree = parseXmlText(documents()[0].text);
  // ovXmlView::of builds the view from an already parsed tree instead of from text.
  const ovXmlView view = ovXmlView::of(tree);
  EXPECT_EQ(viewDifference(tree, view.root()), "");
}

TEST(XmlView, NavigatesAndAnswersEmptyWhereThereIsNothing) {
  // The view's text() joins descendant text without markup, unlike textContent on the tree: r
  // gives "ABC" and the first p gives "AB"; attributeCount includes k, whose value is empty.
  const std::string text = "<r><p id=\"1\" k=\"\">A<q>B</q></p><p id=\"2\"/><s>C</s></r>";
  const ovXmlView view = ovXmlView::read(text);
  const ovXmlView::Element r = view.root();
  ASSERT_TRUE(r.isValid());
  EXPECT_EQ(r.name(), "r");
  EXPECT_EQ(r.text(), "ABC");
  EXPECT_EQ(r.child("p").attribute("id"), "1");
  EXPECT_EQ(r.child("p").attributeCount(), 2u);
  EXPECT_EQ(r.child("p").text(), "AB");
  EXPECT_EQ(r.child("s").text(), "C");
  std::vector<std::string> ids;
  for (const ovXmlView::Element e : r.elements())
    ids.push_back(std::string(e.name()) + std::string(e.attribute("id")));
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "s"}));

  // An empty handle answers an empty name, attribute and text, zero attributes and no children.
  const ovXmlView::Element none = r.child("missing");
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.name(), "");
  EXPECT_EQ(none.attribute("id"), "");
  EXPECT_EQ(none.attributeCount(), 0u);
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.child("p").isValid());
  for (const ovXmlView::Element e : none.elements())
    ADD_FAILURE() << "an empty handle has no children: " << e.name();
  // Empty input gives an invalid root.
  EXPECT_FALSE(ovXmlView::read(std::string_view()).root().isValid());
}

}  // namespace
}  // namespace Quorvel_v4
