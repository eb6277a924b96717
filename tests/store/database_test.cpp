/*
 * Tests how ovDatabase opens store files from disk: the release date and empty table directory of
 * the smallest image, how header nodes are found, the messages raised for files that cannot be
 * mapped, and how every path to one file shares a single mapping. Each case starts from
 * smallestStore, patches bytes at known offsets, writes the image with writeTempFile and opens it
 * by path. Share and mapping counts are read from mapcache before and after databases close or
 * leave scope. So the tests rely on closing, destruction and moving each releasing or handing over
 * a share.
 */
#include "store/database.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "store/byte_image.h"
#include "store/map_cache.h"
#include "store/smallest_store.h"

namespace Quorvel_v4 {
namespace {

using testing::ByteImage;
using testing::smallestStore;
using testing::SmallestStoreOffsets;
using testing::writeTempFile;

// Returns the message of the exception the open raises, or an empty string when the file opens; a
// failed open must leave the database closed.
std::string openError(const std::string& path) {
  ovDatabase db;
  try {
    db.openDatabase(path);
  } catch (const ovException& e) {
    EXPECT_FALSE(db.isOpen());
    return e.message();
  }
  return "";
}

TEST(Database, SmallestStoreOpensWithItsReleaseDateAndNoTables) {
  const ByteImage image = smallestStore();
  ASSERT_EQ(image.size(), SmallestStoreOffsets::kSize);
  ovDatabase db;
  db.openDatabase(writeTempFile(image.bytes(), "smallest.qvs"));
  EXPECT_EQ(db.releaseDate(), (ReleaseDate{2013, 5, 27}));
  EXPECT_TRUE(db.tableDirectory().empty());
  try {
    db.table("ListFC");
    FAIL() << "a missing table must raise";
  } catch (const ovException& e) {
    EXPECT_EQ(e.message(), "table not found in");
    EXPECT_EQ(e.detail(), "");
  }
  EXPECT_FALSE(db.findTable("ListFC").has_value());
}

// Appends a second "release" node (release 1999-01-02) to the image and returns the offset of
// its entry, which nothing links to yet.
std::size_t appendSecondRelease(ByteImage& b) {
  // The date block is 8 zero bytes, then the year as u16, then month and day as single bytes.
  const std::size_t block = b.size();
  b.zeros(8).u16(1999).u8(1).u8(2);
  const std::size_t entry = b.size();
  // The entry uses the positions the cases below patch: a link at +4, the kind name at +8, a
  // parent at +16 and the node name at +20; its last field is the offset of the date block.
  b.u32(0).u32(0).name("@DATA").u32(0x18).name("release").u32(0x74).u32(block);
  return entry;
}

TEST(Database, HeaderNodesAreFoundByQualifiedNameOnly) {
  struct Case {
    const char* what;
    std::function<void(ByteImage&)> damage;
    const char* error;  // empty: opens, with the release of `year`
    uint16_t year;
  };
  const Case cases[] = {
      {"no data entries at all",
       [](ByteImage& b) {
         // Renaming the kind of both nodes leaves no "@DATA" entry, so the release is the first
         // thing missed.
         b.patchName(SmallestStoreOffsets::kReleaseNode + 8, "@DATX");
         b.patchName(SmallestStoreOffsets::kTablesNode + 8, "@DATX");
       },
       "unable to find release date in", 0},
      {"release at top level",
       [](ByteImage& b) { b.patchU32(SmallestStoreOffsets::kReleaseNode + 16, 0); },
       "unable to find release date in", 0},
      {"database namespace that has a parent", [](ByteImage& b) { b.patchU32(0x18, 0x18); },
       "unable to find release date in", 0},
      {"release looked for before tables",
       [](ByteImage& b) {
         // Names are matched exactly, so capitalised names fail; the error names the release
         // because it is looked for first.
         b.patchName(SmallestStoreOffsets::kReleaseNode + 20, "Release");
         b.patchName(SmallestStoreOffsets::kTablesNode + 20, "Tables");
       },
       "unable to find release date in", 0},
      {"tables missing",
       [](ByteImage& b) { b.patchName(SmallestStoreOffsets::kTablesNode + 20, "tablez"); },
       "unable to find tables in", 0},
      {"a later duplicate is ignored",
       [](ByteImage& b) {
         // Linking the duplicate after the tables node puts it later in the chain, so the original
         // 2013 release is kept.
         const std::size_t second = appendSecondRelease(b);
         b.patchU32(SmallestStoreOffsets::kTablesNode + 4, static_cast<uint32_t>(second));
       },
       "", 2013},
      {"an earlier duplicate wins",
       [](ByteImage& b) {
         // The duplicate links on to 0x08 and offset 4 is pointed at it, so it heads the chain and
         // its 1999 release wins.
         const std::size_t second = appendSecondRelease(b);
         b.patchU32(second + 4, 0x08);
         b.patchU32(4, static_cast<uint32_t>(second));
       },
       "", 1999},
      {"entries of other kinds are skipped",
       [](ByteImage& b) { b.patchName(SmallestStoreOffsets::kNamespace + 8, "@OTHER"); }, "", 2013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteImage image = smallestStore();
    c.damage(image);
    const std::string path = writeTempFile(image.bytes(), "header.qvs");
    EXPECT_EQ(openError(path), c.error);
    // An empty expected error means the open succeeded, so the file is opened again to check which
    // release was taken.
    if (*c.error == '\0') {
      ovDatabase db;
      db.openDatabase(path);
      EXPECT_EQ(db.releaseDate().year, c.year);
    }
  }
}

TEST(Database, FilesThatCannotBeMappedGiveTheSystemErrorCode) {
  const auto dir = std::filesystem::temp_directory_path() / "quorvel-store-tests";
  std::filesystem::create_directories(dir);
  // A missing file fails at the open with errno 2 (ENOENT).
  EXPECT_EQ(openError((dir / "no-such-store.qvs").string()),
            "unable to load file for memory mapping [2]");
  // An empty file opens but cannot be mapped, giving errno 22 (EINVAL).
  EXPECT_EQ(openError(writeTempFile({}, "empty.qvs")), "unable to create view of file [22]");
}

TEST(Database, OnlyRegularFilesAreOpened) {
  // A FIFO without a writer would hold a blocking open for good; none of these may be mapped.
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvel-special-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo.qvs").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = (dir / "socket.qvs").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is left free so the zero-initialised address stays terminated.
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::pair<std::string, const char*> cases[] = {
      {dir.string(), "unable to load file for memory mapping [19]"},
      {fifo, "unable to load file for memory mapping [19]"},
      {"/dev/zero", "unable to load file for memory mapping [19]"},
      {socketPath, "unable to load file for memory mapping [6]"},  // open itself refuses
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(openError(path), error);
  }
  ::close(listener);
  std::filesystem::remove_all(dir);
}

TEST(Database, EveryPathToOneFileSharesOneMapping) {
  const std::string path = writeTempFile(smallestStore().bytes(), "shared.qvs");
  const std::filesystem::path p(path);
  const std::string link = path + ".link";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(p, link);
  const auto cwd = std::filesystem::current_path();
  // The relative path climbs out of the directory and back in, naming the same file through
  // different text.
  std::filesystem::current_path(p.parent_path());
  const std::string relative =
      "./../" + p.parent_path().filename().string() + "/" + p.filename().string();

  // Other tests may leave mappings open, so counts are compared against this starting value.
  const std::size_t before = mapcache::mappingCount();
  {
    ovDatabase a, b, c;
    a.openDatabase(path);
    b.openDatabase(relative);
    c.openDatabase(link);
    EXPECT_EQ(mapcache::shareCount(path), 3u);
    EXPECT_EQ(mapcache::mappingCount(), before + 1);
    EXPECT_EQ(a.reader()->data()[0], b.reader()->data()[0]);
    // Closing one database drops only its own share; the others keep reading the mapping.
    b.closeDatabase();
    EXPECT_EQ(mapcache::shareCount(path), 2u);
    EXPECT_EQ(a.releaseDate(), (ReleaseDate{2013, 5, 27}));
  }
  // Leaving the scope destroys a and c, which releases the remaining shares and the mapping
  // itself.
  EXPECT_EQ(mapcache::shareCount(path), 0u);
  EXPECT_EQ(mapcache::mappingCount(), before);
  std::filesystem::current_path(cwd);
}

TEST(Database, FilesWhoseNamesDifferOnlyInCaseStayApart) {
  const auto dir = std::filesystem::path(writeTempFile({}, "dir")).parent_path() / "case";
  std::filesystem::create_directories(dir);
  ByteImage upper = smallestStore();
  // A different day shows that each database read its own file rather than sharing the other's
  // mapping.
  upper.bytes()[0xE3] = 28;  // day of the release date
  const auto write = [](const std::filesystem::path& path, const ByteImage& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.bytes().data(), 1, image.size(), f);
    std::fclose(f);
  };
  write(dir / "store.qvs", smallestStore());
  write(dir / "STORE.qvs", upper);
  ovDatabase lower, higher;
  lower.openDatabase((dir / "store.qvs").string());
  higher.openDatabase((dir / "STORE.qvs").string());
  EXPECT_EQ(lower.releaseDate().day, 27);
  EXPECT_EQ(higher.releaseDate().day, 28);
}

TEST(Database, MovedDatabaseKeepsItsShareAndHandles) {
  const std::string path = writeTempFile(smallestStore().bytes(), "moved.qvs");
  ovDatabase a;
  a.openDatabase(path);
  // A move hands over the share rather than adding one, so the count stays at 1.
  ovDatabase b(std::move(a));
  EXPECT_FALSE(a.isOpen());  // NOLINT: a moved-from database is empty by contract
  EXPECT_EQ(mapcache::shareCount(path), 1u);
  ovDatabase c;
  c = std::move(b);
  EXPECT_EQ(c.releaseDate(), (ReleaseDate{2013, 5, 27}));
  c.closeDatabase();
  EXPECT_EQ(mapcache::shareCount(path), 0u);
}

TEST(Database, OpensAndClosesFromManyThreadsAtOnce) {
  const std::string path = writeTempFile(smallestStore().bytes(), "threads.qvs");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ovDatabase db;
        db.openDatabase(path);
        // ASSERT_EQ inside the lambda returns only from that thread's loop, not from the test.
        ASSERT_EQ(db.releaseDate().year, 2013);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // Every database has been destroyed once the threads are joined, so no share may remain.
  EXPECT_EQ(mapcache::shareCount(path), 0u);
}

}  // namespace
}  // namespace Quorvel_v4
