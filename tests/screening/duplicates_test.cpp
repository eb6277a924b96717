// Duplicate therapy and duplicate ingredient as the answer writes them: duplicates by ATC code at
// the three levels the request allows, per route and only for products given by that route; the
// note on codes that cannot be checked; escaped codes; items reaching their products; when one
// drug counts twice; salts counted as their parent molecule; and when the two elements appear.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/well_formed.h"
#include "screening/screening_store.h"

namespace Quorvel_v4::testing::screening {
namespace {

const std::string kOral = ref("0C", "1");
const std::string kIv = ref("0C", "2");
const std::string kP1 = ref("05", "1");
const std::string kP2 = ref("05", "2");
const std::string kP3 = ref("05", "3");
const std::string kP4 = ref("05", "4");

ScreeningStore routes() {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListDRou", {{"RouRef", kIv}, {"RouName", "Intravenous"}});
  return s;
}

// A product screened on `screened` (its class rows), given by `given` (ProdRou), with `codes`.
void product(ScreeningStore& s, const std::string& reference, const std::vector<std::string>& codes,
             const std::vector<std::string>& screened, const std::vector<std::string>& given) {
  s.add("ListProd", {{"ProdRef", reference}, {"ProdName", "P"}});
  for (const std::string& r : screened)
    s.add("IntProd", {{"ProdRef", reference}, {"ClasKind", 'D'}, {"RouRef", r}});
  for (const std::string& r : given)
    s.add("ProdRou", {{"ProdRef", reference}, {"RouRef", r}});
  for (const std::string& c : codes)
    s.add("ProdATC", {{"ProdRef", reference}, {"ATCCode", c}});
}

void oralProduct(ScreeningStore& s, const std::string& reference,
                 const std::vector<std::string>& codes) {
  product(s, reference, codes, {kOral}, {kOral});
}

std::string products(const std::vector<std::string>& references) {
  std::string text = "<Prescribing>";
  for (const std::string& r : references)
    text += "<Product reference=\"" + r + "\"/>";
  return text + "</Prescribing>";
}

// What follows the report: the DuplicateTherapy and DuplicateIngredient elements, if any.
std::string duplicateElements(const ScreeningEngine::Answer& a) {
  const std::string all = a.interaction();
  const std::size_t at = all.find("<DuplicateTherapy");
  return at == std::string::npos ? std::string() : all.substr(at);
}

std::string emptyTag(const std::string& element, const std::string& reference) {
  return "<" + element + " reference=\"" + reference + "\" />";
}
std::string productTag(const std::string& reference) {
  return emptyTag("Product", reference);
}
std::string routeTag(const std::string& route) {
  return "<RouteOfAdministration reference=\"" + route + "\" />";
}

// One Duplicate entry of `code` on `route` for `drugs` (their empty tags, in order).
std::string duplicate(const std::string& code, const std::string& drugs,
                      const std::string& route = kOral) {
  return "<Duplicate ATCCode=\"" + code + "\">" + drugs + routeTag(route) + "</Duplicate>";
}
std::string warning(int level, const std::string& duplicates) {
  return "<Warning Level=\"" + std::to_string(level) + "\">" + duplicates + "</Warning>";
}
std::string therapy(const std::string& warnings) {
  return warnings.empty() ? "<DuplicateTherapy/>"
                          : "<DuplicateTherapy>" + warnings + "</DuplicateTherapy>";
}

struct LevelCase {
  const char* name;
  std::string code1;
  std::string code2;
  std::string element;  // the request's DuplicateTherapy element, or nothing
  std::string expected;
};

const std::string kPair = productTag(kP1) + productTag(kP2);

std::vector<LevelCase> levelCases() {
  const std::string level1 = warning(1, duplicate("N02BA01", kPair));
  const std::string level2 = warning(2, duplicate("N02BA", kPair));
  const std::string level3 = warning(3, duplicate("N02B", kPair));
  return {
      {"SameCodeAtEveryLevel", "N02BA01", "N02BA01", "", therapy(level1 + level2 + level3)},
      {"SameCodeAtLevelThree", "N02BA01", "N02BA01", "<DuplicateTherapy level=\"3\"/>",
       therapy(level1 + level2 + level3)},
      {"LevelsAboveThreeActAsThree", "N02BA01", "N02BA01", "<DuplicateTherapy level=\"9\"/>",
       therapy(level1 + level2 + level3)},
      {"LevelTwo", "N02BA01", "N02BA01", "<DuplicateTherapy level=\"2\"/>",
       therapy(level1 + level2)},
      {"LevelOne", "N02BA01", "N02BA01", "<DuplicateTherapy level=\"1\"/>", therapy(level1)},
      {"FourSharedCharacters", "N02BA01", "N02BE01", "", therapy(level3)},
      {"FourSharedCharactersBelowLevelThree", "N02BA01", "N02BE01",
       "<DuplicateTherapy level=\"2\"/>", therapy("")},
      // Codes of 6, 5 and 4 characters join the levels their prefixes reach.
      {"SixCharacterCode", "N02BA0", "N02BA01", "", therapy(level2 + level3)},
      {"FiveCharacterCode", "N02BA01", "N02BA", "", therapy(level2 + level3)},
      {"FourCharacterCode", "N02B", "N02BE01", "", therapy(level3)},
      {"DifferentGroups", "N02BA01", "N01BA01", "", therapy("")},
      {"LevelZeroWritesNeither", "N02BA01", "N02BA01",
       "<DuplicateTherapy level=\"0\"/><DuplicateIngredient/>", ""},
  };
}

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.name;
}

class DuplicateTherapyLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DuplicateTherapyLevels, TwoOralProducts) {
  const LevelCase& c = GetParam();
  ScreeningStore s = routes();
  oralProduct(s, kP1, {c.code1});
  oralProduct(s, kP2, {c.code2});
  s.add("ProdMol", {{"ProdRef", kP1}, {"MolRef", ref("04", "1")}});
  s.add("ProdMol", {{"ProdRef", kP2}, {"MolRef", ref("04", "1")}});
  s.add("ListMol", {{"MolRef", ref("04", "1")}, {"MolName", "M"}, {"Data", "<Molecule/>"}});
  const ScreeningEngine engine(s);
  EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP2}) + c.element)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Duplicate, DuplicateTherapyLevels, ::testing::ValuesIn(levelCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Three drugs under one group, and groups of one level in the order of their codes.
TEST(DuplicateTherapy, SeveralDrugsAndSeveralCodesInOneLevel) {
  ScreeningStore s = routes();
  oralProduct(s, kP1, {"N02BA01"});
  oralProduct(s, kP2, {"C10AA05"});
  oralProduct(s, kP3, {"N02BE01"});
  oralProduct(s, kP4, {"C10AA01"});
  const ScreeningEngine engine(s);
  EXPECT_EQ(duplicateElements(
                engine.screen(products({kP1, kP2, kP3, kP4}) + "<DuplicateTherapy level=\"3\"/>")),
            therapy(warning(2, duplicate("C10AA", productTag(kP2) + productTag(kP4))) +
                    warning(3, duplicate("C10A", productTag(kP2) + productTag(kP4)) +
                                   duplicate("N02B", productTag(kP1) + productTag(kP3)))));
}

// Routes are part of the key, and a product counts on a route only when it is given by it.
TEST(DuplicateTherapy, OnlyProductsGivenByTheSameRoute) {
  {
    ScreeningStore s = routes();
    product(s, kP1, {"N02BA01"}, {kOral}, {kOral});
    product(s, kP2, {"N02BA01"}, {kIv}, {kIv});
    const ScreeningEngine engine(s);
    EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP2}))), therapy(""));
  }
  {
    // Both are screened on the oral route, but the second is only given intravenously.
    ScreeningStore s = routes();
    product(s, kP1, {"N02BA01"}, {kOral}, {kOral});
    product(s, kP2, {"N02BA01"}, {kOral}, {kIv});
    const ScreeningEngine engine(s);
    EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP2}))), therapy(""));
  }
  {
    // Given by both routes, each screened on the route the request names.
    ScreeningStore s = routes();
    product(s, kP1, {"N02BA01"}, {kOral, kIv}, {kOral, kIv});
    product(s, kP2, {"N02BA01"}, {kOral, kIv}, {kOral, kIv});
    const ScreeningEngine engine(s);
    EXPECT_EQ(
        duplicateElements(engine.screen(
            "<Prescribing><Product reference=\"" + kP1 + "\"><RouteOfAdministration reference=\"" +
            kOral + "\"/></Product><Product reference=\"" + kP2 +
            "\"><RouteOfAdministration reference=\"" + kIv + "\"/></Product></Prescribing>")),
        therapy(""));
    // Without routes in the request both are screened on both, and duplicate on each.
    EXPECT_EQ(
        duplicateElements(engine.screen(products({kP1, kP2}) + "<DuplicateTherapy level=\"1\"/>")),
        therapy(warning(1, duplicate("N02BA01", kPair, kOral) + duplicate("N02BA01", kPair, kIv))));
  }
}

