// quorveld against hostile HTTP clients: malformed request lines and header fields, bodies too
// large or cut short, idle and trickling connections, wrong methods, paths and identifiers, and
// missing tokens. Each case is sent as raw bytes to a daemon running as a separate process; it
// must end in a clear refusal (or, where HTTP allows no answer, a closed connection), and the
// daemon must go on serving /healthz and engine requests on a real server.
//
// Tests that pin behaviour the daemon does not have yet are skipped with the reason; set
// QUORVEL_RUN_KNOWN_GAPS=1 to run them anyway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"
#include "daemon_process.h"
#include "demo_detail.h"
#include "http_client.h"
#include "raw_connection.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::DaemonProcess;
using testing::httpCall;
using testing::jsonField;
using testing::kDetailRequest;
using testing::RawAnswer;
using testing::RawConnection;
using testing::urlPath;

constexpr const char* kInitialize =
    "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";
constexpr const char* kToken = "s3cret-Token";
// Large enough for the requests above, small enough to pass cheaply.
constexpr std::size_t kMaxBody = 1024;

// As an accepted outcome: the daemon closed the connection without answering.
constexpr int kClosed = 0;

bool knownGapsSkipped() {
  return std::getenv("QUORVEL_RUN_KNOWN_GAPS") == nullptr;
}

// A request as a well-behaved client writes it, with `headers` (each line ending in CRLF) after
// Host, and a Content-Length whenever there is a body or the method is POST.
std::string httpRequest(const std::string& method, const std::string& target,
                        const std::string& headers, const std::string& body = "") {
  std::string out = method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + headers;
  if (!body.empty() || method == "POST") {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return out + "\r\n" + body;
}

// One hostile request and what may come of it. `closes`: after answering, the daemon must close
// the connection, since the bytes after a broken request cannot be trusted to start a new one.
struct Case {
  std::string name;
  std::string bytes;
  std::vector<int> accepted;
  bool closes;
};

class HttpHostilityTest : public ::testing::Test {
 protected:
  // Starts quorveld on a loopback port with `options` (and the token when `withToken`), then
  // makes a creator and a server on the demonstration data through it.
  void start(const std::vector<std::string>& options, bool withToken = false) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--threads",
                                     "2",        "--max-body",  std::to_string(kMaxBody)};
    if (withToken) {
      args.insert(args.end(), {"--token", kToken});
      auth_ = "Authorization: Bearer "s + kToken + "\r\n";
      authHeaders_ = {{"Authorization", "Bearer "s + kToken}};
    }
    args.insert(args.end(), options.begin(), options.end());
    daemon_ = std::make_unique<DaemonProcess>(QUORVELD, args);
    at_ = daemon_->address();
    const auto creator = httpCall(at_, {"POST", "/creators", "", authHeaders_});
    ASSERT_EQ(creator.status, 201) << creator.body;
    creator_ = "/creators/" + urlPath(jsonField(creator.body, "creator"));
    const auto server = httpCall(at_, {"POST", creator_ + "/servers", kInitialize, authHeaders_});
    ASSERT_EQ(server.status, 200) << server.body;
    guid_ = jsonField(server.body, "guid");
    server_ = creator_ + "/servers/" + urlPath(guid_);
  }

  // A request carrying the token when the daemon asks for one.
  std::string request(const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& headers = "") const {
    return httpRequest(method, target, auth_ + headers, body);
  }

  // A normal GET /healthz and a Detail request on the server both answer correctly.
  void expectServing() const {
    try {
      const auto health = httpCall(at_, {"GET", "/healthz", "", authHeaders_});
      EXPECT_EQ(health.status, 200);
      EXPECT_EQ(health.body, "ok\n");
      const auto detail = httpCall(at_, {"POST", server_ + "/xml", kDetailRequest, authHeaders_});
      EXPECT_EQ(detail.status, 200) << detail.body;
      EXPECT_NE(jsonField(detail.body, "result").find("name=\"Warfarin Demofarm 5 mg tablets\""),
                std::string::npos)
          << detail.body;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the daemon no longer serves: " << error.what() << "\n" << daemon_->log();
    }
  }

  // Sends the case's bytes on a fresh connection and checks what came of them, then that the
  // daemon still serves others.
  void expectOutcome(const Case& c) const {
    SCOPED_TRACE(c.name);
    {
      RawConnection connection(at_);
      // A daemon that refuses early may stop reading; what matters is what it answers.
      connection.send(c.bytes);
      const RawAnswer answer = connection.readAnswer();
      EXPECT_FALSE(answer.timedOut) << "neither an answer nor a close";
      const bool accepted =
          std::find(c.accepted.begin(), c.accepted.end(), answer.status) != c.accepted.end();
      EXPECT_TRUE(accepted) << "status " << answer.status << " " << answer.body;
      if (accepted && c.closes && answer.status != kClosed) {
        EXPECT_TRUE(connection.closedWithin(5s)) << "the connection stayed open after it";
      }
    }
    expectServing();
  }

  // A request to the server declaring 200 bytes of body and carrying the first 9.
  std::string cutShort() const {
    return "POST " + server_ + "/xml HTTP/1.1\r\nHost: test\r\n" + auth_ +
           "Content-Length: 200\r\n\r\n<Request>";
  }

  std::string metrics() const { return httpCall(at_, {"GET", "/metrics", "", authHeaders_}).body; }

  std::unique_ptr<DaemonProcess> daemon_;
  std::string at_;
  std::string auth_;  // the Authorization line, when the daemon has a token
  std::map<std::string, std::string> authHeaders_;
  std::string creator_, guid_, server_;  // paths, and the server's GUID as the daemon gave it
};

