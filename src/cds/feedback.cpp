/*
 * Reads a feedback call's JSON body into FeedbackEntry values, checks their accepted suggestions
 * against the cards issued, and files each entry as one row of an SQLite table. readFeedback
 * raises on the first malformed member or exceeded limit, so a partly bad body yields no entries
 * at all. ovFeedbackStore opens its file only on the first record, under its mutex, and adds a
 * column older files lack. Each record first deletes rows past their age, at most once a minute,
 * then inserts every entry in one transaction that is rolled back when the store is, or becomes,
 * larger than its byte cap. overrideRates opens a store file on its own, read-only, to count
 * outcomes per kind and drugs.
 */
#include "cds/feedback.h"

#include <simdjson.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "cds/hook_request.h"
#include "support/json_text.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

namespace {

using simdjson::dom::element;

// Every malformed body ends the call as ovHookError 400.
[[noreturn]] void malformed(const std::string& what) {
  throw ovHookError(400, what);
}

// A text member of `e` ("" when absent or null), refused past `most` bytes.
std::string text(const element& e, std::string_view key, std::size_t most) {
  element value;
  if (!e.is_object() || e[key].get(value) != simdjson::SUCCESS || value.is_null()) return {};
  std::string_view s;
  // A present value of another JSON type is malformed (400), whereas an absent one reads as "".
  if (value.get_string().get(s) != simdjson::SUCCESS) {
    malformed("\"" + std::string(key) + "\" is not a string");
  }
  // The limit counts UTF-8 bytes, not characters, and its refusal is ovFeedbackRefused 422 with
  // the code text_too_long.
  if (s.size() > most) {
    throw ovFeedbackRefused(422, "text_too_long",
                            "\"" + std::string(key) + "\" is longer than " + std::to_string(most) +
                                " bytes; nothing of the call was stored");
  }
  return std::string(s);
}

// The userComment is always written into entry, but the reason's system, code and display only
// when the reason has a non-null "reason" member, so without one they keep what an earlier reason
// set.
void readReason(const element& reason, FeedbackEntry& entry, std::size_t most) {
  if (!reason.is_object()) malformed("an override reason is not an object");
  element coding;
  if (reason["reason"].get(coding) == simdjson::SUCCESS && !coding.is_null()) {
    entry.reasonSystem = text(coding, "system", most);
    entry.reasonCode = text(coding, "code", most);
    entry.reasonDisplay = text(coding, "display", most);
  }
  entry.comment = text(reason, "userComment", most);
}

void readAcceptedSuggestions(const element& accepted, FeedbackEntry& entry,
                             const FeedbackLimits& limits) {
  simdjson::dom::array list;
  if (accepted.get_array().get(list) != simdjson::SUCCESS) {
    malformed("\"acceptedSuggestions\" is not an array");
  }
  // More than maxAcceptedSuggestions items refuses the whole call with 413 before any item is
  // read.
  if (list.size() > limits.maxAcceptedSuggestions) {
    throw ovFeedbackRefused(413, "too_many_suggestions",
                            "a feedback entry names at most " +
                                std::to_string(limits.maxAcceptedSuggestions) +
                                " accepted suggestions; nothing of the call was stored");
  }
  for (const element suggestion : list) {
    if (!suggestion.is_object()) malformed("an accepted suggestion is not an object");
    std::string id = text(suggestion, "id", limits.maxTextBytes);
    // An id that is absent, null or "" is malformed.
    if (id.empty()) malformed("an accepted suggestion has no \"id\"");
    // A client that reports one click twice means one suggestion.
    if (std::find(entry.acceptedSuggestions.begin(), entry.acceptedSuggestions.end(), id) ==
        entry.acceptedSuggestions.end()) {
      entry.acceptedSuggestions.push_back(std::move(id));
    }
  }
}

// The ids as the JSON array the store keeps.
std::string idArray(const std::vector<std::string>& ids) {
  // {"a", "b"} gives ["a","b"], and no ids give [], the same text as the column's default.
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, ids[i]);
  }
  return out + "]";
}

