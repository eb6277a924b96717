#include "xml/fast_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "xml/reader.h"
#include "xml/tree_budget.h"

namespace Quorvel_v4 {

namespace {

// pugixml is asked for every node kind that can hold or hide something the lenient reader would
// treat differently (comments and instructions are checked, then dropped), but not to replace
// references: the lenient reader starts a new text node at each reference, so the references
// must still be visible, and pugixml would let malformed ones through. Fragment mode keeps text
// outside the root in the tree, where it can be checked to be white space only.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_eol | pugi::parse_wconv_attribute |
                                   pugi::parse_ws_pcdata | pugi::parse_fragment;

// The copy of a request that a thread keeps between parses; larger ones are freed after use.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Names outside ASCII are declined: the two readers' tables of name characters need not agree.
bool isAsciiName(std::string_view name) {
  if (name.empty() || !isNameStart(name[0])) return false;
  for (const char c : name) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

bool startsWithXml(std::string_view text) {
  return text.size() >= 3 && (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'm' &&
         (text[2] | 0x20) == 'l';
}

// A cursor over the XML declaration, which is read here rather than by pugixml so that only the
// forms known to mean "XML 1.0 in UTF-8" are let through.
class DeclarationReader {
 public:
  explicit DeclarationReader(std::string_view text) : text_(text) {}

  // The offset just after the declaration (0 when there is none); nothing when it declares
  // another version or encoding, or is not one this reader is sure of.
  std::optional<std::size_t> read() {
    // Any other spelling of the target is a reserved one, which the body check refuses.
    if (text_.substr(0, 5) != "<?xml") return 0;
    pos_ = 5;
    if (!skipSpace()) return std::nullopt;
    std::string_view value;
    if (!pseudoAttribute("version", value) || value != "1.0") return std::nullopt;
    bool spaced = skipSpace();
    if (spaced && at("encoding")) {
      if (!pseudoAttribute("encoding", value) || !isUtf8Name(value)) return std::nullopt;
      spaced = skipSpace();
    }
    if (spaced && at("standalone")) {
      if (!pseudoAttribute("standalone", value) || (value != "yes" && value != "no")) {
        return std::nullopt;
      }
      skipSpace();
    }
    if (!at("?>")) return std::nullopt;
    return pos_ + 2;
  }

 private:
  static bool isUtf8Name(std::string_view value) {
    return value.size() == 5 && (value[0] | 0x20) == 'u' && (value[1] | 0x20) == 't' &&
           (value[2] | 0x20) == 'f' && value[3] == '-' && value[4] == '8';
  }

  bool at(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

  // True when at least one white-space character was skipped.
  bool skipSpace() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isSpace(text_[pos_]))
      ++pos_;
    return pos_ > start;
  }

  bool pseudoAttribute(std::string_view name, std::string_view& value) {
    if (!at(name)) return false;
    pos_ += name.size();
    skipSpace();
    if (!at("=")) return false;
    ++pos_;
    skipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return false;
    const char quote = text_[pos_++];
    const std::size_t end = text_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    value = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Checks every byte of the body once, before pugixml sees it, for what pugixml would let through
// but the lenient reader would not, or would read differently: bytes that are not UTF-8 or not
// XML 1.0 characters, the line ends only XML 1.1 knows (U+0085, U+2028), markup declarations
// ("<!" other than a comment or CDATA section), and any further XML declaration.
// Bytes that need no further look: printable ASCII other than '<', and the white space XML 1.0
// allows.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[c] = c != '<';
  plain['\t'] = plain['\n'] = plain['\r'] = true;
  return plain;
}();

bool bodyIsPlain(std::string_view body) {
  const auto* s = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t n = body.size();
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < n && s[i] >= low && s[i] <= high;
  };
  for (std::size_t i = 0; i < n;) {
    while (i < n && kPlainByte[s[i]])
      ++i;
    if (i == n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (c == '<' && i + 1 < n) {
        const std::string_view rest = body.substr(i + 2);
        if (s[i + 1] == '!' && rest.substr(0, 2) != "--" && rest.substr(0, 7) != "[CDATA[") {
          return false;
        }
        if (s[i + 1] == '?' && startsWithXml(rest)) return false;
      }
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!continuation(i + 1)) return false;
      if (c == 0xC2 && s[i + 1] == 0x85) return false;  // U+0085
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
      if (!continuation(i + 1, low, high) || !continuation(i + 2)) return false;
      if (c == 0xE2 && s[i + 1] == 0x80 && s[i + 2] == 0xA8) return false;  // U+2028
      if (c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) return false;  // U+FFFE, U+FFFF
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
      if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3)) {
        return false;
      }
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool isXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(ovString& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Replaces the reference that starts at text[pos] ('&') and appends its character to `out`.
// Returns the offset after the reference, or 0 when it is not a predefined entity or a
// reference to an XML 1.0 character (no document read here declares entities of its own).
std::size_t appendReference(std::string_view text, std::size_t pos, ovString& out) {
  const std::size_t end = text.find(';', pos);
  if (end == std::string_view::npos) return 0;
  const std::string_view name = text.substr(pos + 1, end - pos - 1);
  static constexpr std::pair<std::string_view, char> kPredefined[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, replacement] : kPredefined) {
    if (name == entity) {
      out += replacement;
      return end + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t code = 0;
  for (const char d : digits) {
    std::uint32_t value;
    if (d >= '0' && d <= '9') {
      value = static_cast<std::uint32_t>(d - '0');
    } else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') {
      value = static_cast<std::uint32_t>((d | 0x20) - 'a' + 10);
    } else {
      return 0;
    }
    code = code * (hex ? 16 : 10) + value;
    if (code > 0x10FFFF) return 0;
  }
  if (!isXmlChar(code)) return 0;
  appendUtf8(out, code);
  return end + 1;
}

// Builds our tree from pugixml's, without recursion, checking on the way what pugixml does not.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t textBytes) : budget_(xmlTreeBudget(textBytes)) {}

  // The root built from `document`, or nothing when any part of it is declined.
  std::optional<ovXML_Element> build(const pugi::xml_document& document) {
    pugi::xml_node top;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
      switch (node.type()) {
        case pugi::node_element:
          if (top) return std::nullopt;  // a second root
          top = node;
          break;
        case pugi::node_pcdata:
          for (const char* c = node.value(); *c != '\0'; ++c) {
            if (!isSpace(*c)) return std::nullopt;
          }
          break;
        case pugi::node_comment:
        case pugi::node_pi:
          if (!droppedNodeIsWellFormed(node)) return std::nullopt;
          break;
        default:
          return std::nullopt;
      }
    }
    if (!top) return std::nullopt;

    ovXML_Element root;
    if (!startElement(top, root, ovXML_Element())) return std::nullopt;
    ovXML_Element current = root;
    std::size_t depth = 1;
    pugi::xml_node node = top.first_child();
    while (node) {
      bool descend = false;
      switch (node.type()) {
        case pugi::node_element: {
          if (depth >= kMaxXmlDepth) return std::nullopt;
          ovXML_Element element;
          if (!startElement(node, element, current)) return std::nullopt;
          if (node.first_child()) {
            current = std::move(element);
            ++depth;
            descend = true;
          }
          break;
        }
        case pugi::node_pcdata:
          if (!addCharacterData(node.value(), current)) return std::nullopt;
          break;
        case pugi::node_cdata:
          if (!addText(node.value(), current)) return std::nullopt;
          break;
        case pugi::node_comment:
        case pugi::node_pi:
          if (!droppedNodeIsWellFormed(node)) return std::nullopt;
          break;
        default:
          return std::nullopt;
      }
      if (descend) {
        node = node.first_child();
        continue;
      }
      while (!node.next_sibling()) {
        node = node.parent();
        if (node == top) return root;
        current = current.parent();
        --depth;
      }
      node = node.next_sibling();
    }
    return root;
  }

 private:
  bool charge(std::size_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  bool startElement(const pugi::xml_node& node, ovXML_Element& element,
                    const ovXML_Element& parent) {
    const std::string_view name = node.name();
    if (!isAsciiName(name) || !charge(kXmlNodeCost + name.size())) return false;
    element = parent.isValid() ? parent.addElement(name) : newElement(name);
    reserveLists(node, element);
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      const std::string_view attributeName = attribute.name();
      if (!isAsciiName(attributeName)) return false;
      if (element.attribute(attributeName).isValid()) return false;  // a repeated attribute
      std::string_view value = attribute.value();
      if (std::any_of(value.begin(), value.end(), [](char c) { return c == '&' || c == '<'; })) {
        if (!decodeAttributeValue(value)) return false;
        value = value_;
      }
      if (!charge(kXmlNodeCost + attributeName.size() + value.size())) return false;
      element.addAttribute(attributeName, value);
    }
    return true;
  }

  // Sizes the element's lists from pugixml's node, so that filling them allocates once each.
  // Character data split at references needs more text nodes; the lists then grow as usual.
  static void reserveLists(const pugi::xml_node& node, const ovXML_Element& element) {
    std::size_t attributes = 0, elements = 0, children = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      ++attributes;
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      switch (child.type()) {
        case pugi::node_element:
          ++elements;
          ++children;
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          ++children;
          break;
        default:
          break;
      }
    }
    element.reserve(attributes, elements, children);
  }

