/*
 * Drives the List framework end to end through runList over one in-memory store: product lines
 * with names and companies, routes without a name field, one molecule and lookups without
 * companies. The tests pin how a Range filter cuts streamed lists (no Company filter) and sorted
 * ones (with one), how Company filters order and repeat rows, which entity element is served when
 * several are given, which malformed requests fail with which message, and that a name pattern
 * from one request does not reach the next.
 */
#include "lists/list_framework.h"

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

// Group numbers for ref, so each kind of row has references of its own: lines, companies, routes
// and molecules use 1 to 4.
enum : unsigned { kLine = 1, kCompany, kRoute, kMolecule };

std::string lineName(unsigned n) {
  return (n < 10 ? "Line 0" : "Line ") + std::to_string(n);
}

// 25 product lines "Line 01" to "Line 25" of companies 1 (odd) and 2 (even), and two lines named
// "Twin" of company 2 and 1, in that table order; routes without a name field, one molecule, and
// the "Unit" lookups, a table without companies.
StoreDeclaration frameworkStore() {
  StoreDeclaration d;
  auto& lines = d.addTable("ListPrLn", {{"PrLnRef", FieldKind::kReference},
                                        {"PrLnName", FieldKind::kText},
                                        {"ComRef", FieldKind::kText},
                                        {"Data", FieldKind::kText}});
  for (unsigned n = 1; n <= 25; ++n) {
    // Odd lines belong to company 1 and even ones to company 2: n = 7 gives 2 - 1 = 1, and n = 8
    // gives 2 - 0 = 2. The Data text carries the name that attributeOf reads back.
    lines.addRowInOrder({ref(kLine, n), lineName(n), ref(kCompany, 2 - n % 2),
                         "<ProductLine name=\"" + lineName(n) + "\"/>"});
  }
  // Both twins share the name field "Twin" but differ in the name inside Data, so a test can see
  // which row came first; company 2's row precedes company 1's in the table.
  lines.addRowInOrder({ref(kLine, 26), "Twin", ref(kCompany, 2), "<ProductLine name=\"Twin 2\"/>"});
  lines.addRowInOrder({ref(kLine, 27), "Twin", ref(kCompany, 1), "<ProductLine name=\"Twin 1\"/>"});
  lines.addIndex({"PrLnRef", {"PrLnRef"}});
  lines.addIndex({"PrLnName", {"PrLnName"}});

  auto& routes = d.addTable("ListDRou", {{"RouRef", FieldKind::kReference},
                                         {"ComRef", FieldKind::kText},
                                         {"Data", FieldKind::kText}});
  // Route 2 is added before route 1, so rows streamed through the RouRef index come out "rectal",
  // "oral", the reverse of table order; hex references of one group sort by number.
  routes.addRowInOrder({ref(kRoute, 2), ref(kCompany, 1), "<Route name=\"oral\"/>"});
  routes.addRowInOrder({ref(kRoute, 1), ref(kCompany, 1), "<Route name=\"rectal\"/>"});
  routes.addIndex({"RouRef", {"RouRef"}});

  auto& molecules = d.addTable("ListMol", {{"MolRef", FieldKind::kReference},
                                           {"MolName", FieldKind::kText},
                                           {"Data", FieldKind::kText}});
  molecules.addRowInOrder({ref(kMolecule, 1), "Lidocaine", "<Molecule name=\"Lidocaine\"/>"});
  molecules.addIndex({"MolName", {"MolName"}});

  auto& lookups = d.addTable("Lookups", {{"Entity", FieldKind::kText}, {"Data", FieldKind::kText}});
  lookups.addRowInOrder({"Unit", "<Unit name=\"mg\"/>"});
  lookups.addRowInOrder({"Unit", "<Unit name=\"ml\"/>"});
  lookups.addIndex({"Entity", {"Entity"}, {"Entity"}});
  return d;
}

const FixtureStore& store() {
  // Built on first use and shared by every test in the file, so requests run one after another
  // against the same store.
  static const FixtureStore s(frameworkStore());
  return s;
}

std::string companies(std::vector<unsigned> ns) {
  std::string text;
  for (unsigned n : ns)
    text += "<Company reference=\"" + ref(kCompany, n) + "\"/>";
  return text;
}

Names lines(unsigned first, unsigned last) {
  Names out;
  for (unsigned n = first; n <= last; ++n)
    out.push_back(lineName(n));
  return out;
}

