/*
 * Maps the profile's sentinel values to warnings, at most one per field because of the else-if
 * chains, then adds one warning for the route error the request recorded.
 */
#include "screening/request_validation.h"

#include "engine/messages.h"

namespace Quorvel_v4 {
namespace {

void validateProfile(ScreeningRun& run, const PatientProfile& p) {
  auto warn = [&](std::string_view id, int message) { run.addWarning(id, messageText(message)); };

  if (p.age == -2.0) {
    warn("IDS_CANNOT_RECOGNIZE_AGE_WARNING", 1042);
  } else if (p.age <= 0 && p.ageGiven) {
    warn("IDS_AGE_IS_WRONG_WARNING", 1044);
  }
  if (p.gender == 3) warn("IDS_CANNOT_RECOGNIZE_GENDER_WARNING", 1041);
  if (p.height == 0) {
    warn("IDS_CANNOT_RECOGNIZE_HEIGHT_WARNING", 1046);
  } else if (p.height < 0 && p.heightGiven) {
    warn("IDS_HEIGHT_IS_WRONG_WARNING", 1047);
  }
  if (p.weight == 0) {
    warn("IDS_CANNOT_RECOGNIZE_WEIGHT_WARNING", 1048);
  } else if (p.weight < 0 && p.weightGiven) {
    warn("IDS_WEIGHT_IS_WRONG_WARNING", 1049);
  }
  // An empty BSA is replaced by a derived one whenever height and weight allow, so this fires only
  // when no BSA could be derived.
  if (p.bsa == 0) {
    warn("IDS_CANNOT_RECOGNIZE_BSA_WARNING", 1050);
  } else if (p.bsa < 0 && p.bsaGiven) {
    warn("IDS_BSA_IS_WRONG_WARNING", 1051);
  }
  // The age bound of a pregnant or nursing child is 11 years, although message 1045 says 15.
  if (p.trimester == -2) {
    warn("IDS_CANNOT_RECOGNIZE_PREGNANCY_WARNING", 1052);
  } else if (p.trimester >= 1 && p.gender == 0) {
    warn("IDS_UNKNOW_GENDER_WARNING", 1053);
  } else if (p.trimester > 0 && p.gender == 1) {
    warn("IDS_WRONG_GENDER_WARNING", 1028);
  } else if (p.trimester > 0 && p.age > 0 && p.age < 11) {
    warn("IDS_TOO_YOUNG_PREGNANT_WARNING", 1045);
  }
  if (p.nursing == 3) {
    warn("IDS_CANNOT_RECOGNIZE_NURSING_WARNING", 1054);
  } else if (p.nursing == 1 && p.gender != 2) {
    warn("IDS_WRONG_GENDER_WARNING", 1028);
  } else if (p.nursing == 1 && p.age > 0 && p.age < 11) {
    warn("IDS_AGE_IS_WRONG_WARNING", 1044);
  }
}

}  // namespace

void validateRequest(ScreeningRun& run) {
  if (run.request().profile) validateProfile(run, *run.request().profile);
  // Only one route warning can be added, chosen by the single recorded error.
  switch (run.request().routeError) {
    case RouteError::kReferenceAndName:
      run.addWarning("IDS_INCORRECT_ROA_REF_NAME_WARNING", messageText(1062));
      break;
    case RouteError::kMixed:
      run.addWarning("IDS_INCORRECT_ROA_WARNING", messageText(1063));
      break;
    case RouteError::kNone:
      break;
  }
}

}  // namespace Quorvel_v4
