// The CDS Hooks service of quorveld over HTTP: discovery, a real-shaped order-sign call on the
// demonstration file, and the statuses the CDS Hooks specification gives the calls it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

using testing::DaemonProcess;
using testing::httpCall;
using testing::HttpReply;

std::string workedExample() {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/data/demo/cds-hooks/order-sign.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

HttpReply postJson(const std::string& at, const std::string& path, const std::string& body,
                   const std::string& type = "application/json") {
  return httpCall(at,
                  {"POST", path, body, {{"Content-Type", type}, {"Authorization", "Bearer t0k"}}});
}

class DaemonCds : public ::testing::Test {
 protected:
  DaemonProcess daemon_{QUORVELD,
                        {"--listen", "127.0.0.1:0", "--token", "t0k", "--cds-data",
                         QUORVEL_DEMO_STORE, "--threads", "2"}};
};

TEST_F(DaemonCds, DiscoveryNamesBothServicesAndTheirPrefetch) {
  const HttpReply r =
      httpCall(daemon_.address(), {"GET", "/cds-services", "", {{"Authorization", "Bearer t0k"}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  const nlohmann::json d = nlohmann::json::parse(r.body);
  ASSERT_EQ(d["services"].size(), 2u);
  EXPECT_EQ(d["services"][1]["hook"], "order-sign");
  EXPECT_EQ(d["services"][1]["id"], "quorvel-order-sign");
  EXPECT_EQ(d["services"][1]["prefetch"]["patient"], "Patient/{{context.patientId}}");
  EXPECT_EQ(d["services"][1]["prefetch"].size(), 10u);
  // The token guards the service like every other resource.
  EXPECT_EQ(testing::httpGet(daemon_.address(), "/cds-services").status, 401);
}

TEST_F(DaemonCds, AnOrderSignCallGetsItsCards) {
  const HttpReply r =
      postJson(daemon_.address(), "/cds-services/quorvel-order-sign", workedExample());
  ASSERT_EQ(r.status, 200) << r.body;
  const nlohmann::json cards = nlohmann::json::parse(r.body)["cards"];
  ASSERT_FALSE(cards.empty());
  bool warfarinAspirin = false;
  for (const auto& card : cards) {
    const std::string summary = card["summary"];
    if (card["source"]["topic"]["code"] == "drug-drug" &&
        summary.find("Warfarin") != std::string::npos &&
        summary.find("Acetylsalicylic") != std::string::npos) {
      warfarinAspirin = card["indicator"] != "info";
    }
  }
  EXPECT_TRUE(warfarinAspirin) << r.body;
}

TEST_F(DaemonCds, RefusedCallsGetTheirStatus) {
  std::string noPrefetch = workedExample();
  noPrefetch.replace(noPrefetch.find("\"prefetch\""), 10, "\"prefetched\"");
  const std::string& at = daemon_.address();
  const struct {
    const char* label;
    HttpReply reply;
    int status;
  } cases[] = {
      {"malformed body", postJson(at, "/cds-services/quorvel-order-sign", "{\"hook\":"), 400},
      {"the other hook's service",
       postJson(at, "/cds-services/quorvel-order-select", workedExample()), 400},
      {"unknown service", postJson(at, "/cds-services/drug-checker", workedExample()), 404},
      {"unknown resource below a service", postJson(at, "/cds-services/quorvel-order-sign/x", "{}"),
       404},
      {"missing prefetch", postJson(at, "/cds-services/quorvel-order-sign", noPrefetch), 412},
      {"not JSON",
       postJson(at, "/cds-services/quorvel-order-sign", "<Request/>", "application/xml"), 415},
      {"GET on a service",
       httpCall(at,
                {"GET", "/cds-services/quorvel-order-sign", "", {{"Authorization", "Bearer t0k"}}}),
       405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    if (c.status != 415) {
      const nlohmann::json error = nlohmann::json::parse(c.reply.body);
      EXPECT_TRUE(error["error"].is_string());
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