// Codes shorter than 4 or longer than 7 characters are noted in Xml, once per code and drug,
// however often the drug is listed or screened.
TEST(DuplicateTherapy, UnhandledCodesAreNotedOncePerCodeAndDrug) {
  ScreeningStore s = routes();
  product(s, kP1, {"N02"}, {kOral, kIv}, {kOral, kIv});
  oralProduct(s, kP2, {"N02"});
  oralProduct(s, kP3, {"N02BA01XY"});
  oralProduct(s, kP4, {"N02BA01"});
  const ScreeningEngine engine(s);
  const auto a = engine.screen(products({kP1, kP2, kP1, kP3, kP4}) +
                               "<Prescribed><Product reference=\"" + kP1 + "\"/></Prescribed>");
  EXPECT_EQ(duplicateElements(a), therapy(""));
  EXPECT_EQ(a.xml(),
            "<Drug/><HealthIssues/><HealthIssueCodes/><Allergy/><DuplicateTherapy>"
            "Duplicate therapy checking not performed on the following items.\r\n"
            "<UnhandledATCCode><ATCCode>N02</ATCCode>" +
                productTag(kP1) +
                "</UnhandledATCCode>"
                "<UnhandledATCCode><ATCCode>N02</ATCCode>" +
                productTag(kP2) +
                "</UnhandledATCCode>"
                "<UnhandledATCCode><ATCCode>N02BA01XY</ATCCode>" +
                productTag(kP3) + "</UnhandledATCCode></DuplicateTherapy>");
}

