// The "Dosing" element of a screened item as the dose record holds it, and what of it the
// validation pass reports: amounts with their unreadable markers, frequency sums in hours and the
// code of an unreadable unit, durations in minutes with their sticky marker, indications, the
// initial/maintenance flags, a malformed reference failing the whole request; the validation
// warnings with their catalogue texts, each id once, after the dose stage, profile and route
// warnings and item by item in drug-list order. Also the number texts dose checking reads from the
// data file and writes into answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dose/dose_numbers.h"
#include "dose/dose_request.h"
#include "screening/screening_store.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

// The record built from "<Dosing>children</Dosing>".
DoseRequest built(const std::string& children) {
  return buildDoseRequest(parseXmlText("<Dosing>" + children + "</Dosing>"));
}

struct Amount {
  double value;
  double perVolumeValue;
  std::string unit;
  std::string perVolumeUnit;
  friend bool operator==(const Amount&, const Amount&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Amount& a) {
    return out << "{" << a.value << ", " << a.perVolumeValue << ", \"" << a.unit << "\", \""
               << a.perVolumeUnit << "\"}";
  }
};

Amount amountOf(const DoseAmount& a) {
  return {a.value, a.perVolumeValue, a.unit, a.perVolumeUnit};
}

const Amount kNotGiven{-1, -1, "", ""};

// ---- Building the record ----

