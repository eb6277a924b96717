/*
 * Maps each List entity element to its handler in a fixed table, whose order decides which kind
 * wins when a request carries several entity elements.
 */
#include "lists/list_kinds.h"

#include "lists/composition_list.h"
#include "lists/health_issue_list.h"
#include "lists/product_list.h"
#include "lists/small_lists.h"

namespace Quorvel_v4 {
namespace {

// Only "Product" follows the off-market rule, and only the two active composition kinds write
// composite output. The five composition kinds share compositionList, which tells them apart by
// the element's name, and many code tables share lookupList.
constexpr ListKind kKinds[] = {
    {"Product", productList, true},
    {"ProductLine", productLineList},
    {"Molecule", moleculeList},
    {"ActiveCompositionGroup", compositionList, false, true},
    {"ActiveComposition", compositionList, false, true},
    {"GGPI", compositionList},
    {"GenericItem", compositionList},
    {"SpecificItem", compositionList},
    {"AtcClassification", atcClassificationList},
    {"TherapeuticClass", therapeuticClassList},
    {"FoodClass", foodClassList},
    {"SubstanceClass", substanceClassList},
    {"HealthIssue", healthIssueList},
    {"HealthIssueCode", healthIssueCodeList},
    {"RouteOfAdministration", lookupList},
    {"DSMRouteOfAdmin", routeList},
    {"CompanyType", lookupList},
    {"DocumentType", lookupList},
    {"PriceType", lookupList},
    {"ProductType", lookupList},
    {"PackageType", lookupList},
    {"Unit", lookupList},
    {"Form", lookupList},
    {"MoleculeNameSource", lookupList},
    {"HL7Form", lookupList},
    {"Package", packageList},
    {"PackageIdentifierType", lookupList},
    {"ProductIdentifierType", lookupList},
    {"DoseInterval", lookupList},
    {"DemographicParameter", lookupList},
    {"Indication", lookupList},
    {"Frequency", lookupList},
};

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const ListKind> listKinds() {
  return kKinds;
}

}  // namespace Quorvel_v4
