#include "cds/prefetch_templates.h"

namespace Quorvel_v4 {

bool PrefetchKey::mayHold(std::string_view resourceType) const {
  for (const std::string_view type : types) {
    if (!type.empty() && type == resourceType) return true;
  }
  return false;
}

std::string percentEncoded(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const unsigned char b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> fillPrefetchTemplate(std::string_view query,
                                                const PrefetchContext& context,
                                                std::string* missing) {
  static constexpr std::string_view kOpen = "{{context.", kClose = "}}";
  std::string out;
  std::size_t at = 0;
  for (std::size_t open = query.find(kOpen); open != std::string_view::npos;
       open = query.find(kOpen, at)) {
    const std::size_t close = query.find(kClose, open);
    if (close == std::string_view::npos) break;
    const std::string_view name = query.substr(open + kOpen.size(), close - open - kOpen.size());
    const std::string* value = name == "patientId"     ? &context.patientId
                               : name == "userId"      ? &context.userId
                               : name == "encounterId" ? &context.encounterId
                                                       : nullptr;
    if (value == nullptr || value->empty()) {
      if (missing != nullptr) *missing = std::string(name);
      return std::nullopt;
    }
    out.append(query, at, open - at);
    out += percentEncoded(*value);
    at = close + kClose.size();
  }
  out.append(query, at);
  return out;
}

}  // namespace Quorvel_v4
