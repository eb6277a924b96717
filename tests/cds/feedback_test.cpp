// Feedback on cards: calls of the wrong shape or past their limits are refused, the store reports
// override rates by kind and drugs with the reason clinicians give most, and it stays within its
// caps of size and age.
#include "cds/feedback.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cds/hook_request.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;

// The override reason is read from either form: the object "overrideReason", or the array
// "overrideReasons", whose reason gives entry b its code "c2". Accepted suggestions are read as
// their ids in the order given.
TEST(Feedback, ReadsBothFormsOfTheOverrideReason) {
  const std::vector<FeedbackEntry> entries = readFeedback(R"({"feedback":[
    {"card":"a","outcome":"overridden","outcomeTimestamp":"2026-12-13T10:00:00Z",
     "overrideReason":{"reason":{"system":"s","code":"c1","display":"One"},"userComment":"x"}},
    {"card":"b","outcome":"overridden","overrideReasons":[{"reason":{"code":"c2"}}]},
    {"card":"c","outcome":"accepted","acceptedSuggestions":[{"id":"1"},{"id":"2"}]}]})");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].reasonCode, "c1");
  EXPECT_EQ(entries[0].reasonDisplay, "One");
  EXPECT_EQ(entries[0].comment, "x");
  EXPECT_EQ(entries[0].outcomeTimestamp, "2026-12-13T10:00:00Z");
  EXPECT_EQ(entries[1].reasonCode, "c2");
  EXPECT_EQ(entries[2].acceptedSuggestions, (std::vector<std::string>{"1", "2"}));

  // The body is refused in each of these cases: it is empty, it is not an object, "feedback" is
  // not an array, an entry is not an object, an entry lacks "card", the outcome is unknown, or
  // overrideReason is not an object. Each refusal must be an ovHookError with status 400.
  for (const char* bad :
       {"", "[]", R"({"feedback":{}})", R"({"feedback":[1]})",
        R"({"feedback":[{"outcome":"accepted"}]})",
        R"({"feedback":[{"card":"a","outcome":"ignored"}]})",
        R"({"feedback":[{"card":"a","outcome":"overridden","overrideReason":3}]})"}) {
    SCOPED_TRACE(bad);
    try {
      readFeedback(bad);
      ADD_FAILURE() << "read";
    } catch (const ovHookError& e) {
      EXPECT_EQ(e.status(), 400);
    }
  }
}

TEST(Feedback, OverrideRatesByKindAndDrugs) {
  // The process id in the file name keeps concurrent test runs apart, and the remove clears a file
  // that an earlier run left behind.
  const fs::path file =
      fs::temp_directory_path() / ("quorvel-feedback-" + std::to_string(::getpid()) + ".sqlite");
  fs::remove(file);
  // The store files each entry under the kind and drugs that the issued cards remember for its
  // card id.
  ovIssuedCards cards;
  cards.remember({{"u1", "drug-drug", CardIndicator::kWarning, "Warfarin + Aspirin"},
                  {"u2", "drug-drug", CardIndicator::kWarning, "Warfarin + Aspirin"},
                  {"u3", "food", CardIndicator::kInfo, "Warfarin"}});
  auto entry = [](const char* card, const char* outcome, const char* reason = "") {
    FeedbackEntry e;
    e.card = card;
    e.outcome = outcome;
    e.reasonDisplay = reason;
    return e;
  };
  {
    ovFeedbackStore store(file.string());
    // u1 and u2 share a kind and drugs, so their three overrides add up in one rate. "Monitored",
    // given twice, outranks "Benefit", given once, as the top reason.
    store.record("quorvel-order-sign",
                 {entry("u1", "overridden", "Monitored"), entry("u2", "overridden", "Monitored"),
                  entry("u2", "overridden", "Benefit"), entry("u3", "accepted")},
                 cards);
    // The card "gone" was never remembered, so its row is filed under the kind "unknown".
    store.record("quorvel-order-sign", {entry("gone", "accepted")}, cards);
  }
  // overrideRates is static and opens the file by its path, after the store's scope above has
  // closed it.
  const std::vector<OverrideRate> rates = ovFeedbackStore::overrideRates(file.string());
  // Three rates are expected, in this order: the drug-drug pair, food, then unknown.
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_EQ(rates[0].kind, "drug-drug");
  EXPECT_EQ(rates[0].drugs, "Warfarin + Aspirin");
  EXPECT_EQ(rates[0].overridden, 3);
  EXPECT_EQ(rates[0].accepted, 0);
  EXPECT_EQ(rates[0].topReason, "Monitored");
  EXPECT_EQ(rates[1].kind, "food");
  EXPECT_EQ(rates[1].accepted, 1);
  EXPECT_EQ(rates[2].kind, "unknown");  // a card the service no longer knew
  fs::remove(file);
  // The "-wal" and "-shm" files are the SQLite write-ahead log and its shared-memory index, which
  // can be left beside the database.
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
}

