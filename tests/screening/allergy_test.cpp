// Allergy and cross-sensitivity findings as the report writes them: the element forms of a direct
// allergy (shared molecule, substance class allergen, other molecules of a shared class) and of a
// cross-sensitivity, with their literal spaces, escaped names and references; the order of
// allergens by kind; the echo of allergens the store lacks; names of compositions from the store
// or the request; and where the allergy text sits in a drug's report.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

// References shared by every test. kDrug is the screened product, kOther a second product used as
// an allergen, and kPlain a second prescribed product. kOral is the one route on which the drug
// has a class row.
const std::string kOral = ref("0C", "1");
const std::string kDrug = ref("05", "1");
const std::string kOther = ref("05", "2");
const std::string kPlain = ref("05", "3");
const std::string kMolA = ref("04", "A");
const std::string kMolB = ref("04", "B");
const std::string kMolC = ref("04", "C");
const std::string kPenicillins = ref("0F", "1");
const std::string kBetaLactams = ref("0F", "2");
const std::string kCephalosporins = ref("0F", "3");
const std::string kComposition = ref("07", "1");
const std::string kUnlistedComposition = ref("07", "2");

// Names as the report writes them: every stored name carries a character that needs escaping.
const std::string kMolAName = "Amoxicillin &lt;trihydrate&gt;";
const std::string kMolBName = "Benzyl &quot;G&quot;";
const std::string kMolCName = "Cefalexin &amp; co";
const std::string kPenicillinsName = "Penicillins &amp; co";
const std::string kBetaLactamsName = "Beta &lt;lactams&gt;";
const std::string kCephalosporinsName = "Cephalosporins &apos;1&apos;";

// The screened product contains molecule A, which puts it into the penicillins. It has a class
// row on the oral route, so that the route stage screens it, but nothing is found there: its
// report is its opening tag, its allergy text and its closing tag.
ScreeningStore store() {
  // Returns a fresh store by value. Each test takes its own copy and adds rows before building an
  // engine on it.
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kDrug}, {"ProdName", "Drug"}});
  s.add("IntProd",
        {{"ProdRef", kDrug}, {"ClasKind", 'D'}, {"RouRef", kOral}, {"ICRef", ref("12", "1")}});
  // Each stored name holds characters the report must escape. Together the six names cover <, >,
  // &, and double and single quotes, and the expected constants above hold their escaped forms.
  s.add("ListMol", {{"MolRef", kMolA}, {"MolName", "Amoxicillin <trihydrate>"}, {"Data", "<M/>"}});
  s.add("ListMol", {{"MolRef", kMolB}, {"MolName", "Benzyl \"G\""}, {"Data", "<M/>"}});
  s.add("ListMol", {{"MolRef", kMolC}, {"MolName", "Cefalexin & co"}, {"Data", "<M/>"}});
  s.add("ListSub", {{"SubRef", kPenicillins}, {"SubName", "Penicillins & co"}});
  s.add("ListSub", {{"SubRef", kBetaLactams}, {"SubName", "Beta <lactams>"}});
  s.add("ListSub", {{"SubRef", kCephalosporins}, {"SubName", "Cephalosporins '1'"}});
  // The drug's only class membership: the penicillins, through molecule A. Every expected
  // PrescribingMolecule therefore names A, unless a case adds another membership.
  s.add("IntSubP", {{"ProdRef", kDrug}, {"SubRef", kPenicillins}, {"MolRef", kMolA}});
  return s;
}

// ` reference="{...}" name="..."`, the attributes every allergy element carries.
std::string attrs(const std::string& reference, const std::string& name) {
  return " reference=\"" + reference + "\" name=\"" + name + "\"";
}

// Expected interaction for a drug screened alone: its element with the allergy text inside, then
// an empty DuplicateTherapy element. An empty allergy text gives an empty Product element.
std::string drugReport(const std::string& allergy) {
  return "<Product" + attrs(kDrug, "Drug") + ">" + allergy + "</Product><DuplicateTherapy/>";
}

