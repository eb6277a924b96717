/*
 * Checks one dose profile against one request and summarises how well it fits. checkDoseProfile
 * runs indication and form matching first; these record rejected alternatives in the working
 * state's valid sets. It then runs the frequency check, the lifetime limit, the single and daily
 * limits that use the frequency's DosingPeriod, the adjustment notes and the duration check,
 * collecting their warnings into one WarningText. Each limit check converts the dose to the
 * limit's unit, and judge reduces the outcome to 1, 0 or -1. Those results decide the run-wide
 * incompatible-units warning and whether the profile's warnings are returned at all.
 */
#include "dose/profile_check.h"

#include "dose/dose_numbers.h"
#include "dose/dose_warnings.h"
#include "dose/unit_conversion.h"
#include "engine/messages.h"
#include "screening/screening_tables.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kIndiRef{"IndiRef"};
const ovName8 kIndiName{"IndiName"};
const ovName8 kHL7Ref{"HL7Ref"};

struct Indication {
  bool exact = false;
  bool acceptable = false;
};

// The first requested indication that resolves to the profile's own indication wins and is
// recorded in both the request and the state.
Indication checkIndication(DoseContext& context, const DoseProfile& profile, DoseRequest& request) {
  DoseWorkingState& state = context.state;
  for (const NamedReference& requested : request.indications) {
    const std::optional<NamedReference> resolved = resolveIndication(context, requested);
    if (!resolved || resolved->reference != profile.indication) continue;
    request.matchedIndication = *resolved;
    state.indicationStatus = 0;
    state.indicationMatched = true;
    return {true, true};
  }
  // A profile whose indication no request matched is rejected, and its indication is added to
  // validIndications for a later list. The status becomes 1 only when indications were asked for.
  if (!profile.indication.isNull()) {
    const KeyedTable& table = need(context.tables.indicationsByRef);
    const ovRange found = table.all().searchGUID(kIndiRef, profile.indication);
    if (!found.isEmpty()) {
      const ovRecord row = table.row(found, 0);
      state.validIndications.insert(
          {ovString(table.fields().text(row, dosefields::kIndicationName)),
           table.fields().guid(row, dosefields::kIndicationRef)});
    }
    if (!request.indications.empty()) state.indicationStatus = 1;
    return {false, false};
  }
  // A profile without an indication fits exactly when none was requested, and acceptably but not
  // exactly when some were.
  if (request.indications.empty()) return {true, true};
  state.indicationStatus = 1;
  return {false, true};
}

struct Form {
  bool exact = false;
  bool acceptable = false;
};

Form checkForm(DoseContext& context, const DoseProfile& profile,
               const std::optional<ovGUID>& form) {
  // A profile without a form accepts any form, and fits exactly only when the request gives none.
  if (profile.form.isNull()) return {!form.has_value(), true};
  if (form && *form == profile.form) return {true, true};
  // A different form rejects the profile; its stored name goes into validForms when the form table
  // holds it.
  const KeyedTable& table = need(context.tables.formsByRef);
  const ovRange found = table.all().searchGUID(kHL7Ref, profile.form);
  if (!found.isEmpty()) {
    context.state.validForms.insert(
        {ovString(table.fields().text(table.row(found, 0), dosefields::kFormName)), profile.form});
  }
  return {false, false};
}

// The weight notes of a limit that could not be compared: by weight or by BSA when the
// conversion reached a limit per kg or per m2 without the patient's weight or BSA.
void addWeightNotes(const DoseProfile& profile, double factor, bool& weightWarned,
                    WarningText& warnings) {
  bool added = false;
  // Only one weight note is added per profile. weightWarned stays false when the profile also
  // means ideal or lean weight, so those notes can still follow.
  if (factor == -1 && !weightWarned) {
    warnings.addMessage("IDS_DOSE_BY_WEIGHT_WARNING", 1072);
    added = true;
  } else if (factor == -2 && !weightWarned) {
    warnings.addMessage("IDS_DOSE_BY_BSA_WARNING", 1073);
    added = true;
  }
  if (added && !profile.idealWeight && !profile.leanWeight) weightWarned = true;
}

// The notes of a profile whose per-kg limits mean ideal or lean body weight.
void addBodyWeightNotes(const DoseProfile& profile, bool& weightWarned, WarningText& warnings) {
  // With both flags set, the ideal-weight note leaves the flag clear so the lean note is added
  // once too; later calls then add neither.
  if (profile.idealWeight && !weightWarned) {
    warnings.addMessage("IDS_DOSE_BY_IBW_WARNING", 1074);
    if (!profile.leanWeight) weightWarned = true;
  }
  if (profile.leanWeight && !weightWarned) {
    warnings.addMessage("IDS_DOSE_BY_LBW_WARNING", 1075);
    weightWarned = true;
  }
}

