#include "xml/handler.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

#include "xml/reader.h"
#include "xml/tree_budget.h"
#include "xml/utf16.h"

namespace Quorvel_v4 {

namespace {

std::u16string_view units(const XMLCh* text) {
  return {text, xercesc::XMLString::stringLen(text)};
}

// A control character that XML 1.1 lets a document hold as a character reference but XML 1.0
// does not allow at all; answers are XML 1.0, so one read into the tree could never be written
// back into a well-formed answer, however it were escaped.
bool isRestrictedControl(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

// Appends the UTF-8 form of the character data or attribute value `units`, each restricted
// control character replaced by U+FFFD as an unpaired surrogate is. Only an XML 1.1 document can
// hold one, so every other text is appended as it stands.
void appendText(ovString& out, std::u16string_view units) {
  const std::size_t start = out.size();
  appendUtf8FromUtf16(out, units);
  const auto first = std::find_if(out.begin() + start, out.end(), isRestrictedControl);
  if (first == out.end()) return;
  const ovString rest(first, out.end());
  out.erase(first, out.end());
  for (const char byte : rest) {
    if (isRestrictedControl(byte)) {
      out += "\xEF\xBF\xBD";
    } else {
      out += byte;
    }
  }
}

}  // namespace

void ovHandler::begin(std::size_t textBytes) {
  root_ = ovXML_Element();
  current_ = ovXML_Element();
  depth_ = 0;
  budget_ = xmlTreeBudget(textBytes);
  widest_ = 0;
  failed_ = false;
}

ovXML_Element ovHandler::takeRoot() {
  current_ = ovXML_Element();
  depth_ = 0;
  return std::exchange(root_, ovXML_Element());
}

void ovHandler::charge(std::size_t bytes) {
  if (bytes > budget_) throw Stop{};
  budget_ -= bytes;
}

xercesc::InputSource* ovHandler::resolveEntity(const XMLCh* const, const XMLCh* const) {
  // The parser adopts and deletes the source. An empty one stands in for every external entity
  // and DTD, so a document can never make the engine read a file or open a connection.
  static const XMLByte kNothing[1] = {0};
  return new xercesc::MemBufInputSource(kNothing, 0, u"", false);
}

void ovHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
  if (!current_.isValid()) return;
  ovString text;
  appendText(text, {chars, length});
  charge(kXmlNodeCost + text.size());
  current_.addText(std::move(text));
}

void ovHandler::startElement(const XMLCh* const name, xercesc::AttributeList& attributes) {
  const XMLSize_t count = attributes.getLength();
  widest_ = std::max<std::size_t>(widest_, count);
  if (depth_ >= kMaxXmlDepth || count > kMaxXmlAttributes) throw Stop{};
  name_.clear();
  appendUtf8FromUtf16(name_, units(name));
  charge(kXmlNodeCost + name_.size());
  ovXML_Element element = current_.isValid() ? current_.addElement(name_) : newElement(name_);
  for (XMLSize_t i = 0; i < count; ++i) {
    name_.clear();
    appendUtf8FromUtf16(name_, units(attributes.getName(i)));
    value_.clear();
    appendText(value_, units(attributes.getValue(i)));
    charge(kXmlNodeCost + name_.size() + value_.size());
    element.addAttribute(name_, value_);
  }
  if (!root_.isValid()) root_ = element;
  current_ = std::move(element);
  ++depth_;
}

void ovHandler::endElement(const XMLCh* const) {
  if (depth_ > 0) --depth_;
  current_ = current_.parent();
}

}  // namespace Quorvel_v4
