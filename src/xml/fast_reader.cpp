#include "xml/fast_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_scan.h"
#include "xml/reader.h"
#include "xml/tree_budget.h"

namespace Quorvel_v4 {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool startsWithXml(std::string_view text) {
  return text.size() >= 3 && (text[0] | 0x20) == 'x' && (text[1] | 0x20) == 'm' &&
         (text[2] | 0x20) == 'l';
}

// A cursor over the XML declaration: only the forms known to mean "XML 1.0 in UTF-8" are let
// through.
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

// What an attribute value cannot hold as it stands: references, '<', and white space that
// becomes a space.
constexpr auto kAttributeSpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char b : {'&', '<', '\r', '\n', '\t'})
    special[b] = true;
  return special;
}();

// Bytes that need a further look: all but printable ASCII other than '<' and the white space
// XML 1.0 allows.
constexpr auto kUnplainByte = [] {
  std::array<bool, 256> unplain{};
  for (int c = 0; c < 256; ++c)
    unplain[c] = !((c >= 0x20 && c < 0x80 && c != '<') || c == '\t' || c == '\n' || c == '\r');
  return unplain;
}();

// The first offset from `i` whose byte is not plain, or `n`.
std::size_t skipPlainBytes(const unsigned char* s, std::size_t i, std::size_t n) {
  using namespace byte_scan;
  return findByte(s, i, n, kUnplainByte, [](std::uint64_t w) {
    return (highBytes(w) | controlBytes(w) | bytesEqual(w, '<')) != 0;
  });
}