TEST_F(HttpHostilityTest, MalformedRequestLinesAndFieldsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const std::string host = "Host: test\r\n";
  const std::vector<Case> cases = {
      // Request lines. A line that is not HTTP at all may get no answer.
      {"binary garbage", "\x16\x03\x01\x02\x00 not HTTP at all\r\n\r\n"s, {400, kClosed}, true},
      {"one word", "HELLO\r\n\r\n", {400, kClosed}, true},
      {"no version", "GET /healthz\r\n" + host + "\r\n", {400}, true},
      {"version not HTTP", "GET /healthz HTTX/1.1\r\n" + host + "\r\n", {400}, true},
      {"version without digits", "GET /healthz HTTP/1.x\r\n" + host + "\r\n", {400}, true},
      // A major version the daemon does not speak has its own status.
      {"version 2 in plain text", "GET /healthz HTTP/2.0\r\n" + host + "\r\n", {505}, true},
      {"version 9.9", "GET /healthz HTTP/9.9\r\n" + host + "\r\n", {505}, true},
      {"target past the connection's memory",
       "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       {414},
       true},
      {"NUL in the target", "GET /heal\0thz HTTP/1.1\r\n"s + host + "\r\n", {400, 404}, false},
      {"method that is not a token",
       "G@T /healthz HTTP/1.1\r\n" + host + "\r\n",
       {400, 405},
       false},
      // Header fields.
      {"field without a colon",
       "GET /healthz HTTP/1.1\r\n" + host + "NoColonHere\r\n\r\n",
       {400},
       true},
      {"NUL in a field name",
       "GET /healthz HTTP/1.1\r\n"s + host + "X-\0Probe: 1\r\n\r\n"s,
       {400},
       true},
      // A whitespace-led line before the first field may be refused or ignored; a folded
      // field may be refused or joined to the line before.
      {"whitespace-led line before the first field",
       "GET /healthz HTTP/1.1\r\n folded: x\r\n" + host + "\r\n",
       {400, 200},
       false},
      {"field folded onto a second line",
       "GET /healthz HTTP/1.1\r\n" + host + "X-Probe: a\r\n  continued\r\n\r\n",
       {400, 200},
       false},
      {"5000 fields",
       [&] {
         std::string bytes = "GET /healthz HTTP/1.1\r\n" + host;
         for (int i = 0; i < 5000; ++i)
           bytes += "X-Probe-" + std::to_string(i) + ": v\r\n";
         return bytes + "\r\n";
       }(),
       {431},
       true},
      {"one 40000-byte field",
       "GET /healthz HTTP/1.1\r\n" + host + "X-Probe: " + std::string(40000, 'v') + "\r\n\r\n",
       {431},
       true},
      // Framing.
      {"Content-Length not a number",
       "POST /creators HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n",
       {400},
       true},
      {"negative Content-Length",
       "POST /creators HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
       {400},
       true},
      {"chunk size not hexadecimal",
       "POST /creators HTTP/1.1\r\n" + host +
           "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
       {400},
       true},
  };
  for (const Case& c : cases)
    expectOutcome(c);
}

