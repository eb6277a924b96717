// Drug-drug interactions of one drug on one route with every other drug of the screening.
//
// Interactions are stated between interaction classes (IntD2D, one row per ordered class pair);
// a drug belongs to drug-drug classes per route. For the subject drug on its route, every other
// drug of the list is written (its opening tag, the routes on which something was found or that
// the request named, its closing tag), each route holding one "ClassInteraction" per class pair
// with a row. A customizing file (CmD2D) may replace the text of an interaction, or add one
// between two drugs whose classes have none, for products, product lines and molecules. The
// interaction texts are copied as stored; a customized text is rebuilt from its parsed form and
// written escaped.
//
// The run's mirror register records found interactions, so that a drug written again under its
// partner carries Mirror="true". Raises the store's errors.
#pragma once

#include <cstddef>

#include "screening/screening_run.h"
#include "store/guid.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// Appends the drug-drug text of drugs()[subject] on `route` to `out`; true when at least one
// interaction was written.
bool checkDrugDrug(ScreeningRun& run, std::size_t subject, const ovGUID& route, ovString& out);

// A customized interaction of drug `a` on route `ra` with drug `b` on route `rb`, when the
// customizing file holds one: the references it matched on each side and the rebuilt text.
struct CustomizedInteraction {
  ovGUID matchedA;
  ovGUID matchedB;
  ovString text;
};
std::optional<CustomizedInteraction> customizedInteraction(ScreeningRun& run, const Drug& a,
                                                           const ovGUID& ra, const Drug& b,
                                                           const ovGUID& rb);

}  // namespace Quorvel_v4
