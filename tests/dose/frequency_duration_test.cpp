// Frequencies and durations of dosed items, answered end to end: coded frequencies read from
// Frequenc or, in stores without it, from the "F" rows of Convert, by name or by reference; the
// one request-wide warning of a coded frequency the store lacks; the maximum and minimum
// frequency warnings; how many doses a daily limit counts and the period its texts name; the
// duration limits with the defaults a single limit implies and the unit words that are no
// element names; and what an item answers when a profile's duration is exceeded or no duration
// was given although every profile states one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("07", "1");
const std::string kDoseClass = ref("12", "D1");
const std::string kPain = ref("0B", "1");

const std::string kEvery6 = ref("0A", "6");
const std::string kEvery8 = ref("0A", "8");
const std::string kUnknownFrequency = ref("0A", "FF");

// Periods (PerAmtHr) of the daily frequencies "daily over N h", each with an interval of 24 h.
const char* const kPeriods[] = {"12",  "24",  "36.9", "50",   "168",
                                "336", "720", "1008", "1440", "2160"};

enum class FrequencyTable { kFrequenc, kConvert };

// Alpha is dosed orally by the profiles `profiles` (named P1, P2, ... in order). The coded
// frequencies are "every 6 hours" and "every 8 hours" (also by reference), two descriptions
// holding "&", "every 8 hours, no period" (Frequenc only: a row without PerAmtHr) and the daily
// frequencies of kPeriods; held in Frequenc or, without it, in Convert.
ScreeningStore store(const std::vector<ScreeningStore::Row>& profiles,
                     FrequencyTable frequencies = FrequencyTable::kFrequenc) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("IntProd",
        {{"ProdRef", kAlpha}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kDoseClass}});
  s.add("ListInd", {{"IndiRef", kPain}, {"IndiName", "Pain"}});
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    ScreeningStore::Row row = {
        {"ICRef", kDoseClass}, {"Name", "P" + std::to_string(i + 1)}, {"AgeBName", "adult"}};
    row.insert(row.end(), profiles[i].begin(), profiles[i].end());
    s.add("IntDose", row);
  }
  const auto frequency = [&](const std::string& name, const std::string& reference,
                             const std::string& interval, const std::string& period) {
    if (frequencies == FrequencyTable::kFrequenc) {
      s.add(
          "Frequenc",
          {{"FreqDesc", name}, {"FreqGuid", reference}, {"AmtHr", interval}, {"PerAmtHr", period}});
    } else {
      s.add("Convert",
            {{"EntityTp", 'F'}, {"Entity", name}, {"EntitRef", reference}, {"Multiply", interval}});
    }
  };
  frequency("every 6 hours", kEvery6, "6", "24");
  frequency("every 8 hours", kEvery8, "8", "24");
  // Stored escaped, as every text of the store.
  frequency("every 6 hours &amp; more", kZero, "6", "24");
  frequency("every 8 hours &amp; at night", kZero, "8", "24");
  if (frequencies == FrequencyTable::kFrequenc) {
    frequency("every 8 hours, no period", kZero, "8", "");
  }
  for (const char* period : kPeriods)
    frequency(std::string("daily over ") + period + " h", kZero, "24", period);
  return s;
}

const std::string kPatient = "<Gender>m</Gender>";

// The Interaction content of Alpha given orally with the Dosing content `dosing`.
std::string dosed(const std::string& dosing) {
  return "<Prescribing><Product reference=\"" + kAlpha + "\"><RouteOfAdministration reference=\"" +
         kOral + "\"/><Dosing>" + dosing + "</Dosing></Product></Prescribing>";
}

std::string milligrams(const std::string& value) {
  return "<Dose><Value>" + value + "</Value><Unit>mg</Unit></Dose>";
}

std::string every(const std::string& unit, const std::string& value) {
  return "<Frequency><" + unit + ">" + value + "</" + unit + "></Frequency>";
}

std::string lasting(const std::string& unit, const std::string& value) {
  return "<Duration><" + unit + ">" + value + "</" + unit + "></Duration>";
}

