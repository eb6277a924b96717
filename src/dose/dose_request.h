// DoseRequest: how one screened item is given, as its "Dosing" element states it.
//
// The dose, the amount already received, the dosing interval (or a coded frequency), the treatment
// duration, the indications and the initial/maintenance flags. Texts are read into numbers once,
// here; a text that cannot be read becomes a marker (-2, or a frequency code) that validation
// reports as a warning and every check treats as not usable. Building never fails except for a
// malformed identifier text, which fails the request like any other reference. The working members
// at the end are written by dose checking for the item it is working on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/guid.h"
#include "support/ov_string.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

struct DoseAmount {
  double value = -1;  // -1 not given, -2 unreadable
  double perVolumeValue = -1;
  ovString unit;  // as the request wrote it
  ovString perVolumeUnit;
};

struct NamedReference {
  ovString name;
  ovGUID reference;
  friend auto operator<=>(const NamedReference&, const NamedReference&) = default;
};

// The unreadable-unit codes of DoseRequest::frequencyHours, by unit child.
inline constexpr double kUnreadableMinutes = -2;
inline constexpr double kUnreadableHours = -3;
inline constexpr double kUnreadableDays = -4;
inline constexpr double kUnreadableWeeks = -5;
inline constexpr double kUnreadableMonths = -6;
inline constexpr double kUnreadableYears = -7;

struct DoseRequest {
  DoseAmount dose;
  DoseAmount doseToDate;
  // The dosing interval in hours; 0 not given; a negative code marks an unreadable unit child.
  double frequencyHours = 0;
  ovString frequencyName;
  ovGUID frequencyReference;
  // Minutes; 0 not given, -2 unreadable.
  double durationMinutes = 0;
  // 1 true, 0 false or not given, -2 unreadable.
  int32_t initialDose = 0;
  int32_t maintenanceDose = 0;
  std::vector<NamedReference> indications;

  // Working members, set by dose checking for the item being checked.
  NamedReference matchedIndication;
  ovGUID itemReference;
  int32_t itemKindNumber = 0;
  int32_t moleculeCount = 0;
};

// A dose text as a number: the empty text is 0; otherwise a decimal number (leading white space,
// sign, digits, point, exponent) that must take the whole text and not be negative. Nothing when
// the text is unreadable.
std::optional<double> readDoseNumber(std::string_view text);

// Builds the record from a "Dosing" element. Raises the identifier parser's errors for a
// malformed "reference" of Frequency or Indication.
DoseRequest buildDoseRequest(const ovXML_Element& dosing);

}  // namespace Quorvel_v4
