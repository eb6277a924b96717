// bench_complexity: how the cost of every request grows with each thing a client controls in it.
//
// For each dimension (dimension.h) the input is built at n, 2n, 4n and 8n, each call measured
// in a forked child (measurement.h), and the growth per doubling of its time and peak memory
// judged (growth.h). Base sizes are chosen so that 8n stays within the request limits, so the
// largest size is the dearest input a client may send along that dimension.
//
//   bench_complexity                 every measurement, then the summary table
//   bench_complexity --check         the summary; exits 1 when a dimension fails
//   --filter TEXT                    only the dimensions whose "family/name" holds TEXT
//   --list                           the dimensions, without measuring
//   --repetitions N (3)  --timeout SECONDS (20)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "dimension.h"
#include "fixture.h"
#include "growth.h"
#include "measurement.h"

namespace {

using namespace Quorvel_v4::complexity;

struct Options {
  bool check = false;
  bool list = false;
  std::vector<std::string> filters;
  int repetitions = 3;
  double timeout = 20;
};

[[noreturn]] void usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "bench_complexity: %s\n", message);
  std::fprintf(stderr,
               "usage: bench_complexity [--check] [--list] [--filter TEXT]... "
               "[--repetitions N] [--timeout SECONDS]\n");
  std::exit(64);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage((a + " needs a value").c_str());
      return argv[++i];
    };
    if (a == "--check") {
      o.check = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--filter") {
      o.filters.push_back(value());
    } else if (a == "--repetitions") {
      o.repetitions = std::atoi(value().c_str());
      if (o.repetitions < 1) usage("--repetitions must be at least 1");
    } else if (a == "--timeout") {
      o.timeout = std::atof(value().c_str());
      if (o.timeout <= 0) usage("--timeout must be positive");
    } else if (a == "--help" || a == "-h") {
      usage(nullptr);
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }
  return o;
}

std::string title(const Dimension& d) {
  return d.family + "/" + d.name;
}

const char* expectedName(const Dimension& d) {
  return d.expected == Expected::kLinear ? "linear" : "capped";
}

std::string seconds(double s) {
  char text[32];
  if (s < 0.001) {
    std::snprintf(text, sizeof text, "%.0f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", s);
  }
  return text;
}

std::string bytes(long long b) {
  char text[32];
  if (b < (1 << 20)) {
    std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(b) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(b) / (1 << 20));
  }
  return text;
}

// "2.0 2.1 (1.2)": each step's ratio, in brackets when it is below the noise floor; with
// `worst`, then the largest step that counts ("-" when none does).
std::string steps(const Steps& s, bool worst = false) {
  std::string out;
  for (std::size_t i = 0; i < s.ratios.size(); ++i) {
    if (!out.empty()) out += ' ';
    char text[32];
    if (!s.ratios[i]) {
      std::snprintf(text, sizeof text, "-");
    } else if (s.judged[i]) {
      std::snprintf(text, sizeof text, "%.1f", *s.ratios[i]);
    } else {
      std::snprintf(text, sizeof text, "(%.1f)", *s.ratios[i]);
    }
    out += text;
  }
  if (worst) {
    const std::optional<double> w = s.worstJudged();
    char text[32];
    if (w) {
      std::snprintf(text, sizeof text, " | %.1f", *w);
    } else {
      std::snprintf(text, sizeof text, " | -");
    }
    out += text;
  }
  return out;
}

