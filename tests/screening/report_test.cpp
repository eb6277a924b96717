// Complete answers of the Interaction request, byte for byte: the report's grammar (drugs, kept
// routes, partners with their interactions, mirrors), the echo of what the store cannot resolve,
// the warnings and the duplicate therapy element, on a store of a few rows.
#include <gtest/gtest.h>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kAlpha = ref("05", "1");
const std::string kBeta = ref("05", "2");
const std::string kGamma = ref("05", "3");
const std::string kUnknown = ref("05", "EE");
const std::string kClassA = ref("12", "A");
const std::string kClassB = ref("12", "B");
const std::string kPregnancyA = ref("12", "C");

// Alpha and Beta interact on the oral route; Gamma is listed but has no class; Alpha's name needs
// escaping.
ScreeningStore store() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha & Co"}});
  s.add("ListProd", {{"ProdRef", kBeta}, {"ProdName", "Beta"}});
  s.add("ListProd", {{"ProdRef", kGamma}, {"ProdName", "Gamma"}});
  s.add("IntProd", {{"ProdRef", kAlpha},
                    {"ClasKind", 'D'},
                    {"RouRef", kOral},
                    {"ICRef", kClassA},
                    {"PresClas", "<PA/>"},
                    {"IntClass", "<IA/>"}});
  s.add("IntProd", {{"ProdRef", kBeta},
                    {"ClasKind", 'D'},
                    {"RouRef", kOral},
                    {"ICRef", kClassB},
                    {"PresClas", "<PB/>"},
                    {"IntClass", "<IB/>"}});
  s.add("IntProd", {{"ProdRef", kAlpha},
                    {"ClasKind", 'P'},
                    {"RouRef", kOral},
                    {"ICRef", kPregnancyA},
                    {"PresClas", "<PP/>"},
                    {"IntClass", "<IP/>"}});
  s.add("IntD2D", {{"ICRef", kClassA}, {"IC2Ref", kClassB}, {"ClassInt", "<AB/>"}});
  s.add("IntD2D", {{"ICRef", kClassB}, {"IC2Ref", kClassA}, {"ClassInt", "<BA/>"}});
  s.add("IntD2P", {{"ICRef", kPregnancyA},
                   {"Trimester", 2},
                   {"ClassInt", "<Category Source=\"S\" name=\"D\"/>"}});
  return s;
}

std::string product(const std::string& reference, const std::string& name,
                    const std::string& mirror = "") {
  return "<Product reference=\"" + reference + "\" name=\"" + name + "\"" + mirror + ">";
}

const std::string kRoute = "<Route name=\"Oral\" reference=\"" + kOral + "\">";

TEST(ScreeningReport, TwoInteractingProductsAnswerInFull) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  const auto a = engine.screen("<Prescribing><Product reference=\"" + kAlpha +
                               "\"/><Product reference=\"" + kBeta + "\"/></Prescribing>");
  EXPECT_EQ(a.information,
            "<ResultInformation><Xml requestName=\"Interaction\"><Drug/><HealthIssues/>"
            "<HealthIssueCodes/><Allergy/></Xml></ResultInformation>");
  EXPECT_EQ(a.result,
            "<Result buildID=\"B-1\"><Interaction>" +
                // Alpha, with Beta as its partner on the oral route.
                product(kAlpha, "Alpha &amp; Co") + kRoute + product(kBeta, "Beta") + kRoute +
                "<ClassInteraction><PA/><IB/><AB/></ClassInteraction></Route></Product></Route>"
                "</Product>" +
                // Beta, with Alpha written as the mirror of the finding above.
                product(kBeta, "Beta") + kRoute +
                product(kAlpha, "Alpha &amp; Co", " Mirror=\"true\"") + kRoute +
                "<ClassInteraction><PB/><IA/><BA/></ClassInteraction></Route></Product></Route>"
                "</Product>"
                "<DuplicateTherapy/></Interaction></Result>");
}

TEST(ScreeningReport, PregnancyHiddenEmptyRoutesUnknownItemsAndWarnings) {
  ScreeningStore s = store();
  const ScreeningEngine engine(s);
  // Alpha has a pregnancy finding, so its route stays, and its drug-drug text, with nothing
  // found against Gamma, is left out. Gamma is known but unclassified; the unknown product is
  // echoed; the profile's gender cannot be read. The level of 0 drops the duplicate checks.
  const auto a = engine.screen(
      "<Prescribing><Product reference=\"" + kAlpha + "\"/><Product reference=\"" + kGamma +
          "\"><RouteOfAdministration name=\"PO &amp; more\"/></Product><Product reference=\"" +
          kUnknown + "\"/></Prescribing><HideEmptyInteraction/><DuplicateTherapy level=\"0\"/>",
      "<Gender>x</Gender><Pregnancy><Week>20</Week></Pregnancy>");
  EXPECT_EQ(a.information,
            "<ResultInformation><Xml requestName=\"Interaction\"><Drug>"
            "<Product reference=\"" +
                kGamma +
                "\" error=\"Not Classified\"><Drug-Drug/>"
                "</Product><Product reference=\"" +
                kUnknown +
                "\" errorMessage=\"Not present in datafile.\r\n\"/></Drug><HealthIssues/>"
                "<HealthIssueCodes/><Allergy/></Xml></ResultInformation>");
  EXPECT_EQ(a.result,
            "<Result buildID=\"B-1\"><Interaction>" + product(kAlpha, "Alpha &amp; Co") + kRoute +
                "<Pregnancy><PP/><Category Source=\"S\" name=\"D\"/></Pregnancy></Route>"
                "</Product>" +
                product(kGamma, "Gamma") + "</Product>" + product(kUnknown, "") + "</Product>" +
                "<Warnings><Warning id=\"IDS_CANNOT_RECOGNIZE_GENDER_WARNING\">Cannot recognize "
                "gender in patient profile.\r\n</Warning></Warnings></Interaction></Result>");
  EXPECT_EQ(wellFormedError(a.result), "");
}

TEST(ScreeningReport, RouteNamedInTheRequestIsKeptEmptyUnlessHidden) {
  ScreeningStore s = store();
  s.add("ListDRou", {{"RouRef", ref("0C", "2")}, {"RouName", "Intravenous"}});
  const ScreeningEngine engine(s);
  const std::string iv = "<Route name=\"Intravenous\" reference=\"" + ref("0C", "2") + "\">";
  const std::string request = "<Prescribing><Product reference=\"" + kGamma +
                              "\" name=\"G &lt;1&gt;\"><RouteOfAdministration reference=\"" +
                              ref("0C", "2") + "\"/></Product></Prescribing>";
  EXPECT_EQ(engine.screen(request).interaction(),
            product(kGamma, "Gamma") + iv + "</Route></Product><DuplicateTherapy/>");
  EXPECT_EQ(engine.screen(request + "<HideEmptyInteraction/>").interaction(),
            product(kGamma, "Gamma") + "</Product><DuplicateTherapy/>");
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
