// Trusted CDS clients over HTTP: quorveld against tokens signed by an independent JOSE library
// (tests/interop/cds_client_tokens.mjs) and key sets published by an HTTPS server of the same
// kind (tests/interop/jwks_https_server.mjs, with a certificate made here by the openssl tool and
// trusted through --outbound-ca-file). Only tokens a trusted record signed for this service pass;
// the XML interface keeps its own token; a jku off the allow-list is never fetched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using testing::DaemonProcess;
using testing::HttpCall;
using testing::httpCall;
using testing::HttpReply;
using testing::readFile;
using testing::runProgram;

// Given both to the token script and to the daemon's --cds-public-url; the script's rows that
// expect 200 rely on the two being the same URL.
const std::string kPublicUrl = "https://cds.example.test";
// The feedback endpoint is this path with "/feedback" appended, as the case tables below build it.
const std::string kOrderSign = "/cds-services/quorvel-order-sign";
// Holds the Node scripts and their node_modules; interopReady looks for the jose package under it.
const std::string kInterop = std::string(QUORVEL_SOURCE_DIR) + "/tests/interop";

// Read afresh on each call; every orderSign sends this same body, so statuses differ only by the
// credential.
std::string workedExample() {
  return readFile(std::string(QUORVEL_SOURCE_DIR) + "/data/demo/cds-hooks/order-sign.json");
}

// Only paths under /cds-services get a JSON Content-Type, so /creators and /metrics go without
// one. An empty credential sends no Authorization header at all, which is how the rows "without a
// credential" are made.
HttpReply callWith(const std::string& at, const std::string& method, const std::string& path,
                   const std::string& credential, const std::string& body = "") {
  // The fourth member, the headers, starts empty and is filled only by the two lines below.
  HttpCall call{method, path, body, {}};
  if (path.starts_with("/cds-services")) call.headers["Content-Type"] = "application/json";
  if (!credential.empty()) call.headers["Authorization"] = "Bearer " + credential;
  return httpCall(at, call);
}

// An empty token means no Authorization header, not "Bearer " with nothing after it.
HttpReply orderSign(const std::string& at, const std::string& token) {
  return callWith(at, "POST", kOrderSign, token, workedExample());
}

// A fresh folder, removed with everything in it at the end.
class Folder {
 public:
  // mkdtemp replaces the XXXXXX in this local array in place; the result is stored in path_ before
  // the array goes out of scope.
  Folder() {
    char pattern[] = "/tmp/quorveld-jwt-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // Also removes what the token script and the publisher wrote here: keys, clients.json and the
  // request log.
  ~Folder() { std::filesystem::remove_all(path_); }
  // folder / "" gives the folder path with a trailing separator; the scripts take that form where
  // they need the folder itself.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Whether node and the interop client's packages are there; `why` says what is missing.
bool interopReady(std::string& why) {
  // QUORVEL_NODE is an empty string when node was not found at configure time.
  if (std::string(QUORVEL_NODE).empty()) {
    why = "node was not found when the build was configured";
    return false;
  }
  // jose is the package the token script needs; its absence means the npm install was not run.
  if (!std::filesystem::exists(kInterop + "/node_modules/jose")) {
    why = "tests/interop/node_modules is not installed (scripts/setup installs it)";
    return false;
  }
  return true;
}

// The keys, trusted-clients file and tokens of the interop client, made in `folder`; with
// `jkuBase`, the second record publishes its keys there.
nlohmann::json clientTokens(const Folder& folder, const std::string& jkuBase = "") {
  // The folder arrives with a trailing separator; the jku base is passed as a fourth argument only
  // when given.
  std::vector<std::string> args = {kInterop + "/cds_client_tokens.mjs", folder / "", kPublicUrl};
  if (!jkuBase.empty()) args.push_back(jkuBase);
  const auto run = runProgram(QUORVEL_NODE, args);
  // Throws instead of asserting, so the same helper works in SetUp and in the free test below;
  // googletest reports the exception as a failure of that test.
  if (run.code != 0) throw std::runtime_error("cds_client_tokens.mjs failed: " + run.err);
  // The tests read the members "calls", "discovery" and "jku" of this output.
  return nlohmann::json::parse(run.out);
}

// Each test gets a fresh folder and fresh tokens. SetUp must run before start(), because the
// clients.json that start() names is written by the token script.
class DaemonCdsJwt : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body.
    if (std::string why; !interopReady(why)) GTEST_SKIP() << why;
    tokens_ = clientTokens(folder_);
  }

