// The C API from many threads at once over the demonstration data file: handles of one shared
// server, whose creator is freed halfway while the others still ask it, servers of each thread's
// own, and a thread that keeps making, asking and releasing servers and failing an Initialize.
// Every answer must be the one its request gets alone, and each thread's error text is its own.
#include <gtest/gtest.h>
#include <quorvel/quorvel.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "demo_mix.h"

namespace Quorvel_v4 {
namespace {

using testing::MixRequest;

const std::string kInitialize =
    "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";

struct Answer {
  quorvel_status status = QUORVEL_E_FAIL;
  std::string information;
  std::string result;  // the image's bytes, for an image request
  bool operator==(const Answer&) const = default;
};

// Takes over a text the library allocated.
std::string take(char* text) {
  std::string copy = text != nullptr ? text : "";
  quorvel_free(text);
  return copy;
}

Answer ask(quorvel_server* server, const MixRequest& request) {
  Answer a;
  char* information = nullptr;
  if (request.image) {
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    a.status = quorvel_request_binary(server, request.text.c_str(), &information, &bytes, &size);
    if (bytes != nullptr) a.result.assign(reinterpret_cast<const char*>(bytes), size);
    quorvel_free(bytes);
  } else {
    char* result = nullptr;
    a.status = quorvel_request_xml(server, request.text.c_str(), &information, &result);
    a.result = take(result);
  }
  a.information = take(information);
  return a;
}

// A new server of `creator`, or null; its GUID goes to `guid`.
quorvel_server* create(quorvel_creator* creator, std::string& guid) {
  char* information = nullptr;
  char* name = nullptr;
  quorvel_server* server = nullptr;
  quorvel_create_server(creator, kInitialize.c_str(), &information, &name, &server);
  quorvel_free(information);
  guid = take(name);
  return server;
}

TEST(CApiThreads, HandlesAnswerAsAloneWhileServersAndCreatorsGo) {
  const std::vector<MixRequest> mix = testing::demoRequestMix(QUORVEL_DEMO_REQUESTS);
  quorvel_creator* shared = nullptr;
  quorvel_creator* busy = nullptr;
  ASSERT_EQ(quorvel_creator_new(&shared), QUORVEL_S_OK);
  ASSERT_EQ(quorvel_creator_new(&busy), QUORVEL_S_OK);
  std::string sharedGuid;
  quorvel_server* first = create(shared, sharedGuid);
  ASSERT_NE(first, nullptr);
  std::vector<Answer> alone;
  for (const MixRequest& r : mix) {
    alone.push_back(ask(first, r));
    EXPECT_EQ(alone.back().status, QUORVEL_S_OK) << r.name;
    EXPECT_EQ(alone.back().information.find("Exception"), std::string::npos) << r.name;
    EXPECT_FALSE(alone.back().result.empty()) << r.name;
  }
  quorvel_server_free(first);

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> wrong{0};
  std::atomic<int> roundsDone{0};
  std::atomic<int> workersLeft{kThreads};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads hold a handle of the shared server, odd ones a server of their own.
      std::string ownGuid;
      quorvel_server* server = nullptr;
      if (t % 2 == 0) {
        quorvel_obtain_server(shared, sharedGuid.c_str(), &server);
      } else {
        server = create(busy, ownGuid);
      }
      ++ready;
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; server != nullptr && round < kRounds; ++round) {
        const std::size_t which = static_cast<std::size_t>(t + round) % mix.size();
        if (!(ask(server, mix[which]) == alone[which])) ++wrong;
        // Another thread's failures never show in this thread's error text.
        if (std::strcmp(quorvel_error_text(), "") != 0) ++wrong;
        ++roundsDone;
        // Halfway through, the shared server's creator goes; the handles keep answering.
        if (t == 0 && round == kRounds / 2) {
          quorvel_creator_free(shared);
          shared = nullptr;
        }
      }
      if (server == nullptr) ++wrong;
      if (!ownGuid.empty()) quorvel_release_server(busy, ownGuid.c_str());
      quorvel_server_free(server);
      --workersLeft;
    });
  }
  std::atomic<int> churned{0};
  threads.emplace_back([&] {
    while (!go.load())
      std::this_thread::yield();
    do {
      std::string guid;
      quorvel_server* made = create(busy, guid);
      if (made == nullptr || !(ask(made, mix[0]) == alone[0])) ++wrong;
      quorvel_release_server(busy, guid.c_str());
      quorvel_server_free(made);
      // A failed Initialize sets this thread's error text.
      char* information = nullptr;
      char* name = nullptr;
      quorvel_server* none = nullptr;
      if (quorvel_create_server(busy, "<Request/>", &information, &name, &none) != QUORVEL_E_FAIL ||
          std::strcmp(quorvel_error_text(), "Failed to Initialize Quorvel_Server") != 0) {
        ++wrong;
      }
      quorvel_free(information);
      ++churned;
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
  EXPECT_EQ(shared, nullptr);
  quorvel_creator_free(busy);
}

}  // namespace
}  // namespace Quorvel_v4
