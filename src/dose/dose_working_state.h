// DoseWorkingState: what dose checking keeps while it works through the items of one screening.
//
// Owned by the screening run, so that the per-profile checks, the item procedure and the combined
// check share it; the item procedure empties what belongs to one item at the points where it is
// done with it, and nothing outlives the request. The sets are ordered by name, then reference,
// and hold each pair once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "dose/dose_request.h"
#include "store/guid.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// A way from one unit to another through the data file's Convert rows: the multiplier of each step
// (multiplied forward, divided in reverse) and the unit arrived at, spelt as the store spells it.
struct ConversionPath {
  std::vector<double> multipliers;
  ovString unit;
};

// A coded frequency as the data file states it: its dosing interval and, when stated, the period
// it refers to, in hours; `found` false when the data file does not hold it.
struct CodedFrequency {
  bool found = false;
  double intervalHours = 0;
  bool hasPeriod = false;
  double periodHours = 0;
};

struct DoseWorkingState {
  // Routes under which a requested indication is dosed, dosage forms under which the indication
  // and route are, and indications that do have profiles for the drug and route.
  std::set<NamedReference> validRoutes;
  std::set<NamedReference> validForms;
  std::set<NamedReference> validIndications;
  // A requested indication matched a profile of the item.
  bool indicationMatched = false;
  // The last indication test: -1 none yet, 0 a profile's own indication matched, 1 indications
  // were asked for and the profile was not matched by its own.
  int indicationStatus = -1;
  // One entry per applicable profile when the request gave no duration: true when the profile
  // has no duration limits.
  std::vector<bool> durationCollection;

  // The duration limits of the profile being checked, in minutes (-1 before any).
  bool minimumDurationSet = false;
  bool maximumDurationSet = false;
  double minimumDurationMinutes = -1;
  double maximumDurationMinutes = -1;

  // The coded frequencies looked up, by (description, reference): each is read once per request.
  std::map<std::pair<ovString, ovGUID>, CodedFrequency> frequencies;
  // The paths conversions found, by unit, base unit and direction (made into one text in
  // conversionKey): each is searched once per request.
  std::map<ovString, std::optional<ConversionPath>, std::less<>> conversions;
  ovString conversionKey;

  // The doses of every item by molecule and route, for the combined dose check.
  std::map<std::pair<ovGUID, ovGUID>, std::vector<DoseRequest>> combined;
};

}  // namespace Quorvel_v4
