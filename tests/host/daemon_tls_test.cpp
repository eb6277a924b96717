// quorveld serving TLS on loopback, as curl and a Node CDS client meet it: every resource over
// HTTPS answers as over plain HTTP, plain HTTP and TLS older than 1.2 are refused on the TLS
// port; the rule for listening beyond this machine; and the certificates and keys that stop the
// daemon at start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using testing::DaemonProcess;
using testing::runProgram;

constexpr const char* kToken = "t0k";

std::string source(const std::string& path) {
  return std::string(QUORVEL_SOURCE_DIR) + "/" + path;
}

struct CurlReply {
  int exit = -1;  // curl's exit code: 0, or why no answer came (35: the handshake failed)
  int status = 0;
  std::string body;
  std::string err;
};

// One call with curl, which speaks TLS with its own library (not the daemon's).
CurlReply curl(const std::string& url, std::vector<std::string> options,
               const std::string& body = "", const std::string& type = "application/xml") {
  std::vector<std::string> args = {"curl", "-sS",
                                   "-m",   "20",
                                   "-w",   "\n%{http_code}",
                                   "-H",   std::string("Authorization: Bearer ") + kToken};
  if (!body.empty()) {
    args.insert(args.end(), {"-H", "Content-Type: " + type, "--data-binary", "@-"});
  }
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(url);
  const auto run = runProgram("/usr/bin/env", args, body);
  CurlReply reply{run.code, 0, run.out, run.err};
  if (const std::size_t end = reply.body.rfind('\n'); end != std::string::npos) {
    reply.status = std::atoi(reply.body.c_str() + end + 1);
    reply.body.resize(end);
  }
  return reply;
}

// A certificate authority and a server certificate for localhost and 127.0.0.1, made once for
// all tests by the script benchmarks use too.
class TlsFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("quorveld-tls-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    const auto made = runProgram("/bin/sh", {source("tests/host/make_test_certificate.sh"), dir_});
    ASSERT_EQ(made.code, 0) << made.err;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const std::string& name) { return (dir_ / name).string(); }
  static std::vector<std::string> tlsOptions() {
    return {"--tls-cert", file("server.pem"), "--tls-key", file("server.key")};
  }

  static fs::path dir_;
};
fs::path TlsFiles::dir_;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The same daemon twice, once over TLS and once over plain HTTP.
class DaemonTls : public TlsFiles {
 protected:
  static std::vector<std::string> serving() {
    return {"--listen",         "127.0.0.1:0", "--token",   kToken, "--cds-data",
            QUORVEL_DEMO_STORE, "--workbench", "--threads", "2"};
  }
  std::string https(const std::string& path) const { return "https://" + tls_.address() + path; }
  std::string http(const std::string& path) const { return "http://" + plain_.address() + path; }
  CurlReply overTls(const std::string& path, const std::string& body = "",
                    const std::string& type = "application/xml") const {
    return curl(https(path), {"--cacert", file("ca.pem")}, body, type);
  }

  DaemonProcess tls_{QUORVELD, with(serving(), tlsOptions())};
  DaemonProcess plain_{QUORVELD, serving()};
};

