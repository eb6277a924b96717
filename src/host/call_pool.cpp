/*
 * Runs posted calls on a fixed set of worker threads plus one thread that answers calls whose
 * deadline passes while they still wait. All state sits under `lock_`: `reserve` takes a place in
 * `reserved_`, `post` moves the call into `calls_` and wakes one worker and the expiring thread,
 * and the place is given back once the call has been run, expired or answered as stopped. A call
 * leaves `calls_` under the lock before it is invoked, so a worker and the expiring thread never
 * both take it. `stop` empties the queue and takes the threads under the lock, then answers and
 * joins outside it.
 */
#include "host/call_pool.h"

#include <algorithm>
#include <utility>

namespace Quorvel_v4 {

CallPool::CallPool(unsigned threads, std::size_t queueLimit) : queueLimit_(queueLimit) {
  // One extra slot for the expiring thread.
  threads_.reserve(threads + 1);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { work(); });
  threads_.emplace_back([this] { expire(); });
}

CallPool::~CallPool() {
  stop();
}

bool CallPool::reserve() {
  const std::lock_guard guard(lock_);
  // Places count until a call finishes, so the limit bounds queued and running calls together:
  // with queueLimit 2 and two calls running, a third reserve fails.
  if (stopping_ || reserved_ >= queueLimit_) return false;
  ++reserved_;
  return true;
}

void CallPool::post(Call call, Clock::time_point deadline) {
  {
    const std::lock_guard guard(lock_);
    if (!stopping_) {
      calls_.push_back({std::move(call), deadline});
      ready_.notify_one();
      changed_.notify_one();
      return;
    }
    --reserved_;
  }
  // Reserved before the pool began to stop: it is answered, not run.
  call(Turn::kStopped);
}

void CallPool::stop() {
  std::deque<Waiting> abandoned;
  std::vector<std::thread> threads;
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    abandoned.swap(calls_);
    // Only the places of queued calls are freed here; running calls free theirs in `work` when
    // they return.
    reserved_ -= abandoned.size();
    threads.swap(threads_);
    ready_.notify_all();
    changed_.notify_all();
  }
  // Answered outside the lock, so a call that uses the pool again does not deadlock on the
  // non-recursive mutex.
  for (Waiting& waiting : abandoned)
    waiting.call(Turn::kStopped);
  for (std::thread& thread : threads)
    thread.join();
}

std::size_t CallPool::queued() const {
  const std::lock_guard guard(lock_);
  return calls_.size();
}

std::size_t CallPool::running() const {
  const std::lock_guard guard(lock_);
  return running_;
}

void CallPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    ready_.wait(guard, [this] { return stopping_ || !calls_.empty(); });
    if (calls_.empty()) return;  // stopping, and nothing left to run
    Call call = std::move(calls_.front().call);
    calls_.pop_front();
    ++running_;
    // Unlocked while the call runs, so other workers, `reserve` and `post` are not held up by it.
    guard.unlock();
    call(Turn::kRun);
    guard.lock();
    --running_;
    --reserved_;
  }
}

void CallPool::expire() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (calls_.empty()) {
      // No predicate: the loop itself checks `stopping_` and the queue again after every wake-up.
      changed_.wait(guard);
      continue;
    }
    // The queue is in post order, not deadline order, so the earliest deadline is found by a full
    // scan.
    const auto first = std::min_element(
        calls_.begin(), calls_.end(),
        [](const Waiting& a, const Waiting& b) { return a.deadline < b.deadline; });
    // A copy: while this thread waits, a pool thread may take the call and free its entry, and
    // the wait reads the deadline again when it wakes.
    const Clock::time_point deadline = first->deadline;
    if (Clock::now() < deadline) {
      // Also woken by each `post`, whose call may have an earlier deadline; the loop then finds
      // the minimum again.
      changed_.wait_until(guard, deadline);
      continue;
    }
    Call call = std::move(first->call);
    calls_.erase(first);
    --reserved_;
    guard.unlock();
    call(Turn::kExpired);
    guard.lock();
  }
}

}  // namespace Quorvel_v4
