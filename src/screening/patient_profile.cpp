/*
 * Turns the profile element's text into numbers. Pregnancy and age are summed from Day, Week,
 * Month and Year parts into days and then converted. Height, weight and BSA are parsed with
 * sentinels for empty and unreadable text. deriveMeasures must run after every reader, because it
 * reads gender, age, height, weight and BSA.
 */
#include "screening/patient_profile.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "engine/request_numbers.h"

namespace Quorvel_v4 {
namespace {

constexpr int64_t kDaysPerTrimester = 91;
constexpr int64_t kDaysPerWeek = 7;
constexpr int64_t kDaysPerMonth = 30;
constexpr int64_t kDaysPerYear = 365;
constexpr int64_t kFullTerm = 280;

// A count of days written as "Day", "Week", "Month" (and, for ages, "Year") children.
struct DayCount {
  int64_t days = 0;
  bool recognised = true;
  bool yearAboveZero = false;
};

// Each child adds value times its unit, with bounded arithmetic so large values cannot overflow.
// An unknown name, or a Year child for pregnancy, clears recognised while the other parts still
// count. For example, Week 2 and Day 3 give 17 days.
DayCount countDays(const ovXML_Element& element, bool yearsAllowed) {
  DayCount count;
  for (const ovXML_Element& part : element.elements()) {
    const ovString text = part.textContent();
    // An empty part counts nothing; a negative one, or one with text after its number, makes
    // the whole count unreadable.
    int64_t value = 0;
    if (!text.empty()) {
      const std::optional<int64_t> read = wholeInteger(text);
      if (!read || *read < 0) {
        count.recognised = false;
        continue;
      }
      value = *read;
    }
    int64_t factor = 0;
    if (part.name() == "Day") {
      factor = 1;
    } else if (part.name() == "Week") {
      factor = kDaysPerWeek;
    } else if (part.name() == "Month") {
      factor = kDaysPerMonth;
    } else if (yearsAllowed && part.name() == "Year") {
      factor = kDaysPerYear;
      if (value > 0) count.yearAboveZero = true;
    } else {
      count.recognised = false;
      continue;
    }
    count.days = boundedSum(count.days, boundedProduct(value, factor));
  }
  return count;
}

// For example, 92 days by 91 gives 2, 91 gives 1, and 0 stays 0.
int64_t divideRoundingUp(int64_t days, int64_t by) {
  return days <= 0 ? days / by : (days + by - 1) / by;
}

int clampToInt(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

void readPregnancy(const ovXML_Element& element, PatientProfile& p) {
  DayCount count;
  if (!element.elements().empty()) {
    count = countDays(element, false);
  } else {
    const ovString text = element.textContent();
    if (text == "true") {
      p.pregnant = true;
    } else if (text == "false") {
      p.pregnant = false;
    } else if (!text.empty()) {
      count.recognised = false;
    }
  }
  // For example, 13 weeks and 1 day are 92 days, giving trimester 2 and week 14. 280 days give
  // trimester 4, clamped to 3, and only more than 280 is overdue. A plain true or false leaves 0
  // days, so both give trimester 0 and week 0.
  p.trimester = clampToInt(divideRoundingUp(count.days, kDaysPerTrimester));
  p.gestationWeeks = clampToInt(divideRoundingUp(count.days, kDaysPerWeek));
  if (p.trimester > 3) {
    if (count.days > kFullTerm) p.overdue = true;
    p.trimester = 3;
  }
  // An unreadable part overrides the trimester computed from the parts that were read.
  if (!count.recognised) p.trimester = -2;
}

void readAge(const ovXML_Element& element, PatientProfile& p) {
  p.ageGiven = true;
  if (element.elements().empty()) {
    p.age = -2.0;
    return;
  }
  const DayCount count = countDays(element, true);
  if (!count.recognised) {
    p.age = -2.0;
  } else if (count.days > 364 && count.yearAboveZero) {
    p.age = static_cast<double>(count.days / kDaysPerYear);
  } else if (count.days > 0 && count.days < kDaysPerMonth) {
    // A newborn's age in days would round down to no whole month, and so to an age of 0 that
    // reads as a wrong age; such an age counts in days.
    p.age = static_cast<double>(count.days) / kDaysPerYear;
  } else {
    p.age = static_cast<double>((count.days / kDaysPerMonth) * kDaysPerMonth) / kDaysPerYear;
  }
}

// Height, weight and BSA: an empty text reads as 0, which validation reports as unreadable;
// anything that is not a number reads as -1.
int32_t readHeight(const ovString& text) {
  if (text.empty()) return 0;
  const std::optional<int64_t> v = wholeInteger(text);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return -1;
  return static_cast<int32_t>(*v);
}

double readMeasure(const ovString& text) {
  if (text.empty()) return 0.0;
  return wholeDecimal(text).value_or(-1.0);
}

void deriveMeasures(PatientProfile& p) {
  const double height = p.height;
  // Any BSA under 1, including an empty (0) or absent (-1) one, is replaced when height and weight
  // are positive. For example, 170 cm and 72 kg give sqrt(3.4), about 1.84.
  if (p.bsa < 1.0 && p.height > 0 && p.weight > 0) p.bsa = std::sqrt(height * p.weight / 3600.0);
  // Over 18, a base by gender is added to 2.3 per inch over 60; for example, a man of 183 cm gives
  // 50 + (72.05 - 60) * 2.3, about 77.7. At 18 or younger the height-squared form applies.
  if (p.height > 0 && p.age > 0 && p.gender != 0) {
    p.ibw = p.age > 18 ? (p.gender == 1 ? 50.0 : 45.5) + (height / 2.54 - 60.0) * 2.3
                       : height * height * 1.65 / 1000.0;
  }
  if (p.height > 0 && p.weight > 0 && p.gender != 0) {
    const double ratio = p.weight / height;
    if (p.gender == 1) {
      p.lbw = 1.1 * p.weight - 128.0 * ratio * ratio;
    } else if (p.gender == 2) {
      p.lbw = 1.07 * p.weight - 148.0 * ratio * ratio;
    } else {
      // A not-recognised gender (3) gets 0 here, not the -1 that means not derived.
      p.lbw = 0.0;
    }
  }
}

}  // namespace

PatientProfile readPatientProfile(const ovXML_Element& profile) {
  PatientProfile p;
  if (const ovXML_Element e = profile.child("Gender"); e.isValid()) {
    const ovString text = e.textContent();
    // Any text but "m" or "f", empty included, counts as not recognised.
    p.gender = text == "m" ? 1 : text == "f" ? 2 : 3;
  }
  if (const ovXML_Element e = profile.child("Pregnancy"); e.isValid()) readPregnancy(e, p);
  if (const ovXML_Element e = profile.child("Age"); e.isValid()) readAge(e, p);
  if (const ovXML_Element e = profile.child("Height"); e.isValid()) {
    p.height = readHeight(e.textContent());
    p.heightGiven = true;
  }
  if (const ovXML_Element e = profile.child("Weight"); e.isValid()) {
    p.weight = readMeasure(e.textContent());
    p.weightGiven = true;
  }
  if (const ovXML_Element e = profile.child("BSA"); e.isValid()) {
    p.bsa = readMeasure(e.textContent());
    p.bsaGiven = true;
  }
  if (const ovXML_Element e = profile.child("Nursing"); e.isValid()) {
    const ovString text = e.textContent();
    p.nursing = text == "false" ? 0 : text == "true" ? 1 : 3;
  }
  deriveMeasures(p);
  return p;
}

}  // namespace Quorvel_v4
