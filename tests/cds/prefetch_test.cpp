// What a health record could not give the service: the prefetch it could not search, sent in
// part or left out, fetched from its FHIR server where the call allows it, and named in one
// card where nobody could get it; and the patient-view hook, which screens the record's own
// medication list. Calls are answered on the demonstration file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cds/demo_engine.h"
#include "cds/hook_answer.h"
#include "cds/fhir_call.h"
#include "cds/hook_json.h"
#include "cds/hook_request.h"
#include "cds/prefetch_fetcher.h"
#include "cds/prefetch_templates.h"
#include "engine/request_engine.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono;
using namespace testing::hook_json;
using nlohmann::json;

// Fixed day handed to every answer as today, so any result that depends on the date is the same on
// every run.
constexpr sys_days kToday = 2026y / December / 13;
// The FHIR server base that withServer puts in the call and that pageWithNext uses for its next
// link; tests compare what the fake fetcher received against it.
constexpr const char* kServer = "https://ehr.example/fhir";

// Answers from canned pages per key, and remembers what it was asked.
class FakeFetcher : public ovPrefetchFetcher {
 public:
  std::map<std::string, FetchedPrefetch> answers;  // by key; a key not here: nothing found
  // One entry per fetch call, each holding that call's queries in order, so tests can check both
  // how many calls were made and which key and url each carried.
  std::vector<std::vector<PrefetchQuery>> calls;
  // Overwritten on every call, so these hold the server and token of the latest fetch only.
  std::string server, token;
  bool breaks = false;  // fails in itself, as a fetcher with a fault would

  // Records the queries, server and token before anything else, then returns one result per query
  // in the queries' order.
  std::vector<FetchedPrefetch> fetch(std::string_view fhirServer, std::string_view accessToken,
                                     const std::vector<PrefetchQuery>& queries,
                                     const ovCallBounds&) override {
    calls.push_back(queries);
    server = fhirServer;
    token = accessToken;
    // Thrown only after the call is recorded, so a test can see the fetch was tried and still
    // expect the hook to answer, naming the keys as not screened.
    if (breaks) throw std::runtime_error("out of connections");
    std::vector<FetchedPrefetch> out;
    for (const PrefetchQuery& q : queries) {
      const auto known = answers.find(q.key);
      // Canned answers in the tests carry an empty key, so the key is overwritten with the query's
      // own key below to keep each result tied to its query.
      out.push_back(known != answers.end() ? known->second : FetchedPrefetch{q.key, {}, true, ""});
      out.back().key = q.key;
    }
    return out;
  }
};

