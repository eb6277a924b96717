// The workbench quorveld serves with --workbench: its static resources with their headers, the
// token they do not need, the listing of knowledge files that never reaches outside the data
// directories and stops at its bound, and nothing of it without the option.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using testing::DaemonProcess;
using testing::httpCall;
using testing::httpGet;
using testing::HttpReply;

// A data directory with knowledge files and things that must not be listed: a file of another
// kind, a file one folder down, a FIFO, a link to a file outside, and a name that needs escaping
// in JSON.
class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorveld-workbench-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data" / "sub");
    fs::create_directories(root_ / "outside");
    for (const char* name : {"demo.qvs", "b \"quoted\" <name>.qvs", "notes.txt", "sub/deep.qvs"})
      fs::copy_file(QUORVEL_DEMO_STORE, root_ / "data" / name);
    fs::copy_file(QUORVEL_DEMO_STORE, root_ / "outside" / "secret.qvs");
    fs::create_symlink(root_ / "outside" / "secret.qvs", root_ / "data" / "link.qvs");
    fs::create_symlink(root_ / "data" / "demo.qvs", root_ / "data" / "inner-link.qvs");
    ASSERT_EQ(::mkfifo((root_ / "data" / "fifo.qvs").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string data() const { return (root_ / "data").string(); }

  fs::path root_;
};

TEST_F(Workbench, ServesItsPageScriptAndStyleWithStrictHeaders) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--workbench", "--data-dir", data(),
                                  "--token", "t0k", "--quiet"});
  const std::string& at = daemon.address();
  const HttpReply page = httpGet(at, "/");
  ASSERT_EQ(page.status, 200) << page.body;
  // The page names its script and style sheet by a version of their content.
  const std::size_t script = page.body.find("/workbench/app.js?v=");
  ASSERT_NE(script, std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("@VERSION@"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(page.body.find("<style"), std::string::npos) << "no inline style";

  struct Case {
    std::string path;
    const char* type;
    const char* cache;
    const char* holds;  // a text the body must contain
  };
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", "no-cache", "<main id=\"main\""},
      {"/?q=warfarin&page=2", "text/html; charset=utf-8", "no-cache", "<main id=\"main\""},
      {"/workbench/app.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable",
       "'use strict';"},
      {"/workbench/app.css?v=1", "text/css; charset=utf-8", "public, max-age=31536000, immutable",
       ":root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpReply r = httpGet(at, c.path);  // no token: these hold no data
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers.at("content-type"), c.type);
    EXPECT_EQ(r.headers.at("cache-control"), c.cache);
    EXPECT_EQ(r.headers.at("x-content-type-options"), "nosniff");
    const std::string policy = r.headers.at("content-security-policy");
    for (const char* rule :
         {"default-src 'self'", "script-src 'self'", "style-src 'self'", "frame-ancestors 'none'"})
      EXPECT_NE(policy.find(rule), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
    EXPECT_NE(r.body.find(c.holds), std::string::npos);
  }

  // Everything else still asks for the token, the listing included.
  EXPECT_EQ(httpGet(at, "/workbench/files").status, 401);
  EXPECT_EQ(httpGet(at, "/creators").status, 401);
  EXPECT_EQ(httpCall(at, {"POST", "/", "", {}}).status, 401);
  const HttpReply files =
      httpCall(at, {"GET", "/workbench/files", "", {{"Authorization", "Bearer t0k"}}});
  EXPECT_EQ(files.status, 200) << files.body;
}

