// The CDS service's FHIR client (host/fhir_prefetch_fetcher.h) against the in-memory FHIR R4
// server of tests/interop (node), which holds the showcase patient: the three keys a record most
// often leaves out (conditions, allergies, medications) fetched as one call does, all at once,
// and the same three one after the other. Each is reported with the server's own time for those
// searches (its repository's time, which it sums up and tells at /_stats), as counters per call:
// `server_ms`, and `x_server`, the call's wall time over the server's. What lies between is
// HTTP, the server's Node wrapper and this client. Wall time: the work is mostly the server's,
// in another process. Needs node and tests/interop/node_modules; on a busy or shared machine run
// with --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/fhir_prefetch_fetcher.h"
#include "host/fhir_server_process.h"
#include "ratio_reporter.h"

namespace {

using namespace Quorvel_v4;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "fhir-bench-token";

const std::vector<PrefetchQuery> kThreeKeys = {
    {"conditions", "Condition?patient=example&clinical-status=active"},
    {"allergies", "AllergyIntolerance?patient=example&clinical-status=active"},
    {"medications", "MedicationRequest?patient=example&status=active"},
};

// A certificate for 127.0.0.1 made with the openssl program, trusted as the outbound CA file.
struct Certificate {
  std::string dir, cert, key;
  Certificate() {
    char pattern[] = "/tmp/bench-cds-fhir-XXXXXX";
    dir = ::mkdtemp(pattern);
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " 2>/dev/null";
    if (std::system(make.c_str()) != 0)
      throw std::runtime_error("openssl could not make a certificate");
  }
  ~Certificate() { std::filesystem::remove_all(dir); }
};

Certificate& certificate() {
  static Certificate c;
  return c;
}

testing::FhirServerProcess& server(bool tls) {
  static testing::FhirServerProcess plain(kToken);
  static testing::FhirServerProcess secure(
      kToken, {"--cert", certificate().cert, "--key", certificate().key});
  return tls ? secure : plain;
}

FhirPrefetchFetcher& fetcher() {
  static FhirPrefetchFetcher f([] {
    FhirFetchSettings s;
    s.allowHttpLoopback = true;
    s.budget = std::chrono::seconds(10);
    s.caFile = certificate().cert;
    return s;
  }());
  return f;
}

// The server's repository time since the last call, in milliseconds; starts it again from zero.
double serverMilliseconds(bool tls) {
  const std::vector<FetchedPrefetch> got =
      fetcher().fetch(server(tls).base(), kToken, {{"stats", "_stats?reset"}}, ovCallBounds());
  const std::string& page = got[0].pages.empty() ? std::string() : got[0].pages[0];
  const std::size_t at = page.find("\"valueDecimal\":");
  return at == std::string::npos ? -1 : std::stod(page.substr(at + 15));
}

bool complete(const std::vector<FetchedPrefetch>& got) {
  for (const FetchedPrefetch& r : got)
    if (!r.complete) return false;
  return true;
}

// Runs `fetchOnce` per iteration and sets the counters from the server's time meanwhile.
template <typename Fetch>
void measure(benchmark::State& state, bool tls, Fetch fetchOnce) {
  serverMilliseconds(tls);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!fetchOnce()) {
      state.SkipWithError("a key was not fetched whole");
      return;
    }
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const double serverMs = serverMilliseconds(tls);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["server_ms"] = serverMs / iterations;
  state.counters["x_server"] = serverMs > 0 ? wall / serverMs : 0;
}

// state.range(0): 1 over HTTPS (a certificate of the outbound CA file), 0 over plain HTTP.
void BM_FhirThreeKeysAtOnce(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  measure(state, tls, [tls] {
    return complete(fetcher().fetch(server(tls).base(), kToken, kThreeKeys, ovCallBounds()));
  });
}
BENCHMARK(BM_FhirThreeKeysAtOnce)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime();

void BM_FhirThreeKeysOneByOne(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  measure(state, tls, [tls] {
    bool all = true;
    for (const PrefetchQuery& q : kThreeKeys)
      all = complete(fetcher().fetch(server(tls).base(), kToken, {q}, ovCallBounds())) && all;
    return all;
  });
}
BENCHMARK(BM_FhirThreeKeysOneByOne)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string why;
  if (!testing::FhirServerProcess::available(why)) {
    std::fprintf(stderr, "bench_cds_fhir needs the FHIR server of tests/interop: %s\n",
                 why.c_str());
    return 1;
  }
  // The first searches also warm the server's JIT compiler.
  std::vector<FetchedPrefetch> first;
  for (int i = 0; i < 50; ++i) {
    first = fetcher().fetch(server(false).base(), kToken, kThreeKeys, ovCallBounds());
    if (complete(first))
      first = fetcher().fetch(server(true).base(), kToken, kThreeKeys, ovCallBounds());
  }
  if (!complete(first) || first[0].pages[0].find("\"ulcer\"") == std::string::npos) {
    std::fprintf(stderr, "the FHIR server did not answer the searches: %s\n",
                 first[0].failure.c_str());
    return 1;
  }
  Quorvel_v4::bench::RatioReporter reporter(Quorvel_v4::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nRatio (wall time per call; x_server above is each against the server's own "
      "time):\n");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:0", "BM_FhirThreeKeysOneByOne/tls:0");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:1", "BM_FhirThreeKeysOneByOne/tls:1");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:1", "BM_FhirThreeKeysAtOnce/tls:0");
  benchmark::Shutdown();
  return 0;
}
