// Drug-food and drug-health findings as the report writes them: one FoodClass per food-interacting
// class from its first IntD2F row, only when food is asked for; health issues named by reference
// (the empty HealthIssue element with its space before ">", nothing for an issue without rows);
// health issue codes found by code and code type exactly, with the stored element written back
// escaped around its interactions; literature references and the note when none came; and how a
// pregnancy finding and HideEmptyInteraction decide which of these texts a route keeps.
#include <gtest/gtest.h>

#include <optional>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kGamma = ref("05", "3");

// Classes of Alpha on the oral route.
const std::string kFoodA = ref("12", "F1");
const std::string kFoodB = ref("12", "F2");
const std::string kFoodC = ref("12", "F3");
const std::string kFoodD = ref("12", "F4");
const std::string kFoodE = ref("12", "F5");
const std::string kHealthA = ref("12", "A1");
const std::string kHealthB = ref("12", "A2");
const std::string kPregnancy = ref("12", "C1");
// A class of no drug of the store.
const std::string kOtherClass = ref("12", "99");

const std::string kGrapefruit = ref("0F", "1");
const std::string kDairy = ref("0F", "2");
const std::string kAlcohol = ref("0F", "3");
const std::string kUnlisted = ref("0F", "4");

const std::string kUlcer = ref("0E", "1");
const std::string kAsthma = ref("0E", "2");
const std::string kGout = ref("0E", "3");
const std::string kHeartFailure = ref("0E", "4");

const std::string kRoute = "<Route name=\"Oral\" reference=\"" + kOral + "\">";
const std::string kNote =
    "<Note>Requested References info is not available in this build of VDX file!\r\n</Note>";

ScreeningStore store() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  auto cls = [&](char kind, const std::string& c, const std::string& text) {
    s.add("IntProd", {{"ProdRef", kAlpha},
                      {"ClasKind", kind},
                      {"RouRef", kOral},
                      {"ICRef", c},
                      {"PresClas", text},
                      {"IntClass", "<I/>"}});
  };
  cls('F', kFoodA, "<PFA/>");
  cls('F', kFoodB, "<PFB/>");
  cls('F', kFoodC, "<PFC/>");
  cls('F', kFoodD, "<PFD/>");
  cls('F', kFoodE, "<PFE/>");
  cls('H', kHealthA, "<PHA/>");
  cls('H', kHealthB, "<PHB/>");

  s.add("ListFC", {{"FCRef", kGrapefruit}, {"FCName", "Grapefruit & juice"}});
  s.add("ListFC", {{"FCRef", kDairy}, {"FCName", "Dairy"}});
  s.add("ListFC", {{"FCRef", kAlcohol}, {"FCName", "Alcohol"}});
  s.add("IntD2F", {{"ICRef", kFoodA}, {"FCRef", kGrapefruit}, {"ClassInt", "<FA/>"}});
  // Only the first row of a class counts.
  s.add("IntD2F", {{"ICRef", kFoodB}, {"FCRef", kDairy}, {"ClassInt", "<FB1/>"}});
  s.add("IntD2F", {{"ICRef", kFoodB}, {"FCRef", kAlcohol}, {"ClassInt", "<FB2/>"}});
  // A second class with the same food class, and one whose food class ListFC lacks.
  s.add("IntD2F", {{"ICRef", kFoodD}, {"FCRef", kGrapefruit}, {"ClassInt", "<FD/>"}});
  s.add("IntD2F", {{"ICRef", kFoodE}, {"FCRef", kUnlisted}, {"ClassInt", "<FE/>"}});
  s.add("IntD2F", {{"ICRef", kOtherClass}, {"FCRef", kAlcohol}, {"ClassInt", "<FX/>"}});

  s.add("ListHea", {{"HeaRef", kUlcer}, {"HeaName", "Peptic ulcer"}});
  s.add("ListHea", {{"HeaRef", kAsthma}, {"HeaName", "Asthma \"<acute>\""}});
  s.add("ListHea", {{"HeaRef", kGout}, {"HeaName", "Gout"}});
  s.add("ListHea", {{"HeaRef", kHeartFailure}, {"HeaName", "Heart failure"}});
  s.add("IntD2H", {{"HeaRef", kUlcer}, {"ICRef", kHealthA}, {"ClassInt", "<UA1/>"}});
  s.add("IntD2H", {{"HeaRef", kUlcer}, {"ICRef", kHealthA}, {"ClassInt", "<UA2/>"}});
  s.add("IntD2H", {{"HeaRef", kUlcer}, {"ICRef", kHealthB}, {"ClassInt", "<UB/>"}});
  s.add("IntD2H", {{"HeaRef", kAsthma}, {"ICRef", kOtherClass}, {"ClassInt", "<AX/>"}});
  s.add("IntD2H", {{"HeaRef", kHeartFailure}, {"ICRef", kHealthB}, {"ClassInt", "<HB/>"}});
  return s;
}

