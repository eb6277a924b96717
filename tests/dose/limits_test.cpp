// The limits of one dose profile as a dosed item's DoseCheck warnings show them: the single,
// minimum daily, maximum daily and absolute limits with their exact texts and strict comparisons;
// doses converted into the limit's unit through Convert (either way, through intermediate units,
// without looping on a cycle, ignoring letter case, and from the base unit itself without any
// row); per-kg and per-m2 limits scaled by the patient's weight and body surface, with the notes
// asking for them and the ideal and lean body weight notes; the lifetime limit against the dose
// to date; units no row connects; how the profile's indication and dosage form fit the request;
// and the order of all of one profile's warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kDoseClass = ref("12", "D1");
const std::string kHypertension = ref("0D", "1");
const std::string kPain = ref("0D", "2");
const std::string kTablet = ref("0B", "1");
const std::string kCapsule = ref("0B", "2");
const std::string kFilmTablet = ref("0B", "3");

// Catalogue texts, each with the line break the catalogue ends it with.
const std::string kMaxSingleText = "Overdose! Recommended maximum single dose is\r\n";
const std::string kMinText = "Underdose! Recommended minimum dose is\r\n";
// The catalogue's text of the maximum daily dose ends in a space before its line break.
const std::string kMaxText = "Overdose! Recommended maximum dose is \r\n";
const std::string kAbsoluteText = "Overdose! Recommended absolute maximum dose is\r\n";
const std::string kLifetimeText = "Overdose! Recommended maximum lifetime dose is\r\n";
const std::string kPerDay = "per day\r\n";

std::string simple(const std::string& id, const std::string& text) {
  return "<Warning id=\"" + id + "\">" + text + "</Warning>";
}

const std::string kByWeight =
    simple("IDS_DOSE_BY_WEIGHT_WARNING",
           "This drug is dosed by weight. Please provide the weight of the patient.\r\n");
const std::string kByBsa =
    simple("IDS_DOSE_BY_BSA_WARNING",
           "This drug is dosed by body surface area (BSA). Please provide the BSA of the "
           "patient.\r\n");
const std::string kByIbw =
    simple("IDS_DOSE_BY_IBW_WARNING",
           "This drug is dosed by ideal body weight (IBW). Please ensure that the weight provided "
           "in the patient's profile is the IBW.\r\n");
const std::string kByLbw =
    simple("IDS_DOSE_BY_LBW_WARNING",
           "This drug is dosed by lean body weight (LBW). Please ensure that the weight provided "
           "in the patient's profile is the LBW.\r\n");
const std::string kNoSpecificInfo =
    simple("IDS_DOSE_NO_SPECIFIC_INFO_WARNING",
           "No dose recommendation available. Please refer to product literature for dosing "
           "guidelines.\r\n");
const std::string kIncompatible =
    simple("IDS_DOSE_INCOMPATIBLE_UNITS_WARNING",
           "Dose profile contains incompatible unit(s) of measurement.\r\n");

// A limit warning: the message, the limit as stated (value and unit) and, for daily limits, the
// period text after one more space and the period element after the dose.
std::string limitWarning(const std::string& id, const std::string& message,
                         const std::string& value, const std::string& unit,
                         const std::string& period = "", const std::string& interval = "") {
  return "<Warning id=\"" + id + "\"><Message>" + message + value + " " + unit +
         (period.empty() ? "" : " " + period) + "</Message><Limit><Dose><Value>" + value +
         "</Value><Unit>" + unit + "</Unit></Dose>" + interval + "</Limit></Warning>";
}
std::string single(const std::string& value, const std::string& unit) {
  return limitWarning("IDS_DOSE_MAX_SINGLE_WARNING", kMaxSingleText + " ", value, unit);
}
std::string minimum(const std::string& value, const std::string& unit,
                    const std::string& period = kPerDay, const std::string& interval = "") {
  return limitWarning("IDS_DOSE_MIN_WARNING", kMinText + " ", value, unit, period, interval);
}
std::string maximum(const std::string& value, const std::string& unit,
                    const std::string& period = kPerDay, const std::string& interval = "") {
  return limitWarning("IDS_DOSE_MAX_WARNING", kMaxText + " ", value, unit, period, interval);
}
std::string absolute(const std::string& value, const std::string& unit,
                     const std::string& period = kPerDay, const std::string& interval = "") {
  return limitWarning("IDS_DOSE_MAX_ABSOLUTE_WARNING", kAbsoluteText + " ", value, unit, period,
                      interval);
}
// No space between the lifetime message and its limit.
std::string lifetime(const std::string& value, const std::string& unit) {
  return limitWarning("IDS_DOSE_MAX_LIFETIME_WARNING", kLifetimeText, value, unit);
}

struct ConvertRow {
  std::string from;
  std::string to;
  std::string multiply;
};

