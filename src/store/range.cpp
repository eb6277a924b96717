#include "store/range.h"

#include <array>

#include "store/key_column.h"
#include "store/key_order.h"
#include "store/like_pattern.h"
#include "store/search_sample.h"

namespace Quorvel_v4 {
namespace {

// The pending pattern filter and the fallback field. One slot per thread: a request is served on
// one thread from its search to its last row test, and requests on other threads keep theirs.
// The filter's pattern is read once, when it is set, for all the rows it tests.
thread_local std::optional<ovRange::PatternFilter> tPattern;
thread_local std::optional<LikePattern> tMatcher;
thread_local ovField tFallback;
thread_local bool tFallbackSet = false;

[[noreturn]] void outOfRange() {
  throw ovException("is out of bounds in");
}

void clearPatternFilter() {
  tPattern.reset();
  tMatcher.reset();
}

}  // namespace

ovRecord ovRange::at(uint32_t i) const {
  if (uint64_t{begin_} + i >= end_) outOfRange();
  return table_.row(begin_ + i);
}

namespace {

// The rows of [begin, end) that compare equal to the key, found as the first row not less than
// the key and the first row greater than it. `cmp(row)` compares a row's field with the key.
// Both bounds share the search down to the first equal row, which halves the reads of a search
// for a unique key; the result is the same as two separate binary searches.
//
// In a large index a step's key sits behind two dependent reads, the row and then the block its
// value lives in, each a cache miss. So while one step compares, the search fetches ahead: the
// rows two steps on, and the value blocks of the rows one step on (whose rows were fetched the
// step before). A step then rarely waits for memory at all.
constexpr uint32_t kPrefetchFrom = 256;

template <class Compare>
std::pair<uint32_t, uint32_t> equalRange(uint32_t begin, uint32_t end, const KeyColumn& col,
                                         const Compare& cmp) {
  // The two halves a step on [f, f + n) leaves, as (first, count).
  const auto halves = [](uint32_t f, uint32_t n) {
    const uint32_t h = n / 2;
    return std::array<std::pair<uint32_t, uint32_t>, 2>{{{f, h}, {f + h + 1, n - h - 1}}};
  };
  uint32_t first = begin;
  uint32_t count = end - begin;
  while (count > 0) {
    const uint32_t half = count / 2;
    const uint32_t mid = first + half;
    // A run of a few hundred rows lies in a handful of cache lines that the first steps bring
    // in anyway; fetching ahead only pays beyond that.
    if (count > kPrefetchFrom) {
      for (const auto& [f, n] : halves(first, count)) {
        if (n == 0) continue;
        for (const auto& [gf, gn] : halves(f, n)) {
          if (gn > 0) col.prefetch(gf + gn / 2);
        }
      }
    }
    const int c = cmp(mid);
    if (c < 0) {
      first = mid + 1;
      count -= half + 1;
    } else if (c > 0) {
      count = half;
    } else {
      // Lower bound in [first, mid], upper bound in (mid, first + count).
      uint32_t lo = first;
      uint32_t n = half;
      while (n > 0) {
        const uint32_t h = n / 2;
        if (cmp(lo + h) < 0) {
          lo += h + 1;
          n -= h + 1;
        } else {
          n = h;
        }
      }
      uint32_t hi = mid + 1;
      n = first + count - hi;
      while (n > 0) {
        const uint32_t h = n / 2;
        if (cmp(hi + h) <= 0) {
          hi += h + 1;
          n -= h + 1;
        } else {
          n = h;
        }
      }
      return {lo, hi};
    }
  }
  return {first, first};
}

// Narrows [begin, end) to the rows equal to a key. `rowCmp(row)` compares a row's key with it;
// for a search over a whole large index by its first key, `sampleCmp(sample, i)` compares sample
// key i with it, and the search starts from the sample's window instead of the whole index.
template <class RowCompare, class SampleCompare>
std::pair<uint32_t, uint32_t> narrow(const ovRange& range, const KeyColumn& col,
                                     std::optional<SearchSample::Kind> sampleKind,
                                     const RowCompare& rowCmp, const SampleCompare& sampleCmp) {
  uint32_t begin = range.begin();
  uint32_t end = range.end();
  if (sampleKind && range.searchPosition() == 1 && begin == 0 && end == range.table().rowCount() &&
      end >= SearchSample::kMinRows) {
    const auto sample = searchSample(col, end, *sampleKind);
    std::tie(begin, end) = sample->window([&](uint32_t i) { return sampleCmp(*sample, i); });
  }
  return equalRange(begin, end, col, rowCmp);
}

// The rows of `range` whose text key in `col` equals `key` byte for byte, or with kPrefix
// starts with it.
template <bool kPrefix>
std::pair<uint32_t, uint32_t> textBounds(const ovRange& range, const KeyColumn& col,
                                         std::string_view key) {
  const auto compare = [](std::string_view row, std::string_view k) {
    return kPrefix ? keys::comparePrefix(row, k) : keys::compareText(row, k);
  };
  ovString scratch;
  const auto sampleKind =
      col.kind == ovType::Kind::kText ? std::optional(SearchSample::Kind::kText) : std::nullopt;
  return narrow(
      range, col, sampleKind, [&](uint32_t row) { return compare(col.text(row, scratch), key); },
      [&](const SearchSample& s, uint32_t i) { return compare(s.text(i), key); });
}

}  // namespace

ovRange ovRange::searchNumber(const ovName8& field, uint32_t key) const {
  const KeyColumn col = locateKey(table_, field, searchPosition_);
  const bool numeric = col.kind == ovType::Kind::kU16 || col.kind == ovType::Kind::kU32;
  auto [lo, hi] = narrow(
      *this, col, numeric ? std::optional(SearchSample::Kind::kNumber) : std::nullopt,
      [&](uint32_t row) { return keys::compareNumber(col.number(row), key); },
      [&](const SearchSample& s, uint32_t i) { return keys::compareNumber(s.number(i), key); });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchGUID(const ovName8& field, const ovGUID& key) const {
  const KeyColumn col = locateKey(table_, field, searchPosition_);
  const unsigned char* k = key.bytes().data();
  auto [lo, hi] = narrow(
      *this, col, col.inBlock ? std::optional(SearchSample::Kind::kGuid) : std::nullopt,
      [&](uint32_t row) { return keys::compareGuid(col.guid(row), k); },
      [&](const SearchSample& s, uint32_t i) { return keys::compareGuid(s.guid(i), k); });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchChar(const ovName8& field, signed char key) const {
  const KeyColumn col = locateKey(table_, field, searchPosition_);
  auto [lo, hi] = equalRange(
      begin_, end_, col, [&](uint32_t row) { return keys::compareChar(col.character(row), key); });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchText(const ovName8& field, std::string_view key, bool prefix,
                            bool raw) const {
  const KeyColumn col = locateKey(table_, field, searchPosition_);

  ovString prepared(key);
  if (!raw) keys::foldAscii(prepared);
  clearPatternFilter();
  const ovString defaultKey = prefix ? "" : " ";
  const bool hasBackslash = prepared.find('\\') != ovString::npos;
  bool trimmed = false;
  if (!prepared.empty() && prepared.back() == '%' && !hasBackslash) {
    while (!prepared.empty() && prepared.back() == '%')
      prepared.pop_back();
    trimmed = true;
  }
  if (prepared.find('%') == ovString::npos && !hasBackslash) {
    if (trimmed && prepared.empty()) prepared = defaultKey;
  } else {
    // An inner wildcard or an escape: the index cannot narrow by it, so take the range the
    // default key gives and leave the pattern for the caller's row tests. The appended "%" lets
    // the pattern match as a prefix; after an odd run of backslashes it needs one more, or it
    // would be read as an escaped "%".
    ovString pattern = prepared;
    std::size_t slashes = 0;
    for (auto it = pattern.rbegin(); it != pattern.rend() && *it == '\\'; ++it)
      ++slashes;
    if (slashes % 2 == 1) pattern.push_back('\\');
    pattern.push_back('%');
    // A run of wildcards matches what one does; the short form is what every row is tested with.
    pattern = collapseWildcardRuns(pattern);
    tMatcher.emplace(pattern);
    tPattern = PatternFilter{ovString(field.text()), std::move(pattern)};
    prepared = defaultKey;
  }

  const auto bounds =
      prefix ? textBounds<true>(*this, col, prepared) : textBounds<false>(*this, col, prepared);
  return {table_, bounds.first, bounds.second, searchPosition_ + 1};
}

ovRange ovRange::searchExactText(const ovName8& field, std::string_view key) const {
  const KeyColumn col = locateKey(table_, field, searchPosition_);
  clearPatternFilter();
  const auto [lo, hi] = textBounds<false>(*this, col, key);
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchFoldedText(const ovName8& field, std::string_view key) const {
  return searchExactText(field, keys::foldedAscii(key));
}

std::optional<ovRange::PatternFilter> ovRange::pendingPattern() {
  return tPattern;
}

void ovRange::setFallbackField(const ovField& field) {
  tFallback = field;
  tFallbackSet = true;
}

void ovRange::clearFallbackField() {
  tFallback = ovField();
  tFallbackSet = false;
}

void ovRange::clearPattern() {
  clearPatternFilter();
  clearFallbackField();
}

bool ovRange::matchesPattern(const ovRecord& row) {
  if (!tPattern) return true;
  ovString text = row.field(ovName8(tPattern->field)).asText();
  if (text == " " && tFallbackSet) {
    // A blank key stands for a name that lives only in the entry's XML: match against its first
    // quoted value instead. Without a pair of quotes there is no such name, and the empty text is
    // matched.
    ovString fallback = tFallback.asText();
    keys::foldAscii(fallback);
    const std::size_t open = fallback.find('"');
    const std::size_t close = open == ovString::npos ? open : fallback.find('"', open + 1);
    text = close == ovString::npos ? ovString() : fallback.substr(open + 1, close - open - 1);
  }
  return tMatcher->matches(text);
}

bool ovRange::likeMatch(std::string_view pattern, std::string_view text) {
  return LikePattern(pattern).matches(text);
}

}  // namespace Quorvel_v4
