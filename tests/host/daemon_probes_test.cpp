// The probes an orchestrator or a load balancer asks: /healthz (the process lives) and /readyz
// (it takes new work). Both answer without the token, with a fixed text and nothing else, while
// every other resource still asks for it. /readyz turns to 503 while a data directory cannot be
// read and once the daemon drains after SIGTERM, when /healthz goes on answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "daemon_process.h"
#include "http_client.h"
#include "raw_connection.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DaemonProcess;
using testing::httpCall;
using testing::httpGet;
using testing::RawConnection;

constexpr const char* kToken = "pr0be-Token";

class DaemonProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    data_ = fs::temp_directory_path() /
            ("quorveld-probes-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(data_);
    fs::create_directories(data_);
    daemon_ = std::make_unique<DaemonProcess>(
        QUORVELD, std::vector<std::string>{"--listen", "127.0.0.1:0", "--token", kToken,
                                           "--data-dir", data_.string(), "--quiet"});
    at_ = daemon_->address();
  }
  void TearDown() override {
    daemon_.reset();
    fs::remove_all(data_);
    fs::remove_all(moved());
  }

  fs::path moved() const { return data_.string() + ".moved"; }

  // GET `path` on a connection that stays open, with the token or without.
  static std::string get(const std::string& path, bool withToken = false) {
    std::string bytes = "GET " + path + " HTTP/1.1\r\nHost: test\r\n";
    if (withToken) bytes += std::string("Authorization: Bearer ") + kToken + "\r\n";
    return bytes + "\r\n";
  }

  fs::path data_;
  std::unique_ptr<DaemonProcess> daemon_;
  std::string at_;
};

TEST_F(DaemonProbes, ProbesAnswerWithoutTheTokenAndEveryOtherResourceAsksForIt) {
  struct Row {
    const char* method;
    const char* path;
    bool withToken;
    int status;
    const char* body;  // null: the error envelope, whatever it says
  };
  const std::vector<Row> rows = {
      {"GET", "/healthz", false, 200, "ok\n"},
      {"HEAD", "/healthz", false, 200, ""},
      {"GET", "/readyz", false, 200, "ok\n"},
      {"HEAD", "/readyz", false, 200, ""},
      {"GET", "/healthz", true, 200, "ok\n"},
      {"GET", "/readyz", true, 200, "ok\n"},
      // Only reading them is open: anything else on them, or beside them, is another resource.
      {"POST", "/readyz", false, 401, nullptr},
      {"DELETE", "/healthz", false, 401, nullptr},
      {"GET", "/readyz/", false, 401, nullptr},
      {"GET", "/healthz/x", false, 401, nullptr},
      {"POST", "/creators", false, 401, nullptr},
      {"GET", "/creators", false, 401, nullptr},
      {"GET", "/metrics", false, 401, nullptr},
      {"POST", "/creators", true, 201, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.path + (row.withToken ? " (token)" : ""));
    testing::HttpCall call{row.method, row.path, "", {}};
    if (row.withToken) call.headers["Authorization"] = std::string("Bearer ") + kToken;
    const auto reply = httpCall(at_, call);
    EXPECT_EQ(reply.status, row.status) << reply.body;
    if (row.status == 401) {
      EXPECT_EQ(reply.headers.at("www-authenticate"), "Bearer");
    }
    if (row.body == nullptr) continue;
    // A fixed text: no version, no counts, no paths.
    EXPECT_EQ(reply.body, row.body);
    EXPECT_EQ(reply.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.headers.at("content-length"), "3");
  }
}

TEST_F(DaemonProbes, ReadinessFollowsTheDataDirectory) {
  EXPECT_EQ(httpGet(at_, "/readyz").status, 200);
  // The knowledge volume goes away: nothing could be opened from it.
  fs::rename(data_, moved());
  const auto gone = httpGet(at_, "/readyz");
  EXPECT_EQ(gone.status, 503);
  EXPECT_EQ(gone.body, "not ready\n");
  EXPECT_EQ(httpGet(at_, "/healthz").status, 200);
  fs::rename(moved(), data_);
  EXPECT_EQ(httpGet(at_, "/readyz").status, 200);
}

TEST_F(DaemonProbes, ReadinessEndsWhenDrainingBeginsAndLivenessGoesOn) {
  // A load balancer's connection, kept open across SIGTERM.
  RawConnection kept(at_);
  ASSERT_TRUE(kept.send(get("/readyz")));
  EXPECT_EQ(kept.readAnswer().status, 200);
  // A request whose body is still arriving keeps the daemon draining once SIGTERM came.
  RawConnection slow(at_);
  ASSERT_TRUE(slow.send(std::string("POST /creators HTTP/1.1\r\nHost: test\r\nAuthorization: ") +
                        "Bearer " + kToken + "\r\nContent-Length: 2\r\n\r\nx"));
  std::this_thread::sleep_for(100ms);
  daemon_->signal(SIGTERM);

  testing::RawAnswer ready;
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    ASSERT_TRUE(kept.send(get("/readyz")));
    ready = kept.readAnswer();
    if (ready.status != 200 || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ready.status, 503);
  EXPECT_EQ(ready.body, "not ready\n");
  ASSERT_TRUE(kept.send(get("/healthz", true)));
  const auto alive = kept.readAnswer();
  EXPECT_EQ(alive.status, 200);
  EXPECT_EQ(alive.body, "ok\n");

  // The request in progress is served, and then the daemon ends.
  ASSERT_TRUE(slow.send("x"));
  EXPECT_EQ(slow.readAnswer().status, 201);
  EXPECT_EQ(daemon_->waitForExit(10s), 0);
}

}  // namespace
}  // namespace Quorvel_v4