TEST_F(HttpHostilityTest, BodiesOverTheLimitAreRefusedOrCutOff) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const std::string over(kMaxBody + 1, 'x');
  const std::vector<Case> cases = {
      {"declared over --max-body, no body sent",
       "POST /creators HTTP/1.1\r\nHost: test\r\nContent-Length: " + std::to_string(kMaxBody + 1) +
           "\r\n\r\n",
       {413},
       true},
      {"declared over --max-body, body sent", request("POST", server_ + "/xml", over), {413}, true},
      {"declared a gigabyte",
       "POST /creators HTTP/1.1\r\nHost: test\r\nContent-Length: 1073741824\r\n\r\n",
       {413},
       true},
      {"declared past 64 bits",
       "POST /creators HTTP/1.1\r\nHost: test\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       {400, 413},
       true},
      // The limit itself is allowed.
      {"exactly --max-body",
       request("POST", "/creators", std::string(kMaxBody, 'x')),
       {201},
       false},
  };
  for (const Case& c : cases)
    expectOutcome(c);

  // Without a declared length the daemon cannot refuse in advance: a body growing past the
  // limit ends its connection, answered or not.
  {
    RawConnection connection(at_);
    ASSERT_TRUE(
        connection.send("POST /creators HTTP/1.1\r\nHost: test\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "40\r\n" + std::string(64, 'y') + "\r\n";
    int sent = 0;
    while (sent < 200 && connection.send(chunk))
      ++sent;
    const RawAnswer answer = connection.readAnswer();
    EXPECT_TRUE(answer.status == 413 || (answer.status == kClosed && answer.closed))
        << "status " << answer.status << ", timed out " << answer.timedOut;
  }
  expectServing();
}

TEST_F(HttpHostilityTest, IdleAndSlowClientsDoNotHoldUpOthers) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  // 200 connections held open: silent, stopped inside the request line, or inside the fields.
  std::vector<RawConnection> idle;
  for (int i = 0; i < 200; ++i) {
    idle.emplace_back(at_);
    if (i % 3 == 1) idle.back().send("GET /heal");
    if (i % 3 == 2) idle.back().send("GET /healthz HTTP/1.1\r\nHost: test\r\n");
  }

  // Meanwhile one client sends its request a byte per 100 ms.
  bool slowSent = false;
  RawAnswer slowAnswer;
  std::string slowError;
  std::thread slow([&] {
    try {
      RawConnection connection(at_);
      slowSent =
          connection.sendSlowly(request("GET", "/healthz", "", "Connection: close\r\n"), 100ms);
      slowAnswer = connection.readAnswer();
    } catch (const std::exception& error) {
      slowError = error.what();
    }
  });
  for (int round = 0; round < 3; ++round) {
    const auto begin = Clock::now();
    expectServing();
    EXPECT_LT(Clock::now() - begin, 5s) << "round " << round;
    std::this_thread::sleep_for(1s);
  }
  slow.join();
  EXPECT_EQ(slowError, "");
  EXPECT_TRUE(slowSent) << "the slow client was cut off";
  EXPECT_EQ(slowAnswer.status, 200);
  EXPECT_EQ(slowAnswer.body, "ok\n");
  expectServing();
}

