#include "lists/off_market.h"

#include <optional>
#include <vector>

#include "store/key_order.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

constexpr std::string_view kAttribute = "offMarket";

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isTrue(std::string_view value) {
  return keys::foldedAscii(value) == "true";
}

// The offMarket value of a text that opens directly with a plain start tag: ASCII names, values
// of printable ASCII without references or markup, no repeated attribute. Such a tag reads the
// same to the parser whatever follows it, so the answer is final: true or false. Nothing when the
// tag is anything else.
std::optional<bool> plainStartTag(std::string_view text) {
  std::size_t i = 0;
  const auto name = [&]() -> std::string_view {
    const std::size_t start = i;
    if (i >= text.size() || !isNameStart(text[i])) return {};
    while (i < text.size() && isNameChar(text[i]))
      ++i;
    return text.substr(start, i - start);
  };
  const auto blanks = [&] {
    const std::size_t start = i;
    while (i < text.size() && isBlank(text[i]))
      ++i;
    return i > start;
  };

  if (text.empty() || text[i++] != '<' || name().empty()) return std::nullopt;
  std::vector<std::string_view> seen;
  std::optional<bool> offMarket;
  while (true) {
    const bool separated = blanks();
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '>' || text.substr(i, 2) == "/>") return offMarket.value_or(false);
    if (!separated) return std::nullopt;
    const std::string_view attribute = name();
    if (attribute.empty()) return std::nullopt;
    for (const std::string_view s : seen) {
      if (s == attribute) return std::nullopt;
    }
    seen.push_back(attribute);
    blanks();
    if (i >= text.size() || text[i++] != '=') return std::nullopt;
    blanks();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i++];
    const std::size_t start = i;
    while (i < text.size() && text[i] != quote) {
      // Whitespace other than blanks is normalised, references replaced and other bytes
      // checked by the parser: leave those texts to it.
      const char c = text[i];
      if (c < 0x20 || c > 0x7E || c == '&' || c == '<') return std::nullopt;
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    if (attribute == kAttribute) offMarket = isTrue(text.substr(start, i - start));
    ++i;
  }
}

}  // namespace

bool isOffMarket(std::string_view entry) {
  if (entry.find(kAttribute) == std::string_view::npos) return false;
  if (const std::optional<bool> plain = plainStartTag(entry)) return *plain;
  const ovXML_Element top = parseXmlText(entry);
  const ovXML_Attribute attribute = top.attribute(kAttribute);
  return attribute.isValid() && isTrue(attribute.value());
}

ovString withoutOffMarket(std::string_view entry) {
  static constexpr std::string_view kOpening = "offMarket=\"";
  const std::size_t start = entry.find(kOpening);
  if (start == std::string_view::npos) return ovString(entry);
  const std::size_t close = entry.find('"', start + kOpening.size());
  if (close == std::string_view::npos) return ovString(entry);
  ovString out;
  out.reserve(entry.size() - (close + 1 - start));
  out.append(entry.substr(0, start)).append(entry.substr(close + 1));
  return out;
}

}  // namespace Quorvel_v4