TEST(DoseRequestBuild, AmountsReadTheirValuesAndKeepTheirUnitsAsWritten) {
  struct Case {
    std::string children;
    Amount dose;
    Amount doseToDate;
  };
  const Case cases[] = {
      {"", kNotGiven, kNotGiven},
      // An empty value is a dose of 0 that was given.
      {"<Dose><Value/></Dose>", {0, -1, "", ""}, kNotGiven},
      {"<Dose><Value>5 </Value></Dose>", {-2, -1, "", ""}, kNotGiven},
      {"<Dose><Value>-1</Value></Dose>", {-2, -1, "", ""}, kNotGiven},
      {"<Dose><Value> 2.5</Value><Unit> mg </Unit></Dose>", {2.5, -1, " mg ", ""}, kNotGiven},
      {"<Dose><Value>1e2</Value><PerVolumeValue>+4</PerVolumeValue></Dose>",
       {100, 4, "", ""},
       kNotGiven},
      {"<Dose><Value>inf</Value><PerVolumeValue>0x10</PerVolumeValue></Dose>",
       {-2, -2, "", ""},
       kNotGiven},
      {"<Dose><Value>5mg</Value><PerVolumeValue>1e400</PerVolumeValue></Dose>",
       {-2, -2, "", ""},
       kNotGiven},
      // A later child overwrites an earlier one, readable or not.
      {"<Dose><Value>abc</Value><Value>5</Value><Unit>mg</Unit><Unit>g</Unit></Dose>",
       {5, -1, "g", ""},
       kNotGiven},
      {"<Dose><Value>5</Value><Value>x</Value></Dose>", {-2, -1, "", ""}, kNotGiven},
      // A second Dose replaces the first whole.
      {"<Dose><Value>5</Value><Unit>mg</Unit></Dose>"
       "<Dose><PerVolumeValue>2</PerVolumeValue><PerVolumeUnit>mL</PerVolumeUnit></Dose>",
       {-1, 2, "", "mL"},
       kNotGiven},
      {"<DoseToDate><Value>30</Value><Unit>m&amp;g/kg</Unit><PerVolumeValue>5 </PerVolumeValue>"
       "</DoseToDate>",
       kNotGiven,
       {30, -2, "m&g/kg", ""}},
      // Names are exact.
      {"<Dose><value>5</value><unit>mg</unit></Dose><dose><Value>5</Value></dose>", kNotGiven,
       kNotGiven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const DoseRequest r = built(c.children);
    EXPECT_EQ(amountOf(r.dose), c.dose);
    EXPECT_EQ(amountOf(r.doseToDate), c.doseToDate);
  }
}

TEST(DoseRequestBuild, FrequencyUnitsSumToHoursAndAnUnreadableChildLeavesItsCode) {
  struct Case {
    std::string children;
    double hours;
  };
  const Case cases[] = {
      {"", 0},
      {"<Frequency><Hour>8</Hour></Frequency>", 8},
      {"<Frequency><Minute>30</Minute><Day>1</Day></Frequency>", 24.5},
      {"<Frequency><Year>1</Year><Month>1</Month><Week>1</Week></Frequency>", 8760 + 720 + 168},
      // Minutes are divided by 60, not multiplied by a rounded sixtieth.
      {"<Frequency><Minute>23</Minute></Frequency>", 23.0 / 60.0},
      {"<Frequency><Minute>46</Minute></Frequency>", 46.0 / 60.0},
      {"<Frequency><Hour></Hour></Frequency>", 0},
      // Each unit is read once: the first child of its name.
      {"<Frequency><Hour>8</Hour><Hour>4</Hour></Frequency>", 8},
      {"<Frequency><Second>5</Second><hour>2</hour></Frequency>", 0},
      {"<Frequency><Minute>x</Minute><Hour>8</Hour></Frequency>", kUnreadableMinutes},
      {"<Frequency><Minute>x</Minute><Hour>y</Hour></Frequency>", kUnreadableHours},
      // Units are taken in their own order, whatever the document's.
      {"<Frequency><Hour>y</Hour><Minute>x</Minute></Frequency>", kUnreadableHours},
      {"<Frequency><Hour>8</Hour><Day>x</Day></Frequency>", kUnreadableDays},
      {"<Frequency><Day>1 </Day><Week>1</Week></Frequency>", kUnreadableDays},
      {"<Frequency><Week>-1</Week></Frequency>", kUnreadableWeeks},
      {"<Frequency><Month>x</Month></Frequency>", kUnreadableMonths},
      {"<Frequency><Year>x</Year><Minute>1</Minute></Frequency>", kUnreadableYears},
      // A second Frequency adds to the same interval; a code stays, or replaces the sum.
      {"<Frequency><Hour>8</Hour></Frequency><Frequency><Hour>4</Hour></Frequency>", 12},
      {"<Frequency><Hour>x</Hour></Frequency><Frequency><Hour>4</Hour></Frequency>",
       kUnreadableHours},
      {"<Frequency><Hour>8</Hour></Frequency><Frequency><Day>x</Day></Frequency>", kUnreadableDays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    EXPECT_EQ(built(c.children).frequencyHours, c.hours);
  }
}

TEST(DoseRequestBuild, FrequencyNameAndReferenceAreTheLastFrequencysAttributes) {
  const std::string bid = ref("1A", "2");
  DoseRequest r =
      built("<Frequency name=\"q&amp;d\" reference=\"" + bid + "\"><Hour>12</Hour></Frequency>");
  EXPECT_EQ(r.frequencyName, "q&d");
  EXPECT_EQ(r.frequencyReference.toText(), bid);
  EXPECT_EQ(r.frequencyHours, 12);

  r = built("<Frequency name=\"BID\"/>");
  EXPECT_EQ(r.frequencyName, "BID");
  EXPECT_TRUE(r.frequencyReference.isNull());
  EXPECT_EQ(r.frequencyHours, 0);

  // A later Frequency without attributes clears both.
  r = built("<Frequency name=\"BID\" reference=\"" + bid +
            "\"/><Frequency><Hour>1</Hour></Frequency>");
  EXPECT_EQ(r.frequencyName, "");
  EXPECT_TRUE(r.frequencyReference.isNull());
  EXPECT_EQ(r.frequencyHours, 1);
}

TEST(DoseRequestBuild, DurationSumsToMinutesAndAnUnreadableChildMarksItForGood) {
  struct Case {
    std::string children;
    double minutes;
  };
  const Case cases[] = {
      {"", 0},
      {"<Duration><Day>7</Day></Duration>", 10080},
      {"<Duration><Year>1</Year></Duration>", 525600},
      {"<Duration><Minute>1</Minute><Hour>1</Hour><Day>1</Day><Week>1</Week><Month>1</Month>"
       "</Duration>",
       1 + 60 + 1440 + 10080 + 43200},
      {"<Duration><Day>0.5</Day></Duration>", 720},
      {"<Duration><Day></Day></Duration>", 0},
      // Every child counts, a repeated unit too.
      {"<Duration><Hour>2</Hour><Hour>3</Hour></Duration>", 300},
      {"<Duration><Day>abc</Day></Duration>", -2},
      {"<Duration><Day>abc</Day><Day>1</Day></Duration>", -2},
      {"<Duration><Day>1</Day><Day>abc</Day></Duration>", -2},
      // Another name adds nothing, but its unreadable text still marks the duration.
      {"<Duration><Fortnight>2</Fortnight><day>1</day></Duration>", 0},
      {"<Duration><Fortnight>x</Fortnight><Day>1</Day></Duration>", -2},
      // A second Duration adds; the marker outlives it.
      {"<Duration><Day>1</Day></Duration><Duration><Hour>1</Hour></Duration>", 1500},
      {"<Duration><Day>x</Day></Duration><Duration><Day>1</Day></Duration>", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    EXPECT_EQ(built(c.children).durationMinutes, c.minutes);
  }
}

TEST(DoseRequestBuild, IndicationsKeepDocumentOrderAndDropTheEmptyOnes) {
  const std::string r1 = ref("1B", "1");
  const std::string r2 = ref("1B", "2");
  const DoseRequest r =
      built("<Indications><Indication/><Indication name=\"Pain\"/><Indication reference=\"" + r1 +
            "\"/><Other name=\"Skipped\"/><Indication reference=\"\"/><Indication name=\"\" "
            "reference=\"" +
            kZero + "\"/><Indication name=\"A &amp; B\" reference=\"" + r2 +
            "\"/></Indications><Indications><Indication name=\"Later\"/></Indications>");
  std::vector<std::pair<std::string, std::string>> got;
  for (const NamedReference& i : r.indications)
    got.emplace_back(i.name, i.reference.toText());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Pain", kZero}, {"", r1}, {"A & B", r2}, {"Later", kZero}}));
}

TEST(DoseRequestBuild, InitialAndMaintenanceFlags) {
  struct Case {
    std::string children;
    int32_t initial;
    int32_t maintenance;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"<InitialDose>true</InitialDose>", 1, 0},
      {"<MaintenanceDose>true</MaintenanceDose>", 0, 1},
      {"<InitialDose>false</InitialDose><MaintenanceDose>false</MaintenanceDose>", 0, 0},
      {"<InitialDose/>", 0, 0},
      {"<InitialDose>True</InitialDose><MaintenanceDose>1</MaintenanceDose>", -2, -2},
      {"<MaintenanceDose> true</MaintenanceDose>", 0, -2},
      // An empty text leaves what an earlier element said; any other text replaces it.
      {"<InitialDose>true</InitialDose><InitialDose></InitialDose>", 1, 0},
      {"<MaintenanceDose>yes</MaintenanceDose><MaintenanceDose/>", 0, -2},
      {"<InitialDose>true</InitialDose><InitialDose>false</InitialDose>", 0, 0},
      {"<InitialDose>x</InitialDose><InitialDose>true</InitialDose>", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    const DoseRequest r = built(c.children);
    EXPECT_EQ(r.initialDose, c.initial);
    EXPECT_EQ(r.maintenanceDose, c.maintenance);
  }
}

// ---- Complete requests ----

const std::string kOral = ref("0C", "1");
const std::string kUnnamedRoute = ref("0C", "2");
// Listed so that reference order differs from the order the requests list them in.
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kDelta = ref("05", "4");

ScreeningStore store() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  s.add("ListProd", {{"ProdRef", kDelta}, {"ProdName", "Delta"}});
  // Gamma is dosed only on a route the data file has no name for.
  s.add("IntProd", {{"ProdRef", kGamma},
                    {"ClasKind", 'R'},
                    {"RouRef", kUnnamedRoute},
                    {"ICRef", ref("12", "1")}});
  return s;
}

// A product given orally with "<Dosing>dosing</Dosing>".
std::string dosed(const std::string& product, const std::string& dosing) {
  return "<Product reference=\"" + product + "\"><Dosing>" + dosing +
         "</Dosing><RouteOfAdministration reference=\"" + kOral + "\"/></Product>";
}

std::string prescribing(const std::string& items) {
  return "<Prescribing>" + items + "</Prescribing><DuplicateTherapy level=\"0\"/>";
}

struct Message {
  std::string id;
  std::string text;
};

const Message kValue{"IDS_DOSE_VALUE_WARNING", "Cannot recognize value of dose."};
const Message kUnit{"IDS_DOSE_INVALID_UNIT_WARNING", "Invalid unit parameter."};
const Message kMinutes{"IDS_FREQUENCY_MINUTES_WARNING", "Cannot recognize minutes of frequency."};
const Message kHours{"IDS_FREQUENCY_HOURS_WARNING", "Cannot recognize hours of frequency."};
const Message kDays{"IDS_FREQUENCY_DAYS_WARNING", "Cannot recognize days of frequency."};
const Message kWeeks{"IDS_FREQUENCY_WEEKS_WARNING", "Cannot recognize weeks of frequency."};
const Message kMonths{"IDS_FREQUENCY_MONTHS_WARNING", "Cannot recognize months of frequency."};
const Message kYears{"IDS_FREQUENCY_YEARS_WARNING", "Cannot recognize years of frequency."};
const Message kDuration{"IDS_DOSE_INVALID_DURATION_WARNING", "Cannot recognize duration of dose."};
const Message kInitial{"IDS_DOSE_INVALID_INITIAL_DOSE_VALUE_WARNING",
                       "Initial dose value is invalid."};
const Message kMaintenance{"IDS_DOSE_INVALID_MAINTENANCE_DOSE_VALUE_WARNING",
                           "Maintenance dose value is invalid."};
const Message kBothFlags{"IDS_DOSE_INITIAL_DOSE_CONTRADICATION_WARNING",
                         "The initial and maintenance dose flags cannot be used together."};

// The request's warning list: catalogue texts keep their line break.
std::string warnings(const std::vector<Message>& messages) {
  if (messages.empty()) return {};
  std::string text = "<Warnings>";
  for (const Message& m : messages)
    text += "<Warning id=\"" + m.id + "\">" + m.text + "\r\n</Warning>";
  return text + "</Warnings>";
}

// The request-wide Warnings element of an answer (the items' own, inside DoseCheck, left aside).
std::string listedWarnings(const ScreeningEngine::Answer& a) {
  const std::string report = a.report();
  const std::size_t begin = report.find("<Warnings>");
  if (begin == std::string::npos) return {};
  const std::size_t end = report.find("</Warnings>", begin);
  return report.substr(begin, end + 11 - begin);
}

TEST(DoseRequestWarnings, EachUnreadablePartIsReportedOnceInItsOrder) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  struct Case {
    std::string dosing;
    std::vector<Message> expected;
  };
  const Case cases[] = {
      {"<Dose><Value>5</Value><Unit>mg</Unit></Dose><Frequency><Hour>8</Hour></Frequency>"
       "<Duration><Day>7</Day></Duration><InitialDose>true</InitialDose>",
       {}},
      {"<Dose><Value>5 </Value></Dose>", {kValue}},
      {"<Dose><Value>-1</Value></Dose>", {kValue}},
      {"<Dose><PerVolumeValue>x</PerVolumeValue></Dose>", {kValue}},
      {"<Dose><Unit>mg/kg</Unit><PerVolumeUnit>mL/h</PerVolumeUnit></Dose>", {kUnit}},
      {"<Dose><PerVolumeUnit>/</PerVolumeUnit></Dose>", {kUnit}},
      // What the patient already received is not checked here.
      {"<DoseToDate><Value>x</Value><Unit>mg/kg</Unit></DoseToDate>", {}},
      {"<Frequency><Minute>x</Minute><Hour>8</Hour></Frequency>", {kMinutes}},
      {"<Frequency><Minute>x</Minute><Hour>y</Hour></Frequency>", {kHours}},
      {"<Frequency><Day>x</Day></Frequency>", {kDays}},
      {"<Frequency><Week>x</Week></Frequency>", {kWeeks}},
      {"<Frequency><Month>x</Month></Frequency>", {kMonths}},
      {"<Frequency><Year>x</Year></Frequency>", {kYears}},
      {"<Duration><Day>abc</Day><Day>1</Day></Duration>", {kDuration}},
      {"<InitialDose>True</InitialDose>", {kInitial}},
      {"<MaintenanceDose>yes</MaintenanceDose>", {kMaintenance}},
      {"<InitialDose>true</InitialDose><MaintenanceDose>true</MaintenanceDose>", {kBothFlags}},
      {"<InitialDose>true</InitialDose><MaintenanceDose>True</MaintenanceDose>", {kMaintenance}},
      // Written in the reverse order, reported in the fixed one.
      {"<MaintenanceDose>no</MaintenanceDose><InitialDose>no</InitialDose>"
       "<Duration><Week>x</Week></Duration><Frequency><Month>x</Month></Frequency>"
       "<Dose><PerVolumeUnit>mL/h</PerVolumeUnit><Unit>/</Unit><Value>x</Value></Dose>",
       {kValue, kUnit, kMonths, kDuration, kInitial, kMaintenance}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosing);
    EXPECT_EQ(listedWarnings(engine.screen(prescribing(dosed(kAlpha, c.dosing)))),
              warnings(c.expected));
  }
}

TEST(DoseRequestWarnings, FollowTheEarlierWarningsItemByItemInDrugListOrder) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const Message routeUnnamed{"IDS_ROUTE_NOT_SUPPORT_WARNING",
                             "Current data file does not support name of route."};
  const Message ageUnreadable{"IDS_CANNOT_RECOGNIZE_AGE_WARNING",
                              "Cannot recognize age in patient profile."};
  const Message referenceAndName{
      "IDS_INCORRECT_ROA_REF_NAME_WARNING",
      "Incorrect route of administration. Cannot use reference and name attributes together."};

  // The dose stage's own warning, then the profile's, then the route misuse, then the dosings:
  // Gamma's, Alpha's, Beta's (its value finding already listed) and Delta's, whose Dosing comes
  // before the misused route that ends the walk of its children.
  const std::string items =
      dosed(kGamma, "<Frequency><Day>x</Day></Frequency>") +
      dosed(kAlpha, "<Dose><Value>x</Value><Unit>mg/kg</Unit></Dose>") +
      dosed(kBeta, "<Dose><Value>x</Value></Dose><InitialDose>True</InitialDose>") +
      "<Product reference=\"" + kDelta +
      "\"><Dosing><Duration><Day>x</Day></Duration></Dosing><RouteOfAdministration reference=\"" +
      kOral + "\" name=\"Oral\"/></Product>";
  EXPECT_EQ(listedWarnings(engine.screen(prescribing(items), "<Age>x</Age>")),
            warnings({routeUnnamed, ageUnreadable, referenceAndName, kDays, kValue, kUnit, kInitial,
                      kDuration}));

  // An item listed twice is validated once, where it first stands, with its last Dosing.
  const std::string twice = dosed(kGamma, "<Dose><Value>x</Value></Dose>") +
                            dosed(kAlpha, "<Frequency><Day>x</Day></Frequency>") +
                            dosed(kGamma, "<Duration><Day>x</Day></Duration>");
  EXPECT_EQ(listedWarnings(engine.screen(prescribing(twice))),
            warnings({routeUnnamed, kDuration, kDays}));
}

