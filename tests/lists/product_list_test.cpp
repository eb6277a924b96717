/*
 * Tests the product list handler through runList against one shared fixture store of eight
 * products. The tests cover each criterion alone, criteria combined, the off-market rule on
 * streamed name lists, name patterns and the error text of bad criteria. productStore declares a
 * product table whose Data column holds each product's entry, a product-molecule table, link
 * tables from other references to products, ATC, therapeutic class and identifier tables. store()
 * builds it once and every test only reads it. Each test wraps its criteria in a List and Product
 * element, then checks the returned entries, the total as text, and the error.
 */
#include "lists/product_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/list_harness.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::attributeOf;
using testing::FixtureStore;
using testing::message;
using testing::ref;
using testing::runList;
using Names = std::vector<std::string>;

// Reference groups.
enum : unsigned {
  // Group numbers passed to ref, one per kind of reference, counting up from 1 in declaration
  // order: kLine is 2 and kCompany is 12.
  kProduct = 1,
  kLine,
  kType,
  kMolecule,
  kGgpi,
  kAcg,
  kAc,
  kGi,
  kSi,
  kIdType,
  kPack,
  kCompany
};

// Shorthands for a product or a molecule reference, by its number in productStore.
std::string P(unsigned n) {
  return ref(kProduct, n);
}
std::string M(unsigned n) {
  return ref(kMolecule, n);
}

