/*
 * Tests the active composition and generic item lists, which select entries through link tables
 * tying each entry to molecules, by molecule name, molecule reference or a combination of
 * molecules. compositionStore declares the entry tables, one link table per entry kind filled from
 * the same kLinks rows, and a product line. store() builds it once for the tests to share. Each
 * case sends a List request through runList and compares the entry names, the total and any error.
 */
#include "lists/composition_list.h"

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

// Group numbers given to ref, one per kind of row referenced.
enum : unsigned { kAc = 1, kGi, kMolecule, kLine };

std::string M(unsigned n) {
  return ref(kMolecule, n);
}

// One link row: the entry's number, the molecule's number, and the molecule name stored on the
// row, which name criteria are tested against.
struct Link {
  unsigned entry;
  unsigned molecule;
  const char* name;
};

// Molecules: 1 codeine, 2 paracetamol, 3 caffeine, 4 and 5 two sodium salts, 6 one whose name
// lives only in the entry text (a blank name key).
const Link kLinks[] = {
    {1, 1, "Codeine"}, {1, 2, "Paracetamol"}, {2, 2, "Paracetamol"},
    {3, 1, "Codeine"}, {3, 2, "Paracetamol"}, {3, 3, "Caffeine"},
    {4, 4, "Sodium"},  {4, 5, "Sodium"},      {5, 6, " "},
};

// Both entry kinds get the same nine kLinks rows under their own group, so generic item n and
// composition n share molecules. Rows go in as kLinks lists them, by entry and then molecule,
// which is the key of the first index.
void addLinks(StoreDeclaration& d, const char* table, const char* field, unsigned group) {
  auto& link = d.addTable(table, {{field, FieldKind::kReference},
                                  {"MolRef", FieldKind::kReference},
                                  {"MolName", FieldKind::kText}});
  for (const Link& l : kLinks)
    link.addRowInOrder({ref(group, l.entry), M(l.molecule), l.name});
  link.addIndex({field, {field, "MolRef"}});
  link.addIndex({"MolRef", {"MolRef"}, {}, {field}});
  link.addIndex({"MolName", {"MolName"}, {}, {field}});
}

// Five active compositions (1 codeine + paracetamol, 2 paracetamol, 3 codeine + paracetamol +
// caffeine, 4 two sodium salts, 5 the blank-named molecule) and generic items with the same
// molecules. A product line "Xylocaine" is there to leave a fallback field behind.
StoreDeclaration compositionStore(bool genericNames) {
  StoreDeclaration d;
  auto& acs = d.addTable("ListAC", {{"ACRef", FieldKind::kReference},
                                    {"Data", FieldKind::kText},
                                    {"DetMols", FieldKind::kText},
                                    {"DetProds", FieldKind::kText},
                                    {"CloseXML", FieldKind::kText}});
  // The second test expects each composition written as Data, then DetMols, then DetProds only
  // when Products is asked for, then CloseXML.
  for (unsigned n = 1; n <= 5; ++n) {
    const std::string id = std::to_string(n);
    acs.addRowInOrder({ref(kAc, n), "<ActiveComposition name=\"AC" + id + "\">",
                       "<Molecules of=\"" + id + "\"/>", "<Products of=\"" + id + "\"/>",
                       "</ActiveComposition>"});
  }
  acs.addIndex({"ACRef", {"ACRef"}});
  addLinks(d, "MolAC", "ACRef", kAc);

  std::vector<storewriter::FieldDeclaration> giFields = {{"GIRef", FieldKind::kReference},
                                                         {"Data", FieldKind::kText}};
  // SortingNeedsANameField builds the store without GIName.
  if (genericNames) giFields.push_back({"GIName", FieldKind::kText});
  auto& gis = d.addTable("ListGI", giFields);
  // Names run against reference order (entry 1 is Zeta, entry 2 is Alpha), so name sorting shows
  // in the first test's results.
  const char* giNames[] = {"Zeta", "Alpha", "Mu", "Beta", "Omega"};
  for (unsigned n = 1; n <= 5; ++n) {
    const std::string data = "<GenericItem name=\"" + std::string(giNames[n - 1]) + "\"/>";
    if (genericNames) {
      gis.addRowInOrder({ref(kGi, n), data, giNames[n - 1]});
    } else {
      gis.addRowInOrder({ref(kGi, n), data});
    }
  }
  gis.addIndex({"GIRef", {"GIRef"}});
  addLinks(d, "MolGI", "GIRef", kGi);

  auto& lines = d.addTable("ListPrLn", {{"PrLnRef", FieldKind::kReference},
                                        {"PrLnName", FieldKind::kText},
                                        {"Data", FieldKind::kText}});
  // The line's name key is blank and "Xylocaine" is only in its Data; the third test lists it by
  // "%x" before matching the blank name of molecule 6.
  lines.addRowInOrder({ref(kLine, 1), " ", "<ProductLine name=\"Xylocaine\"/>"});
  lines.addIndex({"PrLnName", {"PrLnName"}});
  return d;
}

const FixtureStore& store() {
  static const FixtureStore s(compositionStore(true));
  return s;
}

