/*
 * Samples every kStride-th key of an index column, as numbers, 16-byte GUIDs or texts packed into
 * one string. The sample is built once per reader and handed out shared from the reader's derived
 * cache.
 */
#include "store/search_sample.h"

#include "store/derived_cache.h"

namespace Quorvel_v4 {

SearchSample::SearchSample(const KeyColumn& column, uint32_t rows, Kind kind)
    : rows_(rows), kind_(kind) {
  // Rounds up, so rows = 2 * kStride + 1 gives 3 samples, at rows 0, kStride and 2 * kStride.
  const uint32_t n = (rows + kStride - 1) / kStride;
  switch (kind) {
    case Kind::kNumber:
      numbers_.reserve(n);
      for (uint32_t i = 0; i < n; ++i)
        numbers_.push_back(column.number(i * kStride));
      break;
    case Kind::kGuid:
      guids_.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* g = column.guid(i * kStride);
        std::copy(g, g + 16, guids_[i].begin());
      }
      break;
    case Kind::kText:
      // textStarts_ holds n + 1 offsets: sample i spans [textStarts_[i], textStarts_[i + 1]),
      // which is why size() subtracts one.
      textStarts_.reserve(n + 1);
      for (uint32_t i = 0; i < n; ++i) {
        textStarts_.push_back(static_cast<uint32_t>(texts_.size()));
        texts_ += column.counted(i * kStride);
      }
      textStarts_.push_back(static_cast<uint32_t>(texts_.size()));
      break;
  }
}

uint32_t SearchSample::size() const {
  switch (kind_) {
    case Kind::kNumber:
      return static_cast<uint32_t>(numbers_.size());
    case Kind::kGuid:
      return static_cast<uint32_t>(guids_.size());
    case Kind::kText:
      return static_cast<uint32_t>(textStarts_.size() - 1);
  }
  return 0;
}

std::shared_ptr<const SearchSample> searchSample(const KeyColumn& column, uint32_t rows,
                                                 SearchSample::Kind kind) {
  // The row count sits above the kind's low byte, so a search over a different row count or kind
  // gets its own sample.
  const ovDerivedCache::Key key{"search sample", column.rows, column.offset,
                                uint64_t{rows} << 8 | static_cast<uint8_t>(kind)};
  return column.reader->derived().get<SearchSample>(
      key, [&] { return SearchSample(column, rows, kind); });
}

}  // namespace Quorvel_v4