// Alpha, dosed on the oral route by one profile (Adult[18+]) holding `limits`, with `converts`
// as the unit rows of Convert.
ScreeningStore doseStore(const ScreeningStore::Row& limits,
                         const std::vector<ConvertRow>& converts = {}) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("IntProd",
        {{"ProdRef", kAlpha}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kDoseClass}});
  ScreeningStore::Row profile = {{"ICRef", kDoseClass}, {"Name", "Adult"}, {"AgeBName", "18+"}};
  profile.insert(profile.end(), limits.begin(), limits.end());
  s.add("IntDose", profile);
  for (const ConvertRow& c : converts) {
    s.add("Convert",
          {{"EntityTp", 'U'}, {"Entity", c.from}, {"NEntity", c.to}, {"Multiply", c.multiply}});
  }
  return s;
}

std::string amount(const std::string& element, const std::string& value, const std::string& unit) {
  return "<" + element + "><Value>" + value + "</Value><Unit>" + unit + "</Unit></" + element + ">";
}
std::string dose(const std::string& value, const std::string& unit) {
  return amount("Dose", value, unit);
}
std::string toDate(const std::string& value, const std::string& unit) {
  return amount("DoseToDate", value, unit);
}
std::string everyHours(const std::string& hours) {
  return "<Frequency><Hour>" + hours + "</Hour></Frequency>";
}

// The prescribing of `item` on the oral route with `dosing`; `extra` goes before the Dosing.
std::string dosed(const std::string& dosing, const std::string& extra = "",
                  const std::string& item = kAlpha) {
  return "<Prescribing><Product reference=\"" + item + "\"><RouteOfAdministration reference=\"" +
         kOral + "\"/>" + extra + "<Dosing>" + dosing + "</Dosing></Product></Prescribing>";
}

// The content of the DoseCheck section.
std::string doseCheck(const ScreeningEngine::Answer& a) {
  const std::string text = a.interaction();
  const std::size_t begin = text.find("<DoseCheck>");
  const std::size_t end = text.find("</DoseCheck>");
  if (begin == std::string::npos || end == std::string::npos) return "(no DoseCheck)";
  return text.substr(begin + 11, end - begin - 11);
}

// The content of the first item's Warnings inside DoseCheck; empty when it has none.
std::string itemWarnings(const ScreeningEngine::Answer& a) {
  const std::string section = doseCheck(a);
  const std::size_t begin = section.find("<Warnings>");
  if (begin == std::string::npos) return {};
  const std::size_t end = section.find("</Warnings>", begin);
  return section.substr(begin + 10, end - begin - 10);
}

// The content of the request's own Warnings, after DoseCheck; empty when it has none.
std::string requestWarnings(const ScreeningEngine::Answer& a) {
  const std::string text = a.interaction();
  std::size_t from = text.find("</DoseCheck>");
  from = from == std::string::npos ? 0 : from;
  const std::size_t begin = text.find("<Warnings>", from);
  if (begin == std::string::npos) return {};
  const std::size_t end = text.find("</Warnings>", begin);
  return text.substr(begin + 10, end - begin - 10);
}

// The item of Alpha inside DoseCheck: open tag and route element, then `rest`, then close tag.
std::string alphaItem(const std::string& rest) {
  return "<Product reference=\"" + kAlpha +
         "\" name=\"Alpha\"><RouteOfAdministration reference=\"" + kOral + "\" name=\"Oral\" />" +
         rest + "</Product>";
}

// One profile against one dosing (and, when not empty, a patient profile): the item's warnings.
struct LimitCase {
  const char* name;
  ScreeningStore::Row limits;
  std::string dosing;
  std::string expected;
  std::string patient = "";
  std::vector<ConvertRow> converts = {};
};

void expectItemWarnings(const std::vector<LimitCase>& cases) {
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreeningStore s = doseStore(c.limits, c.converts);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(c.dosing), c.patient);
    EXPECT_EQ(itemWarnings(a), c.expected) << a.result;
  }
}

