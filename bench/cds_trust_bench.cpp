// What a health record's own security costs a CDS Hooks call: the demonstration order-sign call
// over HTTPS with a JWT the record signed (RS384, and ES384), against the same call over plain
// HTTP without a token, each to a quorveld child process on the demonstration file. Goal: at
// most 1.5x. A daemon serving TLS with the static token shows which share is TLS and which the
// JWT check; a call that opens a new connection each time shows the TLS handshake a record pays
// when it does not keep its connections.
//
// The client keeps its connection (as records do) and sends a fresh token with every call, since
// the service refuses a token it has seen (its `jti`). Tokens are signed before the measurement:
// the record's signing is not the service's cost. Ratios are of wall time. On a busy or shared
// machine run with --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <cjose/cjose.h>
#include <curl/curl.h>
#include <jansson.h>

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
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
using Quorvel_v4::testing::DaemonProcess;

constexpr const char* kPublicUrl = "https://cds.bench.example";
constexpr const char* kIssuer = "https://ehr.bench.example";
constexpr const char* kService = "/cds-services/quorvel-order-sign";
constexpr const char* kStaticToken = "bench-static-token-0123456789abcdef";
constexpr std::size_t kTokensPerKey = 1500;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct JwkDeleter {
  void operator()(cjose_jwk_t* key) const { cjose_jwk_release(key); }
};
using Jwk = std::unique_ptr<cjose_jwk_t, JwkDeleter>;

// A record's signing key, and the tokens it signs for one call each.
struct RecordKey {
  Jwk key;
  std::string alg;
  std::string kid;

  std::string publicJwk() const {
    cjose_err err;
    char* text = cjose_jwk_to_json(key.get(), false, &err);
    if (text == nullptr) throw std::runtime_error(err.message);
    json_t* jwk = json_loads(text, 0, nullptr);
    std::free(text);
    json_object_set_new(jwk, "kid", json_string(kid.c_str()));
    json_object_set_new(jwk, "alg", json_string(alg.c_str()));
    json_object_set_new(jwk, "use", json_string("sig"));
    char* out = json_dumps(jwk, JSON_COMPACT);
    json_decref(jwk);
    std::string s(out);
    std::free(out);
    return s;
  }

  std::string sign(int serial) const {
    cjose_err err;
    cjose_header_t* header = cjose_header_new(&err);
    cjose_header_set(header, CJOSE_HDR_ALG, alg.c_str(), &err);
    cjose_header_set(header, CJOSE_HDR_KID, kid.c_str(), &err);
    cjose_header_set(header, "typ", "JWT", &err);
    const long now = static_cast<long>(std::time(nullptr));
    const std::string claims = std::string("{\"iss\":\"") + kIssuer + "\",\"sub\":\"" + kIssuer +
                               "\",\"aud\":\"" + kPublicUrl + kService + "\",\"iat\":" +
                               std::to_string(now) + ",\"exp\":" + std::to_string(now + 3000) +
                               ",\"jti\":\"" + alg + "-" + std::to_string(serial) + "-" +
                               std::to_string(now) + "\"}";
    cjose_jws_t* jws = cjose_jws_sign(key.get(), header,
                                      reinterpret_cast<const std::uint8_t*>(claims.data()),
                                      claims.size(), &err);
    cjose_header_release(header);
    if (jws == nullptr) throw std::runtime_error(err.message);
    const char* compact = nullptr;
    cjose_jws_export(jws, &compact, &err);
    std::string token(compact);
    cjose_jws_release(jws);
    return token;
  }
};

RecordKey rsaKey() {
  static const std::uint8_t e[] = {0x01, 0x00, 0x01};
  cjose_err err;
  return {Jwk(cjose_jwk_create_RSA_random(2048, e, sizeof e, &err)), "RS384", "bench-rsa"};
}

RecordKey ecKey() {
  cjose_err err;
  return {Jwk(cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_384, &err)), "ES384", "bench-ec"};
}

// Tokens signed ahead, each used once.
class Tokens {
 public:
  explicit Tokens(const RecordKey& key) : key_(key) {
    for (std::size_t i = 0; i < kTokensPerKey; ++i)
      tokens_.push_back(key.sign(static_cast<int>(i)));
  }
  // The next unused token; signs more, outside the measurement, once they run out.
  std::string next(benchmark::State& state) {
    if (used_ == tokens_.size()) {
      state.PauseTiming();
      tokens_.push_back(key_.sign(static_cast<int>(tokens_.size())));
      state.ResumeTiming();
    }
    return tokens_[used_++];
  }

 private:
  const RecordKey& key_;
  std::vector<std::string> tokens_;
  std::size_t used_ = 0;
};

struct Setup {
  fs::path folder;
  RecordKey rsa = rsaKey();
  RecordKey ec = ecKey();
  std::string call = readFile(fs::path(QUORVEL_SOURCE_DIR) / "data/demo/cds-hooks/order-sign.json");
  std::unique_ptr<DaemonProcess> plain, tlsToken, tlsJwt;
  std::unique_ptr<Tokens> rsaTokens, ecTokens;

