// Combined doses, answered end to end: when the check runs at all (IntMol and at least two
// molecule-and-route keys), the CombinedDoseCheck layout after the items, the molecule's name,
// doses in tablets turned into the molecule through the composition's strength, which molecule
// profile decides each limit kind, the weight and BSA notes and where they and the IBW/LBW notes
// stop the check, the period of a long maximum frequency, and what a molecule the store does not
// list and a route it does not name do to the request.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/well_formed.h"
#include "dose/combined_dose.h"
#include "dose/dose_context.h"
#include "dose/dose_request.h"
#include "dose/dose_tables.h"
#include "engine/messages.h"
#include "screening/item_kinds.h"
#include "screening/screening_run.h"
#include "screening/screening_store.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kDelta = ref("05", "4");
const std::string kVelamol = ref("0A", "1");
const std::string kCorbane = ref("0A", "2");
const std::string kItemClass = ref("12", "1");
const std::string kVelamolClass = ref("12", "A");
const std::string kVelamolClass2 = ref("12", "B");
const std::string kComposition = ref("0B", "1");

// Alpha and Beta hold Velamol, Gamma holds Corbane, Delta holds both; every product is dosed
// orally by a profile without limits, so that whatever is said about the sums comes from
// Velamol's own profiles (Corbane has none). ListMol holds Velamol's `names` (MolName, Data) in
// this order, and Corbane's unless `corbaneListed` is false.
using Names = std::vector<std::pair<std::string, std::string>>;
ScreeningStore store(const Names& names = {{"Velamol", ""}}, bool corbaneListed = true) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  for (const auto& [product, name] : {std::pair{kAlpha, "Alpha"}, std::pair{kBeta, "Beta"},
                                      std::pair{kGamma, "Gamma"}, std::pair{kDelta, "Delta"}}) {
    s.add("ListProd", {{"ProdRef", product}, {"ProdName", name}});
    s.add("IntProd",
          {{"ProdRef", product}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kItemClass}});
  }
  for (const auto& [product, molecule] :
       {std::pair{kAlpha, kVelamol}, std::pair{kBeta, kVelamol}, std::pair{kGamma, kCorbane},
        std::pair{kDelta, kVelamol}, std::pair{kDelta, kCorbane}}) {
    s.add("ProdMol", {{"ProdRef", product}, {"MolRef", molecule}});
  }
  s.add("IntDose", {{"ICRef", kItemClass}, {"Name", "Adult"}});
  for (const auto& [name, data] : names)
    s.add("ListMol", {{"MolRef", kVelamol}, {"MolName", name}, {"Data", data}});
  if (corbaneListed) s.add("ListMol", {{"MolRef", kCorbane}, {"MolName", "Corbane"}});
  s.add("IntMol",
        {{"MolRef", kVelamol}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kVelamolClass}});
  s.add("Convert", {{"EntityTp", 'U'}, {"Entity", "mg"}, {"NEntity", "g"}, {"Multiply", "0.001"}});
  return s;
}

// A profile of Velamol's (first) class with the given fields.
ScreeningStore::Row velamolProfile(ScreeningStore::Row fields) {
  fields.insert(fields.begin(), {"ICRef", kVelamolClass});
  return fields;
}

std::string dosing(const std::string& value, const std::string& unit, const std::string& hours,
                   const std::string& extra = "") {
  return "<Dosing><Dose><Value>" + value + "</Value><Unit>" + unit +
         "</Unit></Dose><Frequency><Hour>" + hours + "</Hour></Frequency>" + extra + "</Dosing>";
}

const std::string kUsualDose = dosing("500", "mg", "6");

std::string item(const std::string& product, const std::string& dose = kUsualDose) {
  return "<Product reference=\"" + product + "\"><RouteOfAdministration reference=\"" + kOral +
         "\"/>" + dose + "</Product>";
}

std::string prescribing(const std::string& items) {
  return "<Prescribing>" + items + "</Prescribing>";
}

// Alpha, Beta and Gamma, each 500 mg every 6 hours: 4 g of Velamol a day.
const std::string kThreeItems = prescribing(item(kAlpha) + item(kBeta) + item(kGamma));

