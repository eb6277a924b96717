// Feedback on cards: calls of the wrong shape are refused, and the store reports override rates
// by kind and drugs with the reason clinicians give most.
#include "cds/feedback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cds/hook_request.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;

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
  EXPECT_EQ(entries[2].acceptedSuggestions, 2);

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
  const fs::path file =
      fs::temp_directory_path() / ("quorvel-feedback-" + std::to_string(::getpid()) + ".sqlite");
  fs::remove(file);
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
    store.record("quorvel-order-sign",
                 {entry("u1", "overridden", "Monitored"), entry("u2", "overridden", "Monitored"),
                  entry("u2", "overridden", "Benefit"), entry("u3", "accepted")},
                 cards);
    store.record("quorvel-order-sign", {entry("gone", "accepted")}, cards);
  }
  const std::vector<OverrideRate> rates = ovFeedbackStore::overrideRates(file.string());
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
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
}

}  // namespace
}  // namespace Quorvel_v4
