#include "catalogue/literal_search.h"

#include "store/key_order.h"

namespace Quorvel_v4 {

ovRange searchLiteral(const ovRange& range, const ovName8& field, std::string_view key) {
  const std::size_t special = key.find_first_of("%\\");
  if (special == std::string_view::npos) return range.searchText(field, key, false, true);

  // The part before the first wildcard character is a plain prefix of the key, and the rows whose
  // key starts with it are contiguous; the rows equal to the whole key are a run inside them,
  // found by comparing the stored bytes directly.
  const ovRange candidates = range.searchText(field, key.substr(0, special), true, true);
  const ovTable& table = candidates.table();
  const auto compare = [&](uint32_t row) {
    return keys::compareText(table.row(row).field(field).textView(), key);
  };
  uint32_t lo = candidates.begin();
  uint32_t count = candidates.size();
  while (count > 0) {
    const uint32_t half = count / 2;
    if (compare(lo + half) < 0) {
      lo += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  uint32_t hi = lo;
  count = candidates.end() - lo;
  while (count > 0) {
    const uint32_t half = count / 2;
    if (compare(hi + half) <= 0) {
      hi += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return {table, lo, hi, candidates.searchPosition()};
}

}  // namespace Quorvel_v4