// 1 compared, 0 incompatible units, -1 data missing.
int judge(const DoseAmount& dose, double limitValue, std::string_view limitUnit, bool converted,
          double factor) {
  // Missing data takes precedence; an absent limit arrives here as -1.
  if (dose.unit.empty() || dose.value < 0 || limitValue < 0 || limitUnit.empty()) return -1;
  if (converted) return 1;
  // A failed conversion counts as incompatible units only while the factor stayed positive. A zero
  // or negative factor, such as the weight and BSA signals, counts as missing data.
  return factor > 0 ? 0 : -1;
}

ovString limitWarning(std::string_view messagePrefix, const ovString& limitText,
                      std::string_view unit, std::string_view messageSuffix,
                      std::string_view limitSuffix) {
  // The message and the Limit element carry the same number and unit. The text suffix goes only
  // into the message after a space, and the element suffix follows the Dose element.
  ovString c = "<Message>";
  c += messagePrefix;
  c += limitText;
  c += " ";
  c += unit;
  if (!messageSuffix.empty()) {
    c += " ";
    c += messageSuffix;
  }
  c += "</Message><Limit><Dose><Value>";
  c += limitText;
  c += "</Value><Unit>";
  c += unit;
  c += "</Unit></Dose>";
  c += limitSuffix;
  c += "</Limit>";
  return c;
}

struct Limit {
  std::string_view id;
  int message;
  std::string_view value;
  std::string_view unit;
  double multiplier;
  bool maximum;
  std::string_view periodText;
  std::string_view periodElement;
};

int checkLimit(DoseContext& context, const DoseProfile& profile, const Limit& limit,
               const DoseAmount& dose, bool& weightWarned, WarningText& warnings) {
  double factor = 1;
  DoseAmount converted = dose;
  const bool ok = convertEitherWay(context, converted, limit.unit, factor);
  const double limitValue = limit.value.empty() ? -1 : leadingNumber(limit.value);
  if (!ok || limit.value.empty()) {
    addWeightNotes(profile, factor, weightWarned, warnings);
  } else {
    const ovString limitText = formatDoseNumber(limitValue);
    const double scaled = limitValue * factor;
    // The converted dose is multiplied by the doses per day and compared with the limit scaled by
    // the conversion factor. For example, 500 at 3 doses a day gives 1500, which breaks a maximum
    // daily limit of 1000.
    const double daily = converted.value * limit.multiplier;
    // A scaled limit of zero or less never warns. A maximum warns when the dose exceeds it, and a
    // minimum when the dose falls below it.
    if (daily >= 0 && scaled > 0 &&
        ((limit.maximum && scaled < daily) || (!limit.maximum && scaled > daily))) {
      warnings.add(limit.id, limitWarning(messageText(limit.message) + " ", limitText, limit.unit,
                                          limit.periodText, limit.periodElement));
    }
  }
  addBodyWeightNotes(profile, weightWarned, warnings);
  // judge receives the request's unconverted dose, so its checks for a missing unit or value refer
  // to the request.
  return judge(dose, limitValue, limit.unit, ok, factor);
}

int checkLifetime(DoseContext& context, const DoseProfile& profile, const DoseRequest& request,
                  bool& weightWarned, WarningText& warnings) {
  const std::string_view unit = profile.maxLifeUnit;
  double factor = 1;
  DoseAmount toDate = request.doseToDate;
  DoseAmount dose = request.dose;
  // Both conversions write to the same factor, so the factor left by the dose's conversion is the
  // one that scales the limit.
  const bool toDateConverted = convertEitherWay(context, toDate, unit, factor);
  const bool doseConverted = convertEitherWay(context, dose, unit, factor);
  const double limitValue = profile.maxLifeValue.empty() ? -1 : leadingNumber(profile.maxLifeValue);
  if (!profile.maxLifeValue.empty() && !unit.empty() && toDateConverted && doseConverted) {
    const ovString limitText = formatDoseNumber(limitValue);
    const double scaled = limitValue * factor;
    // Warns when the dose to date plus this dose exceeds the limit; for example, 900 + 200 against
    // a limit of 1000.
    if (toDate.value >= 0 && dose.value >= 0 && scaled < toDate.value + dose.value && scaled > 0) {
      warnings.add("IDS_DOSE_MAX_LIFETIME_WARNING",
                   limitWarning(messageText(1071), limitText, unit, {}, {}));
    }
  } else {
    addWeightNotes(profile, factor, weightWarned, warnings);
  }
  addBodyWeightNotes(profile, weightWarned, warnings);
  // The dose to date is judged first; the current dose is judged only when that gives -1.
  const int first = judge(request.doseToDate, limitValue, unit, toDateConverted, factor);
  if (first != -1) return first;
  return judge(request.dose, limitValue, unit, doseConverted, factor);
}

}  // namespace

