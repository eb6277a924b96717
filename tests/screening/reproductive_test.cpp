// Pregnancy, childbearing-age and lactation advice as the report writes it: the trimesters whose
// categories a gestational week brings (the neighbouring trimester near a boundary, only for
// categories not already given), which stored texts count as categories, a Pregnancy element for
// every pregnancy class, the alert past 40 weeks; WOCBA advice for women of 15 to 44 whose
// pregnancy is not staged; lactation advice for nursing women, hidden only by a known age under
// 11; and stores without the optional tables.
#include <gtest/gtest.h>

#include <optional>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kPregnancyA = ref("12", "C1");
const std::string kPregnancyB = ref("12", "C2");
const std::string kLactation = ref("12", "D1");

const std::string kRoute = "<Route name=\"Oral\" reference=\"" + kOral + "\">";

// Kept categories of class A, by trimester.
const std::string kT1a = "<Category Source=\"S1\" name=\"C\"/>";
const std::string kT1b = "<Category Source=\"S2\" name=\"D\"/>";
const std::string kT2a = "<Category Source=\"S1\" name=\"C\"><Note>again</Note></Category>";
const std::string kT2b = "<Category Source=\"S2\" name=\"X\"/>";
const std::string kT2c = "<Category Source=\"S3\"/>";
const std::string kT3 = "<Category Source=\"S1\" name=\"E\"/>";

// Alpha on the oral route: pregnancy classes A (with categories) and B (without), a lactation
// class; `omit` leaves one optional table out.
ScreeningStore store(const std::string& omit = "") {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  auto cls = [&](char kind, const std::string& c, const std::string& text) {
    s.add("IntProd", {{"ProdRef", kAlpha},
                      {"ClasKind", kind},
                      {"RouRef", kOral},
                      {"ICRef", c},
                      {"PresClas", text},
                      {"IntClass", "<I/>"}});
  };
  cls('P', kPregnancyA, "<PA/>");
  cls('P', kPregnancyB, "<PB/>");
  cls('L', kLactation, "<PL/>");
  auto category = [&](int trimester, const std::string& text) {
    s.add("IntD2P", {{"ICRef", kPregnancyA}, {"Trimester", trimester}, {"ClassInt", text}});
  };
  // Stored out of trimester order; the index orders them.
  category(3, kT3);
  category(1, kT1a);
  category(2, kT2a);
  // Not categories: a text that yields no element, another root, a Category without Source.
  category(2, "Category D");
  category(2, "<Other Source=\"S4\" name=\"Y\"/>");
  category(2, "<Category name=\"N\"/>");
  category(2, kT2b);
  category(1, kT1b);
  category(2, kT2c);
  s.add("IntD2WOC", {{"ICRef", kPregnancyA}, {"ClassInt", "<W1/>"}});
  s.add("IntD2WOC", {{"ICRef", kPregnancyA}, {"ClassInt", "<W2/>"}});
  s.add("IntD2L", {{"ICRef", kLactation}, {"ClassInt", "<L1/>"}});
  s.add("IntD2L", {{"ICRef", kLactation}, {"ClassInt", "<L2/>"}});
  if (!omit.empty()) s.without(omit);
  return s;
}

const std::string kRequest = "<Prescribing><Product reference=\"" + kAlpha +
                             "\"><RouteOfAdministration reference=\"" + kOral +
                             "\"/></Product></Prescribing><DuplicateTherapy level=\"0\"/>";

// What Alpha's oral route holds; the route is always kept, as the request names it.
std::string routeText(const ScreeningEngine::Answer& a) {
  const std::size_t begin = a.result.find(kRoute);
  const std::size_t end = a.result.find("</Route>");
  if (begin == std::string::npos || end == std::string::npos) return "no route: " + a.result;
  return a.result.substr(begin + kRoute.size(), end - begin - kRoute.size());
}

