#include "lists/off_market_rows.h"

#include <algorithm>
#include <bit>

#include "lists/off_market.h"
#include "store/derived_cache.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kData("Data");

}  // namespace

std::shared_ptr<const OffMarketRows> OffMarketRows::of(const ovTable& list, const ovTable& index) {
  // An index is told apart from every other by where its rows lie; its table's rows and its row
  // count guard against a key that names another pair by accident.
  const ovDerivedCache::Key key{"off-market rows", index.rowsAddress(), list.rowsAddress(),
                                index.rowCount()};
  return index.descriptor().reader()->derived().get<OffMarketRows>(
      key, [&] { return OffMarketRows(list, index); });
}

OffMarketRows::OffMarketRows(const ovTable& list, const ovTable& index)
    : rows_(index.rowCount()), bits_((std::size_t{rows_} + 63) / 64), before_(bits_.size() + 1) {
  for (uint32_t r = 0; r < rows_; ++r) {
    bool off = false;
    try {
      off = Quorvel_v4::isOffMarket(list.recordOf(index.row(r)).field(kData).textView());
    } catch (const ovException&) {
      unread_.push_back(r);
      continue;
    }
    if (off) bits_[r / 64] |= uint64_t{1} << (r % 64);
  }
  for (std::size_t w = 0; w < bits_.size(); ++w)
    before_[w + 1] = before_[w] + static_cast<uint32_t>(std::popcount(bits_[w]));
}

bool OffMarketRows::isOffMarket(uint32_t row) const {
  return row < rows_ && (bits_[row / 64] >> (row % 64) & 1) != 0;
}

uint32_t OffMarketRows::offBefore(uint32_t row) const {
  const uint32_t word = row / 64;
  const uint32_t bit = row % 64;
  if (bit == 0) return before_[word];
  return before_[word] +
         static_cast<uint32_t>(std::popcount(bits_[word] & ((uint64_t{1} << bit) - 1)));
}

uint32_t OffMarketRows::offMarket(uint32_t lo, uint32_t hi) const {
  return offBefore(hi) - offBefore(lo);
}

bool OffMarketRows::hasUnread(uint32_t lo, uint32_t hi) const {
  const auto first = std::lower_bound(unread_.begin(), unread_.end(), lo);
  return first != unread_.end() && *first < hi;
}

uint32_t OffMarketRows::onMarketAt(uint32_t lo, uint32_t hi, uint64_t n) const {
  const uint64_t wanted = onBefore(lo) + n;
  if (wanted >= onBefore(hi)) return hi;
  // The answer is the first row r whose count of on-market rows up to and including it passes
  // `wanted`; the counts grow by at most one per row, so that row is itself on the market.
  uint32_t a = lo;
  uint32_t b = hi - 1;
  while (a < b) {
    const uint32_t mid = a + (b - a) / 2;
    if (onBefore(mid + 1) > wanted) {
      b = mid;
    } else {
      a = mid + 1;
    }
  }
  return a;
}

}  // namespace Quorvel_v4
