/*
 * Tests ovRange searches over small indexed stores written in memory. Text searches fold case
 * unless raw, and a key with a wildcard or escape leaves a pending pattern for
 * ovRange::matchesPattern. That pattern belongs to the calling thread and is filtered per row with
 * a fallback field. Multi-field indices must be narrowed field by field in key order. A large
 * generated table checks that searches land on exactly the bounds a linear scan finds.
 */
#include "store/range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "store/key_order.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::FixtureStore;

// Names with the shapes the wildcard rules care about: mixed case, a shared prefix, a literal
// "%", a backslash, and a blank name whose real name lives only in the entry's XML.
StoreDeclaration namesDeclaration() {
  StoreDeclaration declaration;
  auto& t = declaration.addTable("Names", {{"Name", FieldKind::kText},
                                           {"Kind", FieldKind::kCharacter},
                                           {"Rank", FieldKind::kU32},
                                           {"Data", FieldKind::kText}});
  t.addRowInOrder({"Aspirin", 'D', 10, "<P name=\"Aspirin\"/>"});
  t.addRowInOrder({"aspirin C", 'F', 9, "<P name=\"Aspirin C\"/>"});
  t.addRowInOrder({"Paracetamol", 'D', 3, "<P name=\"Paracetamol\"/>"});
  t.addRowInOrder({"50% Glucose", 'H', 3, "<P name=\"50% Glucose\"/>"});
  // This row's Name is a single space, which the cases below treat as the default key. Its Kind
  // has the high bit set, and its real name sits only in Data.
  t.addRowInOrder({" ", static_cast<char>(0x80), 1, "<P name=\"Acetylcysteine\" form=\"x\"/>"});
  t.addRowInOrder({"a\\b", 'D', 7, "<P name=\"a\\b\"/>"});
  t.addRowInOrder({"Warfarin", 'D', 3, "<P name=\"Warfarin\"/>"});
  t.addIndex({"Name", {"Name"}});
  t.addIndex({"KindRank", {"Kind", "Rank"}});
  return declaration;
}

// Table names of the rows of `range` that pass the pending filter, with each row's Data set as
// the fallback field, as name searches do.
std::vector<std::string> filteredNames(const ovTable& table, const ovRange& range) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < range.size(); ++i) {
    const ovRecord row = table.recordOf(range.at(i));
    // The fallback field must be set per row before matchesPattern, since a row may pass through
    // its Data rather than its Name. Clearing it afterwards keeps the last row's Data from leaking
    // into later calls.
    ovRange::setFallbackField(row.field("Data"));
    if (ovRange::matchesPattern(range.at(i))) out.push_back(row.field("Name").asText());
  }
  ovRange::clearFallbackField();
  return out;
}