  // Options in `more` are appended after the base set, e.g. --cds-discovery-open.
  DaemonProcess start(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--listen",         "127.0.0.1:0",      "--token",       "t0k",
        "--cds-data",       QUORVEL_DEMO_STORE, "--cds-clients", folder_ / "clients.json",
        "--cds-public-url", kPublicUrl,         "--threads",     "2"};
    args.insert(args.end(), more.begin(), more.end());
    return DaemonProcess(QUORVELD, args);
  }

  Folder folder_;
  nlohmann::json tokens_;
};

TEST_F(DaemonCdsJwt, OnlyTokensATrustedRecordSignedForTheServicePass) {
  DaemonProcess daemon = start();
  const std::string& at = daemon.address();
  for (const auto& row : tokens_["calls"]) {
    SCOPED_TRACE(row["name"].get<std::string>());
    const HttpReply r = orderSign(at, row["token"]);
    ASSERT_EQ(r.status, row["status"].get<int>()) << r.body;
    // at() throws when the header is missing, so an absent WWW-Authenticate fails the test by
    // exception.
    if (r.status == 401) {
      EXPECT_EQ(r.body, "{\"error\":\"unauthorized\"}");
      EXPECT_EQ(r.headers.at("www-authenticate"), "Bearer");
    } else {
      EXPECT_FALSE(nlohmann::json::parse(r.body)["cards"].empty()) << r.body;
    }
  }
  // Three refusals the script's rows do not make: no Authorization header at all, a credential
  // with no dots, and a three-part one of more than 20000 characters.
  EXPECT_EQ(orderSign(at, "").status, 401);
  EXPECT_EQ(orderSign(at, "not-a-token").status, 401);
  EXPECT_EQ(orderSign(at, std::string(20000, 'a') + ".b.c").status, 401);

  // Each refusal is counted by its reason, and no token reaches the log.
  const std::string metrics = callWith(at, "GET", "/metrics", "t0k").body;
  // Only checks that a counter series exists for each reason, matching up to the reason name; its
  // count is not checked.
  for (const char* reason :
       {"replayed", "expired", "audience", "algorithm", "unknown_kid", "no_kid", "key_mismatch",
        "signature", "issuer", "claims", "issued_in_future", "not_yet_valid", "jku_not_allowed",
        "no_token", "too_large", "malformed"}) {
    EXPECT_NE(metrics.find(std::string("quorveld_cds_jwt_refused_total{reason=\"") + reason),
              std::string::npos)
        << reason << "\n"
        << metrics;
  }
  const std::string log = daemon.log();
  EXPECT_NE(log.find("\"event\":\"cds-jwt-refused\""), std::string::npos) << log;
  // For each token, the log must hold neither header.payload (all before the last dot) nor the
  // first 40 characters of its signature.
  for (const auto& row : tokens_["calls"]) {
    const std::string token = row["token"];
    const std::string signature = token.substr(token.rfind('.') + 1);
    EXPECT_EQ(log.find(token.substr(0, token.rfind('.'))), std::string::npos) << row["name"];
    // An empty signature is skipped because find("") always succeeds at position 0 and would fail
    // the check.
    if (!signature.empty()) {
      EXPECT_EQ(log.find(signature.substr(0, 40)), std::string::npos) << row["name"];
    }
  }
}

