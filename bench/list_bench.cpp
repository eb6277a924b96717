// What a List request costs against a Detail request of the same data file, measured in the same
// run through the engine (parse, dispatch, handler, serialisation).
//
// The data file holds 100,000 products named "Drug NNNNN ...", so a "ByName" prefix picks a run
// of 10 to 100,000 products in the name index; one product in ten is off the market, and each
// product line has 100 products. The lists measured:
// - streamed: "ByName" alone with a window of 20, for runs of every size; with the off-market rule
//   (the default: the run is counted from the name index's off-market flags, made on the first
//   long list, and only the window is read) and without it (offMarket="true": every row counts);
// - streamed with the window further down the run: the rows before it are only counted, from the
//   index's off-market flags under the off-market rule and by position without it;
// - the one pass over the name index that makes its off-market flags, once per open store;
// - sorted: the same names together with "ByProductLine", so that the list goes through a set of
//   products and is sorted by name;
// - collated: a molecule list of 100,000 names searched through ICU collation keys.
// The goal for the streamed list with a window of 20 is at most 5x the Detail request.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_store_engine.h"
#include "collation/collation_key.h"
#include "engine/request_engine.h"
#include "lists/off_market_rows.h"
#include "ratio_reporter.h"
#include "tools/temp_store.h"