TEST(Range, TextSearchFoldsTrimsAndLeavesPatterns) {
  FixtureStore store(namesDeclaration());
  const ovTable names = store.db().table("Names");
  const ovRange full = names.index("Name").fullRange();
  using Names = std::vector<std::string>;
  struct Case {
    std::string key;
    bool prefix;
    bool raw;
    uint32_t rangeSize;   // before the pattern filter
    const char* pattern;  // null: no pattern pending
    Names passing;        // after the filter, in index order
  };
  // Index order of the folded keys: the space first, then digits, the backslash name and the two
  // aspirins.
  const Names all = {" ", "50% Glucose", "a\\b", "Aspirin", "aspirin C", "Paracetamol", "Warfarin"};
  // A key with a wildcard or escape left inside keeps all 7 rows and leaves a pattern ending in
  // "%". A trailing "%" on a prefix search is dropped with no pattern. A trailing lone backslash
  // is doubled into an escaped literal: "a\\" becomes "a\\\\%". The blank row passes "a%c" only
  // through its Data.
  const Case cases[] = {
      {"aspirin", false, false, 1, nullptr, {"Aspirin"}},
      {"ASPIRIN", false, false, 1, nullptr, {"Aspirin"}},
      {"ASPIRIN", false, true, 0, nullptr, {}},  // raw keys are not folded
      {"aspir%", true, false, 2, nullptr, {"Aspirin", "aspirin C"}},
      {"ASPIR%%", true, false, 2, nullptr, {"Aspirin", "aspirin C"}},
      {"aspir%", false, false, 0, nullptr, {}},  // exact "aspir"
      {"", true, false, 7, nullptr, all},
      {"%", true, false, 7, nullptr, all},
      {"%", false, false, 1, nullptr, {" "}},  // exact search for the default key " "
      {"a%c", true, false, 7, "a%c%", {" ", "aspirin C"}},
      {"50\\%", true, false, 7, "50\\%%", {"50% Glucose"}},
      {"50\\%", false, false, 1, "50\\%%", {}},
      {"a\\", true, false, 7, "a\\\\%", {"a\\b"}},
      {"zzz", false, false, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key '" + c.key + "' prefix " + std::to_string(c.prefix) + " raw " +
                 std::to_string(c.raw));
    const ovRange r = full.searchText("Name", c.key, c.prefix, c.raw);
    EXPECT_EQ(r.size(), c.rangeSize);
    EXPECT_EQ(r.searchPosition(), 2u);
    const auto pending = ovRange::pendingPattern();
    // Fails fast when no pattern is pending, so pending-> below never reads an empty optional.
    ASSERT_EQ(pending.has_value(), c.pattern != nullptr);
    if (pending) {
      EXPECT_EQ(pending->field, "Name");
      EXPECT_EQ(pending->pattern, c.pattern);
    }
    EXPECT_EQ(filteredNames(names, r), c.passing);
  }
}

