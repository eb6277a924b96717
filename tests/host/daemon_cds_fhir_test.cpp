// The CDS Hooks service as a health record uses it, end to end: a real quorveld answering the
// demonstration order-sign call (a pregnant patient with a gastric ulcer) while it fetches what
// the call lacks from a real FHIR R4 server (tests/interop/fhir_server.mjs, in memory, holding
// the same patient as the call's prefetch, tests/interop/showcase-patient.json). Over plain HTTP
// on loopback and over HTTPS; a record whose own search failed, one that leaves keys out, one
// that gives a wrong token, a slow one and a paginating one; and one call with everything a
// record in production has on: the daemon over TLS, a JWT the record signed, the FHIR server
// over HTTPS. Whatever happens, the record's FHIR access token never reaches the daemon's log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cds/fhir_call.h"
#include "common/run_program.h"
#include "host/daemon_process.h"
#include "host/fhir_server_process.h"
#include "host/http_client.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::DaemonProcess;
using testing::FhirServerProcess;
using testing::HttpReply;
using testing::runProgram;
using Clock = std::chrono::steady_clock;

constexpr const char* kDaemonToken = "t0k";
// The record's token for its FHIR server; distinctive, so that the log is searched for it.
constexpr const char* kFhirToken = "fhir-e2e-access-7f3a91c2d8";
constexpr const char* kWrongFhirToken = "fhir-e2e-wrong-0b6e44a1f9";
constexpr const char* kOrderSign = "/cds-services/quorvel-order-sign";
constexpr const char* kUlcer = "Contraindicated interaction with Peptic ulcer";
const std::string kPublicUrl = "https://cds.example.test";

std::string source(const std::string& path) {
  return std::string(QUORVEL_SOURCE_DIR) + "/" + path;
}

json demoCall() {
  return json::parse(testing::readFile(source("data/demo/cds-hooks/order-sign.json")));
}

// The call names the record's FHIR server and a token for it, as CDS Hooks 2.0 has it.
void withServer(json& call, const std::string& base, const std::string& token = kFhirToken) {
  testing::withFhirServer(call, base, token);
}

const json& kSearchFailed = testing::searchFailed();

HttpReply orderSign(const DaemonProcess& daemon, const json& call) {
  return testing::httpCall(daemon.address(),
                           {"POST",
                            kOrderSign,
                            call.dump(),
                            {{"Content-Type", "application/json"},
                             {"Authorization", std::string("Bearer ") + kDaemonToken}}});
}

json cardsOf(const std::string& body) {
  return json::parse(body).at("cards");
}

const json* notScreenedCard(const json& cards) {
  for (const json& card : cards) {
    if (card["source"]["topic"]["code"] == "not-screened") return &card;
  }
  return nullptr;
}

bool hasCard(const json& cards, const std::string& indicator, const std::string& summary) {
  return std::any_of(cards.begin(), cards.end(), [&](const json& card) {
    return card["indicator"] == indicator &&
           card["summary"].get<std::string>().starts_with(summary);
  });
}

// What the cards say, without their fresh uuids: (indicator, kind, summary), sorted.
std::vector<std::tuple<std::string, std::string, std::string>> findings(const json& cards) {
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  for (const json& card : cards)
    out.emplace_back(card["indicator"], card["source"]["topic"]["code"], card["summary"]);
  std::sort(out.begin(), out.end());
  return out;
}

// The FHIR server's count of searches since the last call (which starts it again).
int searchesSince(const FhirServerProcess& server) {
  const HttpReply r =
      testing::httpGet("127.0.0.1:" + std::to_string(server.port()), "/_stats?reset");
  const json stats = json::parse(r.body);
  for (const json& p : stats["parameter"]) {
    if (p["name"] == "requests") return p["valueInteger"];
  }
  return -1;
}

void expectNoFhirTokenIn(const DaemonProcess& daemon) {
  const std::string log = daemon.log();
  EXPECT_EQ(log.find(kFhirToken), std::string::npos) << log;
  EXPECT_EQ(log.find(kWrongFhirToken), std::string::npos) << log;
}

