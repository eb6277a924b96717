// CDS Hooks calls within the request limits, on the demonstration file: what a call repeats is
// screened once and answers the same cards, the record's data beyond a limit is left out and
// named in one info card, draft orders beyond a limit are refused, and a deadline that has passed
// ends the call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cds/demo_engine.h"
#include "cds/hook_answer.h"
#include "cds/hook_json.h"
#include "cds/hook_request.h"
#include "engine/request_engine.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono;
using namespace testing::hook_json;

// Same fixed date as the answer tests, so both files screen on the same day.
constexpr sys_days kToday = 2026y / December / 13;

// Chooses order-select and adds a "selections" key to the context only when selections is
// non-empty. The patient, born 1961-05-20, is always sent. Each list argument goes through bundle,
// so an empty vector becomes an empty bundle, not null. The other prefetch keys are sent as null.
std::string hookCall(const std::vector<std::string>& drafts,
                     const std::vector<std::string>& conditions,
                     const std::vector<std::string>& allergies,
                     const std::vector<std::string>& medications = {},
                     const std::string& selections = "") {
  const std::string hook = selections.empty() ? "order-sign" : "order-select";
  return R"({"hook":")" + hook + R"(","hookInstance":"2d0b7c7e-4f4e-4b8e-9d7a-1c1f9d0e5a31",
    "context":{"patientId":"p1",)" +
         (selections.empty() ? "" : R"("selections":)" + selections + ",") + R"("draftOrders":)" +
         bundle(drafts) + R"(},
    "prefetch":{"patient":{"resourceType":"Patient","id":"p1","gender":"female",
      "birthDate":"1961-05-20"},"conditions":)" +
         bundle(conditions) + R"(,"allergies":)" + bundle(allergies) + R"(,"medications":)" +
         bundle(medications) +
         R"(,"statements":null,"weight":null,"height":null,"pregnancy":null,
      "gestationalAge":null,"breastfeeding":null}})";
}

std::size_t occurrences(std::string_view text, std::string_view what) {
  // Counts matches that don't overlap, resuming after each one. For example, "aa" is found once in
  // "aaa".
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// The part of `xml` from `open` to `close`, or nothing.
std::string_view section(std::string_view xml, std::string_view open, std::string_view close) {
  const std::size_t from = xml.find(open);
  if (from == std::string_view::npos) return {};
  // If close is absent, find returns npos, and npos - from exceeds the remaining length. substr
  // clamps it, so the section runs to the end of the text. The result includes open but not close.
  return xml.substr(from, xml.find(close, from) - from);
}

// A call answered on the demonstration engine, and what the service asked the engine.
struct Answered {
  // Stays 200 unless answerHook throws ovHookError.
  int status = 200;
  std::string error;
  nlohmann::json cards;            // without their uuids (and their suggestions'), which differ
  std::string screening;           // the Interaction request
  std::vector<std::string> lists;  // the List requests that resolved codes
};

class HookBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = testing::openDemoEngine(); }

  Answered answer(const std::string& body, const RequestLimits& limits = {},
                  ovCallBounds::Clock::time_point deadline = ovCallBounds::kNoDeadline) {
    // Records what the service asked the engine while answering, by wrapping each request before
    // passing it on.
    Answered a;
    const ovCallBounds bounds(limits, deadline);
    const ovXmlRequestFunction request = [&](std::string_view text, ovString& information,
                                             ovString& result) {
      // Requests containing "<Interaction>" are screenings. Assigning keeps only the last one, and
      // every other request is appended to lists in order.
      if (text.find("<Interaction>") != std::string_view::npos) {
        a.screening = text;
      } else {
        a.lists.emplace_back(text);
      }
      return engine_->RequestXML(text, &information, &result);
    };
    // The hook name is read back from the body, so an order-select call from hookCall is answered
    // as order-select.
    const std::string hook =
        body.find("\"order-select\"") != std::string::npos ? "order-select" : "order-sign";
    try {
      const ovHookAnswer out = answerHook(body, hook, ovCodingMap::defaults(), CardIndicator::kInfo,
                                          request, kToday, nullptr, bounds);
      a.cards = nlohmann::json::parse(out.json)["cards"];
      // Uuids are erased from cards and their suggestions so that two answers to equal calls
      // compare equal.
      for (nlohmann::json& card : a.cards) {
        card.erase("uuid");
        if (!card.contains("suggestions")) continue;
        for (nlohmann::json& suggestion : card["suggestions"])
          suggestion.erase("uuid");
      }
    } catch (const ovHookError& e) {
      a.status = e.status();
      a.error = e.what();
    }
    return a;
  }

  std::unique_ptr<RequestEngine> engine_;
};

// Warfarin, ibuprofen and clarithromycin: an ulcer, macrolides and penicillins all meet one.
const std::vector<std::string> kDrafts = {medicationRequest("d1", "B01AA03"),
                                          medicationRequest("d2", "M01AE01"),
                                          medicationRequest("d3", "J01FA09")};

