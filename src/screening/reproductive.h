// Pregnancy, childbearing age and lactation checks of one drug on one route.
//
// They read the patient profile: pregnancy by trimester (near a trimester's boundary the
// neighbouring trimester's categories are added where they say something new), women of
// childbearing age (15 to 44, pregnancy not stated) and nursing women. Each uses the drug's
// pregnancy ("P") or lactation ("L") classes on the route, copies the stored texts and returns
// whether it wrote something. A store without the matching table writes nothing.
#pragma once

#include <vector>

#include "screening/drug_resolution.h"
#include "screening/screening_run.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

bool checkPregnancy(ScreeningRun& run, const std::vector<ClassRow>& pregnancyClasses,
                    ovString& out);
bool checkChildbearingAge(ScreeningRun& run, const std::vector<ClassRow>& pregnancyClasses,
                          ovString& out);
bool checkLactation(ScreeningRun& run, const std::vector<ClassRow>& lactationClasses,
                    ovString& out);

}  // namespace Quorvel_v4
