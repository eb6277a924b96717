// Cost of reading a typical request into a tree and writing a tree back, against copying the
// request text, all measured in the same run. A second comparison shows why each thread keeps its
// parser: building a parser for every request costs far more than the parse itself.
//
// After the usual table the program prints each figure as a ratio to its baseline (the text copy
// for the tree work, the reused parser for the fresh-parser variant, the Xerces reader for the
// fast reader and for building the tree alone), so results from different machines can be
// compared.
//
// A third comparison reads wide start tags by each road (see BM_WideElement below).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/numbered_attributes.h"
#include "common/repeat_text.h"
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

// Wide start tags, read by parseXmlText on each road as a request is: one element with n distinct
// attributes or n namespace declarations (80,000 make about 1.2 MB), n = 128 to 1,024 within
// kMaxXmlAttributes and 10,000 to 80,000 beyond it, where the fast reader declines and the Xerces
// reader ends the document at the tag. Each figure is printed
// against the same road at half the count: about 2x per doubling is linear, 4x quadratic.
const std::vector<std::int64_t> kAttributeCounts = {128,   256,   512,   1024,
                                                    10000, 20000, 40000, 80000};

void attributeCounts(benchmark::internal::Benchmark* b) {
  for (const std::int64_t n : kAttributeCounts)
    b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

void parseByRoad(benchmark::State& state, const std::string& text, ovXmlReaderChoice road) {
  const ovXmlReaderOverride taken(road);
  for (auto _ : state) {
    ovXML_Element root = parseXmlText(text);
    benchmark::DoNotOptimize(root.node());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_WideElement(benchmark::State& state, ovXmlReaderChoice road) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  parseByRoad(state, "<A" + testing::numberedAttributes(n) + "/>", road);
}
BENCHMARK_CAPTURE(BM_WideElement, Fast, ovXmlReaderChoice::kFast)->Apply(attributeCounts);
BENCHMARK_CAPTURE(BM_WideElement, Xerces, ovXmlReaderChoice::kXerces)->Apply(attributeCounts);

void BM_NamespaceDeclarations(benchmark::State& state, ovXmlReaderChoice road) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  parseByRoad(state, "<A" + testing::numberedAttributes(n, "xmlns:n") + "/>", road);
}
BENCHMARK_CAPTURE(BM_NamespaceDeclarations, Fast, ovXmlReaderChoice::kFast)->Apply(attributeCounts);
BENCHMARK_CAPTURE(BM_NamespaceDeclarations, Xerces, ovXmlReaderChoice::kXerces)
    ->Apply(attributeCounts);

// 20,000 small elements with an attribute each, alone and after one element with as many
// attributes as a tag may have. The Xerces parser walks a table sized by the widest tag read so
// far at every later start tag, so the second costs more by that walk.
const std::string kSmallElements = testing::repeat("<b c=\"1\"/>", 20000);

void BM_SmallElements(benchmark::State& state, ovXmlReaderChoice road) {
  parseByRoad(state, "<R>" + kSmallElements + "</R>", road);
}
BENCHMARK_CAPTURE(BM_SmallElements, Fast, ovXmlReaderChoice::kFast)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SmallElements, Xerces, ovXmlReaderChoice::kXerces)
    ->Unit(benchmark::kMicrosecond);

void BM_WideThenSmallElements(benchmark::State& state, ovXmlReaderChoice road) {
  parseByRoad(
      state,
      "<R><A" + testing::numberedAttributes(kMaxXmlAttributes) + "/>" + kSmallElements + "</R>",
      road);
}
BENCHMARK_CAPTURE(BM_WideThenSmallElements, Fast, ovXmlReaderChoice::kFast)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WideThenSmallElements, Xerces, ovXmlReaderChoice::kXerces)
    ->Unit(benchmark::kMicrosecond);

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
  std::printf(
      "\nGrowth per doubling of the attribute count (about 2x is linear, 4x quadratic;"
      " beyond %zu the text is refused):\n",
      kMaxXmlAttributes);
  for (const char* series : {"BM_WideElement/Fast", "BM_WideElement/Xerces",
                             "BM_NamespaceDeclarations/Fast", "BM_NamespaceDeclarations/Xerces"}) {
    for (const std::int64_t n : kAttributeCounts) {
      reporter.printRatio(std::string(series) + "/" + std::to_string(n),
                          std::string(series) + "/" + std::to_string(n / 2));
    }
  }
  std::printf("\nSmall elements after a wide one / alone:\n");
  reporter.printRatio("BM_WideThenSmallElements/Fast", "BM_SmallElements/Fast");
  reporter.printRatio("BM_WideThenSmallElements/Xerces", "BM_SmallElements/Xerces");
  benchmark::Shutdown();
  return 0;
}
