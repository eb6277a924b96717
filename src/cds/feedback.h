// Feedback on CDS Hooks cards: reading a feedback call, and the store that keeps it.
//
// readFeedback reads the body of POST /cds-services/{id}/feedback: {"feedback": [...]}, each
// entry with the card's uuid, the outcome ("accepted" or "overridden"), the time of the outcome,
// the suggestions accepted, and the override reason (CDS Hooks 2.0 "overrideReason", or an array
// "overrideReasons"). A body of another shape raises ovHookError 400.
//
// ovFeedbackStore keeps feedback in an SQLite database file, created with its table on first
// use, in write-ahead-log mode with a full sync at every commit: record() returns only after the
// entries of one call are on disk together, so what the service acknowledged survives a crash of
// the daemon (or of the machine). Each row carries the card's kind, indicator and drugs when the
// service still knew the card (see issued_cards.h). Thread-safe: one connection, one writer at a
// time. Errors of the database raise ovException.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cds/issued_cards.h"

struct sqlite3;

namespace Quorvel_v4 {

struct FeedbackEntry {
  std::string card;  // the card's uuid
  std::string outcome;
  std::string outcomeTimestamp;
  std::string reasonSystem;
  std::string reasonCode;
  std::string reasonDisplay;
  std::string comment;
  int acceptedSuggestions = 0;
};

std::vector<FeedbackEntry> readFeedback(std::string_view body);

// One row of the override report: how often the cards of one kind and drugs were answered.
struct OverrideRate {
  std::string kind;
  std::string drugs;
  long accepted = 0;
  long overridden = 0;
  std::string topReason;  // the most given override reason (display, else code)
};

class ovFeedbackStore {
 public:
  explicit ovFeedbackStore(std::string path);
  ~ovFeedbackStore();
  ovFeedbackStore(const ovFeedbackStore&) = delete;
  ovFeedbackStore& operator=(const ovFeedbackStore&) = delete;

  // Stores the entries of one call in one transaction, with what `cards` knows of each card.
  void record(std::string_view service, const std::vector<FeedbackEntry>& entries,
              const ovIssuedCards& cards);

  // Override rates by kind and drugs, most overridden first; opens the file read-only.
  static std::vector<OverrideRate> overrideRates(const std::string& path);

 private:
  void open();

  std::string path_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace Quorvel_v4