namespace {

using namespace Quorvel_v4;
using bench::fragment;
using bench::reference;

constexpr unsigned kProducts = 100000;
constexpr unsigned kPerLine = 100;

std::string productName(unsigned n) {
  static const char* const kForms[] = {"tablets", "capsules", "solution", "cream"};
  char text[48];
  std::snprintf(text, sizeof text, "Drug %05u %u mg %s", n, 5 * (n % 40 + 1), kForms[n % 4]);
  return text;
}

storewriter::StoreDeclaration benchStore() {
  using storewriter::FieldKind;
  storewriter::StoreDeclaration d({2024, 1, 1});
  bench::addBenchHeader(d);

  auto& products = d.addTable("ListProd", {{"ProdRef", FieldKind::kReference},
                                           {"ProdName", FieldKind::kText},
                                           {"PrLnRef", FieldKind::kReference},
                                           {"ProdCode", FieldKind::kText},
                                           {"PrdTRef", FieldKind::kReference},
                                           {"ComRef", FieldKind::kText},
                                           {"Data", FieldKind::kText},
                                           {"DetData", FieldKind::kText},
                                           {"DetItems", FieldKind::kText},
                                           {"DetPacks", FieldKind::kText},
                                           {"DetIDs", FieldKind::kText},
                                           {"CloseXML", FieldKind::kText}});
  const std::string items = fragment("Items", 600);
  const std::string packs = fragment("Packages", 400);
  const std::string ids = fragment("Identifiers", 200);
  products.reserve(kProducts, std::size_t{kProducts} * 1500);
  for (unsigned n = 0; n < kProducts; ++n) {
    const std::string name = productName(n);
    const std::string ref = reference(1, n);
    const char* offMarket = n % 10 == 7 ? "true" : "false";
    products.addRowInOrder({ref, name, reference(2, n / kPerLine), "C" + std::to_string(n),
                            reference(3, n % 5), reference(4, n % 50),
                            "<Product reference=\"" + ref + "\" name=\"" + name +
                                "\" offMarket=\"" + offMarket + "\" form=\"x\"/>",
                            "<Product reference=\"" + ref + "\" name=\"" + name + "\">", items,
                            packs, ids, "</Product>"});
  }
  products.addIndex({"ProdRef", {"ProdRef"}});
  products.addIndex({"ProdName", {"ProdName"}, {}, {"ProdRef"}});
  products.addIndex({"PrLnRef", {"PrLnRef"}, {}, {"ProdRef"}});
  products.addIndex({"ProdCode", {"ProdCode"}, {"ProdCode"}});
  products.addIndex({"PrdTRef", {"PrdTRef"}, {}, {"ProdRef"}});

  // Molecules searched by English collation keys.
  d.addTable("S_TabSet", {{"ListMol", FieldKind::kText}})
      .addRowInOrder({"<TableSettings collation=\"standard\" language=\"en\"><CollationIndex "
                      "collation=\"standard\" name=\"MolName\"/></TableSettings>"});
  auto& molecules = d.addTable("ListMol", {{"MolRef", FieldKind::kReference},
                                           {"MolName", FieldKind::kText},
                                           {"SortKeys", FieldKind::kText},
                                           {"Data", FieldKind::kText}});
  molecules.reserve(kProducts, std::size_t{kProducts} * 120);
  for (unsigned n = 0; n < kProducts; ++n) {
    const std::string name = productName(n);
    molecules.addRowInOrder({reference(5, n), name, sortKey("en", "standard", name),
                             "<Molecule name=\"" + name + "\"/>"});
  }
  molecules.addIndex({"MolRef", {"MolRef"}});
  molecules.addIndex({"MolName", {"SortKeys"}, {"SortKeys"}, {"MolName"}});
  return d;
}

bench::StoreEngine& engine() {
  static bench::StoreEngine e(benchStore());
  return e;
}

// The name prefix that picks a run of `total` products (10 to 100,000).
std::string prefixFor(int64_t total) {
  std::string prefix = "drug ";
  for (int64_t run = kProducts; run > total; run /= 10)
    prefix += '0';
  return prefix;
}

std::string window(int64_t from) {
  return "<Select><Filter><Range from=\"" + std::to_string(from) + "\" to=\"" +
         std::to_string(from + 20) + "\"/></Filter></Select>";
}

void serve(benchmark::State& state, const std::vector<std::string>& requests) {
  RequestEngine& e = *engine().engine;
  std::string information, result;
  std::size_t i = 0;
  for (auto _ : state) {
    e.RequestXML(requests[i++ % requests.size()], &information, &result);
    benchmark::DoNotOptimize(result.data());
  }
  if (result.find("<List") == std::string::npos && result.find("<Detail") == std::string::npos) {
    state.SkipWithError(("unexpected answer: " + information).c_str());
  }
}

// A Detail request of a product with four sections, over products spread through the store.
void BM_Detail(benchmark::State& state) {
  std::vector<std::string> requests;
  for (unsigned n = 0; n < kProducts; n += kProducts / 64) {
    requests.push_back("<Request><Detail><Product reference=\"" + reference(1, n) +
                       "\"><Items/><Packages/><Identifiers/></Product></Detail></Request>");
  }
  serve(state, requests);
}
BENCHMARK(BM_Detail);

void BM_StreamedByName(benchmark::State& state) {
  serve(state, {"<Request><List><Product><ByName>" + prefixFor(state.range(0)) +
                "</ByName></Product>" + window(0) + "</List></Request>"});
}
BENCHMARK(BM_StreamedByName)->RangeMultiplier(10)->Range(10, kProducts);

void BM_StreamedByNameAllMarkets(benchmark::State& state) {
  serve(state, {"<Request><List><Product offMarket=\"true\"><ByName>" + prefixFor(state.range(0)) +
                "</ByName></Product>" + window(0) + "</List></Request>"});
}
BENCHMARK(BM_StreamedByNameAllMarkets)->RangeMultiplier(10)->Range(10, kProducts);

// The whole store, the window `range(0)` rows down (90,000 products are on the market).
void BM_StreamedWindowAt(benchmark::State& state) {
  serve(state, {"<Request><List><Product offMarket=\"true\"><ByName>drug</ByName></Product>" +
                window(state.range(0)) + "</List></Request>"});
}
BENCHMARK(BM_StreamedWindowAt)->Arg(0)->Arg(1000)->Arg(50000)->Arg(99980);

void BM_StreamedOnMarketWindowAt(benchmark::State& state) {
  serve(state, {"<Request><List><Product><ByName>drug</ByName></Product>" + window(state.range(0)) +
                "</List></Request>"});
}
BENCHMARK(BM_StreamedOnMarketWindowAt)->Arg(0)->Arg(1000)->Arg(50000)->Arg(89980);

// What the first long product list of an open store pays once: judging every product.
void BM_MakeOffMarketFlags(benchmark::State& state) {
  const ovTable list = engine().engine->store().table("ListProd");
  const ovTable index = list.index("ProdName");
  for (auto _ : state) {
    OffMarketRows rows(list, index);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}
BENCHMARK(BM_MakeOffMarketFlags);

void BM_SortedByNameAndLine(benchmark::State& state) {
  serve(state, {"<Request><List><Product><ByName>" + prefixFor(state.range(0)) +
                "</ByName><ByProductLine reference=\"" + reference(2, 0) + "\"/></Product>" +
                window(0) + "</List></Request>"});
}
BENCHMARK(BM_SortedByNameAndLine)->RangeMultiplier(10)->Range(10, kProducts);

void BM_CollatedByName(benchmark::State& state) {
  serve(state, {"<Request><List><Molecule><ByName>" + prefixFor(state.range(0)) +
                "</ByName></Molecule>" + window(0) + "</List></Request>"});
}
BENCHMARK(BM_CollatedByName)->RangeMultiplier(10)->Range(10, kProducts);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  engine();  // built and opened before timing starts
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time per request / Detail request):\n");
  for (const char* name : {"BM_StreamedByName", "BM_StreamedByNameAllMarkets",
                           "BM_SortedByNameAndLine", "BM_CollatedByName"}) {
    for (int total = 10; total <= static_cast<int>(kProducts); total *= 10)
      reporter.printRatio(std::string(name) + "/" + std::to_string(total), "BM_Detail");
  }
  for (int from : {0, 1000, 50000, 99980})
    reporter.printRatio("BM_StreamedWindowAt/" + std::to_string(from), "BM_Detail");
  for (int from : {0, 1000, 50000, 89980})
    reporter.printRatio("BM_StreamedOnMarketWindowAt/" + std::to_string(from), "BM_Detail");
  reporter.printRatio("BM_MakeOffMarketFlags", "BM_Detail");
  benchmark::Shutdown();
  return 0;
}