TEST_F(HttpHostilityTest, IdleConnectionsAreClosedAtTheRequestTimeout) {
  ASSERT_NO_FATAL_FAILURE(start({"--request-timeout", "2"}));
  std::vector<RawConnection> idle;
  for (int i = 0; i < 200; ++i) {
    idle.emplace_back(at_);
    RawConnection& c = idle.back();
    if (i % 4 == 1) c.send("GET /heal");
    if (i % 4 == 2) c.send("POST /creators HTTP/1.1\r\nHost: test\r\nContent-Length: 10\r\n\r\nab");
    if (i % 4 == 3) {
      // Kept alive after a whole answer, then silent.
      c.send(request("GET", "/healthz"));
      EXPECT_EQ(c.readAnswer().status, 200);
    }
  }
  expectServing();
  const auto until = Clock::now() + 20s;
  int open = 0;
  for (RawConnection& c : idle) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (!c.closedWithin(std::max(left, 0ms))) ++open;
  }
  EXPECT_EQ(open, 0) << "connections still open 20 s after a 2 s timeout";
  expectServing();
}

TEST_F(HttpHostilityTest, ARequestTrickledInIsCutOffAtTheRequestTimeout) {
  ASSERT_NO_FATAL_FAILURE(start({"--request-timeout", "1"}));
  RawConnection connection(at_);
  // About 19 s at a byte per 100 ms, against a 1 s limit.
  const std::string head =
      "GET /healthz HTTP/1.1\r\nHost: test\r\nX-Padding: " + std::string(150, 'a') + "\r\n\r\n";
  EXPECT_FALSE(connection.sendSlowly(head, 100ms)) << "the whole trickled request was taken";
  const RawAnswer answer = connection.readAnswer();
  EXPECT_EQ(answer.status, 408) << answer.body;
  EXPECT_TRUE(connection.closedWithin(5s));
  expectServing();
}

TEST_F(HttpHostilityTest, BodiesCutShortLeaveTheDaemonServing) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  struct Cut {
    std::string name;
    std::string bytes;
    bool halfClose;  // else the connection is closed at once
  };
  const std::string partial = cutShort();
  const std::string partialChunk =
      "POST /creators HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nabc";
  const std::vector<Cut> cuts = {
      {"body shorter than declared, closed", partial, false},
      {"body shorter than declared, half-closed", partial, true},
      {"chunk shorter than its size, closed", partialChunk, false},
      {"chunk shorter than its size, half-closed", partialChunk, true},
      {"request line cut, half-closed", "GET /heal", true},
      {"fields cut, half-closed", "POST /creators HTTP/1.1\r\nHost: test\r\nContent-Le", true},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    {
      RawConnection connection(at_);
      connection.send(cut.bytes);
      if (cut.halfClose) {
        connection.closeWriting();
        // No answer is needed; but a cut request must never be served as if whole.
        const RawAnswer answer = connection.readAnswer(1s);
        EXPECT_TRUE(answer.status == kClosed || (answer.status >= 400 && answer.status < 500))
            << answer.status;
      }
    }
    expectServing();
  }
  // A client may half-close once its request is whole, and still gets the answer.
  RawConnection connection(at_);
  connection.send(request("GET", "/healthz"));
  connection.closeWriting();
  EXPECT_EQ(connection.readAnswer().status, 200);
}

TEST_F(HttpHostilityTest, AClientGoneMidBodyIsForgottenPromptly) {
  if (knownGapsSkipped()) {
    GTEST_SKIP() << "a close arriving with the fields and part of the body is noticed only at "
                    "the request timeout";
  }
  ASSERT_NO_FATAL_FAILURE(start({}));
  for (int i = 0; i < 10; ++i) {
    RawConnection connection(at_);
    connection.send(cutShort());
  }
  // Only the scrape itself in flight, well before the 30 s timeout.
  const auto until = Clock::now() + 5s;
  std::string text = metrics();
  while (text.find("\nquorveld_requests_in_flight 1\n") == std::string::npos &&
         Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    text = metrics();
  }
  const std::size_t gauge = text.find("\nquorveld_requests_in_flight ");
  EXPECT_NE(text.find("\nquorveld_requests_in_flight 1\n"), std::string::npos)
      << text.substr(gauge + 1, text.find('\n', gauge + 1) - gauge - 1);
  expectServing();
}

