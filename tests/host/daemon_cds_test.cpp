// The CDS Hooks service of quorveld over HTTP: discovery, a real-shaped order-sign call on the
// demonstration file, the statuses CDS Hooks clients expect for the calls it refuses, and the
// feedback store that keeps every acknowledged post and stays within its caps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"
#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using testing::DaemonProcess;
using testing::httpCall;
using testing::HttpReply;

// Every call in these tests starts from the demonstration order-sign request in the source tree,
// read whole as text. If the file cannot be read, the result is empty, and the tests that parse it
// fail at that parse.
std::string workedExample() {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/data/demo/cds-hooks/order-sign.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each POST carries the bearer token the daemons of this file are started with. The content type
// defaults to JSON; the refusal test passes application/xml to get the 415 answer.
HttpReply postJson(const std::string& at, const std::string& path, const std::string& body,
                   const std::string& type = "application/json") {
  // Headers go as name and value pairs. The daemons started without --token still receive the
  // Authorization field.
  return httpCall(at,
                  {"POST", path, body, {{"Content-Type", type}, {"Authorization", "Bearer t0k"}}});
}

// Each test of this fixture gets its own daemon. It is started with token t0k, two worker threads
// and the demonstration store, listening on port 0, and the tests reach it through address().
class DaemonCds : public ::testing::Test {
 protected:
  DaemonProcess daemon_{QUORVELD,
                        {"--listen", "127.0.0.1:0", "--token", "t0k", "--cds-data",
                         QUORVEL_DEMO_STORE, "--threads", "2"}};
};

TEST_F(DaemonCds, DiscoveryNamesTheThreeServicesAndTheirPrefetch) {
  // Discovery is read with the token; the same request without it, at the end of the test, must
  // give 401.
  const HttpReply r =
      httpCall(daemon_.address(), {"GET", "/cds-services", "", {{"Authorization", "Bearer t0k"}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  const nlohmann::json d = nlohmann::json::parse(r.body);
  // Only the second and third services are checked by hook and id here. The loop below checks all
  // three for the patient prefetch template and ten prefetch entries.
  ASSERT_EQ(d["services"].size(), 3u);
  EXPECT_EQ(d["services"][1]["hook"], "order-sign");
  EXPECT_EQ(d["services"][1]["id"], "quorvel-order-sign");
  EXPECT_EQ(d["services"][2]["hook"], "patient-view");
  EXPECT_EQ(d["services"][2]["id"], "quorvel-patient-view");
  for (const auto& service : d["services"]) {
    EXPECT_EQ(service["prefetch"]["patient"], "Patient/{{context.patientId}}");
    EXPECT_EQ(service["prefetch"].size(), 10u);
    // Records learn that what they do not send is fetched, or named as not screened.
    EXPECT_NE(service["usageRequirements"].get<std::string>().find("fhirAuthorization"),
              std::string::npos);
  }
  // The token guards the service like every other resource.
  EXPECT_EQ(testing::httpGet(daemon_.address(), "/cds-services").status, 401);
}

TEST_F(DaemonCds, AnOrderSignCallGetsItsCards) {
  // The unchanged demonstration request must raise a drug-drug card naming both drugs.
  const HttpReply r =
      postJson(daemon_.address(), "/cds-services/quorvel-order-sign", workedExample());
  ASSERT_EQ(r.status, 200) << r.body;
  const nlohmann::json cards = nlohmann::json::parse(r.body)["cards"];
  ASSERT_FALSE(cards.empty());
  bool warfarinAspirin = false;
  // If several cards match, the last one decides the result, and it must not be of indicator info.
  for (const auto& card : cards) {
    const std::string summary = card["summary"];
    if (card["source"]["topic"]["code"] == "drug-drug" &&
        summary.find("Warfarin") != std::string::npos &&
        summary.find("Acetylsalicylic") != std::string::npos) {
      warfarinAspirin = card["indicator"] != "info";
    }
  }
  EXPECT_TRUE(warfarinAspirin) << r.body;
}

TEST_F(DaemonCds, APatientViewCallScreensTheRecordsMedications) {
  // The order-sign request is reshaped into a patient-view call. Its draft orders become the
  // record's medications prefetch, and the draftOrders context is removed.
  nlohmann::json call = nlohmann::json::parse(workedExample());
  call["hook"] = "patient-view";
  call["prefetch"]["medications"] = call["context"]["draftOrders"];
  call["context"].erase("draftOrders");
  // Every moved entry is marked active; the test expects these entries to be screened as the
  // record's medications.
  for (auto& entry : call["prefetch"]["medications"]["entry"])
    entry["resource"]["status"] = "active";
  const HttpReply r =
      postJson(daemon_.address(), "/cds-services/quorvel-patient-view", call.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  bool warfarinAspirin = false;
  const nlohmann::json cards = nlohmann::json::parse(r.body)["cards"];
  for (const auto& card : cards) {
    const std::string summary = card["summary"];
    // Unlike the order-sign test, any one matching card is enough here, whatever its indicator.
    warfarinAspirin = warfarinAspirin || (card["source"]["topic"]["code"] == "drug-drug" &&
                                          summary.find("Warfarin") != std::string::npos &&
                                          summary.find("Acetylsalicylic") != std::string::npos);
  }
  EXPECT_TRUE(warfarinAspirin) << r.body;
}

TEST_F(DaemonCds, RefusedCallsGetTheirStatus) {
  // Renames the first "prefetch" key so the call carries no prefetch at all. The quoted key is 10
  // characters, the length replaced, so "\"prefetch\"" becomes "\"prefetched\"". The key must be
  // present, or find yields npos and replace throws.
  std::string noPrefetch = workedExample();
  noPrefetch.replace(noPrefetch.find("\"prefetch\""), 10, "\"prefetched\"");
  // The draft orders are swapped for an OperationOutcome, the shape a FHIR server returns in place
  // of a resource it could not give. The service must answer that with 412.
  nlohmann::json failedOrders = nlohmann::json::parse(workedExample());
  failedOrders["context"]["draftOrders"] = {{"resourceType", "OperationOutcome"},
                                            {"issue", nlohmann::json::array()}};
  // The daemon's address is bound by reference; the fixture's daemon outlives every use of it
  // below.
  const std::string& at = daemon_.address();
  // Every reply is fetched while the array is built, so all eight calls reach the daemon, in
  // order, before any status is checked.
  const struct {
    const char* label;
    HttpReply reply;
    int status;
  } cases[] = {
      {"malformed body", postJson(at, "/cds-services/quorvel-order-sign", "{\"hook\":"), 400},
      {"the other hook's service",
       postJson(at, "/cds-services/quorvel-order-select", workedExample()), 400},
      {"unknown service", postJson(at, "/cds-services/drug-checker", workedExample()), 404},
      {"unknown resource below a service", postJson(at, "/cds-services/quorvel-order-sign/x", "{}"),
       404},
      {"draft orders the record could not give",
       postJson(at, "/cds-services/quorvel-order-sign", failedOrders.dump()), 412},
      // Not sent is not screened, named in a card, and no reason to refuse the rest.
      {"missing prefetch", postJson(at, "/cds-services/quorvel-order-sign", noPrefetch), 200},
      {"not JSON",
       postJson(at, "/cds-services/quorvel-order-sign", "<Request/>", "application/xml"), 415},
      {"GET on a service",
       httpCall(at,
                {"GET", "/cds-services/quorvel-order-sign", "", {{"Authorization", "Bearer t0k"}}}),
       405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    // Error answers, other than 415, must be JSON with a string error field. The 415 body and the
    // 200 answer are not held to that shape.
    if (c.status != 415 && c.status != 200) {
      const nlohmann::json error = nlohmann::json::parse(c.reply.body);
      EXPECT_TRUE(error["error"].is_string());
    }
    // The one accepted call is the one without prefetch, so its cards must name the patient as not
    // screened rather than refuse the call.
    if (c.status == 200) {
      EXPECT_NE(c.reply.body.find("Not screened: patient (not sent"), std::string::npos)
          << c.reply.body;
    }
  }
}

// The worked example changed by `change`.
template <class Change>
std::string changedExample(Change change) {
  // The example is parsed afresh for each call, so one test's change never reaches another
  // request.
  nlohmann::json call = nlohmann::json::parse(workedExample());
  change(call);
  return call.dump();
}

// The cards of a 200 answer without their uuids (and their suggestions'), which differ each time.
nlohmann::json cardsOf(const HttpReply& r) {
  // A non-200 answer is recorded as a failure of the calling test, and the parse below still runs
  // on its body.
  EXPECT_EQ(r.status, 200) << r.body;
  nlohmann::json cards = nlohmann::json::parse(r.body)["cards"];
  // Removing each uuid lets two answers to equal calls compare equal as JSON. Cards without
  // suggestions are skipped so that no empty suggestions field is created.
  for (nlohmann::json& card : cards) {
    card.erase("uuid");
    if (!card.contains("suggestions")) continue;
    for (nlohmann::json& suggestion : card["suggestions"])
      suggestion.erase("uuid");
  }
  return cards;
}

TEST(DaemonCdsLimits, RepeatsInACallAreScreenedOnceWithTheSameCards) {
  // 50 draft orders of warfarin against 200 records of the ulcer under other displays, and the
  // penicillin allergy recorded 2,000 times: the screening meets each code and allergen once.
  // Screened once per record, the ulcer would make an answer of more than 4 MB, past the answer
  // limit set here; screened once, it takes less than 1 MB.
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE,
                                  "--limit", "answer-bytes=2000000", "--quiet"});
  const std::string service = "/cds-services/quorvel-order-sign";
  // The example's first draft order, warfarin, is copied 47 times, for i from 3 to 49, with ids w3
  // to w49. Added to the example's three orders, that makes 50. The distinct ids keep each copy a
  // separate order.
  const auto manyOrders = [](nlohmann::json& call) {
    nlohmann::json& entries = call["context"]["draftOrders"]["entry"];
    const nlohmann::json warfarin = entries[0];
    for (int i = 3; i < 50; ++i) {
      entries.push_back(warfarin);
      entries.back()["resource"]["id"] = "w" + std::to_string(i);
    }
  };
  // The same 50 orders without repeated conditions or allergies give the answer the repeated call
  // must match card for card.
  const std::string once = changedExample(manyOrders);
  const std::string repeated = changedExample([&](nlohmann::json& call) {
    manyOrders(call);
    nlohmann::json& conditions = call["prefetch"]["conditions"]["entry"];
    nlohmann::json& allergies = call["prefetch"]["allergies"]["entry"];
    const nlohmann::json ulcer = conditions[0];
    const nlohmann::json penicillins = allergies[0];
    // The first condition plus 199 copies makes at least 200 records of one ulcer code. Each copy
    // gets its own display text, so only the code repeats.
    for (int i = 1; i < 200; ++i) {
      conditions.push_back(ulcer);
      conditions.back()["resource"]["code"]["coding"][0]["display"] =
          "Gastric ulcer, record " + std::to_string(i);
    }
    // The first allergy plus 1,999 identical copies makes the 2,000 penicillin records.
    for (int i = 1; i < 2000; ++i)
      allergies.push_back(penicillins);
  });
  const nlohmann::json cards = cardsOf(postJson(daemon.address(), service, repeated));
  // Equal cards show that repeats add neither cards nor text to the answer.
  EXPECT_EQ(cards, cardsOf(postJson(daemon.address(), service, once)));
  bool ulcer = false;
  for (const auto& card : cards)
    ulcer = ulcer || card["summary"].get<std::string>().find("Peptic ulcer") != std::string::npos;
  EXPECT_TRUE(ulcer) << cards.dump(1);
}

TEST(DaemonCdsLimits, TheDaemonsLimitsBoundTheCalls) {
  // Orders are capped at three interaction items and conditions at one health-issue code. The two
  // caps act differently: too many orders refuse the call, while too many conditions only leave
  // some out.
  DaemonProcess daemon(QUORVELD,
                       {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE, "--limit",
                        "interaction-items=3", "--limit", "health-issue-codes=1", "--quiet"});
  const std::string service = "/cds-services/quorvel-order-sign";
  // Three draft orders are within the limit; a fourth is refused in the CDS error shape.
  const HttpReply fits = postJson(daemon.address(), service, workedExample());
  // The unchanged example, with its three draft orders, must fit both caps, since no card names
  // anything as not screened.
  for (const auto& card : cardsOf(fits))
    EXPECT_NE(card["source"]["topic"]["code"], "not-screened");
  // A fourth order, a copy of the first under its own id, goes past interaction-items=3. It must
  // be refused with 422, and the error must name the limit.
  const HttpReply refused = postJson(daemon.address(), service, changedExample([](auto& call) {
                                       nlohmann::json& entries =
                                           call["context"]["draftOrders"]["entry"];
                                       entries.push_back(entries[0]);
                                       entries.back()["resource"]["id"] = "again";
                                     }));
  EXPECT_EQ(refused.status, 422);
  const nlohmann::json error = nlohmann::json::parse(refused.body);
  ASSERT_TRUE(error["error"].is_string()) << refused.body;
  EXPECT_NE(error["error"].get<std::string>().find("interaction-items"), std::string::npos);
  // Conditions past health-issue-codes are left out and named; the first is still screened.
  const nlohmann::json cards =
      cardsOf(postJson(daemon.address(), service, changedExample([](auto& call) {
                         // Two copies of the first condition under codes I50 and N18 make three
                         // conditions against a cap of one. That is two of three left out, the
                         // exact count the summary below must give.
                         nlohmann::json& conditions = call["prefetch"]["conditions"]["entry"];
                         for (const char* code : {"I50", "N18"}) {
                           conditions.push_back(conditions[0]);
                           conditions.back()["resource"]["code"]["coding"][0]["code"] = code;
                         }
                       })));
  bool ulcer = false, leftOut = false;
  for (const auto& card : cards) {
    const std::string summary = card["summary"];
    ulcer = ulcer || summary.find("Peptic ulcer") != std::string::npos;
    leftOut =
        leftOut || (card["source"]["topic"]["code"] == "not-screened" &&
                    summary == "Not screened: 2 of 3 conditions (limit health-issue-codes 1)");
  }
  EXPECT_TRUE(ulcer) << cards.dump(1);
  EXPECT_TRUE(leftOut) << cards.dump(1);
}

namespace fs = std::filesystem;

// The comments of the stored feedback rows.
std::set<std::string> storedComments(const fs::path& file) {
  // The file is opened read-only. If open or prepare fails, the result is an empty set.
  // sqlite3_close and sqlite3_finalize are no-ops on null handles, so the cleanup runs either way.
  sqlite3* db = nullptr;
  std::set<std::string> comments;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT comment FROM feedback", -1, &s, nullptr);
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW)
      comments.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return comments;
}

std::string feedbackBody(const std::string& card, const std::string& comment) {
  // The card and comment are spliced into the JSON text unescaped, so callers pass only text
  // without quotes or backslashes. The outcome is always overridden, with a fixed override reason.
  return R"({"feedback":[{"card":")" + card + R"(","outcome":"overridden",
    "overrideReason":{"reason":{"system":"urn:quorvel:override-reason",
      "code":"patient-monitored","display":"The patient will be monitored"},
    "userComment":")" +
         comment + R"("},"outcomeTimestamp":"2026-12-13T10:00:00Z"}]})";
}