std::string alphaOnOral(const std::string& extra = "") {
  return "<Prescribing><Product reference=\"" + kAlpha + "\"><RouteOfAdministration reference=\"" +
         kOral + "\"/></Product></Prescribing>" + extra;
}

// The report of Alpha alone: its oral route holding `route` (no Route element when `route` is
// null).
std::string alphaReport(const char* route) {
  std::string r = "<Product reference=\"" + kAlpha + "\" name=\"Alpha\">";
  if (route != nullptr) r += kRoute + route + "</Route>";
  return r + "</Product><DuplicateTherapy/>";
}

std::string issues(std::initializer_list<std::string> references) {
  std::string text = "<HealthIssues>";
  for (const std::string& r : references)
    text += "<HealthIssue reference=\"" + r + "\"/>";
  return text + "</HealthIssues>";
}

TEST(FoodHealthFood, NotRequestedWritesNoFoodClassNorDrugFoodEcho) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string gamma = "<Product reference=\"" + kGamma + "\"/>";
  const std::string prescribing = "<Prescribing><Product reference=\"" + kAlpha + "\"/>" + gamma +
                                  "</Prescribing><DuplicateTherapy level=\"0\"/>";
  const std::string echo = "<Product reference=\"" + kGamma + "\" error=\"Not Classified\">";

  const auto without = engine.screen(prescribing);
  EXPECT_EQ(without.result.find("FoodClass"), std::string::npos) << without.result;
  EXPECT_NE(without.xml().find(echo + "<Drug-Drug/></Product>"), std::string::npos)
      << without.xml();

  const auto with = engine.screen(prescribing + "<Food/>");
  EXPECT_NE(with.result.find("<FoodClass"), std::string::npos) << with.result;
  EXPECT_NE(with.xml().find(echo + "<Drug-Drug/><Drug-Food/></Product>"), std::string::npos)
      << with.xml();
}

TEST(FoodHealthFood, OneFoodClassPerClassFromItsFirstRow) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  auto food = [](const std::string& fc, const std::string& name, const std::string& content) {
    return "<FoodClass reference=\"" + fc + "\" name=\"" + name + "\"><ClassInteraction>" +
           content + "</ClassInteraction></FoodClass>";
  };
  // In class order; the class without IntD2F rows writes nothing, the same food class may come
  // twice, and a food class missing from ListFC is written with an empty name.
  const std::string expected = food(kGrapefruit, "Grapefruit &amp; juice", "<PFA/><FA/>") +
                               food(kDairy, "Dairy", "<PFB/><FB1/>") +
                               food(kGrapefruit, "Grapefruit &amp; juice", "<PFD/><FD/>") +
                               food(kUnlisted, "", "<PFE/><FE/>");
  const auto a = engine.screen(alphaOnOral("<Food/>"));
  EXPECT_EQ(a.report(), alphaReport(expected.c_str()));
  EXPECT_EQ(wellFormedError(a.result), "");
}

TEST(FoodHealthIssues, WrittenPerRequestedIssueByReference) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string ulcer = "<HealthIssue reference=\"" + kUlcer +
                            "\" name=\"Peptic ulcer\" ><ClassInteraction><PHA/><UA1/>"
                            "</ClassInteraction><ClassInteraction><PHB/><UB/></ClassInteraction>"
                            "</HealthIssue>";
  const std::string asthma = "<HealthIssue reference=\"" + kAsthma +
                             "\" name=\"Asthma &quot;&lt;acute&gt;&quot;\" ></HealthIssue>";
  const std::string heart = "<HealthIssue reference=\"" + kHeartFailure +
                            "\" name=\"Heart failure\" ><ClassInteraction><PHB/><HB/>"
                            "</ClassInteraction></HealthIssue>";
  const struct {
    std::string request;
    std::string route;
  } cases[] = {
      // No IntD2H row at all: nothing.
      {issues({kGout}), ""},
      // Rows for other classes only: the empty element.
      {issues({kAsthma}), asthma},
      // Each of the drug's classes with the first row of the issue for it.
      {issues({kUlcer}), ulcer},
      // Issues in reference order, whatever the request's order.
      {issues({kHeartFailure, kGout, kAsthma, kUlcer}), ulcer + asthma + heart},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(alphaOnOral(c.request));
    EXPECT_EQ(a.report(), alphaReport(c.route.c_str())) << c.request;
    EXPECT_EQ(wellFormedError(a.result), "") << c.request;
  }
  // Issues named in the profile count as well.
  EXPECT_EQ(engine.screen(alphaOnOral(), issues({kAsthma})).report(), alphaReport(asthma.c_str()));
}

