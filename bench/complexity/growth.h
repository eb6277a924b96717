// What a dimension's measurements say: growth per doubling of n in time and memory, and the
// verdict of the check.
//
// A linear dimension fails when time or memory grows by more than kMaxGrowth per doubling over
// the last two doublings (2n to 8n: the geometric mean of their two steps; the first doubling
// still carries a call's fixed costs and is shown, not judged). Small figures are noise, not growth: a time step counts only when its larger time is
// at least kStepTimeFloor and the time at 8n at least kTimeFloor (a call that costs less than
// that at the largest size allowed is harmless whatever its shape), and a memory step only when
// its larger peak is at least kMemoryFloor. Bytes left on disk are exact and always count. A
// quadratic-capped dimension is never failed for its growth; it fails when the input past its
// limit is answered (or, for PastLimit::kNoDearer, costs more than twice the largest size). Any
// dimension fails when a size within its limits could not be measured (it ran past the timeout,
// crashed or threw). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dimension.h"
#include "measurement.h"

namespace Quorvel_v4::complexity {

inline constexpr double kMaxGrowth = 3.0;
inline constexpr double kTimeFloor = 0.020;
inline constexpr double kStepTimeFloor = 0.005;
inline constexpr long long kMemoryFloor = 4LL << 20;

struct DimensionResult {
  const Dimension* dimension = nullptr;
  std::vector<int> sizes;                 // n, 2n, 4n, 8n
  std::vector<Measurement> measurements;  // in size order; stops after the first failure
  std::optional<Measurement> pastLimit;   // quadratic-capped: at limitN
};

// The growth of one quantity from each size to the next (empty where it is not known).
struct Steps {
  std::vector<std::optional<double>> ratios;
  std::vector<bool> judged;                   // whether the step is above the noise floor
  // The growth per doubling that is judged: the mean of the last two steps that count.
  std::optional<double> worstJudged() const;
};

struct Verdict {
  bool failed = false;
  std::string text;                // "ok", "FAIL time 4.1x", "capped, refused past its limit"
  std::vector<std::string> notes;  // what was not judged and why, refusals seen
};

Steps timeSteps(const DimensionResult& result);
Steps memorySteps(const DimensionResult& result);
// Whether the memory column holds bytes left on disk instead of resident memory.
bool measuresDisk(const DimensionResult& result);
Verdict judge(const DimensionResult& result);

}  // namespace Quorvel_v4::complexity