std::vector<std::string> daemonArgs(std::vector<std::string> more) {
  std::vector<std::string> args = {"--listen",   "127.0.0.1:0",      "--token",   kDaemonToken,
                                   "--cds-data", QUORVEL_DEMO_STORE, "--threads", "2"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A fresh folder, removed with everything in it at the end.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/quorveld-cds-fhir-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

class DaemonCdsFhir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!FhirServerProcess::available(why)) GTEST_SKIP() << why;
    fhir_ = std::make_unique<FhirServerProcess>(kFhirToken);
  }

  // A test certificate authority and a certificate it signed for localhost and 127.0.0.1
  // (tests/host/make_test_certificate.sh) in certificates_; skips without openssl.
  void makeCertificates() {
    if (std::string(QUORVEL_OPENSSL).empty()) GTEST_SKIP() << "no openssl program";
    const auto made =
        runProgram("/bin/sh", {source("tests/host/make_test_certificate.sh"), certificates_ / ""});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  // The options that make fhir_server.mjs serve HTTPS with that certificate.
  std::vector<std::string> httpsServerOptions() const {
    return {"--cert", certificates_ / "server.pem", "--key", certificates_ / "server.key"};
  }

  std::unique_ptr<FhirServerProcess> fhir_;
  Folder certificates_;
};