// The DoseCheck section of Alpha: the elements `matched` that follow the route, the profile
// named `profile` (none when empty) and the item's warnings `warnings` (no Warnings element when
// empty).
std::string section(const std::string& profile, const std::string& warnings,
                    const std::string& matched = "") {
  std::string s = "<DoseCheck><Product reference=\"" + kAlpha +
                  "\" name=\"Alpha\"><RouteOfAdministration reference=\"" + kOral +
                  "\" name=\"Oral\" />" + matched;
  if (!profile.empty()) s += "<Profile name=\"" + profile + "[adult]\" />";
  if (!warnings.empty()) s += "<Warnings>" + warnings + "</Warnings>";
  return s + "</Product></DoseCheck>";
}

// The DoseCheck section of an answer (empty without one).
std::string doseCheck(const ScreeningEngine::Answer& a) {
  const std::string text = a.interaction();
  const std::size_t begin = text.find("<DoseCheck>");
  const std::size_t end = text.find("</DoseCheck>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return text.substr(begin, end + 12 - begin);
}

// The content of the request's own Warnings element (empty without one).
std::string requestWarnings(const ScreeningEngine::Answer& a) {
  const std::string text = a.report();
  const std::size_t begin = text.find("<Warnings>");
  const std::size_t end = text.find("</Warnings>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return text.substr(begin + 10, end - begin - 10);
}

std::string warning(const std::string& id, const std::string& content) {
  return "<Warning id=\"" + id + "\">" + content + "</Warning>";
}

std::string frequencyWarning(bool maximum, const std::string& name) {
  return warning(maximum ? "IDS_DOSE_MAX_FREQUENCY_WARNING" : "IDS_DOSE_MIN_FREQUENCY_WARNING",
                 "<Message>" +
                     std::string(maximum ? "Frequency is higher than recommended maximum "
                                           "frequency! Recommended maximum frequency is\r\n"
                                         : "Frequency is lower than recommended minimum "
                                           "frequency! Recommended minimum frequency is\r\n") +
                     " " + name + "</Message><Limit><Frequency name=\"" + name + "\" /></Limit>");
}

const std::string kPerDay = "per day\r\n";

// "over N day(s)" and the like, and its Interval element.
struct Period {
  std::string text = kPerDay;
  std::string element;
};
Period over(int n, const std::string& word, const std::string& unit) {
  const std::string number = std::to_string(n);
  return {"over\r\n " + number + " " + word + "\r\n",
          "<Interval><Value>" + number + "</Value><Unit>" + unit + "</Unit></Interval>"};
}

// A daily limit in mg exceeded (maximum) or not reached (minimum).
std::string dailyWarning(bool maximum, const std::string& limit, const Period& period) {
  return warning(maximum ? "IDS_DOSE_MAX_WARNING" : "IDS_DOSE_MIN_WARNING",
                 std::string("<Message>") +
                     (maximum ? "Overdose! Recommended maximum dose is \r\n"
                              : "Underdose! Recommended minimum dose is\r\n") +
                     " " + limit + " mg " + period.text + "</Message><Limit><Dose><Value>" + limit +
                     "</Value><Unit>mg</Unit></Dose>" + period.element + "</Limit>");
}

// `inner` is the Duration element's content.
std::string durationWarning(bool maximum, const std::string& value, const std::string& unit,
                            const std::string& inner) {
  return warning(maximum ? "IDS_DOSE_MAX_DURATION_WARNING" : "IDS_DOSE_MIN_DURATION_WARNING",
                 std::string("<Message>") +
                     (maximum ? "Duration is longer than recommended maximum duration! "
                                "Recommended maximum duration is\r\n"
                              : "Duration is shorter than recommended minimum duration! "
                                "Recommended minimum duration is\r\n") +
                     " " + value + " " + unit + "(s).</Message><Limit><Duration>" + inner +
                     "</Duration></Limit>");
}
std::string durationWarning(bool maximum, const std::string& value, const std::string& unit) {
  return durationWarning(maximum, value, unit, "<" + unit + ">" + value + "</" + unit + ">");
}

const std::string kInvalidFrequency =
    warning("IDS_DOSE_INVALID_FREQUENCY_WARNING", "Invalid dose frequency.\r\n");
const std::string kDurationRequired =
    warning("IDS_DOSE_DURATION_REQUIRED_WARNING", "Please provide duration of treatment.\r\n");
const std::string kNoSpecificInfo =
    warning("IDS_DOSE_NO_SPECIFIC_INFO_WARNING",
            "No dose recommendation available. Please refer to product literature for dosing "
            "guidelines.\r\n");

void expectWellFormed(const ScreeningEngine::Answer& a) {
  EXPECT_EQ(wellFormedError(a.result), "") << a.result;
  EXPECT_EQ(wellFormedError(a.information), "") << a.information;
}

// ---- Coded frequencies ----

struct FrequencyCase {
  const char* label;
  std::string frequency;  // the Frequency element of the request
  ScreeningStore::Row profile;
  std::string warnings;  // the item's
  std::string requestWarnings;
};

// A shorter interval than the maximum frequency's is too frequent, a longer one than the
// minimum's too rare; equal intervals are within. The same answers from Frequenc and from the
// "F" rows of Convert.
TEST(DoseFrequencyLimits, RequestedIntervalAgainstTheCodedLimits) {
  const std::string name6 = "<Frequency name=\"every 6 hours\"/>";
  const ScreeningStore::Row max8 = {{"MxFreq", "every 8 hours"}};
  const ScreeningStore::Row min8 = {{"MnFreq", "every 8 hours"}};
  const ScreeningStore::Row both = {{"MnFreq", "every 8 hours"}, {"MxFreq", "every 6 hours"}};
  const FrequencyCase cases[] = {
      {"6 hours against every 8 hours at most", every("Hour", "6"), max8,
       frequencyWarning(true, "every 8 hours"), ""},
      {"the maximum's own interval", every("Hour", "8"), max8, "", ""},
      {"12 hours against every 8 hours at least", every("Hour", "12"), min8,
       frequencyWarning(false, "every 8 hours"), ""},
      {"one day against every 8 hours at least", every("Day", "1"), min8,
       frequencyWarning(false, "every 8 hours"), ""},
      {"the minimum's own interval", every("Hour", "8"), min8, "", ""},
      {"between both", every("Hour", "7"), both, "", ""},
      {"above both", every("Hour", "9"), both, frequencyWarning(false, "every 8 hours"), ""},
      {"below both", every("Hour", "5"), both, frequencyWarning(true, "every 6 hours"), ""},
      {"by name", name6, max8, frequencyWarning(true, "every 8 hours"), ""},
      // Index keys hold descriptions without regard to letter case.
      {"by name in other letter case", "<Frequency name=\"EVERY 6 Hours\"/>", max8,
       frequencyWarning(true, "every 8 hours"), ""},
      {"by a name that needs escaping", "<Frequency name=\"every 6 hours &amp; more\"/>", max8,
       frequencyWarning(true, "every 8 hours"), ""},
      {"a limit named by a stored text that needs escaping",
       every("Hour", "6"),
       {{"MxFreq", "every 8 hours &amp; at night"}},
       frequencyWarning(true, "every 8 hours &amp; at night"),
       ""},
      {"by reference", "<Frequency reference=\"" + kEvery6 + "\"/>", max8,
       frequencyWarning(true, "every 8 hours"), ""},
      {"a name is looked up before a reference",
       "<Frequency name=\"every 8 hours\" reference=\"" + kEvery6 + "\"/>", max8, "", ""},
      {"an interval stands before a name",
       "<Frequency name=\"every 6 hours\"><Hour>8</Hour></Frequency>", max8, "", ""},
      {"an unreadable interval leaves the name",
       "<Frequency name=\"every 6 hours\"><Hour>x</Hour></Frequency>", max8,
       frequencyWarning(true, "every 8 hours"),
       warning("IDS_FREQUENCY_HOURS_WARNING", "Cannot recognize hours of frequency.\r\n")},
  };
  for (const FrequencyTable table : {FrequencyTable::kFrequenc, FrequencyTable::kConvert}) {
    for (const FrequencyCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) +
                   (table == FrequencyTable::kFrequenc ? " (Frequenc)" : " (Convert)"));
      ScreeningStore s = store({c.profile}, table);
      const ScreeningEngine engine(s);
      const auto a = engine.screen(dosed(milligrams("1") + c.frequency));
      EXPECT_EQ(doseCheck(a), section("", c.warnings));
      EXPECT_EQ(requestWarnings(a), c.requestWarnings);
    }
  }
}

