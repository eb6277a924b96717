// Feedback on CDS Hooks cards: reading a feedback call, and the store that keeps it.
//
// readFeedback reads the body of POST /cds-services/{id}/feedback: {"feedback": [...]}, each
// entry with the card's uuid, the outcome ("accepted" or "overridden"), the time of the outcome,
// the suggestions accepted, and the override reason (CDS Hooks 2.0 "overrideReason", or an array
// "overrideReasons"). A body of another shape raises ovHookError 400; one past the limits of a
// call (FeedbackLimits) raises ovFeedbackRefused, so nothing of it is altered or stored.
// checkAcceptedSuggestions refuses a call that names a suggestion its card never offered, for
// the cards the service still remembers; the suggestions of a card it has forgotten cannot be
// checked, and are stored as sent.
//
// ovFeedbackStore keeps feedback in an SQLite database file, created with its table on first
// use, in write-ahead-log mode with a full sync at every commit: record() returns only after the
// entries of one call are on disk together, so what the service acknowledged survives a crash of
// the daemon (or of the machine). Each row carries the card's kind, indicator and drugs when the
// service still knew the card (see issued_cards.h), and the ids of the suggestions accepted (a
// JSON array in the column accepted_suggestion_ids, added on open to a store made before it
// existed). The store is bounded: a call that would take
// its pages past the size cap stores nothing and is reported so, and rows older than the age cap
// are deleted (at most once a minute, before a call is stored), so their pages take the new
// rows. Thread-safe: one connection, one writer at a time. Errors of the database raise
// ovException.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cds/hook_request.h"
#include "cds/issued_cards.h"

struct sqlite3;

namespace Quorvel_v4 {

// What a feedback call and the store may hold. Each is enforced in one place: the first two by
// readFeedback, the others by ovFeedbackStore.
struct FeedbackLimits {
  // Entries in one call. A record sends one per card the clinician answered, and a screening
  // rarely gives more than a few dozen cards; past it the call is refused with 413.
  std::size_t maxEntries = 100;
  // Bytes (UTF-8) of each text an entry stores: the card's uuid, the outcome time, the reason's
  // system, code and display, and the user's comment. Past it the call is refused with 422
  // rather than cut, so nothing a clinician wrote is silently altered.
  std::size_t maxTextBytes = 1000;
  // Suggestions one entry may name as accepted. A card offers one per draft order it involves,
  // so a few; past it the call is refused with 413.
  std::size_t maxAcceptedSuggestions = 100;
  // Bytes of the database's pages in use (its pages less the free ones); a call that would pass
  // it stores nothing. 0: no cap.
  std::uint64_t maxStoreBytes = std::uint64_t{1} << 30;
  // Days a row is kept from its arrival; 0: kept for ever.
  unsigned maxAgeDays = 400;
};

// A call refused for passing a limit of FeedbackLimits, or for naming a suggestion its card never
// offered: the HTTP status, and `reason()`, a fixed word for metrics ("too_many_entries",
// "too_many_suggestions", "text_too_long", "unknown_suggestion").
class ovFeedbackRefused : public ovHookError {
 public:
  ovFeedbackRefused(int status, std::string_view reason, const std::string& message)
      : ovHookError(status, message), reason_(reason) {}
  std::string_view reason() const noexcept { return reason_; }

 private:
  std::string_view reason_;
};

struct FeedbackEntry {
  std::string card;  // the card's uuid
  std::string outcome;
  std::string outcomeTimestamp;
  std::string reasonSystem;
  std::string reasonCode;
  std::string reasonDisplay;
  std::string comment;
  std::vector<std::string> acceptedSuggestions;  // their ids, each once, in the call's order
};

std::vector<FeedbackEntry> readFeedback(std::string_view body, const FeedbackLimits& limits = {});

// Raises ovFeedbackRefused 422 ("unknown_suggestion") when an entry on a card that `cards` holds
// names a suggestion that card did not offer.
void checkAcceptedSuggestions(const std::vector<FeedbackEntry>& entries,
                              const ovIssuedCards& cards);

// One row of the override report: how often the cards of one kind and drugs were answered.
struct OverrideRate {
  std::string kind;
  std::string drugs;
  long accepted = 0;
  long overridden = 0;
  std::string topReason;  // the most given override reason (display, else code)
};

enum class FeedbackRecorded {
  kStored,
  kStoreFull,    // nothing stored: the entries would take the store past its size cap
  kStoreFilled,  // the same, the first time since the store was opened or expiry made room
};

class ovFeedbackStore {
 public:
  explicit ovFeedbackStore(std::string path, const FeedbackLimits& limits = {});
  ~ovFeedbackStore();
  ovFeedbackStore(const ovFeedbackStore&) = delete;
  ovFeedbackStore& operator=(const ovFeedbackStore&) = delete;

  // Stores the entries of one call in one transaction, with what `cards` knows of each card,
  // received at `now`; first deletes the rows past the age cap when it last did so a minute or
  // more before `now`. When the entries would take the store past its size cap nothing of them
  // is stored, and the answer says whether the store has just filled up (to be told once).
  FeedbackRecorded record(
      std::string_view service, const std::vector<FeedbackEntry>& entries,
      const ovIssuedCards& cards,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  const std::string& path() const { return path_; }

  // Override rates by kind and drugs, most overridden first; opens the file read-only.
  static std::vector<OverrideRate> overrideRates(const std::string& path);

 private:
  void open();
  void migrate();
  void expire(std::chrono::system_clock::time_point now);
  bool full(std::uint64_t bytes) const;
  std::uint64_t bytesInUse();

  std::string path_;
  FeedbackLimits limits_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::optional<std::chrono::system_clock::time_point> expired_;  // when rows were last expired
  bool filled_ = false;  // a call was refused for size since expiry last deleted rows
};

}  // namespace Quorvel_v4
