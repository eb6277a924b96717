// ovRange: a contiguous run of rows of a table or index, narrowed by key.
//
// A full range starts at search position 1, the first key field after "$record"; each search
// narrows by the field at the current position with two binary searches and moves the position on,
// so indices are always searched in their key order. A search that finds nothing is an empty
// range, not an error.
//
// Text searches carry a small wildcard language. A key with an inner "%" (or any backslash) leaves
// a pending pattern filter, its runs of "%" cut to one, that the caller applies row by row with
// matchesPattern; the filter and the fallback field used by it belong to the calling thread, so
// requests served on different threads never see each other's filter. On one thread they behave
// as a single shared slot: the next text search replaces or clears the filter.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/guid.h"
#include "store/name8.h"
#include "store/table.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovRange {
 public:
  ovRange() = default;
  ovRange(const ovTable& table, uint32_t begin, uint32_t end, uint32_t searchPosition)
      : table_(table), begin_(begin), end_(end), searchPosition_(searchPosition) {}

  const ovTable& table() const { return table_; }
  uint32_t begin() const { return begin_; }
  uint32_t end() const { return end_; }
  uint32_t searchPosition() const { return searchPosition_; }
  uint32_t size() const { return end_ - begin_; }
  bool isEmpty() const { return begin_ == end_; }

  // Row begin + i; ovException "is out of bounds in" unless it lies before end.
  ovRecord at(uint32_t i) const;

  // Each search narrows by `field`, which must be the member at the search position
  // ("incorrect search order for field" otherwise, "field does not exist in" when absent), and
  // returns a new range; this one is unchanged.
  ovRange searchNumber(const ovName8& field, uint32_t key) const;
  ovRange searchGUID(const ovName8& field, const ovGUID& key) const;
  ovRange searchChar(const ovName8& field, signed char key) const;
  // `prefix`: compare only the first key-length bytes. `raw`: the key is not folded to lower
  // case (identifiers and collation keys). Sets or clears the pending pattern filter.
  ovRange searchText(const ovName8& field, std::string_view key, bool prefix, bool raw) const;
  // The rows whose key is `key` byte for byte: no wildcards ("%" and backslashes are ordinary
  // characters), no folding. For texts that must match as given, such as identifiers and codes
  // taken from a request; the same rows as searchText(field, key, false, true) for a key without
  // "%" or backslash. Clears the pending pattern filter.
  ovRange searchExactText(const ovName8& field, std::string_view key) const;
  // The rows of a folded (non-raw) text key equal to `key` folded to ASCII lower case: a whole
  // name as a request or a stored text gives it, never a pattern. Clears the pending pattern
  // filter.
  ovRange searchFoldedText(const ovName8& field, std::string_view key) const;

  // The pending pattern filter of this thread, as (field name, pattern).
  struct PatternFilter {
    ovString field;
    ovString pattern;
  };
  static std::optional<PatternFilter> pendingPattern();
  // Whether index row `row` passes the pending filter (true when none is pending).
  static bool matchesPattern(const ovRecord& row);
  // The field whose text stands in when the filtered field holds a single blank; set per row by
  // callers that search by name, before matchesPattern.
  static void setFallbackField(const ovField& field);
  static void clearFallbackField();
  // Forgets this thread's pending pattern filter and fallback field. Requests call it first, so
  // that what an earlier request on the same thread left behind never decides their row tests.
  static void clearPattern();

  // "%" matches any run of bytes, backslash-"%" one "%", two backslashes one backslash; every other
  // byte matches itself. Anchored at both ends. See store/like_pattern.h, which the pending filter
  // reads its pattern into once for all its rows.
  static bool likeMatch(std::string_view pattern, std::string_view text);

 private:
  ovTable table_;
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
  uint32_t searchPosition_ = 0;
};

}  // namespace Quorvel_v4