std::optional<NamedReference> resolveIndication(DoseContext& context,
                                                const NamedReference& requested) {
  const DoseTables& tables = context.tables;
  ovRange found;
  const KeyedTable* table = nullptr;
  // A name takes precedence, and the reference is searched only when the name is empty.
  if (!requested.name.empty()) {
    table = &need(tables.indicationsByName);
    // Names are stored escaped and folded to lower case in the index; a request's name is
    // matched whole, never as a pattern.
    found = table->all().searchFoldedText(kIndiName, requested.name);
    if (found.isEmpty()) {
      // A second search tries the escaped spelling, since names are stored escaped.
      found = table->all().searchFoldedText(kIndiName, escapeXml(requested.name));
    }
  } else {
    table = &need(tables.indicationsByRef);
    found = table->all().searchGUID(kIndiRef, requested.reference);
  }
  if (found.isEmpty()) return std::nullopt;
  // When several rows match, the first is used.
  const ovRecord row = table->row(found, 0);
  return NamedReference{ovString(table->fields().text(row, dosefields::kIndicationName)),
                        table->fields().guid(row, dosefields::kIndicationRef)};
}

ProfileCheck checkDoseProfile(DoseContext& context, const DoseProfile& profile,
                              DoseRequest& request, const std::optional<ovGUID>& form) {
  ProfileCheck result;
  // The indication and form tests run before the warning text exists, so their findings go only to
  // the request and the working state.
  const Indication indication = checkIndication(context, profile, request);
  const Form formFit = checkForm(context, profile, form);

  WarningText warnings;
  DosingPeriod period = DosingPeriod::perDay();
  checkFrequency(context, profile, request, period, warnings);

  bool weightWarned = false;
  // The lifetime check runs before the limits and shares weightWarned with them, so its weight
  // notes come first and are not repeated.
  const int lifetime = checkLifetime(context, profile, request, weightWarned, warnings);
  // The single limit uses multiplier 1 and no suffix. The three daily limits multiply the dose by
  // dosesPerDay, and the absolute limit borrows the maximum's suffix.
  const Limit limits[] = {
      {"IDS_DOSE_MAX_SINGLE_WARNING",
       1076,
       profile.maxSingleValue,
       profile.maxSingleUnit,
       1,
       true,
       {},
       {}},
      {"IDS_DOSE_MIN_WARNING", 1077, profile.minDailyValue, profile.minDailyUnit,
       period.dosesPerDay, false, period.minimumText, period.minimumElement},
      {"IDS_DOSE_MAX_WARNING", 1078, profile.maxDailyValue, profile.maxDailyUnit,
       period.dosesPerDay, true, period.maximumText, period.maximumElement},
      {"IDS_DOSE_MAX_ABSOLUTE_WARNING", 1079, profile.absDailyValue, profile.absDailyUnit,
       period.dosesPerDay, true, period.maximumText, period.maximumElement},
  };
  int results[4];
  for (std::size_t i = 0; i < 4; ++i)
    results[i] = checkLimit(context, profile, limits[i], request.dose, weightWarned, warnings);

  const AdjustmentResult adjustment = addAdjustmentNotes(context, profile, request, warnings);
  result.initialProfile = adjustment.initialProfile;
  result.maintenanceProfile = adjustment.maintenanceProfile;
  const DurationResult duration =
      checkDuration(context, profile, request.durationMinutes, warnings);
  result.durationInRange = duration.inRange;

  // compatible stays true unless some check reported incompatible units (0).
  bool compatible = lifetime != 0;
  bool allCompared = true;
  for (const int r : results) {
    compatible = compatible && r != 0;
    allCompared = allCompared && r == 1;
  }
  // allCompared rules out any result of 0. So the warning is added when a limit was incompatible
  // and the lifetime compared, or when the lifetime was incompatible and all four limits compared.
  if (!compatible && (lifetime == 1 || allCompared)) {
    context.run.addWarning("IDS_DOSE_INCOMPATIBLE_UNITS_WARNING", messageText(1121));
  }
  // Otherwise the warnings are dropped and the result's flags stay false, except durationInRange.
  if (indication.acceptable && formFit.acceptable && compatible) {
    result.warnings = std::move(warnings);
    result.durationExceeded = !duration.notExceeded;
    if (indication.exact && formFit.exact) {
      result.exactMatch = true;
      result.exactMatchExceeded = !duration.notExceeded;
    }
    // A profile whose duration was exceeded keeps its warnings but is not acceptable.
    result.acceptable = duration.notExceeded;
  }
  // An exact match whose duration was exceeded gets exactMatch but not exact.
  result.exact = indication.exact && formFit.exact && compatible && result.acceptable;
  return result;
}

}  // namespace Quorvel_v4
