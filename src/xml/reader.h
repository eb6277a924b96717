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
// than kMaxXmlDepth, an element with more than kMaxXmlAttributes attributes, or a tree growing far
// beyond the size of its text, ends the parse like a fatal error at that point.
//
// Never raises for bad text; a failure inside the parser library gives an empty handle, and only
// an allocation failure in building the tree propagates. Safe to call from any thread; each
// thread reuses its own parser (see xml/sax_reader.h).
//
// Two readers stand behind it. The lenient Xerces-based reader (xml/sax_reader.h) reads every
// text; the fast reader (xml/fast_reader.h) reads only plain well-formed UTF-8 documents, gives
// them exactly the tree the lenient reader would, and declines everything else. Which road is
// taken is read once per process from the environment variable QUORVEL_XML_READER: "fast" tries
// the fast reader first and falls back to the lenient one for what it declines; "xerces" uses
// the lenient reader alone. Unset or any other value means kDefaultXmlReader.
#pragma once

#include <cstddef>
#include <string_view>

#include "xml/tree.h"

namespace Quorvel_v4 {

// Deepest element nesting a parse accepts.
inline constexpr std::size_t kMaxXmlDepth = 4096;
// Most attributes one element may have; the parse ends at the start tag of an element with more.
// Requests and stored fragments have a few dozen at most. The bound is for the lenient reader's
// parser library: it keeps one table of attribute names for finding repeated ones, sized by the
// widest element read so far, and walks all of it again at every later start tag, so a document
// with one very wide element and many small ones would cost their product. Up to this many
// attributes the table stays a few hundred entries, about what reading a start tag costs anyway.
inline constexpr std::size_t kMaxXmlAttributes = 1024;

enum class ovXmlReaderChoice { kXerces, kFast };

// The road taken when QUORVEL_XML_READER does not choose one.
inline constexpr ovXmlReaderChoice kDefaultXmlReader = ovXmlReaderChoice::kFast;

// The road this process takes; read from the environment on the first call.
ovXmlReaderChoice xmlReaderChoice();

// While it lives, parseXmlText on this thread takes `choice` instead of the process's road, so
// that one process can answer the same text by either road and compare (tests, fuzzing).
class ovXmlReaderOverride {
 public:
  explicit ovXmlReaderOverride(ovXmlReaderChoice choice);
  ~ovXmlReaderOverride();
  ovXmlReaderOverride(const ovXmlReaderOverride&) = delete;
  ovXmlReaderOverride& operator=(const ovXmlReaderOverride&) = delete;

 private:
  int previous_;
};

// `text` is UTF-8 unless a byte-order mark or the XML declaration says otherwise. `initialise`
// asks for the parser library's process-wide set-up first; it is done once per process whichever
// caller asks, so callers that pass false are safe too.
ovXML_Element parseXmlText(std::string_view text, bool initialise = false);

}  // namespace Quorvel_v4