// For example, molecules("and", {1, 2}) holds one ByMolecule for M(1) and one for M(2) under
// combination "and".
std::string molecules(const char* combination, std::vector<unsigned> ms) {
  std::string text = "<ByMolecules combination=\"" + std::string(combination) + "\">";
  for (unsigned m : ms)
    text += "<ByMolecule reference=\"" + M(m) + "\"/>";
  return text + "</ByMolecules>";
}

TEST(CompositionList, CriteriaSelectEntriesThroughTheirMolecules) {
  struct Case {
    const char* what;
    std::string criteria;  // the content of "GenericItem"
    Names names;           // sorted by name: the ranges are several
  };
  // Traced on kLinks: "c%ne" fits Codeine (entries 1 and 3) and Caffeine (entry 3), giving Zeta,
  // Mu and Mu. "xand" of {1, 2} keeps entry 1 but not entry 3, which also has caffeine. "xor" of
  // {2, 6} keeps entries 2 and 5, each made of one of them alone. ByName is no criterion here and
  // gives an empty list, not an error.
  const Case cases[] = {
      {"a molecule name", "<ByMoleculeName>PARA</ByMoleculeName>", {"Alpha", "Mu", "Zeta"}},
      {"an empty name lists every entry",
       "<ByMoleculeName/>",
       {"Alpha", "Beta", "Mu", "Omega", "Zeta"}},
      {"a name pattern, tested on the link rows",
       "<ByMoleculeName>c%ne</ByMoleculeName>",
       {"Mu", "Mu", "Zeta"}},
      {"a name on two link rows of one entry lists it twice",
       "<ByMoleculeName>sod</ByMoleculeName>",
       {"Beta", "Beta"}},
      {"a molecule reference", "<ByMoleculeReference reference=\"" + M(3) + "\"/>", {"Mu"}},
      {"the name wins over the reference",
       "<ByMoleculeReference reference=\"" + M(3) + "\"/><ByMoleculeName>sod</ByMoleculeName>",
       {"Beta", "Beta"}},
      {"molecules, and", molecules("and", {1, 2}), {"Mu", "Zeta"}},
      {"molecules, exactly these", molecules("xand", {1, 2}), {"Zeta"}},
      {"molecules, or", molecules("OR", {3, 4}), {"Beta", "Mu"}},
      {"molecules, single-ingredient", molecules("xor", {2, 6}), {"Alpha", "Omega"}},
      {"no criterion", "<ByName>para</ByName>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer =
        runList(store().db(), "<List><GenericItem>" + c.criteria + "</GenericItem></List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    // Duplicates count in the total: Beta twice gives "2".
    EXPECT_EQ(answer.total, std::to_string(c.names.size()));
  }
}

TEST(CompositionList, ActiveCompositionsAreWrittenWithTheirMoleculesInSelectionOrder) {
  struct Case {
    const char* what;
    std::string list;
    Names entries;
    const char* total;
    const char* to;
  };
  const auto ac = [](unsigned n, bool products) {
    const std::string id = std::to_string(n);
    return "<ActiveComposition name=\"AC" + id + "\"><Molecules of=\"" + id + "\"/>" +
           (products ? "<Products of=\"" + id + "\"/>" : "") + "</ActiveComposition>";
  };
  // In the second case, Range from="1" skips AC1, while "to" echoes the requested 5 although the
  // total is 3.
  const Case cases[] = {
      {"molecules only",
       "<List><ActiveComposition><ByMoleculeName>para</ByMoleculeName>"
       "</ActiveComposition></List>",
       {ac(1, false), ac(2, false), ac(3, false)},
       "3",
       "3"},
      {"with products, in a window",
       "<List><ActiveComposition><ByMoleculeName>para</ByMoleculeName><Products/>"
       "</ActiveComposition><Select><Filter><Range from=\"1\" to=\"5\"/></Filter></Select></List>",
       {ac(2, true), ac(3, true)},
       "3",
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = runList(store().db(), c.list);
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(answer.entries, c.entries);
    EXPECT_EQ(answer.total, c.total);
    EXPECT_EQ(answer.to, c.to);
  }
}

TEST(CompositionList, BlankNamesAreNotMatchedThroughAnEarlierRequestsEntry) {
  // The line list leaves its entry, whose name starts with "x", as fallback field; a blank link
  // name tested afterwards must be matched as the blank it is.
  const auto lines =
      runList(store().db(), "<List><ProductLine><ByName>%x</ByName></ProductLine></List>");
  EXPECT_EQ(lines.total, "1");
  const auto items = runList(store().db(),
                             "<List><GenericItem><ByMoleculeName>x%e</ByMoleculeName></GenericItem>"
                             "</List>");
  EXPECT_EQ(items.error, "");
  // Molecule 6's link name is blank and "x%e" would fit Xylocaine, so a total of 0 shows the
  // earlier line's text was not used for it.
  EXPECT_EQ(items.total, "0");
}

TEST(CompositionList, SortingNeedsANameField) {
  // An "or" selection, which the first test shows sorted by name, must here fail with message
  // 1014.
  const FixtureStore unnamed(compositionStore(false));
  EXPECT_EQ(runList(unnamed.db(),
                    "<List><GenericItem>" + molecules("or", {1, 4}) + "</GenericItem></List>")
                .error,
            message(1014));
}

}  // namespace
}  // namespace Quorvel_v4
