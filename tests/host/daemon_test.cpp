// quorveld as clients meet it: a separate process on a loopback port (or a Unix socket, or a
// socket passed by activation), spoken to over HTTP, serving the demonstration data file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "common/run_program.h"
#include "common/well_formed.h"
#include "daemon_process.h"
#include "demo_detail.h"
#include "http_client.h"
#include "tools/temp_store.h"

namespace Quorvel_v4 {
namespace {

using testing::DaemonProcess;
using testing::httpCall;
using testing::httpGet;
using testing::httpPost;
using testing::jsonField;
using testing::kDetailRequest;
using testing::urlPath;

// The image of the demonstration data file's first product.
constexpr const char* kImageRequest =
    "<Request><Content><Image><ByName>Warfarin-5mg-Tablet</ByName></Image></Content></Request>";

class DaemonTest : public ::testing::Test {
 protected:
  // The demonstration file path is joined to the literal at compile time by string-literal
  // concatenation.
  static std::string initialize() {
    return "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>";
  }

  // A new creator's path on `address`.
  static std::string newCreator(const std::string& address) {
    // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    const auto reply = httpPost(address, "/creators", "");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return "/creators/" + urlPath(jsonField(reply.body, "creator"));
  }

  // A new server's path under `creator`, and its GUID.
  static std::string newServer(const std::string& address, const std::string& creator,
                               std::string* guid = nullptr) {
    const auto reply = httpPost(address, creator + "/servers", initialize());
    EXPECT_EQ(reply.status, 200) << reply.body;
    // The raw GUID goes to `guid`; the returned path uses its URL-encoded form.
    if (guid != nullptr) *guid = jsonField(reply.body, "guid");
    return creator + "/servers/" + urlPath(jsonField(reply.body, "guid"));
  }
};

TEST_F(DaemonTest, ServesCreatorsAndServersOverLoopbackAndStopsOnSigterm) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--threads", "2"});
  const std::string& at = daemon.address();
  ASSERT_TRUE(at.starts_with("127.0.0.1:")) << at;

  const auto health = httpGet(at, "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");

  const std::string creator = newCreator(at);
  std::string guid;
  const std::string server = newServer(at, creator, &guid);
  // 38 characters: a 36-character hyphenated GUID between braces.
  EXPECT_EQ(guid.size(), 38u);