// Cards carry a fresh identifier on every answer.
std::string withoutUuids(const std::string& json) {
  return std::regex_replace(json, std::regex(R"("uuid":"[^"]*")"), R"("uuid":"")");
}

TEST_F(DaemonTls, EveryResourceAnswersOverHttpsAsOverPlainHttp) {
  struct Row {
    const char* path;
    std::string body;  // empty: GET
    const char* type;
    bool sameBody;  // false where the answer describes the daemon's own counters
  };
  const std::vector<Row> rows = {
      {"/healthz", "", "", true},
      {"/metrics", "", "", false},
      {"/cds-services", "", "", true},
      {"/cds-services/quorvel-order-sign",
       testing::readFile(source("data/demo/cds-hooks/order-sign.json")), "application/json", true},
      {"/", "", "", true},  // the workbench's page
      {"/workbench/app.js", "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const CurlReply secure = overTls(row.path, row.body, row.type);
    const CurlReply plain = curl(http(row.path), {}, row.body, row.type);
    ASSERT_EQ(secure.exit, 0) << secure.err;
    EXPECT_EQ(secure.status, 200) << secure.body;
    EXPECT_EQ(secure.status, plain.status);
    if (row.sameBody) {
      EXPECT_EQ(withoutUuids(secure.body), withoutUuids(plain.body));
    }
  }
  const CurlReply cards = overTls(rows[3].path, rows[3].body, rows[3].type);
  EXPECT_NE(cards.body.find("\"cards\":[{"), std::string::npos) << cards.body;

  // The XML API: a creator, a server on the demonstration file, and the demonstration
  // requests, answered byte for byte as over plain HTTP.
  const auto serverPath = [](const auto& call) {
    const CurlReply creator = call("/creators", "");
    EXPECT_EQ(creator.status, 201) << creator.body << creator.err;
    const std::string path =
        "/creators/" + testing::urlPath(testing::jsonField(creator.body, "creator"));
    const CurlReply server = call(
        path + "/servers", "<Initialize><DataFile path=\"" QUORVEL_DEMO_STORE "\"/></Initialize>");
    EXPECT_EQ(server.status, 200) << server.body;
    return path + "/servers/" + testing::urlPath(testing::jsonField(server.body, "guid"));
  };
  const std::string secureServer = serverPath([&](const std::string& path, const std::string& b) {
    return curl(https(path), {"--cacert", file("ca.pem"), "-X", "POST"}, b);
  });
  const std::string plainServer = serverPath([&](const std::string& path, const std::string& b) {
    return curl(http(path), {"-X", "POST"}, b);
  });
  for (const char* request : {"detail-product.xml", "interaction.xml", "image.xml"}) {
    SCOPED_TRACE(request);
    const std::string document = testing::readFile(source("data/demo/requests/") + request);
    ASSERT_FALSE(document.empty());
    const CurlReply secure = overTls(secureServer + "/xml", document);
    EXPECT_EQ(secure.status, 200) << secure.body << secure.err;
    EXPECT_NE(secure.body.find("\"status\":\"S_OK\""), std::string::npos) << secure.body;
    EXPECT_EQ(secure.body, curl(http(plainServer + "/xml"), {}, document).body);
  }
}

TEST_F(DaemonTls, ThePortSpeaksOnlyTls12And13) {
  struct Row {
    const char* what;
    std::vector<std::string> options;
    bool answered;
  };
  // An old protocol is offered with the ciphers it needs allowed, so that only the daemon can
  // be the one refusing it.
  const std::string old = "DEFAULT:@SECLEVEL=0";
  const std::vector<Row> rows = {
      {"TLS 1.3", {"--tlsv1.3", "--tls-max", "1.3"}, true},
      {"TLS 1.2", {"--tlsv1.2", "--tls-max", "1.2"}, true},
      {"TLS 1.1", {"--tlsv1.1", "--tls-max", "1.1", "--ciphers", old}, false},
      {"TLS 1.0", {"--tlsv1.0", "--tls-max", "1.0", "--ciphers", old}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const CurlReply reply =
        curl(https("/healthz"), with({"--cacert", file("ca.pem")}, row.options));
    if (row.answered) {
      EXPECT_EQ(reply.exit, 0) << reply.err;
      EXPECT_EQ(reply.status, 200);
    } else {
      EXPECT_EQ(reply.exit, 35) << "handshake failure expected: " << reply.err;
      EXPECT_EQ(reply.status, 0);
    }
  }
  // The server's name is checked against the certificate, by address and by host name.
  EXPECT_EQ(
      curl("https://localhost:" + tls_.address().substr(tls_.address().rfind(':') + 1) + "/healthz",
           {"--cacert", file("ca.pem")})
          .status,
      200);
  // Plain HTTP to the TLS port gets no answer, and the daemon goes on serving.
  const CurlReply plain = curl("http://" + tls_.address() + "/healthz", {});
  EXPECT_NE(plain.exit, 0);
  EXPECT_EQ(plain.status, 0) << plain.body;
  EXPECT_EQ(overTls("/healthz").body, "ok\n");
}

TEST_F(DaemonTls, ANodeCdsClientSignsAnOrderAndGetsCards) {
  const auto run = runProgram(
      "/usr/bin/env", {"node", source("tests/interop/cds_over_tls.mjs"), https(""), file("ca.pem"),
                       kToken, source("data/demo/cds-hooks/order-sign.json")});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.starts_with("cards ")) << run.out;
}

// The activated server has no command line: TLS comes from its environment, on the socket it
// inherits.
TEST_F(TlsFiles, AnActivatedServerServesTlsOnTheInheritedSocket) {
  int port = 0;
  const int fd = testing::loopbackListener(port);
  ASSERT_GE(fd, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(port);

  ::setenv("QUORVELD_TLS_CERT", file("server.pem").c_str(), 1);
  ::setenv("QUORVELD_TLS_KEY", file("server.key").c_str(), 1);
  DaemonProcess daemon(QUORVELD, fd);
  ::unsetenv("QUORVELD_TLS_CERT");
  ::unsetenv("QUORVELD_TLS_KEY");
  ::close(fd);
  const CurlReply reply = curl(url + "/healthz", {"--cacert", file("ca.pem")});
  EXPECT_EQ(reply.status, 200) << reply.err << daemon.log();
  EXPECT_NE(curl("http" + url.substr(5) + "/healthz", {}).exit, 0);
  EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.log();
}

// Where the daemon may listen: beyond this machine only with a token and with TLS, its own or
// ended by a proxy in front.
TEST_F(TlsFiles, ListeningBeyondLoopbackNeedsATokenAndTls) {
  struct Row {
    const char* listen;
    bool token;
    bool tls;
    bool proxy;
    const char* refusal;  // in the error output; nullptr: it starts
  };
  const char* noTls =
      "serve TLS (--tls-cert and --tls-key), or declare that a proxy in front "
      "ends TLS (--behind-tls-proxy)";
  const char* noToken = "set an access token (--token)";
  const std::string socket = file("daemon.sock");
  // clang-format off
  const std::vector<Row> rows = {
      // listen          token  TLS    proxy  refusal
      {"127.0.0.1:0",    false, false, false, nullptr},
      {"127.0.0.1:0",    false, false, true,  nullptr},
      {"127.0.0.1:0",    true,  true,  false, nullptr},
      {socket.c_str(),   false, false, false, nullptr},
      {"0.0.0.0:0",      true,  false, false, noTls},
      {"0.0.0.0:0",      true,  true,  false, nullptr},
      {"0.0.0.0:0",      true,  false, true,  nullptr},
      {"0.0.0.0:0",      false, true,  false, noToken},
      {"0.0.0.0:0",      false, false, true,  noToken},
      {"0.0.0.0:0",      false, false, false, noTls},
  };
  // clang-format on
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--listen", row.listen, "--data-dir", dir_.string()};
    if (row.listen == socket) args[1] = "unix:" + socket;
    if (row.token) args.insert(args.end(), {"--token", kToken});
    if (row.tls) args = with(args, tlsOptions());
    if (row.proxy) args.push_back("--behind-tls-proxy");
    SCOPED_TRACE(::testing::PrintToString(args));
    if (row.refusal == nullptr) {
      DaemonProcess daemon(QUORVELD, args);
      EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.log();
      continue;
    }
    // timeout(1) stands between: a daemon that did start would otherwise never end.
    const auto run = runProgram("/usr/bin/timeout", with({"10", QUORVELD}, args));
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
  }
}

TEST_F(TlsFiles, CertificatesAndKeysThatCannotServeStopTheDaemonAtStart) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int exit;
    std::string message;
  };
  const std::string cert = file("server.pem"), key = file("server.key");
  const std::vector<Row> rows = {
      {"a certificate without a key", {"--tls-cert", cert}, 64, "go together"},
      {"a key without a certificate", {"--tls-key", key}, 64, "go together"},
      {"TLS and a proxy that ends it",
       {"--tls-cert", cert, "--tls-key", key, "--behind-tls-proxy"},
       64,
       "leave it out when the daemon serves TLS itself"},
      {"an unreadable certificate",
       {"--tls-cert", file("missing.pem"), "--tls-key", key},
       1,
       "cannot read the TLS certificate file " + file("missing.pem")},
      {"an unreadable key",
       {"--tls-cert", cert, "--tls-key", file("missing.key")},
       1,
       "cannot read the TLS key file " + file("missing.key")},
      {"a key of another certificate",
       {"--tls-cert", cert, "--tls-key", file("other.key")},
       1,
       "the TLS key " + file("other.key") + " does not belong to the certificate " + cert},
      {"certificate and key swapped",
       {"--tls-cert", key, "--tls-key", cert},
       1,
       "cannot use " + key + " and " + cert + " as a PEM certificate"},
  };
  // No line of the key may reach the log, whatever the failure.
  std::vector<std::string> keyLines;
  std::istringstream keyText(testing::readFile(key));
  for (std::string line; std::getline(keyText, line);) {
    if (!line.starts_with("-----")) keyLines.push_back(line);
  }
  ASSERT_FALSE(keyLines.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto run =
        runProgram("/usr/bin/timeout", with({"10", QUORVELD, "--listen", "127.0.0.1:0"}, row.args));
    EXPECT_EQ(run.code, row.exit) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    for (const std::string& line : keyLines)
      EXPECT_EQ(run.err.find(line), std::string::npos);
  }
}

}  // namespace
}  // namespace Quorvel_v4
