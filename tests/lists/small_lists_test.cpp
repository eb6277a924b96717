/*
 * Tests the handlers of the smaller list kinds through runList against one shared fixture store.
 * smallStore builds that store once, and store() keeps it in a static. Most kinds are named tables
 * made by namedTable, each with a reference and a name index. The ATC, therapeutic class, package
 * and lookup tables are declared by hand. Each case sends one kind inside List and checks either
 * the listed names and the total or, in the second test, only the error text.
 */
#include "lists/small_lists.h"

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

// Group numbers for ref, one per kind of reference, counting from 1.
enum : unsigned { kMolecule = 1, kSubstance, kProduct, kFood, kRoute, kPack, kIdType, kLine };

// Builds a self-closing entry such as <E name="Nurofen"/>; the names the tests compare come from
// this name attribute.
std::string entry(const char* element, const std::string& name) {
  return "<" + std::string(element) + " name=\"" + name + "\"/>";
}

// A named list table with a reference index and a name index.
void namedTable(StoreDeclaration& d, const char* table, const char* refField, const char* nameField,
                unsigned group, std::vector<std::string> names) {
  // Row n gets reference n of the group and the name names[n-1], so references follow the order in
  // which the names are given.
  auto& t = d.addTable(table, {{refField, FieldKind::kReference},
                               {nameField, FieldKind::kText},
                               {"Data", FieldKind::kText}});
  for (unsigned n = 1; n <= names.size(); ++n)
    t.addRowInOrder({ref(group, n), names[n - 1], entry("E", names[n - 1])});
  t.addIndex({refField, {refField}});
  t.addIndex({nameField, {nameField}});
}

// Molecules 1 ibuprofen, 2 codeine, 3 morphine; substance classes 1 NSAID and 2 opioids, codeine
// and morphine both opioids; product 1 holds codeine and morphine. Food classes and routes are
// declared out of name order; packages 1 and 2 share one identifier.
StoreDeclaration smallStore() {
  StoreDeclaration d;
  namedTable(d, "ListPrLn", "PrLnRef", "PrLnName", kLine, {"Panadol", "Nurofen"});
  namedTable(d, "ListMol", "MolRef", "MolName", kMolecule, {"Ibuprofen", "Codeine", "Morphine"});
  namedTable(d, "ListSub", "SubRef", "SubName", kSubstance, {"NSAID", "Opioids"});
  namedTable(d, "ListFC", "FCRef", "FCName", kFood, {"Grapefruit", "Alcohol", "Dairy"});
  namedTable(d, "ListDRou", "RouRef", "RouName", kRoute, {"Rectal", "Oral"});

  auto& molSub =
      d.addTable("MolSub", {{"MolRef", FieldKind::kReference}, {"SubRef", FieldKind::kReference}});
  for (const auto& [m, s] : {std::pair{1u, 1u}, {2u, 2u}, {3u, 2u}})
    molSub.addRowInOrder({ref(kMolecule, m), ref(kSubstance, s)});
  molSub.addIndex({"MolRef", {"MolRef"}, {}, {"SubRef"}});
  auto& prodMol = d.addTable(
      "ProdMol", {{"ProdRef", FieldKind::kReference}, {"MolRef", FieldKind::kReference}});
  prodMol.addRowInOrder({ref(kProduct, 1), ref(kMolecule, 2)});
  prodMol.addRowInOrder({ref(kProduct, 1), ref(kMolecule, 3)});
  prodMol.addIndex({"ProdRef", {"ProdRef", "MolRef"}});

  auto& atc = d.addTable("ListATC", {{"PrntCode", FieldKind::kText}, {"Data", FieldKind::kText}});
  // Top-level codes have a single space as their parent, and ByLevel without text lists those.
  // Every other row names its parent code, so ByLevel n or N02 lists the codes one level below.
  for (const auto& [parent, code] : {std::pair{" ", "A"},
                                     {" ", "N"},
                                     {"N", "N01"},
                                     {"N", "N02"},
                                     {"N02", "N02A"},
                                     {"N02", "N02B"}}) {
    atc.addRowInOrder({parent, entry("Atc", code)});
  }
  atc.addIndex({"PrntCode", {"PrntCode"}});

  auto& tc = d.addTable(
      "ListTC",
      {{"TCCode", FieldKind::kText}, {"TCName", FieldKind::kText}, {"Data", FieldKind::kText}});
  // The codes TC-1 and TC-2 are stored in upper case, while the ByCode case below searches with
  // tc-1.
  tc.addRowInOrder({"TC-1", "Analgesics", entry("TC", "Analgesics")});
  tc.addRowInOrder({"TC-2", "Antibiotics", entry("TC", "Antibiotics")});
  tc.addIndex({"TCCode", {"TCCode"}});
  tc.addIndex({"TCName", {"TCName"}});

  auto& packs = d.addTable("ListPack", {{"PackRef", FieldKind::kReference},
                                        {"Data", FieldKind::kText},
                                        {"DetData", FieldKind::kText}});
  // Box of 20 is declared first, so ordering by DetData, 10 tablets before 20 tablets, shows in
  // the answer.
  packs.addRowInOrder({ref(kPack, 1), entry("Pack", "Box of 20"), "20 tablets"});
  packs.addRowInOrder({ref(kPack, 2), entry("Pack", "Box of 10"), "10 tablets"});
  packs.addIndex({"PackRef", {"PackRef"}});
  auto& ids = d.addTable("PackIDs", {{"ID", FieldKind::kText},
                                     {"IDType", FieldKind::kReference},
                                     {"PackRef", FieldKind::kReference}});
  // EAN1 of type 1 names both packages, so one identifier lists two entries.
  ids.addRowInOrder({"EAN1", ref(kIdType, 1), ref(kPack, 1)});
  ids.addRowInOrder({"EAN1", ref(kIdType, 1), ref(kPack, 2)});
  ids.addIndex({"ID", {"ID", "IDType"}, {"ID"}, {"PackRef"}});

  auto& lookups = d.addTable("Lookups", {{"Entity", FieldKind::kText}, {"Data", FieldKind::kText}});
  // Unit has two rows, mg before g, and they are listed in row order rather than by name. The row
  // spelled unit in lower case is not returned for Unit. No DoseInterval row exists, and that list
  // comes back empty without an error.
  for (const auto& [kind, name] : {std::pair{"Unit", "mg"},
                                   {"Form", "tablet"},
                                   {"unit", "ml"},
                                   {"Unit", "g"},
                                   {"Frequency", "daily"}}) {
    lookups.addRowInOrder({kind, entry(kind, name)});
  }
  lookups.addIndex({"Entity", {"Entity"}, {"Entity"}});
  return d;
}