[[noreturn]] void failed(sqlite3* db, const std::string& what) {
  // A null db means SQLite could not even allocate a handle, so there is no message of its own to
  // read.
  throw ovException("feedback store: " + what + ": " +
                    (db != nullptr ? sqlite3_errmsg(db) : "cannot allocate"));
}

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      failed(db, "cannot prepare a statement");
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // An empty text is bound as '' (a null pointer would bind NULL).
  void bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT has SQLite copy the bytes, so `value` need not outlive the call.
    sqlite3_bind_text(statement_, index, value.empty() ? "" : value.data(),
                      static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, long value) { sqlite3_bind_int64(statement_, index, value); }
  // SQLITE_ROW or SQLITE_DONE; anything else raises.
  int step() {
    const int r = sqlite3_step(statement_);
    if (r != SQLITE_ROW && r != SQLITE_DONE) failed(db_, "cannot run a statement");
    return r;
  }
  void reset() {
    // Clearing the bindings as well makes a parameter the next row leaves unbound NULL, which the
    // NOT NULL columns refuse, rather than the previous row's value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  std::string column(int index) const {
    // A NULL column reads as "".
    const unsigned char* t = sqlite3_column_text(statement_, index);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }
  long number(int index) const {
    return static_cast<long>(sqlite3_column_int64(statement_, index));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  // sqlite3_exec may run several statements in one text, as kSchema needs; its error message is
  // copied before being freed.
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string what = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw ovException("feedback store: " + what);
  }
}

// Times are stored as UTC texts of one width, so comparing the texts compares the times.
std::string utcText(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm t{};
  // gmtime_r gives UTC without the shared buffer gmtime uses, so threads do not overwrite each
  // other's result.
  gmtime_r(&seconds, &t);
  char buffer[32];
  // The format always yields 20 characters for a four-digit year, which the 32-byte buffer holds
  // with its terminator.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buffer;
}

// Expiry deletes with the index on the arrival time, so a minute between runs keeps its cost
// to the rows that aged meanwhile.
constexpr std::chrono::minutes kExpiryInterval{1};

// IF NOT EXISTS lets every open run the schema on a file that already has it; accepted_suggestions
// holds the count and accepted_suggestion_ids the ids as a JSON array.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS feedback("
    " id INTEGER PRIMARY KEY,"
    " received TEXT NOT NULL,"
    " service TEXT NOT NULL,"
    " card TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " outcome_time TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " indicator TEXT NOT NULL,"
    " drugs TEXT NOT NULL,"
    " reason_system TEXT NOT NULL,"
    " reason_code TEXT NOT NULL,"
    " reason_display TEXT NOT NULL,"
    " comment TEXT NOT NULL,"
    " accepted_suggestions INTEGER NOT NULL,"
    " accepted_suggestion_ids TEXT NOT NULL DEFAULT '[]');"
    // Expiry finds the old rows without reading the table.
    "CREATE INDEX IF NOT EXISTS feedback_received ON feedback(received);";

}  // namespace