TEST(DuplicateTherapy, CodesAreEscaped) {
  ScreeningStore s = routes();
  oralProduct(s, kP1, {"A&<1234"});
  oralProduct(s, kP2, {"A&<1234"});
  oralProduct(s, kP3, {"\"<&"});
  const ScreeningEngine engine(s);
  const auto a = engine.screen(products({kP1, kP2, kP3}));
  EXPECT_EQ(duplicateElements(a), therapy(warning(1, duplicate("A&amp;&lt;1234", kPair)) +
                                          warning(2, duplicate("A&amp;&lt;12", kPair)) +
                                          warning(3, duplicate("A&amp;&lt;1", kPair))));
  EXPECT_NE(a.xml().find("<ATCCode>&quot;&lt;&amp;</ATCCode>"), std::string::npos) << a.xml();
  EXPECT_EQ(wellFormedError(a.result), "");
  EXPECT_EQ(wellFormedError(a.information), "");
}

struct ItemKindCase {
  const char* element;
  const char* classTable;
  const char* keyField;
  const char* productTable;
};

void PrintTo(const ItemKindCase& c, std::ostream* os) {
  *os << c.element;
}

class DuplicateTherapyItems : public ::testing::TestWithParam<ItemKindCase> {};

// An item reaches its products through its product table; of them only those given by the
// item's route count: the intravenous product's code would duplicate the fourth product's.
TEST_P(DuplicateTherapyItems, ReachTheirProductsOnTheRoute) {
  const ItemKindCase& c = GetParam();
  const std::string item = ref("0A", "1");
  ScreeningStore s = routes();
  s.add(c.classTable, {{c.keyField, item}, {"ClasKind", 'D'}, {"RouRef", kOral}});
  oralProduct(s, kP1, {"N02BA01"});
  product(s, kP3, {"C10AA01"}, {kIv}, {kIv});
  s.add(c.productTable, {{c.keyField, item}, {"ProdRef", kP1}});
  s.add(c.productTable, {{c.keyField, item}, {"ProdRef", kP3}});
  oralProduct(s, kP2, {"N02BA01"});
  oralProduct(s, kP4, {"C10AA01"});
  const ScreeningEngine engine(s);
  const auto a = engine.screen("<Prescribing><" + std::string(c.element) + " reference=\"" + item +
                               "\"/><Product reference=\"" + kP2 + "\"/><Product reference=\"" +
                               kP4 + "\"/></Prescribing><DuplicateTherapy level=\"1\"/>");
  EXPECT_EQ(duplicateElements(a),
            therapy(warning(1, duplicate("N02BA01", emptyTag(c.element, item) + productTag(kP2)))));
}

