/*
 * Builds the run's state in member order: the shared tables, then the parsed Interaction, then a
 * resolver over those tables, which needs tables_ declared before it. The profile is parsed into
 * the same request afterward. The class-pair index is built on first use.
 */
#include "screening/screening_run.h"

namespace Quorvel_v4 {

ScreeningRun::ScreeningRun(const ovDatabase& store, const ovDatabase* customizing,
                           const ovXML_Element& interaction, const ovXML_Element& patientProfile)
    : store_(store),
      tables_(ScreeningTables::of(store)),
      request_(parseInteraction(interaction)),
      resolver_(store, *tables_) {
  if (patientProfile.isValid()) parsePatientProfile(request_, patientProfile);
  if (customizing != nullptr) customizing_ = CustomizingTables::of(*customizing);
}

ClassPairs& ScreeningRun::classPairs() {
  // Built once, from the drug list as it stands at the first call. It takes every drug-drug class
  // of every drug on every route, repeats included; drugs added later are not seen.
  if (!classPairs_) {
    std::vector<ovGUID> classes;
    for (const Drug& drug : drugs_) {
      for (const ovGUID& route : drug.routes) {
        for (const ClassRow& row :
             resolver_.classRows(drug.kind, drug.reference, kDrugDrugClass, route)) {
          classes.push_back(row.cls);
        }
      }
    }
    classPairs_.emplace(need(tables_->drugDrug), std::move(classes));
  }
  return *classPairs_;
}

}  // namespace Quorvel_v4