// The CombinedDoseCheck section of an answer, or the empty text.
std::string combined(const ScreeningEngine::Answer& a) {
  const std::string text = a.interaction();
  const std::size_t begin = text.find("<CombinedDoseCheck>");
  const std::size_t end = text.find("</CombinedDoseCheck>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return text.substr(begin, end + 20 - begin);
}

std::string product(const std::string& reference, const std::string& name) {
  return "<Product reference=\"" + reference + "\" name=\"" + name + "\">";
}

std::string moleculeHead(const std::string& name = "Velamol") {
  return "<Molecule reference=\"" + kVelamol + "\" name=\"" + name +
         "\" ><RouteOfAdministration reference=\"" + kOral + "\" name=\"Oral\" />";
}

// The section for Velamol given by Alpha and Beta, with `warnings`.
std::string velamolSection(const std::string& warnings, const std::string& name = "Velamol") {
  return "<CombinedDoseCheck>" + moleculeHead(name) + product(kAlpha, "Alpha") + "</Product>" +
         product(kBeta, "Beta") + "</Product><Warnings>" + warnings +
         "</Warnings></Molecule></CombinedDoseCheck>";
}

const std::string kMaxSingle = "Overdose! Recommended maximum single dose is\r\n";
const std::string kMaxDaily = "Overdose! Recommended maximum dose is \r\n";
const std::string kMaxAbsolute = "Overdose! Recommended absolute maximum dose is\r\n";
const std::string kMaxLifetime = "Overdose! Recommended maximum lifetime dose is\r\n";

std::string limitWarning(const std::string& id, const std::string& message,
                         const std::string& value, const std::string& unit,
                         const std::string& period = "", const std::string& interval = "") {
  return "<Warning id=\"" + id + "\"><Message>" + message + value + " " + unit + period +
         "</Message><Limit><Dose><Value>" + value + "</Value><Unit>" + unit + "</Unit></Dose>" +
         interval + "</Limit></Warning>";
}
std::string dailyWarning(const std::string& value, const std::string& unit = "g") {
  return limitWarning("IDS_DOSE_MAX_WARNING", kMaxDaily, value, unit);
}
std::string note(const std::string& id, const std::string& text) {
  return "<Warning id=\"" + id + "\">" + text + "</Warning>";
}
const std::string kIbwNote =
    note("IDS_DOSE_BY_IBW_WARNING",
         "This drug is dosed by ideal body weight (IBW). Please ensure that the weight provided "
         "in the patient's profile is the IBW.\r\n");
const std::string kLbwNote =
    note("IDS_DOSE_BY_LBW_WARNING",
         "This drug is dosed by lean body weight (LBW). Please ensure that the weight provided in "
         "the patient's profile is the LBW.\r\n");

TEST(CombinedDose, SumsOfOneMoleculeAcrossProductsFollowTheItems) {
  ScreeningStore s = store();
  s.add("IntDose", velamolProfile({{"MxDailyV", "3"}, {"MxDailyU", "g"}}));
  const ScreeningEngine engine(s);
  const auto a = engine.screen(kThreeItems);
  const std::string route = "<RouteOfAdministration reference=\"" + kOral + "\" name=\"Oral\" />";
  // Corbane, with no profile of its own, says nothing; Velamol's 4 g a day exceed its 3 g.
  const std::string interaction = a.interaction();
  const std::size_t dose = interaction.find("<DoseCheck>");
  ASSERT_NE(dose, std::string::npos) << interaction;
  EXPECT_EQ(interaction.substr(dose), "<DoseCheck>" + product(kAlpha, "Alpha") + route +
                                          "</Product>" + product(kBeta, "Beta") + route +
                                          "</Product>" + product(kGamma, "Gamma") + route +
                                          "</Product>" + velamolSection(dailyWarning("3")) +
                                          "</DoseCheck><DuplicateTherapy/>");
  EXPECT_EQ(wellFormedError(a.result), "");
}

TEST(CombinedDose, RunsOnlyWithIntMolAndTwoMoleculeRouteKeys) {
  struct Case {
    const char* what;
    std::string interaction;
    const char* dailyLimit;
    bool intMol;
    std::string expected;
  };
  const Case cases[] = {
      // 2 g a day against 1 g: a single item is never summed with anything.
      {"one item, one molecule", prescribing(item(kAlpha)), "1", true, ""},
      // One key (Velamol, oral): nothing to add up across molecules.
      {"two products of one molecule", prescribing(item(kAlpha) + item(kBeta)), "3", true, ""},
      {"without IntMol", kThreeItems, "3", false, ""},
      // One product of two molecules makes two keys; its whole dose counts for Velamol.
      {"one item, two molecules", prescribing(item(kDelta, dosing("1000", "mg", "6"))), "3", true,
       "<CombinedDoseCheck>" + moleculeHead() + product(kDelta, "Delta") + "</Product><Warnings>" +
           dailyWarning("3") + "</Warnings></Molecule></CombinedDoseCheck>"},
      {"a third item brings a second molecule", kThreeItems, "3", true,
       velamolSection(dailyWarning("3"))},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.add("IntDose", velamolProfile({{"MxDailyV", c.dailyLimit}, {"MxDailyU", "g"}}));
    if (!c.intMol) s.without("IntMol");
    const ScreeningEngine engine(s);
    const auto a = engine.screen(c.interaction);
    EXPECT_NE(a.interaction().find("<DoseCheck>"), std::string::npos) << c.what;
    EXPECT_EQ(combined(a), c.expected) << c.what;
  }
}

TEST(CombinedDose, MoleculeIsNamedByItsFirstPrimaryNameElseItsLast) {
  struct Case {
    Names names;
    std::string expected;
  };
  const Case cases[] = {
      {{{"Vel A", ""}, {"Vel B", ""}}, "Vel B"},
      {{{"Vel A", "<Molecule primaryName=\"false\"/>"},
        {"Vel B", "<Molecule primaryName=\"TRUE\"/>"},
        {"Vel C", "<Molecule primaryName=\"true\"/>"}},
       "Vel B"},
      // Only a Molecule root marks a name, and only with "true".
      {{{"Vel A", "<Name primaryName=\"true\"/>"},
        {"Vel B", "<Molecule primaryName=\"yes\"/>"},
        {"Vel C", "<Molecule/>"}},
       "Vel C"},
      // Written as stored: the store holds its names escaped.
      {{{"Vel &amp; Co", "<Molecule primaryName=\"True\"/>"}, {"Vel B", ""}}, "Vel &amp; Co"},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store(c.names);
    s.add("IntDose", velamolProfile({{"MxDailyV", "3"}, {"MxDailyU", "g"}}));
    const ScreeningEngine engine(s);
    const auto a = engine.screen(kThreeItems);
    EXPECT_EQ(combined(a), velamolSection(dailyWarning("3"), c.expected)) << c.expected;
    EXPECT_EQ(wellFormedError(a.result), "") << c.expected;
  }
}

TEST(CombinedDose, MoleculeMissingFromListMolFailsTheRequest) {
  // Corbane has nothing to say, yet its name is looked up all the same.
  ScreeningStore s = store({{"Velamol", ""}}, false);
  s.add("IntDose", velamolProfile({{"MxDailyV", "3"}, {"MxDailyU", "g"}}));
  const ScreeningEngine engine(s);
  const auto a = engine.screen(kThreeItems);
  EXPECT_EQ(a.information,
            "<ResultInformation><Exception requestName=\"Interaction\"><InternalError "
            "errorMessage=\"Nonexistent molecule of item.\r\n\"/></Exception></ResultInformation>");
  EXPECT_EQ(a.result, "");
}

TEST(CombinedDose, TabletsCountAsTheCompositionsStrengthOfTheMolecule) {
  // Alpha and Beta, one tablet each every 12 hours: 4 tablets of Velamol a day.
  const std::string tablets = prescribing(item(kAlpha, dosing("1", "tablet", "12")) +
                                          item(kBeta, dosing("1", "tablet", "12")) + item(kGamma));
  const auto molecules = [](const std::string& count, const std::string& molecule,
                            const std::string& strength, const std::string& unit) {
    return "<Molecules count=\"" + count + "\"><Molecule reference=\"" + kCorbane +
           "\" strength=\"1\" strengthUnit=\"kg\"/><Molecule reference=\"" + molecule +
           "\" strength=\"" + strength + "\" strengthUnit=\"" + unit + "\"/></Molecules>";
  };
  struct Case {
    const char* what;
    std::string detMols;
    const char* dailyLimit;
    bool tabletKnown;
    std::string expected;  // the daily limit warned about, or nothing
  };
  const Case cases[] = {
      // 4 × 500 mg = 2 g.
      {"strength in mg", molecules("1", kVelamol, "500", "mg"), "1.5", true, "1.5"},
      // 4 × 2 g = 8 g: the strength is read as a whole number (10 g would exceed 9 g).
      {"fractional strength, above", molecules("2", kVelamol, "2.5", "g"), "7", true, "7"},
      {"fractional strength, below", molecules("2", kVelamol, "2.5", "g"), "9", true, ""},
      {"tablet unknown to Convert", molecules("1", kVelamol, "500", "mg"), "1.5", false, ""},
      {"count of 0", molecules("0", kVelamol, "500", "mg"), "1.5", true, ""},
      {"molecule not in the composition", molecules("1", kGamma, "500", "mg"), "1.5", true, ""},
      {"not a Molecules root",
       "<Molecule reference=\"" + kVelamol + "\" strength=\"500\" strengthUnit=\"mg\"/>", "1.5",
       true, ""},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.add("IntDose", velamolProfile({{"MxDailyV", c.dailyLimit}, {"MxDailyU", "g"}}));
    // A tablet is a unit, but no chain of Convert rows leads from it to grams.
    if (c.tabletKnown) {
      s.add("Convert",
            {{"EntityTp", 'U'}, {"Entity", "tablet"}, {"NEntity", "tab"}, {"Multiply", "1"}});
    }
    s.add("ProdAC", {{"ProdRef", kAlpha}, {"ACRef", kComposition}});
    s.add("ProdAC", {{"ProdRef", kBeta}, {"ACRef", kComposition}});
    s.add("ListAC", {{"ACRef", kComposition}, {"DetMols", c.detMols}});
    const ScreeningEngine engine(s);
    const auto a = engine.screen(tablets);
    EXPECT_EQ(combined(a), c.expected.empty() ? "" : velamolSection(dailyWarning(c.expected)))
        << c.what;
  }
}

TEST(CombinedDose, LifetimeSumsWhatWasReceivedAndTheDose) {
  // Each of Alpha and Beta: 4 g received and 500 mg more, 9 g of Velamol in all.
  const std::string dose =
      dosing("500", "mg", "6", "<DoseToDate><Value>4</Value><Unit>g</Unit></DoseToDate>");
  const std::string request =
      prescribing(item(kAlpha, dose) + item(kBeta, dose) + item(kGamma, dose));
  struct Case {
    const char* lifetime;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},  // no limit: recorded as 0, which warns of nothing
      {"9", ""},
      {"8.5",
       velamolSection(limitWarning("IDS_DOSE_MAX_LIFETIME_WARNING", kMaxLifetime, "8.5", "g"))},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.add("IntDose", velamolProfile({{"MxLifeV", c.lifetime}, {"MxLifeU", "g"}}));
    const ScreeningEngine engine(s);
    EXPECT_EQ(combined(engine.screen(request)), c.expected) << c.lifetime;
  }
}