// Eight products: three aspirins of line 1 (two off the market, one spelled in lower case), an
// aspirin with vitamin C, two paracetamols, an ibuprofen and an asparaginase whose offMarket
// attribute stands between two others. Molecules: 1 acetylsalicylic acid, 2 ascorbic acid,
// 3 paracetamol, 4 codeine, 5 ibuprofen, 6 asparaginase.
StoreDeclaration productStore() {
  StoreDeclaration d;
  // Each row is given in the field order declared here: reference, name, line, code, type,
  // company, then the entry text.
  auto& prod = d.addTable("ListProd", {{"ProdRef", FieldKind::kReference},
                                       {"ProdName", FieldKind::kText},
                                       {"PrLnRef", FieldKind::kReference},
                                       {"ProdCode", FieldKind::kText},
                                       {"PrdTRef", FieldKind::kReference},
                                       {"ComRef", FieldKind::kText},
                                       {"Data", FieldKind::kText}});
  // One row of the product table. offMarket is pasted verbatim after the name attribute, leading
  // space included, so an empty value leaves the entry without the attribute.
  struct Product {
    unsigned n;
    const char* name;
    unsigned line;
    const char* code;
    unsigned type;
    const char* offMarket;  // the attribute text, or empty
  };
  // Products 2 and 7 are off the market, spelled in two letter cases. Product 4 writes false in
  // capitals. Product 8 has a further attribute after offMarket, so cutting the attribute must
  // keep what follows it.
  const Product products[] = {
      {1, "Aspirin 100 mg", 1, "A100", 1, " offMarket=\"false\""},
      {2, "Aspirin 500 mg", 1, "A500", 1, " offMarket=\"true\""},
      {3, "Aspirin C", 2, "AC", 2, ""},
      {4, "Paracetamol 500 mg", 3, "P500", 1, " offMarket=\"FALSE\""},
      {5, "Paracetamol/Codeine", 3, "PC", 2, " offMarket=\"false\""},
      {6, "Ibuprofen", 2, "I200", 1, " offMarket=\"false\""},
      {7, "aspirin 300 mg", 1, "A300", 1, " offMarket=\"TRUE\""},
      {8, "Asparaginase", 4, "ASP", 3, " offMarket=\"false\" form=\"powder\""},
  };
  for (const Product& p : products) {
    // The company follows parity: odd products get company 2 and even ones company 1. The entry of
    // product 2 reads <Product name="Aspirin 500 mg" offMarket="true"/>.
    prod.addRowInOrder({P(p.n), p.name, ref(kLine, p.line), p.code, ref(kType, p.type),
                        ref(kCompany, p.n % 2 + 1),
                        "<Product name=\"" + std::string(p.name) + "\"" + p.offMarket + "/>"});
  }
  // The name and code indices carry no product reference, which a data file may leave out: the
  // handler then reads it from the table rows.
  prod.addIndex({"ProdRef", {"ProdRef"}});
  prod.addIndex({"ProdName", {"ProdName"}});
  // The line and type indices name ProdRef in their last list, unlike the name and code indices.
  prod.addIndex({"PrLnRef", {"PrLnRef"}, {}, {"ProdRef"}});
  prod.addIndex({"ProdCode", {"ProdCode"}, {"ProdCode"}});
  prod.addIndex({"PrdTRef", {"PrdTRef"}, {}, {"ProdRef"}});

  auto& mol = d.addTable("ProdMol",
                         {{"ProdRef", FieldKind::kReference}, {"MolRef", FieldKind::kReference}});
  // Product 3 holds molecules 1 and 2, and product 5 holds molecules 3 and 4. Every other product
  // has a single molecule, which the xand and xor cases below rely on.
  const std::pair<unsigned, unsigned> prodMol[] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 3},
                                                   {5, 3}, {5, 4}, {6, 5}, {7, 1}, {8, 6}};
  for (const auto& [p, m] : prodMol)
    mol.addRowInOrder({P(p), M(m)});
  mol.addIndex({"ProdRef", {"ProdRef", "MolRef"}});
  mol.addIndex({"MolRef", {"MolRef"}, {}, {"ProdRef"}});

  // Link tables from an entry reference to products.
  const auto link = [&](const char* table, const char* field, unsigned group,
                        std::vector<std::pair<unsigned, unsigned>> rows) {
    auto& t =
        d.addTable(table, {{field, FieldKind::kReference}, {"ProdRef", FieldKind::kReference}});
    for (const auto& [e, p] : rows)
      t.addRowInOrder({ref(group, e), P(p)});
    t.addIndex({field, {field}, {}, {"ProdRef"}});
  };
  // GGPI 2 gets no rows, so it serves as a reference that finds no products. ACG 1 spans products
  // 1, 2 and 7, AC 2 only product 3, GI 1 products 4 and 5, and SI 1 product 6.
  link("GGPIProd", "GGPIRef", kGgpi, {{1, 1}, {1, 2}});
  link("ProdACG", "ACGRef", kAcg, {{1, 1}, {1, 2}, {1, 7}});
  link("ProdAC", "ACRef", kAc, {{1, 1}, {2, 3}});
  link("ProdGI", "GIRef", kGi, {{1, 4}, {1, 5}});
  link("ProdSI", "SIRef", kSi, {{1, 6}});

  auto& atc =
      d.addTable("ProdATC", {{"ATCCode", FieldKind::kText}, {"ProdRef", FieldKind::kReference}});
  // Only full seven-character codes are stored. A search by the group N02 must reach products 1,
  // 2, 4, 5 and 7 through their longer codes, while Ibuprofen's M01AE01 stays out.
  const std::pair<const char*, unsigned> atcRows[] = {{"N02BA01", 1}, {"N02BA01", 2},
                                                      {"N02BA01", 7}, {"N02BE01", 4},
                                                      {"N02AJ06", 5}, {"M01AE01", 6}};
  for (const auto& [code, p] : atcRows)
    atc.addRowInOrder({code, P(p)});
  atc.addIndex({"ATCCode", {"ATCCode"}, {}, {"ProdRef"}});

  auto& tc =
      d.addTable("ProdTC", {{"TCCode", FieldKind::kText}, {"ProdRef", FieldKind::kReference}});
  // The stored codes are in mixed case, while the test below searches with ANALGESIC. Products 1,
  // 4 and 5 are analgesics, and 6 is an NSAID.
  for (const auto& [code, p] :
       {std::pair{"Analgesic", 1u}, {"Analgesic", 4u}, {"Analgesic", 5u}, {"NSAID", 6u}}) {
    tc.addRowInOrder({code, P(p)});
  }
  tc.addIndex({"TCCode", {"TCCode"}, {}, {"ProdRef"}});

  auto& ids = d.addTable("ProdIDs", {{"ID", FieldKind::kText},
                                     {"IDType", FieldKind::kReference},
                                     {"ProdRef", FieldKind::kReference}});
  // Identifier 12345 is shared by products 1 and 4 under different types, so only the type tells
  // them apart.
  ids.addRowInOrder({"12345", ref(kIdType, 1), P(1)});
  ids.addRowInOrder({"12345", ref(kIdType, 2), P(4)});
  ids.addRowInOrder({"ABC", ref(kIdType, 1), P(6)});
  ids.addIndex({"ID", {"ID", "IDType"}, {"ID"}, {"ProdRef"}});

  auto& packs = d.addTable("PackIDs", {{"ID", FieldKind::kText},
                                       {"IDType", FieldKind::kReference},
                                       {"PackRef", FieldKind::kReference},
                                       {"ProdRef", FieldKind::kReference}});
  // Each package row carries both its pack and its product, so PZN001 leads to product 1 and
  // PZN002 to product 4.
  packs.addRowInOrder({"PZN001", ref(kIdType, 1), ref(kPack, 1), P(1)});
  packs.addRowInOrder({"PZN002", ref(kIdType, 1), ref(kPack, 2), P(4)});
  packs.addIndex({"ID", {"ID", "IDType"}, {"ID"}, {"PackRef", "ProdRef"}});
  return d;
}

