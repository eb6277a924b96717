// Cost of reading a typical request into a tree and writing a tree back, against copying the
// request text, all measured in the same run. A second comparison shows why each thread keeps its
// parser: building a parser for every request costs far more than the parse itself.
//
// After the usual table the program prints each figure as a ratio to its baseline (the text copy
// for the tree work, the reused parser for the fresh-parser variant, the Xerces reader for the
// fast reader and for building the tree alone), so results from different machines can be
// compared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"
#include "requests.h"
#include "xml/fast_reader.h"
#include "xml/reader.h"
#include "xml/sax_reader.h"
#include "xml/tree.h"

namespace {

using namespace Quorvel_v4;

const std::string& kRequest = bench::kTypicalRequest;

void BM_CopyText(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = kRequest;
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRequest.size()));
}
BENCHMARK(BM_CopyText);

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    ovXML_Element root = parseXmlText(kRequest);
    benchmark::DoNotOptimize(root.node());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRequest.size()));
}
BENCHMARK(BM_Parse);

// The two readers behind parseXmlText, each called directly so that the figures do not depend on
// QUORVEL_XML_READER: the lenient Xerces reader reused as parseXmlText reuses it, and the fast one.
void BM_ParseXercesReader(benchmark::State& state) {
  ovSaxReader reader;
  for (auto _ : state) {
    ovXML_Element root = reader.parse(kRequest);
    benchmark::DoNotOptimize(root.node());
  }
}
BENCHMARK(BM_ParseXercesReader);

void BM_ParseFastReader(benchmark::State& state) {
  if (!readXmlFast(kRequest)) {
    state.SkipWithError("the fast reader declines the request");
    return;
  }
  for (auto _ : state) {
    std::optional<ovXML_Element> root = readXmlFast(kRequest);
    benchmark::DoNotOptimize(root->node());
  }
}
BENCHMARK(BM_ParseFastReader);

// Building the same tree node by node from a parsed one, with no reading at all: the part of
// either reader's time that a faster parser cannot remove.
ovXML_Element copyTree(const ovXML_Element& from) {
  ovXML_Element root = newElement(from.name());
  std::vector<std::pair<ovXML_Element, ovXML_Element>> pending = {{from, root}};
  while (!pending.empty()) {
    const auto [source, target] = std::move(pending.back());
    pending.pop_back();
    for (const ovXML_Attribute& attribute : source.attributes())
      target.addAttribute(attribute.name(), attribute.value());
    for (const ovXML& child : source.children()) {
      if (child.kind() == ovXML::kElement) {
        const ovXML_Element element = child;
        pending.emplace_back(element, target.addElement(element.name()));
      } else {
        target.addText(toXmlText(child));
      }
    }
  }
  return root;
}

void BM_BuildTreeOnly(benchmark::State& state) {
  const ovXML_Element parsed = parseXmlText(kRequest);
  for (auto _ : state) {
    ovXML_Element root = copyTree(parsed);
    benchmark::DoNotOptimize(root.node());
  }
}
BENCHMARK(BM_BuildTreeOnly);

void BM_Serialise(benchmark::State& state) {
  const ovXML_Element root = parseXmlText(kRequest);
  for (auto _ : state) {
    ovString xml = toXmlText(root);
    benchmark::DoNotOptimize(xml.data());
  }
}
BENCHMARK(BM_Serialise);

void BM_ParseAndSerialise(benchmark::State& state) {
  for (auto _ : state) {
    ovString xml = toXmlText(parseXmlText(kRequest));
    benchmark::DoNotOptimize(xml.data());
  }
}
BENCHMARK(BM_ParseAndSerialise);

void BM_ParseFreshParser(benchmark::State& state) {
  for (auto _ : state) {
    ovSaxReader reader;  // a new parser per request, as without per-thread reuse
    ovXML_Element root = reader.parse(kRequest);
    benchmark::DoNotOptimize(root.node());
  }
}
BENCHMARK(BM_ParseFreshParser);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (CPU time per iteration / baseline, %zu-byte request):\n", kRequest.size());
  reporter.printRatio("BM_Parse", "BM_CopyText");
  reporter.printRatio("BM_Serialise", "BM_CopyText");
  reporter.printRatio("BM_ParseAndSerialise", "BM_CopyText");
  reporter.printRatio("BM_ParseFreshParser", "BM_ParseXercesReader");
  reporter.printRatio("BM_ParseFastReader", "BM_ParseXercesReader");
  reporter.printRatio("BM_BuildTreeOnly", "BM_ParseXercesReader");
  benchmark::Shutdown();
  return 0;
}
