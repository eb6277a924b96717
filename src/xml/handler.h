// ovHandler: the parser callbacks that build a tree of xml/tree.h while a document is read.
//
// The first element started becomes the root; every later element, attribute and run of
// character data is appended below the element being read, in document order. Each characters
// callback adds one text node, so a run of character data may arrive as several adjacent text
// nodes. Texts are converted from the parser's UTF-16 to UTF-8; in character data and attribute
// values, the control characters only XML 1.1 allows (as references) become U+FFFD, so that the
// tree holds nothing an XML 1.0 answer cannot carry.
//
// Lenient: warnings, errors and fatal errors are all ignored, so a fatal error simply ends the
// document where it stands and the tree built so far remains. Three limits the parser does not
// enforce itself end the document the same way, by throwing ovHandler::Stop out of the parse
// (the reader catches it): nesting deeper than kMaxXmlDepth, an element with more than
// kMaxXmlAttributes attributes, and a tree growing far beyond the size of the text it came from
// (entity and default-attribute expansion).
//
// External entities resolve to an empty input: nothing outside the text is ever read.
//
// One document at a time: begin() before each, takeRoot() after. Used by one thread at a time.
#pragma once

#include <xercesc/sax/HandlerBase.hpp>

#include <cstddef>

#include "xml/tree.h"

namespace Quorvel_v4 {

class ovHandler final : public xercesc::HandlerBase {
 public:
  // Thrown from a callback to end the parse at that point.
  struct Stop {};

  // Prepares for a document of `textBytes` bytes, dropping anything left from the last one.
  void begin(std::size_t textBytes);
  // The root element built (empty when no element started); leaves the handler holding nothing.
  ovXML_Element takeRoot();
  // The most attributes a start tag of the current document had, the one that ended it included.
  std::size_t widestElement() const { return widest_; }
  // Whether a fatal error ended the current document, possibly inside a start tag never reported.
  bool failed() const { return failed_; }

  // EntityResolver
  xercesc::InputSource* resolveEntity(const XMLCh* const publicId,
                                      const XMLCh* const systemId) override;
  // DocumentHandler
  void characters(const XMLCh* const chars, const XMLSize_t length) override;
  void startElement(const XMLCh* const name, xercesc::AttributeList& attributes) override;
  void endElement(const XMLCh* const name) override;
  // ErrorHandler: nothing is raised; a fatal error is only noted (see failed()).
  void warning(const xercesc::SAXParseException&) override {}
  void error(const xercesc::SAXParseException&) override {}
  void fatalError(const xercesc::SAXParseException&) override { failed_ = true; }
  void resetErrors() override {}

 private:
  // Counts `bytes` against the tree budget of this document; throws Stop when it is spent.
  void charge(std::size_t bytes);

  ovXML_Element root_;
  ovXML_Element current_;  // empty outside the root element
  std::size_t depth_ = 0;
  std::size_t budget_ = 0;
  std::size_t widest_ = 0;
  bool failed_ = false;
  ovString name_;   // scratch for names, reused across callbacks
  ovString value_;  // scratch for attribute values
};

}  // namespace Quorvel_v4