TEST(DoseLimits, EachLimitWarnsOnlyWhenTheDoseIsBeyondIt) {
  expectItemWarnings({
      {"single above",
       {{"MxSnglV", "100"}, {"MxSnglU", "mg"}},
       dose("150", "mg"),
       "<Warning id=\"IDS_DOSE_MAX_SINGLE_WARNING\"><Message>Overdose! Recommended maximum single "
       "dose is\r\n 100 mg</Message><Limit><Dose><Value>100</Value><Unit>mg</Unit></Dose>"
       "</Limit></Warning>"},
      {"single equal", {{"MxSnglV", "100"}, {"MxSnglU", "mg"}}, dose("100", "mg"), ""},
      {"single fractional limit",
       {{"MxSnglV", "2.5"}, {"MxSnglU", "mg"}},
       dose("3", "mg"),
       single("2.5", "mg")},
      // Three doses a day at an interval of 8 hours: 3 x 90 mg is below 300 mg.
      {"minimum below",
       {{"MnDailyV", "300"}, {"MnDailyU", "mg"}},
       dose("90", "mg") + everyHours("8"),
       "<Warning id=\"IDS_DOSE_MIN_WARNING\"><Message>Underdose! Recommended minimum dose is\r\n"
       " 300 mg per day\r\n</Message><Limit><Dose><Value>300</Value><Unit>mg</Unit></Dose>"
       "</Limit></Warning>"},
      {"minimum equal",
       {{"MnDailyV", "300"}, {"MnDailyU", "mg"}},
       dose("100", "mg") + everyHours("8"),
       ""},
      // Without a frequency one dose a day is compared.
      {"minimum one dose",
       {{"MnDailyV", "300"}, {"MnDailyU", "mg"}},
       dose("200", "mg"),
       minimum("300", "mg")},
      {"maximum above",
       {{"MxDailyV", "1000"}, {"MxDailyU", "mg"}},
       dose("400", "mg") + everyHours("8"),
       "<Warning id=\"IDS_DOSE_MAX_WARNING\"><Message>Overdose! Recommended maximum dose is \r\n"
       " 1000 mg per day\r\n</Message><Limit><Dose><Value>1000</Value><Unit>mg</Unit></Dose>"
       "</Limit></Warning>"},
      {"maximum one dose", {{"MxDailyV", "1000"}, {"MxDailyU", "mg"}}, dose("400", "mg"), ""},
      {"absolute above",
       {{"AbDailyV", "1200"}, {"AbDailyU", "mg"}},
       dose("500", "mg") + everyHours("8"),
       "<Warning id=\"IDS_DOSE_MAX_ABSOLUTE_WARNING\"><Message>Overdose! Recommended absolute "
       "maximum dose is\r\n 1200 mg per day\r\n</Message><Limit><Dose><Value>1200</Value>"
       "<Unit>mg</Unit></Dose></Limit></Warning>"},
      {"absolute equal",
       {{"AbDailyV", "1200"}, {"AbDailyU", "mg"}},
       dose("400", "mg") + everyHours("8"),
       ""},
      // A limit of 0 is no limit, for a maximum as for a minimum.
      {"single zero", {{"MxSnglV", "0"}, {"MxSnglU", "mg"}}, dose("5", "mg"), ""},
      {"maximum zero", {{"MxDailyV", "0"}, {"MxDailyU", "mg"}}, dose("5", "mg"), ""},
      {"minimum zero", {{"MnDailyV", "0"}, {"MnDailyU", "mg"}}, dose("0", "mg"), ""},
      {"value not stated", {{"MxSnglV", ""}, {"MxSnglU", "mg"}}, dose("5000", "mg"), ""},
      // Each limit on its own, in the order single, minimum, maximum, absolute.
      {"all four",
       {{"MxSnglV", "100"},
        {"MxSnglU", "mg"},
        {"MnDailyV", "900"},
        {"MnDailyU", "mg"},
        {"MxDailyV", "400"},
        {"MxDailyU", "mg"},
        {"AbDailyV", "500"},
        {"AbDailyU", "mg"}},
       dose("200", "mg") + everyHours("6"),
       single("100", "mg") + minimum("900", "mg") + maximum("400", "mg") + absolute("500", "mg")},
  });
}

// Frequenc rows give the daily limits a period: the minimum's text and Interval come from the
// minimum frequency, those of the maximum and absolute limits from the maximum frequency.
TEST(DoseLimits, DailyLimitsCarryThePeriodOfTheirFrequency) {
  ScreeningStore s = doseStore({{"MnFreq", "every other day"},
                                {"MxFreq", "twice in two days"},
                                {"MnDailyV", "300"},
                                {"MnDailyU", "mg"},
                                {"MxDailyV", "150"},
                                {"MxDailyU", "mg"},
                                {"AbDailyV", "180"},
                                {"AbDailyU", "mg"}});
  s.add("Frequenc", {{"FreqDesc", "every other day"}, {"AmtHr", "48"}, {"PerAmtHr", "336"}});
  s.add("Frequenc", {{"FreqDesc", "twice in two days"}, {"AmtHr", "12"}, {"PerAmtHr", "48"}});
  const ScreeningEngine engine(s);
  // Daily at 100 mg over the maximum frequency's 48 hours: two doses, 200 mg.
  const auto a = engine.screen(dosed(dose("100", "mg") + everyHours("24")));
  const std::string twoWeeks = "over\r\n 2 week(s)\r\n";
  const std::string twoDays = "over\r\n 2 day(s)\r\n";
  const std::string weeks = "<Interval><Value>2</Value><Unit>week</Unit></Interval>";
  const std::string days = "<Interval><Value>2</Value><Unit>day</Unit></Interval>";
  EXPECT_EQ(itemWarnings(a), minimum("300", "mg", twoWeeks, weeks) +
                                 maximum("150", "mg", twoDays, days) +
                                 absolute("180", "mg", twoDays, days))
      << a.result;
}

