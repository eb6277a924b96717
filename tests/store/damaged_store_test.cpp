// A damaged store must be refused with ovException, never read outside the file, and never
// loop. Each image here is damaged in every way a short loop can reach: every truncation and
// every single flipped bit. Run under the sanitizers, any stray read fails the test.
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/smallest_store.h"
#include "store/store_walk.h"

namespace Quorvel_v4 {
namespace {

// Opens and walks `bytes`; true when the reader accepted them, false when it raised.
bool openAndWalk(const std::vector<unsigned char>& bytes) {
  ovDatabase db;
  try {
    db.openMemory(bytes);
    testing::walkStore(db, static_cast<uint32_t>(bytes.size()));
    return true;
  } catch (const ovException& e) {
    EXPECT_FALSE(e.message().empty());
    EXPECT_TRUE(e.message().ends_with("in") || e.message().ends_with("]")) << e.message();
    return false;
  }
}

TEST(DamagedStore, EveryTruncationIsRefused) {
  const auto full = testing::smallestStore().bytes();
  for (std::size_t n = 0; n < full.size(); ++n) {
    const std::vector<unsigned char> cut(full.begin(), full.begin() + n);
    EXPECT_FALSE(openAndWalk(cut)) << "accepted a store cut to " << n << " bytes";
  }
  EXPECT_TRUE(openAndWalk(full));
}

TEST(DamagedStore, EveryFlippedBitIsRefusedOrReadSafely) {
  const auto full = testing::smallestStore().bytes();
  for (std::size_t bit = 0; bit < full.size() * 8; ++bit) {
    auto damaged = full;
    damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    openAndWalk(damaged);
  }
}

TEST(DamagedStore, LoopingEntryChainIsRefused) {
  auto image = testing::smallestStore();
  image.patchU32(testing::SmallestStoreOffsets::kNamespace + 4, 0x08);  // links to itself
  ovDatabase db;
  try {
    db.openMemory(image.bytes());
    FAIL() << "a looping chain must be refused";
  } catch (const ovException& e) {
    EXPECT_EQ(e.message(), "corrupt store structure in");
  }
}

}  // namespace
}  // namespace Quorvel_v4