void printDetail(const DimensionResult& r, const Verdict& v) {
  const Dimension& d = *r.dimension;
  const bool disk = measuresDisk(r);
  const std::string expected =
      d.expected == Expected::kLinear ? "linear" : "quadratic-capped by " + d.limit;
  std::printf("\n%s  [%s]\n  input: %s\n", title(d).c_str(), expected.c_str(), d.input.c_str());
  std::printf("  %8s %10s %11s %11s\n", "n", "time", disk ? "disk" : "memory", "answer");
  for (std::size_t i = 0; i < r.measurements.size(); ++i) {
    const Measurement& m = r.measurements[i];
    if (!m.measured()) {
      std::printf("  %8d %s\n", r.sizes[i], m.error.c_str());
      continue;
    }
    std::printf("  %8d %10s %11s %11s%s\n", r.sizes[i], seconds(m.seconds).c_str(),
                bytes(disk ? m.outcome.diskBytes : m.peakBytes).c_str(),
                bytes(static_cast<long long>(m.outcome.answerBytes)).c_str(),
                m.outcome.refused ? "  refused" : "");
  }
  if (r.pastLimit) {
    const Measurement& p = *r.pastLimit;
    if (p.measured()) {
      std::printf("  %8d %10s %11s %11s  %s (past the limit)\n", d.limitN,
                  seconds(p.seconds).c_str(), bytes(p.peakBytes).c_str(),
                  bytes(static_cast<long long>(p.outcome.answerBytes)).c_str(),
                  p.outcome.refused ? "refused" : "answered");
    } else {
      std::printf("  %8d %s (past the limit)\n", d.limitN, p.error.c_str());
    }
  }
  std::printf("  growth per doubling: time %s, %s %s -> %s\n", steps(timeSteps(r)).c_str(),
              disk ? "disk" : "memory", steps(memorySteps(r)).c_str(), v.text.c_str());
  for (const std::string& note : v.notes)
    std::printf("  note: %s\n", note.c_str());
}

void printSummaryHeader() {
  std::printf("%-48s %-6s %7s %9s %9s  %-23s %-23s %s\n", "dimension", "class", "8n", "time@8n",
              "mem@8n", "time growth | worst", "memory growth | worst", "verdict");
}

void printSummaryLine(const DimensionResult& r, const Verdict& v) {
  const Dimension& d = *r.dimension;
  std::string time = "-", memory = "-";
  if (r.measurements.size() == r.sizes.size() && r.measurements.back().measured()) {
    const Measurement& m = r.measurements.back();
    time = seconds(m.seconds);
    memory = measuresDisk(r) ? bytes(m.outcome.diskBytes) + "d" : bytes(m.peakBytes);
  }
  std::printf("%-48s %-6s %7d %9s %9s  %-23s %-23s %s\n", title(d).substr(0, 48).c_str(),
              expectedName(d), r.sizes.back(), time.c_str(), memory.c_str(),
              steps(timeSteps(r), true).c_str(), steps(memorySteps(r), true).c_str(),
              v.text.c_str());
}

void interrupted(int) {
  stopMeasuring();
}

// The dimension measured at n, 2n, 4n and 8n (up to the first size that fails), and past its
// limit when it is capped.
DimensionResult measure(const Dimension& d, Fixture& fixture, const Options& options) {
  DimensionResult r;
  r.dimension = &d;
  for (int k = 1; k <= 8; k *= 2)
    r.sizes.push_back(d.baseN * k);
  for (const int n : r.sizes) {
    r.measurements.push_back(
        measureInChild([&] { return d.make(fixture, n); }, options.repetitions, options.timeout));
    if (!r.measurements.back().measured()) return r;
  }
  if (d.expected == Expected::kQuadraticCapped) {
    // Past the limit the call is either refused at once or as dear as growth makes it: once is
    // enough to tell, unless its cost is compared.
    const int reps = d.pastLimit == PastLimit::kRefused ? 1 : options.repetitions;
    r.pastLimit = measureInChild([&] { return d.make(fixture, d.limitN); }, reps, options.timeout);
  }
  return r;
}

void print(const Options& options, const DimensionResult& r, const Verdict& v) {
  if (options.check) {
    printSummaryLine(r, v);
  } else {
    printDetail(r, v);
  }
  std::fflush(stdout);
}