// A coded frequency the store lacks is named once for the whole request, however many lookups
// miss, and counts as no interval: no frequency comparison, and the daily limit takes the single
// dose once (every 6 hours would have made it 4 mg against 1.5 mg).
TEST(DoseFrequencyLimits, UnknownCodedFrequencyIsOneRequestWarningAndNoComparison) {
  const ScreeningStore::Row profile = {
      {"MxFreq", "every 8 hours"}, {"MxDailyV", "1.5"}, {"MxDailyU", "mg"}};
  const ScreeningStore::Row unknownLimits = {{"MnFreq", "every 12 hours"},
                                             {"MxFreq", "every 2 hours"}};
  const FrequencyCase cases[] = {
      {"a name", "<Frequency name=\"every 5 hours\"/>", profile, "", kInvalidFrequency},
      {"a reference", "<Frequency reference=\"" + kUnknownFrequency + "\"/>", profile, "",
       kInvalidFrequency},
      {"a name over a known reference",
       "<Frequency name=\"every 5 hours\" reference=\"" + kEvery6 + "\"/>", profile, "",
       kInvalidFrequency},
      {"both limits of the profile", every("Hour", "1"), unknownLimits, "", kInvalidFrequency},
      {"both limits, and the request's", "<Frequency name=\"every 5 hours\"/>", unknownLimits, "",
       kInvalidFrequency},
  };
  for (const FrequencyTable table : {FrequencyTable::kFrequenc, FrequencyTable::kConvert}) {
    for (const FrequencyCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) +
                   (table == FrequencyTable::kFrequenc ? " (Frequenc)" : " (Convert)"));
      ScreeningStore s = store({c.profile}, table);
      const ScreeningEngine engine(s);
      const auto a = engine.screen(dosed(milligrams("1") + c.frequency));
      EXPECT_EQ(doseCheck(a), section("", c.warnings));
      EXPECT_EQ(requestWarnings(a), c.requestWarnings);
    }
  }
}

