/*
 * Exercises ovMemoryMap through open, create, resize, reset, flush and close. It covers the size
 * and read-only state each call leaves behind and the exception messages of failed steps. data()
 * yields a pointer to the mapped address, hence the extra dereference.
 */
#include "store/memory_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "store/byte_image.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// Returns the ovException message a step raises, or "" when it completes.
std::string failure(const std::function<void()>& step) {
  try {
    step();
  } catch (const ovException& e) {
    return e.message();
  }
  return "";
}

TEST(MemoryMap, OpensReadOnlyAndClosesBackToEmpty) {
  const std::string path = testing::writeTempFile({'a', 'b', 'c'}, "map.bin");
  ovMemoryMap map;
  // The third argument opens the file read-only. With a 0 size the view covers the whole 3-byte
  // file.
  map.open(path, 0, true);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_TRUE(map.isReadOnly());
  EXPECT_EQ((*map.data())[1], 'b');
  map.resize(3);  // same size: nothing happens, even read-only
  EXPECT_EQ(map.size(), 3u);
  map.close();
  EXPECT_EQ(map.size(), 0u);
  // close leaves the map reporting read-only and holding no address.
  EXPECT_TRUE(map.isReadOnly());
  EXPECT_EQ(*map.data(), nullptr);
}

TEST(MemoryMap, ReadOnlyViewNeverReachesPastTheFile) {
  const std::string path = testing::writeTempFile({'a', 'b', 'c'}, "short.bin");
  ovMemoryMap map;
  // A 1 << 20 size is asked for, but a read-only view stays at the file's 3 bytes.
  map.open(path, 1 << 20, true);
  EXPECT_EQ(map.size(), 3u);
}

TEST(MemoryMap, CreatesResizesAndFlushesWritableFiles) {
  const std::string path = testing::writeTempFile({}, "writable.bin");
  {
    ovMemoryMap map;
    map.create(path, 16);
    EXPECT_FALSE(map.isReadOnly());
    std::memcpy(*map.data(), "hello", 5);
    // Growing from 16 to 8192 bytes remaps the file. The assertion below checks that written bytes
    // are kept.
    map.resize(8192);
    EXPECT_EQ(map.size(), 8192u);
    EXPECT_EQ(std::memcmp(*map.data(), "hello", 5), 0);  // contents survive the remap
    // reset brings the size back to 4096 bytes, not to the 16 given to create.
    map.reset();
    EXPECT_EQ(map.size(), 4096u);
    map.flush();
  }
  // After the map is destroyed, the file on disk has the 4096 bytes left by reset.
  EXPECT_EQ(std::filesystem::file_size(path), 4096u);
}

TEST(MemoryMap, FailuresNameTheStepAndTheSystemCode) {
  const auto missing = std::filesystem::temp_directory_path() / "quorvel-no-such-dir" / "x";
  ovMemoryMap map;
  EXPECT_EQ(failure([&] { map.open(missing.string(), 0, true); }),
            "unable to load file for memory mapping [2]");
  EXPECT_EQ(failure([&] { map.create(missing.string(), 16); }),
            "unable to create file for memory mapping [2]");
  // Resize on a map that failed to open reports the truncation step with its own code.
  EXPECT_EQ(failure([&] { map.resize(10); }), "error truncating file for resize [9]");
}

}  // namespace
}  // namespace Quorvel_v4