// An SQLite file of the test's own, removed with its log files.
class StoreFile {
 public:
  // The constructor clears files of the same name, so a test starts from an empty store even if an
  // earlier run with the same pid left files.
  explicit StoreFile(const std::string& label)
      : path_(fs::temp_directory_path() /
              ("quorvel-" + label + "-" + std::to_string(::getpid()) + ".sqlite")) {
    remove();
  }
  ~StoreFile() { remove(); }
  std::string path() const { return path_.string(); }

 private:
  // fs::remove returns false for a file that does not exist, so every suffix can be tried without
  // checking first.
  void remove() const {
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::remove(path_.string() + suffix);
  }
  fs::path path_;
};

// A feedback body of `entries` overridden entries; `first` gives texts of the first entry's
// members ("reasons.userComment": the comment of an array "overrideReasons").
std::string feedbackBody(std::size_t entries,
                         const std::map<std::string, std::string>& first = {}) {
  std::string body = R"({"feedback":[)";
  for (std::size_t i = 0; i < entries; ++i) {
    // The first entry takes the member's text from `first` when it is given there; every other
    // entry takes the default. Texts are put in quotes without escaping, so they must not hold
    // quotes or backslashes.
    const auto text = [&](const std::string& member, const std::string& otherwise) {
      const auto it = first.find(member);
      return "\"" + (i == 0 && it != first.end() ? it->second : otherwise) + "\"";
    };
    if (i > 0) body += ',';
    body += R"({"card":)" + text("card", "u1") + R"(,"outcome":"overridden","outcomeTimestamp":)" +
            text("outcomeTimestamp", "2026-12-13T10:00:00Z") +
            R"(,"overrideReason":{"reason":{"system":)" +
            text("system", "urn:quorvel:override-reason") + R"(,"code":)" +
            text("code", "patient-monitored") + R"(,"display":)" + text("display", "Monitored") +
            R"(},"userComment":)" + text("userComment", "") + "}";
    // Only the first entry gets the array form, and it is added beside the object "overrideReason"
    // rather than in its place.
    if (i == 0 && first.count("reasons.userComment"))
      body += R"(,"overrideReasons":[{"userComment":)" + text("reasons.userComment", "") + "}]";
    body += '}';
  }
  return body + "]}";
}

TEST(Feedback, ACallPastItsLimitsIsRefusedWhole) {
  // The cases treat 1000 bytes as the text limit: `longest` is read, and `tooLong`, at 1001 bytes,
  // is refused with 422.
  const std::string longest(1000, 'x');
  const std::string tooLong = longest + "y";
  // A text at the limit in multi-byte characters: the limit counts bytes.
  std::string longestCyrillic;
  // 500 characters of two bytes each make exactly 1000 bytes. One more character brings the text
  // to 1002 bytes, which is past the limit even though it holds only 501 characters.
  for (int i = 0; i < 500; ++i)
    longestCyrillic += "\xD0\x96";
  // Lowering maxEntries to 2 makes three entries too many, while the default limit allows 100
  // entries and refuses 101.
  FeedbackLimits two;
  two.maxEntries = 2;
  const struct {
    const char* label;
    std::string body;
    FeedbackLimits limits;
    int status;          // 0: read
    const char* reason;  // of a refusal
  } cases[] = {
      {"as many entries as allowed", feedbackBody(100), {}, 0, ""},
      {"one entry more", feedbackBody(101), {}, 413, "too_many_entries"},
      {"a lower limit of entries", feedbackBody(3), two, 413, "too_many_entries"},
      {"a comment at the limit", feedbackBody(1, {{"userComment", longest}}), {}, 0, ""},
      {"a comment at the limit in two-byte characters",
       feedbackBody(1, {{"userComment", longestCyrillic}}),
       {},
       0,
       ""},
      {"a comment past it", feedbackBody(1, {{"userComment", tooLong}}), {}, 422, "text_too_long"},
      {"a two-byte character past it",
       feedbackBody(1, {{"userComment", longestCyrillic + "\xD0\x96"}}),
       {},
       422,
       "text_too_long"},
      {"a reason's display", feedbackBody(1, {{"display", tooLong}}), {}, 422, "text_too_long"},
      {"a reason's code", feedbackBody(1, {{"code", tooLong}}), {}, 422, "text_too_long"},
      {"a reason's system", feedbackBody(1, {{"system", tooLong}}), {}, 422, "text_too_long"},
      {"the card", feedbackBody(1, {{"card", tooLong}}), {}, 422, "text_too_long"},
      {"the outcome time",
       feedbackBody(1, {{"outcomeTimestamp", tooLong}}),
       {},
       422,
       "text_too_long"},
      {"a comment of the array of reasons",
       feedbackBody(1, {{"reasons.userComment", tooLong}}),
       {},
       422,
       "text_too_long"},
  };
  // A case that should be refused but reads fine fails at the status check, because its status is
  // not 0. A refusal must carry both the expected status and the reason it is counted by.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      const std::vector<FeedbackEntry> entries = readFeedback(c.body, c.limits);
      EXPECT_EQ(c.status, 0) << "read";
      EXPECT_FALSE(entries.empty());
    } catch (const ovFeedbackRefused& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // What is taken is taken whole.
  EXPECT_EQ(readFeedback(feedbackBody(1, {{"userComment", longestCyrillic}})).front().comment,
            longestCyrillic);
}

