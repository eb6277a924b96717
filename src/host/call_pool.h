// CallPool: the threads that run the daemon's engine calls, apart from the threads that serve
// connections, so that a slow call never keeps the daemon from answering anything else.
//
// Calls wait in a queue of bounded length: `reserve` takes a place in it (false when it is full,
// and the caller answers "busy" at once), `post` then hands over the call for that place with
// the deadline by which it must have started. Each call is invoked exactly once: with kRun on a
// pool thread; with kExpired, as soon as its deadline passes while it still waits (so a wait is
// bounded even when every pool thread is stuck); or with kStopped when the pool stops first.
// `stop` (also the destructor) answers what waits and waits for the calls that are running.
// Safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvel_v4 {

class CallPool {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Turn { kRun, kExpired, kStopped };
  using Call = std::function<void(Turn)>;

  CallPool(unsigned threads, std::size_t queueLimit);
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  bool reserve();
  // Must follow a successful reserve(); never fails.
  void post(Call call, Clock::time_point deadline);
  void stop();

  // Calls waiting for a thread, and calls running.
  std::size_t queued() const;
  std::size_t running() const;

 private:
  struct Waiting {
    Call call;
    Clock::time_point deadline;
  };

  void work();
  // Answers waiting calls whose deadline has passed; one thread of its own.
  void expire();

  const std::size_t queueLimit_;
  mutable std::mutex lock_;
  std::condition_variable ready_;    // a call was posted, or the pool stops
  std::condition_variable changed_;  // the same, for the expiring thread
  std::deque<Waiting> calls_;
  std::size_t reserved_ = 0;  // places taken, posted or not yet
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace Quorvel_v4