// Checks every byte of the body once, before the body is read, for what the body reader does not
// look at again but the lenient reader would refuse or read differently: bytes that are not UTF-8
// or not XML 1.0 characters, the line ends only XML 1.1 knows (U+0085, U+2028), markup declarations
// ("<!" other than a comment or CDATA section), and any further XML declaration.
bool bodyIsPlain(std::string_view body) {
  const auto* s = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t n = body.size();
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < n && s[i] >= low && s[i] <= high;
  };
  for (std::size_t i = 0; i < n;) {
    i = skipPlainBytes(s, i, n);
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

// Reads the body (what follows the declaration) straight into our tree in one pass, without
// recursion, and declines at the first thing that is not plain well-formed XML. bodyIsPlain has
// already vouched for every byte: UTF-8, XML 1.0 characters, no markup declaration but comments
// and CDATA sections, no further XML declaration.
class BodyReader {
 public:
  BodyReader(std::string_view body, std::size_t textBytes, ovXmlSink& sink)
      : s_(body), budget_(xmlTreeBudget(textBytes)), sink_(sink) {}

  // False when any part of the body is declined.
  bool read() {
    if (!skipMisc() || !startsElement()) return false;
    bool empty = false;
    if (!startElement(empty)) return false;
    if (!empty && !readContent()) return false;
    return skipMisc() && pos_ == s_.size();
  }

 private:
  bool at(std::string_view word) const { return s_.compare(pos_, word.size(), word) == 0; }

  bool startsElement() const {
    return pos_ + 1 < s_.size() && s_[pos_] == '<' && isNameStart(s_[pos_ + 1]);
  }

  // True when at least one white-space character was skipped.
  bool skipSpace() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && isSpace(s_[pos_]))
      ++pos_;
    return pos_ > start;
  }

  // White space, comments and processing instructions, as before and after the root.
  bool skipMisc() {
    for (;;) {
      skipSpace();
      if (at("<!--")) {
        if (!skipComment()) return false;
      } else if (at("<?")) {
        if (!skipInstruction()) return false;
      } else {
        return true;
      }
    }
  }

  // At "<!--": a comment holds no "--" and does not end in '-'.
  bool skipComment() {
    const std::size_t end = s_.find("--", pos_ + 4);
    if (end == std::string_view::npos || end + 2 >= s_.size() || s_[end + 2] != '>') return false;
    pos_ = end + 3;
    return true;
  }

  // At "<?": an ASCII target (bodyIsPlain refused the reserved ones), then "?>" or white space
  // and anything up to "?>".
  bool skipInstruction() {
    pos_ += 2;
    if (readName().empty()) return false;
    if (!at("?>")) {
      if (!skipSpace()) return false;
      const std::size_t end = s_.find("?>", pos_);
      if (end == std::string_view::npos) return false;
      pos_ = end;
    }
    pos_ += 2;
    return true;
  }

  // An ASCII name at pos_, or an empty view when there is none. A name that goes on with a
  // character outside ASCII ends early, and whatever expects the next delimiter declines it.
  std::string_view readName() {
    const std::size_t start = pos_;
    if (pos_ >= s_.size() || !isNameStart(s_[pos_])) return {};
    ++pos_;
    while (pos_ < s_.size() && isNameChar(s_[pos_]))
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  bool charge(std::size_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  // At '<' and a name start: the start tag with its attributes. `empty` tells "<A/>" from "<A>".
  bool startElement(bool& empty) {
    ++pos_;
    const std::string_view name = readName();
    if (!charge(kXmlNodeCost + name.size())) return false;
    attributes_.clear();
    for (;;) {
      const bool spaced = skipSpace();
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == '>' || at("/>")) break;
      if (!spaced) return false;
      const std::string_view attributeName = readName();
      if (attributeName.empty()) return false;
      skipSpace();
      if (!at("=")) return false;
      ++pos_;
      skipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
      const char quote = s_[pos_++];
      const std::size_t end = s_.find(quote, pos_);
      if (end == std::string_view::npos) return false;
      const std::string_view raw = s_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (attributes_.size() == kMaxXmlAttributes) return false;
      Attribute& attribute = attributes_.emplace_back();
      attribute.name = attributeName;
      if (!readAttributeValue(raw, attribute)) return false;
      if (!charge(kXmlNodeCost + attributeName.size() + attribute.value().size())) return false;
    }
    if (repeatsAnAttribute()) return false;
    empty = s_[pos_] == '/';
    pos_ += empty ? 2 : 1;
    sink_.openElement(name, attributes_.size());
    for (const Attribute& attribute : attributes_)
      sink_.attribute(attribute.name, attribute.value());
    if (empty) {
      sink_.closeElement();
    } else {
      open_.push_back(name);
    }
    return true;
  }

  // Whether two attributes of the start tag just read share a name, which the lenient reader
  // refuses. A tag with a handful of attributes compares every pair, which costs less than
  // sorting; beyond kFewAttributes the names are sorted, so that a tag as wide as
  // kMaxXmlAttributes costs n log n comparisons rather than half a million.
  bool repeatsAnAttribute() {
    const std::size_t count = attributes_.size();
    if (count <= kFewAttributes) {
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (attributes_[i].name == attributes_[j].name) return true;
        }
      }
      return false;
    }
    names_.clear();
    for (const Attribute& attribute : attributes_)
      names_.push_back(attribute.name);
    std::sort(names_.begin(), names_.end());
    return std::adjacent_find(names_.begin(), names_.end()) != names_.end();
  }

  // Up to this many attributes a tag is checked for repeated names pair by pair.
  static constexpr std::size_t kFewAttributes = 16;

  struct Attribute {
    std::string_view name;
    std::string_view raw;  // the value as it stands in the text
    bool changed = false;  // then the value is `decoded`
    ovString decoded;

    std::string_view value() const { return changed ? std::string_view(decoded) : raw; }
  };

  // The normalised value: each white-space character a space (a CR LF pair one space), each
  // reference replaced. A value with neither stays a view of the text.
  static bool readAttributeValue(std::string_view raw, Attribute& attribute) {
    using namespace byte_scan;
    const std::size_t special =
        findByte(reinterpret_cast<const unsigned char*>(raw.data()), 0, raw.size(),
                 kAttributeSpecial, [](std::uint64_t w) {
                   return (controlBytes(w) | bytesEqual(w, '<') | bytesEqual(w, '&')) != 0;
                 });
    attribute.raw = raw;
    if (special == raw.size()) return true;
    attribute.changed = true;
    ovString& out = attribute.decoded;
    out.clear();
    out.append(raw.substr(0, special));
    for (std::size_t i = special; i < raw.size();) {
      const char c = raw[i];
      if (c == '<') return false;
      if (c == '&') {
        i = appendReference(raw, i, out);
        if (i == 0) return false;
        continue;
      }
      if (c == '\r' || c == '\n' || c == '\t') {
        out += ' ';
        i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        continue;
      }
      out += c;
      ++i;
    }
    return true;
  }

  // The content of the root, whose start tag has been read, through its end tag.
  bool readContent() {
    for (;;) {
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] != '<') {
        if (!readCharacterData()) return false;
        continue;
      }
      if (at("</")) {
        pos_ += 2;
        if (readName() != open_.back()) return false;
        skipSpace();
        if (!at(">")) return false;
        ++pos_;
        open_.pop_back();
        sink_.closeElement();
        if (open_.empty()) return true;
      } else if (at("<!--")) {
        if (!skipComment()) return false;
      } else if (at("<![CDATA[")) {
        const std::size_t start = pos_ + 9;
        const std::size_t end = s_.find("]]>", start);
        if (end == std::string_view::npos) return false;
        pos_ = end + 3;
        text_.clear();
        appendNormalised(text_, s_.substr(start, end - start));
        if (!addText()) return false;
      } else if (at("<?")) {
        if (!skipInstruction()) return false;
      } else if (startsElement()) {
        if (open_.size() >= kMaxXmlDepth) return false;
        bool empty = false;
        if (!startElement(empty)) return false;
      } else {
        return false;
      }
    }
  }

  // Character data up to the next markup, line ends normalised. The lenient reader hands it over
  // in pieces: one up to the first reference, then one for each reference with the plain text
  // that follows it.
  bool readCharacterData() {
    std::size_t end = s_.find('<', pos_);
    if (end == std::string_view::npos) return false;  // no end tag follows
    const std::string_view raw = s_.substr(pos_, end - pos_);
    pos_ = end;
    // The end of a CDATA section may not stand in character data.
    if (raw.find("]]>") != std::string_view::npos) return false;
    std::size_t i = 0;
    while (i < raw.size()) {
      text_.clear();
      if (raw[i] == '&') {
        i = appendReference(raw, i, text_);
        if (i == 0) return false;
      }
      std::size_t next = raw.find('&', i);
      if (next == std::string_view::npos) next = raw.size();
      appendNormalised(text_, raw.substr(i, next - i));
      i = next;
      if (!addText()) return false;
    }
    return true;
  }

  // CR LF and a lone CR each become LF.
  static void appendNormalised(ovString& out, std::string_view raw) {
    std::size_t cr = raw.find('\r');
    if (cr == std::string_view::npos) {
      out.append(raw);
      return;
    }
    std::size_t i = 0;
    while (cr != std::string_view::npos) {
      out.append(raw.substr(i, cr - i));
      out += '\n';
      i = cr + (cr + 1 < raw.size() && raw[cr + 1] == '\n' ? 2 : 1);
      cr = raw.find('\r', i);
    }
    out.append(raw.substr(i));
  }

  // Hands text_ to the sink, which may take it.
  bool addText() {
    if (!charge(kXmlNodeCost + text_.size())) return false;
    sink_.text(text_);
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t budget_;
  ovXmlSink& sink_;
  std::vector<Attribute> attributes_;    // of the start tag being read
  std::vector<std::string_view> names_;  // their names, sorted, for a tag with many
  std::vector<std::string_view> open_;   // the names of the open elements, the innermost last
  ovString text_;                        // the piece of character data being read
};

