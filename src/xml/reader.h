// parseXmlText: turns a text into a tree of xml/tree.h, leniently.
//
// Validation and namespaces are off and no parser error is reported: a text that is not well
// formed yields the tree built up to the first fatal error (an empty handle when that came before
// the first start tag). Character data arrives with entity and character references replaced;
// a control character that only an XML 1.1 document may hold (by reference) arrives as U+FFFD,
// so any value read can be written back into a well-formed answer.
//
// Hostile input is contained: no external entity or DTD is ever read (each resolves to nothing),
// entity expansion is bounded, and the declaration of an internal parameter entity, nesting deeper
// than kMaxXmlDepth, or a tree growing far beyond the size of its text, ends the parse like a
// fatal error at that point.
//
// Never raises for bad text; a failure inside the parser library gives an empty handle, and only
// an allocation failure in building the tree propagates. Safe to call from any thread; each
// thread reuses its own parser (see xml/sax_reader.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "xml/tree.h"

namespace Quorvel_v4 {

// Deepest element nesting a parse accepts.
inline constexpr std::size_t kMaxXmlDepth = 4096;

// `text` is UTF-8 unless a byte-order mark or the XML declaration says otherwise. `initialise`
// asks for the parser library's process-wide set-up first; it is done once per process whichever
// caller asks, so callers that pass false are safe too.
ovXML_Element parseXmlText(std::string_view text, bool initialise = false);

}  // namespace Quorvel_v4
