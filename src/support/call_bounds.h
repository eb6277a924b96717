// ovCallBounds: the limits and the deadline of one call, and the checks that enforce them.
//
// A host makes one per call (the limits it was configured with, the time by which the call must
// be answered) and installs it on the calling thread with ovCallScope for the call's duration;
// the request handlers find it with callBounds(). They check a count against its limit before
// doing the work (checkCount), the answer's size as it grows (checkAnswer), and the deadline at
// safe points: per item, per pair, per batch of list rows (checkDeadline). A check that fails
// raises ovBoundExceeded, which unwinds the call, frees what it built, and becomes the request's
// error answer; the call's bounds remember what ended it.
//
// ovBoundExceeded is deliberately not an ovException: handlers that turn a failed look-up into
// an echo or a skipped row catch ovException, and must not swallow the end of a call.
//
// Without a scope, callBounds() gives the default limits and no deadline. Bounds belong to the
// thread that installed them; they are read only on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "support/request_limits.h"

namespace Quorvel_v4 {

class ovBoundExceeded : public std::exception {
 public:
  enum class Kind : std::uint8_t { kLimit, kDeadline };

  static ovBoundExceeded limit(RequestLimit limit, std::uint64_t value);
  static ovBoundExceeded deadline(std::chrono::milliseconds allowed);

  Kind kind() const noexcept { return kind_; }
  RequestLimit which() const noexcept { return limit_; }
  // The limit's value, or the milliseconds the call was given.
  std::uint64_t value() const noexcept { return value_; }
  // An English text for logs; the engine answers with the catalogue's text.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ovBoundExceeded(Kind kind, RequestLimit limit, std::uint64_t value);

  Kind kind_;
  RequestLimit limit_;
  std::uint64_t value_;
  std::string text_;
};

class ovCallBounds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  explicit ovCallBounds(const RequestLimits& limits = {}, Clock::time_point deadline = kNoDeadline);

  const RequestLimits& limits() const { return limits_; }
  std::uint64_t operator[](RequestLimit limit) const { return limits_[limit]; }
  Clock::time_point deadline() const { return deadline_; }

  // Raises when `count` is beyond the limit.
  void checkCount(RequestLimit limit, std::uint64_t count) const {
    if (count > limits_[limit]) exceeded(ovBoundExceeded::limit(limit, limits_[limit]));
  }
  // Raises when an answer of `bytes` is beyond the answer limit, or the deadline has passed.
  void checkAnswer(std::uint64_t bytes) const {
    checkCount(RequestLimit::kAnswerBytes, bytes);
    checkDeadline();
  }
  // Raises once the deadline has passed. Costs one clock read when there is a deadline.
  void checkDeadline() const {
    if (deadline_ != kNoDeadline && Clock::now() >= deadline_) deadlinePassed();
  }

  // What ended the call, when a check did: the exception raised, kept for the host.
  bool exceeded() const { return ended_; }
  ovBoundExceeded::Kind endedBy() const { return endedBy_; }

 private:
  [[noreturn]] void exceeded(ovBoundExceeded error) const;
  [[noreturn]] void deadlinePassed() const;

  RequestLimits limits_;
  Clock::time_point deadline_;
  Clock::time_point start_;
  mutable bool ended_ = false;
  mutable ovBoundExceeded::Kind endedBy_ = ovBoundExceeded::Kind::kLimit;
};

// The bounds of the call on this thread: those of the innermost ovCallScope, or the defaults.
const ovCallBounds& callBounds();

// Installs `bounds` on this thread for the scope's life; scopes nest.
class ovCallScope {
 public:
  explicit ovCallScope(const ovCallBounds& bounds);
  ~ovCallScope();
  ovCallScope(const ovCallScope&) = delete;
  ovCallScope& operator=(const ovCallScope&) = delete;

 private:
  const ovCallBounds* previous_;
};

}  // namespace Quorvel_v4
