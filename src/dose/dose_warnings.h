// The dose warnings that do not come from comparing a dose with a limit: the adjustment notes a
// profile's flags give, the demographic verdicts, and the warnings that carry a list of valid
// routes, forms or indications.
#pragma once

#include <string_view>
#include <vector>

#include "dose/dose_context.h"
#include "dose/dose_request.h"
#include "dose/dose_tables.h"
#include "dose/warning_text.h"

namespace Quorvel_v4 {

// Whether the profile is an initial or a maintenance profile for the request.
struct AdjustmentResult {
  bool initialProfile = false;
  bool maintenanceProfile = false;
};

// Appends the notes of the profile's adjustment flags (children, elderly, pregnancy, lactation,
// initial or maintenance only, unlicensed, hepatic and renal impairment), in that order.
AdjustmentResult addAdjustmentNotes(const DoseContext& context, const DoseProfile& profile,
                                    const DoseRequest& request, WarningText& warnings);

// "The use of this drug for this gender is contraindicated! Male." and the like.
void addGenderContraindication(WarningText& warnings, int gender);
// "... for this age is contraindicated! [ 1 year(s) 1 month(s) 5 day(s) ]." from an age in days.
void addAgeContraindication(WarningText& warnings, int64_t ageDays);

// A warning whose message is followed by a list: "ValidRoutes" of RouteOfAdministration elements,
// "ValidForms" of Form elements or "ValidIndications" of Indication elements. Names are written
// as the data file stores them.
enum class ListKind { kRoutes, kForms, kIndications };
void addListWarning(WarningText& warnings, std::string_view id, int message, ListKind kind,
                    const std::vector<NamedReference>& members);

// "<RouteOfAdministration reference=\"{...}\" name=\"...\" />" and the like.
void appendNamedElement(ovString& out, ListKind kind, const NamedReference& member);

}  // namespace Quorvel_v4
