// OffMarketRows: which rows of one index of a product list table are off the market, counted in
// the index's order.
//
// The off-market rule of product lists skips the entries whose text says offMarket="true", which
// can only be told by reading each entry. A streamed list with that rule would read every row of
// its run to count them; these flags are made once per open store and index, by one pass that
// judges every row with the very test the lists use (lists/off_market.h), and kept by the
// database's reader (store/derived_cache.h) until it closes. With them a run's count of on-market
// rows takes two look-ups, and the n-th on-market row of a run is found by a binary search on the
// counts, so rows before a window are counted without being read.
//
// A row whose entry cannot be read (a damaged store: a record past the table, no "Data" field) is
// noted as unread rather than judged; a run that holds one must be read row by row, where it fails
// as it always did. Immutable once made; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "store/table.h"

namespace Quorvel_v4 {

class OffMarketRows {
 public:
  // The flags of `index`, an index of `list`, made on first use for the open store.
  static std::shared_ptr<const OffMarketRows> of(const ovTable& list, const ovTable& index);

  // Reads and judges every row of `index` now.
  OffMarketRows(const ovTable& list, const ovTable& index);

  uint32_t rowCount() const { return rows_; }
  // Whether index row `row` is off the market (false for unread rows and rows past the index).
  bool isOffMarket(uint32_t row) const;
  // The off-market rows among index rows [lo, hi); lo <= hi <= rowCount().
  uint32_t offMarket(uint32_t lo, uint32_t hi) const;
  // Whether a row of [lo, hi) could not be read.
  bool hasUnread(uint32_t lo, uint32_t hi) const;
  // The index row of on-market row number `n` (from 0) among [lo, hi), or hi when the run holds
  // no more than n of them.
  uint32_t onMarketAt(uint32_t lo, uint32_t hi, uint64_t n) const;

 private:
  // Off-market rows before index row `row`: the count before its word plus the bits below it.
  uint32_t offBefore(uint32_t row) const;
  uint32_t onBefore(uint32_t row) const { return row - offBefore(row); }

  uint32_t rows_ = 0;
  std::vector<uint64_t> bits_;    // bit r % 64 of word r / 64: row r is off the market
  std::vector<uint32_t> before_;  // off-market rows before each word, and in all (one more)
  std::vector<uint32_t> unread_;  // ascending
};

}  // namespace Quorvel_v4
