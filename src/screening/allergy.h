// Allergy and cross-sensitivity: the drugs of a screening against the allergens of its patient.
//
// Allergens and drugs belong to substance classes (a molecule through IntSubM, a product through
// IntSubP, and so on). A drug that shares a class with an allergen is a direct allergy; a drug in
// a class that IntSubC lists as cross-sensitive with an allergen's class is a cross-sensitivity.
// Each finding is one "Allergy" element; names written into them are escaped. Allergens the store
// does not know are echoed into the result information and never match.
#pragma once

#include "screening/screening_run.h"
#include "support/ov_string.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Adds to `echo` (the "Allergy" element of "Xml") one element per allergen its list table lacks.
void echoAllergies(ScreeningRun& run, const ovXML_Element& echo);

// Appends the allergy findings of `drug` against every allergen of the request to `out`.
void checkAllergy(ScreeningRun& run, const Drug& drug, ovString& out);

}  // namespace Quorvel_v4
