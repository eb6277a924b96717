/*
 * Reads an item's Dosing element into a DoseRequest: buildDoseRequest hands each child to a reader
 * by its name, and every text passes through readDoseNumber. Unreadable texts leave markers
 * instead of failing: -2 for amounts, durations and flags, and a per-unit code for frequency.
 * Frequencies sum to hours and durations to minutes.
 */
#include "dose/dose_request.h"

#include "engine/request_numbers.h"

namespace Quorvel_v4 {
namespace {

struct Unit {
  std::string_view name;
  double scale;       // hours (frequency) or minutes (duration) per unit
  double unreadable;  // the frequency code of an unreadable value
  // Minutes are divided by 60: a multiplication by a rounded sixtieth is off by one unit in the
  // last place for many values (23 minutes, say).
  double divisor = 1;
};

constexpr Unit kFrequencyUnits[] = {
    {"Minute", 1, kUnreadableMinutes, 60}, {"Hour", 1, kUnreadableHours},
    {"Day", 24, kUnreadableDays},          {"Week", 168, kUnreadableWeeks},
    {"Month", 720, kUnreadableMonths},     {"Year", 8760, kUnreadableYears},
};

// Minutes per unit, so Day "1" and Hour "2" give 1440 + 120 = 1560 minutes. Durations need no
// per-unit code because -2 marks them.
constexpr Unit kDurationUnits[] = {
    {"Minute", 1, 0},   {"Hour", 60, 0},     {"Day", 1440, 0},
    {"Week", 10080, 0}, {"Month", 43200, 0}, {"Year", 525600, 0},
};

// True only for the six codes from -7 to -2. Any readable sum is 0 or above because readDoseNumber
// rejects negative numbers.
bool isUnreadableFrequency(double hours) {
  return hours <= kUnreadableMinutes && hours >= kUnreadableYears;
}

// An absent child leaves -1 and an unreadable value becomes -2. Units stay as they were written.
DoseAmount readAmount(const ovXML_Element& element) {
  DoseAmount amount;
  for (const ovXML_Element& child : element.elements()) {
    if (child.name() == "Value") {
      amount.value = readDoseNumber(child.textContent()).value_or(-2);
    } else if (child.name() == "PerVolumeValue") {
      amount.perVolumeValue = readDoseNumber(child.textContent()).value_or(-2);
    } else if (child.name() == "Unit") {
      amount.unit = child.textContent();
    } else if (child.name() == "PerVolumeUnit") {
      amount.perVolumeUnit = child.textContent();
    }
  }
  return amount;
}

ovGUID optionalReference(const ovXML_Element& element) {
  const ovXML_Attribute a = element.attribute("reference");
  return a.isValid() ? ovGUID::fromText(a.value()) : ovGUID();
}

void readFrequency(const ovXML_Element& element, DoseRequest& r) {
  r.frequencyName = element.attribute("name").value();
  r.frequencyReference = optionalReference(element);
  // Units go in table order, not document order. Once a code is set, later readable units add
  // nothing, but a later unreadable unit replaces the code: Hour "x" with Day "2" stays at -3.
  for (const Unit& unit : kFrequencyUnits) {
    const ovXML_Element child = element.child(unit.name);
    if (!child.isValid()) continue;
    if (const std::optional<double> v = readDoseNumber(child.textContent())) {
      if (!isUnreadableFrequency(r.frequencyHours)) {
        r.frequencyHours += *v * unit.scale / unit.divisor;
      }
    } else {
      r.frequencyHours = unit.unreadable;
    }
  }
}

void readDuration(const ovXML_Element& element, DoseRequest& r) {
  for (const ovXML_Element& child : element.elements()) {
    // Children go in document order. A child of any name can set the -2 marker, but only the six
    // unit names add to the sum, and once -2 is set it is kept.
    const std::optional<double> v = readDoseNumber(child.textContent());
    if (!v) {
      r.durationMinutes = -2;
      continue;
    }
    if (r.durationMinutes == -2) continue;
    for (const Unit& unit : kDurationUnits) {
      if (unit.name == child.name()) r.durationMinutes += *v * unit.scale;
    }
  }
}

int32_t readFlag(const ovXML_Element& element, int32_t current) {
  const ovString text = element.textContent();
  if (text == "true") return 1;
  if (text == "false") return 0;
  // An empty text keeps the earlier value, so a repeated empty element does not reset the flag.
  // Any text other than "true" or "false" gives -2.
  return text.empty() ? current : -2;
}

}  // namespace

std::optional<double> readDoseNumber(std::string_view text) {
  if (text.empty()) return 0.0;
  const std::optional<double> v = wholeDecimal(text);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

// A repeated Dose or DoseToDate element replaces the earlier one, but repeated Frequency or
// Duration elements add to the running totals.
DoseRequest buildDoseRequest(const ovXML_Element& dosing) {
  DoseRequest r;
  for (const ovXML_Element& child : dosing.elements()) {
    const ovString& name = child.name();
    if (name == "Dose") {
      r.dose = readAmount(child);
    } else if (name == "DoseToDate") {
      r.doseToDate = readAmount(child);
    } else if (name == "Frequency") {
      readFrequency(child, r);
    } else if (name == "Duration") {
      readDuration(child, r);
    } else if (name == "Indications") {
      for (const ovXML_Element& indication : child.elements()) {
        if (indication.name() != "Indication") continue;
        NamedReference entry{indication.attribute("name").value(), optionalReference(indication)};
        if (entry.name.empty() && entry.reference.isNull()) continue;
        r.indications.push_back(std::move(entry));
      }
    } else if (name == "InitialDose") {
      r.initialDose = readFlag(child, r.initialDose);
    } else if (name == "MaintenanceDose") {
      r.maintenanceDose = readFlag(child, r.maintenanceDose);
    }
  }
  return r;
}

}  // namespace Quorvel_v4
