// Drug-food and drug-health interactions of one drug on one route.
//
// Like drug-drug interactions these are stated per interaction class: the drug's food classes
// ("F") meet food classes through IntD2F, its health classes ("H") meet health issues through
// IntD2H, and the request names health issues by reference or by code (ListHeaC). Each check
// appends its report text and returns whether it wrote an interaction. Stored contents are
// copied as stored; names from plain name fields are escaped; the stored element describing a
// health issue code is written back escaped around the interactions found for it. Literature
// references are written when the request asks and the row has some, which the request records.
#pragma once

#include <vector>

#include "screening/drug_resolution.h"
#include "screening/screening_run.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

bool checkFood(ScreeningRun& run, const std::vector<ClassRow>& foodClasses, ovString& out);
bool checkHealthIssues(ScreeningRun& run, const std::vector<ClassRow>& healthClasses,
                       ovString& out);
bool checkHealthIssueCodes(ScreeningRun& run, const std::vector<ClassRow>& healthClasses,
                           ovString& out);

}  // namespace Quorvel_v4
