#include "store/range.h"

#include "store/key_order.h"

namespace Quorvel_v4 {
namespace {

// The pending pattern filter and the fallback field. One slot per thread: a request is served on
// one thread from its search to its last row test, and requests on other threads keep theirs.
thread_local std::optional<ovRange::PatternFilter> tPattern;
thread_local ovField tFallback;
thread_local bool tFallbackSet = false;

// Where one key field sits in every row of a table: reading it for row n is one multiply and add.
struct Column {
  const ovPODR* reader;
  uint64_t rows;
  uint64_t stride;
  uint64_t offset;
  ovType::Kind kind;

  uint64_t at(uint32_t row) const { return rows + row * stride + offset; }

  uint32_t number(uint32_t row) const {
    switch (kind) {
      case ovType::Kind::kU16:
        return reader->u16(at(row));
      case ovType::Kind::kU32:
        return reader->u32(at(row));
      default:
        return 0;
    }
  }
  signed char character(uint32_t row) const {
    return kind == ovType::Kind::kChar ? static_cast<signed char>(reader->u8(at(row))) : 0;
  }
  // Bytes of a counted array in place (a text, or an identifier's 16 bytes).
  std::string_view counted(uint32_t row) const {
    const uint32_t p = reader->u32(at(row));
    if (p == 0) return {};
    const uint32_t count = reader->u32(uint64_t{p} + layout::kCountedCount);
    return reader->text(uint64_t{p} + layout::kCountedElements, count);
  }
  // The field as text: "UTF8" in place, numbers in decimal (into `scratch`), else empty.
  std::string_view text(uint32_t row, ovString& scratch) const {
    switch (kind) {
      case ovType::Kind::kText:
        return counted(row);
      case ovType::Kind::kU16:
      case ovType::Kind::kU32:
        scratch = numberText(number(row));
        return scratch;
      default:
        return {};
    }
  }
};

[[noreturn]] void outOfRange() { throw ovException("is out of bounds in"); }

}  // namespace

ovRecord ovRange::at(uint32_t i) const {
  if (uint64_t{begin_} + i >= end_) outOfRange();
  return table_.row(begin_ + i);
}

namespace {

// Finds `field` in the table's rows and checks it is the one the range may be narrowed by next.
Column locate(const ovTable& table, const ovName8& field, uint32_t searchPosition) {
  const ovType& rowType = table.rowType();
  const uint32_t count = table.isValid() ? rowType.memberCount() : 0;
  uint64_t offset = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const ovType member = rowType.memberType(p);
    if (rowType.memberName(p) == field) {
      if (p != searchPosition) throw ovException("incorrect search order for field");
      return {rowType.reader(), table.rowsAddress(), table.rowSize(), offset, member.kind()};
    }
    offset += member.inlineSize();
  }
  throw ovException("field does not exist in");
}

// The rows of [begin, end) that compare equal to the key, found as the first row not less than
// the key and the first row greater than it. `cmp(row)` compares a row's field with the key.
// Both bounds share the search down to the first equal row, which halves the reads of a search
// for a unique key; the result is the same as two separate binary searches.
template <class Compare>
std::pair<uint32_t, uint32_t> equalRange(uint32_t begin, uint32_t end, const Compare& cmp) {
  uint32_t first = begin;
  uint32_t count = end - begin;
  while (count > 0) {
    const uint32_t half = count / 2;
    const uint32_t mid = first + half;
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

}  // namespace

ovRange ovRange::searchNumber(const ovName8& field, uint32_t key) const {
  const Column col = locate(table_, field, searchPosition_);
  auto [lo, hi] = equalRange(begin_, end_, [&](uint32_t row) {
    return keys::compareNumber(col.number(row), key);
  });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchGUID(const ovName8& field, const ovGUID& key) const {
  const Column col = locate(table_, field, searchPosition_);
  static constexpr unsigned char kZero[ovGUID::kSize] = {};
  auto [lo, hi] = equalRange(begin_, end_, [&](uint32_t row) {
    const uint32_t p = col.reader->u32(col.at(row));
    const unsigned char* bytes =
        p == 0 ? kZero : col.reader->bytes(uint64_t{p} + layout::kCountedElements, ovGUID::kSize);
    return keys::compareGuid(bytes, key.bytes().data());
  });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchChar(const ovName8& field, signed char key) const {
  const Column col = locate(table_, field, searchPosition_);
  auto [lo, hi] = equalRange(begin_, end_, [&](uint32_t row) {
    return keys::compareChar(col.character(row), key);
  });
  return {table_, lo, hi, searchPosition_ + 1};
}

ovRange ovRange::searchText(const ovName8& field, std::string_view key, bool prefix,
                            bool raw) const {
  const Column col = locate(table_, field, searchPosition_);

  ovString prepared(key);
  if (!raw) keys::foldAscii(prepared);
  tPattern.reset();
  const ovString defaultKey = prefix ? "" : " ";
  const bool hasBackslash = prepared.find('\\') != ovString::npos;
  bool trimmed = false;
  if (!prepared.empty() && prepared.back() == '%' && !hasBackslash) {
    while (!prepared.empty() && prepared.back() == '%') prepared.pop_back();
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
    for (auto it = pattern.rbegin(); it != pattern.rend() && *it == '\\'; ++it) ++slashes;
    if (slashes % 2 == 1) pattern.push_back('\\');
    pattern.push_back('%');
    tPattern = PatternFilter{ovString(field.text()), std::move(pattern)};
    prepared = defaultKey;
  }

  ovString scratch;
  std::pair<uint32_t, uint32_t> bounds;
  if (prefix) {
    bounds = equalRange(begin_, end_, [&](uint32_t row) {
      return keys::comparePrefix(col.text(row, scratch), prepared);
    });
  } else {
    bounds = equalRange(begin_, end_, [&](uint32_t row) {
      return keys::compareText(col.text(row, scratch), prepared);
    });
  }
  return {table_, bounds.first, bounds.second, searchPosition_ + 1};
}

std::optional<ovRange::PatternFilter> ovRange::pendingPattern() { return tPattern; }

void ovRange::setFallbackField(const ovField& field) {
  tFallback = field;
  tFallbackSet = true;
}

void ovRange::clearFallbackField() {
  tFallback = ovField();
  tFallbackSet = false;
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
  return likeMatch(tPattern->pattern, text);
}

bool ovRange::likeMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starP = ovString::npos;  // pattern position just after the latest "%"
  std::size_t starT = 0;               // text position that "%" was last tried to end at
  while (t < text.size()) {
    if (p < pattern.size()) {
      if (pattern[p] == '%') {
        starP = ++p;
        starT = t;
        continue;
      }
      char literal = pattern[p];
      std::size_t width = 1;
      if (literal == '\\' && p + 1 < pattern.size() &&
          (pattern[p + 1] == '%' || pattern[p + 1] == '\\')) {
        literal = pattern[p + 1];
        width = 2;
      }
      if (text[t] == literal) {
        p += width;
        ++t;
        continue;
      }
    }
    if (starP == ovString::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace Quorvel_v4
