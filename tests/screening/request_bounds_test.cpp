// Screening within the bounds of its call: each count a client controls fails the request one
// past its limit, before any check runs, and leaves a request at the limit answered as it always
// was; repeats that add nothing to the answer count once; the answer's size and the deadline end
// a screening whose answer or work would grow without end; and the requests that once grew their
// answer quadratically with their size are refused by the limit they pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "screening/screening_store.h"
#include "support/call_bounds.h"

namespace Quorvel_v4::testing::screening {
namespace {

using Clock = ovCallBounds::Clock;

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kClassA = ref("12", "A");
const std::string kClassB = ref("12", "B");
const std::string kHealthA = ref("12", "A1");
const std::string kUlcer = ref("0E", "1");
const std::string kGout = ref("0E", "2");
const std::string kAsthma = ref("0E", "3");
const std::string kPenicillins = ref("02", "1");
const std::string kAmoxicillin = ref("01", "1");

// A route the store does not know, the `i`th of them.
std::string unknownRoute(int i) {
  return ref("0C", std::to_string(1000 + i));
}

// Alpha and Beta interact on the oral route; Alpha meets the ulcer there (by reference and by
// code K25) and is a penicillin. Gamma has four drug-drug classes on each of 32 routes the store
// does not name, and interacts with nothing.
ScreeningStore store() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  auto cls = [&](const std::string& drug, char kind, const std::string& c, const char* text) {
    s.add("IntProd", {{"ProdRef", drug},
                      {"ClasKind", kind},
                      {"RouRef", kOral},
                      {"ICRef", c},
                      {"PresClas", text},
                      {"IntClass", "<I/>"}});
  };
  cls(kAlpha, 'D', kClassA, "<PA/>");
  cls(kBeta, 'D', kClassB, "<PB/>");
  cls(kAlpha, 'H', kHealthA, "<PH/>");
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  for (int r = 0; r < 32; ++r) {
    for (const char* c : {"C1", "C2", "C3", "C4"}) {
      s.add("IntProd", {{"ProdRef", kGamma},
                        {"ClasKind", 'D'},
                        {"RouRef", unknownRoute(r)},
                        {"ICRef", ref("12", c)},
                        {"PresClas", "<PC/>"},
                        {"IntClass", "<I/>"}});
    }
  }
  s.add("IntD2D", {{"ICRef", kClassA}, {"IC2Ref", kClassB}, {"ClassInt", "<AB/>"}});
  s.add("IntD2D", {{"ICRef", kClassB}, {"IC2Ref", kClassA}, {"ClassInt", "<BA/>"}});
  s.add("ListHea", {{"HeaRef", kUlcer}, {"HeaName", "Peptic ulcer"}});
  s.add("ListHea", {{"HeaRef", kGout}, {"HeaName", "Gout"}});
  s.add("IntD2H", {{"HeaRef", kUlcer}, {"ICRef", kHealthA}, {"ClassInt", "<UA/>"}});
  s.add("ListHeaC", {{"HeaRef", kUlcer},
                     {"Code", "K25"},
                     {"CodeType", "ICD-10"},
                     {"ICRef", kHealthA},
                     {"Data", "<HIC code=\"K25\"/>"}});
  s.add("ListHeaC", {{"HeaRef", kGout},
                     {"Code", "M10"},
                     {"CodeType", "ICD-10"},
                     {"ICRef", kHealthA},
                     {"Data", "<HIC code=\"M10\"/>"}});
  s.add("ListMol", {{"MolRef", kAmoxicillin}, {"MolName", "Amoxicillin"}, {"Data", "<M/>"}});
  s.add("ListSub", {{"SubRef", kPenicillins}, {"SubName", "Penicillins"}});
  s.add("IntSubP", {{"ProdRef", kAlpha}, {"SubRef", kPenicillins}, {"MolRef", kAmoxicillin}});
  s.add("IntSubM", {{"MolRef", kAmoxicillin}, {"SubRef", kPenicillins}});
  return s;
}

std::string product(const std::string& reference, const std::string& children = "") {
  if (children.empty()) return "<Product reference=\"" + reference + "\"/>";
  return "<Product reference=\"" + reference + "\">" + children + "</Product>";
}

std::string route(const std::string& reference) {
  return "<RouteOfAdministration reference=\"" + reference + "\"/>";
}

// `n` route elements, each a route of its own that the store does not know.
std::string routes(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += route(unknownRoute(i));
  return text;
}

std::string issues(const std::vector<std::string>& references) {
  std::string text = "<HealthIssues>";
  for (const std::string& r : references)
    text += "<HealthIssue reference=\"" + r + "\"/>";
  return text + "</HealthIssues>";
}

struct Code {
  std::string code;
  std::string name;
};
std::string codes(const std::vector<Code>& list) {
  std::string text = "<HealthIssueCodes>";
  for (const Code& c : list)
    text +=
        "<HealthIssueCode code=\"" + c.code + "\" codeType=\"ICD-10\" name=\"" + c.name + "\"/>";
  return text + "</HealthIssueCodes>";
}

std::string allergies(const std::string& children) {
  return "<Allergies>" + children + "</Allergies>";
}
std::string allergen(const std::string& element, const std::string& reference) {
  return "<" + element + " reference=\"" + reference + "\"/>";
}

const std::string kAlphaAndBeta =
    "<Prescribing>" + product(kAlpha) + product(kBeta) + "</Prescribing>";

// The result information of a request a bound ended: `message`, with the catalogue's line break.
std::string boundFailure(const std::string& message) {
  return "<ResultInformation><Exception requestName=\"Interaction\"><InternalError "
         "errorMessage=\"" +
         message + "\r\n\"/></Exception></ResultInformation>";
}

std::string beyond(const std::string& limit, std::uint64_t value) {
  return boundFailure("The request goes beyond the limit " + limit + " of " +
                      std::to_string(value) + ".");
}

RequestLimits limitsWith(const std::string& name, std::uint64_t value) {
  RequestLimits limits;
  EXPECT_EQ(limits.set(name, value), "");
  return limits;
}

TEST(ScreeningBounds, EachCountFailsOnePastItsLimitAndAnswersAsBeforeAtIt) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  struct Request {
    std::string interaction;
    std::string profile;
  };
  struct Case {
    const char* limit;
    std::uint64_t value;
    Request at;
    Request past;
  };
  const std::string oral = route(kOral);
  const Case cases[] = {
      // Items of Prescribing, Prescribed and the profile's Prescribed together; a repeated item
      // is a drug of its own.
      {"interaction-items",
       3,
       {kAlphaAndBeta, "<Prescribed>" + product(kAlpha) + "</Prescribed>"},
       {kAlphaAndBeta + "<Prescribed>" + product(kAlpha) + "</Prescribed>",
        "<Prescribed>" + product(kBeta) + "</Prescribed>"}},
      // Route elements of one item, a repeated route counted again.
      {"routes-per-item",
       2,
       {"<Prescribing>" + product(kAlpha, oral + oral) + product(kBeta, oral + routes(1)) +
            "</Prescribing>",
        ""},
       {"<Prescribing>" + product(kAlpha, oral) + product(kBeta, oral + oral + oral) +
            "</Prescribing>",
        ""}},
      // Health issues, codes and allergies of Interaction and the profile together; a repeat
      // adds nothing to the answer and counts once, a code of another name counts apart.
      {"health-issues",
       2,
       {kAlphaAndBeta + issues({kUlcer, kUlcer, kGout}), issues({kGout})},
       {kAlphaAndBeta + issues({kUlcer}), issues({kGout, kAsthma})}},
      {"health-issue-codes",
       2,
       {kAlphaAndBeta + codes({{"K25", "a"}, {"K25", "a"}, {"M10", ""}}), codes({{"M10", ""}})},
       {kAlphaAndBeta + codes({{"K25", "a"}, {"K25", "b"}}), codes({{"M10", ""}})}},
      {"allergies",
       2,
       {kAlphaAndBeta +
            allergies(allergen("Molecule", kAmoxicillin) + allergen("Molecule", kAmoxicillin) +
                      allergen("SubstanceClass", kPenicillins)),
        allergies(allergen("SubstanceClass", kPenicillins))},
       {kAlphaAndBeta + allergies(allergen("Molecule", kAmoxicillin)),
        allergies(allergen("SubstanceClass", kPenicillins) + allergen("Product", kAlpha))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const RequestLimits limits = limitsWith(c.limit, c.value);

    const ovCallBounds atBounds(limits);
    const auto at = engine.screen(c.at.interaction, c.at.profile, &atBounds);
    const auto unbounded = engine.screen(c.at.interaction, c.at.profile);
    EXPECT_FALSE(atBounds.exceeded());
    EXPECT_NE(at.result, "");
    EXPECT_EQ(at.result, unbounded.result);
    EXPECT_EQ(at.information, unbounded.information);

    const ovCallBounds pastBounds(limits);
    const auto past = engine.screen(c.past.interaction, c.past.profile, &pastBounds);
    EXPECT_TRUE(pastBounds.exceeded());
    EXPECT_EQ(pastBounds.endedBy(), ovBoundExceeded::Kind::kLimit);
    EXPECT_EQ(past.result, "");
    EXPECT_EQ(past.information, beyond(c.limit, c.value));
    // Within the default limits the same request is answered.
    EXPECT_NE(engine.screen(c.past.interaction, c.past.profile).result, "");
  }
}

// Requests whose answers grew with the square of their size (every item against every other,
// every code on every drug, every route against every route): each now stops at its limit, with
// the limits every host starts with.
TEST(ScreeningBounds, RequestsThatGrewTheirAnswerQuadraticallyStopAtTheirLimit) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  std::string items3000;
  for (int i = 0; i < 3000; ++i)
    items3000 += product(i % 2 == 0 ? kAlpha : kBeta);
  std::string items200;
  for (int i = 0; i < 200; ++i)
    items200 += product(i % 2 == 0 ? kAlpha : kBeta, route(kOral));
  std::vector<Code> namedCodes;
  for (int i = 0; i < 600; ++i)
    namedCodes.push_back({"K25", "name " + std::to_string(i)});
  struct Case {
    const char* what;
    std::string interaction;
    std::string information;
  };
  const Case cases[] = {
      {"3,000 items", "<Prescribing>" + items3000 + "</Prescribing>",
       beyond("interaction-items", 300)},
      {"200 items, 600 codes of different names",
       "<Prescribing>" + items200 + "</Prescribing>" + codes(namedCodes),
       beyond("health-issue-codes", 500)},
      {"2 items of 2,000 routes",
       "<Prescribing>" + product(kAlpha, routes(2000)) + product(kBeta, routes(2000)) +
           "</Prescribing>",
       beyond("routes-per-item", 32)},
      {"2 items of 7,000 routes, empty interactions hidden",
       "<Prescribing>" + product(kAlpha, routes(7000)) + product(kBeta, routes(7000)) +
           "</Prescribing><HideEmptyInteraction/>",
       beyond("routes-per-item", 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = engine.screen(c.interaction);
    EXPECT_EQ(a.information, c.information);
    EXPECT_EQ(a.result, "");
  }
}

// 300 items of 32 routes each: each drug's report lists every other drug on all of its routes,
// 9,600 times 9,568 route elements, gigabytes, unless something ends it.
std::string everyRouteAgainstEveryRoute(const std::string& a, const std::string& b,
                                        bool hideEmpty) {
  std::string items;
  for (int i = 0; i < 300; ++i)
    items += product(i % 2 == 0 ? a : b, routes(32));
  return "<Prescribing>" + items + "</Prescribing>" + (hideEmpty ? "<HideEmptyInteraction/>" : "");
}

TEST(ScreeningBounds, TheAnswerLimitEndsAReportAsItGrows) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const ovCallBounds bounds(limitsWith("answer-bytes", 1 << 20));
  const auto a = engine.screen(everyRouteAgainstEveryRoute(kAlpha, kBeta, false), {}, &bounds);
  EXPECT_EQ(a.information, beyond("answer-bytes", 1 << 20));
  EXPECT_EQ(a.result, "");
  EXPECT_EQ(bounds.endedBy(), ovBoundExceeded::Kind::kLimit);

  // A small answer over a low limit is refused the same way.
  const ovCallBounds small(limitsWith("answer-bytes", 100));
  EXPECT_EQ(engine.screen(kAlphaAndBeta, {}, &small).information, beyond("answer-bytes", 100));
}

TEST(ScreeningBounds, TheDeadlineEndsAScreeningWhoseWorkOutgrowsItsAnswer) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  // Already passed: the first safe point ends the call.
  const ovCallBounds passed(RequestLimits(), Clock::now());
  const auto a = engine.screen(kAlphaAndBeta, {}, &passed);
  EXPECT_EQ(a.information, boundFailure("The request was stopped at its time limit of 0 ms."));
  EXPECT_EQ(a.result, "");
  EXPECT_EQ(passed.endedBy(), ovBoundExceeded::Kind::kDeadline);

  // Empty interactions hidden, the report stays small while its work grows with the square of
  // the routes (each pair of them looks up 16 pairs of classes that never meet): the deadline,
  // not the answer limit, ends it, long before the work would be done.
  const auto start = Clock::now();
  const ovCallBounds soon(RequestLimits(), start + std::chrono::milliseconds(200));
  const auto b = engine.screen(everyRouteAgainstEveryRoute(kGamma, kGamma, true), {}, &soon);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(b.information.starts_with(
      "<ResultInformation><Exception requestName=\"Interaction\"><InternalError "
      "errorMessage=\"The request was stopped at its time limit of "))
      << b.information;
  EXPECT_EQ(b.result, "");
  EXPECT_EQ(soon.endedBy(), ovBoundExceeded::Kind::kDeadline);
}

// Codes that differ only in the name the request gives them are looked up once, and each still
// writes its element, as the set of codes keeps each one.
TEST(ScreeningBounds, CodesDifferingOnlyInTheirNamesEachWriteTheirElement) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const auto a = engine.screen(
      "<Prescribing>" + product(kAlpha, route(kOral)) + "</Prescribing>" +
      codes({{"K25", "c"}, {"M10", "x"}, {"K25", "a"}, {"X99", "p"}, {"K25", "b"}, {"X99", "q"}}));
  const std::string ulcer =
      "<HIC code=\"K25\"><ClassInteraction><PH/><UA/></ClassInteraction></HIC>";
  EXPECT_EQ(a.report(), "<Product reference=\"" + kAlpha +
                            "\" name=\"Alpha\"><Route name=\"Oral\" " + "reference=\"" + kOral +
                            "\">" + ulcer + ulcer + ulcer +
                            "<HIC code=\"M10\"/></Route></Product><DuplicateTherapy/>");
  // An unknown code is echoed once per name, too.
  std::size_t echoes = 0;
  for (std::size_t at = a.xml().find("Code=\"X99\""); at != std::string::npos;
       at = a.xml().find("Code=\"X99\"", at + 1))
    ++echoes;
  EXPECT_EQ(echoes, 2u) << a.xml();
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
