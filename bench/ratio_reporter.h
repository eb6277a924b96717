// A console reporter that also keeps each benchmark's CPU time per iteration, so a program can
// print its figures as ratios to a baseline measured in the same run. Ratios travel between
// machines; absolute times do not.
//
// With --benchmark_repetitions the median is used; otherwise the single figure. CPU time is
// steadier than wall time on a shared machine, and the default.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Quorvel_v4::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { kCpu, kReal };
  // kReal compares wall time, for work done in another process (a daemon answering over HTTP),
  // which the caller's CPU time does not see.
  explicit RatioReporter(Clock clock = Clock::kCpu) : clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      const double time =
          clock_ == Clock::kReal ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = time;
        medians_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[name]) {
        times_[name] = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The ratio of `name` to `baseline`, or a negative number when either did not run.
  double ratio(const std::string& name, const std::string& baseline) const {
    const auto it = times_.find(name);
    const auto base = times_.find(baseline);
    if (it == times_.end() || base == times_.end() || base->second <= 0) return -1;
    return it->second / base->second;
  }

  // Prints "name  N.Nx baseline" when both ran.
  void printRatio(const std::string& name, const std::string& baseline) const {
    const double r = ratio(name, baseline);
    if (r >= 0) std::printf("  %-36s %8.2fx %s\n", name.c_str(), r, baseline.c_str());
  }

 private:
  Clock clock_;
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace Quorvel_v4::bench