// Request holding only the drug, with no route of its own. The tail carries the Allergies element
// and, where wanted, References.
std::string screenDrug(const std::string& tail) {
  return "<Prescribing><Product reference=\"" + kDrug + "\"/></Prescribing>" + tail;
}

using Rows = std::vector<std::pair<std::string, ScreeningStore::Row>>;

// One parameter of AllergyForms. rows are added to the base store, and allergies is the request's
// allergen list. references adds an empty References element to the request. Without it no
// References appear in the report. With it, a cross-sensitivity copies its XRef fragment, or
// writes an empty References element when the row has none.
struct FormCase {
  const char* name;
  Rows rows;
  std::string allergies;  // content of "Allergies"
  bool references;
  std::string expected;  // the drug's allergy text
};

// Molecule A's own element, and the penicillins class shared through A and another molecule.
const std::string kMoleculeA = "<Molecule" + attrs(kMolA, kMolAName) + "/>";
// Starts with a space before SubstanceClass. It shows the drug's molecule A and the allergen's
// molecule B meeting in the penicillins.
const std::string kSharedThroughB = " <SubstanceClass" + attrs(kPenicillins, kPenicillinsName) +
                                    "><PrescribingMolecule" + attrs(kMolA, kMolAName) +
                                    "/><AllergyMolecule" + attrs(kMolB, kMolBName) +
                                    "/></SubstanceClass>";
// The drug's side of a cross-sensitivity with the penicillins.
const std::string kPrescribingSide =
    " <PrescribingSubstanceClass" + attrs(kPenicillins, kPenicillinsName) +
    "><PrescribingMolecule" + attrs(kMolA, kMolAName) + "/></PrescribingSubstanceClass>";
// The allergen's side of a cross-sensitivity: molecule C in the cephalosporins, again with a
// leading space.
const std::string kAllergySideC =
    " <AllergySubstanceClass" + attrs(kCephalosporins, kCephalosporinsName) + "><AllergyMolecule" +
    attrs(kMolC, kMolCName) + "/></AllergySubstanceClass>";
// Only the opening tag, because the cross-sensitive content and the closing tag follow it in each
// case.
const std::string kMoleculeCOpen = "<Molecule" + attrs(kMolC, kMolCName) + ">";
// Stored as the XRef of a cross-sensitivity row, and expected back verbatim when the request asks
// for references.
const std::string kXRef = "<References><Reference id=\"7\"/></References>";

