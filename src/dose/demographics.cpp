/*
 * Decides whether a dose profile fits the patient, and which of the fitting candidates an item
 * reports. profileApplies places the patient in one of four demographic classes by age band and
 * gender, then tests the weight band or, failing that, the BSA band. It also flags per-kg or
 * per-m2 dosing and turns limit texts that all hold the same code into a verdict warning.
 * choosePreferredProfile first sorts candidates by initial or maintenance status, then into 18
 * buckets by band, basis and duration, and answers from the first non-empty bucket.
 */
#include "dose/demographics.h"

#include <array>
#include <cmath>

#include "dose/dose_numbers.h"
#include "dose/dose_warnings.h"
#include "dose/unit_conversion.h"
#include "store/key_order.h"

namespace Quorvel_v4 {
namespace {

enum class Verdict { kNone, kContraindicated, kComplex, kNoRecommendation };

// All four limit texts must be present and read the same code: "0","0","0","0" is contraindicated,
// while "0","0","0","5" gives no verdict.
Verdict verdictOf(const DoseProfile& p) {
  const std::string_view texts[] = {p.minDailyValue, p.maxDailyValue, p.absDailyValue,
                                    p.maxSingleValue};
  for (const std::string_view t : texts) {
    if (t.empty()) return Verdict::kNone;
  }
  const auto all = [&](double v) {
    for (const std::string_view t : texts) {
      if (leadingNumber(t) != v) return false;
    }
    return true;
  };
  if (all(0)) return Verdict::kContraindicated;
  if (all(-1)) return Verdict::kComplex;
  if (all(-2)) return Verdict::kNoRecommendation;
  return Verdict::kNone;
}

int genderCode(std::string_view text) {
  // Case-folded "m" is 1 and "f" is 2; anything else is 0, meaning no gender, which the class
  // tests below treat as a wildcard.
  return keys::equalFolded(text, "m") ? 1 : keys::equalFolded(text, "f") ? 2 : 0;
}

}  // namespace

// Returns a default Applicability, with applies false, when no demographic class fits or the
// patient falls outside the weight or BSA band.
Applicability profileApplies(const DoseContext& context, const DoseProfile& profile,
                             bool acceptable) {
  Applicability a;
  const PatientProfile& patient = *context.patient;
  // An age in days; 0 means not given. Bounded, as a request's age is only bounded by reading.
  const int64_t ageDays =
      patient.age > 0 ? static_cast<int64_t>(std::trunc(std::min(patient.age, 1e12) * 365)) : 0;
  const int gender = patient.gender;
  // The patient weight that matches the profile's weight basis.
  const double weight = profile.idealWeight  ? patient.ibw
                        : profile.leanWeight ? patient.lbw
                                             : patient.weight;
  const int profileGender = genderCode(profile.gender);
  const bool ageGiven = ageDays != 0;
  const bool noBand = profile.ageFrom == 0 && profile.ageTo == 0;
  // With no age given, ageDays is 0, so inBand holds only for a band that starts at 0.
  const bool inBand = ageDays >= 0 && static_cast<uint64_t>(ageDays) >= profile.ageFrom &&
                      static_cast<uint64_t>(ageDays) <= profile.ageTo;

  // Class 1: age and gender both match. Class 2: age in band with gender unknown on either side.
  // Class 3: gender matches with no band or no age. Class 4: the patient gave neither, or the
  // profile restricts neither. For example, a 30-year-old man against an in-band "f" profile fits
  // none and returns.
  int demographicClass = 0;
  if (ageGiven && gender != 0 && gender == profileGender && inBand) {
    demographicClass = 1;
  } else if (ageGiven && inBand && (profileGender == 0 || gender == 0)) {
    demographicClass = 2;
  } else if (gender != 0 && gender == profileGender && (noBand || !ageGiven)) {
    demographicClass = 3;
  } else if ((!ageGiven && gender == 0) || (noBand && profileGender == 0)) {
    demographicClass = 4;
  } else {
    return a;
  }

  const double weightFrom = leadingNumber(profile.weightFrom);
  const double weightTo = leadingNumber(profile.weightTo);
  // The weight band is used only when the weight and both bounds are positive; otherwise the BSA
  // band is tried under the same rule. Both bands are inclusive.
  if (weight > 0 && weightFrom > 0 && weightTo > 0) {
    if (weight < weightFrom || weight > weightTo) return a;
    // acceptable sets only the matched flags; applies does not depend on it.
    if (acceptable) a.weightBandMatched = true;
  } else {
    const double bsaFrom = leadingNumber(profile.bsaFrom);
    const double bsaTo = leadingNumber(profile.bsaTo);
    if (patient.bsa > 0 && bsaFrom > 0 && bsaTo > 0) {
      if (patient.bsa < bsaFrom || patient.bsa > bsaTo) return a;
      if (acceptable) a.bsaBandMatched = true;
    }
  }
  a.applies = true;

  const auto eitherUnitIs = [&](std::string_view unit) {
    return keys::equalFolded(profile.minDailyUnit, unit) ||
           keys::equalFolded(profile.maxDailyUnit, unit);
  };
  // Either daily unit being "mg/kg" (case folded) marks per-kg dosing. Per-m2 is tested only when
  // per-kg was not chosen.
  if (weight > 0 && eitherUnitIs("mg/kg") && acceptable) {
    a.perKg = true;
  } else if (patient.bsa > 0 && eitherUnitIs("mg/m2") && acceptable) {
    a.perSquareMetre = true;
  }

  switch (verdictOf(profile)) {
    case Verdict::kContraindicated:
      // Classes 1 and 3 matched on gender, so the contraindication names the gender; class 2 names
      // the age; class 4 gets the generic group warning.
      if (demographicClass == 1 || demographicClass == 3) {
        addGenderContraindication(a.verdict, gender);
      } else if (demographicClass == 2) {
        addAgeContraindication(a.verdict, ageDays);
      } else {
        a.verdict.addMessage("IDS_CONTRAINDICATED_DEMO_GROUP_WARNING", 1094);
      }
      break;
    case Verdict::kNoRecommendation:
      a.verdict.addMessage("IDS_DOSE_NO_RECOMMENDATION_WARNING", 1095);
      break;
    case Verdict::kComplex:
      a.verdict.addMessage("IDS_DOSE_COMPLEX_WARNING", 1096);
      break;
    case Verdict::kNone:
      break;
  }
  return a;
}

PreferredProfile choosePreferredProfile(const std::vector<DoseCandidate>& candidates,
                                        int32_t initialDose, int32_t maintenanceDose) {
  // List 0 is preferred over 1, and 1 over 2. With initialDose 1, initial profiles come first;
  // those that are neither initial, maintenance nor only-flagged come next; the rest go last.
  // Without either request flag: plain profiles, then maintenance-only, then initial-only.
  // initialDose is tested first, so it wins when both are 1.
  std::array<std::vector<const DoseCandidate*>, 3> lists;
  for (const DoseCandidate& c : candidates) {
    const bool onlyInitial = c.warnings.holds("IDS_DOSE_INITIAL_ONLY_WARNING");
    const bool onlyMaintenance = c.warnings.holds("IDS_DOSE_MAINTENANCE_ONLY_WARNING");
    std::size_t list;
    if (initialDose == 1) {
      list = c.initialProfile ? 0 : c.maintenanceProfile || onlyMaintenance || onlyInitial ? 2 : 1;
    } else if (maintenanceDose == 1) {
      list = c.maintenanceProfile ? 0 : c.initialProfile || onlyMaintenance || onlyInitial ? 2 : 1;
    } else {
      list = !onlyInitial && !onlyMaintenance ? 0 : onlyMaintenance ? 1 : 2;
    }
    lists[list].push_back(&c);
  }
  const std::vector<const DoseCandidate*>* used = nullptr;
  for (const auto& l : lists) {
    if (!l.empty()) {
      used = &l;
      break;
    }
  }
  PreferredProfile answer;
  // No candidates at all gives the default answer: a single space, no name and count 0.
  if (used == nullptr) return answer;

  // 3 groups by band, each of 6 buckets by basis and duration.
  std::array<std::vector<const DoseCandidate*>, 18> buckets;
  for (const DoseCandidate* c : *used) {
    const std::size_t group = c->weightBandMatched ? 0 : c->bsaBandMatched ? 1 : 2;
    const std::size_t basis = c->perKg ? 0 : c->perSquareMetre ? 1 : 2;
    // Index = group*6 + basis*2 + duration. For example, weight band matched (0), per m2 (1) and
    // duration failed (1) gives 3. Buckets are scanned by index, so band weighs most, then basis,
    // then duration.
    buckets[group * 6 + basis * 2 + (c->durationAcceptable ? 0 : 1)].push_back(c);
  }
  for (const auto& bucket : buckets) {
    if (bucket.empty()) continue;
    const DoseCandidate* chosen = nullptr;
    std::size_t weightCandidates = 0;
    std::size_t bsaCandidates = 0;
    // A weight-warning candidate always takes over, and the last one is chosen. BSA-warning
    // candidates count only until a weight one appears. Plain candidates are chosen only while
    // neither kind has been seen. The first candidate always sets chosen.
    for (const DoseCandidate* c : bucket) {
      if (c->warnings.holds("IDS_DOSE_BY_WEIGHT_WARNING")) {
        chosen = c;
        ++weightCandidates;
      } else if (c->warnings.holds("IDS_DOSE_BY_BSA_WARNING")) {
        if (weightCandidates == 0) {
          chosen = c;
          ++bsaCandidates;
        }
      } else if (weightCandidates == 0 && bsaCandidates == 0) {
        chosen = c;
      }
    }
    // count is the number of candidates of the winning kind. A count above 1 makes checkItem
    // replace its warnings with the multiple-profiles warning.
    answer.count = weightCandidates > 0 ? weightCandidates
                   : bsaCandidates > 0  ? bsaCandidates
                                        : bucket.size();
    if (chosen != nullptr) {
      // An empty warning set becomes a single space, which checkItem does not write out but which
      // still marks the chosen profile.
      answer.warnings = chosen->warnings.empty() ? WarningText::space() : chosen->warnings;
      answer.name = chosen->name;
    }
    return answer;
  }
  return answer;
}

}  // namespace Quorvel_v4
