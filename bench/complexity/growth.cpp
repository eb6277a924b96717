/*
 * Turns one dimension's measurements into growth figures and a verdict. timeSteps and memorySteps
 * compare each size with the next. Each step gets a ratio, or none when either side is unmeasured,
 * plus a flag saying whether it clears the noise floors. worstJudged reduces the flagged steps to
 * one figure per doubling. judge first fails on any unmeasured size. A capped dimension is then
 * judged only by its past-limit measurement; a linear one by its time and memory figures against
 * kMaxGrowth.
 */
#include "growth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quorvel_v4::complexity {
namespace {

// A peak this small is taken as this much, so that a ratio from nothing stays finite.
constexpr long long kLeastPeak = 64 << 10;

// Formats with one decimal, e.g. 4.12 becomes "4.1". The figure is cut to fit the 32-byte buffer.
std::string fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

long long memoryOf(const Measurement& m, bool disk) {
  // For disk, a -1 ("stored nothing") counts as 0 bytes.
  return disk ? std::max(0LL, m.outcome.diskBytes) : m.peakBytes;
}

std::string sizeName(std::size_t index) {
  // Only four sizes have names; any later index shows as "?".
  static const char* const kNames[] = {"n", "2n", "4n", "8n"};
  return index < 4 ? kNames[index] : "?";
}

}  // namespace

// Multiplies the ratios of the judged, known steps from index 1 on. With two such steps it returns
// their geometric mean. For example, 2.0 and 4.5 give sqrt(9.0) = 3.0, which passes, since judge
// fails only above kMaxGrowth. With one step that ratio is returned; with none, no figure.
std::optional<double> Steps::worstJudged() const {
  // The first doubling is left out: at the smallest sizes the fixed cost of a call (its parse,
  // the answer's envelope, a cache warming up) still weighs, and a single step of a busy
  // machine's timing may jump where the next falls back. The mean of the last two doublings
  // tells a quadratic (4x) from a linear (2x) cost, and one noisy step alone does not.
  double product = 1;
  int steps = 0;
  for (std::size_t i = 1; i < ratios.size(); ++i) {
    if (!judged[i] || !ratios[i]) continue;
    product *= *ratios[i];
    ++steps;
  }
  if (steps == 0) return std::nullopt;
  return steps == 1 ? product : std::sqrt(product);
}

// The first measurement alone decides: the dimension counts as a disk dimension when its call
// reported diskBytes of zero or more.
bool measuresDisk(const DimensionResult& result) {
  return !result.measurements.empty() && result.measurements.front().measured() &&
         result.measurements.front().outcome.diskBytes >= 0;
}

Steps timeSteps(const DimensionResult& result) {
  Steps s;
  const auto& m = result.measurements;
  // Unless every size was measured and the largest took at least 20 ms, no time step is judged at
  // all.
  const bool large =
      m.size() == result.sizes.size() && m.back().measured() && m.back().seconds >= kTimeFloor;
  for (std::size_t i = 0; i + 1 < result.sizes.size(); ++i) {
    const bool known = i + 1 < m.size() && m[i].measured() && m[i + 1].measured();
    // The earlier time is floored at 1e-7 s, so a zero reading gives a large but finite ratio.
    s.ratios.push_back(known
                           ? std::optional<double>(m[i + 1].seconds / std::max(m[i].seconds, 1e-7))
                           : std::nullopt);
    s.judged.push_back(known && large && m[i + 1].seconds >= kStepTimeFloor);
  }
  return s;
}

Steps memorySteps(const DimensionResult& result) {
  Steps s;
  const auto& m = result.measurements;
  const bool disk = measuresDisk(result);
  for (std::size_t i = 0; i + 1 < result.sizes.size(); ++i) {
    const bool known = i + 1 < m.size() && m[i].measured() && m[i + 1].measured();
    if (!known) {
      s.ratios.push_back(std::nullopt);
      s.judged.push_back(false);
      continue;
    }
    const long long before = memoryOf(m[i], disk), after = memoryOf(m[i + 1], disk);
    s.ratios.push_back(static_cast<double>(std::max(after, kLeastPeak)) /
                       static_cast<double>(std::max(before, kLeastPeak)));
    // A disk step is always judged, because bytes on disk are exact. A resident-memory step is
    // judged only when its later peak reaches 4 MiB.
    s.judged.push_back(disk || after >= kMemoryFloor);
  }
  return s;
}

Verdict judge(const DimensionResult& result) {
  Verdict v;
  const Dimension& d = *result.dimension;
  const bool capped = d.expected == Expected::kQuadraticCapped;

  // The first unmeasured size ends the judging with its error. Refusals within the sizes are only
  // noted, for both kinds of dimension.
  for (std::size_t i = 0; i < result.measurements.size(); ++i) {
    const Measurement& m = result.measurements[i];
    if (!m.measured()) {
      v.failed = true;
      v.text = "FAIL at " + sizeName(i) + ": " + m.error;
      return v;
    }
    if (m.outcome.refused)
      v.notes.push_back("refused at " + sizeName(i) + " (n=" + std::to_string(result.sizes[i]) +
                        ")");
  }

  if (capped) {
    v.text = "capped";
    // A capped dimension with no past-limit measurement is reported, not judged.
    if (!result.pastLimit) return v;
    const Measurement& p = *result.pastLimit;
    const std::string at = " past the limit (n=" + std::to_string(d.limitN) + ")";
    if (d.pastLimit == PastLimit::kRefused) {
      if (p.measured() && p.outcome.refused) {
        v.text = "ok, refused" + at;
      } else {
        v.failed = true;
        v.text = "FAIL answered" + at + (p.measured() ? "" : ": " + p.error);
      }
      return v;
    }
    const Measurement& last = result.measurements.back();
    // The allowance is twice the largest size plus 1 ms and 1 MiB of slack. For example, 0.1 s and
    // 50 MiB at 8n permit up to 0.201 s and 101 MiB past the limit.
    const bool noDearer = p.measured() && p.seconds <= 2 * last.seconds + 0.001 &&
                          p.peakBytes <= 2 * last.peakBytes + (1LL << 20);
    if (noDearer) {
      v.text = "ok, no dearer" + at;
    } else {
      v.failed = true;
      v.text = "FAIL dearer" + at +
               (p.measured() ? " (" + fixed(p.seconds / std::max(last.seconds, 1e-7)) + "x time)"
                             : ": " + p.error);
    }
    return v;
  }

  const Steps time = timeSteps(result), memory = memorySteps(result);
  const std::optional<double> t = time.worstJudged(), mem = memory.worstJudged();
  std::string failures;
  // The test is strictly greater, so a figure of exactly 3.0 is ok.
  if (t && *t > kMaxGrowth) failures += " time " + fixed(*t) + "x";
  if (mem && *mem > kMaxGrowth)
    failures += std::string(measuresDisk(result) ? " disk " : " memory ") + fixed(*mem) + "x";
  if (!failures.empty()) {
    v.failed = true;
    v.text = "FAIL" + failures;
  } else {
    v.text = "ok";
  }
  // These notes are added whether the verdict is ok or FAIL. The 8n measurement is the last one,
  // so the check relies on every size having been measured.
  if (!result.measurements.empty() && result.measurements.back().seconds < kTimeFloor)
    v.notes.push_back("time at 8n under 20 ms: its growth is noise, not judged");
  if (!measuresDisk(result) && !result.measurements.empty() &&
      result.measurements.back().peakBytes < kMemoryFloor)
    v.notes.push_back("peak memory at 8n under 4 MiB: its growth is noise, not judged");
  return v;
}

}  // namespace Quorvel_v4::complexity