TEST_F(HttpHostilityTest, WrongMethodsAre405WithAllowAndUnknownPaths404) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  struct Row {
    std::string method;
    std::string path;
    std::string allow;  // empty: the path names no resource
  };
  const std::vector<Row> rows = {
      {"POST", "/healthz", "GET, HEAD"},
      {"DELETE", "/healthz", "GET, HEAD"},
      {"get", "/healthz", "GET, HEAD"},  // methods are case-sensitive
      {"PUT", "/metrics", "GET, HEAD"},
      {"GET", "/creators", "POST"},
      {"DELETE", "/creators", "POST"},
      {"GET", creator_, "DELETE"},
      {"POST", creator_, "DELETE"},
      {"GET", creator_ + "/servers", "POST"},
      {"PUT", creator_ + "/servers", "POST"},
      {"POST", server_, "GET, HEAD, DELETE"},
      {"PATCH", server_, "GET, HEAD, DELETE"},
      {"GET", server_ + "/xml", "POST"},
      {"DELETE", server_ + "/xml", "POST"},
      {"GET", server_ + "/binary", "POST"},
      {"OPTIONS", server_ + "/binary", "POST"},
      {"GET", "/", ""},
      {"GET", "/nowhere", ""},
      {"GET", "/HEALTHZ", ""},
      {"GET", "/healthz/", ""},
      {"GET", "//healthz", ""},
      {"GET", "/metrics/more", ""},
      {"POST", "/creators/", ""},
      {"GET", creator_ + "/", ""},
      {"GET", creator_ + "/others", ""},
      {"POST", server_ + "/json", ""},
      {"POST", server_ + "/xml/more", ""},
  };
  RawConnection connection(at_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    // One kept-alive connection: a refusal of this kind leaves it usable.
    ASSERT_TRUE(connection.send(request(row.method, row.path)));
    RawAnswer answer = connection.readAnswer();
    if (row.allow.empty()) {
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.body, "{\"error\":\"no such resource\"}");
    } else {
      EXPECT_EQ(answer.status, 405);
      EXPECT_EQ(answer.headers["allow"], row.allow);
      EXPECT_EQ(answer.body, "{\"error\":\"method not allowed\"}");
    }
  }
  expectServing();
}