  // Replaces the references of an attribute value into value_; pugixml has already turned its
  // white space into spaces.
  bool decodeAttributeValue(std::string_view raw) {
    value_.clear();
    std::size_t i = 0;
    while (i < raw.size()) {
      std::size_t special = i;
      while (special < raw.size() && raw[special] != '&' && raw[special] != '<')
        ++special;
      value_.append(raw.substr(i, special - i));
      if (special == raw.size()) break;
      if (raw[special] == '<') return false;
      i = appendReference(raw, special, value_);
      if (i == 0) return false;
    }
    return true;
  }

  // Character data between two pieces of markup, line ends already normalised. The lenient
  // reader hands it over in pieces: one up to the first reference, then one for each reference
  // with the plain text that follows it.
  bool addCharacterData(std::string_view raw, const ovXML_Element& parent) {
    std::size_t i = 0;
    while (i < raw.size()) {
      ovString text;
      if (raw[i] == '&') {
        i = appendReference(raw, i, text);
        if (i == 0) return false;
      }
      std::size_t next = i;
      for (; next < raw.size() && raw[next] != '&'; ++next) {
        // The end of a CDATA section may not stand in character data; a reference is never
        // part of it, so looking back in the raw text is enough.
        if (raw[next] == '>' && next >= 2 && raw[next - 1] == ']' && raw[next - 2] == ']') {
          return false;
        }
      }
      text.append(raw.substr(i, next - i));
      i = next;
      if (!addText(std::move(text), parent)) return false;
    }
    return true;
  }

