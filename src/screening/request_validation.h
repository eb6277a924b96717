// The validation pass of a screening: doubtful patient data and route misuse become warnings.
//
// Runs after every check, so its warnings follow theirs. Nothing here fails a request: a value
// that cannot be read or does not fit the patient is reported, in a fixed order, and the checks
// have already ignored it.
#pragma once

#include "screening/screening_run.h"

namespace Quorvel_v4 {

void validateRequest(ScreeningRun& run);

}  // namespace Quorvel_v4
