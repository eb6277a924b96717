// Metrics: the daemon's request counters and latency histograms by call and request family, and
// the gauges of live objects, written in the Prometheus text format.
//
// Recording is lock-free (relaxed atomics) and safe from every thread; a scrape reads the
// counters while they move, so its figures are each exact but not one consistent snapshot.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "host/call_labels.h"

namespace Quorvel_v4 {

class Metrics {
 public:
  // Upper bounds of the latency buckets, in seconds; the last bucket (+Inf) is implied.
  static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.5,    2.5};

  void record(HostCall call, FamilyLabel family, int httpStatus, std::chrono::nanoseconds duration);

  void requestStarted() { inFlight_.fetch_add(1, std::memory_order_relaxed); }
  void requestFinished() { inFlight_.fetch_sub(1, std::memory_order_relaxed); }
  std::int64_t inFlight() const { return inFlight_.load(std::memory_order_relaxed); }

  // Engine calls waiting for a thread of the call pool, and running on one.
  void callQueued() { callsWaiting_.fetch_add(1, std::memory_order_relaxed); }
  void callLeftQueue(bool runs) {
    callsWaiting_.fetch_sub(1, std::memory_order_relaxed);
    if (runs) callsRunning_.fetch_add(1, std::memory_order_relaxed);
  }
  void callFinished() { callsRunning_.fetch_sub(1, std::memory_order_relaxed); }

  // The CDS Hooks service's cards given out, by finding kind and indicator, and the feedback on
  // them, by kind and outcome. The labels are the service's own fixed words.
  void cdsCardIssued(std::string_view kind, std::string_view indicator);
  void cdsFeedback(std::string_view kind, std::string_view outcome);
  // Feedback calls refused for passing a limit, by a fixed word for the limit.
  void cdsFeedbackRefused(std::string_view reason);
  // Calls to the CDS Hooks resources refused for their JWT, by a fixed word for the reason.
  void cdsJwtRefused(std::string_view reason);

  // The text of a scrape, with the object gauges given by the caller.
  std::string text(std::size_t creators, std::size_t servers) const;

 private:
  // 1xx-2xx-3xx, 4xx, 5xx.
  static constexpr std::size_t kStatusClasses = 3;
  using Counter = std::atomic<std::uint64_t>;
  struct Series {
    std::array<Counter, kStatusClasses> byStatus{};
    std::array<Counter, kBuckets.size()> buckets{};  // not cumulative; summed when written
    Counter count{0};
    Counter nanoseconds{0};
  };

  std::array<std::array<Series, kFamilyLabelCount>, kHostCallCount> series_{};
  std::atomic<std::int64_t> inFlight_{0};
  std::atomic<std::int64_t> callsWaiting_{0};
  std::atomic<std::int64_t> callsRunning_{0};
  // Few and rarely written: a lock is cheaper than a fixed table of every label pair.
  mutable std::mutex cdsMutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> cdsCards_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> cdsFeedback_;
  std::map<std::string, std::uint64_t> cdsFeedbackRefused_;
  std::map<std::string, std::uint64_t> cdsJwtRefused_;
};

}  // namespace Quorvel_v4
