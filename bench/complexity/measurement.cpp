/*
 * Measures one call in a forked child and hands the figures back to the parent through a pipe. The
 * child builds the work, gives free heap back, resets and reads its resident size, runs the call
 * up to `repetitions` times, writes one fixed-size Report and leaves with _exit. The parent reads
 * that record against a deadline, in slices of at most a second so that a stop set by the signal
 * handler is seen. It kills the child on timeout or stop, always reaps it, and turns the record
 * into a Measurement. The stop flag is shared between the handler and every later call.
 */
#include "measurement.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

namespace Quorvel_v4::complexity {
namespace {

// Set only by stopMeasuring and never cleared, so once it is set every later measureInChild
// returns "interrupted" at once.
volatile sig_atomic_t stopped = 0;

// What the child writes to the pipe: one fixed-size record.
struct Report {
  // Left at 0 when the child threw; the parent then takes the error text instead of the figures.
  int ok = 0;
  int refused = 0;
  double seconds = 0;
  long long peakBytes = 0;
  long long answerBytes = 0;
  long long diskBytes = -1;
  // A fixed array keeps Report plain bytes that can cross the pipe as they are; snprintf truncates
  // longer texts to 239 characters.
  char error[240] = {};
};

// Process CPU clock (user and system), so time spent blocked or descheduled is not counted.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long long residentBytes() {
  long long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // On a parse failure the baseline becomes 0, and the reported peak is then the whole peak
    // rather than what the call added.
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // statm counts pages: 2500 resident pages of 4096 bytes give 10,240,000 bytes.
  return resident * sysconf(_SC_PAGESIZE);
}

long long peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, hence the factor of 1024.
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// Makes the peak resident size start from now (Linux 4.0 and later; without it the peak also
// holds what the parent had resident when it forked, which only makes figures larger).
void resetPeak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  const ssize_t written = write(fd, "5", 1);
  (void)written;
  close(fd);
}

// A pipe write may take fewer bytes than asked, so the loop carries on from where it stopped;
// EINTR is retried, and any other error gives up, which the parent then sees as a short report.
void writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Never returns: _exit skips atexit handlers and stdio flushing, so the child does not run the
// parent's cleanup a second time.
[[noreturn]] void child(int fd, const std::function<Work()>& make, int repetitions,
                        double timeoutSeconds) {
  Report report;
  try {
    Work work = make();
    malloc_trim(0);
    resetPeak();
    // Taken after the trim and the reset, so the peak minus this baseline is only what the
    // repetitions added.
    const long long start = residentBytes();
    double best = std::numeric_limits<double>::infinity();
    Outcome outcome;
    // A call that takes a good part of the time allowed is not repeated: one slow figure is
    // enough to judge it, and the measurement must end in time.
    const auto started = std::chrono::steady_clock::now();
    // With the default timeout of 20 s this is 5 s: a repetition after the first starts only while
    // less than 5 s have passed since the loop began, prepare included.
    const auto enough = std::chrono::duration<double>(timeoutSeconds / 4);
    for (int i = 0; i < repetitions; ++i) {
      if (i > 0 && std::chrono::steady_clock::now() - started > enough) break;
      // prepare runs before each call but outside the timed span.
      if (work.prepare) work.prepare();
      const double t0 = cpuSeconds();
      outcome = work.call();
      // The time kept is the minimum over the repetitions, while `outcome` holds the last one's
      // result.
      best = std::min(best, cpuSeconds() - t0);
    }
    report.ok = 1;
    report.refused = outcome.refused ? 1 : 0;
    report.seconds = best;
    // Clamped so the figure is never negative.
    report.peakBytes = std::max(0LL, peakResidentBytes() - start);
    report.answerBytes = static_cast<long long>(outcome.answerBytes);
    report.diskBytes = outcome.diskBytes;
  } catch (const std::exception& e) {
    std::snprintf(report.error, sizeof report.error, "%s", e.what());
  } catch (...) {
    std::snprintf(report.error, sizeof report.error, "unknown exception");
  }
  // Written on every path, including after an exception, so the parent gets a full record whenever
  // the child lives this long.
  writeAll(fd, &report, sizeof report);
  _exit(0);
}

}  // namespace

Measurement measureInChild(const std::function<Work()>& make, int repetitions,
                           double timeoutSeconds) {
  Measurement m;
  int fds[2];
  if (pipe(fds) != 0) {
    m.error = "no pipe";
    return m;
  }
  // Flushing before the fork means the child's copy of the stdio buffers starts out empty.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    m.error = "cannot fork";
    return m;
  }
  if (pid == 0) {
    // An interrupt ends the child; its parent reports it.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    close(fds[0]);
    child(fds[1], make, repetitions, timeoutSeconds);
  }
  // With both write ends closed apart from the child's, read returns 0 as soon as the child exits,
  // even without a full report.
  close(fds[1]);

  Report report;
  std::size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  bool timedOut = false;
  while (got < sizeof report && !stopped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A wait of at most one second per poll, so `stopped` and the deadline are checked again at
    // least once a second.
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // The record may arrive in pieces, so each read appends at offset `got`.
    const ssize_t n = read(fds[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  // Kill only when the child may still be running; waitpid then reaps it on every path, so no
  // zombie is left.
  if (timedOut || stopped) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Checked first, so an interrupt wins over a timeout; every branch except the last two leaves
  // the status at kFailed, unless the call timed out.
  if (stopped) {
    m.error = "interrupted";
  } else if (timedOut) {
    m.status = Measurement::Status::kTimedOut;
    m.error = "ran past " + std::to_string(static_cast<int>(timeoutSeconds)) + " s";
  } else if (got < sizeof report) {
    m.error = WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                                  : "ended without a report";
  } else if (!report.ok) {
    m.error = report.error;
  } else {
    m.status = Measurement::Status::kMeasured;
    m.seconds = report.seconds;
    m.peakBytes = report.peakBytes;
    m.outcome.refused = report.refused != 0;
    m.outcome.answerBytes = static_cast<std::size_t>(report.answerBytes);
    m.outcome.diskBytes = report.diskBytes;
  }
  return m;
}

void stopMeasuring() {
  stopped = 1;
}

bool measuringStopped() {
  return stopped != 0;
}

}  // namespace Quorvel_v4::complexity
