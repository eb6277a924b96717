#include "screening/class_pairs.h"

#include <algorithm>

#include "store/key_column.h"
#include "store/range.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kICRef{"ICRef"};
const ovName8 kIC2Ref{"IC2Ref"};

}  // namespace

ClassPairs::ClassPairs(const KeyedTable& interactions, std::vector<ovGUID> classes)
    : interactions_(interactions), classes_(std::move(classes)) {
  std::sort(classes_.begin(), classes_.end());
  classes_.erase(std::unique(classes_.begin(), classes_.end()), classes_.end());
}

std::optional<ovRecord> ClassPairs::find(const ovGUID& cls, const ovGUID& other) {
  const Hits& hits = hitsOf(cls);
  const auto it =
      std::lower_bound(hits.begin(), hits.end(), other,
                       [](const auto& hit, const ovGUID& key) { return hit.first < key; });
  if (it == hits.end() || it->first != other) return std::nullopt;
  return it->second;
}

const ClassPairs::Hits& ClassPairs::hitsOf(const ovGUID& cls) {
  if (const auto it = hits_.find(cls); it != hits_.end()) return it->second;
  const ovRange rows = interactions_.all().searchGUID(kICRef, cls);
  Hits hits;
  if (!rows.isEmpty() && !classes_.empty()) {
    // The class's rows are sorted by the other class (the index's second key), as the classes
    // sought are: one merge finds them all, galloping over the rows between two classes sought,
    // so that a class meeting hundreds of others costs a few reads per class sought.
    const ovTable& index = rows.table();
    // The search position after the first key is the other class's.
    const KeyColumn key = locateKey(index, kIC2Ref, rows.searchPosition());
    const uint32_t first = rows.begin();
    const uint32_t count = rows.size();
    const auto other = [&](uint32_t i) { return ovGUID(key.guid(first + i)); };
    // `at` is the first row not yet passed, `atKey` its other class (read once per row).
    uint32_t at = 0;
    ovGUID atKey = other(0);
    for (const ovGUID& sought : classes_) {
      if (atKey < sought) {
        // Gallop to a row whose other class is not below `sought`, then search back.
        uint32_t lo = at + 1;
        uint32_t hi = lo;
        uint32_t step = 1;
        while (hi < count && other(hi) < sought) {
          lo = hi + 1;
          hi += step;
          step *= 2;
        }
        hi = std::min(hi, count);
        while (lo < hi) {
          const uint32_t mid = lo + (hi - lo) / 2;
          if (other(mid) < sought) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        at = lo;
        if (at == count) break;
        atKey = other(at);
      }
      if (atKey == sought) {
        hits.emplace_back(sought, interactions_.table().recordOf(index.row(first + at)));
      }
    }
  }
  return hits_.emplace(cls, std::move(hits)).first->second;
}

}  // namespace Quorvel_v4
