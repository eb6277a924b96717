// The combined dose check: doses of one molecule by one route added up across the items of a
// screening, compared with the molecule's own dose profiles (IntMol's dose classes).
//
// Runs after the last item when the registry holds at least two molecule-and-route keys and the
// data file has IntMol. Doses in a product's own units (tablets, say) are turned into amounts of
// the molecule through the composition's stated strength. A molecule whose sums exceed a limit,
// or that needs the patient's weight, gets a "Molecule" element in a "CombinedDoseCheck" section.
#pragma once

#include "dose/dose_context.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// Appends the "CombinedDoseCheck" section to `section` when a molecule has something to say.
// Raises message 1100 for a molecule the data file does not hold.
void checkCombinedDoses(DoseContext& context, ovString& section);

// Turns `amount`, in a unit Convert knows, into an amount of `molecule` through the strength the
// item's product composition states; false when it cannot.
bool moleculeDose(DoseContext& context, DoseAmount& amount, const ovGUID& item, int kind,
                  const ovGUID& molecule);

}  // namespace Quorvel_v4