bool selected(const Options& o, const Dimension& d) {
  if (o.filters.empty()) return true;
  for (const std::string& f : o.filters)
    if (title(d).find(f) != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::vector<Dimension> dimensions;
  for (auto family : {xmlDimensions, catalogueDimensions, listDimensions, screeningDimensions,
                      cdsDimensions, hostDimensions}) {
    for (Dimension& d : family())
      if (selected(options, d)) dimensions.push_back(std::move(d));
  }
  if (options.list) {
    for (const Dimension& d : dimensions) {
      std::printf("%-50s %-7s n=%-6d %s%s%s\n", title(d).c_str(), expectedName(d), d.baseN,
                  d.input.c_str(), d.limit.empty() ? "" : "; limit: ", d.limit.c_str());
    }
    return 0;
  }
  if (dimensions.empty()) usage("no dimension matches the filter");

  // An interrupt ends the measurement under way; the temporary folder is then removed.
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const auto started = std::chrono::steady_clock::now();
  FixturePaths paths;
  paths.demoStore = std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";
  paths.demoSource = std::string(QUORVEL_DEMO_DIR) + "/demo-src/demo.json";
  paths.storeTool = QUORVEL_STORE_TOOL;
  std::unique_ptr<Fixture> fixture;
  try {
    fixture = std::make_unique<Fixture>(paths);
    fixture->warmUp();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_complexity: %s\n", e.what());
    return 2;
  }
  std::printf(
      "Growth per doubling of n: the ratio of time, and of peak memory, from each size to the"
      " next (CPU time of the fastest of %d runs).\nStores ready in %.1f s (a synthetic store"
      " of %d products made with quorvel-store synth).\n",
      options.repetitions,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
      paths.syntheticProducts);
  if (options.check) printSummaryHeader();

  std::vector<DimensionResult> results;
  std::vector<Verdict> verdicts;
  for (const Dimension& d : dimensions) {
    if (measuringStopped()) break;
    results.push_back(measure(d, *fixture, options));
    verdicts.push_back(judge(results.back()));
    print(options, results.back(), verdicts.back());
  }

  // Growth on a shared machine has outliers: a linear dimension that failed is measured again
  // once all the others are done, and each size keeps the smaller of its two figures, so that
  // only growth seen twice, some time apart, fails.
  bool again = false;
  for (std::size_t i = 0; i < results.size() && !measuringStopped(); ++i) {
    DimensionResult& r = results[i];
    const bool complete =
        r.measurements.size() == r.sizes.size() && r.measurements.back().measured();
    if (!verdicts[i].failed || r.dimension->expected != Expected::kLinear || !complete) continue;
    if (!again) std::printf("\nMeasured again, the smaller figure of the two kept:\n");
    again = true;
    const DimensionResult second = measure(*r.dimension, *fixture, options);
    if (second.measurements.size() != r.sizes.size() || !second.measurements.back().measured())
      continue;
    for (std::size_t k = 0; k < r.measurements.size(); ++k) {
      Measurement& m = r.measurements[k];
      const Measurement& other = second.measurements[k];
      m.seconds = std::min(m.seconds, other.seconds);
      m.peakBytes = std::min(m.peakBytes, other.peakBytes);
      if (m.outcome.diskBytes >= 0)
        m.outcome.diskBytes = std::min(m.outcome.diskBytes, other.outcome.diskBytes);
    }
    verdicts[i] = judge(r);
    verdicts[i].notes.push_back(verdicts[i].failed ? "measured twice: the growth held"
                                                   : "measured twice: the first growth was noise");
    print(options, r, verdicts[i]);
  }

  int failed = 0;
  std::printf(
      "\nSummary: growth per doubling (n to 2n, 2n to 4n, 4n to 8n); a figure in brackets "
      "is below the noise floor\n(time under 5 ms at the larger size or under 20 ms at 8n;"
      " peak memory under 4 MiB) and is not judged; memory ending in \"d\" is bytes left on"
      " disk.\nLinear dimensions fail above %.0fx per doubling over the last two doublings (the "
      "figure after \"|\"); capped ones fail when\nthe input past their limit is answered.\n\n",
      kMaxGrowth);
  if (!options.check) {
    printSummaryHeader();
    for (std::size_t i = 0; i < results.size(); ++i)
      printSummaryLine(results[i], verdicts[i]);
  }
  for (const Verdict& v : verdicts)
    failed += v.failed ? 1 : 0;
  std::printf("\n%d of %zu dimensions failed; %.0f s in all.\n", failed, results.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  if (measuringStopped()) {
    std::printf("Interrupted.\n");
    return 130;
  }
  return options.check && failed > 0 ? 1 : 0;
}