INSTANTIATE_TEST_SUITE_P(
    Duplicate, DuplicateTherapyItems,
    ::testing::Values(ItemKindCase{"ActiveComposition", "IntAC", "ACRef", "ProdAC"},
                      ItemKindCase{"ActiveCompositionGroup", "IntACG", "ACGRef", "ProdACG"},
                      ItemKindCase{"GGPI", "IntGGPI", "GGPIRef", "GGPIProd"},
                      ItemKindCase{"GenericItem", "IntGI", "GIRef", "ProdGI"},
                      ItemKindCase{"SpecificItem", "IntSI", "SIRef", "ProdSI"}),
    [](const auto& row) { return std::string(row.param.element); });

// The same drug counts twice only when the request lists it twice and asks for it; one item with
// two products or two codes of one group never duplicates itself.
TEST(DuplicateTherapy, SameDrugOnlyAsTwoItemsWhenAsked) {
  ScreeningStore s = routes();
  oralProduct(s, kP1, {"N02BA01"});
  oralProduct(s, kP2, {"N02BA01", "N02BA51"});
  oralProduct(s, kP3, {"N02BA01"});
  const std::string item = ref("0A", "1");
  s.add("IntGI", {{"GIRef", item}, {"ClasKind", 'D'}, {"RouRef", kOral}});
  s.add("ProdGI", {{"GIRef", item}, {"ProdRef", kP1}});
  s.add("ProdGI", {{"GIRef", item}, {"ProdRef", kP3}});
  const ScreeningEngine engine(s);
  const std::string twice = products({kP1}) + "<Prescribed><Product reference=\"" + kP1 +
                            "\"/></Prescribed><DuplicateTherapy level=\"1\"";
  EXPECT_EQ(duplicateElements(engine.screen(twice + "/>")), therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen(twice + " checkSameDrug=\"TRUE\"/>")), therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen(twice + " checkSameDrug=\"true\"/>")),
            therapy(warning(1, duplicate("N02BA01", productTag(kP1) + productTag(kP1)))));

  const std::string sameDrug = "<DuplicateTherapy checkSameDrug=\"true\"/>";
  EXPECT_EQ(duplicateElements(engine.screen(products({kP2}) + sameDrug)), therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen("<Prescribing><GenericItem reference=\"" + item +
                                            "\"/></Prescribing>" + sameDrug)),
            therapy(""));
}

const std::string kSalt = ref("04", "1");
const std::string kParent = ref("04", "2");
const std::string kOtherMolecule = ref("04", "3");