// ListHeaC rows: (issue, code, code type, class, Data).
void addCode(ScreeningStore& s, const std::string& issue, const std::string& code,
             const std::string& type, const std::string& cls, const std::string& data) {
  s.add("ListHeaC",
        {{"HeaRef", issue}, {"Code", code}, {"CodeType", type}, {"ICRef", cls}, {"Data", data}});
}

std::string codes(std::initializer_list<std::pair<std::string, std::string>> list) {
  std::string text = "<HealthIssueCodes>";
  for (const auto& [code, type] : list)
    text += "<HealthIssueCode code=\"" + code + "\" codeType=\"" + type + "\"/>";
  return text + "</HealthIssueCodes>";
}

TEST(FoodHealthCodes, FoundByCodeThenTypeAndWrittenInsideTheStoredElement) {
  ScreeningStore s = store();
  // K25 relates the ulcer to both of Alpha's classes and to a class of no drug.
  addCode(s, kUlcer, "K25", "ICD-10", kHealthB, "<HIC code=\"K25\" name=\"Ulcer\"/>");
  addCode(s, kUlcer, "K25", "ICD-10", kHealthA, "<HIC code=\"K25\" name=\"Ulcer\"/>");
  addCode(s, kUlcer, "K25", "ICD-10", kOtherClass, "<HIC code=\"K25\" name=\"Ulcer\"/>");
  addCode(s, kUlcer, "D86", "ICPC-2", kHealthA, "<HIC code=\"D86\">Ulcer &amp; erosion</HIC>");
  // A code whose class has an IntD2H row for another issue only.
  addCode(s, kGout, "M10", "ICD-10", kHealthA, "<HIC code=\"M10\"/>");
  addCode(s, kAsthma, "J45", "ICD-10", kOtherClass, "<HIC code=\"J45\"></HIC>");
  const ScreeningEngine engine(s);

  const std::string ulcerInteractions =
      "<ClassInteraction><PHA/><UA1/></ClassInteraction>"
      "<ClassInteraction><PHB/><UB/></ClassInteraction>";
  const struct {
    std::string request;
    std::string route;
  } cases[] = {
      // Rows in index order (issue, then class), each class's first IntD2H row.
      {codes({{"K25", "ICD-10"}}),
       "<HIC code=\"K25\" name=\"Ulcer\">" + ulcerInteractions + "</HIC>"},
      // The stored content stays escaped, the interactions follow it.
      {codes({{"D86", "ICPC-2"}}),
       "<HIC code=\"D86\">Ulcer &amp; erosion<ClassInteraction><PHA/><UA1/></ClassInteraction>"
       "</HIC>"},
      // Found codes without an interaction still write their element, empty ones closed at once.
      {codes({{"M10", "ICD-10"}}), "<HIC code=\"M10\"/>"},
      {codes({{"J45", "ICD-10"}}), "<HIC code=\"J45\"/>"},
      // Code and code type match exactly, case included.
      {codes({{"k25", "ICD-10"}}), ""},
      {codes({{"K25", "icd-10"}}), ""},
      {codes({{"K25", "ICPC-2"}}), ""},
      {codes({{"K2", "ICD-10"}}), ""},
      // Codes in the order of their texts.
      {codes({{"M10", "ICD-10"}, {"D86", "ICPC-2"}}),
       "<HIC code=\"D86\">Ulcer &amp; erosion<ClassInteraction><PHA/><UA1/></ClassInteraction>"
       "</HIC><HIC code=\"M10\"/>"},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(alphaOnOral(c.request));
    EXPECT_EQ(a.report(), alphaReport(c.route.c_str())) << c.request;
  }
  // Issues by reference come before codes.
  EXPECT_EQ(engine.screen(alphaOnOral(issues({kAsthma}) + codes({{"M10", "ICD-10"}}))).report(),
            alphaReport(("<HealthIssue reference=\"" + kAsthma +
                         "\" name=\"Asthma &quot;&lt;acute&gt;&quot;\" ></HealthIssue>"
                         "<HIC code=\"M10\"/>")
                            .c_str()));
}

