/*
 * Tests of `parseXmlText`, the shared reader, each checked through the text `toXmlText` writes for
 * the tree it returns. The first group fixes what the tree holds: references replaced, markup
 * other than elements dropped, and errors ending the document while keeping what was already read.
 * The second group feeds hostile input (external entities, expansion bombs, deep nesting, wide
 * tags) and checks that no outside file is read and the tree stays bounded. The last group checks
 * that reusing the shared reader across documents or threads gives the same trees as a fresh
 * `ovSaxReader`.
 */
#include "xml/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/numbered_attributes.h"
#include "common/repeat_text.h"
#include "xml/sax_reader.h"

namespace Quorvel_v4 {
namespace {

using namespace std::string_literals;

using testing::numberedAttributes;
using testing::repeat;

// Counts elements along the first-element-child chain, ignoring text nodes. An empty handle gives
// 0.
std::size_t depthOf(ovXML_Element element) {
  std::size_t depth = 0;
  while (element.isValid()) {
    ++depth;
    element = element.elements().empty() ? ovXML_Element() : element.elements()[0];
  }
  return depth;
}

// ---- What the tree holds ----

struct ParseCase {
  const char* label;
  std::string text;
  std::string xml;  // toXmlText of the root; empty for an empty handle
};

// The cases show the reader's rules. References are replaced and written back unescaped. An
// ISO-8859-1 E9 byte becomes the UTF-8 pair C3 A9. The UTF-16 surrogate pair D83D DE00 becomes F0
// 9F 98 80. Any error keeps the elements read before it. Invalid bytes right at the start leave no
// root at all.
TEST(XmlReader, BuildsTheTreeOfEachDocument) {
  const std::vector<ParseCase> cases = {
      {"whitespace between elements is text", "<Request>\n<Detail/></Request>",
       "<Request>\n<Detail/></Request>"},
      {"attributes in document order", R"(<A z="1" a="2" m="3"/>)", R"(<A z="1" a="2" m="3"/>)"},
      {"references arrive replaced and are written back unescaped",
       "<A v=\"&lt;&amp;&quot;\">x&amp;y&#65;&#x42;</A>", "<A v=\"<&\"\">x&yAB</A>"},
      {"non-ASCII attribute value as UTF-8 bytes", "<A v=\"caf\xC3\xA9 \xE8\x8D\xAF\"/>",
       "<A v=\"caf\xC3\xA9 \xE8\x8D\xAF\"/>"},
      {"character reference outside the BMP", "<A>&#x1F600;</A>", "<A>\xF0\x9F\x98\x80</A>"},
      {"CDATA content", "<A><![CDATA[<raw> & ]]></A>", "<A><raw> & </A>"},
      {"declaration, comments and instructions are dropped",
       "<?xml version=\"1.0\"?><!-- c --><A><?pi x?><!-- d --><B/></A>", "<A><B/></A>"},
      {"line ends are normalised", "<A>x\r\ny\rz</A>", "<A>x\ny\nz</A>"},
      {"internal entity and defaulted attribute",
       "<!DOCTYPE A [<!ENTITY e \"ent\"><!ATTLIST B d CDATA \"dflt\">]><A>&e;<B/></A>",
       R"(<A>ent<B d="dflt"/></A>)"},
      {"declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xE9</A>",
       "<A>\xC3\xA9</A>"},
      {"control characters of an XML 1.1 document become U+FFFD",
       "<?xml version=\"1.1\"?><A v=\"a&#1;b&#x1F;\">&#x8;&#9;&#xA;&#x85;&#x7F;</A>",
       "<A v=\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\">\xEF\xBF\xBD\t\n\xC2\x85\x7F</A>"},
      {"UTF-16 with a byte-order mark", "\xFF\xFE<\0A\0>\0\x3D\xD8\x00\xDE<\0/\0A\0>\0"s,
       "<A>\xF0\x9F\x98\x80</A>"},
      {"unclosed document keeps what was read", "<Request><Detail>",
       "<Request><Detail/></Request>"},
      {"text after a broken tag is lost", "<A><B>kept</B><C x=>lost</C></A>", "<A><B>kept</B></A>"},
      {"a second root ends the document", "<A>x</A><B/>", "<A>x</A>"},
      {"undeclared entity ends the document", "<A>before&nope;after</A>", "<A>before</A>"},
      {"invalid UTF-8 before any tag", "<A>\xFF\xFE</A>", ""},
      {"no element at all", "just text", ""},
      {"empty text", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ovXML_Element root = parseXmlText(c.text);
    // An empty expected text stands for no root, so the handle must be invalid.
    EXPECT_EQ(root.isValid(), !c.xml.empty());
    EXPECT_EQ(toXmlText(root), c.xml);
  }
}

// `children()` includes the whitespace text nodes, three here, while `elements()` and `child()`
// see only the one element.
TEST(XmlReader, WhitespaceBecomesTextNodesAndChildStillFindsElements) {
  const ovXML_Element root = parseXmlText("<Request>\n  <Detail id=\"1\"/>\n</Request>");
  ASSERT_EQ(root.children().size(), 3u);
  EXPECT_EQ(root.children()[0].kind(), ovXML::kText);
  EXPECT_EQ(root.elements().size(), 1u);
  EXPECT_EQ(root.child("Detail").attribute("id").value(), "1");
  EXPECT_EQ(root.child("Detail").parent().node(), root.node());
  EXPECT_FALSE(root.parent().isValid());
}

TEST(XmlReader, InvalidBytesLateInTheTextKeepTheTreeReadSoFar) {
  // The bad byte sits far enough into the text that the parser has already delivered the
  // elements before it.
  const std::string text = "<A><B>kept</B>" + repeat("<C>filler</C>", 5000) + "\xFF<D/></A>";
  const ovXML_Element root = parseXmlText(text);
  ASSERT_TRUE(root.isValid());
  EXPECT_EQ(root.name(), "A");
  EXPECT_EQ(root.child("B").textContent(), "kept");
  EXPECT_FALSE(root.child("D").isValid());
}

// The second argument to `parseXmlText` must not change the tree for this text.
TEST(XmlReader, InitialiseFlagMakesNoDifference) {
  const std::string text = "<Initialize><DataFile path=\"x\"/></Initialize>";
  EXPECT_EQ(toXmlText(parseXmlText(text, true)), text);
  EXPECT_EQ(toXmlText(parseXmlText(text, false)), text);
}

// ---- Hostile input ----

class XmlReaderExternal : public ::testing::Test {
 protected:
  // The directory is named by process id and test name so parallel test processes do not collide.
  // It holds the marker as plain text and as the value of a DTD entity named `leak`.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvel-xml-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "secret.txt") << kSecret;
    std::ofstream(dir_ / "secret.dtd") << "<!ENTITY leak \"" << kSecret << "\">";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string url(const char* file) const { return "file://" + (dir_ / file).string(); }
  std::string path(const char* file) const { return (dir_ / file).string(); }

  // Any appearance of this marker in a parsed tree means outside content was read.
  static constexpr const char* kSecret = "TOP-SECRET-5c1e";
  std::filesystem::path dir_;
};

// An external entity reference in an attribute value is not well-formed, so that document ends
// before its root. In every case, the marker must be absent from whatever tree is built.
TEST_F(XmlReaderExternal, NothingOutsideTheTextIsEverRead) {
  struct Case {
    const char* label;
    std::string text;
    bool hasRoot;  // false where the reference itself is not well-formed
  };
  const std::vector<Case> cases = {
      {"external entity in content",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url("secret.txt") + "\">]><r>&x;</r>", true},
      {"external entity by plain path",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + path("secret.txt") + "\">]><r>&x;</r>", true},
      {"external entity in an attribute",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url("secret.txt") + "\">]><r a=\"&x;\"/>", false},
      {"external DTD defining the entity",
       "<!DOCTYPE r SYSTEM \"" + url("secret.dtd") + "\"><r>&leak;</r>", true},
      {"parameter entity pulling in the DTD",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url("secret.dtd") + "\"> %p;]><r>&leak;</r>", true},
      {"public identifier",
       "<!DOCTYPE r PUBLIC \"-//X//Y\" \"" + url("secret.dtd") + "\"><r>&leak;</r>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ovXML_Element root = parseXmlText(c.text);
    EXPECT_EQ(root.isValid(), c.hasRoot);
    EXPECT_EQ(toXmlText(root).find(kSecret), std::string::npos);
  }
}

// Nine levels of ten references each, so `lol9` expands to 10^9 copies of "lol", about 3×10^9
// bytes, if nothing stops it.
std::string laughs(const std::string& body) {
  std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  std::string previous = "lol";
  for (int level = 1; level <= 9; ++level) {
    const std::string name = "lol" + std::to_string(level);
    dtd += "<!ENTITY " + name + " \"" + repeat("&" + previous + ";", 10) + "\">";
    previous = name;
  }
  return dtd + "]>" + body;
}

TEST(XmlReader, ExpansionBombsEndWithASmallTree) {
  const std::string big = repeat("a", 4000);
  const std::string bigEntity = "<!DOCTYPE r [<!ENTITY big \"" + big + "\">]>";
  const std::string bigDefault = "<!DOCTYPE r [<!ATTLIST a d CDATA \"" + big + "\">]>";
  const std::vector<std::pair<const char*, std::string>> documents = {
      {"billion laughs in content", laughs("<lolz>&lol9;</lolz>")},
      {"billion laughs in an attribute", laughs("<lolz a=\"&lol9;\"/>")},
      {"long entity repeated in content", bigEntity + "<r>" + repeat("&big;", 50000) + "</r>"},
      {"long entity repeated in an attribute",
       bigEntity + "<r a=\"" + repeat("&big;", 50000) + "\"/>"},
      {"long default attribute repeated", bigDefault + "<r>" + repeat("<a/>", 100000) + "</r>"},
  };
  for (const auto& [label, text] : documents) {
    SCOPED_TRACE(label);
    const ovXML_Element root = parseXmlText(text);
    // The bound is 64 times the input size plus 1 MiB (1,048,576 bytes). Unchecked, 50,000 copies
    // of a 4000-byte entity would expand to 200,000,000 bytes.
    EXPECT_LE(toXmlText(root).size(), 64 * text.size() + (1u << 20));
  }
}

// Parameter entities nested `levels` deep, each referring to the previous one ten times; the
// last is referenced in the internal subset itself, where the parser expands it as markup.
std::string parameterLaughs(int levels) {
  // "&#37;" is the character reference for '%'. Each entity value therefore holds the text "%pN;"
  // without a parameter-entity reference appearing in the declaration's literal.
  std::string dtd = "<!DOCTYPE r [<!ENTITY % p0 \"<!--x-->\">";
  for (int level = 1; level <= levels; ++level) {
    dtd += "<!ENTITY % p" + std::to_string(level) + " \"" +
           repeat("&#37;p" + std::to_string(level - 1) + ";", 10) + "\">";
  }
  return dtd + "%p" + std::to_string(levels) + ";]><r>after</r>";
}

TEST(XmlReader, ParameterEntityBombsEndAtTheirFirstDeclaration) {
  // Unbounded, nine levels expand a billion comments. The parse runs on a thread of its own so
  // that a regression fails here instead of holding up the suite for hours.
  for (const int levels : {9, 12}) {
    SCOPED_TRACE(levels);
    // The promise is shared so the thread and the test both hold it while the parse runs.
    auto parsed = std::make_shared<std::promise<bool>>();
    std::future<bool> done = parsed->get_future();
    std::thread parser([text = parameterLaughs(levels), parsed] {
      parsed->set_value(parseXmlText(text).isValid());
    });
    // A thread that is still running can be neither stopped nor joined, so `_Exit` ends the
    // process at once instead of waiting.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the parameter entities are still expanding after 30 s";
      std::_Exit(1);
    }
    // Joined, not left running: a thread still ending as the program exits would leave what its
    // libraries keep per thread to the leak checker.
    parser.join();
    // The document ends at the parameter entity declaration, so no root is built.
    EXPECT_FALSE(done.get());  // the document ends before its root
  }
  // An internal parameter entity that is only declared, never referenced, ends it the same way;
  // general entities go on working.
  EXPECT_FALSE(parseXmlText("<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>").isValid());
  EXPECT_EQ(toXmlText(parseXmlText("<!DOCTYPE r [<!ENTITY e \"ent\">]><r>&e;</r>")), "<r>ent</r>");
}

// A 1000-byte entity value is kept and expanded, while a 5000-byte one ends the document before
// the root.
TEST(XmlReader, DeclaringTooMuchEntityTextEndsTheDocument) {
  const std::string small = "<!DOCTYPE r [<!ENTITY e \"" + repeat("a", 1000) + "\">]><r>&e;</r>";
  EXPECT_EQ(parseXmlText(small).textContent().size(), 1000u);
  const std::string large = "<!DOCTYPE r [<!ENTITY e \"" + repeat("a", 5000) + "\">]><r>&e;</r>";
  EXPECT_FALSE(parseXmlText(large).isValid());
}

// Exactly `kMaxXmlDepth` levels are kept whole. One level more is cut back to the limit, and the
// text after the too-deep tag is lost.
TEST(XmlReader, NestingStopsAtTheDepthLimit) {
  const std::string exact = repeat("<d>", kMaxXmlDepth) + "x" + repeat("</d>", kMaxXmlDepth);
  const ovXML_Element full = parseXmlText(exact);
  EXPECT_EQ(depthOf(full), kMaxXmlDepth);
  EXPECT_EQ(toXmlText(full), exact);

  const ovXML_Element cut = parseXmlText(repeat("<d>", kMaxXmlDepth + 1) + "lost");
  EXPECT_EQ(depthOf(cut), kMaxXmlDepth);
  EXPECT_EQ(cut.textContent().find("lost"), std::string::npos);
}

// Defaulted attributes from the ATTLIST count toward the limit. The `kMax` given attributes plus
// `d` exceed it, while `kMax - 1` plus `d` reach it exactly, and `d` is written last. A root
// beyond the limit leaves no tree at all.
TEST(XmlReader, AnElementWithTooManyAttributesEndsTheDocument) {
  const std::size_t kMax = kMaxXmlAttributes;
  const std::string atLimit = numberedAttributes(kMax);
  const std::string defaulted = "<!DOCTYPE R [<!ATTLIST A d CDATA \"x\">]>";
  const std::vector<ParseCase> cases = {
      {"at the limit", "<R><k/><A" + atLimit + "/></R>", "<R><k/><A" + atLimit + "/></R>"},
      {"one beyond", "<R><k/><A" + numberedAttributes(kMax + 1) + "/>lost</R>", "<R><k/></R>"},
      {"the root beyond", "<R" + numberedAttributes(kMax + 1) + "/>", ""},
      {"a defaulted attribute counts", defaulted + "<R><k/><A" + atLimit + "/></R>", "<R><k/></R>"},
      {"a defaulted attribute up to the limit",
       defaulted + "<R><k/><A" + numberedAttributes(kMax - 1) + "/></R>",
       "<R><k/><A" + numberedAttributes(kMax - 1) + " d=\"x\"/></R>"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(toXmlText(parseXmlText(c.text)), c.xml);
  }
}

TEST(XmlReader, HundredThousandDeepDocumentParsesWritesAndFrees) {
  constexpr std::size_t kDepth = 100000;
  // At a depth of 100,000 with one attribute per tag, the input is about 1.3 MB.
  const std::string text = repeat("<d a=\"1\">", kDepth) + "x" + repeat("</d>", kDepth);
  ovXML_Element root = parseXmlText(text);
  ASSERT_TRUE(root.isValid());
  EXPECT_EQ(depthOf(root), kMaxXmlDepth);
  const ovString xml = toXmlText(root);
  // Only `kMaxXmlDepth` levels survive. The innermost one lost its text, so it is written as an
  // empty element.
  EXPECT_EQ(xml, repeat("<d a=\"1\">", kMaxXmlDepth - 1) + "<d a=\"1\"/>" +
                     repeat("</d>", kMaxXmlDepth - 1));
  // Dropping the handle frees the deep tree while the test is still running.
  root = ovXML_Element();
}

// ---- Reuse and threads ----

// Documents chosen to leave state behind in a parser if anything survived from one to the next:
// declarations, defaults, errors and stops part-way, encodings.
std::vector<std::string> awkwardSequence() {
  // There are sixteen documents. Several are cut short by errors or limits, so any state left
  // behind would show in the next document's tree.
  return {
      "<!DOCTYPE A [<!ENTITY e \"ent\"><!ATTLIST B d CDATA \"dflt\">]><A>&e;<B/></A>",
      "<A>&e;<B/></A>",  // neither the entity nor the default may carry over
      repeat("<d>", kMaxXmlDepth + 3),
      "<A><B/></A>",
      "<A><B>unclosed",
      laughs("<lolz>&lol9;</lolz>"),
      "<R x=\"1\">after<S/></R>",
      "\xFF\xFE<\0A\0/\0>\0"s,
      "<A>\xFF</A>",
      "<Request><List name=\"x\"/></Request>",
      "<!DOCTYPE r [<!ENTITY e \"" + repeat("a", 5000) + "\">]><r>&e;</r>",
      "<r>&#x1F600;</r>",
      // Wide start tags, which make the reader build a fresh parser for the next document.
      "<R><A" + numberedAttributes(300) + "/><B c=\"1\"/></R>",
      "<R><A" + numberedAttributes(kMaxXmlAttributes + 1) + "/></R>",
      "<R><A" + numberedAttributes(300, "a", {{299, 0}}) + "/></R>",
      "<R><B c=\"1\"/><C c=\"1\" c=\"2\"/></R>",
  };
}

// Two rounds mean the first document also follows the last one. Each tree from the shared reader
// is compared with one from a new `ovSaxReader`.
TEST(XmlReader, ReusedParserGivesTheTreesOfAFreshOne) {
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : awkwardSequence()) {
      SCOPED_TRACE(text.substr(0, 60));
      const ovString reused = toXmlText(parseXmlText(text));
      ovSaxReader fresh;
      EXPECT_EQ(reused, toXmlText(fresh.parse(text)));
    }
  }
  // The entity e declared in the first document is not remembered, so the reference ends this
  // document after A's start tag.
  EXPECT_EQ(toXmlText(parseXmlText("<A>&e;<B/></A>")), "<A/>");
}

TEST(XmlReader, ParsingOnSeveralThreadsGivesTheSameTrees) {
  const std::vector<std::string> texts = awkwardSequence();
  // The expected trees are built on this thread before any worker starts.
  std::vector<ovString> expected;
  for (const std::string& text : texts)
    expected.push_back(toXmlText(parseXmlText(text)));

  constexpr int kThreads = 4;
  // Each thread counts mismatches in its own slot, so no counter is written by two threads.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          // With 16 texts, thread 2 starts at text 2 and wraps around to text 1 last.
          const std::size_t k = (i + t) % texts.size();  // threads interleave differently
          if (toXmlText(parseXmlText(texts[k])) != expected[k]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace Quorvel_v4