  // Detail, with both documents byte for byte in the JSON envelope, then in the XML one.
  auto reply = httpPost(at, server + "/xml", kDetailRequest);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["content-type"], "application/json");
  EXPECT_EQ(jsonField(reply.body, "status"), "S_OK");
  EXPECT_EQ(jsonField(reply.body, "resultinfo"),
            "<ResultInformation><Xml requestName=\"Detail\"/></ResultInformation>");
  EXPECT_TRUE(jsonField(reply.body, "result")
                  .starts_with("<Result buildID=\"quorvel-demo-1.0\"><Detail><Product "
                               "reference=\"{05000000-0000-0000-0000-000000000001}\" "
                               "name=\"Warfarin Demofarm 5 mg tablets\""))
      << reply.body;
  // Accept application/xml switches the envelope to XML; wellFormedError returns an empty string
  // when the body parses.
  reply = httpCall(at, {"POST", server + "/xml", kDetailRequest, {{"Accept", "application/xml"}}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(testing::wellFormedError(reply.body), "") << reply.body;
  EXPECT_NE(reply.body.find("<resultinfo><ResultInformation><Xml requestName=\"Detail\"/>"
                            "</ResultInformation></resultinfo><result><Result buildID="),
            std::string::npos)
      << reply.body;

  // A screening: warfarin with acetylsalicylic acid interact on the oral route.
  reply = httpPost(at, server + "/xml",
                   "<Request><Interaction><Prescribing>"
                   "<Product reference=\"{05000000-0000-0000-0000-000000000001}\"/>"
                   "<Product reference=\"{05000000-0000-0000-0000-000000000003}\"/>"
                   "</Prescribing></Interaction></Request>");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(jsonField(reply.body, "resultinfo"),
            "<ResultInformation><Xml requestName=\"Interaction\"><Drug/><HealthIssues/>"
            "<HealthIssueCodes/><Allergy/></Xml></ResultInformation>");
  EXPECT_NE(jsonField(reply.body, "result").find("<ClassInteraction>"), std::string::npos)
      << reply.body;

  // SysAdmin, and an image: base64 in the envelope, or the raw bytes when asked for.
  reply = httpPost(at, server + "/xml", "<Request><SysAdmin><Tables/></SysAdmin></Request>");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(jsonField(reply.body, "result").find("<Tables count="), std::string::npos);
  // Without an Accept header the image comes base64-encoded in the JSON envelope, with its byte
  // size.
  reply = httpPost(at, server + "/binary", kImageRequest);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(jsonField(reply.body, "result").starts_with("iVBORw0KGgo")) << reply.body;
  EXPECT_NE(reply.body.find("\"encoding\":\"base64\",\"size\":115"), std::string::npos);
  // Asking for image/png gives the 115 raw bytes, and the result information moves to a
  // percent-encoded header.
  reply = httpCall(at, {"POST", server + "/binary", kImageRequest, {{"Accept", "image/png"}}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), 115u);
  EXPECT_TRUE(reply.body.starts_with("\x89PNG"));
  EXPECT_NE(
      reply.headers["quorvel-result-info"].find("%3CImageData%20name%3D%22warfarin-5mg-tablet%22"),
      std::string::npos);

  // Obtain with the exact and the lower-cased GUID, release, obtain again.
  EXPECT_EQ(httpGet(at, server).status, 200);
  std::string lower = guid;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lower-cased GUID is not found, so server lookup compares GUIDs case-sensitively.
  reply = httpGet(at, creator + "/servers/" + urlPath(lower));
  EXPECT_EQ(reply.status, 404);
  EXPECT_NE(reply.body.find("\"guid\":null"), std::string::npos);
  // After release, the server's path and its xml resource give 404; deleting the creator gives
  // 204, and its servers resource then gives 404.
  reply = httpCall(at, {"DELETE", server, "", {}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(jsonField(reply.body, "status"), "S_OK");
  EXPECT_EQ(httpGet(at, server).status, 404);
  EXPECT_EQ(httpPost(at, server + "/xml", kDetailRequest).status, 404);
  EXPECT_EQ(httpCall(at, {"DELETE", creator, "", {}}).status, 204);
  EXPECT_EQ(httpPost(at, creator + "/servers", initialize()).status, 404);

  // Each count is 2: the Detail request was sent once with the JSON envelope and once with the XML
  // one, and the image once as base64 and once raw.
  const auto metrics = httpGet(at, "/metrics").body;
  EXPECT_NE(metrics.find("quorveld_requests_total{call=\"RequestXML\",family=\"Detail\","
                         "status=\"2xx\"} 2"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("quorveld_request_duration_seconds_count{call=\"RequestBINARY\","
                         "family=\"Image\"} 2"),
            std::string::npos);

  // SIGTERM ends the daemon with exit code 0; the log is read after the process has exited.
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  const std::string log = daemon.log();
  EXPECT_NE(log.find("\"call\":\"RequestXML\",\"family\":\"Detail\""), std::string::npos);
  EXPECT_NE(log.find("\"event\":\"stopped\""), std::string::npos);
  // Bodies never reach the log.
  EXPECT_EQ(log.find("Product"), std::string::npos);
}

TEST_F(DaemonTest, CallResultsMapToStatuses) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0"});
  const std::string& at = daemon.address();
  const std::string creator = newCreator(at);
  const std::string server = newServer(at, creator);
  struct Row {
    testing::HttpCall call;
    int status;
    std::string inBody;
  };
  // Each row pairs a call with its expected status and a substring the body must contain, so the
  // envelope text is checked only in part.
  const std::vector<Row> rows = {
      // A failed Initialize: the error text and the Initialize response.
      {{"POST", creator + "/servers", "<Request/>", {}},
       422,
       "\"error\":\"Failed to Initialize Quorvel_Server\",\"resultinfo\":\"<Exception "
       "requestName=\\\"Initialize\\\" errorMessage=\\\"Invalid initialization request.\\\"/>\""},
      // A request error is an answer.
      {{"POST", server + "/xml", "<Request><Detail/></Request>", {}}, 200, "\"status\":\"S_OK\""},
      // A missing image: E_FAIL with the reason, no image.
      {{"POST",
        server + "/binary",
        "<Request><Content><Image><ByName>none</ByName></Image></Content></Request>",
        {}},
       422,
       "\"status\":\"E_FAIL\",\"code\":\"0x80004005\",\"resultinfo\":\"<ResultInformation>"
       "<Exception requestName=\\\"Content\\\"><InternalError errorMessage=\\\"Image not present "
       "in datafile\\\"/>"},
      {{"POST", "/creators/%7Bnone%7D/servers", initialize(), {}}, 404, "no such creator"},
      {{"POST", creator + "/servers/%7Bnone%7D/xml", "", {}}, 404, "no such server"},
      {{"GET", "/nowhere", "", {}}, 404, "no such resource"},
      {{"GET", creator + "/servers", "", {}}, 405, "method not allowed"},
      {{"PUT", "/creators", "", {}}, 405, "method not allowed"},
      {{"DELETE", "/creators/%7Bnone%7D", "", {}}, 404, "no such creator"},
  };
  for (const Row& row : rows) {
    // Rows run in order on one daemon; the failed Initialize in the first row leaves no server
    // behind for later rows to see.
    const auto reply = httpCall(at, row.call);
    EXPECT_EQ(reply.status, row.status) << row.call.method << " " << row.call.path;
    EXPECT_NE(reply.body.find(row.inBody), std::string::npos) << reply.body;
  }
}

// Screenings whose answers once grew with the square of their size (1.37 GB for 3,000 items)
// stop at the limit they pass, with the limits the daemon starts with: 422 and the envelope.
TEST_F(DaemonTest, ScreeningsPastARequestLimitAnswer422NamingIt) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0"});
  const std::string& at = daemon.address();
  const std::string server = newServer(at, newCreator(at));
  // i % 40 + 1 cycles through references 1 to 40, left-padded to 12 digits: i = 0 gives
  // "{05000000-0000-0000-0000-000000000001}" and i = 39 gives "…000000000040".
  const auto product = [](int i, const std::string& children = "") {
    // The demonstration file's first 40 products.
    const std::string n = std::to_string(i % 40 + 1);
    const std::string reference =
        "{05000000-0000-0000-0000-" + std::string(12 - n.size(), '0') + n + "}";
    if (children.empty()) return "<Product reference=\"" + reference + "\"/>";
    return "<Product reference=\"" + reference + "\">" + children + "</Product>";
  };
  std::string items3000;
  for (int i = 0; i < 3000; ++i)
    items3000 += product(i);
  std::string items200;
  std::string codes600;
  for (int i = 0; i < 200; ++i)
    items200 += product(i);
  for (int i = 0; i < 600; ++i)
    codes600 +=
        "<HealthIssueCode code=\"K25\" codeType=\"ICD-10\" name=\"" + std::to_string(i) + "\"/>";
  std::string routes2000;
  // 100000000000 + i always has 12 digits, so each route reference keeps the GUID shape: i = 0
  // gives "{0C000000-0000-0000-0000-100000000000}".
  for (int i = 0; i < 2000; ++i)
    routes2000 += "<RouteOfAdministration reference=\"{0C000000-0000-0000-0000-" +
                  std::to_string(100000000000 + i) + "}\"/>";
  struct Row {
    const char* what;
    std::string interaction;
    std::string limit;
  };
  // Each row crosses exactly one limit: 3,000 items against 300; 200 items, within 300, but 600
  // codes against 500; two items, references 1 and 9, each with 2,000 routes against 32.
  const Row rows[] = {
      {"3,000 items", "<Prescribing>" + items3000 + "</Prescribing>", "interaction-items of 300"},
      {"200 items, 600 codes",
       "<Prescribing>" + items200 + "</Prescribing><HealthIssueCodes>" + codes600 +
           "</HealthIssueCodes>",
       "health-issue-codes of 500"},
      {"2 items of 2,000 routes",
       "<Prescribing>" + product(0, routes2000) + product(8, routes2000) + "</Prescribing>",
       "routes-per-item of 32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto reply =
        httpPost(at, server + "/xml",
                 "<Request><Interaction>" + row.interaction + "</Interaction></Request>");
    EXPECT_EQ(reply.status, 422);
    // The whole resultinfo is compared, including the "\r\n" that ends the message.
    EXPECT_EQ(jsonField(reply.body, "resultinfo"),
              "<ResultInformation><Exception requestName=\"Interaction\"><InternalError "
              "errorMessage=\"The request goes beyond the limit " +
                  row.limit + ".\r\n\"/></Exception></ResultInformation>");
    EXPECT_EQ(jsonField(reply.body, "result"), "");
  }
}

TEST_F(DaemonTest, RefusesWhatIsTooLargeOrUnauthorised) {
  // The block closes the file, so the token is written out before the daemon starts and reads it.
  const testing::TempFile tokenFile(".token");
  {
    std::FILE* f = std::fopen(tokenFile.path().c_str(), "w");
    std::fputs("s3cret-Token\n", f);
    std::fclose(f);
  }
  DaemonProcess daemon(
      QUORVELD, {"--listen", "127.0.0.1:0", "--token-file", tokenFile.path(), "--max-body", "64"});
  const std::string& at = daemon.address();
  struct Row {
    std::string authorization;
    int status;
  };
  // A shorter, a longer or a case-changed token and the Basic scheme are all refused; only the
  // exact token accepted shows that the trailing newline in the file is ignored.
  const std::vector<Row> rows = {
      {"", 401},
      {"Bearer s3cret-Toke", 401},
      {"Bearer s3cret-Token2", 401},
      {"Bearer S3CRET-TOKEN", 401},
      {"Basic s3cret-Token", 401},
      {"Bearer s3cret-Token", 200},
  };
  for (const Row& row : rows) {
    testing::HttpCall call{"GET", "/metrics", "", {}};
    if (!row.authorization.empty()) call.headers["Authorization"] = row.authorization;
    auto reply = httpCall(at, call);
    EXPECT_EQ(reply.status, row.status) << row.authorization;
    if (row.status == 401) {
      EXPECT_EQ(reply.headers["www-authenticate"], "Bearer");
    }
  }
  const std::map<std::string, std::string> auth = {{"Authorization", "Bearer s3cret-Token"}};
  // --max-body 64 is inclusive: 65 bytes gets 413, while 64 bytes is accepted.
  auto reply = httpCall(at, {"POST", "/creators", std::string(65, 'x'), auth});
  EXPECT_EQ(reply.status, 413);
  reply = httpCall(at, {"POST", "/creators", std::string(64, 'x'), auth});
  EXPECT_EQ(reply.status, 201);
  // Without a declared length, a body past the limit ends its connection unanswered.
  auto chunked = auth;
  chunked["Transfer-Encoding"] = "chunked";
  // Chunk sizes are hexadecimal: 41 is 65 bytes, over the limit, and 40 is 64, within it; the
  // refused body leaves httpCall with no reply, so it throws.
  EXPECT_THROW(httpCall(at, {"POST", "/creators", "41\r\n" + std::string(65, 'x') + "\r\n0\r\n\r\n",
                             chunked}),
               std::runtime_error);
  reply = httpCall(
      at, {"POST", "/creators", "40\r\n" + std::string(64, 'x') + "\r\n0\r\n\r\n", chunked});
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  // The token must not appear anywhere in the daemon's standard error.
  EXPECT_EQ(daemon.log().find("s3cret"), std::string::npos);
}

TEST_F(DaemonTest, ListensOnAUnixSocketAndRemovesItOnStop) {
  // Only the path string is kept; the daemon creates the socket there, and after SIGTERM nothing
  // may remain at that path.
  const std::string path = testing::TempFile(".sock").path();
  DaemonProcess daemon(QUORVELD, {"--listen", "unix:" + path});
  EXPECT_EQ(daemon.address(), "unix:" + path);
  EXPECT_EQ(httpGet(daemon.address(), "/healthz").status, 200);
  EXPECT_EQ(daemon.stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DaemonTest, RefusesToListenBeyondLoopbackWithoutAToken) {
  // Listening on all interfaces with no token makes the daemon exit with code 1 and name the
  // missing setting.
  const auto run = testing::runProgram(QUORVELD, {"--listen", "0.0.0.0:0"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("set an access token"), std::string::npos) << run.err;
}

TEST_F(DaemonTest, ActivatedServerTakesTheInheritedSocketAndExitsWhenIdle) {
  int port = 0;
  const int fd = testing::loopbackListener(port);
  ASSERT_GE(fd, 0);
  const std::string at = "127.0.0.1:" + std::to_string(port);

  // The parent closes its copy once spawned, since the child holds the socket on descriptor 3.
  DaemonProcess daemon(QUORVELD, fd);
  ::close(fd);
  // Objects keep it running past the idle delay; requests are served meanwhile.
  const std::string creator = newCreator(at);
  const std::string server = newServer(at, creator);
  // 6.5 s pass with a creator and a server open, and the daemon must not exit during them.
  EXPECT_FALSE(daemon.waitForExit(std::chrono::milliseconds(6500)).has_value());
  EXPECT_EQ(httpPost(at, server + "/xml", kDetailRequest).status, 200);
  EXPECT_EQ(httpCall(at, {"DELETE", server, "", {}}).status, 200);
  EXPECT_EQ(httpCall(at, {"DELETE", creator, "", {}}).status, 204);

  // Timing starts once both objects are released; the daemon must exit with 0 within 15 s, no
  // sooner than 4.9 s, and log an idle event.
  const auto released = std::chrono::steady_clock::now();
  const std::optional<int> code = daemon.waitForExit(std::chrono::seconds(15));
  ASSERT_TRUE(code.has_value()) << daemon.log();
  EXPECT_EQ(*code, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(4900));
  EXPECT_NE(daemon.log().find("\"event\":\"idle\""), std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
