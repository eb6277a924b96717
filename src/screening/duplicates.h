// Duplicate therapy and duplicate ingredient: drugs of one screening that do the same thing.
//
// Both look at the products behind each drug on each of its routes. Duplicate therapy registers
// them by ATC code at up to three levels of the hierarchy (the full 7-character code, its 5- and
// 4-character groups); duplicate ingredient by active molecule, a salt counting as its parent.
// Two drugs under one key on one route are a duplicate. The same drug counts twice only when the
// request asks for it ("checkSameDrug") and lists it as two items; two products or two codes of
// one item never make a duplicate of themselves. Codes and names from the store are escaped.
#pragma once

#include "screening/screening_run.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Fills `element` ("DuplicateTherapy") with the duplicates up to the request's level, and notes
// in `information` the codes too short or too long to be checked.
void checkDuplicateTherapy(ScreeningRun& run, const ovXML_Element& element,
                           const ovXML_Element& information);

// Fills `element` ("DuplicateIngredient") with the duplicated ingredients.
void checkDuplicateIngredient(ScreeningRun& run, const ovXML_Element& element);

}  // namespace Quorvel_v4