// How many rows the store holds, by kind.
std::map<std::string, long> rowsByKind(const std::string& path) {
  std::map<std::string, long> rows;
  // Rates split by drugs are summed into one count per kind, covering both accepted and overridden
  // rows.
  for (const OverrideRate& r : ovFeedbackStore::overrideRates(path))
    rows[r.kind] += r.accepted + r.overridden;
  return rows;
}

FeedbackEntry accepted(const std::string& card, std::size_t commentBytes = 0) {
  FeedbackEntry e;
  e.card = card;
  e.outcome = "accepted";
  // The comment is filled with commentBytes bytes of 'c', which makes rows large enough for the
  // size-cap test to fill pages.
  e.comment.assign(commentBytes, 'c');
  return e;
}

TEST(Feedback, AcceptedSuggestionsMustBeOnesTheCardOffered) {
  ovIssuedCards cards;
  cards.remember({{"c1", "drug-drug", CardIndicator::kWarning, "A + B", {"s1", "s2"}},
                  {"c2", "food", CardIndicator::kInfo, "A"}});
  // The first entry is an override of c1, so the entry under test is at index 1. Feedback on one
  // card can carry ids of another.
  const auto call = [](const std::string& card, const std::string& ids) {
    return R"({"feedback":[{"card":"c1","outcome":"overridden"},{"card":")" + card +
           R"(","outcome":"accepted","acceptedSuggestions":)" + ids + "}]}";
  };
  const struct {
    const char* label;
    std::string body;
    int status;  // 0: taken
  } cases[] = {
      {"one the card offered", call("c1", R"([{"id":"s2"}])"), 0},
      {"both, one twice", call("c1", R"([{"id":"s1"},{"id":"s2"},{"id":"s1"}])"), 0},
      {"one the card did not offer", call("c1", R"([{"id":"s1"},{"id":"s9"}])"), 422},
      {"another card's", call("c2", R"([{"id":"s1"}])"), 422},
      {"a card the service forgot: not checked", call("gone", R"([{"id":"s9"}])"), 0},
      {"not an array", call("c1", R"({"id":"s1"})"), 400},
      {"an entry without an id", call("c1", R"([{"uuid":"s1"}])"), 400},
      {"an id that is no text", call("c1", R"([{"id":1}])"), 400},
      {"an id past the text limit", call("c1", "[{\"id\":\"" + std::string(1001, 'x') + "\"}]"),
       422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      // The status comes from whichever step refuses: reading or the check against the issued
      // cards. The expected refusals are 400 for a wrong shape, and 422 for an unknown id or for a
      // text past its limit.
      checkAcceptedSuggestions(readFeedback(c.body), cards);
      EXPECT_EQ(c.status, 0) << "taken";
    } catch (const ovHookError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
    }
  }
  // The refusal is counted by its own reason.
  try {
    checkAcceptedSuggestions(readFeedback(call("c1", R"([{"id":"s9"}])")), cards);
    ADD_FAILURE() << "taken";
  } catch (const ovFeedbackRefused& e) {
    EXPECT_EQ(e.reason(), "unknown_suggestion");
  }
  FeedbackLimits one;
  // With a limit of one, two ids are refused with 413 already at reading, before anything is
  // checked against the cards.
  one.maxAcceptedSuggestions = 1;
  try {
    readFeedback(call("c1", R"([{"id":"s1"},{"id":"s2"}])"), one);
    ADD_FAILURE() << "read";
  } catch (const ovFeedbackRefused& e) {
    EXPECT_EQ(e.status(), 413);
    EXPECT_EQ(e.reason(), "too_many_suggestions");
  }
  // Duplicate ids are dropped and the first-seen order is kept: s2, s1, s2 becomes s2, s1.
  EXPECT_EQ(
      readFeedback(call("c1", R"([{"id":"s2"},{"id":"s1"},{"id":"s2"}])"))[1].acceptedSuggestions,
      (std::vector<std::string>{"s2", "s1"}));
}

