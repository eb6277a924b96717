#include "support/request_limits.h"

#include <charconv>

namespace Quorvel_v4 {
namespace {

// The defaults leave room for real use with a wide margin: the longest medication lists seen in
// practice are about 60 drugs, a route list of a real item a handful, a problem list some dozens
// of entries. The answer's bound is many times the largest real answer (a 20-item screening on a
// national file writes under 1 MB) and small enough that a daemon with several calls at the
// bound stays within memory.
constexpr RequestLimitInfo kLimits[] = {
    {RequestLimit::kInteractionItems, "interaction-items", 300,
     "items (prescribed and prescribing) in one Interaction request"},
    {RequestLimit::kRoutesPerItem, "routes-per-item", 32,
     "RouteOfAdministration elements of one item"},
    {RequestLimit::kHealthIssues, "health-issues", 500,
     "HealthIssue elements of one request (a repeat counts once)"},
    {RequestLimit::kHealthIssueCodes, "health-issue-codes", 500,
     "HealthIssueCode elements of one request (a repeat counts once)"},
    {RequestLimit::kAllergies, "allergies", 1000,
     "allergy elements of one request (a repeat counts once)"},
    {RequestLimit::kListFilters, "list-filters", 64,
     "Company elements of the filter of one List request"},
    {RequestLimit::kContentCodes, "content-codes", 1000,
     "DrugCode, ByReference and Product elements of one Content request"},
    {RequestLimit::kPatternLength, "pattern-length", 256, "bytes of one name-search pattern"},
    {RequestLimit::kAnswerBytes, "answer-bytes", std::uint64_t{64} << 20,
     "bytes of the answer one request builds"},
};
static_assert(std::size(kLimits) == static_cast<std::size_t>(RequestLimit::kCount));

}  // namespace

std::span<const RequestLimitInfo> requestLimitTable() {
  return kLimits;
}

std::string requestLimitDefaults(std::size_t width, std::string_view indent) {
  // Every line is measured with its indent; the first one's is the caller's and is cut off.
  std::string out(indent);
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < std::size(kLimits); ++i) {
    std::string item = std::string(kLimits[i].name) + " (" +
                       std::to_string(kLimits[i].defaultValue) + ")" +
                       (i + 1 < std::size(kLimits) ? "," : "");
    const bool lineEmpty = out.size() == lineStart + indent.size();
    if (!lineEmpty && out.size() - lineStart + 1 + item.size() > width) {
      out += '\n';
      lineStart = out.size();
      out += indent;
    } else if (!lineEmpty) {
      out += ' ';
    }
    out += item;
  }
  return out.substr(indent.size()) + '\n';
}

const RequestLimitInfo& requestLimitInfo(RequestLimit limit) {
  return kLimits[static_cast<std::size_t>(limit)];
}

RequestLimits::RequestLimits() {
  for (const RequestLimitInfo& info : kLimits)
    values_[static_cast<std::size_t>(info.limit)] = info.defaultValue;
}

std::string RequestLimits::set(std::string_view name, std::uint64_t value) {
  for (const RequestLimitInfo& info : kLimits) {
    if (info.name != name) continue;
    if (value == 0) return "the limit " + std::string(name) + " must be at least 1";
    set(info.limit, value);
    return {};
  }
  return "unknown request limit: " + std::string(name);
}

std::string RequestLimits::set(std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) return "a request limit is given as NAME=VALUE";
  const std::string_view text = assignment.substr(equals + 1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return "the value of a request limit is a whole number: " + std::string(assignment);
  }
  return set(assignment.substr(0, equals), value);
}

}  // namespace Quorvel_v4
