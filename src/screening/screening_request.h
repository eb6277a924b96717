// ScreeningRequest: the prescription and the patient of one Interaction request, as parsed.
//
// Built from the request's "Interaction" element, and then from its "PatientProfile" element when
// the request has one, before any check runs; every stage reads it and none changes it, except
// that interaction writers mark when they deliver literature references. Items keep request
// order (prescribing items, then those prescribed in Interaction, then those prescribed in the
// profile); the sets and maps are ordered by identifier (and code texts by bytes), which fixes the
// order every later stage walks them in.
//
// Parsing raises ovException for what makes the request unusable: a missing "Prescribing" or
// required attribute (the tree's "Required path not found."), an unknown item or allergy element
// (messages 1037, 1038, 1039), a malformed identifier. Route misuse is recorded as a route error,
// reported later as a warning. A request beyond a limit of the call raises ovBoundExceeded
// (support/call_bounds.h) as soon as the count passes it: items of all lists together
// (interaction-items), RouteOfAdministration elements of one item, repeats included
// (routes-per-item), and what the sets of health issues, codes and allergies hold, where a repeat
// counts once (health-issues, health-issue-codes, allergies). A plain single-threaded value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "dose/dose_request.h"
#include "screening/item_kinds.h"
#include "screening/patient_profile.h"
#include "store/guid.h"
#include "support/ov_string.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

struct ItemDescriptor {
  std::string_view kindCode;  // "PRO", "GGPI", "GI", "SI", "AC" or "ACG"
  ovString name;              // as the request gave it; may be empty
  bool routeGiven = false;    // the item element had a "RouteOfAdministration" child
};

struct ItemEntry {
  ovGUID reference;
  // Routes the request gave by reference, ordered.
  std::set<ovGUID> routes;
};

struct FormGiven {
  ovString name;
  ovGUID reference;
};

struct RouteName {
  ovString name;
  ovGUID reference;  // all zero: the name has not been resolved
};

struct HealthIssueCode {
  ovString code;
  ovString codeType;
  ovString name;
  friend auto operator<=>(const HealthIssueCode& a, const HealthIssueCode& b) {
    return std::tie(a.code, a.codeType, a.name) <=> std::tie(b.code, b.codeType, b.name);
  }
  friend bool operator==(const HealthIssueCode&, const HealthIssueCode&) = default;
};

// What went wrong with the routes of the items, reported as a warning: none, a route with both a
// reference and a name, or route kinds mixed (or a route name repeated) within one item.
enum class RouteError : int { kNone = 0, kReferenceAndName = 1, kMixed = 2 };

struct ScreeningRequest {
  std::vector<ItemEntry> items;
  std::map<ovGUID, ItemDescriptor> descriptors;
  std::map<ovGUID, FormGiven> forms;
  // The dosing of each item that has one (the last "Dosing" given for a reference).
  std::map<ovGUID, DoseRequest> dosings;
  std::map<ovGUID, RouteName> routeNames;
  RouteError routeError = RouteError::kNone;

  std::set<ovGUID> healthIssues;
  std::set<HealthIssueCode> healthIssueCodes;
  // One set per kind number (item_kinds.h): substance classes, molecules, compositions, ...
  std::array<std::set<ovGUID>, kKindCount> allergies;
  // Names given with allergies to active compositions and composition groups.
  std::map<ovGUID, ItemDescriptor> allergyDescriptors;

  bool foodRequested = false;
  bool healthIssuesGiven = false;
  bool healthIssueCodesGiven = false;
  bool referencesRequested = false;
  // Set by the interaction writers when they write a literature reference.
  bool referencesDelivered = false;
  bool hideEmpty = false;
  int32_t duplicateTherapyLevel = 3;
  bool duplicateTherapySameDrug = false;
  bool duplicateIngredientRequested = false;
  bool duplicateIngredientSameDrug = false;

  std::optional<PatientProfile> profile;

  // The descriptor of an item of the request (every item list entry has one).
  const ItemDescriptor& descriptor(const ovGUID& reference) const;
};

// Parses the "Interaction" element; every member except the profile.
ScreeningRequest parseInteraction(const ovXML_Element& interaction);

// Adds what the "PatientProfile" element holds: its prescribed items, health issues, codes and
// allergies (accumulated with those of Interaction, except that the two given flags now say
// what the profile holds), then the profile itself.
void parsePatientProfile(ScreeningRequest& request, const ovXML_Element& profile);

}  // namespace Quorvel_v4
