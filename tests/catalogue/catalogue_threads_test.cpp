// Detail and Content requests served at the same time on several threads over one data file. The
// engines share what they look up once per open file (tables, indices, fields); the threads start
// on a file no request has read yet, so they also meet at its first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_store.h"
#include "engine/concurrent_requests.h"
#include "engine/engine_fixture.h"

namespace Quorvel_v4 {
namespace {

using namespace testing::catalogue;

TEST(CatalogueThreads, ConcurrentRequestsAnswerAsTheyDoAlone) {
  const std::vector<std::string> requests = {
      "<Request><Detail><Product reference=\"" + kAspirin +
          "\"><Items/><Identifiers/><Documents/></Product></Detail></Request>",
      "<Request><Detail><Product reference=\"" + kAspirin +
          "\"><Documents><DocumentType reference=\"" + kMonograph +
          "\"/></Documents></Product></Detail></Request>",
      "<Request><Detail><PackageByIdentifier identifier=\"B-7\" identifierType=\"" + kBarcode +
          "\"><Prices/></PackageByIdentifier></Detail></Request>",
      "<Request><Content><Product reference=\"" + kAspirin +
          "\"/><DrugCode reference=\"N02BE01\"/></Content></Request>",
  };
  // The answers alone come from a second file with the same bytes, so the shared file is
  // untouched until the threads start.
  const testing::EngineFixture reference(withCatalogue());
  std::vector<testing::EngineFixture::Answer> alone;
  for (const std::string& r : requests) {
    alone.push_back(reference.request(r));
    EXPECT_EQ(alone.back().information.find("Exception"), std::string::npos) << r;
  }
  // Answers the threads can tell apart, documents among them.
  EXPECT_NE(alone[0].result, alone[1].result);
  EXPECT_NE(alone[1].result.find("<Document "), std::string::npos);
  EXPECT_NE(alone[3].result.find("<DrugCode "), std::string::npos);
  const testing::TempFile shared =
      testing::buildTempStore(testing::dataFileDeclaration(withCatalogue()));
  EXPECT_EQ(testing::concurrentMismatches(shared.path(), requests, alone, /*threads=*/8,
                                          /*rounds=*/100),
            0);
}

}  // namespace
}  // namespace Quorvel_v4