// Reads the demonstration order-sign call afresh each time, so each test changes its own copy; an
// empty or unreadable file makes json::parse throw and fails the test.
json demoCall() {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/data/demo/cds-hooks/order-sign.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The call names the record's FHIR server and a token for it.
void withServer(json& call) {
  testing::withFhirServer(call, kServer, "s3cret");
}

// One shared prefetch value for a search the record could not run; tests use it both as a key's
// prefetch in the call and as a page the fetcher returns.
const json& kSearchFailed = testing::searchFailed();

// A searchset Bundle of `entries` with a `next` link and a total.
json pageWithNext(json entries, int total) {
  // The total lets the not-screened text say how much is missing: one entry with a total of 45
  // gives "1 of 45". The next link is a full url on the same server, which the fetch plan then
  // asks for unchanged.
  return {{"resourceType", "Bundle"},
          {"type", "searchset"},
          {"total", total},
          {"link", json::array({{{"relation", "next"}, {"url", std::string(kServer) + "/p2"}}})},
          {"entry", std::move(entries)}};
}

class PrefetchTest : public ::testing::Test {
 protected:
  // Each test gets a fresh engine on the demonstration file, so no test sees another's state.
  void SetUp() override { engine_ = testing::openDemoEngine(); }

  // Runs the whole hook on the call's JSON text with the default coding map and the given limits,
  // with no deadline. With a null fetcher no missing key can be fetched, so gaps are only named.
  json answer(const json& call, ovPrefetchFetcher* fetcher = nullptr,
              const std::string& hook = "order-sign", const RequestLimits& limits = {}) {
    const ovHookAnswer a = answerHook(
        call.dump(), hook, ovCodingMap::defaults(), CardIndicator::kInfo,
        [this](std::string_view request, ovString& information, ovString& result) {
          // Screening requests go straight to the demo engine, so the cards reflect real screening
          // results.
          return engine_->RequestXML(request, &information, &result);
        },
        kToday, nullptr, ovCallBounds(limits, ovCallBounds::kNoDeadline), {}, fetcher);
    // Only the cards array is kept; parsing throws and fails the test if the answer is not JSON.
    return json::parse(a.json)["cards"];
  }

  std::unique_ptr<RequestEngine> engine_;
};

// The summary of the not-screened card, or "" without one.
std::string notScreened(const json& cards) {
  // Only the first not-screened card is read, and it must be an info card. When there is none, the
  // empty string matches cases that expect no gap.
  for (const json& card : cards) {
    if (card["source"]["topic"]["code"] == "not-screened") {
      EXPECT_EQ(card["indicator"], "info");
      return card["summary"];
    }
  }
  return "";
}

bool hasCard(const json& cards, const std::string& indicator, const std::string& summary) {
  // The indicator must match exactly but the summary only as a substring, so a short expected text
  // matches a longer summary.
  for (const json& card : cards) {
    if (card["indicator"] == indicator &&
        card["summary"].get<std::string>().find(summary) != std::string::npos) {
      return true;
    }
  }
  return false;
}

constexpr const char* kUlcer = "Contraindicated interaction with Peptic ulcer";

TEST_F(PrefetchTest, ConditionsTheRecordCouldNotSearchAreNamedAndFetchedWhereTheCallAllows) {
  json failed = demoCall();
  // Replacing the conditions with a failed search takes the ulcer out of screening. The critical
  // ulcer card disappears while the drug pair still gives the warfarin warning.
  failed["prefetch"]["conditions"] = kSearchFailed;
  const json without = answer(failed);
  EXPECT_EQ(notScreened(without), "Not screened: conditions (the record could not search them)");
  EXPECT_FALSE(hasCard(without, "critical", kUlcer)) << without.dump(1);
  EXPECT_TRUE(hasCard(without, "warning", "Major interaction: Warfarin")) << without.dump(1);

  // With the record's FHIR server named, the service asks it itself, and the ulcer is screened.
  FakeFetcher fetcher;
  // The fetched page is the demo file's own conditions Bundle as text, so fetching restores
  // exactly what the failed search lost.
  fetcher.answers["conditions"] = {
      "conditions", {demoCall()["prefetch"]["conditions"].dump()}, true, ""};
  // The fetcher is asked only once the call names a server and a token.
  withServer(failed);
  const json fetched = answer(failed, &fetcher);
  EXPECT_TRUE(hasCard(fetched, "critical", kUlcer)) << fetched.dump(1);
  EXPECT_TRUE(hasCard(fetched, "warning", "Major interaction with Peptic ulcer: Warfarin"));
  EXPECT_EQ(notScreened(fetched), "");
  // A single fetch with a single query: only the key that failed is asked for, as a Condition
  // search for the call's patient.
  ASSERT_EQ(fetcher.calls.size(), 1u);
  ASSERT_EQ(fetcher.calls[0].size(), 1u);
  EXPECT_EQ(fetcher.calls[0][0].url, "Condition?patient=example&clinical-status=active");
  EXPECT_EQ(fetcher.server, kServer);
  EXPECT_EQ(fetcher.token, "s3cret");
  // Without a fetcher the same call only names the gap.
  EXPECT_EQ(notScreened(answer(failed)),
            "Not screened: conditions (the record could not search them)");
}

TEST_F(PrefetchTest, EachGapIsNamedInTheNotScreenedCard) {
  const json ulcer = demoCall()["prefetch"]["conditions"]["entry"];
  struct Case {
    const char* label;
    std::function<void(json&)> change;
    std::map<std::string, FetchedPrefetch> fetched;  // with the server named when not empty
    std::string summary;
  };
  // Each case changes a fresh demo call, gives canned fetched results and the expected summary.
  // Where the call and the fetcher each send one entry of a 45-total page, the summary counts two
  // pages and two entries. A null prefetch means the record found nothing, so no card is expected.
  // A missing patient still leaves the rest screened.
  const std::vector<Case> cases = {
      {"an OperationOutcome",
       [](json& c) { c["prefetch"]["allergies"] = kSearchFailed; },
       {},
       "Not screened: allergies (the record could not search them)"},
      {"a first page nobody could follow",
       [&](json& c) { c["prefetch"]["conditions"] = pageWithNext(ulcer, 45); },
       {},
       "Not screened: conditions (the record sent only the first page (1 of 45))"},
      {"a resource of another type",
       [](json& c) {
         // Adds the call's own Patient resource to the conditions Bundle, so exactly one foreign
         // type is named.
         c["prefetch"]["conditions"]["entry"].push_back({{"resource", c["prefetch"]["patient"]}});
       },
       {},
       "Not screened: conditions (the record sent a Patient among them)"},
      {"resources of many other types, named up to three",
       [](json& c) {
         // Five foreign resources name at most three distinct types in order of first appearance.
         // The repeated Observation is named once, and Procedure is left as "and 1 more".
         for (const char* type :
              {"Patient", "Observation", "Observation", "Encounter", "Procedure"})
           c["prefetch"]["conditions"]["entry"].push_back({{"resource", {{"resourceType", type}}}});
       },
       {},
       "Not screened: conditions (the record sent 5 resources of other types (Patient, "
       "Observation, Encounter and 1 more) among them)"},
      {"a key not sent, and no FHIR server",
       [](json& c) { c["prefetch"].erase("statements"); },
       {},
       "Not screened: medication statements (not sent, and the call gave no FHIR server to "
       "fetch it from)"},
      {"a FHIR server but no token",
       [](json& c) {
         c["prefetch"].erase("weight");
         // A server but no token: the reason names the missing token rather than the missing
         // server.
         c["fhirServer"] = kServer;
       },
       {},
       "Not screened: weight (not sent, and the call gave no access token for its FHIR server)"},
      {"the fetcher's failure",
       [](json& c) { c["prefetch"].erase("pregnancy"); },
       {{"pregnancy", {"", {}, false, "the record's FHIR server did not answer in time"}}},
       "Not screened: pregnancy status (the record's FHIR server did not answer in time)"},
      {"fetched pages that stop short",
       [&](json& c) { c["prefetch"]["conditions"] = pageWithNext(ulcer, 45); },
       {{"conditions", {"", {pageWithNext(ulcer, 45).dump()}, true, ""}}},
       "Not screened: conditions (the record's FHIR server sent only the first 2 pages (2 of "
       "45))"},
      {"fetched pages the fetcher gave up on",
       [](json& c) { c["prefetch"].erase("allergies"); },
       {{"allergies",
         {"", {pageWithNext(json::array(), 900).dump()}, false, "more than 20 pages were sent"}}},
       "Not screened: allergies (more than 20 pages were sent)"},
      {"a fetched page that is not JSON",
       [](json& c) { c["prefetch"].erase("conditions"); },
       {{"conditions", {"", {"<html>Gateway timeout</html>"}, true, ""}}},
       "Not screened: conditions (the record's FHIR server sent a page that is not JSON)"},
      {"a fetched resource the service cannot read",
       [](json& c) { c["prefetch"].erase("conditions"); },
       {{"conditions",
         {"",
          {bundle({R"({"resourceType":"Condition","code":"K25"})", condition("K25", "Ulcer")})},
          true,
          ""}}},
       "Not screened: conditions (the record's FHIR server sent 1 resource this service cannot "
       "read)"},
      {"the FHIR server could not search either",
       [](json& c) { c["prefetch"]["conditions"] = kSearchFailed; },
       {{"conditions", {"", {kSearchFailed.dump()}, true, ""}}},
       "Not screened: conditions (the record's FHIR server could not search them)"},
      {"no patient: still screened, without age and gender",
       [](json& c) { c["prefetch"].erase("patient"); },
       {},
       "Not screened: patient (not sent, and the call gave no FHIR server to fetch it from)"},
      {"null: the record found nothing",
       [](json& c) { c["prefetch"]["conditions"] = nullptr; },
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json call = demoCall();
    // The change comes first, so a case that sets fhirServer itself keeps it.
    c.change(call);
    FakeFetcher fetcher;
    fetcher.answers = c.fetched;
    // Server and token go in only where fetched results are given, so the other cases show what
    // happens with nothing to fetch from.
    if (!c.fetched.empty()) withServer(call);
    const json cards = answer(call, &fetcher);
    EXPECT_EQ(notScreened(cards), c.summary) << cards.dump(1);
    // The rest is screened as ever.
    EXPECT_TRUE(hasCard(cards, "warning", "Major interaction: Warfarin")) << cards.dump(1);
  }
  // A fetcher that fails in itself leaves the keys not screened, and the call answered.
  json call = demoCall();
  // Removing conditions while naming a server makes the hook call the broken fetcher, whose throw
  // must not escape answer().
  call["prefetch"].erase("conditions");
  withServer(call);
  FakeFetcher broken;
  broken.breaks = true;
  EXPECT_EQ(notScreened(answer(call, &broken)),
            "Not screened: conditions (the record's FHIR server gave no answer for them)");
}

TEST_F(PrefetchTest, TheFetchPlanAsksOnceForAllThatIsMissing) {
  struct Case {
    const char* label;
    std::function<void(json&)> change;
    std::vector<std::pair<std::string, std::string>> asked;  // key, url; none: not called
  };
  const std::vector<Case> cases = {
      {"everything sent", [](json&) {}, {}},
      {"keys not sent, for a patient id that would change the query",
       [](json& c) {
         // The id holds a space, an ampersand, an equals sign, a slash and a hash. Each must be
         // percent-encoded, as the expected urls show, so the id cannot add query parameters or
         // change the path.
         c["context"]["patientId"] = "p 1&_id=x/#y";
         c["prefetch"].erase("patient");
         c["prefetch"].erase("breastfeeding");
       },
       {{"patient", "Patient/p%201%26_id%3Dx%2F%23y"},
        {"breastfeeding",
         "Observation?patient=p%201%26_id%3Dx%2F%23y&code=http://loinc.org|63895-7&_sort=-date&"
         "_count=1"}}},
      {"a next link, as sent",
       [](json& c) {
         // Makes allergies a first page whose next link must be fetched exactly as sent.
         c["prefetch"]["allergies"] = pageWithNext(c["prefetch"]["allergies"]["entry"], 2);
       },
       {{"allergies", std::string(kServer) + "/p2"}}},
      {"no patient id to fill a template with",
       [](json& c) {
         // With no patientId the height template cannot be filled, so nothing is fetched at all.
         c["context"].erase("patientId");
         c["prefetch"].erase("height");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json call = demoCall();
    // The server goes in before the change, so every case could fetch if the plan asked for
    // something.
    withServer(call);
    c.change(call);
    FakeFetcher fetcher;
    const json cards = answer(call, &fetcher);
    // An empty expectation means the fetcher is never called, not called with an empty list.
    if (c.asked.empty()) {
      EXPECT_TRUE(fetcher.calls.empty());
      continue;
    }
    // Everything missing goes into one fetch call.
    ASSERT_EQ(fetcher.calls.size(), 1u);
    std::vector<std::pair<std::string, std::string>> asked;
    for (const PrefetchQuery& q : fetcher.calls[0])
      asked.emplace_back(q.key, q.url);
    // Compares in order, so the order of the queries matters as well as their contents.
    EXPECT_EQ(asked, c.asked);
  }
  // What cannot be filled is named.
  json call = demoCall();
  withServer(call);
  // Same setup as the last table case, now to read the reason the unfilled key gives.
  call["context"].erase("patientId");
  call["prefetch"].erase("height");
  FakeFetcher fetcher;
  EXPECT_EQ(notScreened(answer(call, &fetcher)),
            "Not screened: height (not sent, and the call's context gave no patientId to fetch "
            "it with)");
}

// A patient-view call: the record's active medications and profile, no draft orders.
json patientView(const std::vector<std::string>& medications,
                 const std::vector<std::string>& statements) {
  // Starts from the order-sign demo call, renames the hook and drops the draft orders, so the only
  // medications are the two Bundles built here.
  json call = demoCall();
  call["hook"] = "patient-view";
  call["context"].erase("draftOrders");
  call["prefetch"]["medications"] = json::parse(bundle(medications));
  call["prefetch"]["statements"] = json::parse(bundle(statements));
  return call;
}

TEST_F(PrefetchTest, PatientViewScreensTheActiveMedicationsAgainstEachOtherAndTheProfile) {
  // An active statement adds acetylsalicylic acid beside warfarin, giving the drug pair that the
  // warfarin warning comes from.
  const std::string statement = R"({"resourceType":"MedicationStatement","id":"s1",
    "status":"active","medicationCodeableConcept":{"coding":[{"system":"http://www.whocc.no/atc",
      "code":"B01AC06"}]}})";
  // Clarithromycin is stopped and must be left out, while warfarin alone still meets the demo
  // profile's ulcer and pregnancy.
  const json cards = answer(patientView({medicationRequest("m1", "B01AA03", "active"),
                                         medicationRequest("m2", "J01FA09", "stopped")},
                                        {statement}),
                            nullptr, "patient-view");
  EXPECT_TRUE(hasCard(cards, "warning", "Major interaction: Warfarin")) << cards.dump(1);
  EXPECT_TRUE(hasCard(cards, "critical", kUlcer)) << cards.dump(1);
  EXPECT_TRUE(hasCard(cards, "critical", "Pregnancy: Warfarin")) << cards.dump(1);
  // The stopped clarithromycin is not the patient's any more.
  EXPECT_FALSE(hasCard(cards, "warning", "Clarithromycin")) << cards.dump(1);

  // The record's list is screened as far as the limits allow, never refused as draft orders are.
  RequestLimits one;
  // One interaction item against the record's two medications screens one and names the other,
  // where a draft order list would be refused.
  one.set(RequestLimit::kInteractionItems, 1);
  const json limited =
      answer(patientView({medicationRequest("m1", "B01AA03", "active")}, {statement}), nullptr,
             "patient-view", one);
  EXPECT_EQ(notScreened(limited), "Not screened: 1 of 2 medications (limit interaction-items 1)");
  // A chart without medications has nothing to screen.
  EXPECT_NO_THROW(answer(patientView({}, {}), nullptr, "patient-view"));
}

}  // namespace
}  // namespace Quorvel_v4
