// quorveld under many clients at once: client threads asking one shared server or servers of
// their own, on several serving threads, while another client keeps making creators and servers,
// deleting creators that still hold servers, and reading the metrics. Every answer must be the one
// its request gets alone, and the daemon must stop cleanly afterwards with nothing reported on its
// standard error (where a sanitizer build of the daemon writes what it finds).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "daemon_process.h"
#include "demo_mix.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using testing::httpCall;
using testing::httpPost;
using testing::jsonField;
using testing::MixRequest;
using testing::urlPath;

const std::string kInitialize =
    "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";

struct Answer {
  int status = 0;
  std::string body;
  bool operator==(const Answer&) const = default;
};

// Images are asked for as raw bytes, the other requests in the JSON envelope.
Answer ask(const std::string& at, const std::string& server, const MixRequest& request) {
  testing::HttpCall call{"POST", server + (request.image ? "/binary" : "/xml"), request.text, {}};
  if (request.image) call.headers["Accept"] = "image/png";
  const auto reply = httpCall(at, call);
  return {reply.status, reply.body};
}

std::string newCreator(const std::string& at) {
  return "/creators/" + urlPath(jsonField(httpPost(at, "/creators", "").body, "creator"));
}

// A new server's path under `creator`; empty when none was made.
std::string newServer(const std::string& at, const std::string& creator) {
  const std::string guid = jsonField(httpPost(at, creator + "/servers", kInitialize).body, "guid");
  return guid.empty() ? "" : creator + "/servers/" + urlPath(guid);
}

TEST(DaemonThreads, ManyClientsAtOnceGetTheAnswersTheyGetAlone) {
  const std::vector<MixRequest> mix = testing::demoRequestMix(QUORVEL_DEMO_REQUESTS);
  testing::DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--threads", "4", "--quiet"});
  const std::string& at = daemon.address();
  const std::string creator = newCreator(at);
  const std::string shared = newServer(at, creator);
  ASSERT_FALSE(shared.empty());
  std::vector<Answer> alone;
  for (const MixRequest& r : mix) {
    alone.push_back(ask(at, shared, r));
    EXPECT_EQ(alone.back().status, 200) << r.name << ": " << alone.back().body;
    EXPECT_EQ(alone.back().body.find("Exception"), std::string::npos) << r.name;
  }
  EXPECT_TRUE(alone.back().body.starts_with("\x89PNG"));

  constexpr int kThreads = 16;
  constexpr int kRounds = 25;
  std::atomic<int> wrong{0};
  std::atomic<int> workersLeft{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        // Even threads ask the shared server, odd ones a server of their own creator.
        const std::string own = t % 2 == 0 ? "" : newCreator(at);
        const std::string server = t % 2 == 0 ? shared : newServer(at, own);
        if (server.empty()) ++wrong;
        for (int round = 0; !server.empty() && round < kRounds; ++round) {
          const std::size_t which = static_cast<std::size_t>(t + round) % mix.size();
          if (!(ask(at, server, mix[which]) == alone[which])) ++wrong;
        }
        if (!own.empty() && httpCall(at, {"DELETE", own, "", {}}).status != 204) ++wrong;
      } catch (const std::exception&) {
        ++wrong;
      }
      --workersLeft;
    });
  }
  std::atomic<int> churned{0};
  threads.emplace_back([&] {
    try {
      do {
        // A creator deleted while its table still holds a server takes the server with it.
        const std::string other = newCreator(at);
        const std::string server = newServer(at, other);
        if (server.empty() || !(ask(at, server, mix[0]) == alone[0])) ++wrong;
        if (httpCall(at, {"DELETE", other, "", {}}).status != 204) ++wrong;
        if (ask(at, server, mix[0]).status != 404) ++wrong;
        const auto metrics = testing::httpGet(at, "/metrics");
        if (metrics.status != 200 ||
            metrics.body.find("quorveld_requests_total") == std::string::npos) {
          ++wrong;
        }
        ++churned;
      } while (workersLeft.load() > 0);
    } catch (const std::exception&) {
      ++wrong;
    }
  });
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(churned.load(), 0);
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  const std::string log = daemon.log();
  for (const char* finding : {"ThreadSanitizer", "AddressSanitizer", "runtime error"})
    EXPECT_EQ(log.find(finding), std::string::npos) << log;
}

}  // namespace
}  // namespace Quorvel_v4
