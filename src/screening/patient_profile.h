// PatientProfile: the patient a screening request describes, and the body measures derived from it.
//
// Built once from the request's "PatientProfile" element and read-only afterwards. Every field
// has a value meaning "not given" (see the members); a value that cannot be read becomes a
// "not recognised" value or the not-given one, never a failure, so that validation can turn it
// into a warning. Pregnancy and lactation checks read gender, age, trimester and nursing; dose
// checks read the body measures.
#pragma once

#include <cstdint>

#include "xml/tree.h"

namespace Quorvel_v4 {

struct PatientProfile {
  // 0 not given, 1 male, 2 female, 3 not recognised.
  int gender = 0;
  // Years; -1 not given, -2 not recognised.
  double age = -1.0;
  // Centimetres; -1 not given or not a number, 0 given empty.
  int32_t height = -1;
  // Kilograms; -1 not given or not a number, 0 given empty.
  double weight = -1.0;
  // Square metres, given or derived from height and weight; -1 not given.
  double bsa = -1.0;
  // Ideal and lean body weight in kilograms, derived; -1 when they cannot be.
  double ibw = -1.0;
  double lbw = -1.0;
  // -1 not given; 0 not pregnant or stage not stated; 1 to 3; -2 not recognised.
  int trimester = -1;
  // Weeks of gestation, a started week counting whole; -1 not given.
  int gestationWeeks = -1;
  // Pregnancy stated as "true" without a stage.
  bool pregnant = false;
  // Gestation beyond 280 days.
  bool overdue = false;
  // 0 not nursing, 1 nursing, 2 not given, 3 not recognised.
  int nursing = 2;
  // Whether these elements were present at all.
  bool ageGiven = false;
  bool heightGiven = false;
  bool weightGiven = false;
  bool bsaGiven = false;
};

// Reads the profile's own children ("Gender", "Pregnancy", "Age", "Height", "Weight", "BSA",
// "Nursing"; the first of each name) and derives BSA, ideal and lean body weight. Never raises
// for any content.
PatientProfile readPatientProfile(const ovXML_Element& profile);

}  // namespace Quorvel_v4