TEST_F(DaemonCdsFhir, WhatTheRecordLacksIsFetchedFromItsFhirServer) {
  // An ample budget: a busy machine never runs out of it where a row expects every key.
  DaemonProcess daemon(
      QUORVELD, daemonArgs({"--cds-fhir-allow-http-loopback", "--cds-fhir-budget-ms", "20000"}));
  const HttpReply full = orderSign(daemon, demoCall());
  ASSERT_EQ(full.status, 200) << full.body;
  const json fullCards = cardsOf(full.body);
  ASSERT_TRUE(hasCard(fullCards, "critical", kUlcer)) << full.body;
  ASSERT_EQ(notScreenedCard(fullCards), nullptr) << full.body;

  const auto drop = [](std::vector<std::string> keys) {
    return [keys](json& call) {
      for (const std::string& k : keys)
        call["prefetch"].erase(k);
    };
  };
  const std::string answered401 = "the record's FHIR server answered 401";
  const struct {
    const char* label;
    std::function<void(json&)> change;
    bool server;  // the call names the FHIR server
    std::string token;
    int searches;  // what the FHIR server is asked
    // Each key not screened and why; none: the cards are those of the full prefetch.
    std::vector<std::pair<std::string, std::string>> gaps;
  } cases[] = {
      {"the record's own search failed, no FHIR server",
       [](json& c) { c["prefetch"]["conditions"] = kSearchFailed; },
       false,
       kFhirToken,
       0,
       {{"conditions", "the record could not search them"}}},
      {"the record's own search failed, its FHIR server answers",
       [](json& c) { c["prefetch"]["conditions"] = kSearchFailed; },
       true,
       kFhirToken,
       1,
       {}},
      {"three keys not sent, fetched",
       drop({"conditions", "allergies", "medications"}),
       true,
       kFhirToken,
       3,
       {}},
      {"three keys not sent, the FHIR server refuses the token",
       drop({"conditions", "allergies", "medications"}),
       true,
       kWrongFhirToken,
       0,
       {{"conditions", answered401}, {"allergies", answered401}, {"medications", answered401}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json call = demoCall();
    c.change(call);
    if (c.server) withServer(call, fhir_->base(), c.token);
    searchesSince(*fhir_);
    const HttpReply r = orderSign(daemon, call);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(searchesSince(*fhir_), c.searches);
    const json cards = cardsOf(r.body);
    const json* gapCard = notScreenedCard(cards);
    if (c.gaps.empty()) {
      EXPECT_EQ(gapCard, nullptr) << r.body;
      EXPECT_EQ(findings(cards), findings(fullCards)) << r.body;
      continue;
    }
    // The ulcer was not screened, and the card says so; the rest was.
    EXPECT_FALSE(hasCard(cards, "critical", kUlcer)) << r.body;
    EXPECT_TRUE(hasCard(cards, "warning", "Major interaction: Warfarin")) << r.body;
    ASSERT_NE(gapCard, nullptr) << r.body;
    EXPECT_EQ((*gapCard)["indicator"], "info");
    const std::string summary = (*gapCard)["summary"];
    const std::string detail = (*gapCard)["detail"];
    EXPECT_TRUE(summary.starts_with("Not screened: " + c.gaps[0].first + " (" + c.gaps[0].second))
        << summary;
    for (const auto& [key, why] : c.gaps)
      EXPECT_NE(detail.find("**" + key + ":** " + why), std::string::npos) << detail;
  }
  expectNoFhirTokenIn(daemon);
}

// A record that does not answer within the budget: the call is answered without what it lacks,
// long before the record would have answered or the request timeout ended it.
TEST_F(DaemonCdsFhir, ASlowRecordCostsTheCallOnlyTheBudget) {
  DaemonProcess daemon(
      QUORVELD, daemonArgs({"--cds-fhir-allow-http-loopback", "--cds-fhir-budget-ms", "200"}));
  json call = demoCall();
  call["prefetch"].erase("conditions");
  withServer(call, fhir_->base() + "/_delay=20000");
  const Clock::time_point start = Clock::now();
  const HttpReply r = orderSign(daemon, call);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
  ASSERT_EQ(r.status, 200) << r.body;
  const json cards = cardsOf(r.body);
  EXPECT_FALSE(hasCard(cards, "critical", kUlcer)) << r.body;
  const json* gapCard = notScreenedCard(cards);
  ASSERT_NE(gapCard, nullptr) << r.body;
  EXPECT_EQ((*gapCard)["summary"],
            "Not screened: conditions (the record's FHIR server did not answer within 200 ms)");
  expectNoFhirTokenIn(daemon);
}

// A server that sends one condition a page: the service follows the `next` link to the end.
TEST_F(DaemonCdsFhir, FollowsTheRecordsPagesToTheEnd) {
  // The showcase patient with a second record of the ulcer, so that conditions take two pages;
  // the service screens conditions of one code once, so the cards stay those of the call.
  json bundle = json::parse(testing::readFile(FhirServerProcess::defaultBundle()));
  json again;
  for (const json& entry : bundle["entry"]) {
    if (entry["resource"]["resourceType"] == "Condition") again = entry;
  }
  again["resource"]["id"] = "ulcer-2019";
  bundle["entry"].push_back(again);
  Folder folder;
  std::ofstream(folder / "two-pages.json") << bundle.dump();
  FhirServerProcess paging(kFhirToken, {"--page-size", "1"}, folder / "two-pages.json");

  DaemonProcess daemon(
      QUORVELD, daemonArgs({"--cds-fhir-allow-http-loopback", "--cds-fhir-budget-ms", "20000"}));
  const json fullCards = cardsOf(orderSign(daemon, demoCall()).body);
  json call = demoCall();
  call["prefetch"].erase("conditions");
  withServer(call, paging.base());
  searchesSince(paging);
  const HttpReply r = orderSign(daemon, call);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(searchesSince(paging), 2);  // the first page and its next
  const json cards = cardsOf(r.body);
  EXPECT_EQ(notScreenedCard(cards), nullptr) << r.body;
  EXPECT_TRUE(hasCard(cards, "critical", kUlcer)) << r.body;
  EXPECT_EQ(findings(cards), findings(fullCards)) << r.body;
  expectNoFhirTokenIn(daemon);
}

// Without the loopback setting only https reaches a FHIR server, trusted through the outbound CA
// file.
TEST_F(DaemonCdsFhir, FetchesOverHttpsFromAServerTheOutboundCaFileTrusts) {
  makeCertificates();
  if (HasFatalFailure() || IsSkipped()) return;
  FhirServerProcess secure(kFhirToken, httpsServerOptions());
  ASSERT_TRUE(secure.base().starts_with("https://")) << secure.base();
  DaemonProcess daemon(QUORVELD, daemonArgs({"--outbound-ca-file", certificates_ / "ca.pem",
                                             "--cds-fhir-budget-ms", "20000"}));
  const struct {
    const char* label;
    std::string base;
    const char* gap;  // nullptr: fetched
  } cases[] = {
      {"https, trusted", secure.base(), nullptr},
      {"plain http on loopback, not allowed", fhir_->base(),
       "Not screened: conditions (the record's FHIR server address is not https)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json call = demoCall();
    call["prefetch"].erase("conditions");
    withServer(call, c.base);
    const HttpReply r = orderSign(daemon, call);
    ASSERT_EQ(r.status, 200) << r.body;
    const json cards = cardsOf(r.body);
    EXPECT_EQ(hasCard(cards, "critical", kUlcer), c.gap == nullptr) << r.body;
    const json* gapCard = notScreenedCard(cards);
    if (c.gap == nullptr) {
      EXPECT_EQ(gapCard, nullptr) << r.body;
    } else {
      ASSERT_NE(gapCard, nullptr) << r.body;
      EXPECT_EQ((*gapCard)["summary"], c.gap);
    }
  }
  expectNoFhirTokenIn(daemon);
}

// A call as a record in production sends it: to the daemon over HTTPS, signed by the record
// (RS384, its key in the trusted-clients file), without the conditions, which the service
// fetches from the record's FHIR server over HTTPS. curl is the record's HTTP client; ajv checks
// the answer against the response schema the service promises.
TEST_F(DaemonCdsFhir, ARealRecordsCallWithEverythingOn) {
  makeCertificates();
  if (HasFatalFailure() || IsSkipped()) return;
  const Folder& files = certificates_;
  const auto made = runProgram(
      QUORVEL_NODE,
      {std::string(QUORVEL_INTEROP_DIR) + "/cds_client_tokens.mjs", files / "", kPublicUrl});
  ASSERT_EQ(made.code, 0) << made.err;
  std::string jwt;
  const json tokens = json::parse(made.out);
  for (const json& row : tokens["calls"]) {
    if (row["name"] == "valid RS384") jwt = row["token"];
  }
  ASSERT_FALSE(jwt.empty()) << "cds_client_tokens.mjs made no valid RS384 token";

  FhirServerProcess secure(kFhirToken, httpsServerOptions());
  DaemonProcess daemon(
      QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE, "--threads", "2",
                 "--tls-cert", files / "server.pem", "--tls-key", files / "server.key",
                 "--cds-clients", files / "clients.json", "--cds-public-url", kPublicUrl,
                 "--outbound-ca-file", files / "ca.pem", "--cds-fhir-budget-ms", "20000"});
  json call = demoCall();
  call["prefetch"].erase("conditions");
  withServer(call, secure.base());
  const auto sent =
      runProgram("/usr/bin/env",
                 {"curl", "-sS", "-m", "30", "-w", "\n%{http_code}", "--cacert", files / "ca.pem",
                  "-H", "Authorization: Bearer " + jwt, "-H", "Content-Type: application/json",
                  "--data-binary", "@-", "https://" + daemon.address() + kOrderSign},
                 call.dump());
  ASSERT_EQ(sent.code, 0) << sent.err;
  const std::size_t end = sent.out.rfind('\n');
  ASSERT_NE(end, std::string::npos) << sent.out;
  ASSERT_EQ(sent.out.substr(end + 1), "200") << sent.out;
  const std::string body = sent.out.substr(0, end);
  const json cards = cardsOf(body);
  EXPECT_TRUE(hasCard(cards, "critical", kUlcer)) << body;
  EXPECT_EQ(notScreenedCard(cards), nullptr) << body;

  // Every card, suggestion and action as the response schema has them.
  const char* const validate = R"(
    const [dir, schemaFile] = process.argv.slice(1);
    const Ajv = require('node:module').createRequire(dir + '/package.json')('ajv').default;
    const schema = JSON.parse(require('node:fs').readFileSync(schemaFile, 'utf8'));
    const check = new Ajv({ allErrors: true, strict: true, strictTypes: false,
                            strictRequired: false }).compile(schema);
    if (!check(JSON.parse(require('node:fs').readFileSync(0, 'utf8')))) {
      console.error(JSON.stringify(check.errors, null, 1));
      process.exit(1);
    })";
  const auto checked = runProgram(
      QUORVEL_NODE,
      {"-e", validate, QUORVEL_INTEROP_DIR, source("tests/cds/cds-hooks-response.schema.json")},
      body);
  EXPECT_EQ(checked.code, 0) << checked.err << checked.out;
  expectNoFhirTokenIn(daemon);
  EXPECT_EQ(daemon.log().find(jwt.substr(jwt.rfind('.') + 1)), std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
