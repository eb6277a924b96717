// Releasing a new knowledge file while quorveld serves: the producer writes the new file beside
// the old one and renames it over it. Servers already made go on answering from the file they
// mapped; new ones get the new file; no request fails on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "daemon_process.h"
#include "demo_detail.h"
#include "http_client.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;
using testing::DaemonProcess;
using testing::httpPost;
using testing::jsonField;
using testing::kDetailRequest;
using testing::urlPath;

// The demonstration file with Russian headers: another release of the same data, with a build
// identifier of its own.
fs::path nextRelease() {
  return fs::path(QUORVEL_DEMO_STORE).parent_path() / "demo-ru.qvs";
}

TEST(DaemonRelease, RenamingANewFileOverTheOldOneLeavesOpenServersOnTheOld) {
  const fs::path dir =
      fs::temp_directory_path() / ("quorveld-release-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path current = dir / "current.qvs";
  fs::copy_file(QUORVEL_DEMO_STORE, current);

  DaemonProcess daemon(QUORVELD, {"--listen", "127.0.0.1:0", "--data-dir", dir.string()});
  const std::string& at = daemon.address();
  const std::string creator =
      "/creators/" + urlPath(jsonField(httpPost(at, "/creators", "").body, "creator"));
  const std::string initialize =
      "<Initialize><DataFile path=\"" + current.string() + "\"/></Initialize>";
  const auto made = httpPost(at, creator + "/servers", initialize);
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string old = creator + "/servers/" + urlPath(jsonField(made.body, "guid"));
  const std::string before = jsonField(httpPost(at, old + "/xml", kDetailRequest).body, "result");
  ASSERT_TRUE(before.starts_with("<Result buildID=\"quorvel-demo-1.0\">")) << before;

  // The old server is asked all through the release.
  std::atomic<bool> released{false};
  std::atomic<int> asked{0}, wrong{0};
  std::thread client([&] {
    try {
      while (!released.load() || asked.load() < 50) {
        const auto reply = httpPost(at, old + "/xml", kDetailRequest);
        if (reply.status != 200 || jsonField(reply.body, "result") != before) ++wrong;
        ++asked;
      }
    } catch (const std::exception&) {
      ++wrong;  // the daemon stopped answering
    }
  });
  const fs::path written = dir / ".current.qvs.new";
  fs::copy_file(nextRelease(), written);
  fs::rename(written, current);
  released = true;

  const auto fresh = httpPost(at, creator + "/servers", initialize);
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_NE(jsonField(fresh.body, "resultinfo").find("buildID=\"quorvel-demo-1.0-ru\""),
            std::string::npos);
  const std::string next = creator + "/servers/" + urlPath(jsonField(fresh.body, "guid"));
  EXPECT_TRUE(jsonField(httpPost(at, next + "/xml", kDetailRequest).body, "result")
                  .starts_with("<Result buildID=\"quorvel-demo-1.0-ru\">"));
  client.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << asked.load();

  // The old file is gone from the folder, and its server still answers from it.
  EXPECT_EQ(jsonField(httpPost(at, old + "/xml", kDetailRequest).body, "result"), before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace Quorvel_v4