  Setup() {
    char pattern[] = "/tmp/quorvel-cds-trust-bench-XXXXXX";
    folder = mkdtemp(pattern);
    const std::string make = std::string("sh '") + QUORVEL_SOURCE_DIR +
                             "/tests/host/make_test_certificate.sh' '" + folder.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("no test certificate");
    std::ofstream(folder / "clients.json") << "{\"clients\":[{\"iss\":\"" << kIssuer
                                           << "\",\"jwks\":{\"keys\":[" << rsa.publicJwk() << ","
                                           << ec.publicJwk() << "]}}]}";
    std::ofstream(folder / "token") << kStaticToken;
    const std::string store = std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";
    const std::vector<std::string> common = {"--listen", "127.0.0.1:0", "--cds-data", store,
                                             "--threads", "2", "--quiet"};
    const std::vector<std::string> tls = {"--tls-cert", (folder / "server.pem").string(),
                                          "--tls-key", (folder / "server.key").string()};
    auto with = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = common;
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    };
    plain = std::make_unique<DaemonProcess>(QUORVELD, common);
    std::vector<std::string> token = tls;
    token.insert(token.end(), {"--token-file", (folder / "token").string()});
    tlsToken = std::make_unique<DaemonProcess>(QUORVELD, with(token));
    std::vector<std::string> jwt = tls;
    jwt.insert(jwt.end(), {"--cds-clients", (folder / "clients.json").string(), "--cds-public-url",
                           kPublicUrl});
    tlsJwt = std::make_unique<DaemonProcess>(QUORVELD, with(jwt));
    rsaTokens = std::make_unique<Tokens>(rsa);
    ecTokens = std::make_unique<Tokens>(ec);
  }
  ~Setup() {
    plain.reset();
    tlsToken.reset();
    tlsJwt.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One client connection to a daemon, kept between calls unless `fresh`.
class Client {
 public:
  Client(const DaemonProcess& daemon, bool https, bool fresh = false)
      : curl_(curl_easy_init()),
        url_(std::string(https ? "https://" : "http://") + daemon.address() + kService) {
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, setup().call.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(setup().call.size()));
    if (https) curl_easy_setopt(curl_, CURLOPT_CAINFO, (setup().folder / "ca.pem").c_str());
    if (fresh) {
      curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
    }
  }
  ~Client() { curl_easy_cleanup(curl_); }

  // Sends the call with `token` (none when empty); the status, 0 when the exchange failed.
  long post(const std::string& token) {
    body_.clear();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    long status = 0;
    if (curl_easy_perform(curl_) == CURLE_OK)
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    return status;
  }
  const std::string& body() const { return body_; }

 private:
  CURL* curl_;
  std::string url_;
  std::string body_;
};

void expectCards(benchmark::State& state, long status, const Client& client) {
  if (status != 200 || client.body().find("\"cards\"") == std::string::npos)
    state.SkipWithError(("the call was answered " + std::to_string(status)).c_str());
}

void BM_OrderSignHttp(benchmark::State& state) {
  Client client(*setup().plain, false);
  for (auto _ : state)
    expectCards(state, client.post(""), client);
}
BENCHMARK(BM_OrderSignHttp)->UseRealTime();

void BM_OrderSignHttpsToken(benchmark::State& state) {
  Client client(*setup().tlsToken, true);
  for (auto _ : state)
    expectCards(state, client.post(kStaticToken), client);
}
BENCHMARK(BM_OrderSignHttpsToken)->UseRealTime();

void BM_OrderSignHttpsRs384(benchmark::State& state) {
  Client client(*setup().tlsJwt, true);
  for (auto _ : state)
    expectCards(state, client.post(setup().rsaTokens->next(state)), client);
}
BENCHMARK(BM_OrderSignHttpsRs384)->UseRealTime();

void BM_OrderSignHttpsEs384(benchmark::State& state) {
  Client client(*setup().tlsJwt, true);
  for (auto _ : state)
    expectCards(state, client.post(setup().ecTokens->next(state)), client);
}
BENCHMARK(BM_OrderSignHttpsEs384)->UseRealTime();

void BM_OrderSignHttpsRs384NewConnection(benchmark::State& state) {
  Client client(*setup().tlsJwt, true, true);
  for (auto _ : state)
    expectCards(state, client.post(setup().rsaTokens->next(state)), client);
}
BENCHMARK(BM_OrderSignHttpsRs384NewConnection)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  setup();
  Quorvel_v4::bench::RatioReporter reporter(Quorvel_v4::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatio (wall time per call, against plain HTTP without a token; goal <= 1.5x):\n");
  for (const char* name : {"BM_OrderSignHttpsToken", "BM_OrderSignHttpsRs384",
                           "BM_OrderSignHttpsEs384", "BM_OrderSignHttpsRs384NewConnection"}) {
    reporter.printRatio(name, "BM_OrderSignHttp");
  }
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
