// List requests within the bounds of their call: company filters counted against list-filters
// before any row is read, name patterns whose runs of "%" find what one "%" finds and whose length
// is bounded after the cut, and lists ended by a passed deadline or a small answer limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lists/collated_store.h"
#include "lists/list_framework.h"
#include "lists/list_harness.h"
#include "store/store_fixture.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::attributeOf;
using testing::FixtureStore;
using testing::ref;
using testing::runList;
using Clock = ovCallBounds::Clock;
using Names = std::vector<std::string>;

enum : unsigned { kLine = 1, kCompany };

const Names kNames = {"50% Glucose", "500 Saline", "Aspirin", "Box", "Wax", "X-ray"};

// The names as product lines searched in byte order, of companies 1 (the first four) and 2, and
// as therapeutic classes searched by English collation keys.
StoreDeclaration boundsStore() {
  StoreDeclaration d;
  auto& lines = d.addTable("ListPrLn", {{"PrLnRef", FieldKind::kReference},
                                        {"PrLnName", FieldKind::kText},
                                        {"ComRef", FieldKind::kText},
                                        {"Data", FieldKind::kText}});
  for (unsigned n = 0; n < kNames.size(); ++n) {
    lines.addRowInOrder({ref(kLine, n), kNames[n], ref(kCompany, n < 4 ? 1 : 2),
                         "<ProductLine name=\"" + kNames[n] + "\"/>"});
  }
  lines.addIndex({"PrLnRef", {"PrLnRef"}});
  lines.addIndex({"PrLnName", {"PrLnName"}});

  d.addTable("S_TabSet", {{"ListTC", FieldKind::kText}})
      .addRowInOrder({testing::tableSettings("standard", "en", "TCName")});
  testing::addCollatedTable(d, "ListTC", "TCName", "en", "standard", kNames);
  return d;
}

const FixtureStore& store() {
  static const FixtureStore s(boundsStore());
  return s;
}

// What ended a list served within some bounds, and what it had written by then.
struct Ending {
  bool ended = false;
  ovBoundExceeded::Kind kind = ovBoundExceeded::Kind::kLimit;
  RequestLimit limit = RequestLimit::kCount;
  std::size_t entries = 0;
  std::size_t entryBytes = 0;
  std::string error;  // an ovException's message
};

Ending serveWithin(const std::string& list, const ovCallBounds& bounds) {
  setLanguage("en");
  const ovCallScope scope(bounds);
  const ovXML_Element request = parseXmlText(list);
  const ovXML_Element information = newElement("Xml");
  const ovXML_Element output = newElement("List");
  Ending e;
  try {
    serveList(store().db(), request, information, output);
  } catch (const ovBoundExceeded& bound) {
    e.ended = true;
    e.kind = bound.kind();
    e.limit = bound.which();
  } catch (const ovException& error) {
    e.error = error.message();
  }
  for (const ovXML& child : output.children()) {
    ++e.entries;
    e.entryBytes += toXmlText(child).size();
  }
  return e;
}

ovCallBounds withLimit(RequestLimit limit, uint64_t value) {
  RequestLimits limits;
  limits.set(limit, value);
  return ovCallBounds(limits);
}

std::string companies(std::vector<unsigned> ns) {
  std::string text;
  for (unsigned n : ns)
    text += "<Company reference=\"" + ref(kCompany, n) + "\"/>";
  return text;
}

std::string byName(const std::string& entity, const std::string& name) {
  return "<List><" + entity + "><ByName>" + name + "</ByName></" + entity + "></List>";
}

