// Built into ThreadSanitizer builds only (QUORVEL_SANITIZE=thread): pthread_mutex_clocklock, taken
// through a call the sanitizer sees.
//
// std::timed_mutex::try_lock_until with a steady-clock deadline (how a server waits for its
// engine until a request's deadline) locks with pthread_mutex_clocklock. The sanitizer runtimes
// of this toolchain (GCC 12's and clang 14's) do not intercept that function: they would see the
// unlock without the lock, report "unlock of an unlocked mutex", and miss the order the lock puts
// between the calls it serialises, which hides real races behind false ones. This definition,
// linked into every program ahead of the C library's, waits with pthread_mutex_timedlock, which
// the runtime intercepts, until the same moment expressed on the real-time clock. Moving the
// deadline from one clock to the other is only off when the real-time clock is set during the
// wait, which does not matter to a test build.
#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

}  // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const struct timespec* deadline) {
  if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, deadline);
  timespec now{}, realNow{};
  if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &realNow) != 0) {
    return EINVAL;
  }
  // The real-time deadline is as far from the real-time now as `deadline` is from `now`.
  long long nanoseconds =
      (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * kNanosecondsPerSecond +
      (deadline->tv_nsec - now.tv_nsec) + realNow.tv_nsec;
  timespec realDeadline{};
  realDeadline.tv_sec = realNow.tv_sec + static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
  nanoseconds %= kNanosecondsPerSecond;
  if (nanoseconds < 0) {
    nanoseconds += kNanosecondsPerSecond;
    --realDeadline.tv_sec;
  }
  realDeadline.tv_nsec = static_cast<long>(nanoseconds);
  return pthread_mutex_timedlock(mutex, &realDeadline);
}
