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

}  // namespace Quorvel_v4
