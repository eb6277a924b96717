// What a Detail and a Content request cost beyond parsing their request texts.
//
// A data file with a few thousand products and as many tables as a real one is written once; one
// product carries every detail section with fragments of realistic size (a few hundred bytes to a
// few KB) and links to three documents of a few KB each. Each request goes through the engine
// (RequestXML: parse, dispatch, handler, serialisation) and is reported as a ratio to parsing the
// same request text alone, measured in the same run; the handlers are also measured alone, on a
// request parsed beforehand, to show what of a request is theirs. The handlers copy each stored
// fragment once into one answer buffer; the goal for the Detail request is at most 1.5x its parse.
// Run with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true on a busy
// machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_store_engine.h"
#include "catalogue/content_request.h"
#include "catalogue/detail_request.h"
#include "engine/request_engine.h"
#include "ratio_reporter.h"
#include "store/guid.h"
#include "tools/temp_store.h"
#include "xml/reader.h"

namespace {

using namespace Quorvel_v4;
using bench::fragment;
using bench::reference;

constexpr int kProducts = 5000;
constexpr int kBusyProduct = 1234;
constexpr int kOtherTables = 70;

const std::string kBusy = reference(1, kBusyProduct);

storewriter::StoreDeclaration benchStore() {
  using storewriter::FieldKind;
  storewriter::StoreDeclaration d({2024, 1, 1});
  bench::addBenchHeader(d);

  // A data file carries some seventy tables; every look-up of a table by name walks them all.
  for (int t = 0; t < kOtherTables; ++t) {
    auto& other = d.addTable("Tab" + std::to_string(t),
                             {{"Ref", FieldKind::kReference}, {"Data", FieldKind::kText}});
    other.addRowInOrder({reference(5, t), "<D/>"});
    other.addIndex({"Ref", {"Ref"}});
  }

  const char* sections[] = {"DetItems", "DetPacks", "DetImgs", "DetTCs",
                            "DetATCs",  "DetComps", "DetIDs"};
  const std::size_t sizes[] = {2400, 1800, 300, 400, 300, 600, 900};
  std::vector<storewriter::FieldDeclaration> fields = {{"ProdRef", FieldKind::kReference},
                                                       {"DetData", FieldKind::kText},
                                                       {"CloseXML", FieldKind::kText}};
  for (const char* s : sections)
    fields.push_back({s, FieldKind::kText});
  auto& products = d.addTable("ListProd", fields);
  for (int p = 0; p < kProducts; ++p) {
    const bool busy = p == kBusyProduct;
    std::vector<std::pair<std::string, storewriter::Value>> row = {
        {"ProdRef", reference(1, p)},
        {"DetData", busy ? "<Product name=\"Busy\">" + fragment("Main", 1500)
                         : std::string("<Product name=\"p\">")},
        {"CloseXML", "</Product>"}};
    for (std::size_t s = 0; s < std::size(sections); ++s)
      row.emplace_back(sections[s], busy ? fragment(sections[s], sizes[s]) : "<S/>");
    products.addRow(row);
  }
  products.addIndex({"ProdRef", {"ProdRef"}});

  auto& docs = d.addTable("CnDoc", {{"DocRef", FieldKind::kReference},
                                    {"DocTRef", FieldKind::kReference},
                                    {"XSLRef", FieldKind::kReference},
                                    {"SchmaRef", FieldKind::kReference},
                                    {"Content", FieldKind::kText}});
  auto& links = d.addTable("CnEntDoc", {{"Entity", FieldKind::kText},
                                        {"EntRef", FieldKind::kReference},
                                        {"DocTRef", FieldKind::kReference},
                                        {"DocRef", FieldKind::kReference}});
  const std::string zero = reference(0, 0);
  for (int p = 0; p < kProducts; ++p) {
    const int perProduct = p == kBusyProduct ? 3 : 1;
    for (int k = 0; k < perProduct; ++k) {
      const std::string doc = reference(2, p * 4 + k);
      const std::string type = reference(3, k);
      docs.addRowInOrder({doc, type, reference(4, 1), zero,
                          p == kBusyProduct ? fragment("Monograph", 3000) : "<Monograph/>"});
      links.addRowInOrder({"Product", reference(1, p), type, doc});
    }
  }
  docs.addIndex({"DocRef", {"DocRef"}});
  links.addIndex({"EntRef", {"EntRef", "Entity"}, {"Entity"}});
  links.addIndex({"EntDocT", {"EntRef", "Entity", "DocTRef"}, {"Entity"}});
  return d;
}

const std::string kDetail = "<Request><Detail><Product reference=\"" + kBusy +
                            "\"><Items/><Packages/><Images/><TherapeuticClasses/><ATCCodes/>"
                            "<Companies/><Identifiers/><Documents/></Product></Detail></Request>";
const std::string kContent =
    "<Request><Content><Product reference=\"" + kBusy + "\"/></Content></Request>";

bench::StoreEngine& engine() {
  static bench::StoreEngine e(benchStore());
  return e;
}

void BM_ParseDetailText(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(kDetail).node());
}
BENCHMARK(BM_ParseDetailText);