TEST_F(DaemonCdsJwt, TheXmlInterfaceKeepsTheAccessTokenAndTheServiceTakesOnlyJwts) {
  DaemonProcess daemon = start();
  const std::string& at = daemon.address();
  // A token the script made for discovery; the feedback row uses its own "feedback" token.
  const std::string jwt = tokens_["discovery"]["valid"];
  const struct {
    const char* label;
    std::string method, path, credential;
    int status;
  } cases[] = {
      {"XML interface, access token", "POST", "/creators", "t0k", 201},
      {"XML interface, a trusted JWT", "POST", "/creators", jwt, 401},
      {"a call with the access token", "POST", kOrderSign, "t0k", 401},
      {"discovery with the access token", "GET", "/cds-services", "t0k", 401},
      {"discovery without a credential", "GET", "/cds-services", "", 401},
      {"discovery with a trusted JWT", "GET", "/cds-services", jwt, 200},
      {"feedback with the access token", "POST", kOrderSign + "/feedback", "t0k", 401},
      {"feedback with a trusted JWT", "POST", kOrderSign + "/feedback",
       tokens_["discovery"]["feedback"], 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every row sends the same {"feedback":[]} body, GETs included; only the feedback rows read
    // it.
    EXPECT_EQ(callWith(at, c.method, c.path, c.credential, "{\"feedback\":[]}").status, c.status);
  }
}

TEST_F(DaemonCdsJwt, DiscoveryMayBeOpenWhileCallsStillNeedAJwt) {
  DaemonProcess daemon = start({"--cds-discovery-open"});
  const std::string& at = daemon.address();
  EXPECT_EQ(callWith(at, "GET", "/cds-services", "").status, 200);
  EXPECT_EQ(orderSign(at, "").status, 401);
  EXPECT_EQ(callWith(at, "POST", kOrderSign + "/feedback", "", "{\"feedback\":[]}").status, 401);
  // Relies on the script listing a token that passes as its first "calls" row.
  EXPECT_EQ(orderSign(at, tokens_["calls"][0]["token"]).status, 200);
}

TEST_F(DaemonCdsJwt, TrustedClientsAreACredentialForListeningBeyondLoopback) {
  // No --token is given, so trusted clients are the only credential; that is what lets the daemon
  // listen on every address.
  DaemonProcess daemon(QUORVELD, {"--listen", "0.0.0.0:0", "--cds-data", QUORVEL_DEMO_STORE,
                                  "--cds-clients", folder_ / "clients.json", "--cds-public-url",
                                  kPublicUrl, "--data-dir", folder_ / "", "--threads", "2",
                                  "--behind-tls-proxy"});
  const std::string at = "127.0.0.1" + daemon.address().substr(daemon.address().rfind(':'));
  EXPECT_EQ(orderSign(at, tokens_["calls"][0]["token"]).status, 200);
  // Nothing is a credential for the rest, so nobody reaches it from beyond this machine.
  EXPECT_EQ(callWith(at, "POST", "/creators", "").status, 401);
  // A JWT from the script, whatever it gets at the service, is never a credential for the XML
  // interface.
  EXPECT_EQ(callWith(at, "POST", "/creators", tokens_["calls"][2]["token"]).status, 401);
}

TEST_F(DaemonCdsJwt, AWrongTrustedClientsFileStopsTheDaemonAtStart) {
  // The ofstream temporary is flushed and closed at the end of its statement, before the daemon
  // reads the file.
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
    return folder_ / name;
  };
  const struct {
    const char* label;
    std::string file;
    const char* message;
  } cases[] = {
      {"missing", folder_ / "missing.json", "cannot read"},
      {"not JSON", write("a.json", "{\"clients\": ["), "not JSON"},
      {"unknown member",
       write("b.json", R"({"clients":[{"iss":"x","jwksFile":"jwks.json","kid":1}]})"),
       "unknown member"},
      {"no key set", write("c.json", R"({"clients":[{"iss":"x"}]})"), "no key set"},
      {"two key sets",
       write("d.json", R"({"clients":[{"iss":"x","jwksFile":"jwks.json","jku":"https://a/k"}]})"),
       "give its key set once"},
      {"a jku over http", write("e.json", R"({"clients":[{"iss":"x","jku":"http://a/k"}]})"),
       "https URL"},
      {"a prefix that could stretch to another host",
       write("f.json", R"({"clients":[{"iss":"x","jkuAllowed":["https://ehr.example*"]}]})"),
       "a folder URL ending in"},
      {"a key set without a usable key",
       write(
           "g.json",
           R"({"clients":[{"iss":"x","jwks":{"keys":[{"kty":"oct","k":"c2VjcmV0","kid":"h"}]}}]})"),
       "no EC P-384 or RSA signature key"},
      {"an issuer twice",
       write("h.json", R"({"clients":[{"iss":"x","jwksFile":"jwks.json"},)"
                       R"({"iss":"x","jwksFile":"jwks.json"}]})"),
       "listed twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Run directly rather than as a DaemonProcess, since the daemon is expected to exit at start
    // and report on stderr.
    const auto run =
        runProgram(QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE,
                              "--cds-clients", c.file, "--cds-public-url", kPublicUrl});
    // Exit code 1 marks a bad file; bad combinations of options exit with 64 instead, as the next
    // test expects.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(DaemonCdsJwt, TheOptionsOfTrustedClientsNeedEachOther) {
  // Written by SetUp and valid, so each row fails only because of its options.
  const std::string clients = folder_ / "clients.json";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-clients", clients}, "needs --cds-public-url"},
      {{"--cds-clients", clients, "--cds-public-url", kPublicUrl}, "need --cds-data"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-discovery-open", "--cds-jwt-clock-skew", "5"},
       "need --cds-clients"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-clients", clients, "--cds-public-url",
        "ftp://cds.example.test"},
       "an http or https URL"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-clients", clients, "--cds-public-url",
        kPublicUrl + "?x"},
       "without query"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-clients", clients, "--cds-public-url", kPublicUrl,
        "--cds-jwt-clock-skew", "61"},
       "from 0 to 60"},
      {{"--cds-data", QUORVEL_DEMO_STORE, "--cds-clients", clients, "--cds-public-url", kPublicUrl,
        "--cds-jwks-cache-seconds", "0"},
       "from 1 to 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto run = runProgram(QUORVELD, c.args);
    // 64 here, not the 1 of a bad trusted-clients file.
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The record's key sets at jku URLs, on an HTTPS server the daemon trusts through
// --outbound-ca-file: fetched only from allowed URLs, kept, fetched again for a key the record
// added, but not again for every unknown kid or new URL (the rows follow each other well within
// the 30 seconds between such fetches).
TEST(DaemonCdsJku, KeySetsAreFetchedOnlyFromAllowedJkusAndNotOnEveryUnknownKid) {
  // A free test rather than the fixture: its tokens need the publisher's address, known only after
  // the publisher starts.
  if (std::string why; !interopReady(why)) GTEST_SKIP() << why;
  Folder folder;
  const auto certificate =
      runProgram("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", folder / "key.pem", "-out", folder / "cert.pem", "-days", "1", "-subj",
                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_EQ(certificate.code, 0) << certificate.err;
  // The publisher writes one line to this file for each request it serves; its count of newlines
  // is the number of fetches so far.
  const std::string requests = folder / "requests.log";
  // DaemonProcess runs the Node publisher here; its address() becomes the jku base given to the
  // token script.
  DaemonProcess publisher(QUORVEL_NODE, {kInterop + "/jwks_https_server.mjs", folder / "cert.pem",
                                         folder / "key.pem", folder / "", requests});
  const nlohmann::json tokens = clientTokens(folder, "https://" + publisher.address());
  DaemonProcess daemon(
      QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE, "--cds-clients",
                 folder / "clients.json", "--cds-public-url", kPublicUrl, "--outbound-ca-file",
                 folder / "cert.pem", "--threads", "2"});
  // Running total of the fetches the rows expect; each row adds its own "fetches".
  std::size_t fetches = 0;
  for (const auto& row : tokens["jku"]) {
    SCOPED_TRACE(row["name"].get<std::string>());
    // A rotating row first overwrites the published key set with the next one, so its new kid can
    // be verified only after a fresh fetch.
    if (row["rotate"].get<bool>()) {
      std::filesystem::copy_file(folder / "keys/next.json", folder / "keys/jwks.json",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const HttpReply r = orderSign(daemon.address(), row["token"]);
    EXPECT_EQ(r.status, row["status"].get<int>()) << r.body;
    fetches += row["fetches"].get<std::size_t>();
    const std::string seen = readFile(requests);
    // Checked after every row, so an extra or missing fetch is tied to the row that caused it.
    EXPECT_EQ(static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n')), fetches)
        << seen;
  }
  // Three fetches in all across the rows, in this order.
  EXPECT_EQ(readFile(requests),
            "GET /keys/jwks.json\nGET /rotated/jwks.json\nGET /keys/jwks.json\n");

  // Without the test's authority the publisher is not trusted: nothing is fetched.
  DaemonProcess untrusting(
      QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE, "--cds-clients",
                 folder / "clients.json", "--cds-public-url", kPublicUrl, "--threads", "2"});
  // Row 4 is taken as a token with an allowed jku; the assert below makes sure it passed at the
  // first daemon.
  const nlohmann::json& allowed = tokens["jku"][4];
  ASSERT_EQ(allowed["status"], 200);
  // This daemon has no --outbound-ca-file, so it cannot trust the publisher's certificate and the
  // token cannot be verified.
  EXPECT_EQ(orderSign(untrusting.address(), allowed["token"]).status, 401);
  EXPECT_NE(untrusting.log().find("\"event\":\"cds-jwks-fetch-failed\""), std::string::npos)
      << untrusting.log();
  // The log is unchanged: the failed fetch made no request the publisher recorded.
  EXPECT_EQ(readFile(requests),
            "GET /keys/jwks.json\nGET /rotated/jwks.json\nGET /keys/jwks.json\n");
}

}  // namespace
}  // namespace Quorvel_v4
