// List requests served at the same time on several threads, each thread with its own engine
// over one data file: nothing a request sets up (collation, alert, sort field, name pattern,
// fallback field) may reach a request on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"
#include "lists/collated_store.h"

namespace Quorvel_v4 {
namespace {

using testing::EngineFixture;

TEST(ListThreads, ConcurrentListsAnswerAsTheyDoAlone) {
  testing::DataFileOptions options;
  options.extend = [](storewriter::StoreDeclaration& d) { testing::addCollatedTables(d); };
  const EngineFixture first(options);

  // Different collations (one of them unknown, so it alerts), different patterns, and a list
  // whose entries are sorted rather than streamed.
  const std::vector<std::string> requests = {
      "<Request><List collation=\"xyz\"><ProductLine><ByName>%京</ByName></ProductLine></List>"
      "</Request>",
      "<Request><List collation=\"stroke\"><Molecule><ByName>%海</ByName></Molecule>"
      "<Select><Filter><Range from=\"0\" to=\"5\"/></Filter></Select></List></Request>",
      "<Request><List><TherapeuticClass><ByName>a%c</ByName></TherapeuticClass></List></Request>",
      "<Request><List><SubstanceClass><ByName>p</ByName></SubstanceClass></List></Request>",
  };
  std::vector<EngineFixture::Answer> alone;
  for (const std::string& r : requests)
    alone.push_back(first.request(r));
  // Each answer is one the threads can tell apart.
  EXPECT_NE(alone[0].information, alone[1].information);
  EXPECT_NE(alone[0].result, alone[1].result);
  EXPECT_NE(alone[2].result, alone[3].result);

  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  std::vector<std::unique_ptr<RequestEngine>> engines;
  for (int t = 0; t < kThreads; ++t) {
    std::string response;
    engines.push_back(std::make_unique<RequestEngine>(
        testing::initializeDocument(first.file.path()), testing::kServerGuid, response));
  }
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t which = static_cast<std::size_t>(t + round) % requests.size();
        std::string information, result;
        engines[static_cast<std::size_t>(t)]->RequestXML(requests[which], &information, &result);
        if (information != alone[which].information || result != alone[which].result) {
          ++mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace Quorvel_v4