TEST(CombinedDose, LargestLimitValueOfAKindDecides) {
  // Two profiles in two classes of Velamol, against 4 g a day. Values are compared as written,
  // whatever their units; of equal values the first profile's counts.
  struct Case {
    const char* firstValue;
    const char* firstUnit;
    const char* secondValue;
    const char* secondUnit;
    std::string expected;
  };
  const Case cases[] = {
      {"3", "g", "3.5", "g", dailyWarning("3.5")},
      {"5", "g", "3", "g", ""},
      {"3", "g", "", "g", dailyWarning("3")},
      {"3", "g", "3", "mg", dailyWarning("3")},
      {"3", "mg", "3", "g", dailyWarning("3", "mg")},
      {"3.5", "g", "3000", "mg", dailyWarning("3000", "mg")},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.add("IntMol",
          {{"MolRef", kVelamol}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kVelamolClass2}});
    s.add("IntDose", velamolProfile({{"MxDailyV", c.firstValue}, {"MxDailyU", c.firstUnit}}));
    s.add("IntDose",
          {{"ICRef", kVelamolClass2}, {"MxDailyV", c.secondValue}, {"MxDailyU", c.secondUnit}});
    const ScreeningEngine engine(s);
    EXPECT_EQ(combined(engine.screen(kThreeItems)),
              c.expected.empty() ? "" : velamolSection(c.expected))
        << c.firstValue << c.firstUnit << " " << c.secondValue << c.secondUnit;
  }
}