// Built on the first call and kept for the whole run. All tests share this one instance and only
// read it.
const FixtureStore& store() {
  static const FixtureStore s(productStore());
  return s;
}

std::string reference(const char* element, unsigned group, unsigned n) {
  return "<" + std::string(element) + " reference=\"" + ref(group, n) + "\"/>";
}

// Builds a ByMolecules criterion with one ByMolecule child per molecule. An empty combination
// still writes the attribute, with an empty value.
std::string molecules(const char* combination, std::vector<unsigned> ms) {
  std::string text = "<ByMolecules combination=\"" + std::string(combination) + "\">";
  for (unsigned m : ms)
    text += "<ByMolecule reference=\"" + M(m) + "\"/>";
  return text + "</ByMolecules>";
}

TEST(ProductList, EachCriterionAndTheirCombinationSelectProducts) {
  struct Case {
    const char* what;
    std::string criteria;  // the content of "Product"
    Names names;           // in answer order
  };
  const Names asaSingle = {"Aspirin 100 mg", "aspirin 300 mg", "Aspirin 500 mg"};
  const Case cases[] = {
      {"no criterion", "", {}},
      {"product line, sorted by name", reference("ByProductLine", kLine, 1), asaSingle},
      {"product code, exact and raw", "<ByProductCode code=\"A500\"/>", {"Aspirin 500 mg"}},
      {"product code in another case", "<ByProductCode code=\"a500\"/>", {}},
      {"product type", reference("ByProductType", kType, 2), {"Aspirin C", "Paracetamol/Codeine"}},
      {"GGPI", reference("ByGGPI", kGgpi, 1), {"Aspirin 100 mg", "Aspirin 500 mg"}},
      {"GGPI without products", reference("ByGGPI", kGgpi, 2), {}},
      {"GGPI without products is ignored by a later criterion",
       reference("ByGGPI", kGgpi, 2) + reference("ByProductLine", kLine, 2),
       {"Aspirin C", "Ibuprofen"}},
      {"GGPI and product line without common products",
       reference("ByGGPI", kGgpi, 1) + reference("ByProductLine", kLine, 2),
       {}},
      {"active composition group", reference("ByActiveCompositionGroup", kAcg, 1), asaSingle},
      {"active composition", reference("ByActiveComposition", kAc, 2), {"Aspirin C"}},
      {"generic item",
       reference("ByGenericItem", kGi, 1),
       {"Paracetamol 500 mg", "Paracetamol/Codeine"}},
      {"specific item", reference("BySpecificItem", kSi, 1), {"Ibuprofen"}},
      {"ATC group lists every level below it",
       "<ByAtcClassification code=\"N02\"/>",
       {"Aspirin 100 mg", "aspirin 300 mg", "Aspirin 500 mg", "Paracetamol 500 mg",
        "Paracetamol/Codeine"}},
      {"ATC substance", "<ByAtcClassification code=\"n02be01\"/>", {"Paracetamol 500 mg"}},
      {"therapeutic class, folded",
       "<ByTherapeuticClass code=\"ANALGESIC\"/>",
       {"Aspirin 100 mg", "Paracetamol 500 mg", "Paracetamol/Codeine"}},
      {"molecules, and", molecules("and", {1, 2}), {"Aspirin C"}},
      {"molecules, combination absent", molecules("", {3, 4}), {"Paracetamol/Codeine"}},
      {"molecules, or",
       molecules("or", {3, 5}),
       {"Ibuprofen", "Paracetamol 500 mg", "Paracetamol/Codeine"}},
      {"molecules, exactly these (letter case of the combination ignored)",
       molecules("XAND", {3, 4}),
       {"Paracetamol/Codeine"}},
      {"molecules, exactly the one", molecules("xand", {1}), asaSingle},
      {"molecules, single-ingredient products of either",
       molecules("xor", {1, 3}),
       {"Aspirin 100 mg", "aspirin 300 mg", "Aspirin 500 mg", "Paracetamol 500 mg"}},
      {"molecules, unknown combination", molecules("nand", {1}), {}},
      {"identifier of one type",
       "<ByIdentifier identifier=\"12345\" identifierType=\"" + ref(kIdType, 2) + "\"/>",
       {"Paracetamol 500 mg"}},
      {"package identifier",
       "<ByPackageIdentifier identifier=\"PZN001\" identifierType=\"" + ref(kIdType, 1) + "\"/>",
       {"Aspirin 100 mg"}},
      {"name and product line: both, sorted, without the off-market rule",
       "<ByName>asp</ByName>" + reference("ByProductLine", kLine, 1), asaSingle},
      {"product line read only when molecules follow",
       reference("ByProductLine", kLine, 1) + molecules("and", {1}), asaSingle},
      {"name and package identifier",
       "<ByName>para</ByName><ByPackageIdentifier identifier=\"PZN002\" identifierType=\"" +
           ref(kIdType, 1) + "\"/>",
       {"Paracetamol 500 mg"}},
      {"an empty first criterion empties every later one",
       reference("ByProductLine", kLine, 9) + "<ByName>asp</ByName>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case sets offMarket="true" on Product, so off-market products 2 and 7 stay in the
    // answer.
    const auto answer = runList(
        store().db(), "<List><Product offMarket=\"true\">" + c.criteria + "</Product></List>");
    // ASSERT ends the whole test at the first case that reports an error, so the remaining cases
    // do not run.
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    EXPECT_EQ(answer.total, std::to_string(c.names.size()));
  }
}

TEST(ProductList, OffMarketRuleAppliesToStreamedNameLists) {
  struct Case {
    const char* offMarket;  // the attribute of "Product", or null
    Names entries;
  };
  // Without the attribute, products 2 and 7 are dropped and offMarket is cut from the kept
  // entries, leaving the space before it. Asparaginase thus gets two spaces and Aspirin 100 mg a
  // space before the slash. With false the same products are dropped but the entries stay whole.
  // TRUE, in capitals, keeps all five. Aspirin C has no attribute and comes out the same in all
  // three cases.
  const Case cases[] = {
      {nullptr,
       {"<Product name=\"Asparaginase\"  form=\"powder\"/>", "<Product name=\"Aspirin 100 mg\" />",
        "<Product name=\"Aspirin C\"/>"}},
      {"false",
       {"<Product name=\"Asparaginase\" offMarket=\"false\" form=\"powder\"/>",
        "<Product name=\"Aspirin 100 mg\" offMarket=\"false\"/>", "<Product name=\"Aspirin C\"/>"}},
      {"TRUE",
       {"<Product name=\"Asparaginase\" offMarket=\"false\" form=\"powder\"/>",
        "<Product name=\"Aspirin 100 mg\" offMarket=\"false\"/>",
        "<Product name=\"aspirin 300 mg\" offMarket=\"TRUE\"/>",
        "<Product name=\"Aspirin 500 mg\" offMarket=\"true\"/>", "<Product name=\"Aspirin C\"/>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offMarket ? c.offMarket : "absent");
    const std::string attribute =
        c.offMarket ? " offMarket=\"" + std::string(c.offMarket) + "\"" : "";
    // Only ByName is given, so entries stream in name order without regard to case. ASP matches
    // names that begin with asp, so neither paracetamol appears.
    const auto answer = runList(
        store().db(), "<List><Product" + attribute + "><ByName>ASP</ByName></Product></List>");
    EXPECT_EQ(answer.entries, c.entries);
    EXPECT_EQ(answer.total, std::to_string(c.entries.size()));
  }
}

TEST(ProductList, SortedListsKeepOffMarketProductsUnchanged) {
  // Two criteria make a sorted list. Although Product has no offMarket attribute, off-market
  // products 2 and 7 are listed, and their entries keep the attribute as stored.
  const auto answer =
      runList(store().db(), "<List><Product><ByName>asp</ByName>" +
                                reference("ByProductLine", kLine, 1) + "</Product></List>");
  EXPECT_EQ(answer.entries, (Names{"<Product name=\"Aspirin 100 mg\" offMarket=\"false\"/>",
                                   "<Product name=\"aspirin 300 mg\" offMarket=\"TRUE\"/>",
                                   "<Product name=\"Aspirin 500 mg\" offMarket=\"true\"/>"}));
}

TEST(ProductList, NamePatternIsAppliedWhileStreaming) {
  // The % spans the characters between a and c, and letter case is ignored. Paracetamol 500 mg
  // holds an a before a c yet is not listed, so the pattern is matched from the start of the name.
  const auto answer = runList(store().db(), "<List><Product><ByName>a%c</ByName></Product></List>");
  EXPECT_EQ(attributeOf(answer.entries), Names{"Aspirin C"});
  EXPECT_EQ(answer.total, "1");
}

TEST(ProductList, BadCriteriaFailWithTheirMessages) {
  struct Case {
    std::string criteria;
    std::string error;
  };
  // N0 is shorter and N02BA01X longer than any stored ATC code, and both give message 1011. An
  // empty identifier gives 1009 for products and packages alike. {1} lacks the GUID shape, while
  // the G sits in an otherwise well-shaped GUID; that is why the two GUID messages differ.
  const Case cases[] = {
      {"<ByAtcClassification code=\"N0\"/>", message(1011)},
      {"<ByAtcClassification code=\"N02BA01X\"/>", message(1011)},
      {"<ByIdentifier identifier=\"\" identifierType=\"" + ref(kIdType, 1) + "\"/>", message(1009)},
      {"<ByPackageIdentifier identifier=\"\" identifierType=\"" + ref(kIdType, 1) + "\"/>",
       message(1009)},
      // The type is read first: its fault is the one reported.
      {"<ByIdentifier identifier=\"\" identifierType=\"{1}\"/>", "Bad GUID format."},
      {"<ByProductLine reference=\"{0000000G-0000-0000-0000-000000000001}\"/>", "Bad GUID value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    const auto answer = runList(store().db(), "<List><Product>" + c.criteria + "</Product></List>");
    EXPECT_EQ(answer.error, c.error);
  }
  // A criterion element without its reference attribute fails, and only part of the message is
  // checked.
  EXPECT_NE(runList(store().db(), "<List><Product><ByGenericItem/></Product></List>")
                .error.find("Required path not found"),
            std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