// A Frequenc row without a period is known (no warning) but gives no interval to compare with.
TEST(DoseFrequencyLimits, FrequencRowWithoutPeriodIsNoLimit) {
  ScreeningStore s = store({{{"MxFreq", "every 8 hours, no period"}}});
  const ScreeningEngine engine(s);
  const auto a = engine.screen(dosed(milligrams("1") + every("Hour", "1")));
  EXPECT_EQ(doseCheck(a), section("", ""));
  EXPECT_EQ(requestWarnings(a), "");
}

// ---- Doses per day and the period of the daily limits ----

struct DosesPerDayCase {
  const char* label;
  std::string dosing;  // besides the dose of 1 mg
  int doses;
  const char* maxFrequency;
  Period period;
};

// With a minimum daily dose of n + 0.5 mg and a maximum of n - 0.5 mg for a single dose of 1 mg,
// both warnings come exactly when the dose counts n times. Intervals under a day count the doses
// of a day (or of a shorter duration); longer ones count those of the maximum frequency's period
// (or of a shorter duration), and nothing without one.
TEST(DoseFrequencyDosesPerDay, DailyLimitsCountTheDosesOfTheInterval) {
  const Period perDay;
  const Period twoWeeks = over(2, "week(s)", "week");
  const DosesPerDayCase cases[] = {
      {"8 hours", every("Hour", "8"), 3, "", perDay},
      {"8 hours for 12 hours", every("Hour", "8") + lasting("Hour", "12"), 1, "", perDay},
      {"8 hours for 20 hours", every("Hour", "8") + lasting("Hour", "20"), 2, "", perDay},
      {"8 hours for 2 days", every("Hour", "8") + lasting("Day", "2"), 3, "", perDay},
      {"5 hours", every("Hour", "5"), 4, "", perDay},
      {"90 minutes", every("Minute", "90"), 16, "", perDay},
      {"48 hours without a maximum frequency", every("Hour", "48"), 1, "", perDay},
      {"48 hours over 336", every("Hour", "48"), 7, "daily over 336 h", twoWeeks},
      {"48 hours over 336 for 4 days", every("Hour", "48") + lasting("Day", "4"), 2,
       "daily over 336 h", twoWeeks},
      {"48 hours over 336 for 3 weeks", every("Hour", "48") + lasting("Week", "3"), 7,
       "daily over 336 h", twoWeeks},
      {"400 hours over 336", every("Hour", "400"), 1, "daily over 336 h", twoWeeks},
      {"a coded 8 hours", "<Frequency reference=\"" + kEvery8 + "\"/>", 3, "", perDay},
  };
  for (const DosesPerDayCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string low = std::to_string(c.doses - 1) + ".5";
    const std::string high = std::to_string(c.doses) + ".5";
    ScreeningStore s = store({{{"MnDailyV", high},
                               {"MnDailyU", "mg"},
                               {"MxDailyV", low},
                               {"MxDailyU", "mg"},
                               {"MxFreq", c.maxFrequency}}});
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(milligrams("1") + c.dosing));
    EXPECT_EQ(doseCheck(a),
              section("", dailyWarning(false, high, c.period) + dailyWarning(true, low, c.period)));
  }
}