TEST_F(HttpHostilityTest, UnknownAndMalformedIdentifiersAre404WithTheErrorEnvelope) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  const std::string other = [&] {
    const auto reply = httpCall(at_, {"POST", "/creators", "", {}});
    return "/creators/" + urlPath(jsonField(reply.body, "creator"));
  }();
  const std::string unknown = "%7B00000000-0000-0000-0000-000000000000%7D";
  const std::string noServerObtained =
      R"({"method":"ObtainServer","status":"S_OK","code":"0x00000000","guid":null})";
  const std::string noServer = R"({"error":"no such server"})";
  const std::string noCreator = R"({"error":"no such creator"})";
  struct Row {
    std::string method;
    std::string path;
    std::string body;  // the whole answer
  };
  const std::vector<Row> rows = {
      {"GET", creator_ + "/servers/" + unknown, noServerObtained},
      {"GET", creator_ + "/servers/" + guid_.substr(1, 36), noServerObtained},
      {"GET", creator_ + "/servers/not-a-guid", noServerObtained},
      {"GET", creator_ + "/servers/%ZZ%G1%", noServerObtained},
      {"GET", creator_ + "/servers/%FF%FE%C3%28", noServerObtained},
      {"GET", creator_ + "/servers/%22%3E%3Cx%20y=%27z%27%3E%5C", noServerObtained},
      {"GET", creator_ + "/servers/" + std::string(8000, '9'), noServerObtained},
      // A server belongs to the creator that made it.
      {"GET", other + "/servers/" + urlPath(guid_), noServerObtained},
      {"POST", creator_ + "/servers/" + unknown + "/xml", noServer},
      {"POST", creator_ + "/servers/%0D%0ASet-Cookie:%20a=b/binary", noServer},
      {"POST", other + "/servers/" + urlPath(guid_) + "/xml", noServer},
      {"POST", "/creators/" + unknown + "/servers", noCreator},
      {"DELETE", "/creators/" + unknown, noCreator},
      {"DELETE", "/creators/%22%3E%3Cx%3E%0A", noCreator},
      {"DELETE", "/creators/" + urlPath(guid_), noCreator},
      {"GET", "/creators/" + std::string(8000, 'c') + "/servers/" + urlPath(guid_), noCreator},
      // An escaped "/" is a path separator once decoded.
      {"GET", creator_ + "/servers/a%2Fb", R"({"error":"no such resource"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path.substr(0, 120));
    RawConnection connection(at_);
    connection.send(request(row.method, row.path, row.method == "POST" ? kDetailRequest : ""));
    RawAnswer answer = connection.readAnswer();
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    EXPECT_EQ(answer.body, row.body);
    EXPECT_FALSE(answer.headers.contains("set-cookie"));
  }
  // Nothing was released on the way.
  EXPECT_EQ(httpCall(at_, {"GET", server_, "", {}}).status, 200);
  expectServing();
}

// Every resource but the probes, which answer anyone (daemon_probes_test.cpp).
TEST_F(HttpHostilityTest, EveryResourceAsksForTheToken) {
  ASSERT_NO_FATAL_FAILURE(start({}, true));
  const auto authorization = [](const std::string& value) {
    return "Authorization: " + value + "\r\n";
  };
  struct Row {
    std::string name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"none, /metrics", httpRequest("GET", "/metrics", "")},
      {"none, a new creator", httpRequest("POST", "/creators", "")},
      {"none, releasing the creator", httpRequest("DELETE", creator_, "")},
      {"none, releasing the server", httpRequest("DELETE", server_, "")},
      {"none, a request", httpRequest("POST", server_ + "/xml", "", kDetailRequest)},
      {"none, with a body over --max-body",
       "POST /creators HTTP/1.1\r\nHost: test\r\nContent-Length: 99999999\r\n\r\n"},
      {"scheme alone", httpRequest("GET", "/metrics", authorization("Bearer"))},
      {"empty token", httpRequest("GET", "/metrics", authorization("Bearer "))},
      {"wrong token", httpRequest("GET", "/metrics", authorization("Bearer wrong"))},
      {"right length, first byte wrong",
       httpRequest("GET", "/metrics", authorization("Bearer t3cret-Token"))},
      {"right length, last byte wrong",
       httpRequest("POST", "/creators", authorization("Bearer s3cret-Tokem"))},
      {"right length, other case",
       httpRequest("DELETE", creator_, authorization("Bearer S3CRET-TOKEN"))},
      {"a prefix", httpRequest("DELETE", server_, authorization("Bearer s3cret"))},
      {"the token and more", httpRequest("GET", server_, authorization("Bearer s3cret-Token-x"))},
      {"another scheme", httpRequest("GET", "/metrics", authorization("Basic czNjcmV0LVRva2Vu"))},
      {"in the query", httpRequest("GET", "/metrics?access_token=s3cret-Token", "")},
      {"in another field", httpRequest("GET", "/metrics", "X-Token: s3cret-Token\r\n")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawConnection connection(at_);
    connection.send(row.bytes);
    RawAnswer answer = connection.readAnswer();
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.headers["www-authenticate"], "Bearer");
    EXPECT_EQ(answer.body, R"({"error":"access token required"})");
  }
  // None of them changed anything.
  const std::string text = metrics();
  EXPECT_NE(text.find("\nquorveld_creators 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nquorveld_servers 1\n"), std::string::npos) << text;
  expectServing();
}

