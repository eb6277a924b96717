#include "xml/sax_reader.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <cstddef>
#include <mutex>

#include "xml/handler.h"

namespace Quorvel_v4 {

namespace {

// Entity references a document may expand in all, nested ones included. Ordinary requests use
// none beyond the five predefined ones (which do not count); the limit ends expansion bombs.
constexpr XMLSize_t kMaxEntityExpansions = 4096;
// UTF-16 units of replacement text a document may declare for all its entities. The parser
// assembles an attribute value in full before any callback sees it, so the value is bounded only
// by expansions times replacement text: these two keep it under 16 million units (32 MiB), where
// character data is bounded much tighter by the handler's tree budget.
constexpr XMLSize_t kMaxEntityText = 4096;
// The parser's table for finding repeated attribute names grows with the widest start tag it has
// read and never shrinks, and it is walked in full at every start tag that has attributes: one
// wide element would slow every later document on the thread (after a tag of 100,000, a typical
// request took six times as long). A reader that has read a start tag with more attributes than
// this, or whose document ended in a fatal error (perhaps inside a wide tag the handler never
// saw), builds a fresh parser for the next document. Xerces-C 3.2 grows the table eightfold past
// about 28 and about 228 names; what a narrower tag leaves costs a fraction of a microsecond per
// later tag, less than building the parser again.
constexpr std::size_t kWideElement = 200;

// The SAX parser with two extra guards on entity declarations: the text they declare is bounded
// (see kMaxEntityText), and an internal parameter entity ends the document. The parser's
// expansion limit does not count parameter-entity references inside the DTD, so a few nested
// declarations, each naming the previous one ten times, would keep it expanding for hours.
// Requests never declare entities of their own, let alone parameter entities; external ones
// already resolve to nothing and stay harmless.
class GuardedParser final : public xercesc::SAXParser {
 public:
  void beginDocument() { entityText_ = 0; }

  void entityDecl(const xercesc::DTDEntityDecl& decl, const bool isPEDecl,
                  const bool isIgnored) override {
    if (isPEDecl && !decl.isExternal()) throw ovHandler::Stop{};
    entityText_ += decl.getValueLen();
    if (entityText_ > kMaxEntityText) throw ovHandler::Stop{};
    SAXParser::entityDecl(decl, isPEDecl, isIgnored);
  }

 private:
  XMLSize_t entityText_ = 0;
};

std::once_flag gInitialised;

}  // namespace

bool initialiseXmlLibrary() noexcept {
  try {
    std::call_once(gInitialised, [] { xercesc::XMLPlatformUtils::Initialize(); });
    return true;
  } catch (...) {
    return false;  // the once flag stays unset, so the next call tries again
  }
}

// Members are destroyed in reverse order: the parser, which points at the others, goes first.
struct ovSaxReader::Parts {
  Parts() : source(nullptr, 0, u"", false) {
    security.setEntityExpansionLimit(kMaxEntityExpansions);
    parser.setValidationScheme(xercesc::SAXParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setExitOnFirstFatalError(true);
    parser.setSecurityManager(&security);
    parser.setDocumentHandler(&handler);
    parser.setErrorHandler(&handler);
    parser.setEntityResolver(&handler);
    // Registering the DTD callbacks is what makes the parser report entity declarations to
    // GuardedParser; the handler itself ignores them.
    parser.setDTDHandler(&handler);
  }

  ovHandler handler;
  xercesc::SecurityManager security;
  // Reused for every document; it refers to the caller's text and never copies or owns it.
  xercesc::MemBufInputSource source;
  GuardedParser parser;
};

ovSaxReader::ovSaxReader() = default;
ovSaxReader::~ovSaxReader() = default;

ovXML_Element ovSaxReader::parse(std::string_view text) {
  if (text.empty()) return {};
  try {
    if (parts_ == nullptr) {
      if (!initialiseXmlLibrary()) return {};
      parts_ = std::make_unique<Parts>();
    }
    Parts& parts = *parts_;
    parts.handler.begin(text.size());
    parts.parser.beginDocument();
    parts.source.resetMemBufInputSource(reinterpret_cast<const XMLByte*>(text.data()), text.size());
    try {
      parts.parser.parse(parts.source);
    } catch (const ovHandler::Stop&) {
      // A limit was reached: like a fatal error, this ends the document where it stands.
    }
    ovXML_Element root = parts.handler.takeRoot();
    if (parts.handler.widestElement() > kWideElement || parts.handler.failed()) parts_.reset();
    return root;
  } catch (const xercesc::XMLException&) {
  } catch (const xercesc::OutOfMemoryException&) {
  } catch (const xercesc::SAXException&) {
  } catch (...) {
    parts_.reset();
    throw;
  }
  // The library failed part-way; its parser may be left mid-document, so build a new one next
  // time rather than trust it.
  parts_.reset();
  return {};
}

}  // namespace Quorvel_v4