TEST(ListFramework, WindowCutsStreamedAndSortedLists) {
  struct Case {
    const char* what;
    std::string filter;  // the content of "Select/Filter"
    Names names;
    const char* total;
    const char* from;
    const char* to;
  };
  const std::string both = companies({1, 2});
  const Case cases[] = {
      {"streamed, no window", "", lines(1, 25), "25", "0", "25"},
      {"streamed, window past the end", "<Range from=\"20\" to=\"30\"/>", lines(21, 25), "25", "20",
       "25"},
      {"streamed, only from: the bounds are swapped", "<Range from=\"10\"/>", lines(1, 10), "25",
       "0", "10"},
      {"streamed, to before from", "<Range from=\"5\" to=\"3\"/>", lines(4, 5), "25", "3", "5"},
      {"streamed, bounds that are not numbers", "<Range from=\"-3\" to=\"2x\"/>", lines(1, 2), "25",
       "0", "2"},
      {"sorted, window past the end", both + "<Range from=\"20\" to=\"30\"/>", lines(21, 25), "25",
       "20", "30"},
      {"sorted, only from", both + "<Range from=\"10\"/>", lines(1, 10), "25", "0", "10"},
      {"sorted, empty window", both + "<Range from=\"7\" to=\"7\"/>", {}, "25", "7", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = runList(store().db(),
                                "<List><ProductLine><ByName>line</ByName></ProductLine>"
                                "<Select><Filter>" +
                                    c.filter + "</Filter></Select></List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    EXPECT_EQ(answer.total, c.total);
    EXPECT_EQ(answer.from, c.from);
    EXPECT_EQ(answer.to, c.to);
  }
}

TEST(ListFramework, CompanyFilterKeepsTheRowsOfEachCompanyInTurn) {
  struct Case {
    const char* what;
    std::string list;  // the whole request
    Names names;
  };
  // Searches for names starting with "t", which only the two "Twin" rows match, so each case shows
  // which twins the Company filter keeps and in what order.
  const auto lineList = [](const std::string& filter) {
    return "<List><ProductLine><ByName>" + std::string("t") +
           "</ByName></ProductLine><Select><Filter>" + filter + "</Filter></Select></List>";
  };
  const Case cases[] = {
      // Equal names keep the order the filter collected them in, not the table order.
      {"two companies, equal names", lineList(companies({1, 2})), {"Twin 1", "Twin 2"}},
      {"two companies the other way", lineList(companies({2, 1})), {"Twin 2", "Twin 1"}},
      {"a company twice lists its rows twice", lineList(companies({1, 1})), {"Twin 1", "Twin 1"}},
      {"no row of the company", lineList(companies({3})), {}},
      {"a table without companies is not filtered",
       "<List><Unit/><Select><Filter>" + companies({3}) + "</Filter></Select></List>",
       {"mg", "ml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = runList(store().db(), c.list);
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    // total counts the kept rows, so a company listed twice counts its rows twice.
    EXPECT_EQ(answer.total, std::to_string(c.names.size()));
  }
}

TEST(ListFramework, KindIsTheFirstOfTheDispatchOrder) {
  // "Molecule" comes first in the request, but "ProductLine" first in the dispatch order.
  const auto answer = runList(store().db(),
                              "<List><Molecule><ByName>l</ByName></Molecule>"
                              "<ProductLine><ByName>line 2</ByName></ProductLine></List>");
  EXPECT_EQ(attributeOf(answer.entries), lines(20, 25));
}

TEST(ListFramework, TablesWithoutNameFieldStreamInIndexOrder) {
  const auto answer = runList(store().db(), "<List><DSMRouteOfAdmin/></List>");
  EXPECT_EQ(attributeOf(answer.entries), (Names{"rectal", "oral"}));
}

TEST(ListFramework, RequestsFailBeforeWritingAnything) {
  struct Case {
    const char* what;
    std::string list;
    std::string error;
  };
  const Case cases[] = {
      {"no entity element", "<List><Select/></List>", message(1013)},
      {"an unknown entity element", "<List><Medicine/></List>", message(1013)},
      {"sorting without a name field",
       "<List><DSMRouteOfAdmin/><Select><Filter>" + companies({1}) + "</Filter></Select></List>",
       message(1014)},
      {"a company without reference",
       "<List><ProductLine><ByName>t</ByName></ProductLine><Select><Filter><Company/></Filter>"
       "</Select></List>",
       "Required path not found. 'List/Select/Filter/Company/@reference'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runList(store().db(), c.list).error, c.error);
  }
}

TEST(ListFramework, NoRequestInheritsTheNamePatternOfAnEarlierOne) {
  // The first request leaves a pattern on the line names and a line's entry as fallback field;
  // the route list that follows searches nothing by text and must not be tested against them.
  const auto lines =
      runList(store().db(), "<List><ProductLine><ByName>l%e 0</ByName></ProductLine></List>");
  EXPECT_EQ(lines.total, "9");
  const auto routes = runList(store().db(), "<List><DSMRouteOfAdmin/></List>");
  EXPECT_EQ(routes.error, "");
  EXPECT_EQ(routes.total, "2");
}

}  // namespace
}  // namespace Quorvel_v4
