// SeededRandom: the number generator of synthetic stores.
//
// splitmix64: tiny, fast and fully specified, unlike the distributions of <random>, whose output
// differs between standard libraries, so one seed gives the same numbers, and a store built from
// them the same bytes, with every compiler and library. Not for anything that must not be guessed.
#pragma once

#include <cstdint>

namespace Quorvel_v4::storewriter {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // From 0 to n - 1 (n above 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // From `low` to `high`, both included.
  uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
  bool chance(unsigned percent) { return below(100) < percent; }
  // From 0 (included) to 1 (excluded), from the top 53 bits.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  uint64_t state_;
};

}  // namespace Quorvel_v4::storewriter
