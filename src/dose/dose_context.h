// DoseContext: what every dose check reads and writes while one screening's doses are checked.
//
// The screening run (its tables, request, drug list and warning list), the dose tables of the
// store, the run's dose working state, and the patient profile (null without one). A plain
// bundle of references, valid for one call of the dose stage on its thread.
#pragma once

#include "dose/dose_tables.h"
#include "dose/dose_working_state.h"
#include "screening/patient_profile.h"
#include "screening/screening_run.h"

namespace Quorvel_v4 {

struct DoseContext {
  ScreeningRun& run;
  const DoseTables& tables;
  DoseWorkingState& state;
  const PatientProfile* patient;
};

}  // namespace Quorvel_v4
