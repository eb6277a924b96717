/*
 * Checks OffMarketRows, which answers for rows of a name index whether each is off the market, how
 * many are in a range and where the n-th on-market row lies. A 150-product store marks products
 * off the market by a fixed rule. One test compares these answers with judging each Data text, one
 * compares served List requests with lists streamed row by row through nameSearch and
 * streamEntries, and one checks that a store without Data fails alike both ways.
 */
#include "lists/off_market_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lists/list_harness.h"
#include "lists/list_output.h"
#include "lists/name_search.h"
#include "lists/off_market.h"
#include "store/key_order.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::FixtureStore;
using testing::ref;
using testing::runList;

constexpr unsigned kProducts = 150;

std::string productName(unsigned n) {
  char text[32];
  // Zero-padded numbers keep name order equal to number order; every fourth product is capsules: 8
  // gives "Drug 008 capsules" and 9 "Drug 009 tablets".
  std::snprintf(text, sizeof text, "Drug %03u %s", n, n % 4 == 0 ? "capsules" : "tablets");
  return text;
}

// Off the market: every third product, a run across the boundary of two 64-row words, and the
// tail. The attribute comes in several letter cases, and some entries on the market have none.
bool offMarket(unsigned n) {
  // Of the 150 products 65 are off the market: 50 multiples of 3, 8 more in 60 to 71, and 7 more
  // from 140 on; the other 85 are the on-market total checked at the end.
  return n % 3 == 0 || (n >= 60 && n < 72) || n >= 140;
}

std::string entry(unsigned n) {
  std::string attribute;
  if (offMarket(n)) {
    // Multiples of 9 spell "TRUE" to test letter case; on-market multiples of 5, such as 10 or 20,
    // get no attribute.
    attribute = n % 9 == 0 ? " offMarket=\"TRUE\"" : " offMarket=\"true\"";
  } else if (n % 5 != 0) {
    attribute = " offMarket=\"false\"";
  }
  return "<Product name=\"" + productName(n) + "\"" + attribute + " form=\"x\"/>";
}

// Products in name order, which is also their table order.
StoreDeclaration productStore(bool withData = true) {
  StoreDeclaration d;
  std::vector<storewriter::FieldDeclaration> fields = {{"ProdRef", FieldKind::kReference},
                                                       {"ProdName", FieldKind::kText}};
  // Without the Data field no entry can be read, which the last test uses to make every run
  // unreadable.
  if (withData) fields.push_back({"Data", FieldKind::kText});
  auto& products = d.addTable("ListProd", fields);
  for (unsigned n = 0; n < kProducts; ++n) {
    if (withData) {
      products.addRowInOrder({ref(1, n), productName(n), entry(n)});
    } else {
      products.addRowInOrder({ref(1, n), productName(n)});
    }
  }
  products.addIndex({"ProdName", {"ProdName"}, {}, {"ProdRef"}});
  return d;
}

const FixtureStore& store() {
  static const FixtureStore s(productStore());
  return s;
}

TEST(OffMarketRows, CountsAndPositionsAgreeWithJudgingEachRow) {
  const ovTable list = store().db().table("ListProd");
  const ovTable index = list.index("ProdName");
  const OffMarketRows rows(list, index);
  ASSERT_EQ(rows.rowCount(), kProducts);
  for (uint32_t r = 0; r < kProducts; ++r) {
    const std::string_view text = list.recordOf(index.row(r)).field("Data").textView();
    ASSERT_EQ(rows.isOffMarket(r), isOffMarket(text)) << r;
  }
  // Every run, and in every run every on-market row and the first number past them.
  for (uint32_t lo = 0; lo <= kProducts; ++lo) {
    std::vector<uint32_t> onMarket;
    for (uint32_t hi = lo; hi <= kProducts; ++hi) {
      if (hi > lo && !offMarket(hi - 1)) onMarket.push_back(hi - 1);
      // For lo = 0 and hi = 5, rows 0 and 3 are off, so offMarket gives 2 and the on-market rows
      // are 1, 2 and 4; onMarketAt with n = 3 returns hi, 5.
      ASSERT_EQ(rows.offMarket(lo, hi), (hi - lo) - onMarket.size()) << lo << ", " << hi;
      for (uint32_t n = 0; n <= onMarket.size(); ++n) {
        const uint32_t expected = n < onMarket.size() ? onMarket[n] : hi;
        ASSERT_EQ(rows.onMarketAt(lo, hi, n), expected) << lo << ", " << hi << ", " << n;
      }
    }
  }
  EXPECT_FALSE(rows.hasUnread(0, kProducts));
}

struct Answer {
  std::vector<std::string> entries;
  std::string total, from, to, error;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend void PrintTo(const Answer& a, std::ostream* out) {
    *out << "total " << a.total << ", from " << a.from << ", to " << a.to << ", error \"" << a.error
         << "\", entries:";
    for (const std::string& e : a.entries)
      *out << "\n  " << e;
  }
};

