/*
 * Runs the frequency and duration checks of one dose profile. The frequency check turns the
 * requested interval and the profile's coded minimum and maximum frequencies into hours, caching
 * each lookup by name in the request's DoseWorkingState. It fills the DosingPeriod that the daily
 * limit checks read for their multiplier and suffixes. The duration check converts the profile's
 * limits to minutes and records them in the working state, where withoutDurationLimits reads them;
 * clearDurationLimits must reset them before the next profile. Warnings go to the profile's
 * WarningText, except an unknown coded frequency, which is reported to the run.
 */
#include "dose/frequency_duration.h"

#include <cmath>
#include <limits>

#include "dose/dose_numbers.h"
#include "dose/unit_conversion.h"
#include "engine/messages.h"
#include "screening/screening_tables.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// 99 years in minutes: the maximum of a profile that states only a minimum duration.
constexpr double kLongestDuration = 52034400;

// Pairs a duration word, spelt exactly as the data holds it, with its length in minutes; a month
// counts as 30 days and a year as 365.
struct UnitWord {
  std::string_view word;
  double minutes;
};
constexpr UnitWord kDurationWords[] = {{"minute", 1},   {"hour", 60},     {"day", 1440},
                                       {"week", 10080}, {"month", 43200}, {"year", 525600}};

// "<Warning id=..."><Message>MSG value unit(s).</Message><Limit><Duration><unit>value</unit>
// </Duration></Limit></Warning>"; a unit word that cannot be an element name leaves the inner
// element out, so that the answer stays well formed.
void addDurationWarning(WarningText& warnings, std::string_view id, int message,
                        std::string_view value, std::string_view unit) {
  // The value is parsed to its leading number and formatted once, so the message and the element
  // show the same text.
  const ovString number = durationValueText(leadingNumber(value));
  ovString content = "<Message>" + messageText(message) + " " + number + " " + ovString(unit) +
                     "(s).</Message><Limit><Duration>";
  if (isXmlName(unit)) {
    content += "<" + ovString(unit) + ">" + number + "</" + ovString(unit) + ">";
  }
  content += "</Duration></Limit>";
  warnings.add(id, content);
}

void addFrequencyWarning(WarningText& warnings, std::string_view id, int message,
                         std::string_view frequency) {
  warnings.add(id, "<Message>" + messageText(message) + " " + ovString(frequency) +
                       "</Message><Limit><Frequency name=\"" + ovString(frequency) +
                       "\" /></Limit>");
}

}  // namespace

DosingPeriod DosingPeriod::perDay() {
  DosingPeriod p;
  // Both suffixes start as the same per-day text. periodSuffix replaces one only when its
  // frequency states a longer period.
  p.minimumText = messageText(1124);
  p.maximumText = p.minimumText;
  return p;
}

double lookupFrequency(DoseContext& context, std::string_view description, const ovGUID& reference,
                       double& periodHours) {
  // With neither a description nor a reference, nothing is cached and no warning is added; a
  // result of 0 means no interval.
  if (description.empty() && reference.isNull()) return 0;
  // Every profile of a request names its frequencies again: each is found once per request.
  auto& known = context.state.frequencies;
  const auto key = std::make_pair(ovString(description), reference);
  auto it = known.find(key);
  // A frequency the table lacks is cached too, with found false. The table is therefore read once,
  // but useFrequency adds the warning on every use.
  if (it == known.end())
    it = known.emplace(key, context.tables.frequency(description, reference)).first;
  return useFrequency(context, it->second, periodHours);
}

double useFrequency(DoseContext& context, const CodedFrequency& frequency, double& periodHours) {
  if (!frequency.found) {
    // This warning goes to the run, not to the profile's warning text.
    context.run.addWarning("IDS_DOSE_INVALID_FREQUENCY_WARNING", messageText(1099));
    return 0;
  }
  // periodHours is left untouched when there is no period, so callers reset it before each call.
  if (frequency.hasPeriod) periodHours = frequency.periodHours;
  return frequency.intervalHours;
}

void periodSuffix(double hours, ovString& text, ovString& element) {
  // Whole hours; a period that is not a positive number of them says nothing.
  if (!(hours >= 1) || hours > 1e15) return;
  const auto h = static_cast<uint64_t>(hours);
  const auto write = [&](uint64_t n, int word, std::string_view unit) {
    const ovString number = integerText(static_cast<int64_t>(n));
    text = messageText(1123) + " " + number + " " + messageText(word);
    element =
        "<Interval><Value>" + number + "</Value><Unit>" + ovString(unit) + "</Unit></Interval>";
  };
  // Picks the largest unit that divides evenly. For example, 1440 hours gives 2 months, 336 gives
  // 2 weeks and 48 gives 2 days. 30 hours truncates to 1 day, and 720 itself is not above 720 and
  // is not a multiple of 168, so it gives 30 days.
  if (h > 720 && h % 720 == 0) {
    write(h / 720, 1111, "month");
  } else if (h > 168 && h % 168 == 0) {
    write(h / 168, 1112, "week");
  } else if (h > 24) {
    write(h / 24, 1090, "day");
  }
}