// Runs `sql` on the SQLite file at `path`; the rows' columns joined with '|', one text a row.
std::vector<std::string> query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  // sqlite3_open creates a missing file, which lets the migration test build the old table before
  // any store opens the file.
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int r = SQLITE_DONE;
  // When preparing failed, s is null, so the loop is skipped and r stays SQLITE_DONE. The earlier
  // expectation has already reported the failure.
  while (s != nullptr && (r = sqlite3_step(s)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      // A NULL column comes back as a null pointer and is written as the text "NULL".
      const unsigned char* text = sqlite3_column_text(s, i);
      row += (i > 0 ? "|" : "") +
             std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  EXPECT_EQ(r, SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

TEST(FeedbackStore, KeepsTheAcceptedSuggestionsAndMigratesAStoreMadeBeforeThem) {
  const StoreFile file("feedback-migrate");
  // The table as the previous version of the service made it, with one row.
  query(file.path(),
        "CREATE TABLE feedback(id INTEGER PRIMARY KEY, received TEXT NOT NULL, service TEXT NOT "
        "NULL, card TEXT NOT NULL, outcome TEXT NOT NULL, outcome_time TEXT NOT NULL, kind TEXT "
        "NOT NULL, indicator TEXT NOT NULL, drugs TEXT NOT NULL, reason_system TEXT NOT NULL, "
        "reason_code TEXT NOT NULL, reason_display TEXT NOT NULL, comment TEXT NOT NULL, "
        "accepted_suggestions INTEGER NOT NULL)");
  query(file.path(), "CREATE INDEX feedback_received ON feedback(received)");
  // The old row counts one accepted suggestion but has no column for its ids.
  query(file.path(),
        "INSERT INTO feedback VALUES(1, '2027-01-01T00:00:00Z', 's', 'old', 'accepted', '', "
        "'drug-drug', 'warning', 'A + B', '', '', '', '', 1)");
  ovIssuedCards cards;
  cards.remember({{"new", "drug-drug", CardIndicator::kWarning, "A + B", {"s1", "s2"}}});
  FeedbackEntry e = accepted("new");
  // An id with quotes checks that the ids are stored as JSON with the quotes escaped.
  e.acceptedSuggestions = {"s2", "with \"quotes\""};
  const auto now = std::chrono::sys_days(std::chrono::year{2027} / 3 / 1);
  // The first open migrates the table, and the second finds the column already there. Each open
  // stores one row, giving three rows in all with the old one.
  for (int opened = 0; opened < 2; ++opened) {  // the second open finds the column there
    ovFeedbackStore store(file.path());
    EXPECT_EQ(store.record("s", {e}, cards, now), FeedbackRecorded::kStored);
  }
  // The migrated row gets "[]" for its ids, while accepted_suggestions keeps the count: 1 for the
  // old row, 2 for each new one.
  EXPECT_EQ(query(file.path(),
                  "SELECT card, accepted_suggestions, accepted_suggestion_ids FROM feedback "
                  "ORDER BY id"),
            (std::vector<std::string>{"old|1|[]", R"(new|2|["s2","with \"quotes\""])",
                                      R"(new|2|["s2","with \"quotes\""])"}));
  EXPECT_EQ(rowsByKind(file.path()), (std::map<std::string, long>{{"drug-drug", 3}}));
}

TEST(FeedbackStore, ACallPastTheSizeCapStoresNothingUntilExpiryMakesRoom) {
  const StoreFile file("feedback-cap");
  const ovIssuedCards cards;
  const auto now = std::chrono::sys_days(std::chrono::year{2027} / 3 / 1);
  // 500 days before now is past the age that the default limits keep, so recording at `now`
  // expires every row recorded at `old`.
  const auto old = now - std::chrono::days(500);
  // Thirty entries of a kilobyte take ten pages of 4 KiB: one such call fits in the
  // cap, a second does not.
  const std::vector<FeedbackEntry> large(30, accepted("large", 1000));
  FeedbackLimits limits;
  // The cap is 18 pages of 4 KiB. The small row and the first ten-page call fit within it, but a
  // second large call does not.
  limits.maxStoreBytes = 18 * 4096;
  {
    ovFeedbackStore store(file.path(), limits);
    EXPECT_EQ(store.record("s", {accepted("small")}, cards, old), FeedbackRecorded::kStored);
    EXPECT_EQ(store.record("s", large, cards, old), FeedbackRecorded::kStored);
    // The first call refused for size is reported as kStoreFilled, and later refusals as
    // kStoreFull.
    EXPECT_EQ(store.record("s", large, cards, old), FeedbackRecorded::kStoreFilled);
    EXPECT_EQ(store.record("s", large, cards, old), FeedbackRecorded::kStoreFull);  // told once
    // Nothing is remembered in `cards`, so all 31 rows (1 small and 30 large) are filed as
    // "unknown". The refused calls added nothing.
    EXPECT_EQ(rowsByKind(file.path()), (std::map<std::string, long>{{"unknown", 31}}));
    // A call that still fits is taken.
    EXPECT_EQ(store.record("s", {accepted("small")}, cards, old), FeedbackRecorded::kStored);
    // Expiry deletes the old rows, and the new ones take their pages.
    EXPECT_EQ(store.record("s", large, cards, now), FeedbackRecorded::kStored);
    EXPECT_EQ(rowsByKind(file.path()), (std::map<std::string, long>{{"unknown", 30}}));
    EXPECT_EQ(store.record("s", large, cards, now), FeedbackRecorded::kStoreFilled);
  }
  // The file itself stays within the cap after the refusals.
  EXPECT_LE(fs::file_size(file.path()), limits.maxStoreBytes);
  // A cap lowered below what the store holds refuses every call; 0 lifts the cap.
  limits.maxStoreBytes = 4096;
  // The cap is now below what the file already holds, so even one small entry is refused.
  EXPECT_EQ(ovFeedbackStore(file.path(), limits).record("s", {accepted("small")}, cards, now),
            FeedbackRecorded::kStoreFilled);
  limits.maxStoreBytes = 0;
  // With the cap lifted, 30 more rows join the 30 already stored, giving 60.
  EXPECT_EQ(ovFeedbackStore(file.path(), limits).record("s", large, cards, now),
            FeedbackRecorded::kStored);
  EXPECT_EQ(rowsByKind(file.path()), (std::map<std::string, long>{{"unknown", 60}}));
}

TEST(FeedbackStore, ExpiryRemovesOnlyRowsPastTheAgeCap) {
  using std::chrono::days;
  // The hour is set after midnight, so a row recorded that morning is not exactly whole days old.
  const auto now = std::chrono::sys_days(std::chrono::year{2027} / 3 / 1) + std::chrono::hours(9);
  ovIssuedCards cards;
  cards.remember({{"u500", "500-days", CardIndicator::kInfo, ""},
                  {"u399", "399-days", CardIndicator::kInfo, ""},
                  {"u10", "10-days", CardIndicator::kInfo, ""},
                  {"u0", "today", CardIndicator::kInfo, ""}});
  const struct {
    unsigned maxAgeDays;
    std::set<std::string> kept;
  } cases[] = {
      {400, {"399-days", "10-days", "today"}},
      {30, {"10-days", "today"}},
      {0, {"500-days", "399-days", "10-days", "today"}},  // kept for ever
  };
  // Each case gets its own file, which StoreFile deletes at the end of the iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxAgeDays);
    const StoreFile file("feedback-age");
    FeedbackLimits limits;
    limits.maxAgeDays = c.maxAgeDays;
    ovFeedbackStore store(file.path(), limits);
    store.record("s", {accepted("u500")}, cards, now - days(500));
    store.record("s", {accepted("u399")}, cards, now - days(399));
    store.record("s", {accepted("u10")}, cards, now - days(10));
    // Recording at `now` expires the rows older than maxAgeDays: 400 drops only the row 500 days
    // old, 30 also drops the one 399 days old, and 0 drops none.
    store.record("s", {accepted("u0")}, cards, now);
    std::set<std::string> kept;
    // Each card has a kind of its own, so the set of kinds shows which rows are left.
    for (const auto& [kind, rows] : rowsByKind(file.path()))
      kept.insert(kind);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace Quorvel_v4
