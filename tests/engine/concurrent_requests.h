// Requests served at the same time on several threads, each thread with an engine of its own over
// one data file, checked against the answers each request gets alone.
//
// All threads start together and take the requests in turn, so that different requests (and the
// first use of whatever the engines share for the file) meet on different threads. Returns how
// many answers differed from the expected ones.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"

namespace Quorvel_v4::testing {

inline int concurrentMismatches(const std::string& dataFile,
                                const std::vector<std::string>& requests,
                                const std::vector<EngineFixture::Answer>& expected, int threads,
                                int rounds) {
  std::vector<std::unique_ptr<RequestEngine>> engines;
  for (int t = 0; t < threads; ++t) {
    std::string response;
    engines.push_back(
        std::make_unique<RequestEngine>(initializeDocument(dataFile), kServerGuid, response));
  }
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; round < rounds; ++round) {
        const std::size_t which = static_cast<std::size_t>(t + round) % requests.size();
        std::string information, result;
        engines[static_cast<std::size_t>(t)]->RequestXML(requests[which], &information, &result);
        if (information != expected[which].information || result != expected[which].result) {
          ++mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : running)
    thread.join();
  return mismatches.load();
}

}  // namespace Quorvel_v4::testing
