#include "xml/escape.h"

#include "xml/reader.h"

namespace Quorvel_v4 {

namespace {

// The replacement for a byte among the five special characters, or null.
const char* entityFor(char byte) {
  switch (byte) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// The replacement for the byte at `i` when it would end a text or a double-quoted value, or
// null: '"', '&', '<', and a '>' that closes "]]>", which may not stand in character data.
const char* markupEntityFor(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '"':
    case '&':
    case '<':
      return entityFor(text[i]);
    case '>':
      return i >= 2 && text[i - 1] == ']' && text[i - 2] == ']' ? "&gt;" : nullptr;
    default:
      return nullptr;
  }
}

const char* anyEntityFor(std::string_view text, std::size_t i) {
  return entityFor(text[i]);
}

template <const char* (*Entity)(std::string_view, std::size_t)>
void appendEscaped(ovString& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t plain = 0;  // start of the run of bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const char* entity = Entity(text, i)) {
      out.append(text, plain, i - plain);
      out += entity;
      plain = i + 1;
    }
  }
  out.append(text, plain, text.size() - plain);
}

}  // namespace

void appendEscapedXml(ovString& out, std::string_view text) {
  appendEscaped<anyEntityFor>(out, text);
}

ovString escapeMarkup(std::string_view text) {
  ovString out;
  appendEscaped<markupEntityFor>(out, text);
  return out;
}

ovString escapeXml(std::string_view text) {
  ovString out;
  appendEscapedXml(out, text);
  return out;
}

bool hasWarning(std::string_view fragment, std::string_view id) {
  try {
    ovString wrapped;
    wrapped.reserve(fragment.size() + 13);
    wrapped += "<Root>";
    wrapped += fragment;
    wrapped += "</Root>";
    const ovXML_Element root = parseXmlText(wrapped);
    for (const ovXML_Element& element : root.elements()) {
      if (element.name() != "Warning") continue;
      const ovXML_Attribute attribute = element.attribute("id");
      if (attribute.isValid() && attribute.value() == id) return true;
    }
    return false;
  } catch (...) {
    return false;  // only an allocation failure gets here; the answer is then "not found"
  }
}

}  // namespace Quorvel_v4
