// SearchSample: every 64th key of a large index's first key field, copied out of the store once.
//
// A search over a large index then takes its first steps in this small array, which stays in the
// processor's cache, and its last steps in a window of 64 rows of the mapped index; without it
// every step of the search waits for two dependent reads of the mapped file. The sample holds the
// keys exactly as the rows compare them, so a search with it finds exactly what a search without
// it finds.
//
// Samples are made on first use and kept by the database's reader (store/derived_cache.h) until
// the database closes; a sample never changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_column.h"

namespace Quorvel_v4 {

class SearchSample {
 public:
  static constexpr uint32_t kStride = 64;
  // Indices with fewer rows are searched directly.
  static constexpr uint32_t kMinRows = 4096;

  enum class Kind : uint8_t { kNumber, kGuid, kText };

  // Samples key `column` of rows 0, 64, 128, ... of `rows` rows; raises what reading them raises.
  SearchSample(const KeyColumn& column, uint32_t rows, Kind kind);

  // The rows [first, last) of the index that hold both bounds of a key, given `cmp(i)`, the
  // comparison of sample key i with the key (negative, zero or positive).
  template <class Compare>
  std::pair<uint32_t, uint32_t> window(const Compare& cmp) const {
    const uint32_t n = size();
    uint32_t lower = 0;  // first sample not less than the key
    uint32_t count = n;
    while (count > 0) {
      const uint32_t half = count / 2;
      if (cmp(lower + half) < 0) {
        lower += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    uint32_t upper = lower;  // first sample greater than the key
    count = n - lower;
    while (count > 0) {
      const uint32_t half = count / 2;
      if (cmp(upper + half) <= 0) {
        upper += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    // Rows before sample `lower` and from sample `upper` on lie outside the key's run, but for
    // the row just before each of those samples' rows.
    const uint32_t first = lower == 0 ? 0 : (lower - 1) * kStride + 1;
    const uint64_t last = uint64_t{upper} * kStride;
    return {first, last < rows_ ? static_cast<uint32_t>(last) : rows_};
  }

  uint32_t size() const;
  uint32_t number(uint32_t i) const { return numbers_[i]; }
  const unsigned char* guid(uint32_t i) const { return guids_[i].data(); }
  std::string_view text(uint32_t i) const {
    return std::string_view(texts_).substr(textStarts_[i], textStarts_[i + 1] - textStarts_[i]);
  }

 private:
  uint32_t rows_;
  Kind kind_;
  std::vector<uint32_t> numbers_;
  std::vector<std::array<unsigned char, 16>> guids_;
  std::string texts_;
  std::vector<uint32_t> textStarts_;
};

// The sample of `column` over `rows` rows of `reader`'s store, made on first use and kept by the
// reader's derived cache.
std::shared_ptr<const SearchSample> searchSample(const KeyColumn& column, uint32_t rows,
                                                 SearchSample::Kind kind);

}  // namespace Quorvel_v4