TEST(FoodHealthCodes, EscapedStoredDataStaysEscapedAndTheAnswerWellFormed) {
  ScreeningStore s = store();
  addCode(s, kUlcer, "K25", "ICD-10", kHealthA,
          "<HIC code=\"K25\" name=\"Ulcer &amp; erosion &lt;acute&gt;\" note=\"&quot;x&quot;\">"
          "a &lt; b &amp;&amp; c<Sub kind=\"&lt;\">&amp;</Sub></HIC>");
  addCode(s, kGout, "M10", "ICD-10", kOtherClass, "<HIC name=\"Gout &amp; co\"/>");
  const ScreeningEngine engine(s);
  const auto a = engine.screen(alphaOnOral(codes({{"K25", "ICD-10"}, {"M10", "ICD-10"}})));
  EXPECT_EQ(a.report(),
            alphaReport("<HIC code=\"K25\" name=\"Ulcer &amp; erosion &lt;acute&gt;\" "
                        "note=\"&quot;x&quot;\">a &lt; b &amp;&amp; c<Sub kind=\"&lt;\">&amp;</Sub>"
                        "<ClassInteraction><PHA/><UA1/></ClassInteraction></HIC>"
                        "<HIC name=\"Gout &amp; co\"/>"));
  EXPECT_EQ(wellFormedError(a.result), "");
  // Written from what was read once: a second request answers the same.
  EXPECT_EQ(engine.screen(alphaOnOral(codes({{"K25", "ICD-10"}, {"M10", "ICD-10"}}))).result,
            a.result);
}

TEST(FoodHealthReferences, AppendedWhenAskedAndStoredOtherwiseTheNote) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("IntProd", {{"ProdRef", kAlpha},
                    {"ClasKind", 'F'},
                    {"RouRef", kOral},
                    {"ICRef", kFoodA},
                    {"PresClas", "<PF/>"}});
  s.add("IntProd", {{"ProdRef", kAlpha},
                    {"ClasKind", 'H'},
                    {"RouRef", kOral},
                    {"ICRef", kHealthA},
                    {"PresClas", "<PH/>"}});
  s.add("ListFC", {{"FCRef", kGrapefruit}, {"FCName", "Grapefruit"}});
  s.add("ListFC", {{"FCRef", kDairy}, {"FCName", "Dairy"}});
  s.add("ListHea", {{"HeaRef", kUlcer}, {"HeaName", "Ulcer"}});
  s.add("ListHea", {{"HeaRef", kGout}, {"HeaName", "Gout"}});
  s.add("IntD2F",
        {{"ICRef", kFoodA}, {"FCRef", kGrapefruit}, {"ClassInt", "<F/>"}, {"IntRefs", "<RF/>"}});
  s.add("IntD2H",
        {{"HeaRef", kUlcer}, {"ICRef", kHealthA}, {"ClassInt", "<U/>"}, {"IntRefs", "<RU/>"}});
  s.add("IntD2H", {{"HeaRef", kGout}, {"ICRef", kHealthA}, {"ClassInt", "<G/>"}});
  addCode(s, kUlcer, "K25", "ICD-10", kHealthA, "<HIC/>");
  addCode(s, kGout, "M10", "ICD-10", kHealthA, "<HIC/>");
  const ScreeningEngine engine(s);

  const std::string grapefruit =
      "<FoodClass reference=\"" + kGrapefruit + "\" name=\"Grapefruit\">";
  const std::string ulcer = "<HealthIssue reference=\"" + kUlcer + "\" name=\"Ulcer\" >";
  const std::string gout = "<HealthIssue reference=\"" + kGout + "\" name=\"Gout\" >";
  const struct {
    std::string request;
    std::string route;
    bool note;
  } cases[] = {
      // Asked, and stored for the row: appended after the content, no note.
      {"<Food/><References/>",
       grapefruit + "<ClassInteraction><PF/><F/><RF/></ClassInteraction></FoodClass>", false},
      {issues({kUlcer}) + "<References/>",
       ulcer + "<ClassInteraction><PH/><U/><RU/></ClassInteraction></HealthIssue>", false},
      {codes({{"K25", "ICD-10"}}) + "<References/>",
       "<HIC><ClassInteraction><PH/><U/><RU/></ClassInteraction></HIC>", false},
      // Not asked: never appended.
      {"<Food/>", grapefruit + "<ClassInteraction><PF/><F/></ClassInteraction></FoodClass>", false},
      {issues({kUlcer}), ulcer + "<ClassInteraction><PH/><U/></ClassInteraction></HealthIssue>",
       false},
      // Asked, but the row found has none: nothing appended, and the note says so.
      {issues({kGout}) + "<References/>",
       gout + "<ClassInteraction><PH/><G/></ClassInteraction></HealthIssue>", true},
      {codes({{"M10", "ICD-10"}}) + "<References/>",
       "<HIC><ClassInteraction><PH/><G/></ClassInteraction></HIC>", true},
      // One row with references is enough for the whole answer.
      {issues({kUlcer, kGout}) + "<References/>",
       ulcer + "<ClassInteraction><PH/><U/><RU/></ClassInteraction></HealthIssue>" + gout +
           "<ClassInteraction><PH/><G/></ClassInteraction></HealthIssue>",
       false},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(alphaOnOral(c.request));
    EXPECT_EQ(a.report(), alphaReport(c.route.c_str())) << c.request;
    EXPECT_EQ(a.xml().find(kNote) != std::string::npos, c.note) << c.request << "\n" << a.xml();
  }
}