TEST_F(HttpHostilityTest, ListeningBeyondLoopbackWithoutATokenIsRefusedAtStart) {
  struct Row {
    std::vector<std::string> args;
    std::string message;  // in the error output, when the refusal is the token's
  };
  const std::vector<Row> rows = {
      {{"--listen", "0.0.0.0:0"}, "access token"},
      {{"--listen", "[::]:0"}, ""},
      {{"--listen", "0.0.0.0:0", "--token", ""}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1] + (row.args.size() > 2 ? " with an empty token" : ""));
    // timeout(1) stands between: a daemon that did start would otherwise never end.
    std::vector<std::string> args = {"10", QUORVELD};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto run = testing::runProgram("/usr/bin/timeout", args);
    EXPECT_NE(run.code, 0) << run.err;
    EXPECT_NE(run.code, 124) << "it started listening";
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
}

// What HTTP requires a server to refuse, which the daemon takes today.
TEST_F(HttpHostilityTest, RequestsHttpRequiresRefusingAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start({}, true));
  const std::vector<Case> cases = {
      {"HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n" + auth_ + "\r\n", {400}, true},
      {"two Host fields",
       "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n" + auth_ + "\r\n",
       {400},
       true},
      {"space between a field name and its colon",
       request("GET", "/healthz", "", "Accept : */*\r\n"),
       {400},
       true},
      {"two different Content-Lengths",
       "POST /creators HTTP/1.1\r\nHost: test\r\n" + auth_ +
           "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       {400},
       true},
      {"a transfer coding other than chunked",
       "POST /creators HTTP/1.1\r\nHost: test\r\n" + auth_ + "Transfer-Encoding: gzip\r\n\r\n",
       {400, 501},
       true},
      {"chunked not the last coding",
       "POST /creators HTTP/1.1\r\nHost: test\r\n" + auth_ +
           "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
       {400, 501},
       true},
      // Either refused, or framed by the chunks alone and the connection closed after.
      {"Content-Length and chunked both",
       "POST /creators HTTP/1.1\r\nHost: test\r\n" + auth_ +
           "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       {400, 201},
       true},
  };
  for (const Case& c : cases)
    expectOutcome(c);
}

TEST_F(HttpHostilityTest, ANulInAFieldValueIsNotCutShort) {
  if (knownGapsSkipped()) {
    GTEST_SKIP() << "the HTTP library ends a field value at a NUL before the daemon sees it; "
                    "harmless for the token, whose whole text must precede the NUL";
  }
  ASSERT_NO_FATAL_FAILURE(start({}, true));
  // A NUL in a value must refuse the request or stand for a space: never cut the value.
  expectOutcome({"NUL after the token",
                 "GET /metrics HTTP/1.1\r\nHost: test\r\nAuthorization: Bearer "s + kToken +
                     "\0, anything\r\n\r\n"s,
                 {400, 401},
                 false});
}

TEST_F(HttpHostilityTest, BodiesOfTheWrongTypeAre415) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  struct Row {
    std::string path;
    std::string contentType;
    std::string body;
    int status;
  };
  const std::vector<Row> rows = {
      {server_ + "/xml", "application/json", R"({"Request":{"Detail":{}}})", 415},
      {server_ + "/xml", "multipart/form-data; boundary=b", "--b\r\n\r\nx\r\n--b--\r\n", 415},
      {server_ + "/binary", "application/json", "{}", 415},
      {creator_ + "/servers", "multipart/form-data; boundary=b", kInitialize, 415},
      {server_ + "/xml", "application/xml", kDetailRequest, 200},
      {server_ + "/xml", "text/xml; charset=utf-8", kDetailRequest, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " " + row.contentType);
    RawConnection connection(at_);
    connection.send(
        request("POST", row.path, row.body, "Content-Type: " + row.contentType + "\r\n"));
    EXPECT_EQ(connection.readAnswer().status, row.status);
  }
  expectServing();
}

}  // namespace
}  // namespace Quorvel_v4