struct PeriodCase {
  const char* hours;
  Period period;
};

// Months only for multiples of 720 hours above it, weeks for multiples of 168 above it, whole
// days above a day; a day or less stays "per day". The period is read as its whole hours.
TEST(DoseFrequencyDosesPerDay, DailyLimitTextsNameThePeriodOfTheFrequency) {
  const PeriodCase cases[] = {
      {"12", {}},
      {"24", {}},
      {"36.9", over(1, "day(s)", "day")},
      {"50", over(2, "day(s)", "day")},
      {"168", over(7, "day(s)", "day")},
      {"336", over(2, "week(s)", "week")},
      {"720", over(30, "day(s)", "day")},
      {"1008", over(6, "week(s)", "week")},
      {"1440", over(2, "month(s)", "month")},
      {"2160", over(3, "month(s)", "month")},
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.hours);
    const std::string frequency = std::string("daily over ") + c.hours + " h";
    // The maximum daily text takes the maximum frequency's period; the minimum daily text the
    // minimum frequency's, or, without one, the maximum's.
    for (const char* limit : {"MxFreq", "MnFreq"}) {
      SCOPED_TRACE(limit);
      ScreeningStore s = store({{{"MnDailyV", "1000000"},
                                 {"MnDailyU", "mg"},
                                 {"MxDailyV", "1"},
                                 {"MxDailyU", "mg"},
                                 {limit, frequency}}});
      const ScreeningEngine engine(s);
      const auto a = engine.screen(dosed(milligrams("1000") + every("Hour", "24")));
      const Period maximumPeriod = std::string(limit) == "MxFreq" ? c.period : Period();
      EXPECT_EQ(doseCheck(a), section("", dailyWarning(false, "1000000", c.period) +
                                              dailyWarning(true, "1", maximumPeriod)));
    }
  }
}

TEST(DoseFrequencyDosesPerDay, ConvertFrequenciesHaveNoPeriod) {
  ScreeningStore s =
      store({{{"MxDailyV", "1"}, {"MxDailyU", "mg"}, {"MxFreq", "daily over 336 h"}}},
            FrequencyTable::kConvert);
  const ScreeningEngine engine(s);
  const auto a = engine.screen(dosed(milligrams("1000") + every("Hour", "48")));
  EXPECT_EQ(doseCheck(a), section("", dailyWarning(true, "1", Period())));
}

// ---- Duration limits ----

struct DurationCase {
  const char* label;
  ScreeningStore::Row profile;
  std::string duration;
  std::string warnings;
};

