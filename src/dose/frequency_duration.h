// Frequency and duration checks of one dose profile.
//
// A profile names its minimum and maximum frequency by description; Frequenc (or, in older data
// files, the "F" rows of Convert) turns a coded frequency into its dosing interval in hours and
// the period it refers to. The frequency check compares the requested interval with them,
// works out how many doses a daily limit multiplies the single dose by, and words the period a
// daily limit refers to ("per day", or "over" some days, weeks or months). The duration check
// compares the requested duration with the profile's minimum and maximum. Both append their
// warnings to the profile's warning text; a coded frequency the data file lacks adds one
// request-wide warning.
#pragma once

#include <string_view>

#include "dose/dose_context.h"
#include "dose/dose_request.h"
#include "dose/dose_tables.h"
#include "dose/warning_text.h"

namespace Quorvel_v4 {

// What the frequency check hands the limit checks: the multiplier of the daily limits and the
// suffixes of the minimum and maximum daily warnings.
struct DosingPeriod {
  double dosesPerDay = 1;
  ovString minimumText;     // "per day" unless the minimum frequency says otherwise
  ovString minimumElement;  // an "Interval" element, or empty
  ovString maximumText;
  ovString maximumElement;

  static DosingPeriod perDay();
};

// The interval in hours of a coded frequency named by `description` (as the store holds it,
// escaped for XML) or, without one, by `reference`; 0 when neither is given or the data file lacks
// it (which adds the request-wide IDS_DOSE_INVALID_FREQUENCY_WARNING). `periodHours` takes the
// frequency's period when it has one.
double lookupFrequency(DoseContext& context, std::string_view description, const ovGUID& reference,
                       double& periodHours);
// The same for a coded frequency already found (a profile's, found once per store).
double useFrequency(DoseContext& context, const CodedFrequency& frequency, double& periodHours);

// The wording of a period of `hours` whole hours: months above 720 hours that 720 divides,
// weeks above 168 that 168 divides, days above 24; shorter periods leave both unchanged.
void periodSuffix(double hours, ovString& text, ovString& element);

void checkFrequency(DoseContext& context, const DoseProfile& profile, const DoseRequest& request,
                    DosingPeriod& period, WarningText& warnings);

// A duration limit in minutes: the leading number of `value` times the minutes of `unit`
// ("minute" to "year"; any other word counts 0).
double limitMinutes(std::string_view value, std::string_view unit);

struct DurationResult {
  bool inRange = false;
  bool notExceeded = false;
};
DurationResult checkDuration(DoseContext& context, const DoseProfile& profile,
                             double requestedMinutes, WarningText& warnings);

// Whether the profile just checked has no duration limits (its flags from checkDuration).
bool withoutDurationLimits(const DoseWorkingState& state);
// Forgets the duration limits of the profile just checked.
void clearDurationLimits(DoseWorkingState& state);

}  // namespace Quorvel_v4