TEST(UnitConversion, DoseReachesTheLimitUnitThroughConvert) {
  const ScreeningStore::Row oneGram = {{"MxSnglV", "1"}, {"MxSnglU", "g"}};
  const std::vector<ConvertRow> mgToG = {{"mg", "g", "0.001"}};
  const std::vector<ConvertRow> gToMg = {{"g", "mg", "1000"}};
  // A dead end first, so that the way on is found after it.
  const std::vector<ConvertRow> chain = {
      {"microgram", "grain", "0.0000154"}, {"microgram", "mg", "0.001"}, {"mg", "g", "0.001"}};
  const std::vector<ConvertRow> reverseChain = {{"g", "mg", "1000"}, {"mg", "microgram", "1000"}};
  expectItemWarnings({
      {"forward above", oneGram, dose("1500", "mg"), single("1", "g"), "", mgToG},
      {"forward below", oneGram, dose("800", "mg"), "", "", mgToG},
      {"reverse above", oneGram, dose("1500", "mg"), single("1", "g"), "", gToMg},
      {"reverse below", oneGram, dose("800", "mg"), "", "", gToMg},
      {"intermediate above", oneGram, dose("1500000", "microgram"), single("1", "g"), "", chain},
      {"intermediate below", oneGram, dose("800000", "microgram"), "", "", chain},
      {"intermediate reverse above", oneGram, dose("1500000", "microgram"), single("1", "g"), "",
       reverseChain},
      {"intermediate reverse below", oneGram, dose("800000", "microgram"), "", "", reverseChain},
      // Letter case counts nowhere: not in the dose, the limit or the Convert row; the warning
      // shows the limit's unit as the profile states it.
      {"dose unit in capitals",
       {{"MxSnglV", "1"}, {"MxSnglU", "G"}},
       dose("1500", "MG"),
       single("1", "G"),
       "",
       mgToG},
      {"row in mixed case",
       oneGram,
       dose("1500", "mg"),
       single("1", "g"),
       "",
       {{"Mg", "G", "0.001"}}},
      // The base unit itself needs no row at all.
      {"base unit without rows",
       {{"MxSnglV", "100"}, {"MxSnglU", "MG"}},
       dose("150", "mg"),
       single("100", "MG")},
      {"base unit equal", {{"MxSnglV", "100"}, {"MxSnglU", "mg"}}, dose("100", "Mg"), ""},
      // Units are stored escaped, the request's unit is plain text: it is escaped once, to look
      // it up and to compare it, and a unit reached through a row is looked up as stored.
      {"escaped base unit without rows",
       {{"MxSnglV", "100"}, {"MxSnglU", "int&apos;l unit"}},
       dose("150", "int'l unit"),
       single("100", "int&apos;l unit")},
      {"escaped unit through a row",
       {{"MxSnglV", "100"}, {"MxSnglU", "IU"}},
       dose("150", "int'l unit"),
       single("100", "IU"),
       "",
       {{"int&apos;l unit", "IU", "1"}}},
      {"escaped intermediate unit",
       {{"MxSnglV", "100"}, {"MxSnglU", "IU"}},
       dose("150", "mg"),
       single("100", "IU"),
       "",
       {{"mg", "int&apos;l unit", "1"}, {"int&apos;l unit", "IU", "1"}}},
      {"escaped intermediate unit in reverse",
       {{"MxSnglV", "100"}, {"MxSnglU", "IU"}},
       dose("150", "mg"),
       single("100", "IU"),
       "",
       {{"IU", "int&apos;l unit", "1"}, {"int&apos;l unit", "mg", "1"}}},
  });
}