  bool addText(ovString text, const ovXML_Element& parent) {
    if (!charge(kXmlNodeCost + text.size())) return false;
    parent.addText(std::move(text));
    return true;
  }

  static bool droppedNodeIsWellFormed(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pi) return isAsciiName(node.name());
    const std::string_view comment = node.value();
    return comment.find("--") == std::string_view::npos &&
           (comment.empty() || comment.back() != '-');
  }

  std::size_t budget_;
  ovString value_;  // scratch for attribute values
};

}  // namespace

std::optional<ovXML_Element> readXmlFast(std::string_view text) {
  const std::optional<std::size_t> bodyStart = DeclarationReader(text).read();
  if (!bodyStart) return std::nullopt;
  const std::string_view body = text.substr(*bodyStart);
  // pugixml would skip a byte-order mark at the start of what it is given: before the body that
  // is the lenient reader's business (it senses the encoding from it), after a declaration it
  // is text outside the root.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!bodyIsPlain(body)) return std::nullopt;

  // pugixml parses in place, so it gets a copy of the body, in a buffer each thread keeps for
  // the next request unless it grew large.
  thread_local std::string buffer;
  buffer.assign(body);
  struct Trim {
    ~Trim() {
      if (buffer.capacity() > kKeptBufferBytes) std::string().swap(buffer);
    }
  } trim;
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer_inplace(
      buffer.data(), buffer.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) return std::nullopt;
  return TreeBuilder(text.size()).build(document);
}

}  // namespace Quorvel_v4
