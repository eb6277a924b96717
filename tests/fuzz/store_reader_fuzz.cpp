// Feeds arbitrary bytes to the store reader as a store image and reads everything it offers.
// The reader may refuse the image with ovException; anything else (a crash, a sanitizer report,
// a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/database.h"
#include "store/store_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quorvel_v4;
  ovDatabase db;
  try {
    db.openMemory(std::span<const unsigned char>(data, size));
    testing::walkStore(db, size > 0 ? data[size - 1] : 0);
  } catch (const ovException&) {
  }
  return 0;
}