std::string pregnancyA(const std::string& texts) {
  return "<Pregnancy><PA/>" + texts + "</Pregnancy><Pregnancy><PB/></Pregnancy>";
}

TEST(ReproductivePregnancy, CategoriesOfTheTrimesterAndItsNeighbourNearABoundary) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const struct {
    std::string pregnancy;
    std::string route;
  } cases[] = {
      // Pregnant without a stage: every trimester.
      {"true", pregnancyA(kT1a + kT1b + kT2a + kT2b + kT2c + kT3)},
      // Weeks 12 and 13 of trimester 1 add trimester 2, less what trimester 1 already says.
      {"<Week>13</Week>", pregnancyA(kT1a + kT1b + kT2b + kT2c)},
      {"<Week>12</Week>", pregnancyA(kT1a + kT1b + kT2b + kT2c)},
      {"<Week>11</Week>", pregnancyA(kT1a + kT1b)},
      // Weeks 14 and 15 of trimester 2 add trimester 1 the same way.
      {"<Week>14</Week>", pregnancyA(kT2a + kT2b + kT2c + kT1b)},
      {"<Day>92</Day>", pregnancyA(kT2a + kT2b + kT2c + kT1b)},
      {"<Week>15</Week>", pregnancyA(kT2a + kT2b + kT2c + kT1b)},
      {"<Week>16</Week>", pregnancyA(kT2a + kT2b + kT2c)},
      {"<Week>20</Week>", pregnancyA(kT2a + kT2b + kT2c)},
      {"<Week>26</Week>", pregnancyA(kT2a + kT2b + kT2c + kT3)},
      {"<Week>27</Week>", pregnancyA(kT3 + kT2a + kT2b + kT2c)},
      {"<Week>29</Week>", pregnancyA(kT3)},
      // Not pregnant, not recognised: no pregnancy check.
      {"false", ""},
      {"<Week>x</Week>", ""},
  };
  for (const auto& c : cases) {
    const auto a =
        engine.screen(kRequest, "<Gender>f</Gender><Pregnancy>" + c.pregnancy + "</Pregnancy>");
    EXPECT_EQ(routeText(a), c.route) << c.pregnancy;
    EXPECT_EQ(a.xml().find("PregnancyCheck"), std::string::npos) << c.pregnancy;
  }
}

TEST(ReproductivePregnancy, PastFortyWeeksTheThirdTrimesterAndTheAlert) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const auto a =
      engine.screen(kRequest, "<Gender>f</Gender><Pregnancy><Week>41</Week></Pregnancy>");
  EXPECT_EQ(routeText(a), pregnancyA(kT3));
  EXPECT_EQ(a.information,
            "<ResultInformation><Xml requestName=\"Interaction\"><Drug/><HealthIssues/>"
            "<HealthIssueCodes/><Allergy/><PregnancyCheck><Alert>Gestation period greater than "
            "40 weeks!\r\n</Alert></PregnancyCheck></Xml></ResultInformation>");
  EXPECT_EQ(wellFormedError(a.information), "");
  // Forty weeks is not past the term.
  EXPECT_EQ(engine.screen(kRequest, "<Gender>f</Gender><Pregnancy><Week>40</Week></Pregnancy>")
                .xml()
                .find("PregnancyCheck"),
            std::string::npos);
}