ScreeningStore::Row minimum(const std::string& value, const std::string& unit) {
  return {{"MnDuraV", value}, {"MnDuraU", unit}};
}
ScreeningStore::Row maximum(const std::string& value, const std::string& unit) {
  return {{"MxDuraV", value}, {"MxDuraU", unit}};
}
ScreeningStore::Row limits(const ScreeningStore::Row& a, const ScreeningStore::Row& b) {
  ScreeningStore::Row row = a;
  row.insert(row.end(), b.begin(), b.end());
  return row;
}

// Limits are inclusive. A profile with only a minimum allows up to 99 years; one with only a
// maximum asks for a minute at least, and words that warning with its (empty) minimum fields.
TEST(DoseDurationLimits, RequestedDurationAgainstTheProfile) {
  const DurationCase cases[] = {
      {"3 days against at least 5", minimum("5", "day"), lasting("Day", "3"),
       durationWarning(false, "5", "day")},
      {"5 days against at least 5", minimum("5", "day"), lasting("Day", "5"), ""},
      {"a fraction", minimum("1.5", "day"), lasting("Day", "1"),
       durationWarning(false, "1.5000", "day")},
      {"a number text with more", minimum("2.25 d", "hour"), lasting("Hour", "2"),
       durationWarning(false, "2.2500", "hour")},
      {"3 weeks against at most 2", maximum("2", "week"), lasting("Week", "3"),
       durationWarning(true, "2", "week")},
      {"14 days against at most 2 weeks", maximum("2", "week"), lasting("Day", "14"), ""},
      {"31 days against at most a month", maximum("1", "month"), lasting("Day", "31"),
       durationWarning(true, "1", "month")},
      {"below both", limits(minimum("1", "hour"), maximum("1", "year")), lasting("Minute", "59"),
       durationWarning(false, "1", "hour")},
      {"above both", limits(minimum("1", "hour"), maximum("1", "year")), lasting("Day", "366"),
       durationWarning(true, "1", "year")},
      {"within both", limits(minimum("1", "hour"), maximum("1", "year")), lasting("Day", "365"),
       ""},
      {"99 years against only a minimum", minimum("1", "day"), lasting("Year", "99"), ""},
      {"100 years against only a minimum", minimum("1", "day"), lasting("Year", "100"),
       durationWarning(true, "0", "", "")},
      {"a minute against only a maximum", maximum("2", "day"), lasting("Minute", "1"), ""},
      {"half a minute against only a maximum", maximum("2", "day"), lasting("Minute", "0.5"),
       durationWarning(false, "0", "", "")},
      // Unit words are exact: these state no limit.
      {"Day", minimum("5", "Day"), lasting("Day", "3"), ""},
      {"days", minimum("5", "days"), lasting("Day", "3"), ""},
      {"fortnight", maximum("1", "fortnight"), lasting("Year", "1"), ""},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScreeningStore s = store({c.profile});
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(milligrams("1") + c.duration));
    EXPECT_EQ(doseCheck(a), section("", c.warnings));
    expectWellFormed(a);
  }
}

// A unit word with no minutes still words the warning a single limit of the other side implies;
// when it cannot be an element name, the Duration element is left empty.
TEST(DoseDurationLimits, UnitWordsThatAreNoElementNamesLeaveTheElementOut) {
  for (const std::string word : {"", "7days", "a b", "x&lt;y"}) {
    SCOPED_TRACE(word);
    const DurationCase cases[] = {
        {"minimum", limits(minimum("5", word), maximum("2", "day")), lasting("Minute", "0.5"),
         durationWarning(false, "5", word, "")},
        {"maximum", limits(minimum("1", "day"), maximum("5", word)), lasting("Year", "100"),
         durationWarning(true, "5", word, "")},
    };
    for (const DurationCase& c : cases) {
      SCOPED_TRACE(c.label);
      ScreeningStore s = store({c.profile});
      const ScreeningEngine engine(s);
      const auto a = engine.screen(dosed(milligrams("1") + c.duration));
      EXPECT_EQ(doseCheck(a), section("", c.warnings));
      expectWellFormed(a);
    }
  }
}

