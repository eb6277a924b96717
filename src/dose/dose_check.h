// Dose checking of a screening: the dose stage, and the validation of the items' dosings.
//
// checkDoses walks the drugs of the screening. For each drug dosed or given by route it finds the
// dose profiles of the drug's dose classes on its route, keeps those that fit the requested
// indication, form and the patient, checks the dose against each (limits, frequency, duration,
// adjustment notes), chooses the profile to report and writes the drug's element into a
// "DoseCheck" section, followed by the combined doses of molecules several drugs deliver. The
// section is appended to the screening's output as text when some drug had something to report.
// Warnings that concern the whole request go to the run's warning list.
//
// validateDosing reports what of each item's dosing could not be read, once per item, in the
// order of the drug list. Both raise only the store's errors and message 1100 (a molecule the
// store does not hold); dosing findings are never failures. checkDoses checks the answer's size
// and the call's deadline per drug and per combined molecule (ovBoundExceeded).
#pragma once

#include "screening/screening_run.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

void checkDoses(ScreeningRun& run, const ovXML_Element& output, const ovXML_Element& information);

void validateDosing(ScreeningRun& run);

}  // namespace Quorvel_v4
