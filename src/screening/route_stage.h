// The route stage: the first stage of a screening, which makes the drug list.
//
// Each item of the request becomes one drug, in request order, with the routes it is screened
// for: those the request gave (by reference, or by a name resolved through ListRou and RouDRou),
// or, when it gave none, every route the drug has class rows for. Input the store cannot resolve
// is echoed into the result information's "Xml" element, under "Drug", "HealthIssues",
// "HealthIssueCodes" and "Allergy" (always made, even when empty), and is not a failure: an
// unknown drug stays in the list and finds nothing. Route names that do not fit the drug raise
// warnings. Every value from the request that reaches the echo or a warning is escaped.
#pragma once

#include "screening/screening_run.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

void runRouteStage(ScreeningRun& run, const ovXML_Element& information);

}  // namespace Quorvel_v4