// ---- What the item answers ----

struct VerdictCase {
  const char* label;
  std::vector<ScreeningStore::Row> profiles;
  std::string dosing;  // besides the dose of 1 mg
  std::string patient;
  std::string section;
};

// For a patient, profiles that match exactly but whose duration is exceeded take the item's
// answer away, unless one of them is within its duration; a single such profile leaves its own
// warnings. The answer of a generic profile goes too, though its name and the indication stay.
// Without a patient the profile's warnings stand.
TEST(DoseDurationVerdict, ExceededDurationOfAnExactlyMatchingProfile) {
  const ScreeningStore::Row atMost2Days = maximum("2", "day");
  const ScreeningStore::Row atMost2DaysForPain = limits(atMost2Days, {{"IndiRef", kPain}});
  const ScreeningStore::Row atMost1Week = maximum("1", "week");
  const std::string fiveDays = lasting("Day", "5");
  const std::string exceeded = durationWarning(true, "2", "day");
  const std::string pain =
      "<Indications><Indication reference=\"" + kPain + "\"/></Indications>" + fiveDays;
  const VerdictCase cases[] = {
      {"one profile", {atMost2Days}, fiveDays, kPatient, section("", exceeded)},
      {"one profile, no patient", {atMost2Days}, fiveDays, "", section("", exceeded)},
      {"two profiles",
       {atMost2Days, atMost2Days},
       fiveDays,
       kPatient,
       section("", kNoSpecificInfo)},
      {"exceeded, then within", {atMost2Days, atMost1Week}, fiveDays, kPatient, section("P2", "")},
      {"within, then exceeded", {atMost1Week, atMost2Days}, fiveDays, kPatient, section("P1", "")},
      {"and a generic profile within",
       {atMost2DaysForPain, atMost1Week},
       pain,
       kPatient,
       section("P2", kNoSpecificInfo, "<Indication reference=\"" + kPain + "\" name=\"Pain\" />")},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScreeningStore s = store(c.profiles);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(milligrams("1") + c.dosing), c.patient);
    EXPECT_EQ(doseCheck(a), c.section);
  }
}

// Without a requested duration, an item whose every applicable profile states a duration limit
// answers only that a duration is needed, whatever else its profiles said. A profile without
// limits is preferred and answers instead; candidates need a patient.
TEST(DoseDurationVerdict, DurationRequiredWhenEveryProfileLimitsIt) {
  const ScreeningStore::Row overdose = {{"MxSnglV", "0.5"}, {"MxSnglU", "mg"}};
  const ScreeningStore::Row both =
      limits(limits(minimum("1", "day"), maximum("1", "week")), overdose);
  const std::string single = warning(
      "IDS_DOSE_MAX_SINGLE_WARNING",
      "<Message>Overdose! Recommended maximum single dose is\r\n 0.5 mg</Message><Limit><Dose>"
      "<Value>0.5</Value><Unit>mg</Unit></Dose></Limit>");
  const VerdictCase cases[] = {
      {"both limits", {both}, "", kPatient, section("P1", kDurationRequired)},
      {"only a minimum", {minimum("1", "day")}, "", kPatient, section("P1", kDurationRequired)},
      {"only a maximum", {maximum("1", "day")}, "", kPatient, section("P1", kDurationRequired)},
      {"two profiles with limits",
       {minimum("1", "day"), maximum("1", "week")},
       "",
       kPatient,
       section("P2", kDurationRequired)},
      {"one profile without", {both, overdose}, "", kPatient, section("P2", single)},
      {"a unit word that is no limit",
       {limits(minimum("1", "days"), overdose)},
       "",
       kPatient,
       section("P1", single)},
      {"a duration requested", {both}, lasting("Day", "3"), kPatient, section("P1", single)},
      {"no patient", {both}, "", "", section("", single)},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScreeningStore s = store(c.profiles);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(milligrams("1") + c.dosing), c.patient);
    EXPECT_EQ(doseCheck(a), c.section);
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
