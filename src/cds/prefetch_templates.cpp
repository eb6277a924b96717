/*
 * Checks which resource types a prefetch key may hold, and fills a query template's
 * {{context.NAME}} placeholders with percent-encoded call context, copying the text between them
 * unchanged.
 */
#include "cds/prefetch_templates.h"

#include "support/percent_encoding.h"

namespace Quorvel_v4 {

bool PrefetchKey::mayHold(std::string_view resourceType) const {
  for (const std::string_view type : types) {
    // Empty slots of the fixed three-element types array are skipped, so an empty resourceType
    // never matches.
    if (!type.empty() && type == resourceType) return true;
  }
  return false;
}

std::optional<std::string> fillPrefetchTemplate(std::string_view query,
                                                const PrefetchContext& context,
                                                std::string* missing) {
  static constexpr std::string_view kOpen = "{{context.", kClose = "}}";
  std::string out;
  std::size_t at = 0;
  // Each search resumes after the last closing braces; an opening without a closing stops the
  // loop, and the rest, that placeholder included, is copied literally.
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
    out += percentEncode(*value);
    at = close + kClose.size();
  }
  out.append(query, at);
  return out;
}

}  // namespace Quorvel_v4