TEST(DaemonCdsFeedback, FeedbackThatCannotBeStoredFailsAndSaysWhyInTheLog) {
  // The store path lies in a folder that does not exist, so the first feedback post cannot be
  // written.
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE,
                                  "--cds-feedback", "/nonexistent-folder/feedback.sqlite"});
  const HttpReply r = httpCall(daemon.address(), {"POST",
                                                  "/cds-services/quorvel-order-sign/feedback",
                                                  feedbackBody("a", "lost"),
                                                  {{"Content-Type", "application/json"}}});
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("could not be stored"), std::string::npos);
  // The daemon is stopped before its log is read, so the log holds everything it wrote.
  daemon.stop(SIGTERM);
  const std::string log = daemon.log();
  EXPECT_NE(log.find("\"event\":\"cds-feedback-not-stored\""), std::string::npos) << log;
  EXPECT_NE(log.find("/nonexistent-folder/feedback.sqlite"), std::string::npos) << log;
}

TEST(DaemonCdsFeedback, EveryAcknowledgedPostSurvivesAKillAndARestart) {
  // The folder name carries the process id, so concurrent runs do not share a store. It is emptied
  // first in case an earlier run left a file behind.
  const fs::path dir =
      fs::temp_directory_path() / ("quorveld-feedback-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "feedback.sqlite";
  const std::vector<std::string> args = {
      "--listen",         "127.0.0.1:0",    "--token",     "t0k",    "--cds-data",
      QUORVEL_DEMO_STORE, "--cds-feedback", file.string(), "--quiet"};
  const std::string service = "/cds-services/quorvel-order-sign";
  std::set<std::string> acknowledged;
  {
    DaemonProcess daemon(QUORVELD, args);
    const HttpReply cards = postJson(daemon.address(), service, workedExample());
    ASSERT_EQ(cards.status, 200);
    std::string card;
    const nlohmann::json response = nlohmann::json::parse(cards.body);
    // The uuid of the last drug-drug card is kept. Feedback on a card this daemon issued is
    // counted under that card's kind in the metrics.
    for (const auto& c : response["cards"]) {
      if (c["source"]["topic"]["code"] == "drug-drug") card = c["uuid"].get<std::string>();
    }
    ASSERT_FALSE(card.empty()) << cards.body;
    ASSERT_EQ(postJson(daemon.address(), service + "/feedback", feedbackBody(card, "first")).status,
              200);
    acknowledged.insert("first");
    const HttpReply metrics =
        httpCall(daemon.address(), {"GET", "/metrics", "", {{"Authorization", "Bearer t0k"}}});
    EXPECT_NE(metrics.body.find(
                  "quorveld_cds_feedback_total{kind=\"drug-drug\",outcome=\"overridden\"} 1"),
              std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("quorveld_cds_cards_total{kind=\"drug-drug\""), std::string::npos);

    // A burst from four clients, killed in its midst.
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t] {
        for (int n = 0; !stop.load(); ++n) {
          const std::string comment = "burst " + std::to_string(t) + "-" + std::to_string(n);
          try {
            if (postJson(daemon.address(), service + "/feedback", feedbackBody(card, comment))
                    .status == 200) {
              const std::lock_guard lock(mutex);
              acknowledged.insert(comment);
            }
          } catch (const std::exception&) {
            // Once the daemon is killed, a failing request throws, and that client's thread ends.
            return;  // the daemon is gone
          }
        }
      });
    }
    // The main thread waits for more than 60 acknowledged comments, "first" included, then kills
    // the daemon while the clients are still posting.
    while (true) {
      {
        const std::lock_guard lock(mutex);
        if (acknowledged.size() > 60) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL gives the daemon no chance to flush or close the store. Every comment it answered
    // 200 must already be on disk.
    daemon.stop(SIGKILL);
    // stop is set only after the kill, so the burst is still running when the daemon dies.
    stop = true;
    for (std::thread& c : clients)
      c.join();
  }
  // Posts that were in flight at the kill may be stored without having been acknowledged. So the
  // check is that acknowledged is contained in stored, not that the two are equal.
  std::set<std::string> stored = storedComments(file);
  for (const std::string& comment : acknowledged)
    EXPECT_TRUE(stored.count(comment)) << comment;

  // After a restart the store goes on from where it was.
  DaemonProcess again(QUORVELD, args);
  // The card id was never issued by the restarted daemon; the post is still accepted and appended
  // to the same file.
  ASSERT_EQ(
      postJson(again.address(), service + "/feedback", feedbackBody("not-issued", "after")).status,
      200);
  stored = storedComments(file);
  EXPECT_TRUE(stored.count("after"));
  // The stored rows are at least the acknowledged comments plus "after". There may be more, from
  // unacknowledged posts stored before the kill.
  EXPECT_GE(stored.size(), acknowledged.size() + 1);
  fs::remove_all(dir);
}

