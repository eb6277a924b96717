// The workbench's listing of knowledge files stops at its bounds, on the entries it examined as
// well as on the files it listed, and keeps the files it found before.
#include "host/knowledge_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;

// A first data directory of three knowledge files and a note, and a second of one knowledge
// file among twenty links leading out of the data directories.
class KnowledgeListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quorvel-listing-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"first", "second", "outside"})
      fs::create_directories(root_ / folder);
    for (const char* name : {"first/a.qvs", "first/b.qvs", "first/c.qvs", "first/notes.txt",
                             "second/d.qvs", "outside/secret.qvs"})
      std::ofstream(root_ / name) << "x";
    for (int i = 0; i < 20; ++i) {
      fs::create_symlink(root_ / "outside" / "secret.qvs",
                         root_ / "second" / ("link" + std::to_string(i) + ".qvs"));
    }
    std::string error;
    directories_ =
        *DataDirectories::resolve({(root_ / "first").string(), (root_ / "second").string()}, error);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  DataDirectories directories_;
};

TEST_F(KnowledgeListingTest, StopsAtEitherBoundAndKeepsWhatItFound) {
  const std::set<std::string> first = {"a.qvs", "b.qvs", "c.qvs"};
  const std::set<std::string> all = {"a.qvs", "b.qvs", "c.qvs", "d.qvs"};
  constexpr std::size_t kEntries = 4 + 21;
  const struct {
    const char* label;
    KnowledgeListingLimits limits;
    std::size_t examined;  // 0: depends on the order of a folder's entries
    int listed;            // -1: the same
    bool truncated;
    std::set<std::string> surely;  // listed whatever the order of a folder's entries
    std::set<std::string> atMost;
  } cases[] = {
      {"the defaults", {}, kEntries, 4, false, all, all},
      {"as many entries as there are", {500, kEntries}, kEntries, 4, false, all, all},
      {"the first folder's entries", {500, 4}, 4, 3, true, first, first},
      {"a few of the second's", {500, 10}, 10, -1, true, first, all},
      {"one entry", {500, 1}, 1, -1, true, {}, first},
      {"two files", {2, 5000}, 0, 2, true, {}, first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const KnowledgeListing listing = listKnowledgeFiles(directories_, c.limits);
    std::set<std::string> names;
    for (const KnowledgeFile& f : listing.files) {
      names.insert(f.name);
      EXPECT_EQ(fs::path(f.path).filename(), f.name);
    }
    if (c.examined != 0) {
      EXPECT_EQ(listing.examined, c.examined);
    }
    if (c.listed >= 0) {
      EXPECT_EQ(listing.files.size(), static_cast<std::size_t>(c.listed));
    }
    EXPECT_LE(listing.examined, c.limits.mostExamined);
    EXPECT_LE(listing.files.size(), c.limits.mostListed);
    EXPECT_EQ(listing.truncated, c.truncated);
    for (const std::string& name : c.surely)
      EXPECT_TRUE(names.count(name)) << name;
    for (const std::string& name : names)
      EXPECT_TRUE(c.atMost.count(name)) << name;
  }
}

}  // namespace
}  // namespace Quorvel_v4
