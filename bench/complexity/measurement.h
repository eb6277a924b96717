// measureInChild: the time and peak memory of one call, measured in a forked child process so
// that each measurement starts from the same parent and its memory is its own.
//
// The child builds the work (the input is not measured), gives free heap pages back, resets its
// peak resident size (/proc/self/clear_refs) and reads its resident size (/proc/self/statm); then
// it runs the call `repetitions` times and reports through a pipe the CPU time (user and system)
// of the fastest repetition and its peak resident size (getrusage ru_maxrss) minus the size before
// the work (a call that has taken a quarter of the time allowed is not repeated). The parent
// waits at most `timeoutSeconds` and kills a child that runs past it: a measurement never hangs,
// and a child that dies, throws or overruns comes back as a failure.
//
// Call from a process with one thread (fork copies only the caller's). Never throws.
#pragma once

#include <functional>
#include <string>

#include "dimension.h"

namespace Quorvel_v4::complexity {

struct Measurement {
  enum class Status { kMeasured, kTimedOut, kFailed };
  Status status = Status::kFailed;
  std::string error;        // why it failed
  double seconds = 0;       // CPU time of the fastest repetition
  long long peakBytes = 0;  // resident memory the call added at its peak (0 when none)
  Outcome outcome;          // of the last repetition

  bool measured() const { return status == Status::kMeasured; }
};

Measurement measureInChild(const std::function<Work()>& make, int repetitions,
                           double timeoutSeconds);

// Makes the measurement under way, and every later one, end at once as a failure (its child
// killed). Async-signal-safe: for a handler of SIGINT or SIGTERM, so that the caller can clean up.
void stopMeasuring();
bool measuringStopped();

}  // namespace Quorvel_v4::complexity
