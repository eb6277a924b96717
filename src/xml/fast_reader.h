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
// kMaxXmlDepth, a tree beyond the budget of xml/tree_budget.h, a text it finds suspicious), it
// declines with an empty optional so that the caller reads the text with the lenient reader.
// Declining is always safe; accepting promises equality.
//
// Never raises for bad text; only an allocation failure propagates. Safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "xml/tree.h"

namespace Quorvel_v4 {

// The root element of `text`, or nothing when the text is not one the fast reader handles.
std::optional<ovXML_Element> readXmlFast(std::string_view text);

}  // namespace Quorvel_v4
