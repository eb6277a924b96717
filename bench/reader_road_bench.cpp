// What the fast request reader gains end to end: each request answered by one engine on the
// demonstration file with the fast reader (falling back to the Xerces reader for what it
// declines, as parseXmlText does) and with the Xerces reader forced, in the same run. The road
// is chosen per thread with ovXmlReaderOverride, so QUORVEL_XML_READER does not matter here; it
// covers the request text and every stored fragment the handlers parse on the way.
//
// Measured: the parse of a typical 415-byte request alone (goal: fast at most 0.15x), Detail and
// Content (goal at most 0.5x), a List by name and a 10-item screening. Before timing, every
// request must answer without an exception and byte for byte the same by both roads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "engine/request_engine.h"
#include "ratio_reporter.h"
#include "requests.h"
#include "xml/reader.h"

namespace {

using namespace Quorvel_v4;
using bench::kDemoDetail;
using bench::kDemoListPrefix;
using bench::kDemoScreening;

const std::string kContent =
    "<Request><Content><DrugCode reference=\"B01AA03\"/></Content></Request>";

RequestEngine& engine() {
  static const std::unique_ptr<RequestEngine> instance = [] {
    ovString response;
    auto e = std::make_unique<RequestEngine>("<Initialize><DataFile path=\"" +
                                                 std::string(QUORVEL_DEMO_DIR) +
                                                 "/demo.qvs\"/></Initialize>",
                                             "{00000000-0000-0000-0000-000000000000}", response);
    if (response.find("<Exception") != std::string::npos) {
      std::fprintf(stderr, "the demonstration file did not open:\n%s\n", response.c_str());
      std::exit(1);
    }
    return e;
  }();
  return *instance;
}

std::string answer(const std::string& request, ovXmlReaderChoice road) {
  const ovXmlReaderOverride taken(road);
  std::string information, result;
  engine().RequestXML(request, &information, &result);
  return information + "\n" + result;
}

void BM_Parse(benchmark::State& state, ovXmlReaderChoice road) {
  const ovXmlReaderOverride taken(road);
  for (auto _ : state) {
    ovXML_Element root = parseXmlText(bench::kTypicalRequest);
    benchmark::DoNotOptimize(root.node());
  }
}
BENCHMARK_CAPTURE(BM_Parse, Fast, ovXmlReaderChoice::kFast);
BENCHMARK_CAPTURE(BM_Parse, Xerces, ovXmlReaderChoice::kXerces);

void BM_Request(benchmark::State& state, const std::string* request, ovXmlReaderChoice road) {
  const ovXmlReaderOverride taken(road);
  RequestEngine& e = engine();
  std::string information, result;
  e.RequestXML(*request, &information, &result);  // what is made once per file stays out
  for (auto _ : state) {
    e.RequestXML(*request, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK_CAPTURE(BM_Request, Detail_Fast, &kDemoDetail, ovXmlReaderChoice::kFast);
BENCHMARK_CAPTURE(BM_Request, Detail_Xerces, &kDemoDetail, ovXmlReaderChoice::kXerces);
BENCHMARK_CAPTURE(BM_Request, Content_Fast, &kContent, ovXmlReaderChoice::kFast);
BENCHMARK_CAPTURE(BM_Request, Content_Xerces, &kContent, ovXmlReaderChoice::kXerces);
BENCHMARK_CAPTURE(BM_Request, List_Fast, &kDemoListPrefix, ovXmlReaderChoice::kFast);
BENCHMARK_CAPTURE(BM_Request, List_Xerces, &kDemoListPrefix, ovXmlReaderChoice::kXerces);
BENCHMARK_CAPTURE(BM_Request, Screening_Fast, &kDemoScreening, ovXmlReaderChoice::kFast);
BENCHMARK_CAPTURE(BM_Request, Screening_Xerces, &kDemoScreening, ovXmlReaderChoice::kXerces);

// Stops the program unless every request answers, and answers the same by both roads.
void checkAnswers() {
  for (const std::string* request : {&kDemoDetail, &kContent, &kDemoListPrefix, &kDemoScreening}) {
    const std::string fast = answer(*request, ovXmlReaderChoice::kFast);
    if (fast.find("<Exception") != std::string::npos ||
        fast != answer(*request, ovXmlReaderChoice::kXerces)) {
      std::fprintf(stderr, "the roads answer differently or fail:\n%s\n%s\n", request->c_str(),
                   fast.c_str());
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  checkAnswers();
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nRatios (CPU time with the fast reader / the same with the Xerces reader forced):\n");
  reporter.printRatio("BM_Parse/Fast", "BM_Parse/Xerces");
  for (const char* what : {"Detail", "Content", "List", "Screening"}) {
    reporter.printRatio(std::string("BM_Request/") + what + "_Fast",
                        std::string("BM_Request/") + what + "_Xerces");
  }
  benchmark::Shutdown();
  return 0;
}
