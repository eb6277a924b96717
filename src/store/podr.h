// ovPODR: bounds-checked reads of plain little-endian data from the mapped store.
//
// Handles into a store never keep raw addresses: they keep a pointer to the reader and an offset,
// and the reader checks every read against the size of the mapped file. A read outside the file
// raises ovException kOutOfBoundsMessage, so a truncated or corrupted store cannot make the engine
// touch memory it does not own. The reader never writes and holds no lock; it may be read from
// any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "store/layout.h"
#include "store/name8.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

class ovMemoryMap;
class ovDerivedCache;

// Fixed texts of the errors a damaged store raises. Like every store error they name no file and
// end in "in", so that a caller may append where the fault was met.
inline constexpr std::string_view kOutOfBoundsMessage = "store data out of bounds in";
inline constexpr std::string_view kCorruptMessage = "corrupt store structure in";

class ovPODR {
 public:
  virtual ~ovPODR();
  ovPODR(const ovPODR&) = delete;
  ovPODR& operator=(const ovPODR&) = delete;

  // The variable that holds the base address of the mapped bytes. Readers go through it at each
  // access, so a mapping that moves is followed.
  virtual const unsigned char* const* data() const { return base_; }

  std::size_t size() const { return *size_; }

  // Address of `length` bytes at `offset`, after checking they lie inside the file.
  const unsigned char* bytes(uint64_t offset, uint64_t length) const {
    if (offset > *size_ || length > *size_ - offset) outOfBounds();
    return *base_ + offset;
  }
  // Whether `length` bytes at `offset` lie inside the file.
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= *size_ && length <= *size_ - offset;
  }

  // Asks the processor to start loading the cache line at `offset`; a hint that never reads
  // outside the file and never fails.
  void prefetch(uint64_t offset) const {
    if (offset < *size_) {
      __builtin_prefetch(*base_ + offset);
      // GCC takes a function that only prefetches for one without effects and drops calls to
      // it, hints and all; the empty statement keeps the call.
      asm volatile("");
    }
  }

  uint8_t u8(uint64_t offset) const { return *bytes(offset, 1); }
  uint16_t u16(uint64_t offset) const {
    const unsigned char* p = bytes(offset, 2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  uint32_t u32(uint64_t offset) const {
    const unsigned char* p = bytes(offset, 4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  ovName8 name(uint64_t offset) const { return ovName8::fromBytes(bytes(offset, 8)); }
  // A text of `length` bytes at `offset`, viewed in place.
  std::string_view text(uint64_t offset, uint64_t length) const {
    return {reinterpret_cast<const char*>(bytes(offset, length)), static_cast<std::size_t>(length)};
  }
  // The bytes of the counted array of 1-byte elements (a text, binary data) whose block offset is
  // stored at `offset`, viewed in place; empty when that block offset is 0.
  std::string_view countedBytes(uint64_t offset) const {
    const uint32_t p = u32(offset);
    if (p == 0) return {};
    return text(uint64_t{p} + layout::kCountedElements, u32(uint64_t{p} + layout::kCountedCount));
  }

  // Values derived from this store (search samples, counts, parsed settings), made on first use
  // and dropped with the reader.
  ovDerivedCache& derived() const { return *derived_; }
  // A number no other reader of this process has had: tells readers apart where an address
  // could be reused once a reader is gone.
  uint64_t serial() const { return serial_; }

  [[noreturn]] static void outOfBounds();
  [[noreturn]] static void corrupt();

 protected:
  ovPODR(const unsigned char* const* base, const std::size_t* size);

 private:
  const unsigned char* const* base_ = nullptr;
  const std::size_t* size_ = nullptr;
  std::unique_ptr<ovDerivedCache> derived_;
  uint64_t serial_;
};

// The reader over a memory map's bytes.
class ovPODR_memory final : public ovPODR {
 public:
  explicit ovPODR_memory(const ovMemoryMap& map);
  // Over bytes owned by the caller, which must outlive the reader (tools and tests).
  ovPODR_memory(const unsigned char* bytes, std::size_t size);

 private:
  // Variables for the second constructor.
  const unsigned char* ownBase_ = nullptr;
  std::size_t ownSize_ = 0;
};

}  // namespace Quorvel_v4