// Builds our tree.
class TreeSink final : public ovXmlSink {
 public:
  ovXML_Element root;

  void openElement(std::string_view name, std::size_t attributeCount) override {
    current_ = current_.isValid() ? current_.addElement(name) : newElement(name);
    if (!root.isValid()) root = current_;
    if (attributeCount > 0) current_.reserve(attributeCount, 0, 0);
  }
  void attribute(std::string_view name, std::string_view value) override {
    current_.addAttribute(name, value);
  }
  void text(ovString& text) override { current_.addText(std::move(text)); }
  void closeElement() override { current_ = current_.parent(); }

 private:
  ovXML_Element current_;
};

}  // namespace

bool readXmlFast(std::string_view text, ovXmlSink& sink) {
  const std::optional<std::size_t> bodyStart = DeclarationReader(text).read();
  if (!bodyStart) return false;
  const std::string_view body = text.substr(*bodyStart);
  // A byte-order mark before the body is the lenient reader's business (it senses the encoding
  // from it); after a declaration it is text outside the root.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return false;
  if (!bodyIsPlain(body)) return false;
  return BodyReader(body, text.size(), sink).read();
}

std::optional<ovXML_Element> readXmlFast(std::string_view text) {
  TreeSink tree;
  if (!readXmlFast(text, tree)) return std::nullopt;
  return tree.root;
}

}  // namespace Quorvel_v4