TEST(ReproductiveChildbearingAge, WomenOfFifteenToFortyFourWithoutAStage) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  // Class B has no IntD2WOC row and writes nothing.
  const std::string wocba = "<WOCBA><PA/><W1/><W2/></WOCBA>";
  const struct {
    std::string profile;
    std::string route;
  } cases[] = {
      {"<Gender>f</Gender><Age><Year>44</Year></Age>", wocba},
      {"<Gender>f</Gender><Age><Year>44</Year><Month>11</Month></Age>", wocba},
      {"<Gender>f</Gender><Age><Year>15</Year></Age>", wocba},
      {"<Gender>f</Gender><Age><Year>45</Year></Age>", ""},
      {"<Gender>f</Gender><Age><Year>14</Year></Age>", ""},
      {"<Gender>m</Gender><Age><Year>30</Year></Age>", ""},
      {"<Gender>f</Gender>", ""},
      {"<Gender>f</Gender><Age><Year>30</Year></Age><Pregnancy>false</Pregnancy>", wocba},
      // A staged pregnancy replaces the advice; one stated without a stage does not.
      {"<Gender>f</Gender><Age><Year>30</Year></Age><Pregnancy><Week>10</Week></Pregnancy>",
       pregnancyA(kT1a + kT1b)},
      {"<Gender>f</Gender><Age><Year>30</Year></Age><Pregnancy>true</Pregnancy>",
       pregnancyA(kT1a + kT1b + kT2a + kT2b + kT2c + kT3) + wocba},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeText(engine.screen(kRequest, c.profile)), c.route) << c.profile;
  }
}

TEST(ReproductiveLactation, NursingWomenUnlessKnownToBeUnderEleven) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const std::string lactation = "<Lactation><PL/><L1/><L2/></Lactation>";
  const std::string ageWrong =
      "<Warning id=\"IDS_AGE_IS_WRONG_WARNING\">Age is wrong in patient profile.\r\n</Warning>";
  const struct {
    std::string profile;
    std::string route;
    std::string warning;
  } cases[] = {
      {"<Gender>f</Gender><Nursing>true</Nursing><Age><Year>11</Year></Age>", lactation, ""},
      {"<Gender>f</Gender><Nursing>true</Nursing><Age><Year>50</Year></Age>", lactation, ""},
      {"<Gender>f</Gender><Nursing>true</Nursing><Age><Year>10</Year></Age>", "", ageWrong},
      // An age not given does not hide the advice.
      {"<Gender>f</Gender><Nursing>true</Nursing>", lactation, ""},
      {"<Gender>m</Gender><Nursing>true</Nursing><Age><Year>30</Year></Age>", "",
       "IDS_WRONG_GENDER_WARNING"},
      {"<Gender>f</Gender><Nursing>false</Nursing><Age><Year>50</Year></Age>", "", ""},
      {"<Gender>f</Gender><Nursing>yes</Nursing><Age><Year>50</Year></Age>", "",
       "IDS_CANNOT_RECOGNIZE_NURSING_WARNING"},
  };
  for (const auto& c : cases) {
    const auto own = engine.screen(kRequest, c.profile);
    EXPECT_EQ(routeText(own), c.route) << c.profile;
    if (c.warning.empty()) {
      EXPECT_EQ(own.report().find("<Warnings>"), std::string::npos) << own.result;
    } else {
      EXPECT_NE(own.result.find(c.warning), std::string::npos) << own.result;
    }
  }
}

TEST(ReproductiveStores, WithoutAnOptionalTableItsCheckWritesNothing) {
  const std::string everything =
      "<Gender>f</Gender><Age><Year>30</Year></Age><Pregnancy>true</Pregnancy>"
      "<Nursing>true</Nursing>";
  const std::string pregnancy = pregnancyA(kT1a + kT1b + kT2a + kT2b + kT2c + kT3);
  const std::string wocba = "<WOCBA><PA/><W1/><W2/></WOCBA>";
  const std::string lactation = "<Lactation><PL/><L1/><L2/></Lactation>";
  const struct {
    std::string omitted;
    std::string route;
  } cases[] = {
      {"", pregnancy + wocba + lactation},
      {"IntD2P", wocba + lactation},
      {"IntD2WOC", pregnancy + lactation},
      {"IntD2L", pregnancy + wocba},
  };
  for (const auto& c : cases) {
    ScreeningStore s = store(c.omitted);
    const ScreeningEngine engine(s);
    EXPECT_EQ(routeText(engine.screen(kRequest, everything)), c.route) << c.omitted;
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
