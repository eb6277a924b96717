// readXmlFast: the quick road from a request text to a tree of xml/tree.h, for the common case.
//
// It reads only a well-formed XML 1.0 document in UTF-8 (or ASCII) with no byte-order mark, no
// document type declaration and no encoding declared other than UTF-8, and gives for it exactly
// the tree the lenient reader (xml/sax_reader.h) gives, node for node: the same element and
// attribute names, attribute order and normalised values, and the same text nodes, split where
// the lenient reader splits character data (at each entity or character reference, at CDATA
// sections, comments and processing instructions; an empty CDATA section is an empty text node).
//
// Everything else, and anything it cannot be sure of (a name outside ASCII, nesting deeper than
// kMaxXmlDepth, an element with more than kMaxXmlAttributes attributes, a tree beyond the budget
// of xml/tree_budget.h, a text it finds suspicious), it declines with an empty optional so that the
// caller reads the text with the lenient reader. Declining is always safe; accepting promises
// equality.
//
// Never raises for bad text; only an allocation failure propagates. Safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "xml/tree.h"

namespace Quorvel_v4 {

// The root element of `text`, or nothing when the text is not one the fast reader handles.
std::optional<ovXML_Element> readXmlFast(std::string_view text);

// Receives the nodes of a document as the fast reader reads them, in document order, for a
// reader that builds something other than our tree: an element's start, each of its attributes,
// then its content, then its end. Views are valid only during the call.
class ovXmlSink {
 public:
  virtual void openElement(std::string_view name, std::size_t attributeCount) = 0;
  virtual void attribute(std::string_view name, std::string_view value) = 0;
  // One text node, references replaced and line ends normalised; the sink may move it away.
  virtual void text(ovString& text) = 0;
  virtual void closeElement() = 0;

 protected:
  ~ovXmlSink() = default;
};

// Reads `text` as readXmlFast does, handing each node to `sink`. False when the text is declined;
// the sink may then have received the first part of the document, which is to be discarded.
bool readXmlFast(std::string_view text, ovXmlSink& sink);

}  // namespace Quorvel_v4