TEST_F(Workbench, ListsOnlyKnowledgeFilesDirectlyInsideTheDataDirectories) {
  DaemonProcess daemon(QUORVELD,
                       {"--listen", "127.0.0.1:0", "--workbench", "--data-dir", data(), "--quiet"});
  const HttpReply r = httpGet(daemon.address(), "/workbench/files");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  const nlohmann::json listing = nlohmann::json::parse(r.body);
  std::set<std::string> names;
  for (const auto& file : listing["files"]) {
    const std::string path = file["path"];
    names.insert(file["name"].get<std::string>());
    EXPECT_EQ(path, data() + "/" + file["name"].get<std::string>());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"b \"quoted\" <name>.qvs", "demo.qvs", "inner-link.qvs"}));
  EXPECT_EQ(r.body.find("secret"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("outside"), std::string::npos) << r.body;
  EXPECT_FALSE(listing.contains("truncated")) << r.body;

  // What it lists, the daemon opens.
  const HttpReply creator = testing::httpPost(daemon.address(), "/creators", "");
  const std::string servers =
      "/creators/" + testing::urlPath(testing::jsonField(creator.body, "creator")) + "/servers";
  const HttpReply opened = testing::httpPost(
      daemon.address(), servers,
      "<Initialize><DataFile path=\"" + data() + "/inner-link.qvs\"/></Initialize>");
  EXPECT_EQ(opened.status, 200) << opened.body;
}

TEST_F(Workbench, AListingStopsAfterTheEntriesItMayExamineAndSaysSo) {
  // A second data directory of more links leading out than a listing examines.
  const fs::path links = root_ / "links";
  fs::create_directories(links);
  for (int i = 0; i < 6000; ++i)
    fs::create_symlink(root_ / "outside" / "secret.qvs",
                       links / ("l" + std::to_string(i) + ".qvs"));
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--workbench", "--data-dir", data(),
                                  "--data-dir", links.string(), "--quiet"});
  const HttpReply r = httpGet(daemon.address(), "/workbench/files");
  ASSERT_EQ(r.status, 200) << r.body;
  const nlohmann::json listing = nlohmann::json::parse(r.body);
  EXPECT_EQ(listing["truncated"], true);
  // The first folder was read whole before the second stopped the listing.
  std::set<std::string> names;
  for (const auto& file : listing["files"])
    names.insert(file["name"].get<std::string>());
  EXPECT_EQ(names,
            (std::set<std::string>{"b \"quoted\" <name>.qvs", "demo.qvs", "inner-link.qvs"}));
}

TEST_F(Workbench, WithoutDataDirectoriesNothingIsListed) {
  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--workbench", "--quiet"});
  const HttpReply r = httpGet(daemon.address(), "/workbench/files");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"files\":[]}");
}

TEST_F(Workbench, UnknownPathsAndMethods) {
  DaemonProcess with(QUORVELD,
                     {"--listen", "127.0.0.1:0", "--workbench", "--data-dir", data(), "--quiet"});
  DaemonProcess without(QUORVELD, {"--listen", "127.0.0.1:0", "--data-dir", data(), "--quiet"});
  const std::map<std::string, std::string> browser = {{"Accept", "text/html,*/*"}};
  struct Case {
    const DaemonProcess& daemon;
    testing::HttpCall call;
    int status;
    const char* type;
  };
  const std::vector<Case> cases = {
      // A browser gets the page, which shows its not-found view; other clients the JSON error.
      {with, {"GET", "/no/such/page", "", browser}, 404, "text/html; charset=utf-8"},
      {with, {"GET", "/no/such/page", "", {}}, 404, "application/json"},
      {with, {"GET", "/workbench/other.js", "", browser}, 404, "application/json"},
      {with, {"POST", "/", "<Request/>", {}}, 405, "application/json"},
      {with, {"DELETE", "/workbench/files", "", {}}, 405, "application/json"},
      {with, {"GET", "/healthz", "", browser}, 200, "text/plain; charset=utf-8"},
      {without, {"GET", "/", "", browser}, 404, "application/json"},
      {without, {"GET", "/workbench/app.js", "", {}}, 404, "application/json"},
      {without, {"GET", "/workbench/files", "", {}}, 404, "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.method + " " + c.call.path);
    const HttpReply r = httpCall(c.daemon.address(), c.call);
    EXPECT_EQ(r.status, c.status) << r.body;
    ASSERT_EQ(r.headers.count("content-type"), 1u);
    EXPECT_EQ(r.headers.at("content-type"), c.type);
  }
}

}  // namespace
}  // namespace Quorvel_v4
