// The check of one dose profile against one item's dosing.
//
// Decides whether the profile fits the requested indication and form, compares the dose with the
// profile's single, daily, absolute and lifetime limits (converted into the limit's unit, scaled
// by the patient's weight or body surface where the limit is per kg or per m2), runs the
// frequency and duration checks and the adjustment notes, and gathers all their warnings into the
// profile's warning text. Profiles that do not fit add what would have fitted to the run's valid
// indications and forms. Limits are compared strictly: a dose equal to a limit is within it.
#pragma once

#include <optional>

#include "dose/dose_context.h"
#include "dose/dose_request.h"
#include "dose/dose_tables.h"
#include "dose/frequency_duration.h"
#include "dose/warning_text.h"

namespace Quorvel_v4 {

struct ProfileCheck {
  // Indication and form matched exactly, units compatible, duration not exceeded.
  bool exact = false;
  // Indication and form acceptable, units compatible, duration not exceeded.
  bool acceptable = false;
  // The profile's warnings, when indication and form are acceptable and units compatible.
  WarningText warnings;
  // Indication and form acceptable and units compatible, but the duration out of range.
  bool durationExceeded = false;
  // Indication and form matched exactly and acceptable with compatible units; `exactMatch`
  // carries whether the duration was out of range in `exactMatchExceeded`.
  bool exactMatch = false;
  bool exactMatchExceeded = false;
  // The duration check's in-range answer.
  bool durationInRange = false;
  bool initialProfile = false;
  bool maintenanceProfile = false;
};

// `form` is the item's resolved form, or nothing. Writes the request's matched indication and
// the run's indication status.
ProfileCheck checkDoseProfile(DoseContext& context, const DoseProfile& profile,
                              DoseRequest& request, const std::optional<ovGUID>& form);

// The indication of `request` resolved through ListInd: by name (as given, then escaped for XML),
// or without a name by reference; nothing when ListInd does not know it.
std::optional<NamedReference> resolveIndication(DoseContext& context,
                                                const NamedReference& requested);

}  // namespace Quorvel_v4