void BM_DetailRequest(benchmark::State& state) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  for (auto _ : state) {
    e.RequestXML(kDetail, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(result.size());
}
BENCHMARK(BM_DetailRequest);

// The handler alone, on a request parsed beforehand: what is ours of the request above.
void BM_DetailHandler(benchmark::State& state) {
  const ovDatabase& store = engine().engine->store();
  const ovXML_Element request = parseXmlText(kDetail).child("Detail");
  for (auto _ : state) {
    const ovXML_Element output = newElement("Detail");
    detailRequest(store, request, output);
    benchmark::DoNotOptimize(output.node());
  }
}
BENCHMARK(BM_DetailHandler);

// The handler and the writing of its answer, without the request's parse and envelope.
void BM_DetailHandlerWritten(benchmark::State& state) {
  const ovDatabase& store = engine().engine->store();
  const ovXML_Element request = parseXmlText(kDetail).child("Detail");
  std::string out;
  for (auto _ : state) {
    const ovXML_Element output = newElement("Detail");
    detailRequest(store, request, output);
    out.clear();
    output.writeXml(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DetailHandlerWritten);

// The same request text for a product the store lacks: the parse, the envelope and one search,
// with no answer to copy; what the request above costs beyond it is the answer's.
void BM_DetailMissing(benchmark::State& state) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  std::string missing = kDetail;
  missing.replace(missing.find(kBusy), kBusy.size(), reference(7, 7));
  for (auto _ : state) {
    e.RequestXML(missing, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
}
BENCHMARK(BM_DetailMissing);

void BM_ParseContentText(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(parseXmlText(kContent).node());
}
BENCHMARK(BM_ParseContentText);

void BM_ContentRequest(benchmark::State& state) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  for (auto _ : state) {
    e.RequestXML(kContent, &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(result.size());
}
BENCHMARK(BM_ContentRequest);

void BM_ContentHandler(benchmark::State& state) {
  const ovDatabase& store = engine().engine->store();
  const ovXML_Element request = parseXmlText(kContent).child("Content");
  for (auto _ : state) {
    const ovXML_Element output = newElement("Content");
    contentRequest(store, request, output);
    benchmark::DoNotOptimize(output.node());
  }
}
BENCHMARK(BM_ContentHandler);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Opened, and checked to answer, before timing starts.
  std::string information, result;
  engine().engine->RequestXML(kDetail, &information, &result);
  if (result.find("<Documents><Document") == std::string::npos) {
    std::fprintf(stderr, "the Detail request did not answer as expected:\n%s\n%s\n",
                 information.c_str(), result.c_str());
    return 1;
  }
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time per request / parse of the same text):\n");
  reporter.printRatio("BM_DetailRequest", "BM_ParseDetailText");
  reporter.printRatio("BM_ContentRequest", "BM_ParseContentText");
  reporter.printRatio("BM_DetailMissing", "BM_ParseDetailText");
  reporter.printRatio("BM_DetailHandler", "BM_ParseDetailText");
  reporter.printRatio("BM_DetailHandlerWritten", "BM_ParseDetailText");
  reporter.printRatio("BM_ContentHandler", "BM_ParseContentText");
  benchmark::Shutdown();
  return 0;
}