// The first product holds a salt of the second's molecule; the third holds another molecule.
ScreeningStore ingredients() {
  ScreeningStore s = routes();
  oralProduct(s, kP1, {});
  oralProduct(s, kP2, {});
  oralProduct(s, kP3, {});
  s.add("ListMol", {{"MolRef", kSalt},
                    {"MolName", "Salt"},
                    {"Data", "<Molecule parentMoleculeRef=\"" + kParent + "\"/>"}});
  s.add("ListMol", {{"MolRef", kParent}, {"MolName", "Parent & \"P\""}, {"Data", "<Molecule/>"}});
  s.add("ListMol", {{"MolRef", kOtherMolecule}, {"MolName", "Other"}, {"Data", "<Molecule/>"}});
  s.add("ProdMol", {{"ProdRef", kP1}, {"MolRef", kSalt}});
  s.add("ProdMol", {{"ProdRef", kP2}, {"MolRef", kParent}});
  s.add("ProdMol", {{"ProdRef", kP3}, {"MolRef", kOtherMolecule}});
  return s;
}

std::string ingredient(const std::string& drugs, const std::string& note = "") {
  return "<DuplicateIngredient><Warning Level=\"1\"><Molecule reference=\"" + kParent +
         "\" name=\"Parent &amp; &quot;P&quot;\">" + drugs + routeTag(kOral) + note +
         "</Molecule></Warning></DuplicateIngredient>";
}

TEST(DuplicateIngredient, SaltCountsAsItsParent) {
  ScreeningStore s = ingredients();
  const ScreeningEngine engine(s);
  const auto a = engine.screen(products({kP1, kP2, kP3}) + "<DuplicateIngredient/>");
  EXPECT_EQ(duplicateElements(a), therapy("") + ingredient(kPair));
  EXPECT_EQ(wellFormedError(a.result), "");
}

// The element is written only when asked for and something was found.
TEST(DuplicateIngredient, AbsentWhenNotAskedOrNothingFound) {
  ScreeningStore s = ingredients();
  const ScreeningEngine engine(s);
  EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP2}))), therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP3}) + "<DuplicateIngredient/>")),
            therapy(""));
}

TEST(DuplicateIngredient, MoleculeWithTwoNamesIsNoted) {
  ScreeningStore s = ingredients();
  s.add("ListMol", {{"MolRef", kParent}, {"MolName", "Parent"}, {"Data", "<Molecule/>"}});
  const ScreeningEngine engine(s);
  EXPECT_EQ(duplicateElements(engine.screen(products({kP1, kP2}) + "<DuplicateIngredient/>")),
            therapy("") + ingredient(kPair,
                                     "<Note>This molecule has more than one name!\r\n"
                                     "</Note>"));
}

// A product holding both the salt and its parent is one ingredient of one drug; the same product
// listed twice counts twice only with the ingredient check's own flag.
TEST(DuplicateIngredient, SameDrugOnlyAsTwoItemsWhenAsked) {
  ScreeningStore s = ingredients();
  s.add("ProdMol", {{"ProdRef", kP1}, {"MolRef", kParent}});
  const ScreeningEngine engine(s);
  const std::string twice =
      products({kP1}) + "<Prescribed><Product reference=\"" + kP1 + "\"/></Prescribed>";
  EXPECT_EQ(duplicateElements(
                engine.screen(products({kP1}) + "<DuplicateIngredient checkSameDrug=\"true\"/>")),
            therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen(twice + "<DuplicateIngredient/>")), therapy(""));
  EXPECT_EQ(duplicateElements(engine.screen(
                twice + "<DuplicateTherapy checkSameDrug=\"true\"/><DuplicateIngredient/>")),
            therapy(""));
  EXPECT_EQ(
      duplicateElements(engine.screen(twice + "<DuplicateIngredient checkSameDrug=\"true\"/>")),
      therapy("") + ingredient(productTag(kP1) + productTag(kP1)));
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
