/*
 * Keeps the current call's bounds in a per-thread pointer that ovCallScope sets and restores, and
 * builds the exceptions the checks raise. callBounds reads that pointer and falls back to one
 * shared default ovCallBounds. A failing check goes through exceeded, which records what ended the
 * call before it throws.
 */
#include "support/call_bounds.h"

#include <algorithm>

namespace Quorvel_v4 {
namespace {

// Null while no scope is installed on this thread.
thread_local const ovCallBounds* currentBounds = nullptr;

const ovCallBounds& defaultBounds() {
  static const ovCallBounds bounds;
  return bounds;
}

}  // namespace

ovBoundExceeded::ovBoundExceeded(Kind kind, RequestLimit limit, std::uint64_t value)
    : kind_(kind), limit_(limit), value_(value) {
  text_ = kind == Kind::kLimit ? "request limit " + std::string(requestLimitInfo(limit).name) +
                                     " (" + std::to_string(value) + ") exceeded"
                               : "request stopped at its time limit of " +
                                     std::to_string(value) + " ms";
}

ovBoundExceeded ovBoundExceeded::limit(RequestLimit limit, std::uint64_t value) {
  return ovBoundExceeded(Kind::kLimit, limit, value);
}

ovBoundExceeded ovBoundExceeded::deadline(std::chrono::milliseconds allowed) {
  // kCount only fills the limit slot, which the deadline text does not use; a negative allowance
  // reports 0 ms.
  return ovBoundExceeded(Kind::kDeadline, RequestLimit::kCount,
                         static_cast<std::uint64_t>(std::max<std::int64_t>(0, allowed.count())));
}

ovCallBounds::ovCallBounds(const RequestLimits& limits, Clock::time_point deadline)
    : limits_(limits), deadline_(deadline), start_(Clock::now()) {}

void ovCallBounds::exceeded(ovBoundExceeded error) const {
  ended_ = true;
  endedBy_ = error.kind();
  throw error;
}

void ovCallBounds::deadlinePassed() const {
  // Reports the whole time the call was given, from construction to the deadline, not the time
  // that has passed.
  exceeded(ovBoundExceeded::deadline(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - start_)));
}

const ovCallBounds& callBounds() {
  return currentBounds != nullptr ? *currentBounds : defaultBounds();
}

// Saving the outer pointer lets scopes nest; the destructor puts it back.
ovCallScope::ovCallScope(const ovCallBounds& bounds) : previous_(currentBounds) {
  currentBounds = &bounds;
}

ovCallScope::~ovCallScope() {
  currentBounds = previous_;
}

}  // namespace Quorvel_v4