TEST_F(HookBoundsTest, RepeatsAreScreenedOnceAndAnswerTheSameCards) {
  // n warfarin orders against n records of one condition under as many displays: the engine
  // would screen every order against every display.
  std::vector<std::string> warfarin, ulcers;
  // Sixty warfarin orders and sixty K25 conditions with displays that all differ, so folding must
  // go by code, not display.
  for (int i = 0; i < 60; ++i) {
    warfarin.push_back(medicationRequest("w" + std::to_string(i), "B01AA03"));
    ulcers.push_back(condition("K25", "Gastric ulcer, record " + std::to_string(i)));
  }
  // The same ulcer named by a health-issue reference instead of an ICD-10 code.
  const std::string ulcerByReference =
      condition("{10000000-0000-0000-0000-000000000001}", "Ulcer", "urn:quorvel:health-issue");
  // Forty identical broad allergies.
  const std::vector<std::string> broad(40, allergy("J01", "Antibacterials"));
  const std::string amoxicillin =
      allergy("{05000000-0000-0000-0000-000000000011}", "Amoxicillin", "urn:quorvel:product");
  struct Case {
    const char* label;
    std::string body;
    std::string once;  // the same call with each thing once
    // These are the expected counts of HealthIssueCode elements, HealthIssue elements and
    // reference= attributes inside Allergies in the screening request.
    std::size_t codes, issues, allergyEntries;
  };
  // In the last case J01C, J01F and amoxicillin overlap the broad J01 code. The call must screen
  // and answer as J01 alone does, with the same 12 allergy entries.
  const Case cases[] = {
      {"n orders by n conditions under other displays", hookCall(warfarin, ulcers, {}),
       hookCall(warfarin, {ulcers[0]}, {}), 1, 0, 0},
      {"a condition by code and by reference, each twice",
       hookCall(kDrafts, {ulcers[0], ulcerByReference, ulcers[1], ulcerByReference}, {}),
       hookCall(kDrafts, {ulcers[0], ulcerByReference}, {}), 1, 1, 0},
      {"a broad allergen code repeated", hookCall(kDrafts, {}, broad),
       hookCall(kDrafts, {}, {broad[0]}), 0, 0, 12},
      {"allergen codes that overlap",
       hookCall(
           kDrafts, {},
           {allergy("J01C", "Penicillins"), amoxicillin, broad[0], allergy("J01F", "Macrolides")}),
       hookCall(kDrafts, {}, {broad[0]}), 0, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Answered a = answer(c.body);
    ASSERT_EQ(a.status, 200) << a.error;
    // The repeated call's cards must equal those of the call with each thing once.
    EXPECT_EQ(a.cards, answer(c.once).cards);
    // The trailing spaces keep the counts apart: "<HealthIssue " does not match inside
    // "<HealthIssueCode ".
    EXPECT_EQ(occurrences(a.screening, "<HealthIssueCode "), c.codes) << a.screening;
    EXPECT_EQ(occurrences(a.screening, "<HealthIssue "), c.issues);
    EXPECT_EQ(occurrences(section(a.screening, "<Allergies>", "</Allergies>"), "reference="),
              c.allergyEntries);
    // Each code is resolved once, however many orders and allergies carry it.
    EXPECT_EQ(std::set<std::string>(a.lists.begin(), a.lists.end()).size(), a.lists.size());
  }
  // The cards of the folded calls are the findings themselves, not an empty answer.
  const Answered allergic = answer(hookCall(kDrafts, {}, broad));
  bool allergyCard = false;
  for (const nlohmann::json& card : allergic.cards)
    allergyCard = allergyCard || card["source"]["topic"]["code"] == "allergy";
  EXPECT_TRUE(allergyCard) << allergic.cards.dump(1);
}

TEST_F(HookBoundsTest, TheRecordBeyondALimitIsLeftOutAndNamedInOneCard) {
  struct Case {
    const char* label;
    RequestLimit limit;
    std::uint64_t value;
    std::string body;
    std::string summary;        // of the card naming what was left out
    std::string named;          // in its detail
    std::string stillScreened;  // in a card of what fitted
    std::string screened;       // each one of what fitted, in the request
    std::size_t count;
  };
  // Worked case: with health-issue-codes 2 and four conditions, K25 and I50 fill the two codes and
  // the second K25 folds into the first. N18 is left out, giving "1 of 4" and two HealthIssueCode
  // elements. In the medications case, the draft and m1 fill interaction-items 2, so m2 and m3 are
  // left out. The broad J01 allergy gave 12 entries above, which is past the limit of 5, so only
  // J01F's 2 entries are screened.
  const Case cases[] = {
      {"conditions past health-issue-codes", RequestLimit::kHealthIssueCodes, 2,
       hookCall(kDrafts,
                {condition("K25", "Gastric ulcer"), condition("I50", "Heart failure"),
                 condition("K25", "Ulcer again"), condition("N18", "Kidney disease")},
                {}),
       "Not screened: 1 of 4 conditions (limit health-issue-codes 2)", "Kidney disease",
       "interaction with Peptic ulcer: Warfarin", "<HealthIssueCode ", 2},
      {"conditions past health-issues", RequestLimit::kHealthIssues, 1,
       hookCall(kDrafts,
                {condition("{10000000-0000-0000-0000-000000000001}", "Ulcer",
                           "urn:quorvel:health-issue"),
                 condition("{10000000-0000-0000-0000-000000000004}", "Heart failure",
                           "urn:quorvel:health-issue")},
                {}),
       "Not screened: 1 of 2 conditions (limit health-issues 1)", "Heart failure",
       "interaction with Peptic ulcer: Warfarin", "<HealthIssue ", 1},
      {"medications past interaction-items", RequestLimit::kInteractionItems, 2,
       hookCall({medicationRequest("d1", "B01AA03")}, {}, {},
                {medicationRequest("m1", "B01AC06", "active"),
                 medicationRequest("m2", "C10AA01", "active"),
                 medicationRequest("m3", "N02BE01", "active")}),
       "Not screened: 2 of 3 medications (limit interaction-items 2)", "drug m3",
       "interaction: Warfarin Demofarm 1 mg tablets + Acetylsalicylic acid", "<Product ", 2},
      {"allergies past allergies", RequestLimit::kAllergies, 5,
       hookCall(kDrafts, {}, {allergy("J01", "Antibacterials"), allergy("J01F", "Macrolides")}),
       "Not screened: 1 of 2 allergies (limit allergies 5)", "Antibacterials", "Clarithromycin",
       "reference=", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RequestLimits limits;
    // Only this one limit is set for the case, and the other limits keep their defaults.
    limits.set(c.limit, c.value);
    const Answered a = answer(c.body, limits);
    ASSERT_EQ(a.status, 200) << a.error;
    // Points into a.cards, which lives for the whole loop body. If several not-screened cards came
    // back, the last one found would be checked.
    const nlohmann::json* left = nullptr;
    bool fitted = false;
    for (const nlohmann::json& card : a.cards) {
      if (card["source"]["topic"]["code"] == "not-screened") left = &card;
      fitted =
          fitted || card["summary"].get<std::string>().find(c.stillScreened) != std::string::npos;
    }
    ASSERT_NE(left, nullptr) << a.cards.dump(1);
    EXPECT_EQ((*left)["summary"], c.summary);
    EXPECT_EQ((*left)["indicator"], "info");
    EXPECT_NE((*left)["detail"].get<std::string>().find(c.named), std::string::npos)
        << (*left)["detail"];
    EXPECT_TRUE(fitted) << a.cards.dump(1);
    // Allergy references are counted only inside the Allergies section, so reference= elsewhere in
    // the request isn't counted.
    const std::string_view screened = c.limit == RequestLimit::kAllergies
                                          ? section(a.screening, "<Allergies>", "</Allergies>")
                                          : std::string_view(a.screening);
    EXPECT_EQ(occurrences(screened, c.screened), c.count) << a.screening;
  }
}

TEST_F(HookBoundsTest, DraftOrdersBeyondInteractionItemsAreRefused) {
  const std::string unmatched = R"({"resourceType":"MedicationRequest","id":"d9","status":"draft",
    "medicationCodeableConcept":{"coding":[{"system":"http://snomed.info/sct","code":"1"}]}})";
  const std::vector<std::string> active = {medicationRequest("m1", "C10AA01", "active")};
  struct Case {
    const char* label;
    std::string body;
    int status;
  };
  // The limit is 2. Three drafts are refused with 422 even under order-select with one selected,
  // so unselected drafts count too. The record's medication is left out and does not refuse the
  // call. A draft no code matches isn't counted, so two matched drafts fit.
  const Case cases[] = {
      {"order-sign with three drafts", hookCall(kDrafts, {}, {}), 422},
      {"order-select with one of three selected",
       hookCall(kDrafts, {}, {}, {}, R"(["MedicationRequest/d1"])"), 422},
      {"two drafts and the record's medication", hookCall({kDrafts[0], kDrafts[1]}, {}, {}, active),
       200},
      {"a draft no code matches does not count",
       hookCall({kDrafts[0], kDrafts[1], unmatched}, {}, {}), 200},
  };
  RequestLimits limits;
  limits.set(RequestLimit::kInteractionItems, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Answered a = answer(c.body, limits);
    EXPECT_EQ(a.status, c.status) << a.error;
    if (c.status == 422) {
      EXPECT_NE(a.error.find("interaction-items"), std::string::npos) << a.error;
      EXPECT_TRUE(a.screening.empty());  // refused before the engine screens anything
    }
  }
}

TEST_F(HookBoundsTest, APassedDeadlineEndsTheCallWith504) {
  // A deadline of now() has passed by the time answerHook checks it. The call ends with 504 before
  // any request is sent.
  const Answered a = answer(hookCall(kDrafts, {}, {}), {}, ovCallBounds::Clock::now());
  EXPECT_EQ(a.status, 504) << a.error;
  EXPECT_TRUE(a.screening.empty());
  EXPECT_TRUE(a.lists.empty());
}

}  // namespace
}  // namespace Quorvel_v4
