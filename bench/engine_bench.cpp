// What the request envelope adds to a request: an envelope-only request and a SysAdmin Tables
// listing, each against parsing the same request text alone in the same run. The envelope should
// cost little beyond the parse: nothing per request re-reads what an engine reads once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_store_engine.h"
#include "engine/request_engine.h"
#include "ratio_reporter.h"
#include "tools/temp_store.h"
#include "xml/reader.h"

namespace {

using namespace Quorvel_v4;

const std::string kEnvelope = "<Request><SysAdmin/></Request>";
const std::string kTables = "<Request><SysAdmin><Tables/></SysAdmin></Request>";

// A data file shaped like a real one for the listing: the header and 40 tables of a few fields,
// each with an index.
storewriter::StoreDeclaration benchStore() {
  using storewriter::FieldKind;
  storewriter::StoreDeclaration declaration({2024, 1, 1});
  bench::addBenchHeader(declaration);
  for (int t = 0; t < 40; ++t) {
    auto& table = declaration.addTable("Tab" + std::to_string(t), {{"Ref", FieldKind::kReference},
                                                                   {"Name", FieldKind::kText},
                                                                   {"Data", FieldKind::kText},
                                                                   {"CloseXML", FieldKind::kText}});
    table.addRowInOrder({"{00000000-0000-0000-0000-000000000001}", "n", "<D/>", "</D>"});
    table.addIndex({"Ref", {"Ref"}});
  }
  return declaration;
}

bench::StoreEngine& engine() {
  static bench::StoreEngine e(benchStore());
  return e;
}

void BM_ParseEnvelopeText(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(kEnvelope).node());
}
BENCHMARK(BM_ParseEnvelopeText);

void BM_EnvelopeRequest(benchmark::State& state) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  for (auto _ : state) {
    e.RequestXML(kEnvelope, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_EnvelopeRequest);

void BM_ParseTablesText(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(kTables).node());
}
BENCHMARK(BM_ParseTablesText);

void BM_TablesRequest(benchmark::State& state) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  for (auto _ : state) {
    e.RequestXML(kTables, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_TablesRequest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  engine();  // opened before timing starts
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time per request / parse of the same text):\n");
  reporter.printRatio("BM_EnvelopeRequest", "BM_ParseEnvelopeText");
  reporter.printRatio("BM_TablesRequest", "BM_ParseTablesText");
  benchmark::Shutdown();
  return 0;
}
