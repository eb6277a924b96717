// Keyed index search against the floor of a plain binary search over the same keys.
//
// One synthetic store of a million rows (an identifier key and a folded name key, both indexed)
// is written in memory and opened. Each search looks up an existing key drawn at random; the
// floor is std::lower_bound over the same keys held sorted in a std::vector, measured in the same
// run. At the end the index searches are reported as ratios of the floors. Run with
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "store/database.h"
#include "store/key_order.h"
#include "store/range.h"
#include "tools/store/store_writer.h"
#include "tools/store/synthetic.h"

namespace {

using namespace Quorvel_v4;

constexpr uint32_t kRows = 1'000'000;
// Keys looked up, cycled through; a power of two so the next key is a mask away.
constexpr uint32_t kLookups = 1u << 14;

using Guid = std::array<unsigned char, 16>;

struct Fixture {
  std::vector<unsigned char> bytes;
  ovDatabase db;
  ovTable byRef;
  ovTable byName;
  // The floor: every key of the indices, sorted.
  std::vector<Guid> sortedGuids;
  std::vector<std::string> sortedNames;
  // Existing keys in random order: identifiers, names as stored in the table (the index search
  // folds them itself) and the same names folded (for the floor, which does not fold).
  std::vector<ovGUID> guidKeys;
  std::vector<std::string> nameKeys;
  std::vector<std::string> foldedNameKeys;

  Fixture() {
    bytes = storewriter::writeStore(storewriter::makeSyntheticStore({.rows = kRows, .seed = 42}));
    db.openMemory(bytes);
    const ovTable table = db.table("Synth");
    byRef = table.index("SynRef");
    byName = table.index("SynName");

    for (uint32_t r = 0; r < kRows; ++r) {
      const ovRecord row = table.row(r);
      sortedGuids.push_back(row.field("SynRef").asGUID().bytes());
      sortedNames.push_back(keys::foldedAscii(row.field("SynName").asText()));
    }
    std::sort(sortedGuids.begin(), sortedGuids.end());
    std::sort(
        sortedNames.begin(), sortedNames.end(),
        [](const std::string& a, const std::string& b) { return keys::compareText(a, b) < 0; });

    uint64_t state = 7;  // a fixed seed: every run looks up the same keys
    for (uint32_t i = 0; i < kLookups; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const ovRecord row = table.row(static_cast<uint32_t>((state >> 33) % kRows));
      guidKeys.push_back(row.field("SynRef").asGUID());
      nameKeys.push_back(row.field("SynName").asText());
      foldedNameKeys.push_back(keys::foldedAscii(nameKeys.back()));
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_IndexSearchGUID(benchmark::State& state) {
  const Fixture& f = fixture();
  const ovRange full = f.byRef.fullRange();
  uint32_t i = 0;
  for (auto _ : state) {
    const ovRange r = full.searchGUID("SynRef", f.guidKeys[i++ & (kLookups - 1)]);
    benchmark::DoNotOptimize(r.begin());
  }
}

void BM_FloorLowerBoundGUID(benchmark::State& state) {
  const Fixture& f = fixture();
  uint32_t i = 0;
  for (auto _ : state) {
    const Guid& key = f.guidKeys[i++ & (kLookups - 1)].bytes();
    const auto it = std::lower_bound(f.sortedGuids.begin(), f.sortedGuids.end(), key);
    benchmark::DoNotOptimize(it);
  }
}

void BM_IndexSearchText(benchmark::State& state) {
  const Fixture& f = fixture();
  const ovRange full = f.byName.fullRange();
  uint32_t i = 0;
  for (auto _ : state) {
    const ovRange r = full.searchText("SynName", f.nameKeys[i++ & (kLookups - 1)], false, false);
    benchmark::DoNotOptimize(r.begin());
  }
}

void BM_FloorLowerBoundText(benchmark::State& state) {
  const Fixture& f = fixture();
  uint32_t i = 0;
  for (auto _ : state) {
    const std::string& key = f.foldedNameKeys[i++ & (kLookups - 1)];
    const auto it = std::lower_bound(f.sortedNames.begin(), f.sortedNames.end(), key);
    benchmark::DoNotOptimize(it);
  }
}

// Not the floor: std::lower_bound straight over the index rows in the store image, unchecked,
// following each row's block offset to the identifier's bytes. What the layout itself costs
// (two dependent reads per step), apart from the index search's code.
void BM_LayoutLowerBoundGUID(benchmark::State& state) {
  const Fixture& f = fixture();
  const unsigned char* base = f.bytes.data();
  const uint64_t rows = f.byRef.rowsAddress();
  const uint32_t stride = f.byRef.rowSize();
  const auto keyOf = [&](uint32_t row) {
    uint32_t block;
    std::memcpy(&block, base + rows + uint64_t{row} * stride + 4, 4);
    return base + block + 12;
  };
  std::vector<uint32_t> positions(kRows);
  std::iota(positions.begin(), positions.end(), 0u);
  uint32_t i = 0;
  for (auto _ : state) {
    const unsigned char* key = f.guidKeys[i++ & (kLookups - 1)].bytes().data();
    const auto it = std::lower_bound(
        positions.begin(), positions.end(), key,
        [&](uint32_t row, const unsigned char* k) { return std::memcmp(keyOf(row), k, 16) < 0; });
    benchmark::DoNotOptimize(it);
  }
}

// Not the floor: both bounds of the equal run, which is what an index search returns.
void BM_FloorEqualRangeText(benchmark::State& state) {
  const Fixture& f = fixture();
  uint32_t i = 0;
  for (auto _ : state) {
    const std::string& key = f.foldedNameKeys[i++ & (kLookups - 1)];
    const auto r = std::equal_range(f.sortedNames.begin(), f.sortedNames.end(), key);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_IndexSearchGUID);
BENCHMARK(BM_FloorLowerBoundGUID);
BENCHMARK(BM_LayoutLowerBoundGUID);
BENCHMARK(BM_IndexSearchText);
BENCHMARK(BM_FloorLowerBoundText);
BENCHMARK(BM_FloorEqualRangeText);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Quorvel_v4::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Index searches as multiples of their floors (CPU time):\n");
  reporter.printRatio("BM_IndexSearchGUID", "BM_FloorLowerBoundGUID");
  reporter.printRatio("BM_IndexSearchText", "BM_FloorLowerBoundText");
  std::printf("Diagnostics:\n");
  reporter.printRatio("BM_LayoutLowerBoundGUID", "BM_FloorLowerBoundGUID");
  reporter.printRatio("BM_IndexSearchText", "BM_FloorEqualRangeText");
  benchmark::Shutdown();
  return 0;
}
