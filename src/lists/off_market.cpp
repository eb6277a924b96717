#include "lists/off_market.h"

#include <array>
#include <optional>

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

// Printable ASCII without references or markup. Whitespace other than blanks is normalised,
// references are replaced and other bytes are checked by the parser: values with them are left
// to it. Checked without branching per byte, since values make up most of an entry.
bool isPlainValue(std::string_view value) {
  bool bad = false;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    bad |= (c < 0x20) | (c > 0x7E) | (c == '&') | (c == '<');
  }
  return !bad;
}

bool isTrue(std::string_view value) {
  static constexpr std::string_view kTrue = "true";
  if (value.size() != kTrue.size()) return false;
  for (std::size_t i = 0; i < kTrue.size(); ++i) {
    const char c =
        value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
    if (c != kTrue[i]) return false;
  }
  return true;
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
  // Entries carry a few attributes; a tag with more is left to the parser.
  std::array<std::string_view, 16> seen;
  std::size_t seenCount = 0;
  std::optional<bool> offMarket;
  while (true) {
    const bool separated = blanks();
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '>' || text.substr(i, 2) == "/>") return offMarket.value_or(false);
    if (!separated) return std::nullopt;
    const std::string_view attribute = name();
    if (attribute.empty()) return std::nullopt;
    for (std::size_t k = 0; k < seenCount; ++k) {
      if (seen[k] == attribute) return std::nullopt;
    }
    if (seenCount == seen.size()) return std::nullopt;
    seen[seenCount++] = attribute;
    blanks();
    if (i >= text.size() || text[i++] != '=') return std::nullopt;
    blanks();
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i++];
    const std::size_t start = i;
    i = text.find(quote, start);
    if (i == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(start, i - start);
    if (!isPlainValue(value)) return std::nullopt;
    if (attribute == kAttribute) offMarket = isTrue(value);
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
