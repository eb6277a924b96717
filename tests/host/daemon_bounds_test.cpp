// quorveld ends engine calls at the request timeout and refuses requests past a request limit:
// the caller gets 504 or 422 with the envelope that says why, and the engine thread is free for
// the next call at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using testing::httpPost;
using testing::jsonField;
using testing::urlPath;

const std::string kInitialize =
    "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";

// Products of the demonstration file that interact with each other.
constexpr const char* kProducts[] = {
    "{05000000-0000-0000-0000-000000000001}", "{05000000-0000-0000-0000-000000000003}",
    "{05000000-0000-0000-0000-000000000007}", "{05000000-0000-0000-0000-000000000009}",
    "{05000000-0000-0000-0000-000000000011}", "{05000000-0000-0000-0000-000000000021}",
    "{05000000-0000-0000-0000-000000000022}", "{05000000-0000-0000-0000-000000000031}",
};

// An Interaction request of `items` items cycling over the products: its answer grows with the
// square of the items.
std::string screeningOf(std::size_t items) {
  std::string text = "<Request><Interaction><Prescribing>";
  for (std::size_t i = 0; i < items; ++i) {
    text += "<Product reference=\"";
    text += kProducts[i % std::size(kProducts)];
    text += "\"/>";
  }
  return text + "</Prescribing></Interaction></Request>";
}

const std::string kDetail =
    "<Request><Detail><Product reference=\"{05000000-0000-0000-0000-000000000001}\"/></Detail>"
    "</Request>";

std::string newServer(const std::string& at) {
  const std::string creator =
      "/creators/" + urlPath(jsonField(httpPost(at, "/creators", "").body, "creator"));
  const std::string guid = jsonField(httpPost(at, creator + "/servers", kInitialize).body, "guid");
  return guid.empty() ? "" : creator + "/servers/" + urlPath(guid);
}

TEST(DaemonBounds, ARunningCallEndsAtTheRequestTimeoutAndFreesItsThread) {
  // Limits raised far beyond the defaults, so that only the deadline can end this request; one
  // engine thread, so that the next call is served only if the first one really let go of it.
  testing::DaemonProcess daemon(
      QUORVELD, {"--listen", "127.0.0.1:0", "--threads", "1", "--quiet", "--request-timeout", "1",
                 "--limit", "interaction-items=100000", "--limit", "answer-bytes=8000000000"});
  const std::string& at = daemon.address();
  const std::string slow = newServer(at), other = newServer(at);
  ASSERT_FALSE(slow.empty());
  ASSERT_FALSE(other.empty());

  // Unbounded, this request takes half a minute and answers more than a gigabyte; the client
  // gives up after ten seconds without an answer.
  const auto start = std::chrono::steady_clock::now();
  const testing::HttpReply ended = httpPost(at, slow + "/xml", screeningOf(3000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(ended.status, 504);
  EXPECT_NE(ended.body.find("The request was stopped at its time limit of "), std::string::npos)
      << ended.body.substr(0, 400);

  const testing::HttpReply next = httpPost(at, other + "/xml", kDetail);
  EXPECT_EQ(next.status, 200);
  EXPECT_NE(next.body.find("Warfarin Demofarm 5 mg tablets"), std::string::npos);
}

TEST(DaemonBounds, ARequestPastALimitIsRefusedWith422NamingTheLimit) {
  testing::DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--quiet", "--limit",
                                           "interaction-items=20", "--limit=answer-bytes=300"});
  const std::string& at = daemon.address();
  const std::string server = newServer(at);
  ASSERT_FALSE(server.empty());
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"items past the limit", screeningOf(21), 422,
       "The request goes beyond the limit interaction-items of 20."},
      {"an answer past the limit", kDetail, 422,
       "The request goes beyond the limit answer-bytes of 300."},
      {"within both", screeningOf(1), 200, "\"result\":\"<Result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::HttpReply reply = httpPost(at, server + "/xml", c.request);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_NE(reply.body.find(c.says), std::string::npos) << reply.body.substr(0, 400);
  }
}

TEST(DaemonBounds, AWrongLimitOnTheCommandLineIsAUsageError) {
  for (const char* wrong : {"interaction-items=0", "no-such-limit=5", "interaction-items"}) {
    SCOPED_TRACE(wrong);
    EXPECT_THROW(testing::DaemonProcess(QUORVELD, {"--listen", "127.0.0.1:0", "--limit", wrong}),
                 std::exception);
  }
}

}  // namespace
}  // namespace Quorvel_v4