void checkFrequency(DoseContext& context, const DoseProfile& profile, const DoseRequest& request,
                    DosingPeriod& period, WarningText& warnings) {
  // With neither hours nor a coded name, the period stays per day and no frequency warning is
  // possible.
  const bool named = !request.frequencyName.empty() || !request.frequencyReference.isNull();
  if (!(request.frequencyHours > 0) && !named) return;
  double periodHours = 0;
  // The request's name is plain text; the profile's descriptions are stored escaped already.
  const double d = request.frequencyHours > 0
                       ? request.frequencyHours
                       : lookupFrequency(context, escapeXml(request.frequencyName),
                                         request.frequencyReference, periodHours);
  // x is the requested duration in hours; it is zero or negative when no duration was given.
  const double x = request.durationMinutes / 60;

  // Reset so that the period of the request's own frequency is not taken as the maximum's period.
  periodHours = 0;
  const double f = profile.maxFrequency.empty()
                       ? 0
                       : useFrequency(context, profile.maxFrequencyCode, periodHours);
  periodSuffix(std::trunc(periodHours), period.maximumText, period.maximumElement);
  double r = periodHours;

  if (d > 0) {
    // For intervals of a day or more, doses are counted over the maximum frequency's period,
    // shortened to the duration when that is shorter. For example, d=48 and r=168 with no duration
    // give floor(168/48)=3. When r is not above d, dosesPerDay stays 1.
    if (d >= 24) {
      if (r > d && r > 0) {
        if (x > 0 && x < r) r = x;
        period.dosesPerDay = std::floor(r / d);
      }
    } else {
      // Shorter intervals count doses in a day, or in the duration when it is under a day. For
      // example, d=8 gives 3, and d=8 with x=12 gives 1.
      period.dosesPerDay = x <= 0 || x >= 24 ? std::floor(24 / d) : std::floor(x / d);
    }
  }
  // An interval shorter than the maximum frequency's means the doses come more often than allowed.
  if (d > 0 && f > 0 && d < f) {
    addFrequencyWarning(warnings, "IDS_DOSE_MAX_FREQUENCY_WARNING", 1109, profile.maxFrequency);
  }

  // periodHours is not reset here, so a minimum frequency without a period of its own keeps the
  // maximum's period for its suffix.
  const double m = profile.minFrequency.empty()
                       ? 0
                       : useFrequency(context, profile.minFrequencyCode, periodHours);
  periodSuffix(std::trunc(periodHours), period.minimumText, period.minimumElement);
  // An interval longer than the minimum frequency's means the doses come too seldom.
  if (d > 0 && m > 0 && d > m) {
    addFrequencyWarning(warnings, "IDS_DOSE_MIN_FREQUENCY_WARNING", 1070, profile.minFrequency);
  }
}

double limitMinutes(std::string_view value, std::string_view unit) {
  const double v = value.empty() ? 0 : leadingNumber(value);
  for (const UnitWord& w : kDurationWords) {
    // The unit must match the singular word exactly and is case-sensitive. For example, "2" with
    // "week" gives 20160, while "weeks" gives 0.
    if (w.word == unit) return v * w.minutes;
  }
  return 0;
}

DurationResult checkDuration(DoseContext& context, const DoseProfile& profile,
                             double requestedMinutes, WarningText& warnings) {
  DoseWorkingState& state = context.state;
  const double v = requestedMinutes;
  // u and t are the minimum and maximum in minutes; each is 0 when absent or when its unit is
  // unknown.
  double u = profile.minDurationValue.empty()
                 ? 0
                 : limitMinutes(profile.minDurationValue, profile.minDurationUnit);
  // The flags are only ever set here, so the previous profile's limits persist until
  // clearDurationLimits runs.
  if (u > 0) {
    state.minimumDurationSet = true;
    state.minimumDurationMinutes = u;
  }
  double t = profile.maxDurationValue.empty()
                 ? 0
                 : limitMinutes(profile.maxDurationValue, profile.maxDurationUnit);
  if (t > 0) {
    state.maximumDurationSet = true;
    state.maximumDurationMinutes = t;
  }
  // A one-sided limit gets its other side filled in: a 99-year maximum or a 1-minute minimum.
  // withoutDurationLimits then sees both sides set.
  if (u != 0 && t == 0) {
    t = kLongestDuration;
    state.maximumDurationSet = true;
    state.maximumDurationMinutes = t;
  } else if (u == 0 && t != 0) {
    u = 1;
    state.minimumDurationSet = true;
    state.minimumDurationMinutes = u;
  }

  if (v > 0) {
    if (u > v && u > 0) {
      addDurationWarning(warnings, "IDS_DOSE_MIN_DURATION_WARNING", 1069, profile.minDurationValue,
                         profile.minDurationUnit);
    }
    if (v > t && t > 0) {
      addDurationWarning(warnings, "IDS_DOSE_MAX_DURATION_WARNING", 1089, profile.maxDurationValue,
                         profile.maxDurationUnit);
    }
    // A duration inside the limits returns {true, true}; for example, u=1440, t=10080 and v=4320.
    if ((u > 0 && ((t > 0 && u <= v && v <= t) || (t <= 0 && v >= u))) ||
        (u <= 0 && t > 0 && v <= t)) {
      return {true, true};
    }
  }
  const bool limits = (!profile.minDurationValue.empty() || !profile.maxDurationValue.empty()) &&
                      (u != 0 || t != 0);
  // With no duration and no limits the result is {true, true}. With no duration but with limits it
  // is {false, true}. An out-of-range duration with limits gives {false, false}, and a duration
  // without limits gives {false, true}.
  return {v <= 0 && !limits, !(v > 0 && limits)};
}

bool withoutDurationLimits(const DoseWorkingState& state) {
  // True unless both limits were recorded as positive. Because of the filling above, any profile
  // with one usable limit has both.
  return !(state.minimumDurationSet && state.minimumDurationMinutes > 0 &&
           state.maximumDurationSet && state.maximumDurationMinutes > 0);
}

void clearDurationLimits(DoseWorkingState& state) {
  state.minimumDurationSet = false;
  state.maximumDurationSet = false;
}

}  // namespace Quorvel_v4
