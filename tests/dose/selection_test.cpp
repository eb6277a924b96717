// The DoseCheck section as the item procedure writes it, byte for byte: which items are written
// at all (a route or a Dosing, and a section only when some item has a result), the route gate
// (no route, no dose class for the route, no dose class at all, a class route without a name),
// routes listed because the requested indication is dosed under them, a route given by name dosed
// by the route it resolves to, the choice of one profile (several equally preferred, a generic
// profile while indications were requested, nothing applicable, a newborn-sized patient), the
// Profile and Warnings elements, and names of the data file written as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

using Row = ScreeningStore::Row;

const std::string kOral = ref("0C", "1");
const std::string kIv = ref("0C", "2");
const std::string kNasal = ref("0C", "3");
// A route of class rows that ListDRou does not name.
const std::string kUnnamed = ref("0C", "4");
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kAlphaOral = ref("12", "D1");
const std::string kAlphaIv = ref("12", "D2");
const std::string kBetaOral = ref("12", "D3");
const std::string kGammaDrug = ref("12", "C1");
const std::string kSepsis = ref("0B", "1");
const std::string kAngina = ref("0B", "2");
const std::string kFever = ref("0B", "3");

void addDoseClass(ScreeningStore& s, const std::string& product, const std::string& route,
                  const std::string& cls) {
  s.add("IntProd", {{"ProdRef", product}, {"ClasKind", 'R'}, {"RouRef", route}, {"ICRef", cls}});
}

void addProfiles(ScreeningStore& s, const std::string& cls, const std::vector<Row>& profiles) {
  for (Row row : profiles) {
    row.emplace_back("ICRef", cls);
    s.add("IntDose", row);
  }
}

