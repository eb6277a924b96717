// ovSaxReader: a reusable parser that turns texts into trees of xml/tree.h.
//
// It owns one Xerces-C SAX parser set up in the safe form (no validation, namespaces or schemas;
// no external DTD or entity is ever read; entity expansion and the size of the tree are bounded)
// and the ovHandler that builds the tree. Creating a parser costs far more than parsing a small
// request, so parseXmlText keeps one reader per thread; a reader gives every document exactly the
// tree a new reader would give it. The parser is created on first use and dropped after any
// failure inside the library, so one bad moment does not spoil the reader, and after a document
// that may have grown its tables (a very wide start tag, or a fatal error that may have come
// inside one), so one hostile document does not slow every later one.
//
// parse() is lenient as parseXmlText describes and raises nothing for bad text; only an allocation
// failure outside the library propagates. A reader is used by one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "xml/tree.h"

namespace Quorvel_v4 {

class ovSaxReader {
 public:
  ovSaxReader();
  ~ovSaxReader();
  ovSaxReader(const ovSaxReader&) = delete;
  ovSaxReader& operator=(const ovSaxReader&) = delete;

  // The root element of `text`; see parseXmlText.
  ovXML_Element parse(std::string_view text);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Sets up the parser library for the whole process. The first successful call does the work and
// later calls return at once; any thread may call it. False when the library could not be set up
// (a later call tries again). The library is never shut down: readers on other threads may still
// be alive at process exit.
bool initialiseXmlLibrary() noexcept;

}  // namespace Quorvel_v4
