/*
 * Parses a text with a Xerces SAX parser set up for bare well-formedness: no validation, no
 * namespaces, no external DTD and no default entity resolution. It turns the first error reported
 * into a message with its line and column.
 */
#include "common/well_formed.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <mutex>

namespace Quorvel_v4::testing {
namespace {

class FirstError : public xercesc::HandlerBase {
 public:
  void error(const xercesc::SAXParseException& e) override { record(e); }
  void fatalError(const xercesc::SAXParseException& e) override { record(e); }
  std::string text;

 private:
  void record(const xercesc::SAXParseException& e) {
    // Only the first error is kept. Later calls for error or fatalError leave the text unchanged.
    if (!text.empty()) return;
    // transcode returns a newly allocated narrow copy, which must be given back with
    // XMLString::release as done below.
    char* message = xercesc::XMLString::transcode(e.getMessage());
    text = std::string(message) + " at line " + std::to_string(e.getLineNumber()) + ", column " +
           std::to_string(e.getColumnNumber());
    xercesc::XMLString::release(&message);
  }
};

}  // namespace

std::string wellFormedError(std::string_view text) {
  static std::once_flag once;
  // Xerces needs its platform initialized before any parser is made. call_once does this once per
  // process, even across threads.
  std::call_once(once, [] { xercesc::XMLPlatformUtils::Initialize(); });
  xercesc::SAXParser parser;
  parser.setValidationScheme(xercesc::SAXParser::Val_Never);
  parser.setDoNamespaces(false);
  parser.setLoadExternalDTD(false);
  parser.setDisableDefaultEntityResolution(true);
  FirstError errors;
  parser.setErrorHandler(&errors);
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                    "answer");
  try {
    parser.parse(source);
  } catch (...) {
    // An exception with no error recorded before it still yields a non-empty result, so the text
    // is never taken as well-formed.
    if (errors.text.empty()) errors.text = "parser exception";
  }
  // When the parser recorded nothing, a text without any '<' is still refused, since it cannot
  // hold a root element.
  if (errors.text.empty() && text.find('<') == std::string_view::npos) {
    errors.text = "no root element";
  }
  return errors.text;
}

}  // namespace Quorvel_v4::testing