// Alpha is dosed on the oral and the intravenous route, Beta on the oral route; Gamma has a
// drug-drug class only.
ScreeningStore store(const std::vector<Row>& oral, const std::vector<Row>& iv = {}) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListDRou", {{"RouRef", kIv}, {"RouName", "Intravenous"}});
  s.add("ListDRou", {{"RouRef", kNasal}, {"RouName", "Nasal"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  addDoseClass(s, kAlpha, kOral, kAlphaOral);
  addDoseClass(s, kAlpha, kIv, kAlphaIv);
  addDoseClass(s, kBeta, kOral, kBetaOral);
  s.add("IntProd",
        {{"ProdRef", kGamma}, {"ClasKind", 'D'}, {"RouRef", kOral}, {"ICRef", kGammaDrug}});
  s.add("ListInd", {{"IndiRef", kSepsis}, {"IndiName", "Sepsis"}});
  s.add("ListInd", {{"IndiRef", kAngina}, {"IndiName", "Angina"}});
  s.add("ListInd", {{"IndiRef", kFever}, {"IndiName", "Fever"}});
  addProfiles(s, kAlphaOral, oral);
  addProfiles(s, kAlphaIv, iv);
  addProfiles(s, kBetaOral, {{{"Name", "Beta"}, {"AgeBName", "All"}}});
  return s;
}

// An adult profile with a daily maximum of 10 mg that may be unlicensed.
const Row kAdult = {
    {"Name", "Adult"}, {"AgeBName", "18-65"}, {"MxDailyV", "10"}, {"MxDailyU", "mg"}, {"Unlic", 1}};

std::string route(const std::string& reference) {
  return "<RouteOfAdministration reference=\"" + reference + "\"/>";
}

std::string item(const std::string& product, const std::string& inner) {
  return "<Product reference=\"" + product + "\">" + inner + "</Product>";
}

std::string prescribing(const std::string& items) {
  return "<Prescribing>" + items + "</Prescribing>";
}

const std::string k40mg = "<Dosing><Dose><Value>40</Value><Unit>mg</Unit></Dose></Dosing>";

std::string dosing(const std::string& inner) {
  return "<Dosing><Dose><Value>40</Value><Unit>mg</Unit></Dose>" + inner + "</Dosing>";
}

std::string indications(const std::string& inner) {
  return dosing("<Indications>" + inner + "</Indications>");
}

const std::string kAdultPatient = "<Age><Year>30</Year></Age><Gender>f</Gender>";

// Written parts of an item.
std::string open(const std::string& product, const std::string& name) {
  return "<Product reference=\"" + product + "\" name=\"" + name + "\">";
}
std::string routeElement(const std::string& reference, const std::string& name) {
  return "<RouteOfAdministration reference=\"" + reference + "\" name=\"" + name + "\" />";
}
const std::string kClose = "</Product>";
const std::string kOralElement = routeElement(kOral, "Oral");
const std::string kIvElement = routeElement(kIv, "Intravenous");

std::string warnings(const std::string& inner) {
  return "<Warnings>" + inner + "</Warnings>";
}

const std::string kMaxWarning =
    "<Warning id=\"IDS_DOSE_MAX_WARNING\"><Message>Overdose! Recommended maximum dose is \r\n"
    " 10 mg per day\r\n</Message><Limit><Dose><Value>10</Value><Unit>mg</Unit></Dose></Limit>"
    "</Warning>";
const std::string kUnlicensed =
    "<Warning id=\"IDS_DOSE_UNLICENSED_WARNING\">The dose is checked against an indication which "
    "could be unlicensed in your country.\r\n</Warning>";
const std::string kHepatic =
    "<Warning id=\"IDS_DOSE_ADJ_HEPATIC_IMPAIRMENT_WARNING\">Refer to product literature for dose "
    "adjustments in hepatic impairment.\r\n</Warning>";
const std::string kNoSpecificInfo =
    "<Warning id=\"IDS_DOSE_NO_SPECIFIC_INFO_WARNING\">No dose recommendation available. Please "
    "refer to product literature for dosing guidelines.\r\n</Warning>";
const std::string kMultiple =
    "<Warning id=\"IDS_DOSE_MULTIPLE_PROFILES_WARNING\">No dose recommendation available. Please "
    "refer to product literature for dosing guidelines.\r\n</Warning>";
const std::string kNoProfile =
    "<Warning id=\"IDS_DOSE_NO_PROFILE_WARNING\">No dose recommendation available. Please refer "
    "to product literature for dosing guidelines.\r\n</Warning>";

std::string invalidRoute(const std::string& routes) {
  return "<Warning id=\"IDS_DOSE_INVALID_ROA_WARNING\">Invalid route of administration. Please "
         "select an available route from the list.\r\n<ValidRoutes>" +
         routes + "</ValidRoutes></Warning>";
}

// The "DoseCheck" section of an answer, empty when there is none.
std::string doseCheckOf(const ScreeningEngine::Answer& a) {
  const std::size_t begin = a.result.find("<DoseCheck>");
  if (begin == std::string::npos) return {};
  return a.result.substr(begin, a.result.find("</DoseCheck>") + 12 - begin);
}

std::string section(const std::string& items) {
  return "<DoseCheck>" + items + "</DoseCheck>";
}

TEST(DoseSelectionSection, WrittenByteForByte) {
  // Plain fits no woman; without a patient profile it is checked too, but has no warnings to
  // replace Adult's.
  ScreeningStore s = store({kAdult, {{"Name", "Plain"}, {"AgeBName", "Any"}, {"Gender", "m"}}});
  const ScreeningEngine engine(s);
  const std::string alpha = open(kAlpha, "Alpha");
  const std::string beta = open(kBeta, "Beta");
  const struct {
    const char* what;
    std::string request;
    std::string patient;
    std::string section;
  } cases[] = {
      // Without a patient profile no profile is chosen: the last profile's warnings stand.
      {"a dosed item without patient profile", item(kAlpha, route(kOral) + k40mg), "",
       section(alpha + kOralElement + warnings(kMaxWarning + kUnlicensed) + kClose)},
      {"a dosed item with patient profile", item(kAlpha, route(kOral) + k40mg), kAdultPatient,
       section(alpha + kOralElement + "<Profile name=\"Adult[18-65]\" />" +
               warnings(kMaxWarning + kUnlicensed) + kClose)},
      {"a dosed item without route", item(kAlpha, k40mg), "",
       section(alpha + warnings(invalidRoute(kOralElement + kIvElement)) + kClose)},
      // An item with a route but without Dosing: its tags and route alone, in request order.
      {"an item given only a route beside a dosed one",
       item(kBeta, route(kOral)) + item(kAlpha, route(kOral) + k40mg), "",
       section(beta + kOralElement + kClose + alpha + kOralElement +
               warnings(kMaxWarning + kUnlicensed) + kClose)},
      // An item with neither writes nothing.
      {"an item without route and Dosing beside a dosed one",
       item(kBeta, "") + item(kAlpha, route(kOral) + k40mg), "",
       section(alpha + kOralElement + warnings(kMaxWarning + kUnlicensed) + kClose)},
      // With a patient profile an item given only a route has its profiles tested: the one
      // that fits has no warnings, and no profile is chosen without Dosing.
      {"an item given only a route, with patient profile", item(kBeta, route(kOral)), kAdultPatient,
       section(beta + kOralElement + kClose)},
      // Nothing with a result: no section at all.
      {"only an item given only a route", item(kBeta, route(kOral)), "", ""},
      {"no item given a route or Dosing", item(kAlpha, "") + item(kBeta, ""), kAdultPatient, ""},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(prescribing(c.request), c.patient);
    EXPECT_EQ(doseCheckOf(a), c.section) << c.what;
    EXPECT_EQ(wellFormedError(a.result), "") << c.what;
  }
}

TEST(DoseSelectionRouteGate, ListsTheRoutesOfTheDoseClasses) {
  ScreeningStore s = store({kAdult}, {{{"Name", "Infusion"}, {"AgeBName", "Adult"}}});
  // A second oral dose class: the oral route is listed once.
  addDoseClass(s, kAlpha, kOral, ref("12", "D9"));
  const ScreeningEngine engine(s);
  const std::string alphaRoutes = warnings(invalidRoute(kOralElement + kIvElement));
  const std::string alpha = open(kAlpha, "Alpha");
  const std::string gamma = open(kGamma, "Gamma");
  const struct {
    const char* what;
    std::string request;
    std::string section;
  } cases[] = {
      {"no route", item(kAlpha, k40mg), alpha + alphaRoutes},
      {"a route without dose class", item(kAlpha, route(kNasal) + k40mg),
       alpha + routeElement(kNasal, "Nasal") + alphaRoutes},
      // A route ListDRou does not name is no dose route.
      {"a route the data file does not name", item(kAlpha, route(kUnnamed) + k40mg),
       alpha + alphaRoutes},
      {"no dose class, with route", item(kGamma, route(kOral) + k40mg),
       gamma + kOralElement + warnings(kNoProfile)},
      {"no dose class, without route", item(kGamma, k40mg), gamma + warnings(kNoProfile)},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(prescribing(c.request), kAdultPatient);
    EXPECT_EQ(doseCheckOf(a), section(c.section + kClose)) << c.what;
  }
}

TEST(DoseSelectionRouteGate, AClassRouteWithoutNameIsListedEmptyAndWarned) {
  ScreeningStore s = store({kAdult});
  addDoseClass(s, kAlpha, kUnnamed, ref("12", "D8"));
  const ScreeningEngine engine(s);
  const auto a = engine.screen(prescribing(item(kAlpha, route(kNasal) + k40mg)));
  const std::string listed = section(
      open(kAlpha, "Alpha") + routeElement(kNasal, "Nasal") +
      warnings(invalidRoute(kOralElement + kIvElement + routeElement(kUnnamed, ""))) + kClose);
  // The section comes after the report and before the request's warnings.
  const std::string notSupported =
      "<Warnings><Warning id=\"IDS_ROUTE_NOT_SUPPORT_WARNING\">Current data file does not support "
      "name of route.\r\n</Warning></Warnings>";
  const std::string interaction = a.interaction();
  EXPECT_NE(interaction.find("</Product>" + listed + notSupported), std::string::npos)
      << interaction;
  EXPECT_EQ(wellFormedError(a.result), "");
}

TEST(DoseSelectionRoutes, TheRoutesAndFormsARequestedIndicationIsDosedInAreListed) {
  const std::string tablet = ref("0A", "1");
  ScreeningStore s = store(
      {{{"Name", "General"}, {"AgeBName", "Adult"}}},
      {{{"Name", "Sepsis"}, {"AgeBName", "Adult"}, {"IndiRef", kSepsis}, {"Unlic", 1}},
       {{"Name", "Angina"}, {"AgeBName", "Adult"}, {"IndiRef", kAngina}, {"HL7Ref", tablet}}});
  s.add("ListHL7", {{"HL7Ref", tablet}, {"HL7Name", "Tablet"}});
  const ScreeningEngine engine(s);
  const std::string angina = indications("<Indication name=\"Angina\"/>");
  const std::string invalidForm =
      "<Warning id=\"IDS_DOSE_INVALID_FORM_WARNING\">Invalid dosage form. Please select an "
      "available dosage form from the list.\r\n<ValidForms><Form reference=\"" +
      tablet + "\" name=\"Tablet\" /></ValidForms></Warning>";
  const std::string generic =
      "<Warning id=\"IDS_DOSE_GENERIC_PROFILE_WARNING\">The dose is checked against a "
      "non-indication based dose profile.\r\n<ValidIndications></ValidIndications></Warning>";
  const std::string byName = indications("<Indication name=\"sepsis\"/>");
  const std::string byReference = indications("<Indication reference=\"" + kSepsis + "\"/>");
  const std::string sepsis = "<Indication reference=\"" + kSepsis + "\" name=\"Sepsis\" />";
  const struct {
    const char* what;
    std::string request;
    std::string inner;
  } cases[] = {
      // Only the route the indication is dosed under, although the oral route has a profile.
      {"by name on the oral route", item(kAlpha, route(kOral) + byName),
       kOralElement + warnings(invalidRoute(kIvElement))},
      {"by reference on the oral route", item(kAlpha, route(kOral) + byReference),
       kOralElement + warnings(invalidRoute(kIvElement))},
      {"on its own route", item(kAlpha, route(kIv) + byName),
       kIvElement + sepsis + "<Profile name=\"Sepsis[Adult]\" />" + warnings(kUnlicensed)},
      // Under another route only in a form the request does not give: not listed, and the
      // oral profile is checked instead. That profile has no warnings, so the single space its
      // choice leaves stays before the note.
      {"in another form", item(kAlpha, route(kOral) + angina),
       kOralElement + "<Profile name=\"General[Adult]\" />" + warnings(" " + generic)},
      {"in the form given", item(kAlpha, route(kOral) + "<Form name=\"Tablet\"/>" + angina),
       kOralElement + warnings(invalidRoute(kIvElement))},
      {"on its own route in another form", item(kAlpha, route(kIv) + angina),
       kIvElement + warnings(invalidForm)},
      // A form the data file does not know: the forms of the route's profiles.
      {"in a form the data file does not know",
       item(kAlpha,
            route(kIv) + "<Form name=\"Capsule\"/>" + indications("<Indication name=\"Sepsis\"/>")),
       kIvElement + warnings(invalidForm)},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(prescribing(c.request), kAdultPatient);
    EXPECT_EQ(doseCheckOf(a), section(open(kAlpha, "Alpha") + c.inner + kClose)) << c.what;
  }
}

TEST(DoseSelectionRoutes, ARouteGivenByNameIsDosedByTheRouteItResolvesTo) {
  ScreeningStore s = store({kAdult}, {{{"Name", "Infusion"}, {"AgeBName", "Adult"}}});
  const std::string byMouth = ref("0D", "1");
  const std::string enteral = ref("0D", "2");
  s.add("ListRou", {{"RouName", "By mouth"}, {"RouRef", byMouth}});
  s.add("ListRou", {{"RouName", "Enteral or IV"}, {"RouRef", enteral}});
  s.add("RouDRou", {{"RouGUID", byMouth}, {"DRouGUID", kOral}});
  s.add("RouDRou", {{"RouGUID", enteral}, {"DRouGUID", kIv}});
  s.add("RouDRou", {{"RouGUID", enteral}, {"DRouGUID", kOral}});
  const ScreeningEngine engine(s);
  const std::string oral = open(kAlpha, "Alpha") + kOralElement +
                           "<Profile name=\"Adult[18-65]\" />" +
                           warnings(kMaxWarning + kUnlicensed) + kClose;
  for (const std::string name : {"by mouth", "Enteral or IV"}) {
    const auto a = engine.screen(
        prescribing(item(kAlpha, "<RouteOfAdministration name=\"" + name + "\"/>" + k40mg)),
        kAdultPatient);
    // Of several routes the first in reference order.
    EXPECT_EQ(doseCheckOf(a), section(oral)) << name;
  }
}

TEST(DoseSelectionChoice, TwoEquallyPreferredProfilesLeaveOnlyTheMultipleProfilesWarning) {
  ScreeningStore s = store({{{"Name", "Adult"}, {"AgeBName", "A"}, {"Unlic", 1}},
                            {{"Name", "Adult"}, {"AgeBName", "B"}, {"HepaImp", 1}}});
  const ScreeningEngine engine(s);
  const auto a = engine.screen(prescribing(item(kAlpha, route(kOral) + k40mg)), kAdultPatient);
  EXPECT_EQ(doseCheckOf(a),
            section(open(kAlpha, "Alpha") + kOralElement + "<Profile name=\"Adult[B]\" />" +
                    warnings(kMultiple) + kClose));
  // One of them fits only men: the other is chosen with its own warnings.
  ScreeningStore one =
      store({{{"Name", "Adult"}, {"AgeBName", "A"}, {"Unlic", 1}},
             {{"Name", "Adult"}, {"AgeBName", "B"}, {"HepaImp", 1}, {"Gender", "m"}}});
  const ScreeningEngine engineOfOne(one);
  const auto b = engineOfOne.screen(prescribing(item(kAlpha, route(kOral) + k40mg)), kAdultPatient);
  EXPECT_EQ(doseCheckOf(b),
            section(open(kAlpha, "Alpha") + kOralElement + "<Profile name=\"Adult[A]\" />" +
                    warnings(kUnlicensed) + kClose));
}

TEST(DoseSelectionChoice, AGenericProfileCheckedForARequestedIndicationListsTheIndications) {
  ScreeningStore s = store({{{"Name", "Angina"}, {"AgeBName", "Adult"}, {"IndiRef", kAngina}},
                            {{"Name", "General"}, {"AgeBName", "Adult"}, {"HepaImp", 1}}});
  const ScreeningEngine engine(s);
  const std::string generic =
      "<Warning id=\"IDS_DOSE_GENERIC_PROFILE_WARNING\">The dose is checked against a "
      "non-indication based dose profile.\r\n<ValidIndications><Indication reference=\"" +
      kAngina + "\" name=\"Angina\" /></ValidIndications></Warning>";
  const auto a = engine.screen(
      prescribing(item(kAlpha, route(kOral) + indications("<Indication name=\"Fever\"/>"))),
      kAdultPatient);
  EXPECT_EQ(doseCheckOf(a),
            section(open(kAlpha, "Alpha") + kOralElement + "<Profile name=\"General[Adult]\" />" +
                    warnings(kHepatic + generic) + kClose));
  // The indication of a profile: that profile, and no note.
  const auto b = engine.screen(
      prescribing(item(kAlpha, route(kOral) + indications("<Indication name=\"Angina\"/>"))),
      kAdultPatient);
  EXPECT_EQ(doseCheckOf(b),
            section(open(kAlpha, "Alpha") + kOralElement + "<Indication reference=\"" + kAngina +
                    "\" name=\"Angina\" /><Profile name=\"Angina[Adult]\" />" + kClose));
}

TEST(DoseSelectionChoice, NoSpecificInformationWhenNoProfileApplies) {
  ScreeningStore s =
      store({{{"Name", "Men"}, {"AgeBName", "Adult"}, {"Gender", "m"}},
             {{"Name", "Old"}, {"AgeBName", "65+"}, {"AgeFrVal", 23725}, {"AgeToVal", 40000}}});
  const ScreeningEngine engine(s);
  const auto a = engine.screen(prescribing(item(kAlpha, route(kOral) + k40mg)), kAdultPatient);
  EXPECT_EQ(doseCheckOf(a),
            section(open(kAlpha, "Alpha") + kOralElement + warnings(kNoSpecificInfo) + kClose));
}

TEST(DoseSelectionChoice, ANewbornSizedPatientGetsNoSpecificInformationAlone) {
  ScreeningStore s = store({kAdult});
  const ScreeningEngine engine(s);
  const std::string checked =
      "<Profile name=\"Adult[18-65]\" />" + warnings(kMaxWarning + kUnlicensed);
  const std::string newborn = "<Profile name=\"Adult[18-65]\" />" + warnings(kNoSpecificInfo);
  const struct {
    const char* what;
    std::string patient;
    std::string dosing;
    std::string inner;
  } cases[] = {
      {"3 kg", "<Weight>3</Weight>", k40mg, newborn},
      {"3.9 kg", "<Weight>3.9</Weight>", k40mg, newborn},
      {"4 kg", "<Weight>4</Weight>", k40mg, checked},
      // 20 days, and one month of 30 days: below 0.162 years.
      {"20 days", "<Age><Day>20</Day></Age>", k40mg, newborn},
      {"1 month", "<Age><Month>1</Month></Age>", k40mg, newborn},
      // 60 days are 0.164 years.
      {"2 months", "<Age><Month>2</Month></Age>", k40mg, checked},
      // The given weight counts, not the ideal body weight (45 cm at one year: 3.34 kg).
      {"an IBW below 4 kg",
       "<Age><Year>1</Year></Age><Gender>m</Gender><Height>45</Height><Weight>10</Weight>", k40mg,
       checked},
      {"3 kg without Dosing", "<Weight>3</Weight>", "", ""},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(prescribing(item(kAlpha, route(kOral) + c.dosing)), c.patient);
    EXPECT_EQ(doseCheckOf(a), section(open(kAlpha, "Alpha") + kOralElement + c.inner + kClose))
        << c.what;
  }
}

TEST(DoseSelectionNames, StoredNamesStayEscapedAndRequestNamesAreEscaped) {
  const std::string delta = ref("05", "4");
  const std::string tablet = ref("0A", "1");
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral &amp; buccal"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha & Co"}});
  s.add("ListInd", {{"IndiRef", kFever}, {"IndiName", "Pain &amp; fever"}});
  s.add("ListHL7", {{"HL7Ref", tablet}, {"HL7Name", "Tab &amp; cap"}});
  addDoseClass(s, kAlpha, kOral, kAlphaOral);
  // Delta is not in ListProd: the request's name stands for it.
  addDoseClass(s, delta, kOral, kBetaOral);
  addProfiles(s, kAlphaOral,
              {{{"Name", "Adult &amp; teen"},
                {"AgeBName", "12&lt;65"},
                {"IndiRef", kFever},
                {"HL7Ref", tablet}}});
  addProfiles(s, kBetaOral, {{{"Name", "Any"}, {"AgeBName", "All"}, {"HepaImp", 1}}});
  const ScreeningEngine engine(s);
  const std::string oral = routeElement(kOral, "Oral &amp; buccal");
  const auto a = engine.screen(
      prescribing(item(kAlpha, route(kOral) + "<Form name=\"Tab &amp; cap\" reference=\"" + tablet +
                                   "\"/>" +
                                   indications("<Indication name=\"Pain &amp; fever\"/>")) +
                  "<Product reference=\"" + delta + "\" name=\"Delta &lt;x&gt;\">" + route(kOral) +
                  k40mg + "</Product>"),
      kAdultPatient);
  EXPECT_EQ(doseCheckOf(a),
            section(open(kAlpha, "Alpha &amp; Co") + oral + "<Indication reference=\"" + kFever +
                    "\" name=\"Pain &amp; fever\" /><Form reference=\"" + tablet +
                    "\" name=\"Tab &amp; cap\" /><Profile name=\"Adult &amp; teen[12&lt;65]\" />" +
                    kClose + open(delta, "Delta &lt;x&gt;") + oral +
                    "<Profile name=\"Any[All]\" />" + warnings(kHepatic) + kClose));
  EXPECT_EQ(wellFormedError(a.result), "");
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
