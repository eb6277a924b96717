// The creator and server objects: the server table and its GUID texts, shared ownership of
// released servers, failed creates, and the results of the two request methods.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/well_formed.h"
#include "host/quorvel_creator.h"
#include "host_store.h"

namespace Quorvel_v4 {
namespace {

using testing::buildTempStore;
using testing::initializeDocument;

// Each test gets a fresh store file built from the host data file, plus its own creator. create()
// checks success without aborting the test, so on failure it returns whatever server CreateServer
// left, possibly null.
class CreatorTest : public ::testing::Test {
 protected:
  // A server made by `creator_`, which must succeed.
  std::shared_ptr<QuorvelServer> create(ovString* guidOut = nullptr) {
    ovString information, guid;
    std::shared_ptr<QuorvelServer> server;
    const HostResult r =
        creator_.CreateServer(initializeDocument(store_.path()), information, guid, server);
    EXPECT_TRUE(r.succeeded()) << information;
    if (guidOut != nullptr) *guidOut = guid;
    return server;
  }

  // ObtainServer reports success even when no server matches; `found` then stays null, which is
  // what the rows in ObtainServerFindsOnlyTheExactGuid rely on.
  std::shared_ptr<QuorvelServer> obtain(std::string_view guid) {
    std::shared_ptr<QuorvelServer> found;
    EXPECT_TRUE(creator_.ObtainServer(guid, found).succeeded());
    return found;
  }