TEST(DoseRequestWarnings, AMalformedReferenceFailsTheRequest) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string open =
      "<ResultInformation><Exception requestName=\"Interaction\"><InternalError errorMessage=\"";
  const std::string close = "\"/></Exception></ResultInformation>";
  struct Case {
    std::string dosing;
    std::string message;
  };
  const Case cases[] = {
      {"<Frequency reference=\"{1A000000-0000-0000-0000-00000000001}\"/>", "Bad GUID format."},
      {"<Frequency name=\"BID\" reference=\"{1a000000-0000-0000-0000-000000000001}\"/>",
       "Bad GUID value."},
      {"<Indications><Indication name=\"Pain\" "
       "reference=\"{1B000000_0000-0000-0000-000000000001}\"/></Indications>",
       "Bad GUID format."},
      {"<Indications><Indication reference=\"{1B000000-0000-0000-0000-00000000000G}\"/>"
       "</Indications>",
       "Bad GUID value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosing);
    const auto a = engine.screen(prescribing(dosed(kAlpha, c.dosing)));
    EXPECT_EQ(a.information, open + c.message + close);
    EXPECT_EQ(a.result, "");
  }
}

// ---- Number texts ----

TEST(DoseRequestNumbers, LimitTextsAreExactForDataValuesAndWellFormedForAnyOther) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> cases[] = {
      {2.0, "2"},
      {0.0, "0"},
      {-3, "-3"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {123456.75, "123456.75"},
      // A tiny value keeps one decimal.
      {1e-9, "0.0"},
      // Beyond 32 bits, and beyond 64, still the exact integer.
      {5e9, "5000000000"},
      {-1e19, "-10000000000000000000"},
      {1e300,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
       "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
       "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
       "6842838115669472196386865459400540160"},
      {kNaN, "0"},
      {kInf, "0"},
      {-kInf, "0"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(formatDoseNumber(value), text);
  }

  const std::pair<double, std::string> durations[] = {
      {5, "5"},
      {1.5, "1.5000"},
      {0.25, "0.2500"},
      {10080, "10080"},
      {1e20, "100000000000000000000"},
      {kNaN, "0"},
      {kInf, "0"},
  };
  for (const auto& [value, text] : durations) {
    SCOPED_TRACE(value);
    EXPECT_EQ(durationValueText(value), text);
  }
}

TEST(DoseRequestNumbers, DataTextsAreReadAsTheirLeadingDecimalNumber) {
  const std::pair<std::string, double> cases[] = {
      {"12.5 mg", 12.5}, {" \t7", 7}, {"+2", 2},   {"-3.5", -3.5}, {".5", 0.5},
      {"1e3x", 1000},    {"", 0},     {"abc", 0},  {"mg 5", 0},    {"inf", 0},
      {"nan", 0},        {"-inf", 0}, {"0x10", 0}, {"1e400", 0},   {"+-1", 0},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(leadingNumber(text), value);
  }
}

TEST(DoseRequestNumbers, XmlNames) {
  const std::pair<std::string, bool> cases[] = {
      {"day", true},     {"Day_2.x-y", true}, {"_a:b", true},          {"d\xC3\xA9j\xC3\xA0", true},
      {"", false},       {"7day", false},     {"a b", false},          {"-day", false},
      {"day(s)", false}, {"d\xC3", false},    {"\xC3\xA9\xFF", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(isXmlName(text), valid);
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
