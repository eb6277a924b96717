// What quorveld lets its clients reach: only files inside its data directories, only regular
// files, and only so many creators and servers at once. Each refusal is a clear status, and the
// daemon goes on serving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <vector>

#include "common/run_program.h"
#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using testing::DaemonProcess;
using testing::httpCall;
using testing::httpGet;
using testing::httpPost;
using testing::jsonField;
using testing::urlPath;

// Builds the Initialize document posted to a creator's servers resource; the paths are placed
// inside the quoted attributes as given, and the CustomizingFile element appears only when
// `customizing` is non-empty.
std::string initialize(const std::string& data, const std::string& customizing = "") {
  std::string text = "<Initialize><DataFile path=\"" + data + "\"/>";
  if (!customizing.empty()) text += "<CustomizingFile path=\"" + customizing + "\"/>";
  return text + "</Initialize>";
}

// EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
// returns a value; on a non-201 reply the test goes on with whatever path jsonField yields.
std::string newCreator(const std::string& at) {
  const auto reply = httpPost(at, "/creators", "");
  EXPECT_EQ(reply.status, 201) << reply.body;
  return "/creators/" + urlPath(jsonField(reply.body, "creator"));
}

// A data directory holding a copy of the demonstration file, a FIFO, and a link to a copy that
// lies outside it.
class Confinement : public ::testing::Test {
 protected:
  // The root is named by process id so that concurrent test processes do not share it, and
  // remove_all first clears what an earlier run with the same id left behind.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorveld-confine-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "sub");
    fs::create_directories(root_ / "outside");
    fs::copy_file(QUORVEL_DEMO_STORE, root_ / "data" / "demo.qvs");
    fs::copy_file(QUORVEL_DEMO_STORE, root_ / "outside" / "demo.qvs");
    // The link lies inside the data directory but points outside it, so only a check that follows
    // links to their target refuses it.
    fs::create_symlink(root_ / "outside" / "demo.qvs", root_ / "data" / "link.qvs");
    // ASSERT, since the FIFO cases mean nothing without the FIFO; a failing mkfifo stops this test
    // before any case runs.
    ASSERT_EQ(::mkfifo((root_ / "data" / "fifo.qvs").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // in("") appends an empty element, giving the data directory path with a trailing separator; it
  // serves both as the --data-dir value and as the "directory itself" case.
  std::string in(const std::string& name) const { return (root_ / "data" / name).string(); }
  std::string out(const std::string& name) const { return (root_ / "outside" / name).string(); }

  fs::path root_;
};

TEST_F(Confinement, ClientsOpenOnlyRegularFilesInsideTheDataDirectories) {
  // Port 0 lets the system pick a free port; the chosen address comes from the daemon's log.
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--data-dir", in("")});
  const std::string& at = daemon.address();
  const std::string creator = newCreator(at);
  struct Case {
    const char* label;
    std::string document;
    int status;
    const char* error;  // in the result information; empty when none is expected
  };
  // Compared as the full errorMessage attribute value, so the refusal text must match exactly.
  const char* refused = "access refused: the file is not inside a data directory of this server";
  // Traced by path: "sub/../demo.qvs" resolves to data/demo.qvs and is accepted, while
  // "sub/../../outside/demo.qvs" resolves to outside/demo.qvs and is refused. A missing file
  // outside gets 403 rather than 422, so the confinement check comes before any loading. A missing
  // file, the FIFO or a folder inside passes confinement and then fails at load with 422.
  const std::vector<Case> cases = {
      {"inside", initialize(in("demo.qvs")), 200, ""},
      {"inside by a relative detour", initialize(in("sub/../demo.qvs")), 200, ""},
      {"outside", initialize(out("demo.qvs")), 403, refused},
      {"out through '..'", initialize(in("sub/../../outside/demo.qvs")), 403, refused},
      {"out through a link", initialize(in("link.qvs")), 403, refused},
      {"a customizing file outside", initialize(in("demo.qvs"), out("demo.qvs")), 403, refused},
      {"missing outside", initialize(out("missing.qvs")), 403, refused},
      {"relative to the daemon", initialize("demo.qvs"), 403, refused},
      {"missing inside", initialize(in("missing.qvs")), 422,
       "unable to load file for memory mapping [2]"},
      {"a FIFO inside", initialize(in("fifo.qvs")), 422,
       "unable to load file for memory mapping [19]"},
      {"the directory itself", initialize(in("")), 403, refused},
      {"a folder inside", initialize(in("sub")), 422,
       "unable to load file for memory mapping [19]"},
  };
  // Each case posts to the same creator; cases that succeed leave their servers open, and this
  // test sets no server cap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reply = httpPost(at, creator + "/servers", c.document);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const std::string information = jsonField(reply.body, "resultinfo");
    // Cases with an empty error string check only the status.
    if (*c.error != '\0') {
      // The quotes around the expected text keep a longer message that merely contains it from
      // matching.
      EXPECT_NE(information.find(std::string("errorMessage=\"") + c.error + "\""),
                std::string::npos)
          << information;
      // A refusal names neither the path given nor where it led.
      EXPECT_EQ(reply.body.find(root_.string()), std::string::npos) << reply.body;
    }
  }
  // After every refusal the daemon must still answer its health check.
  EXPECT_EQ(httpGet(at, "/healthz").status, 200);
}

TEST_F(Confinement, DataDirectoriesMustExistAndAreNeededBeyondLoopback) {
  // runProgram runs the daemon to its exit and returns its exit code and standard error; a data
  // directory that does not exist stops it at start with code 64.
  const auto missing = testing::runProgram(QUORVELD, {"--data-dir", in("missing")});
  EXPECT_EQ(missing.code, 64);
  EXPECT_NE(missing.err.find("is not an existing folder"), std::string::npos) << missing.err;

  // Listening on all interfaces with a token but no data directory must fail, and the message must
  // name the missing option.
  const auto open = testing::runProgram(QUORVELD, {"--listen", "0.0.0.0:0", "--token", "t0ken"});
  EXPECT_EQ(open.code, 1);
  EXPECT_NE(open.err.find("--data-dir"), std::string::npos) << open.err;

  DaemonProcess confined(QUORVELD, {"--listen", "0.0.0.0:0", "--token", "t0ken", "--data-dir",
                                    in(""), "--behind-tls-proxy"});
  const std::string port = confined.address().substr(confined.address().rfind(':'));
  EXPECT_EQ(
      httpCall("127.0.0.1" + port, {"GET", "/healthz", "", {{"Authorization", "Bearer t0ken"}}})
          .status,
      200);
}

TEST_F(Confinement, FifosNeverHoldAServingThread) {
  // Two threads, two FIFOs named at once: a blocking open would catch both threads for good and
  // leave nothing to answer the health check.
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--threads", "2"});
  const std::string& at = daemon.address();
  const std::string creator = newCreator(at);
  std::vector<std::future<testing::HttpReply>> opens;
  for (int i = 0; i < 2; ++i) {
    // The lambda captures `at` and `creator` by reference; both outlive the futures, because each
    // future is waited on below before the test returns.
    opens.push_back(std::async(std::launch::async, [&] {
      return httpPost(at, creator + "/servers", initialize(in("fifo.qvs")));
    }));
  }
  // Asked while both FIFO requests may still be pending; with only two serving threads, this
  // answer shows neither thread is held by an open that never returns.
  EXPECT_EQ(httpGet(at, "/healthz").status, 200);
  for (auto& open : opens) {
    // get blocks until that request's reply arrives.
    const auto reply = open.get();
    EXPECT_EQ(reply.status, 422) << reply.body;
    EXPECT_NE(reply.body.find("unable to load file for memory mapping [19]"), std::string::npos);
  }
}

TEST_F(Confinement, CreatorsAndServersAreCapped) {
  DaemonProcess daemon(QUORVELD,
                       {"--listen", "127.0.0.1:0", "--max-creators", "2", "--max-servers", "2"});
  const std::string& at = daemon.address();
  const std::string first = newCreator(at);
  const std::string second = newCreator(at);
  // With both creator places taken, a third creator is refused.
  const auto third = httpPost(at, "/creators", "");
  EXPECT_EQ(third.status, 429);
  // headers.at throws when the header is missing, which fails the test.
  EXPECT_EQ(third.headers.at("retry-after"), "5");
  EXPECT_EQ(jsonField(third.body, "error"), "too many creators");

  // The server limit holds across creators, and a released server gives its place back.
  const auto a = httpPost(at, first + "/servers", initialize(in("demo.qvs")));
  // ASSERT because the server released below is this one.
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(httpPost(at, second + "/servers", initialize(in("demo.qvs"))).status, 200);
  const auto over = httpPost(at, second + "/servers", initialize(in("demo.qvs")));
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.headers.at("retry-after"), "5");
  EXPECT_EQ(jsonField(over.body, "error"), "too many servers");
  // Failed Initialize documents take no place.
  EXPECT_EQ(httpPost(at, first + "/servers", initialize(in("missing.qvs"))).status, 429);
  // Releasing server `a` frees one place; the 422 that follows and the 200 after it show that the
  // failed document did not keep that place.
  EXPECT_EQ(
      httpCall(at, {"DELETE", first + "/servers/" + urlPath(jsonField(a.body, "guid")), "", {}})
          .status,
      200);
  EXPECT_EQ(httpPost(at, first + "/servers", initialize(in("missing.qvs"))).status, 422);
  EXPECT_EQ(httpPost(at, first + "/servers", initialize(in("demo.qvs"))).status, 200);

