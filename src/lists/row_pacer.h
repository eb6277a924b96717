// RowPacer: the call's deadline and answer limit (support/call_bounds.h), checked as a list walks
// its rows and writes its entries.
//
// A list may walk every row of the largest table of a national file. Reading the clock for each
// row would cost about what reading the row does, so the deadline is checked at the first row and
// then once every kRowsPerCheck rows. The answer's size is checked with every entry written,
// against the bytes written through this pacer, so a list ends at the entry that takes it past
// the answer limit rather than after writing all of it; a list that knows its entries' size
// before writing them checks it first.
//
// A failed check raises ovBoundExceeded, which no handler catches. One walk; one thread, the
// call's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/call_bounds.h"

namespace Quorvel_v4 {

class RowPacer {
 public:
  static constexpr uint32_t kRowsPerCheck = 256;

  RowPacer() : bounds_(callBounds()) {}

  // Before a row is read.
  void row() {
    if (rows_++ % kRowsPerCheck == 0) bounds_.checkDeadline();
  }
  // Before entries of `bytes` in all are written: an answer that would pass the limit fails
  // before any of them is copied.
  void expect(uint64_t bytes) const {
    bounds_.checkCount(RequestLimit::kAnswerBytes, bytes_ + bytes);
  }
  // After an entry of `bytes` was added to the answer.
  void wrote(std::size_t bytes) {
    bytes_ += bytes;
    bounds_.checkCount(RequestLimit::kAnswerBytes, bytes_);
  }

 private:
  const ovCallBounds& bounds_;
  uint64_t rows_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace Quorvel_v4