// Units that no row connects make the profile incompatible: its warnings are not reported, so the
// item has no specific information. The request is told once, but only when the lifetime limit
// was compared or all four others were.
TEST(UnitConversion, UnconnectedUnitsMakeTheProfileIncompatible) {
  struct Case {
    const char* name;
    ScreeningStore::Row limits;
    std::string dosing;
    bool requestWarned;
  };
  const ScreeningStore::Row fourInMg = {
      {"MxSnglV", "1000"},  {"MxSnglU", "mg"},  {"MnDailyV", "1"},    {"MnDailyU", "mg"},
      {"MxDailyV", "1000"}, {"MxDailyU", "mg"}, {"AbDailyV", "1000"}, {"AbDailyU", "mg"}};
  ScreeningStore::Row lifetimeInMl = fourInMg;
  lifetimeInMl.insert(lifetimeInMl.end(), {{"MxLifeV", "5"}, {"MxLifeU", "ml"}});
  ScreeningStore::Row threeInMg = lifetimeInMl;
  threeInMg.erase(threeInMg.begin() + 2, threeInMg.begin() + 4);
  const std::string inMg = dose("10", "mg") + toDate("10", "mg");
  const std::vector<Case> cases = {
      {"limit against a compared lifetime",
       {{"MxLifeV", "1000"}, {"MxLifeU", "mg"}, {"MxSnglV", "1"}, {"MxSnglU", "tablet"}},
       inMg,
       true},
      {"lifetime against four compared limits", lifetimeInMl, inMg, true},
      {"lifetime against three compared limits", threeInMg, inMg, false},
      {"one limit alone", {{"MxSnglV", "1"}, {"MxSnglU", "tablet"}}, dose("10", "mg"), false},
      // Tablets lead round a cycle of rows and never to mg; the search ends all the same.
      {"cycle",
       {{"MxLifeV", "1000"}, {"MxLifeU", "tablet"}, {"MxSnglV", "1"}, {"MxSnglU", "mg"}},
       dose("10", "tablet") + toDate("10", "tablet"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreeningStore s = doseStore(c.limits, {{"tablet", "capsule", "1"},
                                            {"capsule", "sachet", "2"},
                                            {"sachet", "tablet", "0.5"},
                                            {"sachet", "sachet", "1"}});
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(c.dosing));
    EXPECT_EQ(itemWarnings(a), kNoSpecificInfo) << a.result;
    EXPECT_EQ(requestWarnings(a), c.requestWarned ? kIncompatible : "") << a.result;
  }
}

// The request hears of incompatible units once, however many items find them.
TEST(UnitConversion, IncompatibleUnitsAreToldOncePerRequest) {
  ScreeningStore s =
      doseStore({{"MxLifeV", "1000"}, {"MxLifeU", "mg"}, {"MxSnglV", "1"}, {"MxSnglU", "tablet"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  s.add("IntProd",
        {{"ProdRef", kBeta}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kDoseClass}});
  const ScreeningEngine engine(s);
  const auto item = [](const std::string& reference) {
    return "<Product reference=\"" + reference + "\"><RouteOfAdministration reference=\"" + kOral +
           "\"/><Dosing>" + dose("10", "mg") + toDate("10", "mg") + "</Dosing></Product>";
  };
  const auto a = engine.screen("<Prescribing>" + item(kAlpha) + item(kBeta) + "</Prescribing>");
  EXPECT_EQ(requestWarnings(a), kIncompatible) << a.result;
  const std::string section = doseCheck(a);
  EXPECT_NE(section.find("name=\"Beta\"><RouteOfAdministration reference=\"" + kOral +
                         "\" name=\"Oral\" /><Warnings>" + kNoSpecificInfo + "</Warnings>"),
            std::string::npos)
      << section;
}

// The limit as stated is shown ("10 mg/kg"); the dose is compared with it times the patient's
// weight or body surface.
TEST(DoseLimits, PerKgAndPerSquareMetreLimitsScaleByWeightAndBsa) {
  const std::string weight50 = "<Weight>50</Weight>";
  const std::string bsa2 = "<BSA>2</BSA>";
  const ScreeningStore::Row perKg = {{"MxSnglV", "10"}, {"MxSnglU", "mg/kg"}};
  const ScreeningStore::Row perM2 = {{"MxDailyV", "100"}, {"MxDailyU", "mg/m2"}};
  expectItemWarnings({
      {"per kg above", perKg, dose("600", "mg"),
       "<Warning id=\"IDS_DOSE_MAX_SINGLE_WARNING\"><Message>Overdose! Recommended maximum single "
       "dose is\r\n 10 mg/kg</Message><Limit><Dose><Value>10</Value><Unit>mg/kg</Unit></Dose>"
       "</Limit></Warning>",
       weight50},
      {"per kg equal", perKg, dose("500", "mg"), "", weight50},
      {"per kg through Convert",
       perKg,
       dose("0.6", "g"),
       single("10", "mg/kg"),
       weight50,
       {{"mg", "g", "0.001"}}},
      // 3 x 75 mg against 100 mg/m2 of a patient of 2 m2.
      {"per m2 above", perM2, dose("75", "mg") + everyHours("8"), maximum("100", "mg/m2"), bsa2},
      {"per m2 below", perM2, dose("60", "mg") + everyHours("8"), "", bsa2},
      {"divisor in capitals",
       {{"MxSnglV", "10"}, {"MxSnglU", "MG/KG"}},
       dose("600", "mg"),
       single("10", "MG/KG"),
       weight50},
      // Any other divisor leaves the limit as it is.
      {"other divisor",
       {{"MxSnglV", "10"}, {"MxSnglU", "mg/dose"}},
       dose("11", "mg"),
       single("10", "mg/dose"),
       weight50},
      {"lifetime per kg",
       {{"MxLifeV", "20"}, {"MxLifeU", "mg/kg"}},
       dose("200", "mg") + toDate("900", "mg"),
       lifetime("20", "mg/kg"),
       weight50},
  });
}

// A limit that needs the weight or BSA the request lacks is noted instead of compared, once for
// the whole profile, right after the limit that found it missing.
TEST(DoseLimits, MissingWeightOrBsaIsNotedOncePerProfile) {
  const std::string adult = "<Age><Year>40</Year></Age>";
  expectItemWarnings({
      {"three limits per kg",
       {{"MxSnglV", "10"},
        {"MxSnglU", "mg/kg"},
        {"MxDailyV", "20"},
        {"MxDailyU", "mg/kg"},
        {"AbDailyV", "30"},
        {"AbDailyU", "mg/kg"}},
       dose("5000", "mg"),
       kByWeight},
      {"between compared limits",
       {{"MxSnglV", "100"},
        {"MxSnglU", "mg"},
        {"MnDailyV", "1"},
        {"MnDailyU", "mg/kg"},
        {"MxDailyV", "120"},
        {"MxDailyU", "mg"}},
       dose("150", "mg"),
       single("100", "mg") + kByWeight + maximum("120", "mg"),
       adult},
      {"per m2 without BSA",
       {{"MxDailyV", "100"}, {"MxDailyU", "mg/m2"}},
       dose("5000", "mg"),
       kByBsa,
       "<Weight>50</Weight>"},
      {"weight first, then no BSA note",
       {{"MxSnglV", "10"}, {"MxSnglU", "mg/kg"}, {"MxDailyV", "100"}, {"MxDailyU", "mg/m2"}},
       dose("5000", "mg"),
       kByWeight,
       adult},
      {"BSA first, then no weight note",
       {{"MxSnglV", "100"}, {"MxSnglU", "mg/m2"}, {"MxDailyV", "10"}, {"MxDailyU", "mg/kg"}},
       dose("5000", "mg"),
       kByBsa,
       adult},
      // The unit alone asks for the weight: the value is read only once the limit is reached.
      {"unit per kg without a value",
       {{"MxSnglV", ""}, {"MxSnglU", "mg/kg"}},
       dose("5000", "mg"),
       kByWeight},
      {"weight known, BSA missing",
       {{"MxSnglV", "10"}, {"MxSnglU", "mg/kg"}, {"MxDailyV", "100"}, {"MxDailyU", "mg/m2"}},
       dose("600", "mg"),
       single("10", "mg/kg") + kByBsa,
       "<Weight>50</Weight>"},
  });
}

// Profiles dosed by ideal or lean body weight say so once, in the lifetime limit's place (which
// every profile passes), and that note stands for the weight note of every later limit.
TEST(DoseLimits, IdealAndLeanBodyWeightNotes) {
  const ScreeningStore::Row ideal = {{"IdealWt", 1}};
  const ScreeningStore::Row lean = {{"LeanWt", 1}};
  const ScreeningStore::Row both = {{"IdealWt", 1}, {"LeanWt", 1}};
  const auto with = [](ScreeningStore::Row row, const ScreeningStore::Row& more) {
    row.insert(row.end(), more.begin(), more.end());
    return row;
  };
  const ScreeningStore::Row singleInMg = {{"MxSnglV", "100"}, {"MxSnglU", "mg"}};
  const ScreeningStore::Row singlePerKg = {{"MxSnglV", "10"}, {"MxSnglU", "mg/kg"}};
  const ScreeningStore::Row lifetimePerKg = {{"MxLifeV", "20"}, {"MxLifeU", "mg/kg"}};
  expectItemWarnings({
      {"ideal", with(ideal, singleInMg), dose("150", "mg"), kByIbw + single("100", "mg")},
      {"lean", with(lean, singleInMg), dose("150", "mg"), kByLbw + single("100", "mg")},
      {"both", with(both, singleInMg), dose("150", "mg"), kByIbw + kByLbw + single("100", "mg")},
      {"ideal stands for the weight note", with(ideal, singlePerKg), dose("150", "mg"), kByIbw},
      {"lean stands for the weight note", with(lean, singlePerKg), dose("150", "mg"), kByLbw},
      // Only a lifetime limit per kg comes early enough for the weight note itself.
      {"ideal after a lifetime per kg", with(ideal, lifetimePerKg), dose("150", "mg"),
       kByWeight + kByIbw},
      {"both after a lifetime per kg", with(both, lifetimePerKg), dose("150", "mg"),
       kByWeight + kByIbw + kByLbw},
      // The limit is scaled by the weight given (50 kg), not the ideal weight derived (66 kg).
      {"scaled by the given weight", with(ideal, singlePerKg), dose("600", "mg"),
       kByIbw + single("10", "mg/kg"),
       "<Gender>m</Gender><Age><Year>40</Year></Age><Height>170</Height><Weight>50</Weight>"},
  });
}

TEST(DoseLimits, LifetimeLimitCountsTheDoseToDate) {
  const ScreeningStore::Row inMg = {{"MxLifeV", "1000"}, {"MxLifeU", "mg"}};
  expectItemWarnings({
      {"above", inMg, dose("200", "mg") + toDate("900", "mg"),
       "<Warning id=\"IDS_DOSE_MAX_LIFETIME_WARNING\"><Message>Overdose! Recommended maximum "
       "lifetime dose is\r\n1000 mg</Message><Limit><Dose><Value>1000</Value><Unit>mg</Unit>"
       "</Dose></Limit></Warning>"},
      {"equal", inMg, dose("200", "mg") + toDate("800", "mg"), ""},
      {"without dose to date", inMg, dose("2000", "mg"), ""},
      {"zero limit",
       {{"MxLifeV", "0"}, {"MxLifeU", "mg"}},
       dose("200", "mg") + toDate("900", "mg"),
       ""},
      {"dose to date converted",
       inMg,
       dose("200", "mg") + toDate("0.9", "g"),
       lifetime("1000", "mg"),
       "",
       {{"mg", "g", "0.001"}}},
      // Both amounts go the same way through mg; the second conversion starts afresh.
      {"both through an intermediate unit",
       {{"MxLifeV", "1"}, {"MxLifeU", "g"}},
       dose("200000", "microgram") + toDate("900000", "microgram"),
       lifetime("1", "g"),
       "",
       {{"microgram", "mg", "0.001"}, {"mg", "g", "0.001"}}},
  });
}

// Every kind of warning one profile gives, in its place: frequency (maximum, then minimum), the
// lifetime limit, the four limits each with the note it gives, the adjustment notes, and the
// duration.
TEST(DoseLimits, WarningsOfOneProfileComeInTheirOrder) {
  ScreeningStore s = doseStore({{"MxFreq", "q8h"},
                                {"MnFreq", "q4h"},
                                {"MxLifeV", "1000"},
                                {"MxLifeU", "mg"},
                                {"MxSnglV", "100"},
                                {"MxSnglU", "mg"},
                                {"MnDailyV", "1000"},
                                {"MnDailyU", "mg"},
                                {"MxDailyV", "10"},
                                {"MxDailyU", "mg/m2"},
                                {"AbDailyV", "600"},
                                {"AbDailyU", "mg"},
                                {"Unlic", 1},
                                {"RenalImp", 1},
                                {"MnDuraV", "5"},
                                {"MnDuraU", "day"}});
  s.add("Frequenc", {{"FreqDesc", "q8h"}, {"AmtHr", "8"}, {"PerAmtHr", "24"}});
  s.add("Frequenc", {{"FreqDesc", "q4h"}, {"AmtHr", "4"}, {"PerAmtHr", "24"}});
  const ScreeningEngine engine(s);
  // Four doses a day of 200 mg.
  const auto a = engine.screen(dosed(dose("200", "mg") + toDate("900", "mg") + everyHours("6") +
                                     "<Duration><Day>3</Day></Duration>"));
  EXPECT_EQ(
      itemWarnings(a),
      "<Warning id=\"IDS_DOSE_MAX_FREQUENCY_WARNING\"><Message>Frequency is higher than "
      "recommended maximum frequency! Recommended maximum frequency is\r\n q8h</Message><Limit>"
      "<Frequency name=\"q8h\" /></Limit></Warning>"
      "<Warning id=\"IDS_DOSE_MIN_FREQUENCY_WARNING\"><Message>Frequency is lower than "
      "recommended minimum frequency! Recommended minimum frequency is\r\n q4h</Message><Limit>"
      "<Frequency name=\"q4h\" /></Limit></Warning>"
      "<Warning id=\"IDS_DOSE_MAX_LIFETIME_WARNING\"><Message>Overdose! Recommended maximum "
      "lifetime dose is\r\n1000 mg</Message><Limit><Dose><Value>1000</Value><Unit>mg</Unit>"
      "</Dose></Limit></Warning>"
      "<Warning id=\"IDS_DOSE_MAX_SINGLE_WARNING\"><Message>Overdose! Recommended maximum single "
      "dose is\r\n 100 mg</Message><Limit><Dose><Value>100</Value><Unit>mg</Unit></Dose>"
      "</Limit></Warning>"
      "<Warning id=\"IDS_DOSE_MIN_WARNING\"><Message>Underdose! Recommended minimum dose is\r\n"
      " 1000 mg per day\r\n</Message><Limit><Dose><Value>1000</Value><Unit>mg</Unit></Dose>"
      "</Limit></Warning>"
      "<Warning id=\"IDS_DOSE_BY_BSA_WARNING\">This drug is dosed by body surface area (BSA). "
      "Please provide the BSA of the patient.\r\n</Warning>"
      "<Warning id=\"IDS_DOSE_MAX_ABSOLUTE_WARNING\"><Message>Overdose! Recommended absolute "
      "maximum dose is\r\n 600 mg per day\r\n</Message><Limit><Dose><Value>600</Value>"
      "<Unit>mg</Unit></Dose></Limit></Warning>"
      "<Warning id=\"IDS_DOSE_UNLICENSED_WARNING\">The dose is checked against an indication "
      "which could be unlicensed in your country.\r\n</Warning>"
      "<Warning id=\"IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING\">Refer to product literature for "
      "dose adjustments in renal impairment.\r\n</Warning>"
      "<Warning id=\"IDS_DOSE_MIN_DURATION_WARNING\"><Message>Duration is shorter than "
      "recommended minimum duration! Recommended minimum duration is\r\n 5 day(s).</Message>"
      "<Limit><Duration><day>5</day></Duration></Limit></Warning>")
      << a.result;
}

// Alpha dosed by an indication-based profile for hypertension, on a store that also knows an
// indication stored escaped.
ScreeningStore indicationStore(const std::string& indication = kHypertension) {
  ScreeningStore s = doseStore({{"IndiRef", indication}, {"MxSnglV", "100"}, {"MxSnglU", "mg"}});
  s.add("ListInd", {{"IndiRef", kHypertension}, {"IndiName", "Hypertension"}});
  s.add("ListInd", {{"IndiRef", kPain}, {"IndiName", "Pain &amp; fever"}});
  return s;
}

std::string indications(const std::string& attributes) {
  return "<Indications><Indication " + attributes + "/></Indications>";
}

const std::string kPatient = "<Weight>70</Weight>";

TEST(DoseLimits, IndicationOfTheProfileMustBeRequested) {
  const std::string invalid =
      "<Warning id=\"IDS_DOSE_INVALID_INDICATION_WARNING\">Dose recommendation is by indication. "
      "Please select an indication from the list.\r\n<ValidIndications><Indication reference=\"" +
      kHypertension + "\" name=\"Hypertension\" /></ValidIndications></Warning>";
  const std::string matched = "<Indication reference=\"" + kHypertension +
                              "\" name=\"Hypertension\" /><Profile name=\"Adult[18+]\" />"
                              "<Warnings>" +
                              single("100", "mg") + "</Warnings>";
  struct Case {
    const char* name;
    std::string requested;
    std::string patient;
    std::string item;
  };
  const std::vector<Case> cases = {
      {"none requested", "", "", "<Warnings>" + invalid + "</Warnings>"},
      {"another requested", indications("name=\"Pain &amp; fever\""), kPatient,
       "<Warnings>" + invalid + "</Warnings>"},
      // Names match whole and in any letter case; the element written is the stored one.
      {"by name", indications("name=\"HYPERTENSION\""), kPatient, matched},
      {"by reference", indications("reference=\"" + kHypertension + "\""), kPatient, matched},
      {"name is not a pattern", indications("name=\"Hyper%\""), kPatient,
       "<Warnings>" + invalid + "</Warnings>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreeningStore s = indicationStore();
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(dose("150", "mg") + c.requested), c.patient);
    EXPECT_EQ(doseCheck(a), alphaItem(c.item)) << a.result;
  }
}

// A name the store holds escaped is found from the request's plain text, or from its escaped
// text, and written as stored.
TEST(DoseLimits, IndicationNameIsMatchedAsGivenOrEscaped) {
  for (const std::string name : {"Pain &amp; fever", "pain &amp;amp; FEVER"}) {
    SCOPED_TRACE(name);
    ScreeningStore s = indicationStore(kPain);
    const ScreeningEngine engine(s);
    const auto a =
        engine.screen(dosed(dose("150", "mg") + indications("name=\"" + name + "\"")), kPatient);
    EXPECT_EQ(doseCheck(a), alphaItem("<Indication reference=\"" + kPain +
                                      "\" name=\"Pain &amp; fever\" /><Profile name=\"Adult[18+]\""
                                      " /><Warnings>" +
                                      single("100", "mg") + "</Warnings>"))
        << a.result;
  }
}

// A profile without indication still answers a request for another one; it names the
// indications the drug has profiles for.
TEST(DoseLimits, ProfileWithoutIndicationAnswersAnyIndication) {
  ScreeningStore s = indicationStore();
  s.add("IntDose", {{"ICRef", kDoseClass},
                    {"Name", "General"},
                    {"AgeBName", "18+"},
                    {"MxSnglV", "120"},
                    {"MxSnglU", "mg"}});
  const ScreeningEngine engine(s);
  const auto a =
      engine.screen(dosed(dose("150", "mg") + indications("name=\"Pain &amp; fever\"")), kPatient);
  EXPECT_EQ(doseCheck(a),
            alphaItem("<Profile name=\"General[18+]\" /><Warnings>" + single("120", "mg") +
                      "<Warning id=\"IDS_DOSE_GENERIC_PROFILE_WARNING\">The dose is checked "
                      "against a non-indication based dose profile.\r\n<ValidIndications>"
                      "<Indication reference=\"" +
                      kHypertension +
                      "\" name=\"Hypertension\" /></ValidIndications></Warning></Warnings>"))
      << a.result;
}

// Alpha dosed by a profile for `form`, on a store that knows three forms.
ScreeningStore formStore(const std::string& form) {
  ScreeningStore s = doseStore({{"HL7Ref", form}, {"MxSnglV", "100"}, {"MxSnglU", "mg"}});
  s.add("ListHL7", {{"HL7Ref", kTablet}, {"HL7Name", "Tablet"}});
  s.add("ListHL7", {{"HL7Ref", kCapsule}, {"HL7Name", "Capsule"}});
  s.add("ListHL7", {{"HL7Ref", kFilmTablet}, {"HL7Name", "Tablet &amp; film"}});
  return s;
}

TEST(DoseLimits, FormOfTheProfileMustBeTheItemsForm) {
  struct Case {
    const char* name;
    std::string profileForm;
    std::string form;
    std::string item;
  };
  const std::string warnings =
      "<Profile name=\"Adult[18+]\" /><Warnings>" + single("100", "mg") + "</Warnings>";
  const std::vector<Case> cases = {
      {"another form", kTablet, "<Form name=\"Capsule\"/>",
       "<Warnings><Warning id=\"IDS_DOSE_INVALID_FORM_WARNING\">Invalid dosage form. Please "
       "select an available dosage form from the list.\r\n<ValidForms><Form reference=\"" +
           kTablet + "\" name=\"Tablet\" /></ValidForms></Warning></Warnings>"},
      // The Form element repeats the request: its name (escaped) and its reference.
      {"by name", kTablet, "<Form name=\"TABLET\"/>",
       "<Form reference=\"" + kZero + "\" name=\"TABLET\" />" + warnings},
      {"by reference", kTablet, "<Form reference=\"" + kTablet + "\"/>",
       "<Form reference=\"" + kTablet + "\" name=\"\" />" + warnings},
      {"escaped name", kFilmTablet, "<Form name=\"Tablet &amp; Film\"/>",
       "<Form reference=\"" + kZero + "\" name=\"Tablet &amp; Film\" />" + warnings},
      {"profile for any form", kZero, "<Form name=\"Capsule\"/>",
       "<Form reference=\"" + kZero + "\" name=\"Capsule\" />" + warnings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreeningStore s = formStore(c.profileForm);
    const ScreeningEngine engine(s);
    const auto a = engine.screen(dosed(dose("150", "mg"), c.form), kPatient);
    EXPECT_EQ(doseCheck(a), alphaItem(c.item)) << a.result;
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