const FixtureStore& store() {
  static const FixtureStore s(smallStore());
  return s;
}

TEST(SmallLists, EachKindListsItsTableByItsCriterion) {
  struct Case {
    std::string entity;  // the content of "List"
    Names names;
  };
  const std::string ean = "identifier=\"EAN1\" identifierType=\"" + ref(kIdType, 1) + "\"";
  // Product lines and molecules are found by reference or by name. ATC levels, therapeutic codes
  // and substance class names match without regard to case, as n, tc-1 and nsa show.
  const Case cases[] = {
      {"<ProductLine><ByReference reference=\"" + ref(kLine, 2) + "\"/></ProductLine>",
       {"Nurofen"}},
      {"<Molecule><ByName>mor</ByName></Molecule>", {"Morphine"}},
      {"<Molecule><ByReference reference=\"" + ref(kMolecule, 2) + "\"/></Molecule>", {"Codeine"}},
      {"<AtcClassification><ByLevel/></AtcClassification>", {"A", "N"}},
      {"<AtcClassification><ByLevel>n</ByLevel></AtcClassification>", {"N01", "N02"}},
      {"<AtcClassification><ByLevel>N02</ByLevel></AtcClassification>", {"N02A", "N02B"}},
      {"<TherapeuticClass><ByName>ANTI</ByName></TherapeuticClass>", {"Antibiotics"}},
      {"<TherapeuticClass><ByCode>tc-1</ByCode></TherapeuticClass>", {"Analgesics"}},
      // Food classes and routes list every entry, sorted by name; child elements change nothing.
      {"<FoodClass><ByName>dairy</ByName></FoodClass>", {"Alcohol", "Dairy", "Grapefruit"}},
      {"<DSMRouteOfAdmin/>", {"Oral", "Rectal"}},
      {"<SubstanceClass><ByName>nsa</ByName></SubstanceClass>", {"NSAID"}},
      {"<SubstanceClass><ByReference reference=\"" + ref(kSubstance, 2) + "\"/></SubstanceClass>",
       {"Opioids"}},
      {"<SubstanceClass><ByMolecule reference=\"" + ref(kMolecule, 1) + "\"/></SubstanceClass>",
       {"NSAID"}},
      // Two molecules of one class: the class is listed for each.
      {"<SubstanceClass><ByProduct reference=\"" + ref(kProduct, 1) + "\"/></SubstanceClass>",
       {"Opioids", "Opioids"}},
      // Packages sort by their details.
      {"<Package><ByIdentifier " + ean + "/></Package>", {"Box of 10", "Box of 20"}},
      {"<Unit/>", {"mg", "g"}},
      {"<Frequency/>", {"daily"}},
      {"<DoseInterval/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    // Each entity is the only child of List. The ASSERT below ends the whole test at the first
    // case that reports an error.
    const auto answer = runList(store().db(), "<List>" + c.entity + "</List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    EXPECT_EQ(answer.total, std::to_string(c.names.size()));
  }
}

TEST(SmallLists, KindsWithoutTheirCriterionOrWithBadValuesFail) {
  struct Case {
    std::string entity;
    std::string error;
  };
  // Each kind here either lacks the criterion it needs or gets one it does not take, such as
  // ByCode for molecules, and all of these give message 1013. The too-long ATC level gives 1011,
  // an empty package identifier gives 1009, and a reference that is not a GUID gives the format
  // message.
  const Case cases[] = {
      {"<ProductLine/>", message(1013)},
      {"<Molecule><ByCode>x</ByCode></Molecule>", message(1013)},
      {"<AtcClassification/>", message(1013)},
      {"<AtcClassification><ByLevel>N02BA01X</ByLevel></AtcClassification>", message(1011)},
      {"<TherapeuticClass/>", message(1013)},
      {"<SubstanceClass/>", message(1013)},
      {"<Package/>", message(1013)},
      {"<Package><ByIdentifier identifier=\"\" identifierType=\"" + ref(kIdType, 1) +
           "\"/></Package>",
       message(1009)},
      {"<Molecule><ByReference reference=\"nonsense\"/></Molecule>", "Bad GUID format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    EXPECT_EQ(runList(store().db(), "<List>" + c.entity + "</List>").error, c.error);
  }
}

}  // namespace
}  // namespace Quorvel_v4