std::vector<FormCase> formCases() {
  // Molecule C in the cephalosporins, shared by the cross-sensitivity cases. The drug is no
  // cephalosporin, so C reaches it only through a class pair.
  const ScreeningStore::Row cInCephalosporins = {{"MolRef", kMolC}, {"SubRef", kCephalosporins}};
  // An allergen sharing molecule A with the drug is written with A's own Molecule element inside.
  // One that reaches the penicillins through B gets the class element naming A as the prescribing
  // molecule and B as the allergy molecule. The penicillins as allergen name only A. The
  // composition's request name, ignored, gives way to the stored name. A listed product in no
  // class gives no allergy text, even with references requested.
  return {
      {"MoleculeContainedInTheDrug",
       {{"IntSubM", {{"MolRef", kMolA}, {"SubRef", kPenicillins}}}},
       "<Molecule reference=\"" + kMolA + "\"/>",
       false,
       "<Allergy><Molecule" + attrs(kMolA, kMolAName) + ">" + kMoleculeA + "</Molecule></Allergy>"},
      // One element per shared class row, in the order of the classes' references; the drug is
      // a beta-lactam through another molecule.
      {"MoleculeSharingTwoClasses",
       {{"IntSubM", {{"MolRef", kMolA}, {"SubRef", kBetaLactams}}},
        {"IntSubM", {{"MolRef", kMolA}, {"SubRef", kPenicillins}}},
        {"IntSubP", {{"ProdRef", kDrug}, {"SubRef", kBetaLactams}, {"MolRef", kMolB}}}},
       "<Molecule reference=\"" + kMolA + "\"/>",
       false,
       "<Allergy><Molecule" + attrs(kMolA, kMolAName) + ">" + kMoleculeA +
           "</Molecule></Allergy><Allergy><Molecule" + attrs(kMolA, kMolAName) +
           "> <SubstanceClass" + attrs(kBetaLactams, kBetaLactamsName) + "><PrescribingMolecule" +
           attrs(kMolB, kMolBName) + "/></SubstanceClass></Molecule></Allergy>"},
      {"SubstanceClassAllergen",
       {},
       "<SubstanceClass reference=\"" + kPenicillins + "\"/>",
       false,
       "<Allergy><SubstanceClass" + attrs(kPenicillins, kPenicillinsName) +
           "><PrescribingMolecule" + attrs(kMolA, kMolAName) + "/></SubstanceClass></Allergy>"},
      {"ProductSharingAClassThroughAnotherMolecule",
       {{"ListProd", {{"ProdRef", kOther}, {"ProdName", "Other & Sons"}}},
        {"IntSubP", {{"ProdRef", kOther}, {"SubRef", kPenicillins}, {"MolRef", kMolB}}}},
       "<Product reference=\"" + kOther + "\"/>",
       false,
       "<Allergy><Product" + attrs(kOther, "Other &amp; Sons") + ">" + kSharedThroughB +
           "</Product></Allergy>"},
      {"ProductSharingTheMolecule",
       {{"ListProd", {{"ProdRef", kOther}, {"ProdName", "Other"}}},
        {"IntSubP", {{"ProdRef", kOther}, {"SubRef", kPenicillins}, {"MolRef", kMolA}}}},
       "<Product reference=\"" + kOther + "\"/>",
       false,
       "<Allergy><Product" + attrs(kOther, "Other") + ">" + kMoleculeA + "</Product></Allergy>"},
      // The composition's name is read from its stored fragment and written escaped again.
      {"CompositionSharingAClassThroughAnotherMolecule",
       {{"ListAC",
         {{"ACRef", kComposition},
          {"Data", "<ActiveComposition name=\"Co &amp; &quot;mp&quot;\">"},
          {"CloseXML", "</ActiveComposition>"}}},
        {"IntSubA", {{"ACRef", kComposition}, {"SubRef", kPenicillins}, {"MolRef", kMolB}}}},
       "<ActiveComposition reference=\"" + kComposition + "\" name=\"ignored\"/>",
       false,
       "<Allergy><ActiveComposition" + attrs(kComposition, "Co &amp; &quot;mp&quot;") + ">" +
           kSharedThroughB + "</ActiveComposition></Allergy>"},
      // A molecule allergen is its own allergy molecule: no AllergyMolecule.
      {"MoleculeOfTheSameClass",
       {{"IntSubM", {{"MolRef", kMolB}, {"SubRef", kPenicillins}}}},
       "<Molecule reference=\"" + kMolB + "\"/>",
       false,
       "<Allergy><Molecule" + attrs(kMolB, kMolBName) + "> <SubstanceClass" +
           attrs(kPenicillins, kPenicillinsName) + "><PrescribingMolecule" +
           attrs(kMolA, kMolAName) + "/></SubstanceClass></Molecule></Allergy>"},
      {"CrossSensitiveMoleculeWithoutReferences",
       {{"IntSubM", cInCephalosporins},
        {"IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}, {"XRef", kXRef}}}},
       "<Molecule reference=\"" + kMolC + "\"/>",
       false,
       "<Allergy>" + kMoleculeCOpen + "<CrossSensitive>" + kPrescribingSide + kAllergySideC +
           "</CrossSensitive></Molecule></Allergy>"},
      {"CrossSensitiveMoleculeWithReferences",
       {{"IntSubM", cInCephalosporins},
        {"IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}, {"XRef", kXRef}}}},
       "<Molecule reference=\"" + kMolC + "\"/>",
       true,
       "<Allergy>" + kMoleculeCOpen + "<CrossSensitive>" + kPrescribingSide + kAllergySideC +
           kXRef + "</CrossSensitive></Molecule></Allergy>"},
      {"CrossSensitiveMoleculeWithEmptyReferences",
       {{"IntSubM", cInCephalosporins},
        {"IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}}}},
       "<Molecule reference=\"" + kMolC + "\"/>",
       true,
       "<Allergy>" + kMoleculeCOpen + "<CrossSensitive>" + kPrescribingSide + kAllergySideC +
           "<References/></CrossSensitive></Molecule></Allergy>"},
      // A pair is stated from the allergen's class to the drug's; the reverse row is another pair.
      {"CrossSensitivityStatedTheOtherWayRound",
       {{"IntSubM", cInCephalosporins},
        {"IntSubC", {{"SubRef", kPenicillins}, {"SubRef2", kCephalosporins}, {"XRef", kXRef}}}},
       "<Molecule reference=\"" + kMolC + "\"/>",
       true,
       ""},
      {"CrossSensitiveSubstanceClassHasNoAllergySide",
       {{"IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}}}},
       "<SubstanceClass reference=\"" + kCephalosporins + "\"/>",
       true,
       "<Allergy><SubstanceClass" + attrs(kCephalosporins, kCephalosporinsName) +
           "><CrossSensitive>" + kPrescribingSide +
           "<References/></CrossSensitive></SubstanceClass></Allergy>"},
      // Per allergen class: the direct allergy first, then the cross-sensitivities.
      {"DirectAndCrossSensitiveThroughTwoClasses",
       {{"ListProd", {{"ProdRef", kOther}, {"ProdName", "Other"}}},
        {"IntSubP", {{"ProdRef", kOther}, {"SubRef", kCephalosporins}, {"MolRef", kMolC}}},
        {"IntSubP", {{"ProdRef", kOther}, {"SubRef", kPenicillins}, {"MolRef", kMolB}}},
        {"IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}}}},
       "<Product reference=\"" + kOther + "\"/>",
       false,
       "<Allergy><Product" + attrs(kOther, "Other") + ">" + kSharedThroughB +
           "</Product></Allergy><Allergy><Product" + attrs(kOther, "Other") + "><CrossSensitive>" +
           kPrescribingSide + kAllergySideC + "</CrossSensitive></Product></Allergy>"},
      {"KnownAllergenWithoutClasses",
       {{"ListProd", {{"ProdRef", kOther}, {"ProdName", "Other"}}}},
       "<Product reference=\"" + kOther + "\"/>",
       true,
       ""},
  };
}

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

class AllergyForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(AllergyForms, WrittenAfterTheDrugsRoutes) {
  const FormCase& c = GetParam();
  // Starts from a fresh base store and adds the case's rows in their given order.
  ScreeningStore s = store();
  for (const auto& [table, row] : c.rows)
    s.add(table, row);
  const ScreeningEngine engine(s);
  // The allergens follow the drug in the request, and References, when wanted, comes after
  // Allergies.
  const auto a = engine.screen(screenDrug("<Allergies>" + c.allergies + "</Allergies>" +
                                          (c.references ? "<References/>" : "")));
  EXPECT_EQ(a.interaction(), drugReport(c.expected));
  // Besides the drug's slice, the whole result is checked with wellFormedError.
  EXPECT_EQ(wellFormedError(a.result), "");
}

// Test names come from each case's name, so the names must stay unique and use only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Allergy, AllergyForms, ::testing::ValuesIn(formCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Allergens of every kind, listed in the request against kind order, each sharing the penicillins
// with the drug through molecule A.
TEST(AllergyOrder, AllergensFollowKindOrder) {
  // Molecule A joins the penicillins. Each allergen kind below is also put into the penicillins
  // through A, so every allergen shares the molecule with the drug.
  ScreeningStore s = store();
  s.add("IntSubM", {{"MolRef", kMolA}, {"SubRef", kPenicillins}});
  s.add("ListAC", {{"ACRef", ref("07", "1")},
                   {"Data", "<ActiveComposition name=\"AC\">"},
                   {"CloseXML", "</ActiveComposition>"}});
  s.add("ListACG", {{"ACGRef", ref("08", "1")},
                    {"Data", "<ActiveCompositionGroup name=\"ACG\">"},
                    {"CloseXML", "</ActiveCompositionGroup>"}});
  s.add("ListProd", {{"ProdRef", kOther}, {"ProdName", "PRO"}});
  s.add("ListGGPI", {{"GGPIRef", ref("09", "1")}, {"GGPIName", "GGPI"}});
  s.add("ListGI", {{"GIRef", ref("0A", "1")}, {"GIName", "GI"}});
  s.add("ListSI", {{"SIRef", ref("0B", "1")}, {"SIName", "SI"}});
  const std::vector<std::pair<std::string, ScreeningStore::Row>> memberships = {
      {"IntSubA", {{"ACRef", ref("07", "1")}}},  {"IntSubG", {{"ACGRef", ref("08", "1")}}},
      {"IntSubP", {{"ProdRef", kOther}}},        {"IntSubGP", {{"GGPIRef", ref("09", "1")}}},
      {"IntSubGI", {{"GIRef", ref("0A", "1")}}}, {"IntSubSI", {{"SIRef", ref("0B", "1")}}},
  };
  // Taken by value because memberships is const. Each row copy gets SubRef and MolRef appended
  // before it is added.
  for (auto [table, row] : memberships) {
    row.emplace_back("SubRef", kPenicillins);
    row.emplace_back("MolRef", kMolA);
    s.add(table, row);
  }
  const ScreeningEngine engine(s);
  // The request lists the kinds in reverse, with the specific item first and the substance class
  // last.
  const auto a = engine.screen(screenDrug(
      "<Allergies><SpecificItem reference=\"" + ref("0B", "1") + "\"/><GenericItem reference=\"" +
      ref("0A", "1") + "\"/><GGPI reference=\"" + ref("09", "1") + "\"/><Product reference=\"" +
      kOther + "\"/><ActiveCompositionGroup reference=\"" + ref("08", "1") +
      "\"/><ActiveComposition reference=\"" + ref("07", "1") + "\"/><Molecule reference=\"" +
      kMolA + "\"/><SubstanceClass reference=\"" + kPenicillins + "\"/></Allergies>"));

  // Expected form for an allergen that shares molecule A with the drug: the allergen's element
  // wrapped around A's own Molecule element.
  auto sameMolecule = [](const std::string& element, const std::string& reference,
                         const std::string& name) {
    return "<Allergy><" + element + attrs(reference, name) + ">" + kMoleculeA + "</" + element +
           "></Allergy>";
  };
  // The report lists substance class, molecule, composition, composition group, product, GGPI,
  // generic item and specific item, the reverse of the request. Only the substance class is
  // written with PrescribingMolecule, and every other kind nests A's Molecule element.
  EXPECT_EQ(
      a.interaction(),
      drugReport("<Allergy><SubstanceClass" + attrs(kPenicillins, kPenicillinsName) +
                 "><PrescribingMolecule" + attrs(kMolA, kMolAName) +
                 "/></SubstanceClass></Allergy>" + sameMolecule("Molecule", kMolA, kMolAName) +
                 sameMolecule("ActiveComposition", ref("07", "1"), "AC") +
                 sameMolecule("ActiveCompositionGroup", ref("08", "1"), "ACG") +
                 sameMolecule("Product", kOther, "PRO") +
                 sameMolecule("GGPI", ref("09", "1"), "GGPI") +
                 sameMolecule("GenericItem", ref("0A", "1"), "GI") +
                 sameMolecule("SpecificItem", ref("0B", "1"), "SI")));
}

// Allergens the store does not list are echoed in kind order and find nothing; listed ones, even
// without any class, are not echoed.
TEST(AllergyEcho, UnlistedAllergensAreEchoedAndNeverMatch) {
  ScreeningStore s = store();
  // The other product is listed but in no class, so it neither matches nor is echoed.
  s.add("ListProd", {{"ProdRef", kOther}, {"ProdName", "Other"}});
  const ScreeningEngine engine(s);
  const std::string unknownMolecule = ref("04", "EE");
  const std::string unknownClass = ref("0F", "EE");
  const std::string unknownGroup = ref("08", "EE");
  // Request order: the known product, an unknown group with a name, an unknown molecule, then an
  // unknown class.
  const auto a = engine.screen(screenDrug(
      "<Allergies><Product reference=\"" + kOther + "\"/><ActiveCompositionGroup reference=\"" +
      unknownGroup + "\" name=\"G\"/><Molecule reference=\"" + unknownMolecule +
      "\"/><SubstanceClass reference=\"" + unknownClass + "\"/></Allergies>"));
  // Closes the reference attribute, adds the message with its trailing carriage return and line
  // feed, and closes the element.
  const std::string notPresent = "\" errorMessage=\"Not present in datafile.\r\n\"/>";
  // The echo sits in the Allergy part of xml(), after the empty Drug, HealthIssues and
  // HealthIssueCodes elements. It runs in the order substance class, molecule, composition group.
  // The request's name G is not echoed, and the product does not appear.
  EXPECT_EQ(a.xml(),
            "<Drug/><HealthIssues/><HealthIssueCodes/><Allergy><SubstanceClass "
            "reference=\"" +
                unknownClass + notPresent + "<Molecule reference=\"" + unknownMolecule +
                notPresent + "<ActiveCompositionGroup reference=\"" + unknownGroup + notPresent +
                "</Allergy>");
  // None of the allergens reaches the drug, so its report holds no allergy text.
  EXPECT_EQ(a.interaction(), drugReport(""));
}

// A composition the store does not list but puts into a class is named by the request, escaped,
// and still echoed as unknown.
TEST(AllergyEcho, UnlistedCompositionWithClassesIsNamedByTheRequest) {
  ScreeningStore s = store();
  // Only a membership row and no ListAC row: penicillins through A, so the composition meets the
  // drug in molecule A.
  s.add("IntSubA", {{"ACRef", kUnlistedComposition}, {"SubRef", kPenicillins}, {"MolRef", kMolA}});
  const ScreeningEngine engine(s);
  const auto a =
      engine.screen(screenDrug("<Allergies><ActiveComposition reference=\"" + kUnlistedComposition +
                               "\" name=\"Req &amp; &lt;n&gt; &quot;q&quot;\"/></Allergies>"));
  // The name is parsed from the request and escaped again, so it comes out spelled as the request
  // spelled it.
  EXPECT_EQ(a.interaction(),
            drugReport("<Allergy><ActiveComposition" +
                       attrs(kUnlistedComposition, "Req &amp; &lt;n&gt; &quot;q&quot;") + ">" +
                       kMoleculeA + "</ActiveComposition></Allergy>"));
  // Matching through its class does not stop the composition from being echoed as not present.
  EXPECT_EQ(a.xml(),
            "<Drug/><HealthIssues/><HealthIssueCodes/><Allergy><ActiveComposition "
            "reference=\"" +
                kUnlistedComposition +
                "\" errorMessage=\"Not present in datafile.\r\n\"/></Allergy>");
  EXPECT_EQ(wellFormedError(a.result), "");
}

// The allergy text follows the kept routes of its drug and precedes its closing tag; a drug
// outside every allergen's classes gets none, and without allergens no drug gets any.
TEST(AllergyPlacement, AfterTheRoutesOfEachDrug) {
  ScreeningStore s = store();
  // A joins the penicillins, so molecule A as allergen matches the drug. Plain gets its own class
  // row on the oral route but no substance membership.
  s.add("IntSubM", {{"MolRef", kMolA}, {"SubRef", kPenicillins}});
  s.add("ListProd", {{"ProdRef", kPlain}, {"ProdName", "Plain"}});
  s.add("IntProd",
        {{"ProdRef", kPlain}, {"ClasKind", 'D'}, {"RouRef", kOral}, {"ICRef", ref("12", "2")}});
  const ScreeningEngine engine(s);
  const std::string route = "<RouteOfAdministration reference=\"" + kOral + "\"/>";
  // Both products are prescribed on the oral route, each with a RouteOfAdministration child.
  const std::string drugs = "<Prescribing><Product reference=\"" + kDrug + "\">" + route +
                            "</Product><Product reference=\"" + kPlain + "\">" + route +
                            "</Product></Prescribing>";
  // The drug's route element lists Plain, and Plain's lists the drug. The allergy text follows the
  // drug's route element and precedes its closing tag, while Plain gets none.
  const std::string routes = "<Route name=\"Oral\" reference=\"" + kOral + "\"><Product" +
                             attrs(kPlain, "Plain") + "></Product></Route>";
  const std::string plain = "<Product" + attrs(kPlain, "Plain") + "><Route name=\"Oral\" " +
                            "reference=\"" + kOral + "\"><Product" + attrs(kDrug, "Drug") +
                            "></Product></Route></Product>";

  EXPECT_EQ(engine.screen(drugs + "<Allergies><Molecule reference=\"" + kMolA + "\"/></Allergies>")
                .interaction(),
            "<Product" + attrs(kDrug, "Drug") + ">" + routes + "<Allergy><Molecule" +
                attrs(kMolA, kMolAName) + ">" + kMoleculeA + "</Molecule></Allergy></Product>" +
                plain + "<DuplicateTherapy/>");
  // Expected when no allergen is given: the same reports without the Allergy element.
  const std::string none = "<Product" + attrs(kDrug, "Drug") + ">" + routes + "</Product>" + plain +
                           "<DuplicateTherapy/>";
  // Leaving Allergies out and sending it empty give the same report.
  EXPECT_EQ(engine.screen(drugs).interaction(), none);
  EXPECT_EQ(engine.screen(drugs + "<Allergies/>").interaction(), none);
}

// One drug kind: its element name, the list table holding its name, its class and membership
// tables, and the field that keys all three.
struct DrugKindCase {
  const char* element;
  const char* listTable;
  ScreeningStore::Row listFields;  // the name as the list table holds it
  const char* classTable;
  const char* membershipTable;
  const char* keyField;
};

void PrintTo(const DrugKindCase& c, std::ostream* os) {
  *os << c.element;
}

class AllergyDrugKinds : public ::testing::TestWithParam<DrugKindCase> {};

// Every kind of drug finds its classes in its own table; a drug screened on two routes gets its
// allergy text once.
TEST_P(AllergyDrugKinds, ClassesFromTheDrugsOwnTable) {
  const DrugKindCase& c = GetParam();
  // One reference serves every kind; each case builds a store of its own, so the kinds never meet.
  const std::string drug = ref("0A", "1");
  ScreeningStore s = store();
  // A second route, so that the drug has class rows on two routes.
  s.add("ListDRou", {{"RouRef", ref("0C", "2")}, {"RouName", "Intravenous"}});
  ScreeningStore::Row listRow = c.listFields;
  // The key field is appended to the kind's name fields to form its list row.
  listRow.emplace_back(c.keyField, drug);
  s.add(c.listTable, listRow);
  // One class row per route, with ClasKind D as in the base store's drug row.
  for (const std::string& route : {kOral, ref("0C", "2")})
    s.add(c.classTable, {{c.keyField, drug}, {"ClasKind", 'D'}, {"RouRef", route}});
  s.add(c.membershipTable, {{c.keyField, drug}, {"SubRef", kPenicillins}, {"MolRef", kMolA}});
  s.add("IntSubM", {{"MolRef", kMolA}, {"SubRef", kPenicillins}});
  const ScreeningEngine engine(s);
  const std::string element = c.element;
  // Expected: the drug's element with its escaped name, one Allergy element and no Route element,
  // then DuplicateTherapy. Two class rows still give the allergy text once.
  EXPECT_EQ(engine
                .screen("<Prescribing><" + element + " reference=\"" + drug +
                        "\"/></Prescribing><Allergies><Molecule reference=\"" + kMolA +
                        "\"/></Allergies>")
                .interaction(),
            "<" + element + attrs(drug, "N &amp; n") + "><Allergy><Molecule" +
                attrs(kMolA, kMolAName) + ">" + kMoleculeA + "</Molecule></Allergy></" + element +
                "><DuplicateTherapy/>");
}

// Compositions and their groups hold an escaped opening fragment and a closing fragment in the
// list table. GGPI, generic and specific items hold a raw name. Every kind must come out named N
// &amp; n.
INSTANTIATE_TEST_SUITE_P(
    Allergy, AllergyDrugKinds,
    ::testing::Values(
        DrugKindCase{"ActiveComposition",
                     "ListAC",
                     {{"Data", "<ActiveComposition name=\"N &amp; n\">"},
                      {"CloseXML", "</ActiveComposition>"}},
                     "IntAC",
                     "IntSubA",
                     "ACRef"},
        DrugKindCase{"ActiveCompositionGroup",
                     "ListACG",
                     {{"Data", "<ActiveCompositionGroup name=\"N &amp; n\">"},
                      {"CloseXML", "</ActiveCompositionGroup>"}},
                     "IntACG",
                     "IntSubG",
                     "ACGRef"},
        DrugKindCase{"GGPI", "ListGGPI", {{"GGPIName", "N & n"}}, "IntGGPI", "IntSubGP", "GGPIRef"},
        DrugKindCase{"GenericItem", "ListGI", {{"GIName", "N & n"}}, "IntGI", "IntSubGI", "GIRef"},
        DrugKindCase{
            "SpecificItem", "ListSI", {{"SIName", "N & n"}}, "IntSI", "IntSubSI", "SIRef"}),
    [](const auto& row) { return std::string(row.param.element); });

// A customizing file carries CmDCS beside CmD2D; its rows leave the allergy elements as they are.
TEST(AllergyCustomizing, CrossSensitivityUnchangedByCustomizingRows) {
  // C in the cephalosporins, with a cephalosporins-to-penicillins pair carrying kXRef, as in
  // CrossSensitiveMoleculeWithReferences.
  ScreeningStore s = store();
  s.add("IntSubM", {{"MolRef", kMolC}, {"SubRef", kCephalosporins}});
  s.add("IntSubC", {{"SubRef", kCephalosporins}, {"SubRef2", kPenicillins}, {"XRef", kXRef}});
  // A second store, built with true and passed to the engine beside the data store.
  ScreeningStore customizing(true);
  customizing.declare("CmD2D");
  // The row names the drug, the molecules C and A, the cephalosporins and MType Product.
  customizing.add("CmDCS", {{"DrugRef", kDrug},
                            {"XMolRef", kMolC},
                            {"MolRef", kMolA},
                            {"ICRef", kCephalosporins},
                            {"MType", "Product"}});
  const ScreeningEngine engine(s, &customizing);
  const auto a = engine.screen(
      screenDrug("<Allergies><Molecule reference=\"" + kMolC + "\"/></Allergies><References/>"));
  // The same text as the cross-sensitivity form with references: the customizing row adds, drops
  // and alters nothing.
  EXPECT_EQ(a.interaction(),
            drugReport("<Allergy>" + kMoleculeCOpen + "<CrossSensitive>" + kPrescribingSide +
                       kAllergySideC + kXRef + "</CrossSensitive></Molecule></Allergy>"));
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