TEST(CombinedDose, IdealOrLeanWeightNoteEndsTheWarnings) {
  // Alone, the flagged profile decides the first kind (lifetime, without a limit), so its note
  // comes before the single and daily limits it exceeds could be told.
  for (const auto& [flag, expected] :
       {std::pair{"IdealWt", kIbwNote}, std::pair{"LeanWt", kLbwNote}}) {
    ScreeningStore s = store();
    s.add("IntDose", velamolProfile({{flag, 1},
                                     {"MxSnglV", "0.1"},
                                     {"MxSnglU", "g"},
                                     {"MxDailyV", "3"},
                                     {"MxDailyU", "g"}}));
    const ScreeningEngine engine(s);
    EXPECT_EQ(combined(engine.screen(kThreeItems)), velamolSection(expected)) << flag;
  }
}

TEST(CombinedDose, IdealWeightProfileWithLargestDailyLimitStopsAfterDaily) {
  // The first profile decides lifetime and single; the IBW profile, with the larger daily limit,
  // decides daily and ends the check before the first profile's absolute limit.
  ScreeningStore s = store();
  s.add("IntDose", velamolProfile({{"MxSnglV", "0.1"},
                                   {"MxSnglU", "g"},
                                   {"MxDailyV", "3"},
                                   {"MxDailyU", "g"},
                                   {"AbDailyV", "1"},
                                   {"AbDailyU", "g"}}));
  s.add("IntDose", velamolProfile({{"IdealWt", 1}, {"MxDailyV", "3.5"}, {"MxDailyU", "g"}}));
  const ScreeningEngine engine(s);
  EXPECT_EQ(combined(engine.screen(kThreeItems)),
            velamolSection(limitWarning("IDS_DOSE_MAX_SINGLE_WARNING", kMaxSingle, "0.1", "g") +
                           dailyWarning("3.5") + kIbwNote));
}