  // Releasing a creator gives back its place and those of its servers.
  EXPECT_EQ(httpCall(at, {"DELETE", first, "", {}}).status, 204);
  // A third creator now fits, and its server fits because the released creator's server place came
  // back with it.
  const std::string again = newCreator(at);
  EXPECT_EQ(httpPost(at, again + "/servers", initialize(in("demo.qvs"))).status, 200);
}

TEST_F(Confinement, BodiesMustBeDocuments) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0"});
  const std::string& at = daemon.address();
  const std::string creator = newCreator(at);
  // Each pair is a Content-Type and the status expected for a valid Initialize body sent with it.
  const std::pair<const char*, int> cases[] = {
      {"application/xml", 200},
      {"text/xml; charset=utf-8", 200},
      {"application/x-www-form-urlencoded", 200},  // what curl --data sends
      {"application/json", 415},
      {"multipart/form-data; boundary=x", 415},
      {"image/png", 415},
  };
  for (const auto& [type, status] : cases) {
    SCOPED_TRACE(type);
    // The explicit header sets the type the daemon sees, so the same body yields 200 or 415 only
    // by its declared type.
    const auto reply = httpCall(
        at, {"POST", creator + "/servers", initialize(in("demo.qvs")), {{"Content-Type", type}}});
    EXPECT_EQ(reply.status, status) << reply.body;
  }
}

}  // namespace
}  // namespace Quorvel_v4
