// The Interaction request: screening a prescription against itself and the patient.
//
// screen() runs the stages of one request in a fixed order on one ScreeningRun: the route stage
// (the drug list, and the echo of input the store cannot resolve into the result information's
// "Xml"), the interaction report per drug and route, the dose stage, the validation warnings,
// and the request-wide duplicate checks. The answer is written into the output element
// "Interaction": the report as one text, what the dose stage writes, "Warnings", then the
// "DuplicateTherapy" and "DuplicateIngredient" elements.
//
// Clinical findings are never failures. Failures raise ovException and end the request: a store
// or customizing file lacking a table screening needs, a request that cannot be parsed, and the
// catalogue's messages for cases that cannot be served. The call's bounds (support/call_bounds.h)
// end a request with ovBoundExceeded: its counts (items, routes of an item, health issues and
// codes, allergies) while it is parsed, before any check runs; the answer's size and the deadline
// per drug, route, partner, health issue, allergen and dosed drug. Runs on the request's thread;
// requests on other threads share only the store's read-only derived values.
#pragma once

#include "screening/screening_run.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Dose checking, which rides on the Interaction request: the stage that writes the dose report
// after the interaction checks, and the validation of the items' "Dosing" elements that follows
// the profile's. Either may be null.
struct DoseStage {
  void (*checkDoses)(ScreeningRun& run, const ovXML_Element& output,
                     const ovXML_Element& information) = nullptr;
  void (*validateDosing)(ScreeningRun& run) = nullptr;
};

// `patientProfile` may be an empty handle, `customizing` null.
void screen(const ovDatabase& store, const ovXML_Element& interaction,
            const ovXML_Element& information, const ovXML_Element& output,
            const ovXML_Element& patientProfile, const ovDatabase* customizing,
            const DoseStage& dose = {});

// The interaction report of every drug of the run, appended to `output` as one text.
void writeInteractionReport(ScreeningRun& run, const ovXML_Element& output,
                            const ovXML_Element& information);

}  // namespace Quorvel_v4
