/*
 * Builds store readers and raises their two fixed store errors. A reader reads its base and size
 * through pointers to variables: the memory-map reader uses the map's own variables, and the
 * byte-span reader points them at its own members.
 */
#include "store/podr.h"

#include <atomic>

#include "store/derived_cache.h"
#include "store/memory_map.h"

namespace Quorvel_v4 {

namespace {
std::atomic<uint64_t> gReaders{0};
}  // namespace

ovPODR::ovPODR(const unsigned char* const* base, const std::size_t* size)
    : base_(base),
      size_(size),
      derived_(std::make_unique<ovDerivedCache>()),
      serial_(gReaders.fetch_add(1, std::memory_order_relaxed) + 1) {}

ovPODR::~ovPODR() = default;

void ovPODR::outOfBounds() {
  throw ovException(ovString(kOutOfBoundsMessage));
}

void ovPODR::corrupt() {
  throw ovException(ovString(kCorruptMessage));
}

ovPODR_memory::ovPODR_memory(const ovMemoryMap& map) : ovPODR(map.data(), map.sizeVariable()) {}

// The base only stores the addresses of ownBase_ and ownSize_ without reading them, so it does not
// matter that these members are set after the base is built.
ovPODR_memory::ovPODR_memory(const unsigned char* bytes, std::size_t size)
    : ovPODR(&ownBase_, &ownSize_), ownBase_(bytes), ownSize_(size) {}

}  // namespace Quorvel_v4