TEST(CombinedDose, PerKilogramAndPerSquareMetreLimits) {
  const std::string byWeight =
      note("IDS_DOSE_BY_WEIGHT_WARNING",
           "This drug is dosed by weight. Please provide the weight of the patient.\r\n");
  const std::string byBsa =
      note("IDS_DOSE_BY_BSA_WARNING",
           "This drug is dosed by body surface area (BSA). Please provide the BSA of the "
           "patient.\r\n");
  const std::string absolute =
      limitWarning("IDS_DOSE_MAX_ABSOLUTE_WARNING", kMaxAbsolute, "1", "g");
  struct Case {
    const char* value;
    const char* unit;
    const char* patient;
    std::string expected;
  };
  // 4000 mg a day. Without the weight or BSA a limit needs, its note ends the check before the
  // absolute limit; with it, the limit is shown scaled, in the limit's base unit.
  const Case cases[] = {
      {"50", "mg/kg", "", byWeight},
      {"50", "mg/kg", "<Gender>m</Gender>", byWeight},
      {"50", "mg/kg", "<Weight>70</Weight>", dailyWarning("3500", "mg") + absolute},
      {"1500", "mg/m2", "<Weight>70</Weight>", byBsa},
      {"1500", "mg/m2", "<BSA>2</BSA>", dailyWarning("3000", "mg") + absolute},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.add("IntDose",
          velamolProfile(
              {{"MxDailyV", c.value}, {"MxDailyU", c.unit}, {"AbDailyV", "1"}, {"AbDailyU", "g"}}));
    const ScreeningEngine engine(s);
    EXPECT_EQ(combined(engine.screen(kThreeItems, c.patient)), velamolSection(c.expected))
        << c.unit << " " << c.patient;
  }
}

