// The daemon in this process, with an engine call that can be held up at will (a file gate that
// waits): what a slow call may and may not keep from other clients.
#include "host/http_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "host_store.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono_literals;
using testing::httpGet;
using testing::httpPost;
using testing::jsonField;
using testing::urlPath;

// The policy gate blocks every engine call on its data-file path until release(), so a test can
// keep every engine thread busy for as long as it needs.
class SlowEngineCalls : public ::testing::Test {
 protected:
  SlowEngineCalls() {
    // Counting before the wait lets waitUntilEntered see a call that is already inside the gate;
    // once released, the path is returned unchanged.
    policy_->gate = [this](const ovString& path) {
      ++entered_;
      released_.wait();
      return path;
    };
  }
  // A test that stops before its own release() still leaves no gate call waiting.
  ~SlowEngineCalls() override { release(); }

  // A daemon with `threads` engine threads and a per-request limit of `timeout`.
  std::unique_ptr<HttpDaemon> start(unsigned threads, std::chrono::seconds timeout) {
    DaemonSettings settings;
    settings.threads = threads;
    settings.requestTimeout = timeout;
    settings.accessLog = false;
    // Port 0 lets the system choose a free port; at_ keeps the address actually bound.
    ListenSocket socket = ListenSocket::open("127.0.0.1:0", true);
    at_ = socket.address();
    return std::make_unique<HttpDaemon>(creators_, settings, std::move(socket));
  }

  std::future<testing::HttpReply> createServerLater(const std::string& creator) {
    // std::launch::async starts the POST on its own thread at once; the caller collects the reply
    // after release().
    return std::async(std::launch::async, [this, creator] {
      return httpPost(at_, creator + "/servers", testing::initializeDocument(store_.path()));
    });
  }

  void waitUntilEntered(int calls) {
    while (entered_.load() < calls)
      std::this_thread::sleep_for(1ms);
  }

  void release() {
    // A promise's value can be set only once, and both the tests and the destructor call
    // release(), so exchange lets only the first call set it.
    if (!releasedOnce_.exchange(true)) releaser_.set_value();
  }

  testing::TempFile store_ = testing::buildTempStore(testing::hostDataFile());
  std::promise<void> releaser_;
  // Shared so that every gate call can wait on the same release.
  std::shared_future<void> released_ = releaser_.get_future().share();
  std::atomic<bool> releasedOnce_{false};
  std::atomic<int> entered_{0};
  // Declared before creators_, so the registry is built with the policy already made.
  std::shared_ptr<ServerPolicy> policy_ = std::make_shared<ServerPolicy>();
  CreatorRegistry creators_{policy_};
  std::string at_;
};

TEST_F(SlowEngineCalls, EverythingElseIsAnsweredWhileEveryEngineThreadIsBusy) {
  const auto daemon = start(1, 30s);
  const auto created = httpPost(at_, "/creators", "");
  ASSERT_EQ(created.status, 201);
  const std::string creator = "/creators/" + urlPath(jsonField(created.body, "creator"));
  auto slow = createServerLater(creator);
  waitUntilEntered(1);

  // The only engine thread is inside the gate, yet probes, metrics, a new creator and an
  // unknown-server lookup are all answered.
  EXPECT_EQ(httpGet(at_, "/healthz").status, 200);
  const auto metrics = httpGet(at_, "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("\nquorveld_engine_calls_running 1\n"), std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("\nquorveld_engine_calls_waiting 0\n"), std::string::npos);
  EXPECT_EQ(httpPost(at_, "/creators", "").status, 201);
  EXPECT_EQ(httpGet(at_, creator + "/servers/" + urlPath("{00000000-0000-0000-0000-000000000000}"))
                .status,
            404);

  release();
  EXPECT_EQ(slow.get().status, 200);
}

TEST_F(SlowEngineCalls, AWaitingCallIsAnsweredBusyAtItsDeadline) {
  const auto daemon = start(1, 1s);
  const auto created = httpPost(at_, "/creators", "");
  const std::string creator = "/creators/" + urlPath(jsonField(created.body, "creator"));
  auto slow = createServerLater(creator);
  waitUntilEntered(1);

  // The only engine thread stays stuck; the call behind it still gets its answer in time.
  const auto waiting =
      httpPost(at_, creator + "/servers", testing::initializeDocument(store_.path()));
  // With a 1 s limit, the call queued behind the stuck one gets 503 and Retry-After 1, and never
  // enters the gate.
  EXPECT_EQ(waiting.status, 503);
  EXPECT_EQ(waiting.headers.at("retry-after"), "1");
  EXPECT_EQ(entered_.load(), 1);

  release();
  EXPECT_EQ(slow.get().status, 200);
}

TEST_F(SlowEngineCalls, StoppingAnswersWhatWaits) {
  auto daemon = start(1, 30s);
  const auto created = httpPost(at_, "/creators", "");
  const std::string creator = "/creators/" + urlPath(jsonField(created.body, "creator"));
  auto slow = createServerLater(creator);
  waitUntilEntered(1);
  auto waiting = createServerLater(creator);
  std::this_thread::sleep_for(100ms);  // let it reach the queue; either way it gets an answer

  // Shutdown runs on its own thread, which lets the test release the stuck call while shutdown is
  // under way; the queued call is then answered 503.
  std::thread stopper([&] { daemon->shutdown(0ms); });
  std::this_thread::sleep_for(100ms);
  release();
  stopper.join();
  EXPECT_EQ(slow.get().status, 200);
  const auto stopped = waiting.get();
  EXPECT_EQ(stopped.status, 503) << stopped.body;
}

}  // namespace
}  // namespace Quorvel_v4
