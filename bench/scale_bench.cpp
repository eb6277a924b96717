// The engine on a gigabyte knowledge file against the same engine on the demonstration file, in
// one run: what a national-size file costs to open, to answer and to hold.
//
// The large file is named by QUORVEL_SCALE_STORE; bench/scale/measure.sh builds it with
// "quorvel-store synth --like" from the demonstration source, so the demonstration's products
// are in it unchanged and every request below answers the same on both files (checked before
// timing). Measured, each as a ratio of the large file to the demonstration file:
// - opening: Initialize of a new engine and its release, with no other engine holding the file,
//   so every iteration maps the file anew (the page cache stays warm: cold reads aside); and the
//   same with the first List by name, which once per open file makes the name index's off-market
//   flags by reading every product entry;
// - Detail of warfarin with every section, a List of every product by name with a window of 20
//   (the same 20 entries on both files) and one of the products named "war..." (2 entries on the
//   demonstration file, 20 on the large one), and a
//   10-item Interaction screening (drug-drug, food, health, allergy, duplicates, a profile), each
//   answered once before timing;
// - resident memory: the whole process after one engine on the large file answered the three
//   requests, and after 100 engines on it each answered them (read from /proc/self/status before
//   any timing).
// Goals: opening at most 1.5x, each request at most 2x, 100 engines at most 1.1x the memory of 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/request_engine.h"
#include "ratio_reporter.h"
#include "requests.h"

namespace {

using namespace Quorvel_v4;

std::string demoPath() {
  return std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";
}

std::string largePath() {
  const char* path = std::getenv("QUORVEL_SCALE_STORE");
  return path != nullptr ? path : "";
}

const std::string& kDetail = bench::kDemoDetail;
// Every product by name, the first 20: the same 20 entries on both files.
const std::string& kList = bench::kDemoList;
// "war...": 2 products on the demonstration file, 20 on the large one.
const std::string& kListPrefix = bench::kDemoListPrefix;
const std::string& kScreening = bench::kDemoScreening;

std::unique_ptr<RequestEngine> open(const std::string& path) {
  ovString response;
  auto engine =
      std::make_unique<RequestEngine>("<Initialize><DataFile path=\"" + path + "\"/></Initialize>",
                                      "{00000000-0000-0000-0000-000000000000}", response);
  if (response.find("<Exception") != std::string::npos) {
    std::fprintf(stderr, "%s did not open:\n%s\n", path.c_str(), response.c_str());
    std::exit(1);
  }
  return engine;
}

std::string answer(RequestEngine& engine, const std::string& request) {
  std::string information, result;
  engine.RequestXML(request, &information, &result);
  return information + result;
}

// Resident memory of the process in kB.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// One engine per file, made on first use (after the opening benchmarks, which need the files
// unmapped).
RequestEngine& engineFor(const std::string& path) {
  static std::unique_ptr<RequestEngine> demo, large;
  std::unique_ptr<RequestEngine>& e = path == demoPath() ? demo : large;
  if (!e) e = open(path);
  return *e;
}

void BM_Open(benchmark::State& state, const std::string& path) {
  for (auto _ : state)
    benchmark::DoNotOptimize(open(path).get());
}
BENCHMARK_CAPTURE(BM_Open, Demo, demoPath());
BENCHMARK_CAPTURE(BM_Open, Large, largePath());

// Opening and the first List: a list by name makes, once per open file, the off-market flags of
// the name index, which reads the entry of every product.
void BM_OpenAndFirstList(benchmark::State& state, const std::string& path) {
  for (auto _ : state)
    benchmark::DoNotOptimize(answer(*open(path), kList).size());
}
BENCHMARK_CAPTURE(BM_OpenAndFirstList, Demo, demoPath());
BENCHMARK_CAPTURE(BM_OpenAndFirstList, Large, largePath());

void serve(benchmark::State& state, const std::string& path, const std::string& request) {
  RequestEngine& engine = engineFor(path);
  std::string information, result;
  // What a file needs once, on the first request of its kind, is left out (see above).
  engine.RequestXML(request, &information, &result);
  for (auto _ : state) {
    engine.RequestXML(request, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
  if (information.find("<Exception") != std::string::npos) {
    state.SkipWithError(("unexpected answer: " + information).c_str());
  }
}

void BM_Detail(benchmark::State& state, const std::string& path) {
  serve(state, path, kDetail);
}
BENCHMARK_CAPTURE(BM_Detail, Demo, demoPath());
BENCHMARK_CAPTURE(BM_Detail, Large, largePath());

void BM_List(benchmark::State& state, const std::string& path) {
  serve(state, path, kList);
}
BENCHMARK_CAPTURE(BM_List, Demo, demoPath());
BENCHMARK_CAPTURE(BM_List, Large, largePath());

void BM_ListPrefix(benchmark::State& state, const std::string& path) {
  serve(state, path, kListPrefix);
}
BENCHMARK_CAPTURE(BM_ListPrefix, Demo, demoPath());
BENCHMARK_CAPTURE(BM_ListPrefix, Large, largePath());

void BM_Screening(benchmark::State& state, const std::string& path) {
  serve(state, path, kScreening);
}
BENCHMARK_CAPTURE(BM_Screening, Demo, demoPath());
BENCHMARK_CAPTURE(BM_Screening, Large, largePath());

// Stops the program unless Detail and the screening answer the same on both files (the list
// differs: the large file holds more products by that name) and the list answers on both.
void checkAnswers() {
  auto demo = open(demoPath());
  auto large = open(largePath());
  for (const std::string* request : {&kDetail, &kScreening}) {
    const std::string expected = answer(*demo, *request);
    if (expected.find("<Exception") != std::string::npos || answer(*large, *request) != expected) {
      std::fprintf(stderr, "the files answer differently:\n%s\n", request->c_str());
      std::exit(1);
    }
  }
  for (RequestEngine* e : {demo.get(), large.get()}) {
    if (answer(*e, kList).find("<Product ") == std::string::npos ||
        answer(*e, kListPrefix).find("<Product ") == std::string::npos) {
      std::fprintf(stderr, "the list found nothing\n");
      std::exit(1);
    }
  }
}

// Resident memory with 1 and with 100 engines on the large file, each having answered the three
// requests; the engines are gone before timing starts.
void measureMemory() {
  const long before = residentKb();
  std::vector<std::unique_ptr<RequestEngine>> engines;
  const auto add = [&] {
    engines.push_back(open(largePath()));
    for (const std::string* request : {&kDetail, &kList, &kScreening})
      answer(*engines.back(), *request);
  };
  add();
  const long one = residentKb();
  while (engines.size() < 100)
    add();
  const long hundred = residentKb();
  std::printf(
      "Resident memory (whole process): %ld kB before, %ld kB with 1 engine on the large file, "
      "%ld kB with 100\n  100 engines / 1 engine: %.3fx (%.0f kB per further engine)\n\n",
      before, one, hundred, static_cast<double>(hundred) / static_cast<double>(one),
      static_cast<double>(hundred - one) / 99.0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (largePath().empty()) {
    std::fprintf(stderr,
                 "QUORVEL_SCALE_STORE names no file; bench/scale/measure.sh builds one and runs "
                 "this program\n");
    return 1;
  }
  checkAnswers();
  measureMemory();
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time on the large file / the same on the demonstration file):\n");
  for (const char* what :
       {"BM_Open", "BM_OpenAndFirstList", "BM_Detail", "BM_List", "BM_ListPrefix", "BM_Screening"})
    reporter.printRatio(std::string(what) + "/Large", std::string(what) + "/Demo");
  benchmark::Shutdown();
  return 0;
}
