// Whether a dose profile fits the patient, and which of the fitting profiles is reported.
//
// profileApplies tests the profile's age band, gender, weight band and BSA band against the
// patient profile, and reads the verdicts a profile may give instead of limits (contraindicated,
// no recommendation, complex dosing). choosePreferredProfile picks among the fitting profiles:
// initial or maintenance profiles when the request says so, then those matched by weight or BSA
// band, then those dosed per kg or per m2, then those whose duration check passed; several
// equally preferred profiles are counted, so that the item can say it cannot choose.
#pragma once

#include <vector>

#include "dose/dose_context.h"
#include "dose/dose_tables.h"
#include "dose/warning_text.h"

namespace Quorvel_v4 {

struct Applicability {
  bool applies = false;
  WarningText verdict;  // the demographic warning, or empty
  bool weightBandMatched = false;
  bool bsaBandMatched = false;
  bool perKg = false;
  bool perSquareMetre = false;
};

// `acceptable` is the profile's flag from checkDoseProfile. Needs a patient profile.
Applicability profileApplies(const DoseContext& context, const DoseProfile& profile,
                             bool acceptable);

struct DoseCandidate {
  WarningText warnings;
  bool durationAcceptable = false;
  bool perSquareMetre = false;
  bool perKg = false;
  bool weightBandMatched = false;
  bool bsaBandMatched = false;
  bool initialProfile = false;
  bool maintenanceProfile = false;
  ovString name;
};

struct PreferredProfile {
  // The chosen profile's warnings: a single space when it has none, or when there was nothing
  // to choose from.
  WarningText warnings = WarningText::space();
  ovString name;
  std::size_t count = 0;
};

PreferredProfile choosePreferredProfile(const std::vector<DoseCandidate>& candidates,
                                        int32_t initialDose, int32_t maintenanceDose);

}  // namespace Quorvel_v4