// A pregnancy finding on a route keeps the health and food texts only when they found something;
// without it they are written even when empty, and HideEmptyInteraction decides only whether a
// route without findings stays.
TEST(FoodHealthKeep, PregnancyFindingDropsEmptyHealthAndFoodTexts) {
  ScreeningStore s = store();
  s.add("IntProd", {{"ProdRef", kAlpha},
                    {"ClasKind", 'P'},
                    {"RouRef", kOral},
                    {"ICRef", kPregnancy},
                    {"PresClas", "<PP/>"}});
  s.add("IntD2P", {{"ICRef", kPregnancy},
                   {"Trimester", 2},
                   {"ClassInt", "<Category Source=\"S\" name=\"D\"/>"}});
  addCode(s, kGout, "M10", "ICD-10", kHealthA, "<HIC code=\"M10\"/>");
  const ScreeningEngine engine(s);
  const std::string pregnant = "<Gender>f</Gender><Pregnancy><Week>20</Week></Pregnancy>";
  const std::string pregnancy = "<Pregnancy><PP/><Category Source=\"S\" name=\"D\"/></Pregnancy>";
  const std::string emptyAsthma = "<HealthIssue reference=\"" + kAsthma +
                                  "\" name=\"Asthma &quot;&lt;acute&gt;&quot;\" ></HealthIssue>";
  const std::string heart = "<HealthIssue reference=\"" + kHeartFailure +
                            "\" name=\"Heart failure\" ><ClassInteraction><PHB/><HB/>"
                            "</ClassInteraction></HealthIssue>";
  const std::string food =
      "<FoodClass reference=\"" + kGrapefruit +
      "\" name=\"Grapefruit &amp; juice\"><ClassInteraction><PFA/><FA/></ClassInteraction>"
      "</FoodClass><FoodClass reference=\"" +
      kDairy + "\" name=\"Dairy\"><ClassInteraction><PFB/><FB1/></ClassInteraction></FoodClass>" +
      "<FoodClass reference=\"" + kGrapefruit +
      "\" name=\"Grapefruit &amp; juice\"><ClassInteraction><PFD/><FD/></ClassInteraction>"
      "</FoodClass><FoodClass reference=\"" +
      kUnlisted + "\" name=\"\"><ClassInteraction><PFE/><FE/></ClassInteraction></FoodClass>";
  const std::string hide = "<HideEmptyInteraction/>";
  const std::string onlyAsthma = issues({kAsthma});
  const std::string both = issues({kAsthma, kHeartFailure});
  const struct {
    std::string request;
    std::string profile;
    std::optional<std::string> route;
  } cases[] = {
      {onlyAsthma, pregnant, pregnancy},
      // A found issue brings the empty one with it: the health text is kept or dropped whole.
      {both, pregnant, pregnancy + emptyAsthma + heart},
      {onlyAsthma + "<Food/>", pregnant, pregnancy + food},
      {onlyAsthma + hide, pregnant, pregnancy},
      {codes({{"M10", "ICD-10"}}), pregnant, pregnancy},
      // Without a pregnancy finding the empty issue stays while the route does.
      {onlyAsthma, "", emptyAsthma},
      {codes({{"M10", "ICD-10"}}), "", "<HIC code=\"M10\"/>"},
      {onlyAsthma + hide, "", std::nullopt},
      {onlyAsthma + "<Food/>" + hide, "", emptyAsthma + food},
      {both + hide, "", emptyAsthma + heart},
  };
  for (const auto& c : cases) {
    const auto a = engine.screen(alphaOnOral(c.request), c.profile);
    EXPECT_EQ(a.report(), alphaReport(c.route ? c.route->c_str() : nullptr))
        << c.request << " " << c.profile;
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