TEST(ListBounds, CompanyFiltersAreCountedBeforeAnyRowIsRead) {
  struct Case {
    const char* what;
    std::string list;
    bool ended;   // by list-filters
    Names names;  // otherwise
  };
  const auto lines = [](const std::string& select) {
    return "<List><ProductLine><ByName/></ProductLine>" + select + "</List>";
  };
  const auto filter = [](const std::string& inside) { return "<Filter>" + inside + "</Filter>"; };
  const Names first = {"50% Glucose", "500 Saline", "Aspirin", "Box"};
  Names thrice;
  for (int i = 0; i < 3; ++i)
    thrice.insert(thrice.end(), first.begin(), first.end());
  std::sort(thrice.begin(), thrice.end());
  const Case cases[] = {
      // A company listed again collects its rows again: the answer the request asks for, so
      // repeats are counted rather than folded.
      {"at the limit, a company repeated",
       lines("<Select>" + filter(companies({1, 1, 1})) + "</Select>"), false, thrice},
      {"past the limit, a company repeated",
       lines("<Select>" + filter(companies({1, 1, 1, 1})) + "</Select>"),
       true,
       {}},
      {"past the limit, all different",
       lines("<Select>" + filter(companies({1, 2, 3, 4})) + "</Select>"),
       true,
       {}},
      {"past the limit, before the handler's own error",
       "<List><ProductLine/><Select>" + filter(companies({1, 2, 3, 4})) + "</Select></List>",
       true,
       {}},
      {"only the first filter is read, and counted",
       lines("<Select>" + filter(companies({1})) + filter(companies({2, 2, 2, 2})) + "</Select>"),
       false, first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ending e = serveWithin(c.list, withLimit(RequestLimit::kListFilters, 3));
    EXPECT_EQ(e.error, "");
    EXPECT_EQ(e.ended, c.ended);
    if (c.ended) {
      EXPECT_EQ(e.limit, RequestLimit::kListFilters);
      EXPECT_EQ(e.entries, 0u);
    } else {
      const ovCallBounds bounds = withLimit(RequestLimit::kListFilters, 3);
      const ovCallScope scope(bounds);
      EXPECT_EQ(attributeOf(runList(store().db(), c.list).entries), c.names);
    }
  }
}

TEST(ListBounds, RunsOfWildcardsFindWhatOneFinds) {
  struct Case {
    std::string name;
    std::string sameAs;
    Names names;
  };
  const Case cases[] = {
      {std::string(100'000, '%') + "x", "%x", {"Box", "Wax", "X-ray"}},
      {"%%a%%%%%", "%a%", {"500 Saline", "Aspirin", "Wax", "X-ray"}},
      // An escaped "%" is a literal before the run, not part of it.
      {"50\\%%%%%", "50\\%%", {"50% Glucose"}},
      {"50\\%%%%glucose", "50\\%%glucose", {"50% Glucose"}},
  };
  for (const char* entity : {"ProductLine", "TherapeuticClass"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entity) + " " + c.sameAs);
      const auto answer = runList(store().db(), byName(entity, c.name));
      const auto expected = runList(store().db(), byName(entity, c.sameAs));
      ASSERT_EQ(answer.error, "");
      EXPECT_EQ(attributeOf(answer.entries), c.names);
      EXPECT_EQ(answer.entries, expected.entries);
      EXPECT_EQ(answer.total, expected.total);
    }
  }
}

TEST(ListBounds, PatternLengthIsMeasuredAfterTheRunsAreCut) {
  struct Case {
    uint64_t limit;
    std::string name;
    bool ended;
  };
  std::string pairs;
  for (int i = 0; i < 129; ++i)
    pairs += "%a";
  const Case cases[] = {
      {256, std::string(100'000, '%') + "x", false},
      {256, std::string(256, 'a'), false},
      {256, std::string(257, 'a'), true},
      {256, pairs, true},  // 258 bytes, no run to cut
      {4, "%%%%%%%%abc", false},
      {4, "%abcd", true},
      {4, "ab\\%%%%", true},  // "ab\%%": the escaped "%" keeps its wildcard after it
      {4, "ab%%%%", false},
  };
  for (const char* entity : {"ProductLine", "TherapeuticClass"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entity) + " " + std::to_string(c.limit) + " " +
                   c.name.substr(0, 12) + " (" + std::to_string(c.name.size()) + " bytes)");
      const Ending e =
          serveWithin(byName(entity, c.name), withLimit(RequestLimit::kPatternLength, c.limit));
      EXPECT_EQ(e.error, "");
      EXPECT_EQ(e.ended, c.ended);
      if (c.ended) {
        EXPECT_EQ(e.limit, RequestLimit::kPatternLength);
      }
    }
  }
}

TEST(ListBounds, APassedDeadlineEndsEveryWayOfWritingAList) {
  const char* cases[] = {
      "<List><ProductLine><ByName/></ProductLine></List>",            // streamed
      "<List><ProductLine><ByName>%a</ByName></ProductLine></List>",  // streamed, a pattern
      "<List><TherapeuticClass><ByName/></TherapeuticClass></List>",  // a collation index
      "<List><ProductLine><ByName/></ProductLine><Select><Filter><Company reference=\"{00000002-"
      "0000-0000-0000-000000000001}\"/></Filter></Select></List>",  // filtered and sorted
  };
  for (const char* list : cases) {
    SCOPED_TRACE(list);
    const ovCallBounds bounds(RequestLimits(), Clock::now());
    const Ending e = serveWithin(list, bounds);
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.kind, ovBoundExceeded::Kind::kDeadline);
    EXPECT_EQ(e.entries, 0u);
    EXPECT_TRUE(bounds.exceeded());
    // The same list with time to spare is answered.
    const Ending unbounded = serveWithin(list, ovCallBounds());
    EXPECT_FALSE(unbounded.ended);
    EXPECT_GT(unbounded.entries, 0u);
  }
}

TEST(ListBounds, ASmallAnswerLimitEndsALongList) {
  struct Case {
    const char* what;
    std::string list;
    bool partly;  // entries were written before the one that passed the limit
  };
  const Case cases[] = {
      // A streamed list ends at the entry that passes the limit.
      {"streamed", "<List><ProductLine><ByName/></ProductLine></List>", true},
      // A sorted list knows its window before writing it, and fails before the first entry.
      {"sorted",
       "<List><ProductLine><ByName/></ProductLine><Select><Filter>" + companies({1, 2, 1}) +
           "</Filter></Select></List>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ending whole = serveWithin(c.list, ovCallBounds());
    ASSERT_FALSE(whole.ended);
    ASSERT_GT(whole.entries, 2u);

    const uint64_t limit = whole.entryBytes / 2;
    const Ending cut = serveWithin(c.list, withLimit(RequestLimit::kAnswerBytes, limit));
    EXPECT_TRUE(cut.ended);
    EXPECT_EQ(cut.kind, ovBoundExceeded::Kind::kLimit);
    EXPECT_EQ(cut.limit, RequestLimit::kAnswerBytes);
    EXPECT_EQ(cut.entries > 0, c.partly);
    EXPECT_LE(cut.entryBytes, limit);

    // At exactly the answer's size the list is whole.
    EXPECT_FALSE(
        serveWithin(c.list, withLimit(RequestLimit::kAnswerBytes, whole.entryBytes)).ended);
  }
}

}  // namespace
}  // namespace Quorvel_v4