// A feedback call with one overridden entry on `card` per comment.
std::string feedbackCall(const std::string& card, const std::vector<std::string>& comments) {
  // An empty comment list yields a call with an empty feedback array.
  std::string body = R"({"feedback":[)";
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const std::string one = feedbackBody(card, comments[i]);
    if (i > 0) body += ',';
    // Takes the text between the first '[' and the last ']' of a one-entry body, which is that
    // entry's object. The entries are joined with commas. For a body {"feedback":[X]} this yields
    // X.
    body += one.substr(one.find('[') + 1, one.rfind(']') - one.find('[') - 1);
  }
  return body + "]}";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character past each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A daemon's feedback store in a temporary folder of the test's own.
class DaemonCdsFeedbackStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name, so each test of the fixture starts from a
    // store of its own.
    dir_ = fs::temp_directory_path() /
           ("quorveld-feedback-caps-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file() const { return dir_ / "feedback.sqlite"; }
  // The base arguments start a daemon with the token and this test's store. Extra options are
  // appended after them.
  std::vector<std::string> args(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> all = {
        "--listen",         "127.0.0.1:0",    "--token",       "t0k",    "--cds-data",
        QUORVEL_DEMO_STORE, "--cds-feedback", file().string(), "--quiet"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  static std::string metrics(const DaemonProcess& daemon) {
    return httpCall(daemon.address(), {"GET", "/metrics", "", {{"Authorization", "Bearer t0k"}}})
        .body;
  }

  const std::string feedback_ = "/cds-services/quorvel-order-sign/feedback";
  fs::path dir_;
};

TEST_F(DaemonCdsFeedbackStore, CallsPastTheLimitsOfACallAreRefusedWholeAndCounted) {
  DaemonProcess daemon(QUORVELD, args());
  // A comment of exactly 1,000 bytes is accepted; one byte more makes the whole call refused.
  const std::string longest(1000, 'k');
  const struct {
    const char* label;
    std::vector<std::string> comments;
    int status;
  } cases[] = {
      {"a hundred entries", std::vector<std::string>(100, "hundred"), 200},
      {"a hundred and one", std::vector<std::string>(101, "too many"), 413},
      {"a comment of a thousand bytes", {longest}, 200},
      {"a valid entry, then a comment a byte longer", {"valid", longest + "k"}, 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Feedback goes to card "a", which no daemon issued, so it is counted under kind unknown.
    const HttpReply r = postJson(daemon.address(), feedback_, feedbackCall("a", c.comments));
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    if (c.status != 200) {
      EXPECT_TRUE(nlohmann::json::parse(r.body)["error"].is_string());
    }
  }
  // Nothing of a refused call was stored or counted as feedback.
  EXPECT_EQ(storedComments(file()), (std::set<std::string>{"hundred", longest}));
  const std::string m = metrics(daemon);
  // The 101 counted entries are the 100 of the first call plus the one long comment. Each refused
  // call adds one to its own reason.
  for (const char* line :
       {"quorveld_cds_feedback_total{kind=\"unknown\",outcome=\"overridden\"} 101\n",
        "quorveld_cds_feedback_refused_total{reason=\"too_many_entries\"} 1\n",
        "quorveld_cds_feedback_refused_total{reason=\"text_too_long\"} 1\n"})
    EXPECT_NE(m.find(line), std::string::npos) << line << m;
}

TEST_F(DaemonCdsFeedbackStore, AFullStoreRefusesWith507CountsItAndLogsOnce) {
  // Ten pages of 4 KiB: room for a few dozen rows.
  constexpr std::uintmax_t kCap = 40960;
  // The cap is 10 × 4,096 = 40,960 bytes, passed as a plain number of bytes.
  DaemonProcess daemon(QUORVELD, args({"--cds-feedback-max-bytes", std::to_string(kCap)}));
  const std::string& at = daemon.address();
  std::set<std::string> acknowledged;
  HttpReply refused;
  // The loop stops after 200 posts or at the first non-200 reply, which is kept in refused.
  for (int n = 0; n < 200 && refused.status == 0; ++n) {
    // Each comment is the post's number followed by 900 dots, 901 to 903 bytes long. Each comment
    // is unique, so the stored set can be matched to the acknowledged one.
    const std::string comment = std::to_string(n) + std::string(900, '.');
    const HttpReply r = postJson(at, feedback_, feedbackCall("a", {comment}));
    if (r.status == 200) {
      acknowledged.insert(comment);
    } else {
      refused = r;
    }
  }
  ASSERT_EQ(refused.status, 507) << refused.body;
  EXPECT_TRUE(nlohmann::json::parse(refused.body)["error"].is_string()) << refused.body;
  EXPECT_GT(acknowledged.size(), 5u);
  // A call no smaller is refused again (a smaller one might still fit).
  EXPECT_EQ(postJson(at, feedback_, feedbackCall("a", {std::string(1000, '.')})).status, 507);
  // Screening goes on as before.
  EXPECT_EQ(postJson(at, "/cds-services/quorvel-order-sign", workedExample()).status, 200);
  const std::string m = metrics(daemon);
  // The count is two: the refusal that ended the loop and the 1,000-byte call.
  EXPECT_NE(m.find("quorveld_cds_feedback_refused_total{reason=\"store_full\"} 2\n"),
            std::string::npos)
      << m;

  daemon.stop(SIGTERM);
  const std::string log = daemon.log();
  // Two refusals from a full store give a single log event, which names the store's file.
  EXPECT_EQ(occurrences(log, "\"event\":\"cds-feedback-store-full\""), 1u) << log;
  EXPECT_NE(log.find(file().string()), std::string::npos) << log;
  // Every acknowledged call is kept, nothing of a refused one, and the file stays in its cap.
  EXPECT_EQ(storedComments(file()), acknowledged);
  EXPECT_LE(fs::file_size(file()), kCap);
}

TEST(DaemonCdsFeedbackOptions, WrongCapsStopTheDaemonAtStart) {
  // Each case holds arguments that must stop the daemon at start, with exit status 64 and the
  // given text on standard error.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-feedback-max-bytes", "4096"},
       "need --cds-feedback"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-feedback", "f.sqlite", "--cds-feedback-max-bytes",
        "1G"},
       "--cds-feedback-max-bytes must be a number of bytes"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-feedback", "f.sqlite",
        "--cds-feedback-max-age=-1"},
       "--cds-feedback-max-age must be a number of days"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // runProgram returns the exit code and error output of a single run of the daemon.
    const auto run = testing::runProgram(QUORVELD, c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace Quorvel_v4

namespace Quorvel_v4 {
namespace {

// The Access-Control-* fields of an answer, by lower-case name.
std::map<std::string, std::string> corsFields(const HttpReply& r) {
  // Header names are matched in lower case, the form these tests read every answer header in.
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : r.headers) {
    if (name.starts_with("access-control-")) fields[name] = value;
  }
  return fields;
}

TEST(DaemonCdsCors, BrowserPagesOfTheGivenOriginsAloneMayCall) {
  const std::string ehr = "https://ehr.example.org";
  // Two exact origins are allowed. Every other origin, including an allowed one with a path added,
  // gets no CORS fields.
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--token", "t0k", "--cds-data",
                                  QUORVEL_DEMO_STORE, "--cds-cors-origin", ehr, "--cds-cors-origin",
                                  "http://localhost:3000", "--quiet"});
  const std::string& at = daemon.address();
  const std::string service = "/cds-services/quorvel-order-sign";
  // A preflight carries the requested method and headers but no Authorization. An empty origin
  // leaves the Origin field out altogether.
  const auto preflight = [&](const std::string& path, const std::string& origin) {
    std::map<std::string, std::string> headers = {
        {"Access-Control-Request-Method", "POST"},
        {"Access-Control-Request-Headers", "authorization,content-type"}};
    if (!origin.empty()) headers["Origin"] = origin;
    return httpCall(at, {"OPTIONS", path, "", headers});
  };
  const std::map<std::string, std::string> allowed = {
      {"access-control-allow-origin", ehr},
      {"access-control-allow-methods", "GET, POST, OPTIONS"},
      {"access-control-allow-headers", "Authorization, Content-Type"},
      {"access-control-max-age", "600"}};
  // Ordinary calls from an allowed origin get only the allow-origin field; the preflight alone
  // gets methods, headers and max-age.
  const std::map<std::string, std::string> origin = {{"access-control-allow-origin", ehr}};
  const std::map<std::string, std::string> none;
  // The replies are fetched as the array is built, in the order listed, before any is checked.
  const struct {
    const char* label;
    HttpReply reply;
    int status;
    std::map<std::string, std::string> cors;
  } cases[] = {
      {"a preflight from an allowed origin, without the token", preflight(service, ehr), 204,
       allowed},
      {"a preflight for discovery", preflight("/cds-services", ehr), 204, allowed},
      {"a preflight from another origin", preflight(service, "https://evil.example.org"), 403,
       none},
      {"an allowed origin with a path", preflight(service, ehr + "/"), 403, none},
      {"an OPTIONS request naming no origin", preflight(service, ""), 403, none},
      {"a call from an allowed origin",
       httpCall(at, {"POST",
                     service,
                     workedExample(),
                     {{"Content-Type", "application/json"},
                      {"Authorization", "Bearer t0k"},
                      {"Origin", ehr}}}),
       200, origin},
      {"a call from an allowed origin without the token",
       httpCall(at, {"POST",
                     service,
                     workedExample(),
                     {{"Content-Type", "application/json"}, {"Origin", ehr}}}),
       401, origin},
      {"discovery from another origin",
       httpCall(at, {"GET",
                     "/cds-services",
                     "",
                     {{"Authorization", "Bearer t0k"}, {"Origin", "https://evil.example.org"}}}),
       200, none},
      {"a preflight outside the CDS service", preflight("/creators", ehr), 401, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    EXPECT_EQ(corsFields(c.reply), c.cors);
    // The CDS service's answers depend on the origin, and say so to caches.
    if (c.label != std::string("a preflight outside the CDS service")) {
      EXPECT_EQ(c.reply.headers.count("vary") ? c.reply.headers.at("vary") : "", "Origin");
    }
  }

  // Without --cds-cors-origin no origin is allowed, and nothing speaks of CORS.
  DaemonProcess closed(QUORVELD, {"--listen", "127.0.0.1:0", "--token", "t0k", "--cds-data",
                                  QUORVEL_DEMO_STORE, "--quiet"});
  // With no allowed origins, a preflight is refused with 403 and without any Access-Control field.
  const HttpReply refused = httpCall(closed.address(), {"OPTIONS", service, "", {{"Origin", ehr}}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(corsFields(refused).empty());
  const HttpReply call =
      httpCall(closed.address(),
               {"GET", "/cds-services", "", {{"Authorization", "Bearer t0k"}, {"Origin", ehr}}});
  EXPECT_EQ(call.status, 200);
  EXPECT_TRUE(corsFields(call).empty());
  // With CORS off, answers do not depend on the origin, so no Vary field is sent.
  EXPECT_EQ(call.headers.count("vary"), 0u);
}

TEST(DaemonCdsActions, CardsLinkToTheWorkbenchAndFeedbackNamesTheirSuggestions) {
  const fs::path dir =
      fs::temp_directory_path() / ("quorveld-suggestions-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "feedback.sqlite";
  // The link base ends in a slash; each card's one link must start with that base followed by
  // "?file=demo.qvs&".
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--token", "t0k", "--cds-data",
                                  QUORVEL_DEMO_STORE, "--cds-feedback", file.string(),
                                  "--cds-link-base", "https://quorvel.example.org/", "--quiet"});
  const std::string service = "/cds-services/quorvel-order-sign";
  const HttpReply r = postJson(daemon.address(), service, workedExample());
  ASSERT_EQ(r.status, 200) << r.body;
  std::string card, suggestion, otherCard;
  const nlohmann::json response = nlohmann::json::parse(r.body);
  for (const auto& c : response["cards"]) {
    ASSERT_EQ(c["links"].size(), 1u) << c.dump(1);
    EXPECT_TRUE(c["links"][0]["url"].get<std::string>().starts_with(
        "https://quorvel.example.org/?file=demo.qvs&"))
        << c["links"][0];
    // The first card with suggestions gives card and its first suggestion. Later cards with
    // suggestions overwrite otherCard, so it ends as the last one.
    if (c.contains("suggestions") && card.empty()) {
      card = c["uuid"];
      suggestion = c["suggestions"][0]["uuid"];
    } else if (c.contains("suggestions")) {
      otherCard = c["uuid"];
    }
  }
  ASSERT_FALSE(card.empty());
  ASSERT_FALSE(otherCard.empty());
  // Builds an accepted feedback call on card `on` naming one accepted suggestion `id`.
  const auto accepted = [](const std::string& on, const std::string& id) {
    return R"({"feedback":[{"card":")" + on +
           R"(","outcome":"accepted","outcomeTimestamp":"2026-12-13T10:00:00Z",)" +
           R"("acceptedSuggestions":[{"id":")" + id + R"("}]}]})";
  };
  const std::string feedback = service + "/feedback";
  EXPECT_EQ(postJson(daemon.address(), feedback, accepted(card, suggestion)).status, 200);
  // Another card's suggestion, or one never issued: the whole call is refused.
  const HttpReply foreign = postJson(daemon.address(), feedback, accepted(otherCard, suggestion));
  EXPECT_EQ(foreign.status, 422) << foreign.body;
  EXPECT_TRUE(nlohmann::json::parse(foreign.body)["error"].is_string());
  EXPECT_EQ(postJson(daemon.address(), feedback, accepted(card, "made-up")).status, 422);
  // A card from before a restart cannot be checked; its feedback is kept as sent.
  EXPECT_EQ(postJson(daemon.address(), feedback, accepted("forgotten", "any")).status, 200);
  const std::string m =
      httpCall(daemon.address(), {"GET", "/metrics", "", {{"Authorization", "Bearer t0k"}}}).body;
  EXPECT_NE(m.find("quorveld_cds_feedback_refused_total{reason=\"unknown_suggestion\"} 2\n"),
            std::string::npos)
      << m;
  // The daemon is stopped before its store is opened, so every row it acknowledged is read.
  daemon.stop(SIGTERM);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // Rows are read in insertion order by id. Each row pairs the card with its stored list of
  // accepted suggestion ids.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT card, accepted_suggestion_ids FROM feedback ORDER BY id",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(s) == SQLITE_ROW) {
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + " " +
                   reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  // Only the two accepted calls are stored, each with its suggestion ids as a JSON array. The two
  // refused calls left no row.
  EXPECT_EQ(rows,
            (std::vector<std::string>{card + " [\"" + suggestion + "\"]", "forgotten [\"any\"]"}));
  fs::remove_all(dir);
}

TEST(DaemonCdsActions, WrongAddressesStopTheDaemonAtStart) {
  // Each case holds arguments with a malformed link base or origin, or with a --cds- option
  // lacking --cds-data. Each must stop the daemon at start, exit status 64, with the given text on
  // standard error.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-link-base", "quorvel.example.org"},
       "--cds-link-base must be an absolute http:// or https:// URL"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-link-base", "https://q.example.org/?a=b"},
       "--cds-link-base must not have a query"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-cors-origin", "https://ehr.example.org/"},
       "--cds-cors-origin https://ehr.example.org/: must be scheme, host and port only"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-cors-origin", "*"},
       "--cds-cors-origin *: must start with http:// or https://"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-cors-origin", "https://EHR.example.org"},
       "in lower case"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-cors-origin", "https://ehr.example.org:0"},
       "port that is not a number from 1 to 65535"},
      {{"--cds-cors-origin", "https://ehr.example.org"}, "the --cds- options need --cds-data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The daemon is run once for each case; the case's message is matched as a substring of its
    // error output.
    const auto run = testing::runProgram(QUORVELD, c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace Quorvel_v4