TEST(CombinedDose, LongMaximumFrequencyPeriodQualifiesDailyAndAbsoluteLimits) {
  struct Case {
    const char* periodHours;
    std::string text;
    std::string element;
  };
  const Case cases[] = {
      {"48", " over\r\n 2 day(s)\r\n", "<Interval><Value>2</Value><Unit>day</Unit></Interval>"},
      {"336", " over\r\n 2 week(s)\r\n", "<Interval><Value>2</Value><Unit>week</Unit></Interval>"},
      // A period of a day is not worded at all here, not even "per day".
      {"24", "", ""},
  };
  for (const Case& c : cases) {
    ScreeningStore s = store();
    s.declare("Frequenc");
    s.add("Frequenc", {{"FreqDesc", "q2d"}, {"AmtHr", "48"}, {"PerAmtHr", c.periodHours}});
    s.add("IntDose", velamolProfile({{"MxFreq", "q2d"},
                                     {"MxSnglV", "0.1"},
                                     {"MxSnglU", "g"},
                                     {"MxDailyV", "3"},
                                     {"MxDailyU", "g"},
                                     {"AbDailyV", "3.5"},
                                     {"AbDailyU", "g"}}));
    const ScreeningEngine engine(s);
    const auto a = engine.screen(kThreeItems);
    EXPECT_EQ(combined(a),
              velamolSection(
                  limitWarning("IDS_DOSE_MAX_SINGLE_WARNING", kMaxSingle, "0.1", "g") +
                  limitWarning("IDS_DOSE_MAX_WARNING", kMaxDaily, "3", "g", c.text, c.element) +
                  limitWarning("IDS_DOSE_MAX_ABSOLUTE_WARNING", kMaxAbsolute, "3.5", "g", c.text,
                               c.element)))
        << c.periodHours;
    EXPECT_EQ(wellFormedError(a.result), "") << c.periodHours;
  }
}

// Items reach the check only by routes the data file names, so a key on a nameless route is put
// in the registry by hand here, as the check would find it.
TEST(CombinedDose, RouteWithoutNameWarnsForTheRequest) {
  // No engine is made here, so nothing has chosen the message language yet.
  setLanguage("en");
  const std::string nowhere = ref("0C", "E");
  ScreeningStore s = store();
  s.add("IntMol",
        {{"MolRef", kVelamol}, {"ClasKind", 'R'}, {"RouRef", nowhere}, {"ICRef", kVelamolClass}});
  s.add("IntDose", velamolProfile({{"MxDailyV", "1"}, {"MxDailyU", "g"}}));
  const TempFile file = s.build();
  ovDatabase database;
  database.openDatabase(file.path());
  ScreeningRun run(database, nullptr, parseXmlText("<Interaction><Prescribing/></Interaction>"),
                   ovXML_Element());
  const auto registered = [](const std::string& product) {
    DoseRequest d = buildDoseRequest(parseXmlText(kUsualDose));
    d.itemReference = ovGUID::fromText(product);
    d.itemKindNumber = kProductKind;
    return d;
  };
  DoseWorkingState& state = run.dose();
  state.combined[{ovGUID::fromText(kVelamol), ovGUID::fromText(nowhere)}].push_back(
      registered(kAlpha));
  state.combined[{ovGUID::fromText(kCorbane), ovGUID::fromText(kOral)}].push_back(
      registered(kGamma));
  const auto tables = DoseTables::of(database);
  DoseContext context{run, *tables, state, nullptr};
  ovString section;
  checkCombinedDoses(context, section);
  EXPECT_EQ(section, "<CombinedDoseCheck><Molecule reference=\"" + kVelamol +
                         "\" name=\"Velamol\" ><RouteOfAdministration reference=\"" + nowhere +
                         "\" name=\"\" />" + product(kAlpha, "Alpha") + "</Product><Warnings>" +
                         dailyWarning("1") + "</Warnings></Molecule></CombinedDoseCheck>");
  EXPECT_EQ(run.warnings().report(),
            "<Warnings><Warning id=\"IDS_ROUTE_NOT_SUPPORT_WARNING\">Current data file does not "
            "support name of route.\r\n</Warning></Warnings>");
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
