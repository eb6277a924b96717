// List requests served at the same time on several threads, each thread with its own engine
// over one data file: nothing a request sets up (collation, alert, sort field, name pattern,
// fallback field) may reach a request on another thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/concurrent_requests.h"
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

  EXPECT_EQ(testing::concurrentMismatches(first.file.path(), requests, alone, /*threads=*/8,
                                          /*rounds=*/150),
            0);
}

}  // namespace
}  // namespace Quorvel_v4