// A run of "%" must give the same bounds, pending pattern and passing rows as a single "%". Even
// 10,000 of them shrink to "%c%".
TEST(Range, RunsOfWildcardsLeaveTheShortPatternAndFindTheSameRows) {
  FixtureStore store(namesDeclaration());
  const ovTable names = store.db().table("Names");
  const ovRange full = names.index("Name").fullRange();
  struct Case {
    std::string key;
    std::string sameAs;   // the key without runs
    const char* pattern;  // what both leave pending
  };
  const Case cases[] = {
      {"a%%%%c", "a%c", "a%c%"},
      {std::string(10'000, '%') + "c", "%c", "%c%"},
      {"50\\%%%%", "50\\%%", "50\\%%"},  // the escaped "%" stays, one wildcard follows it
      {"50\\%%%% g", "50\\%% g", "50\\%% g%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sameAs);
    const ovRange expected = full.searchText("Name", c.sameAs, true, false);
    const std::vector<std::string> passing = filteredNames(names, expected);
    const ovRange r = full.searchText("Name", c.key, true, false);
    EXPECT_EQ(r.begin(), expected.begin());
    EXPECT_EQ(r.end(), expected.end());
    ASSERT_TRUE(ovRange::pendingPattern().has_value());
    EXPECT_EQ(ovRange::pendingPattern()->pattern, c.pattern);
    EXPECT_EQ(filteredNames(names, r), passing);
    // Without rows to compare, equal empty results would prove nothing.
    EXPECT_FALSE(passing.empty());
  }
}

// searchExactText treats "%" and "\\" as ordinary bytes. It compares the key with the folded index
// keys as given, so "Aspirin" finds nothing.
TEST(Range, ExactTextSearchHasNoWildcardsAndClearsThePattern) {
  FixtureStore store(namesDeclaration());
  const ovTable names = store.db().table("Names");
  const ovRange full = names.index("Name").fullRange();
  struct Case {
    std::string key;
    std::vector<std::string> found;  // by name, in index order
  };
  // The index keys are folded, so they are searched in lower case.
  const Case cases[] = {
      {"aspirin", {"Aspirin"}},
      {"Aspirin", {}},
      {"aspir", {}},
      {"50% glucose", {"50% Glucose"}},
      {"50%", {}},
      {"%", {}},
      {"a\\b", {"a\\b"}},
      {"a\\", {}},
      {" ", {" "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key '" + c.key + "'");
    // A pattern is left pending first, so the check below shows that the exact search clears it.
    full.searchText("Name", "a%c", true, false);  // leaves a pattern
    const ovRange r = full.searchExactText("Name", c.key);
    EXPECT_FALSE(ovRange::pendingPattern().has_value());
    EXPECT_EQ(r.searchPosition(), 2u);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < r.size(); ++i)
      found.push_back(names.recordOf(r.at(i)).field("Name").asText());
    EXPECT_EQ(found, c.found);
  }
}

// Raw keys below and above every stored key give empty ranges. These begin at 0 and at the end,
// where the key would sort.
TEST(Range, KeysOutsideTheRowsGiveEmptyRangesAtTheEdges) {
  FixtureStore store(namesDeclaration());
  const ovRange full = store.db().table("Names").index("Name").fullRange();
  const ovRange before = full.searchText("Name", "\x01", false, true);
  EXPECT_EQ(before.begin(), 0u);
  EXPECT_TRUE(before.isEmpty());
  const ovRange after = full.searchText("Name", "\xff", false, true);
  EXPECT_EQ(after.begin(), full.end());
  EXPECT_TRUE(after.isEmpty());
}

// The KindRank index must be searched Kind first and then Rank, each once. The record number and
// fields outside the index are refused, and at() past the last row throws.
TEST(Range, NarrowingFollowsTheKeyOrder) {
  FixtureStore store(namesDeclaration());
  const ovTable names = store.db().table("Names");
  const ovRange full = names.index("KindRank").fullRange();
  struct Case {
    const char* what;
    std::function<void()> step;
    const char* error;
  };
  const Case cases[] = {
      {"second key first", [&] { full.searchNumber("Rank", 3); },
       "incorrect search order for field"},
      {"the record number", [&] { full.searchNumber("$record", 3); },
       "incorrect search order for field"},
      {"first key twice", [&] { full.searchChar("Kind", 'D').searchChar("Kind", 'D'); },
       "incorrect search order for field"},
      {"not a field", [&] { full.searchText("Name", "x", false, false); },
       "field does not exist in"},
      {"past the end", [&] { full.at(full.size()); }, "is out of bounds in"},
  };
  for (const Case& c : cases) {
    try {
      c.step();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ovException& e) {
      EXPECT_EQ(e.message(), c.error) << c.what;
    }
  }

  // Kind 'D' rows: Aspirin, Paracetamol, a\\b and Warfarin.
  const ovRange drugs = full.searchChar("Kind", 'D');
  EXPECT_EQ(drugs.size(), 4u);
  // Among those, rank 3 holds Paracetamol and Warfarin, in that order.
  const ovRange rankThree = drugs.searchNumber("Rank", 3);
  ASSERT_EQ(rankThree.size(), 2u);
  EXPECT_EQ(names.recordOf(rankThree.at(0)).field("Name").asText(), "Paracetamol");
  EXPECT_EQ(names.recordOf(rankThree.at(1)).field("Name").asText(), "Warfarin");
  EXPECT_TRUE(drugs.searchNumber("Rank", 4).isEmpty());
}

// A character with the high bit set sorts before 'D', 'F' and 'H', as a signed -128. So the blank
// row is first in KindRank, and its search starts at 0.
TEST(Range, CharactersFromHighBitUpSortFirst) {
  FixtureStore store(namesDeclaration());
  const ovTable names = store.db().table("Names");
  const ovRange full = names.index("KindRank").fullRange();
  EXPECT_EQ(names.recordOf(full.at(0)).field("Name").asText(), " ");
  const ovRange high = full.searchChar("Kind", static_cast<signed char>(0x80));
  ASSERT_EQ(high.size(), 1u);
  EXPECT_EQ(high.begin(), 0u);
}

TEST(Range, PendingPatternBelongsToTheSearchingThread) {
  FixtureStore store(namesDeclaration());
  const ovRange full = store.db().table("Names").index("Name").fullRange();
  full.searchText("Name", "a%c", true, false);
  ASSERT_TRUE(ovRange::pendingPattern().has_value());
  bool otherSeesPattern = true;
  // The new thread sees no pending pattern, because each thread keeps its own.
  std::thread([&] { otherSeesPattern = ovRange::pendingPattern().has_value(); }).join();
  EXPECT_FALSE(otherSeesPattern);
  // A search that leaves no wildcard clears the pattern it replaced.
  full.searchText("Name", "aspirin", true, false);
  EXPECT_FALSE(ovRange::pendingPattern().has_value());
}

// Large indices are searched through a sample of their keys; what such a search finds must be
// exactly what a row-by-row scan finds, for present and absent keys, runs of equal keys, and
// keys before the first and after the last row.
TEST(Range, SampledSearchesOfLargeIndicesMatchAScan) {
  constexpr uint32_t kRows = 10'000;
  StoreDeclaration declaration;
  auto& t = declaration.addTable(
      "Big",
      {{"Ref", FieldKind::kReference}, {"Name", FieldKind::kText}, {"Group", FieldKind::kU32}});
  const auto refText = [](uint32_t v) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-000000000000}", v);
    return std::string(text);
  };
  for (uint32_t r = 0; r < kRows; ++r) {
    // Every key value appears three times in a row, with gaps between the values.
    const uint32_t v = (r / 3) * 2 + 1;
    t.addRowInOrder({refText(v), "name" + std::to_string(v), v});
  }
  t.addIndex({"Ref", {"Ref"}});
  t.addIndex({"Name", {"Name"}});
  t.addIndex({"Group", {"Group"}});
  FixtureStore store(declaration);
  const ovTable big = store.db().table("Big");
  const ovTable byRef = big.index("Ref"), byName = big.index("Name"), byGroup = big.index("Group");

  // Linear reference bounds: lo is the first row not before the key, and hi is the first row after
  // the run of equal keys. Absent keys give lo == hi.
  const auto scan = [](const ovTable& index, const std::function<int(const ovRecord&)>& cmp) {
    uint32_t lo = 0;
    while (lo < index.rowCount() && cmp(index.row(lo)) < 0)
      ++lo;
    uint32_t hi = lo;
    while (hi < index.rowCount() && cmp(index.row(hi)) == 0)
      ++hi;
    return std::pair{lo, hi};
  };
  const uint32_t last = ((kRows - 1) / 3) * 2 + 1;
  // Values 0 and last + 1 lie outside all rows, even values fall in gaps, and odd values hit runs
  // of three.
  for (uint32_t v : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 127u, 129u, 4097u, last - 1, last, last + 1}) {
    SCOPED_TRACE(v);
    const ovGUID ref = ovGUID::fromText(refText(v));
    const ovRange byRefRange = byRef.fullRange().searchGUID("Ref", ref);
    EXPECT_EQ(
        (std::pair{byRefRange.begin(), byRefRange.end()}), scan(byRef, [&](const ovRecord& r) {
          return keys::compareGuid(r.field("Ref").asGUID().bytes().data(), ref.bytes().data());
        }));
    const ovRange byGroupRange = byGroup.fullRange().searchNumber("Group", v);
    EXPECT_EQ((std::pair{byGroupRange.begin(), byGroupRange.end()}),
              scan(byGroup, [&](const ovRecord& r) {
                return keys::compareNumber(r.field("Group").asNumber(), v);
              }));
    const std::string name = "name" + std::to_string(v);
    // Names sort as text ("name1" before "name11"), so the prefix search of "name1" also takes in
    // longer names. The scan uses comparePrefix to match it.
    for (bool prefix : {false, true}) {
      const ovRange byNameRange = byName.fullRange().searchText("Name", name, prefix, false);
      EXPECT_EQ((std::pair{byNameRange.begin(), byNameRange.end()}),
                scan(byName,
                     [&](const ovRecord& r) {
                       const ovString text = r.field("Name").asText();
                       return prefix ? keys::comparePrefix(text, name)
                                     : keys::compareText(text, name);
                     }))
          << "prefix " << prefix;
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
