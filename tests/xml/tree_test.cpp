/*
 * Checks the XML node handles end to end: building elements with attributes, text and child
 * elements, writing them with toXmlText and writeXml, and comparing estimateXmlSize with what was
 * written. Further cases cover name lookups and the exception that names a missing required node
 * by its path. Others cover typed handles that go empty on a node of another kind, parent links
 * that do not keep a parent alive, and nodes shared by two trees. The last cases build a
 * 100000-level tree and free trees on a thread other than the one that made them.
 */
#include "xml/tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Quorvel_v4 {
namespace {

// ---- Serialising and estimating ----

struct WriteCase {
  // Passed to SCOPED_TRACE, so a failing expectation names its case.
  const char* label;
  // Run once per case inside the loop; returns the element that is then written and estimated.
  std::function<ovXML_Element()> build;
  std::string xml;       // what toXmlText writes
  std::size_t estimate;  // what estimateXmlSize answers
};

// Each case is checked four ways: exact text, exact estimate, an estimate never below the written
// size, and writeXml appending after existing content.
TEST(XmlTree, WritesAndEstimatesEachShapeOfElement) {
  const std::vector<WriteCase> cases = {
      {"bare element", [] { return newElement("Name"); }, "<Name/>", 7},
      {"attribute only",
       [] {
         ovXML_Element e = newElement("Name");
         e.addAttribute("a", "1");
         return e;
       },
       R"(<Name a="1"/>)", 13},
      {"attributes in order",
       [] {
         ovXML_Element e = newElement("E");
         e.addAttribute("z", "1");
         e.addAttribute("a", "2");
         return e;
       },
       R"(<E z="1" a="2"/>)", 16},
      {"omitIfEmpty with attributes only writes nothing",
       [] {
         // With true as second argument the element is omitIfEmpty; holding only attributes and no
         // child it writes nothing, yet its estimate stays 13, the length of <Name a="1"/>, so the
         // estimate is an upper bound here rather than exact.
         ovXML_Element e = newElement("Name", true);
         e.addAttribute("a", "1");
         return e;
       },
       "", 13},
      {"omitIfEmpty with a child writes normally",
       [] {
         ovXML_Element e = newElement("Name", true);
         e.addAttribute("a", "1");
         e.addText("x");
         return e;
       },
       R"(<Name a="1">x</Name>)", 20},
      {"only child an empty text",
       [] {
         ovXML_Element e = newElement("Name");
         // An empty text child still counts as no content, so the self-closing form is written.
         e.addText("");
         return e;
       },
       "<Name/>", 7},
      {"mixed content",
       [] {
         ovXML_Element a = newElement("A");
         a.addText("x");
         a.addElement("B");
         a.addText("y");
         return a;
       },
       "<A>x<B/>y</A>", 13},
      {"dropped omitIfEmpty child leaves the parent empty",
       [] {
         ovXML_Element a = newElement("A");
         // Estimate 17 traced: "<A>" is 3 and "</A>" is 4, plus the 10 of <B k="v"/>, which is
         // counted though B is dropped; the written "<A/>" is only 4.
         a.addElement("B", true).addAttribute("k", "v");
         return a;
       },
       "<A/>", 17},
      {"special characters are written as stored",
       [] {
         ovXML_Element e = newElement("V");
         // Values and text are not escaped, so the output is not well-formed XML; 24 is exact: 17
         // for the start tag, 3 for the text, 4 for "</V>".
         e.addAttribute("v", R"(a<b & "c")");
         e.addText("<&>");
         return e;
       },
       R"(<V v="a<b & "c"">)"
       "<&></V>",
       24},
      {"nested omitIfEmpty chain with output at the bottom",
       [] {
         // The outer two are omitIfEmpty, but each has content below it, so the whole chain is
         // written and the estimate of 22 matches exactly.
         ovXML_Element a = newElement("A", true);
         a.addElement("B", true).addElement("C").addText("t");
         return a;
       },
       "<A><B><C>t</C></B></A>", 22},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ovXML_Element element = c.build();
    const ovString xml = toXmlText(element);
    EXPECT_EQ(xml, c.xml);
    EXPECT_EQ(element.estimateXmlSize(), c.estimate);
    EXPECT_GE(element.estimateXmlSize(), xml.size());
    // A non-empty prefix shows that writeXml appends to the string it is given.
    ovString appended = "prefix";
    element.writeXml(appended);
    EXPECT_EQ(appended, "prefix" + c.xml);
  }
}

// An attribute written alone carries its leading space, so ` id="7"` is 7 characters; text is
// written unchanged, and an empty handle writes and estimates nothing.
TEST(XmlTree, NodesOtherThanElementsWriteAlone) {
  EXPECT_EQ(toXmlText(newAttribute("id", "7")), R"( id="7")");
  EXPECT_EQ(newAttribute("id", "7").estimateXmlSize(), 7u);
  EXPECT_EQ(toXmlText(newText("plain & <raw>")), "plain & <raw>");
  EXPECT_EQ(toXmlText(ovXML()), "");
  EXPECT_EQ(ovXML().estimateXmlSize(), 0u);
}

// 200 items, each with an attribute and 0 to 6 x's of text, give output long enough that growing
// the string piece by piece would reallocate more than once.
TEST(XmlTree, ToXmlTextReservesOnceFromTheEstimate) {
  ovXML_Element root = newElement("Result");
  for (int i = 0; i < 200; ++i) {
    ovXML_Element item = root.addElement("Item");
    item.addAttribute("n", std::to_string(i));
    item.addText(std::string(i % 7, 'x'));
  }
  const ovString xml = toXmlText(root);
  // A capacity of at least the estimate plus one shows the buffer was sized from the estimate
  // before writing.
  EXPECT_GE(xml.capacity(), root.estimateXmlSize() + 1);
  EXPECT_EQ(xml.size(), root.estimateXmlSize());  // exact when nothing is omitted
}

// ---- textContent ----

TEST(XmlTree, TextContentConcatenatesTheChildrenMarkup) {
  ovXML_Element a = newElement("A");
  // Attributes are not part of textContent; only children count, and child elements appear as
  // markup.
  a.addAttribute("ignored", "1");
  a.addText("x");
  a.addElement("B");
  a.addText("y");
  EXPECT_EQ(a.textContent(), "x<B/>y");

  ovXML_Element textOnly = newElement("T");
  textOnly.addText("only");
  textOnly.addText(" text");
  EXPECT_EQ(textOnly.textContent(), "only text");

  EXPECT_EQ(newElement("E").textContent(), "");
  // A default handle holds no node and answers an empty string.
  EXPECT_EQ(ovXML_Element().textContent(), "");
}

// ---- Lookups ----

TEST(XmlTree, ChildFindsTheFirstElementOfThatNameOnly) {
  ovXML_Element root = newElement("Request");
  root.addText("Detail");  // a text node is never matched, whatever it holds
  ovXML_Element first = root.addElement("Detail");
  first.addAttribute("n", "1");
  // Names match case-sensitively, so this is a separate element with no attributes.
  root.addElement("detail");
  // This second "Detail" is never returned, as child stops at the first match.
  root.addElement("Detail").addAttribute("n", "2");

  EXPECT_EQ(root.child("Detail").attribute("n").value(), "1");
  EXPECT_EQ(root.child("detail").attributes().size(), 0u);
  // Equal node() values show that child hands back the same node rather than a copy.
  EXPECT_EQ(root.child("Detail").node(), first.node());
  EXPECT_FALSE(root.child("Missing").isValid());
  EXPECT_FALSE(root.child("").isValid());
  EXPECT_FALSE(ovXML_Element().child("Detail").isValid());
}

TEST(XmlTree, AttributeLookupAndValueForms) {
  ovXML_Element e = newElement("E");
  e.addAttribute("id", "first");
  // Both attributes of the same name are kept; lookup and setValue reach only the first.
  e.addAttribute("id", "second");
  EXPECT_EQ(e.attribute("id").value(), "first");
  // Lookup is case-sensitive; a missing attribute's value() is empty, or the fallback when one is
  // given.
  EXPECT_EQ(e.attribute("ID").value(), "");
  EXPECT_EQ(e.attribute("missing").value("fallback"), "fallback");
  EXPECT_EQ(e.attribute("id").value("fallback"), "first");
  EXPECT_FALSE(e.attribute("").isValid());

  e.attribute("id").setValue("changed");
  EXPECT_EQ(toXmlText(e), R"(<E id="changed" id="second"/>)");
  e.attribute("missing").setValue("ignored");  // no effect, no error
  EXPECT_EQ(e.attributes().size(), 2u);
}

// lookup receives the DataFile element; message is the full text expected from the thrown
// ovException.
struct MissingCase {
  const char* label;
  std::function<void(const ovXML_Element& dataFile)> lookup;
  std::string message;
};

// With true as second argument, a missing child or attribute throws. The message joins names from
// the root down with '/' and marks attributes with '@'. An empty handle has no path, so only the
// requested name appears. An empty name still leaves the trailing '/'.
TEST(XmlTree, MissingRequiredNodeNamesItsPathFromTheRoot) {
  ovXML_Element root = newElement("Initialize");
  ovXML_Element dataFile = root.addElement("DataFile");
  const std::vector<MissingCase> cases = {
      {"attribute below the root", [](const ovXML_Element& e) { e.attribute("path", true); },
       "Required path not found. 'Initialize/DataFile/@path'"},
      {"child below the root", [](const ovXML_Element& e) { e.child("Name", true); },
       "Required path not found. 'Initialize/DataFile/Name'"},
      {"child of the root", [](const ovXML_Element& e) { e.parent().child("Other", true); },
       "Required path not found. 'Initialize/Other'"},
      {"child of an empty handle",
       [](const ovXML_Element&) { ovXML_Element().child("Detail", true); },
       "Required path not found. 'Detail'"},
      {"attribute of an empty handle",
       [](const ovXML_Element&) { ovXML_Element().attribute("id", true); },
       "Required path not found. '@id'"},
      {"empty name", [](const ovXML_Element& e) { e.child("", true); },
       "Required path not found. 'Initialize/DataFile/'"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.lookup(dataFile);
      // Reached only when the lookup returned instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const ovException& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  // With false the same missing child returns an empty handle instead of throwing.
  EXPECT_NO_THROW(dataFile.child("Name", false));
}

// ---- Building ----

TEST(XmlTree, AppendChildSortsNodesIntoTheirLists) {
  // appendChild sorts by kind: an element goes into both the element and child lists, an attribute
  // into its own list, text into children only; all get root as parent.
  ovXML_Element root = newElement("R");
  ovXML_Element element = newElement("E");
  ovXML_Attribute attribute = newAttribute("a", "1");
  ovXML text = newText("t");
  root.appendChild(element);
  root.appendChild(attribute);
  root.appendChild(text);

  ASSERT_EQ(root.elements().size(), 1u);
  ASSERT_EQ(root.children().size(), 2u);
  ASSERT_EQ(root.attributes().size(), 1u);
  EXPECT_EQ(root.elements()[0].node(), element.node());
  EXPECT_EQ(root.children()[0].node(), element.node());
  EXPECT_EQ(root.children()[1].node(), text.node());
  EXPECT_EQ(root.attributes()[0].node(), attribute.node());
  for (const ovXML& node : {ovXML(element), ovXML(attribute), text}) {
    EXPECT_EQ(node.parent().node(), root.node());
  }
  EXPECT_FALSE(root.parent().isValid());
  // Attributes go in the start tag whatever order they were appended in relative to children.
  EXPECT_EQ(toXmlText(root), R"(<R a="1"><E/>t</R>)");
}

// Appending an empty handle, appending to an empty handle, and appending an ancestor or the node
// itself are each ignored, leaving the tree unchanged.
TEST(XmlTree, EmptyHandlesAndCyclesAreNotAppended) {
  ovXML_Element root = newElement("R");
  ovXML_Element child = root.addElement("C");
  ovXML_Element grandchild = child.addElement("G");

  root.appendChild(ovXML());
  ovXML_Element().appendChild(newText("lost"));
  grandchild.appendChild(root);  // would make R its own descendant
  child.appendChild(child);
  EXPECT_EQ(toXmlText(root), "<R><C><G/></C></R>");

  // The add helpers called on an empty handle return empty handles.
  EXPECT_FALSE(ovXML_Element().addElement("X").isValid());
  EXPECT_FALSE(ovXML_Element().addAttribute("a", "1").isValid());
  EXPECT_FALSE(ovXML_Element().addText("t").isValid());
}

// Kind codes: 1 for an element, 2 for an attribute, 3 for text, kNone for an empty handle.
TEST(XmlTree, KindCodesAndTypedHandles) {
  const ovXML element = newElement("E");
  const ovXML attribute = newAttribute("a", "v");
  const ovXML text = newText("t");
  EXPECT_EQ(element.kind(), 1);
  EXPECT_EQ(attribute.kind(), 2);
  EXPECT_EQ(text.kind(), 3);
  EXPECT_EQ(ovXML().kind(), ovXML::kNone);

  EXPECT_TRUE(ovXML_Element(element).isValid());
  // A typed handle made from a node of another kind is empty and answers empty defaults.
  EXPECT_FALSE(ovXML_Element(text).isValid());
  EXPECT_FALSE(ovXML_Element(attribute).isValid());
  EXPECT_EQ(ovXML_Element(text).name(), "");
  EXPECT_TRUE(ovXML_Element(text).children().empty());
  EXPECT_TRUE(ovXML_Attribute(attribute).isValid());
  EXPECT_FALSE(ovXML_Attribute(element).isValid());
  EXPECT_EQ(ovXML_Attribute(element).value("dflt"), "dflt");
}

// A typed handle must follow its node even when assigned or moved through the base type.
TEST(XmlTree, TypedHandleFollowsAssignmentThroughTheBase) {
  ovXML_Element element = newElement("E");
  ovXML& base = element;
  // Assigning a text through the base reference leaves the element-typed handle empty, since it no
  // longer holds an element.
  base = newText("t");
  EXPECT_FALSE(element.isValid());
  EXPECT_EQ(element.name(), "");

  ovXML_Element source = newElement("S");
  ovXML_Element target = std::move(source);
  EXPECT_FALSE(source.isValid());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(source.name(), "");    // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target.name(), "S");

  const ovXML_Element& alias = target;
  target = alias;  // self-assignment keeps the node alive
  EXPECT_EQ(target.name(), "S");
  // The child survives through the handle addElement returned while the old root, held only by
  // target, is released, so the child's parent link then reads empty.
  target = target.addElement("Child");  // replaces the only handle to the old root
  EXPECT_EQ(target.name(), "Child");
  EXPECT_FALSE(target.parent().isValid());
}

// Parent links do not keep a parent alive: once root leaves scope, kept and keptText lose their
// parent but keep their own subtrees.
TEST(XmlTree, NodesOutliveTheirParentThroughTheirOwnHandles) {
  ovXML_Element kept;
  ovXML keptText;
  {
    ovXML_Element root = newElement("Root");
    kept = root.addElement("Kept");
    kept.addElement("Inner").addText("deep");
    keptText = root.addText("t");
  }
  EXPECT_FALSE(kept.parent().isValid());
  EXPECT_FALSE(keptText.parent().isValid());
  EXPECT_EQ(toXmlText(kept), "<Kept><Inner>deep</Inner></Kept>");
  // Links inside the surviving subtree still work.
  EXPECT_EQ(kept.child("Inner").parent().node(), kept.node());
}

TEST(XmlTree, SharedNodeWritesInBothTreesAndSurvivesEither) {
  ovXML_Element shared = newElement("Shared");
  shared.addText("s");
  ovXML_Element first = newElement("First");
  ovXML_Element second = newElement("Second");
  // The same node goes into both child lists; its parent link follows the last append, so it reads
  // second.
  first.appendChild(shared);
  second.appendChild(shared);
  EXPECT_EQ(shared.parent().node(), second.node());
  // Dropping this handle leaves the two parents as the node's only owners.
  shared = ovXML_Element();

  EXPECT_EQ(toXmlText(first), "<First><Shared>s</Shared></First>");
  second = ovXML_Element();
  EXPECT_EQ(toXmlText(first), "<First><Shared>s</Shared></First>");
  // first still owns the shared node after second is freed, but the node's parent link pointed to
  // second and now reads empty.
  EXPECT_FALSE(first.child("Shared").parent().isValid());
}

// ---- Depth ----

TEST(XmlTree, HundredThousandDeepTreeWritesEstimatesAndFrees) {
  constexpr int kDepth = 100000;
  // Builds a chain 100000 levels deep to check that writing, estimating, textContent and freeing
  // all cope with that depth.
  ovXML_Element root = newElement("d");
  {
    ovXML_Element current = root;
    for (int i = 1; i < kDepth; ++i)
      current = current.addElement("d");
    current.addText("x");
  }
  // "<d>" and "</d>" around each level, and the text at the bottom.
  const std::size_t expected = kDepth * 7 + 1;
  EXPECT_EQ(root.estimateXmlSize(), expected);
  const ovString xml = toXmlText(root);
  EXPECT_EQ(xml.size(), expected);
  EXPECT_EQ(xml.substr(0, 6), "<d><d>");
  // The 99999 opening tags above the innermost one take 299997 characters, so the innermost "<d>"
  // starts at 3*kDepth-3; the 12 characters there are that tag, the text and the first two closing
  // tags.
  EXPECT_EQ(xml.substr(3 * kDepth - 3, 12), "<d>x</d></d>");
  // textContent leaves out root's own "<d>" and "</d>", 7 characters.
  EXPECT_EQ(root.textContent().size(), expected - 7);

  ovXML_Element middle = root;
  for (int i = 0; i < kDepth / 2; ++i)
    middle = middle.elements()[0];
  // After 50000 steps middle is level 50001, leaving 50000 levels to the bottom: 50000 * 7 + 1.
  root = ovXML_Element();  // frees the upper half; the lower half stays with `middle`
  EXPECT_FALSE(middle.parent().isValid());
  EXPECT_EQ(middle.estimateXmlSize(), (kDepth / 2) * 7 + 1);
  // Releasing middle frees the lower half.
  middle = ovXML_Element();
}

// Nodes keep their freed blocks per thread. A tree may be handed to another thread and freed
// there, after the thread that made it has ended and given its own blocks back; both threads'
// blocks are then reused for new trees. Run under the sanitizers, this catches a block freed
// twice, used after its thread ended, or lost.
TEST(XmlTree, TreesMoveBetweenThreadsAndOutliveTheirMaker) {
  // Each build makes one Request with `items` Item children, each holding an id attribute and a
  // text.
  const auto build = [](int items) {
    ovXML_Element root = newElement("Request");
    for (int i = 0; i < items; ++i) {
      const ovXML_Element item = root.addElement("Item");
      item.addAttribute("id", std::to_string(i));
      item.addText("text of item " + std::to_string(i));
    }
    return root;
  };
  ovXML_Element made;
  // The first thread frees a small tree, then builds a large one and hands it out through made
  // before it ends.
  std::thread([&] {
    ovXML_Element scratch = build(100);
    scratch = ovXML_Element();  // this thread's blocks, kept until the thread ends
    made = build(5000);         // more nodes than a thread keeps
  }).join();
  ASSERT_EQ(made.elements().size(), 5000u);
  EXPECT_EQ(toXmlText(made.elements()[4999]), "<Item id=\"4999\">text of item 4999</Item>");

  std::thread([&] {
    made = ovXML_Element();  // freed on a thread that did not make it
    // Building right after the free exercises reuse of blocks freed on this thread.
    const ovXML_Element again = build(3);
    EXPECT_EQ(toXmlText(again.elements()[2]), "<Item id=\"2\">text of item 2</Item>");
  }).join();
  // The main thread builds too, after both other threads have ended.
  EXPECT_EQ(toXmlText(build(1)), "<Request><Item id=\"0\">text of item 0</Item></Request>");
}

}  // namespace
}  // namespace Quorvel_v4