std::vector<FeedbackEntry> readFeedback(std::string_view body, const FeedbackLimits& limits) {
  // One parser per thread is reused across calls; the elements read below point into its buffer,
  // so it must not be shared.
  thread_local simdjson::dom::parser parser;
  // simdjson needs padding after the input, so the body is copied into a padded string.
  const simdjson::padded_string padded(body.data(), body.size());
  element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) malformed("the body is not JSON");
  simdjson::dom::array list;
  if (!root.is_object() || root["feedback"].get_array().get(list) != simdjson::SUCCESS) {
    malformed("\"feedback\" is not an array");
  }
  // Too many entries refuse the call with 413 before any entry is read.
  if (list.size() > limits.maxEntries) {
    throw ovFeedbackRefused(413, "too_many_entries",
                            "a feedback call holds at most " + std::to_string(limits.maxEntries) +
                                " entries; send the others in further calls");
  }
  const std::size_t most = limits.maxTextBytes;
  std::vector<FeedbackEntry> entries;
  for (const element item : list) {
    if (!item.is_object()) malformed("a feedback entry is not an object");
    FeedbackEntry e;
    e.card = text(item, "card", most);
    e.outcome = text(item, "outcome", most);
    if (e.card.empty()) malformed("a feedback entry names no card");
    // An absent outcome reads as "" and so is malformed too.
    if (e.outcome != "accepted" && e.outcome != "overridden") {
      malformed("an outcome is neither \"accepted\" nor \"overridden\"");
    }
    e.outcomeTimestamp = text(item, "outcomeTimestamp", most);
    element reason;
    // Both the single overrideReason and the list overrideReasons are read; when both come, the
    // list's first reason is read last, so its comment always wins and its coding fields win when
    // it has a coding.
    if (item["overrideReason"].get(reason) == simdjson::SUCCESS && !reason.is_null()) {
      readReason(reason, e, most);
    }
    simdjson::dom::array reasons;
    if (item["overrideReasons"].get_array().get(reasons) == simdjson::SUCCESS) {
      for (const element r : reasons) {
        readReason(r, e, most);
        break;  // the first reason is the one filed
      }
    }
    element accepted;
    if (item["acceptedSuggestions"].get(accepted) == simdjson::SUCCESS && !accepted.is_null()) {
      readAcceptedSuggestions(accepted, e, limits);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

void checkAcceptedSuggestions(const std::vector<FeedbackEntry>& entries,
                              const ovIssuedCards& cards) {
  // A card that is not among the issued ones is passed over here; only a found card whose
  // suggestions lack an accepted id refuses the call, with 422.
  for (const FeedbackEntry& e : entries) {
    if (e.acceptedSuggestions.empty()) continue;
    const std::optional<IssuedCard> card = cards.find(e.card);
    if (!card) continue;
    for (const std::string& id : e.acceptedSuggestions) {
      if (std::find(card->suggestions.begin(), card->suggestions.end(), id) !=
          card->suggestions.end())
        continue;
      throw ovFeedbackRefused(422, "unknown_suggestion",
                              "the card " + e.card + " offered no suggestion " + id +
                                  "; nothing of the call was stored");
    }
  }
}

ovFeedbackStore::ovFeedbackStore(std::string path, const FeedbackLimits& limits)
    : path_(std::move(path)), limits_(limits) {}

ovFeedbackStore::~ovFeedbackStore() {
  sqlite3_close(db_);
}

void ovFeedbackStore::open() {
  // A failed open leaves db_ null, so the next record tries again.
  if (db_ != nullptr) return;
  sqlite3* db = nullptr;
  // With NOMUTEX the connection has no lock of its own; record's lock_guard keeps it to one thread
  // at a time.
  if (sqlite3_open_v2(path_.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string what = db != nullptr ? sqlite3_errmsg(db) : "cannot allocate";
    sqlite3_close(db);
    throw ovException("feedback store: cannot open " + path_ + ": " + what);
  }
  try {
    // A statement waits up to 5 seconds for another connection's lock before failing as busy.
    sqlite3_busy_timeout(db, 5000);
    // In WAL mode readers such as overrideRates can read while a write is under way; synchronous
    // FULL syncs the log at each commit.
    execute(db, "PRAGMA journal_mode=WAL;");
    execute(db, "PRAGMA synchronous=FULL;");
    // A large expiry leaves a large write-ahead log, which SQLite reuses rather than shortens;
    // this cuts it back after each checkpoint to about what the automatic checkpoint lets it
    // reach, so the store's cap holds for the files beside it too.
    execute(db, "PRAGMA journal_size_limit=4194304;");
    execute(db, kSchema);
    // db_ is set before migrate, which uses it; on any failure it is reset and the handle closed,
    // so a later call opens afresh.
    db_ = db;
    migrate();
  } catch (...) {
    db_ = nullptr;
    sqlite3_close(db);
    throw;
  }
}

// A store made before the table had a column gains it, with the value the column's default gives
// the old rows. Done in a write transaction, so two daemons opening one old file add it once.
void ovFeedbackStore::migrate() {
  execute(db_, "BEGIN IMMEDIATE;");
  try {
    bool hasIds = false;
    {
      // The second column (index 1) of table_info is the column's name.
      Statement columns(db_, "PRAGMA table_info(feedback);");
      while (columns.step() == SQLITE_ROW)
        hasIds = hasIds || columns.column(1) == "accepted_suggestion_ids";
    }
    if (!hasIds) {
      execute(db_,
              "ALTER TABLE feedback ADD COLUMN accepted_suggestion_ids TEXT NOT NULL DEFAULT "
              "'[]';");
    }
    execute(db_, "COMMIT;");
  } catch (...) {
    // The rollback's own result is ignored; the exception that led here is the one raised.
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

// Counts pages in use times the page size: deleted rows free pages without shrinking the file, so
// freelist pages are subtracted, e.g. 1000 pages, 200 free, 4096 bytes each give 3,276,800 bytes;
// the min keeps the difference from wrapping.
std::uint64_t ovFeedbackStore::bytesInUse() {
  const auto pragma = [&](const char* sql) {
    Statement s(db_, sql);
    s.step();
    return static_cast<std::uint64_t>(s.number(0));
  };
  const std::uint64_t pages = pragma("PRAGMA page_count;");
  const std::uint64_t free = pragma("PRAGMA freelist_count;");
  return (pages - std::min(pages, free)) * pragma("PRAGMA page_size;");
}

bool ovFeedbackStore::full(std::uint64_t bytes) const {
  // A cap of 0 means none, and a store exactly at its cap is not full.
  return limits_.maxStoreBytes != 0 && bytes > limits_.maxStoreBytes;
}

void ovFeedbackStore::expire(std::chrono::system_clock::time_point now) {
  // A maxAgeDays of 0 keeps rows forever.
  if (limits_.maxAgeDays == 0) return;
  // A clock set back runs expiry again rather than never.
  if (expired_ && now >= *expired_ && now - *expired_ < kExpiryInterval) return;
  Statement remove(db_, "DELETE FROM feedback WHERE received < ?;");
  // Received times compare as texts, so this deletes every row received more than maxAgeDays days
  // before now.
  remove.bind(1, utcText(now - std::chrono::days(limits_.maxAgeDays)));
  remove.step();
  expired_ = now;
  // Once rows have gone the store may have room again, so the next refusal reports kStoreFilled
  // rather than kStoreFull.
  if (sqlite3_changes(db_) > 0) filled_ = false;
}

FeedbackRecorded ovFeedbackStore::record(std::string_view service,
                                         const std::vector<FeedbackEntry>& entries,
                                         const ovIssuedCards& cards,
                                         std::chrono::system_clock::time_point now) {
  // One call at a time per store: opening, expiry and the whole transaction happen under the lock.
  const std::lock_guard lock(mutex_);
  open();
  expire(now);
  const std::string received = utcText(now);
  // BEGIN IMMEDIATE takes the write lock before the size is read, so no other connection can
  // change the size between the check and the commit.
  execute(db_, "BEGIN IMMEDIATE;");
  try {
    // A full store refuses before writing; a call that would fill it, after (its pages are
    // known only once written), and its rows go with the rollback.
    bool refused = full(bytesInUse());
    Statement insert(db_,
                     "INSERT INTO feedback(received, service, card, outcome, outcome_time, kind, "
                     "indicator, drugs, reason_system, reason_code, reason_display, comment, "
                     "accepted_suggestions, accepted_suggestion_ids) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?);");
    // A store already full inserts nothing and goes straight to the rollback.
    for (std::size_t i = 0; i < entries.size() && !refused; ++i) {
      const FeedbackEntry& e = entries[i];
      // A card that is not found still gets a row, with kind "unknown" and an empty indicator and
      // drugs.
      const std::optional<IssuedCard> card = cards.find(e.card);
      insert.bind(1, received);
      insert.bind(2, service);
      insert.bind(3, e.card);
      insert.bind(4, e.outcome);
      insert.bind(5, e.outcomeTimestamp);
      insert.bind(6, card ? std::string_view(card->kind) : std::string_view("unknown"));
      insert.bind(7, card ? indicatorName(card->indicator) : std::string_view());
      insert.bind(8, card ? std::string_view(card->drugs) : std::string_view());
      insert.bind(9, e.reasonSystem);
      insert.bind(10, e.reasonCode);
      insert.bind(11, e.reasonDisplay);
      insert.bind(12, e.comment);
      insert.bind(13, static_cast<long>(e.acceptedSuggestions.size()));
      insert.bind(14, idArray(e.acceptedSuggestions));
      insert.step();
      insert.reset();
    }
    refused = refused || full(bytesInUse());
    execute(db_, refused ? "ROLLBACK;" : "COMMIT;");
    if (!refused) return FeedbackRecorded::kStored;
    // std::exchange gives the flag's old value: the first refusal reports kStoreFilled and later
    // ones kStoreFull, until an expiry deletes rows and clears it.
    if (std::exchange(filled_, true)) return FeedbackRecorded::kStoreFull;
    return FeedbackRecorded::kStoreFilled;
  } catch (...) {
    // Any failed statement rolls back every row of the call.
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<OverrideRate> ovFeedbackStore::overrideRates(const std::string& path) {
  sqlite3* db = nullptr;
  // A read-only connection of its own, independent of any store object; it is closed on every path
  // out.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    const std::string what = db != nullptr ? sqlite3_errmsg(db) : "cannot allocate";
    sqlite3_close(db);
    throw ovException("feedback store: cannot open " + path + ": " + what);
  }
  std::vector<OverrideRate> rates;
  try {
    // SQLite gives a comparison as 1 or 0, so each SUM counts rows; pairs most overridden come
    // first, ties ordered by kind and then drugs.
    Statement counts(db,
                     "SELECT kind, drugs, SUM(outcome = 'accepted'), SUM(outcome = 'overridden') "
                     "FROM feedback GROUP BY kind, drugs "
                     "ORDER BY SUM(outcome = 'overridden') DESC, kind, drugs;");
    while (counts.step() == SQLITE_ROW) {
      rates.push_back({counts.column(0), counts.column(1), counts.number(2), counts.number(3), ""});
    }
    // A reason is its display, or its code when the display is empty; overrides with neither are
    // left out.
    Statement reasons(
        db,
        "SELECT kind, drugs, CASE WHEN reason_display <> '' THEN reason_display "
        "ELSE reason_code END AS reason, COUNT(*) FROM feedback "
        "WHERE outcome = 'overridden' AND (reason_display <> '' OR reason_code <> '') "
        "GROUP BY kind, drugs, reason ORDER BY COUNT(*) DESC, reason;");
    std::map<std::pair<std::string, std::string>, std::string> top;
    while (reasons.step() == SQLITE_ROW) {
      // emplace keeps the first row for each pair, and rows come most frequent first with ties by
      // reason text, so top holds each pair's most given reason.
      top.emplace(std::make_pair(reasons.column(0), reasons.column(1)), reasons.column(2));
    }
    // Pairs without any counted reason keep topReason as "".
    for (OverrideRate& r : rates) {
      const auto it = top.find({r.kind, r.drugs});
      if (it != top.end()) r.topReason = it->second;
    }
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return rates;
}

}  // namespace Quorvel_v4
