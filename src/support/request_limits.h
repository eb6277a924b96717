// RequestLimits: how much work one request may ask of an engine.
//
// Every dimension of a request that a client controls and that the answer or the work grows
// with faster than the text it costs to send (items screened against each other, routes per
// item, health issues, allergies, filters, drug codes, search patterns) has a named limit here,
// with a default generous for real use: a patient on 60 medicines with a long problem list, a
// national knowledge file. The answer's size is bounded too. Hosts change them by name
// ("interaction-items=400"); the command line, the C API and the daemon take the same names.
//
// A plain value; copy it freely between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Quorvel_v4 {

enum class RequestLimit : std::uint8_t {
  kInteractionItems,  // prescribed and prescribing items of one Interaction request
  kRoutesPerItem,     // "RouteOfAdministration" elements of one item
  kHealthIssues,      // "HealthIssue" references of a request
  kHealthIssueCodes,  // "HealthIssueCode" elements of a request
  kAllergies,         // allergy elements of a request
  kListFilters,       // filter elements of one List request
  kContentCodes,      // "DrugCode" and other look-ups of one Content request
  kPatternLength,     // bytes of one name-search pattern
  kAnswerBytes,       // bytes of the answer a request builds
  kCount
};

struct RequestLimitInfo {
  RequestLimit limit;
  std::string_view name;  // as hosts and messages name it
  std::uint64_t defaultValue;
  std::string_view meaning;  // one line for help texts and documents
};

// Every limit, in the order of the enumeration.
std::span<const RequestLimitInfo> requestLimitTable();

// "name (default), name (default), ..." for help texts, in lines of at most `width` bytes, each
// line after the first starting with `indent`; ends with a line feed.
std::string requestLimitDefaults(std::size_t width, std::string_view indent);
const RequestLimitInfo& requestLimitInfo(RequestLimit limit);

class RequestLimits {
 public:
  // Every limit at its default.
  RequestLimits();

  std::uint64_t operator[](RequestLimit limit) const {
    return values_[static_cast<std::size_t>(limit)];
  }
  void set(RequestLimit limit, std::uint64_t value) {
    values_[static_cast<std::size_t>(limit)] = value;
  }

  // Sets the limit `name` (a name of the table) to `value`, which must be at least 1. Returns
  // an empty text, or what is wrong.
  std::string set(std::string_view name, std::uint64_t value);
  // The same from "NAME=VALUE", as command lines give it.
  std::string set(std::string_view assignment);

 private:
  std::array<std::uint64_t, static_cast<std::size_t>(RequestLimit::kCount)> values_;
};

}  // namespace Quorvel_v4
