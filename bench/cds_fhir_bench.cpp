// The CDS service's FHIR client (host/fhir_prefetch_fetcher.h) against the in-memory FHIR R4
// server of tests/interop (node), which holds the showcase patient: the three keys a record most
// often leaves out (conditions, allergies, medications) fetched as one call does, all at once,
// and the same three one after the other. Each is reported with the server's own time for those
// searches (its repository's time, which it sums up and tells at /_stats), as counters per call:
// `server_ms`, and `x_server`, the call's wall time over the server's. What lies between is
// HTTP, the server's Node wrapper and this client.
//
// The whole call as a record makes it: the demonstration order-sign call without those three keys
// sent to a quorveld child process (plain HTTP, --cds-fhir-allow-http-loopback), which fetches
// them from the same FHIR server, against the same call with its full prefetch to the same daemon
// (the baseline), both over one kept connection; the fetching call carries `server_ms` too.
//
// Wall time: the work is mostly in other processes. Needs node and tests/interop/node_modules; on
// a busy or shared machine run with --benchmark_repetitions=11
// --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/daemon_process.h"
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

// ---- The whole call through quorveld --------------------------------------------------------

constexpr const char* kService = "/cds-services/quorvel-order-sign";

// The demonstration order-sign call: as it is, or without the three keys and naming the plain
// FHIR server to fetch them from.
std::string orderSignCall(bool fetching) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/data/demo/cds-hooks/order-sign.json");
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json call = nlohmann::json::parse(text.str());
  if (fetching) {
    for (const PrefetchQuery& q : kThreeKeys)
      call["prefetch"].erase(q.key);
    call["fhirServer"] = server(false).base();
    call["fhirAuthorization"] = {{"access_token", kToken},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 300},
                                 {"scope", "patient/*.read"},
                                 {"subject", "quorvel"}};
  }
  return call.dump();
}

Quorvel_v4::testing::DaemonProcess& daemon() {
  static Quorvel_v4::testing::DaemonProcess d(
      QUORVELD, {"--listen", "127.0.0.1:0", "--cds-data",
                 std::string(QUORVEL_DEMO_DIR) + "/demo.qvs", "--threads", "2", "--quiet",
                 "--cds-fhir-allow-http-loopback", "--cds-fhir-budget-ms", "10000"});
  return d;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One record's connection to the daemon, kept between calls, sending one call body.
class CallClient {
 public:
  explicit CallClient(std::string body)
      : curl_(curl_easy_init()),
        url_("http://" + daemon().address() + kService),
        body_(std::move(body)),
        headers_(curl_slist_append(nullptr, "Content-Type: application/json")) {
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  }
  ~CallClient() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }
  CallClient(const CallClient&) = delete;
  CallClient& operator=(const CallClient&) = delete;

  // Whether the call was answered 200 with the ulcer's critical card and nothing named as not
  // screened: every key was had, sent or fetched.
  bool call() {
    answer_.clear();
    long status = 0;
    if (curl_easy_perform(curl_) == CURLE_OK)
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 &&
           answer_.find("Contraindicated interaction with Peptic ulcer") != std::string::npos &&
           answer_.find("\"not-screened\"") == std::string::npos;
  }
  const std::string& answer() const { return answer_; }

 private:
  CURL* curl_;
  std::string url_, body_, answer_;
  curl_slist* headers_;
};

void callLoop(benchmark::State& state, CallClient& client) {
  for (auto _ : state) {
    if (!client.call()) {
      state.SkipWithError(
          ("the call was not answered whole: " + client.answer().substr(0, 200)).c_str());
      return;
    }
  }
}

void BM_CallFullPrefetch(benchmark::State& state) {
  CallClient client(orderSignCall(false));
  callLoop(state, client);
}
BENCHMARK(BM_CallFullPrefetch)->UseRealTime();

void BM_CallFetchingThreeKeys(benchmark::State& state) {
  CallClient client(orderSignCall(true));
  serverMilliseconds(false);
  callLoop(state, client);
  state.counters["server_ms"] = serverMilliseconds(false) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CallFetchingThreeKeys)->UseRealTime();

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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The daemon's first calls warm its engines and its connections to the FHIR server.
  {
    CallClient full(orderSignCall(false)), fetching(orderSignCall(true));
    for (int i = 0; i < 20; ++i) {
      if (!full.call() || !fetching.call()) {
        std::fprintf(stderr, "quorveld did not answer the calls whole: %s\n",
                     (full.answer() + fetching.answer()).substr(0, 400).c_str());
        return 1;
      }
    }
  }
  Quorvel_v4::bench::RatioReporter reporter(Quorvel_v4::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nRatio (wall time per call; x_server above is each against the server's own "
      "time):\n");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:0", "BM_FhirThreeKeysOneByOne/tls:0");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:1", "BM_FhirThreeKeysOneByOne/tls:1");
  reporter.printRatio("BM_FhirThreeKeysAtOnce/tls:1", "BM_FhirThreeKeysAtOnce/tls:0");
  std::printf("\nRatio (wall time per whole call through quorveld, against the full prefetch):\n");
  reporter.printRatio("BM_CallFetchingThreeKeys", "BM_CallFullPrefetch");
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