// The streamed list of the products named `name`, every entry judged row by row as it is read.
Answer readRowByRow(const FixtureStore& s, const std::string& name,
                    const std::optional<std::string>& offMarketAttribute,
                    const std::optional<std::pair<uint64_t, uint64_t>>& window) {
  // Clears the name pattern an earlier nameSearch left in ovRange, so each reference list starts
  // from none.
  ovRange::clearPattern();
  ListRequest request;
  request.offMarketRule = true;
  if (offMarketAttribute) {
    // The attribute is compared with folded letters, so "TRUE" also includes off-market products;
    // without it both flags keep their defaults.
    request.includeOffMarket = keys::foldedAscii(*offMarketAttribute) == "true";
    request.offMarketExplicit = true;
  }
  const ovTable list = s.db().table("ListProd");
  const ovXML_Element output = newElement("List");
  Answer answer;
  try {
    const ovRange range = nameSearch(s.db(), list, "ProdName", name, false, request);
    // Without a window the count runs from 0 to the total; streamEntries returns the counts as the
    // streamed list settles them.
    ListCounts counts{range.size(), window ? window->first : 0, window ? window->second : 0};
    if (!window) counts.to = counts.total;
    counts = streamEntries(list, range, request, counts, nullptr, output);
    answer.total = std::to_string(counts.total);
    answer.from = std::to_string(counts.from);
    answer.to = std::to_string(counts.to);
  } catch (const ovException& e) {
    answer.error = e.message();
    return answer;
  }
  for (const ovXML& child : output.children())
    answer.entries.push_back(toXmlText(child));
  return answer;
}

// The same list served as a List request, which takes the counts of long runs from the flags.
Answer served(const FixtureStore& s, const std::string& name,
              const std::optional<std::string>& offMarketAttribute,
              const std::optional<std::pair<uint64_t, uint64_t>>& window) {
  const std::string attribute =
      offMarketAttribute ? " offMarket=\"" + *offMarketAttribute + "\"" : "";
  const std::string filter = window ? "<Select><Filter><Range from=\"" +
                                          std::to_string(window->first) + "\" to=\"" +
                                          std::to_string(window->second) + "\"/></Filter></Select>"
                                    : "";
  const auto a = runList(s.db(), "<List><Product" + attribute + "><ByName>" + name +
                                     "</ByName></Product>" + filter + "</List>");
  return {a.entries, a.total, a.from, a.to, a.error};
}

TEST(OffMarketRows, StreamedListsAnswerAsWhenEveryRowIsRead) {
  using Window = std::optional<std::pair<uint64_t, uint64_t>>;
  const std::string names[] = {"drug",    "drug 0",     "drug 1",   "drug 14",
                               "DRUG 06", "d%g 0%caps", "%tablets", "drug 1%9"};
  const std::optional<std::string> attributes[] = {std::nullopt, "false", "TRUE"};
  // Windows cover the start, a span over the 60 to 71 run, one running past the 150 rows and one
  // starting beyond them.
  const Window windows[] = {std::nullopt,      std::pair{0, 20},   std::pair{10, 30},
                            std::pair{55, 75}, std::pair{90, 200}, std::pair{500, 520}};
  for (const std::string& name : names) {
    for (const auto& attribute : attributes) {
      for (const Window& window : windows) {
        SCOPED_TRACE(name + ", offMarket " + attribute.value_or("absent") + ", window " +
                     (window ? std::to_string(window->first) + "-" + std::to_string(window->second)
                             : "none"));
        const Answer expected = readRowByRow(store(), name, attribute, window);
        ASSERT_EQ(expected.error, "");
        // Each of the 144 name, attribute and window combinations must match entries, counts and
        // error exactly.
        EXPECT_EQ(served(store(), name, attribute, window), expected);
      }
    }
  }
  // The lists compared do leave products out.
  unsigned onMarket = 0;
  for (unsigned n = 0; n < kProducts; ++n)
    onMarket += offMarket(n) ? 0 : 1;
  EXPECT_EQ(served(store(), "drug", std::nullopt, std::nullopt).total, std::to_string(onMarket));
}

TEST(OffMarketRows, RunsWithUnreadableEntriesFailAsWhenEveryRowIsRead) {
  const FixtureStore broken(productStore(false));
  const ovTable list = broken.db().table("ListProd");
  const OffMarketRows rows(list, list.index("ProdName"));
  // Rows without Data count as unread, and offMarket counts none of them.
  EXPECT_TRUE(rows.hasUnread(0, kProducts));
  EXPECT_EQ(rows.offMarket(0, kProducts), 0u);
  const Answer expected = readRowByRow(broken, "drug", std::nullopt, std::pair{0, 20});
  // The row-by-row list fails with this store message, and the served request must fail with the
  // same text.
  EXPECT_EQ(expected.error, "field does not exist in");
  EXPECT_EQ(served(broken, "drug", std::nullopt, std::pair{0, 20}), expected);
}

}  // namespace
}  // namespace Quorvel_v4