  testing::TempFile store_ = buildTempStore(testing::hostDataFile());
  QuorvelCreator creator_;
};

// Each char goes through unsigned char before tolower, because a negative char value is undefined
// for tolower.
std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(CreatorTest, CreateServerNamesItWithABracedUpperCaseGuidAndAnswersInitialize) {
  ovString information, guid;
  std::shared_ptr<QuorvelServer> server;
  const HostResult r =
      creator_.CreateServer(initializeDocument(store_.path()), information, guid, server);
  ASSERT_TRUE(r.succeeded());
  EXPECT_TRUE(r.error.empty());
  // The GUID is braced, upper-case hex, with the version nibble 4 and a variant nibble from 8 to
  // B.
  EXPECT_TRUE(std::regex_match(
      guid,
      std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
      << guid;
  EXPECT_TRUE(information.starts_with("<InitializeData guid=\"" + guid + "\">")) << information;
  EXPECT_EQ(testing::wellFormedError(information), "");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->guid(), guid);
  EXPECT_EQ(creator_.serverCount(), 1u);

  ovString second;
  create(&second);
  EXPECT_NE(second, guid);
  EXPECT_EQ(creator_.serverCount(), 2u);
}

TEST_F(CreatorTest, ObtainServerFindsOnlyTheExactGuid) {
  ovString guid;
  const auto server = create(&guid);
  struct Row {
    std::string asked;
    bool found;
  };
  // Only a byte-for-byte match finds the server: a lower-cased name, the name without braces, a
  // trailing space, an empty name and the all-zero GUID all come back null.
  const std::vector<Row> rows = {
      {guid, true},
      {lowerCase(guid), false},
      {guid.substr(1, guid.size() - 2), false},  // without braces
      {guid + " ", false},
      {"", false},
      {"{00000000-0000-0000-0000-000000000000}", false},
  };
  for (const Row& row : rows) {
    const auto found = obtain(row.asked);
    EXPECT_EQ(found, row.found ? server : nullptr) << row.asked;
  }
}

// Release takes the GUID out of the table, yet the shared_ptr held here keeps the server alive and
// answering.
TEST_F(CreatorTest, ReleasedServerLeavesTheTableButServesWhoeverHoldsIt) {
  ovString guid;
  const auto held = create(&guid);
  EXPECT_TRUE(creator_.ReleaseServer(guid).succeeded());
  EXPECT_EQ(obtain(guid), nullptr);
  EXPECT_EQ(creator_.serverCount(), 0u);

  ovString information, result;
  EXPECT_TRUE(held->RequestXML("<Request><SysAdmin/></Request>", information, result).succeeded());
  EXPECT_EQ(information, "<ResultInformation><Xml requestName=\"SysAdmin\"/></ResultInformation>");
  EXPECT_EQ(result, "<Result buildID=\"B-1\"/>");

  // Releasing again, or a name never made, is not an error.
  EXPECT_TRUE(creator_.ReleaseServer(guid).succeeded());
  EXPECT_TRUE(creator_.ReleaseServer("{nonsense}").succeeded());
}

TEST_F(CreatorTest, FailedCreateReportsTheInitializeResponseAndLeavesTheTableUnchanged) {
  ovString kept;
  const auto server = create(&kept);
  const auto fifo = testing::makeTempFifo();
  struct Row {
    std::string request;
    std::string response;
  };
  const std::vector<Row> rows = {
      {"<Request/>",
       "<Exception requestName=\"Initialize\" errorMessage=\"Invalid initialization request.\"/>"},
      {"",
       "<Exception requestName=\"Initialize\" errorMessage=\"Invalid initialization request.\"/>"},
      {initializeDocument(store_.path() + ".missing"),
       "<Exception requestName=\"Initialize\"><InternalError errorMessage=\"unable to load file "
       "for memory mapping [2]\"/></Exception>"},
      {initializeDocument(fifo.path()),
       "<Exception requestName=\"Initialize\"><InternalError errorMessage=\"unable to load file "
       "for memory mapping [19]\"/></Exception>"},
  };
  for (const Row& row : rows) {
    // The out parameters are preset, so the checks show that a failed create writes only
    // `information`: the GUID and the caller's server pointer stay as they were, and the server
    // count stays at one.
    ovString information, guid = "untouched";
    std::shared_ptr<QuorvelServer> result = server;
    const HostResult r = creator_.CreateServer(row.request, information, guid, result);
    EXPECT_EQ(r.code, ResultCode::kFail);
    EXPECT_EQ(r.error, "Failed to Initialize Quorvel_Server");
    EXPECT_EQ(information, row.response);
    EXPECT_EQ(guid, "untouched");
    EXPECT_EQ(result, server);
    EXPECT_EQ(creator_.serverCount(), 1u);
    EXPECT_EQ(obtain(kept), server);
  }
}

// ObtainServer on the other creator succeeds but overwrites the preset `found` with null, and
// releasing the GUID there leaves the first creator's table as it was.
TEST_F(CreatorTest, EachCreatorHasATableOfItsOwn) {
  ovString guid;
  const auto server = create(&guid);
  QuorvelCreator other;
  std::shared_ptr<QuorvelServer> found = server;
  EXPECT_TRUE(other.ObtainServer(guid, found).succeeded());
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(other.ReleaseServer(guid).succeeded());
  EXPECT_EQ(obtain(guid), server);
}

// A request the data cannot answer still returns success. The Exception is carried in the result
// information, and the preset result text is cleared to empty.
TEST_F(CreatorTest, RequestErrorsAreAnswersWithSuccess) {
  const auto server = create();
  ovString information, result = "untouched";
  const HostResult r =
      server->RequestXML("<Request><Detail><Product/></Detail></Request>", information, result);
  EXPECT_TRUE(r.succeeded());
  EXPECT_TRUE(information.starts_with("<ResultInformation><Exception requestName=\"Detail\">"))
      << information;
  // A failed request delivers no result document.
  EXPECT_EQ(result, "");
}

TEST_F(CreatorTest, ImageRequestsDeliverBytesOrFailWithTheReasonInTheResultInformation) {
  const auto server = create();
  ovString information;
  std::vector<unsigned char> bytes;
  // The image is asked for as "DOT", yet the ImageData reports the name "dot".
  HostResult r = server->RequestBINARY(testing::imageByName("DOT"), information, bytes);
  EXPECT_TRUE(r.succeeded()) << information;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testing::kDotBytes);
  EXPECT_TRUE(information.starts_with(
      "<ResultInformation><Xml requestName=\"Content\"><ImageData name=\"dot\" "
      "mimeType=\"image/png\""))
      << information;

  struct Row {
    std::string request;
    std::string error;
  };
  const std::vector<Row> rows = {
      {testing::imageByName("missing"), "Image not present in datafile"},
      {"<Request><Content/></Request>", "Invalid Request Document"},
      {"", "Invalid Request Document"},
  };
  // A failed image request returns kFail with an empty error text and puts the reason in
  // errorMessage. The byte vector preset to {7} must come back unchanged.
  for (const Row& row : rows) {
    std::vector<unsigned char> untouched = {7};
    r = server->RequestBINARY(row.request, information, untouched);
    EXPECT_EQ(r.code, ResultCode::kFail) << row.request;
    EXPECT_EQ(r.error, "");
    EXPECT_NE(information.find("errorMessage=\"" + row.error + "\""), std::string::npos)
        << information;
    EXPECT_EQ(untouched, std::vector<unsigned char>{7});
  }
}

// Even threads look up the shared server by GUID on every iteration while odd threads use `other`.
// Meanwhile one thread creates and releases 20 servers, and releasing a GUID from a failed create
// is harmless. The count is back at 2 because each churned server is released.
TEST_F(CreatorTest, ServersAnswerConcurrentCallersWhileTheTableChanges) {
  ovString shared;
  const auto server = create(&shared);
  const auto other = create();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const auto target = (t % 2 == 0) ? obtain(shared) : other;
        if (target == nullptr) continue;
        ovString information, result;
        if (!target->RequestXML("<Request><SysAdmin/></Request>", information, result)
                 .succeeded() ||
            result != "<Result buildID=\"B-1\"/>") {
          ++wrong;
        }
        std::vector<unsigned char> bytes;
        if (!target->RequestBINARY(testing::imageByName("dot"), information, bytes).succeeded())
          ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      ovString information, guid;
      std::shared_ptr<QuorvelServer> made;
      creator_.CreateServer(initializeDocument(store_.path()), information, guid, made);
      creator_.ReleaseServer(guid);
    }
  });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(creator_.serverCount(), 2u);
}

}  // namespace
}  // namespace Quorvel_v4
