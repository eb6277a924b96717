// Many callers at once on the creator and server objects over the demonstration data file:
// threads that share one server, which leaves the table halfway while they still ask it, threads
// with a server of their own, and a thread that keeps making, asking and releasing servers of the
// same creator. Every answer must be the one its request gets alone, and once every holder has
// let go the data file is no longer mapped.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo_mix.h"
#include "host/quorvel_creator.h"
#include "store/map_cache.h"

namespace Quorvel_v4 {
namespace {

using testing::MixRequest;

const std::string kInitialize =
    "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";

struct Answer {
  bool succeeded = false;
  ovString information;
  ovString result;  // the image's bytes, for an image request
};

Answer ask(QuorvelServer& server, const MixRequest& request) {
  Answer a;
  if (request.image) {
    std::vector<unsigned char> bytes;
    a.succeeded = server.RequestBINARY(request.text, a.information, bytes).succeeded();
    a.result.assign(bytes.begin(), bytes.end());
  } else {
    a.succeeded = server.RequestXML(request.text, a.information, a.result).succeeded();
  }
  return a;
}

bool operator==(const Answer& x, const Answer& y) {
  return x.succeeded == y.succeeded && x.information == y.information && x.result == y.result;
}

std::shared_ptr<QuorvelServer> create(QuorvelCreator& creator, ovString* guid = nullptr) {
  ovString information, name;
  std::shared_ptr<QuorvelServer> server;
  const HostResult r = creator.CreateServer(kInitialize, information, name, server);
  if (!r.succeeded()) return nullptr;
  if (guid != nullptr) *guid = name;
  return server;
}

TEST(HostThreads, SharedAndOwnServersAnswerAsAloneWhileTheTableChanges) {
  const std::vector<MixRequest> mix = testing::demoRequestMix(QUORVEL_DEMO_REQUESTS);
  std::vector<Answer> alone;
  {
    QuorvelCreator first;
    const auto server = create(first);
    ASSERT_NE(server, nullptr);
    for (const MixRequest& r : mix) {
      alone.push_back(ask(*server, r));
      EXPECT_TRUE(alone.back().succeeded) << r.name;
      EXPECT_EQ(alone.back().information.find("Exception"), std::string::npos)
          << r.name << ": " << alone.back().information;
      EXPECT_FALSE(alone.back().result.empty()) << r.name;
    }
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  QuorvelCreator creator;
  ovString sharedGuid;
  ASSERT_NE(create(creator, &sharedGuid), nullptr);

  std::atomic<int> wrong{0};
  std::atomic<int> roundsDone{0};
  std::atomic<int> workersLeft{kThreads};
  std::atomic<bool> sharedReleased{false};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads share the table's server, odd ones make their own.
      ovString ownGuid;
      std::shared_ptr<QuorvelServer> server;
      if (t % 2 == 0) {
        creator.ObtainServer(sharedGuid, server);
      } else {
        server = create(creator, &ownGuid);
      }
      ++ready;
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; server != nullptr && round < kRounds; ++round) {
        const std::size_t which = static_cast<std::size_t>(t + round) % mix.size();
        if (!(ask(*server, mix[which]) == alone[which])) ++wrong;
        ++roundsDone;
        // Halfway through, the shared server leaves the table; its holders keep asking it.
        if (t == 0 && round == kRounds / 2) {
          creator.ReleaseServer(sharedGuid);
          sharedReleased = true;
        }
      }
      if (server == nullptr) ++wrong;
      if (!ownGuid.empty()) creator.ReleaseServer(ownGuid);
      --workersLeft;
    });
  }
  std::atomic<int> churned{0};
  threads.emplace_back([&] {
    while (!go.load())
      std::this_thread::yield();
    do {
      ovString guid;
      const auto made = create(creator, &guid);
      if (made == nullptr || !(ask(*made, mix[0]) == alone[0])) ++wrong;
      std::shared_ptr<QuorvelServer> found;
      creator.ObtainServer(guid, found);
      if (found != made) ++wrong;
      creator.ReleaseServer(guid);
      ++churned;
      const bool released = sharedReleased.load();
      creator.ObtainServer(sharedGuid, found);
      if (released && found != nullptr) ++wrong;
    } while (workersLeft.load() > 0);
  });
  // Every worker holds its server before anything is released.
  while (ready.load() < kThreads)
    std::this_thread::yield();
  go = true;
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(roundsDone.load(), kThreads * kRounds);
  EXPECT_GT(churned.load(), 0);
  EXPECT_EQ(creator.serverCount(), 0u);
  // Every engine has closed its stores.
  EXPECT_EQ(mapcache::shareCount(QUORVEL_DEMO_STORE), 0u);
}

}  // namespace
}  // namespace Quorvel_v4
