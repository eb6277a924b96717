// FhirPrefetchFetcher against a real FHIR R4 server (tests/interop/fhir_server.mjs, in memory,
// holding the showcase patient of the CDS Hooks demonstration), and the daemon options that
// configure it. The server plays a slow, paginating or failing record by a segment of settings at
// the start of the base URL a test gives the fetcher ("/_page=1,delay=2000").
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"
#include "host/daemon_options.h"
#include "host/daemon_process.h"
#include "host/fhir_prefetch_fetcher.h"
#include "host/fhir_server_process.h"
#include "host/http_client.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing::FhirServerProcess;

constexpr const char* kToken = "fhir-test-token-5d1c";
// Long enough that a busy machine never runs out of it where a test expects every key.
constexpr milliseconds kAmple{20000};

// Queries are relative to the server's base; the fetcher joins each to the base it is given.
// kWeight asks only the newest matching observation (_sort=-date with _count=1), which is why its
// key always comes back as one page.
const std::string kConditions = "Condition?patient=example&clinical-status=active";
const std::string kAllergies = "AllergyIntolerance?patient=example&clinical-status=active";
const std::string kWeight =
    "Observation?patient=example&code=http://loinc.org|29463-7&_sort=-date&_count=1";

FhirFetchSettings loopbackSettings(milliseconds budget = kAmple) {
  FhirFetchSettings s;
  s.budget = budget;
  s.allowHttpLoopback = true;
  return s;
}

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FhirFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skips rather than fails when node or the interop node_modules are missing, passing on the
    // reason FhirServerProcess::available wrote.
    if (!FhirServerProcess::available(why)) GTEST_SKIP() << why;
    server_ = std::make_unique<FhirServerProcess>(kToken);
  }

  // The server's base with a segment of settings ("page=1,delay=300"), or without.
  std::string base(const std::string& settings = "") const {
    // For example base("page=1,delay=300") gives server_->base() + "/_page=1,delay=300"; the
    // server reads that segment as its behaviour for the call.
    return settings.empty() ? server_->base() : server_->base() + "/_" + settings;
  }

  std::vector<FetchedPrefetch> fetch(const FhirFetchSettings& settings, const std::string& fhir,
                                     const std::vector<PrefetchQuery>& queries,
                                     const std::string& token = kToken,
                                     const ovCallBounds& bounds = ovCallBounds()) {
    // A new fetcher per call, so nothing such as open connections carries over between calls made
    // through this helper; tests that need reuse build one fetcher themselves.
    FhirPrefetchFetcher fetcher(settings);
    return fetcher.fetch(fhir, token, queries, bounds);
  }

  std::unique_ptr<FhirServerProcess> server_;
};

// The fetched keys come back in the order of the queries, so the checks below match them by index.
TEST_F(FhirFetcherTest, FetchesEveryKeyOfACallAtOnce) {
  // Each answer waits 2 s; one after the other the three would need 6 s of the 5 s budget.
  const std::vector<FetchedPrefetch> got =
      fetch(loopbackSettings(milliseconds(5000)), base("delay=2000"),
            {{"conditions", kConditions}, {"allergies", kAllergies}, {"weight", kWeight}});
  // With 2000 ms per answer, three in sequence would need 6000 ms and overrun the 5000 ms budget,
  // so three complete keys show the fetcher asked them concurrently.
  ASSERT_EQ(got.size(), 3u);
  const struct {
    const char* key;
    const char* resource;
  } expected[] = {{"conditions", "\"id\":\"ulcer\""},
                  {"allergies", "\"id\":\"penicillin\""},
                  {"weight", "\"id\":\"weight\""}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(got[i].key, expected[i].key);
    EXPECT_TRUE(got[i].complete) << got[i].failure;
    EXPECT_EQ(got[i].failure, "");
    ASSERT_EQ(got[i].pages.size(), 1u);
    EXPECT_TRUE(holds(got[i].pages[0], expected[i].resource)) << got[i].pages[0];
  }
}

// The connections of one call serve the next: the server accepts no new ones for it.
TEST_F(FhirFetcherTest, ReusesConnectionsAcrossCalls) {
  FhirPrefetchFetcher fetcher(loopbackSettings());
  // Reads the server's connection count from a "_stats" page, or -1 if the field is missing. The
  // stats query goes through the same fetcher, so it must reuse a connection too for the count to
  // stay equal.
  const auto connections = [&] {
    const auto got = fetcher.fetch(base(), kToken, {{"stats", "_stats"}}, ovCallBounds());
    const std::string page = got.at(0).pages.empty() ? "" : got.at(0).pages[0];
    const std::string field = "\"connections\",\"valueInteger\":";
    const std::size_t at = page.find(field);
    return at == std::string::npos ? -1 : std::stoi(page.substr(at + field.size()));
  };
  const std::vector<PrefetchQuery> three = {
      {"conditions", kConditions}, {"allergies", kAllergies}, {"weight", kWeight}};
  for (const FetchedPrefetch& r : fetcher.fetch(base(), kToken, three, ovCallBounds()))
    ASSERT_TRUE(r.complete) << r.failure;
  const int afterFirst = connections();
  // A positive count is required so that a stats page that failed to parse (-1) cannot pass the
  // equality check below.
  ASSERT_GT(afterFirst, 0);
  for (const FetchedPrefetch& r : fetcher.fetch(base(), kToken, three, ovCallBounds()))
    ASSERT_TRUE(r.complete) << r.failure;
  EXPECT_EQ(connections(), afterFirst);
}

// One fetcher serves the daemon's concurrent calls; each gets its own keys whole.
TEST_F(FhirFetcherTest, ConcurrentCallsShareOneFetcher) {
  FhirPrefetchFetcher fetcher(loopbackSettings());
  // Six threads make five calls each. Even threads page through the observations (three pages with
  // page=1); odd threads ask three keys of one page each. Every call must come back whole.
  constexpr int kThreads = 6, kCalls = 5;
  // Each thread writes only its own slot, and the slots are read only after all joins, so the
  // counters need no lock.
  std::vector<int> whole(kThreads, 0);
  // Half the threads page through the observations, the others ask three keys.
  const std::vector<PrefetchQuery> paged = {{"observations", "Observation?patient=example"}};
  const std::vector<PrefetchQuery> three = {
      {"conditions", kConditions}, {"allergies", kAllergies}, {"weight", kWeight}};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::vector<PrefetchQuery>& queries = i % 2 == 0 ? paged : three;
      for (int c = 0; c < kCalls; ++c) {
        const auto got =
            fetcher.fetch(i % 2 == 0 ? base("page=1") : base(), kToken, queries, ovCallBounds());
        bool all = got.size() == queries.size();
        for (std::size_t k = 0; all && k < got.size(); ++k)
          all = got[k].complete && got[k].key == queries[k].key &&
                got[k].pages.size() == (i % 2 == 0 ? 3u : 1u);
        // whole[i] counts the calls whose keys all came back complete, in query order, with the
        // expected number of pages.
        whole[i] += all ? 1 : 0;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(whole[i], kCalls) << "thread " << i;
}

// Every prefetch template of the service, filled for the showcase patient, in one call: what the
// record holds comes back, and what it does not, as an empty searchset.
TEST_F(FhirFetcherTest, AnswersEveryPrefetchTemplate) {
  const std::string observation = "Observation?patient=example&code=http://loinc.org|";
  const struct {
    const char* key;
    std::string query;
    const char* holds;  // nullptr: an empty searchset
  } cases[] = {
      {"patient", "Patient/example", "\"birthDate\":\"1991-03-02\""},
      {"conditions", kConditions, "\"code\":\"K25\""},
      {"allergies", kAllergies, "\"code\":\"J01C\""},
      {"medications", "MedicationRequest?patient=example&status=active", nullptr},
      {"statements", "MedicationStatement?patient=example&status=active", nullptr},
      {"weight", observation + "29463-7&_sort=-date&_count=1", "\"value\":64"},
      {"height", observation + "8302-2&_sort=-date&_count=1", nullptr},
      {"pregnancy", observation + "82810-3&_sort=-date&_count=1", "\"code\":\"77386006\""},
      {"gestationalAge", observation + "11884-4&_sort=-date&_count=1", "\"value\":13"},
      {"breastfeeding", observation + "63895-7&_sort=-date&_count=1", nullptr},
  };
  std::vector<PrefetchQuery> queries;
  for (const auto& c : cases)
    queries.push_back({c.key, c.query});
  const std::vector<FetchedPrefetch> got = fetch(loopbackSettings(), base(), queries);
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].key);
    EXPECT_EQ(got[i].key, cases[i].key);
    EXPECT_TRUE(got[i].complete) << got[i].failure;
    ASSERT_EQ(got[i].pages.size(), 1u);
    const std::string& page = got[i].pages[0];
    // A null holds means the record has nothing for that query: the page must be an empty
    // searchset with "total":0 and no "entry" field.
    if (cases[i].holds != nullptr) {
      EXPECT_TRUE(holds(page, cases[i].holds)) << page;
    } else {
      EXPECT_TRUE(holds(page, "\"total\":0")) << page;
      EXPECT_FALSE(holds(page, "\"entry\"")) << page;
    }
  }
}

// With page=1 the observations span three pages. A cap of 10 or of exactly 3 reads them all and
// stays complete, since the third page has no next link. A cap of 2 keeps the two pages it read
// but marks the key incomplete.
TEST_F(FhirFetcherTest, FollowsNextLinksUpToThePageCap) {
  const struct {
    unsigned maxPages;
    bool complete;
    std::size_t pages;
    const char* failure;
  } cases[] = {
      {10, true, 3, ""},
      {3, true, 3, ""},
      {2, false, 2, "the record has more than 2 pages of them"},
  };
  // The ids expected on pages one, two and three, in the order the next links lead.
  const char* const order[] = {"\"id\":\"weight\"", "\"id\":\"pregnancy\"",
                               "\"id\":\"gestational-age\""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxPages);
    FhirFetchSettings settings = loopbackSettings();
    settings.maxPages = c.maxPages;
    const std::vector<FetchedPrefetch> got =
        fetch(settings, base("page=1"), {{"observations", "Observation?patient=example"}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].complete, c.complete);
    EXPECT_EQ(got[0].failure, c.failure);
    ASSERT_EQ(got[0].pages.size(), c.pages);
    for (std::size_t p = 0; p < c.pages; ++p)
      EXPECT_TRUE(holds(got[0].pages[p], order[p])) << got[0].pages[p];
  }
}

// The server delays 4000 ms against a budget of 300 ms. The call must return well within 3 s, with
// every key incomplete, without pages, and with the budget named in the reason.
TEST_F(FhirFetcherTest, TheBudgetEndsASlowRecordsKeys) {
  const Clock::time_point start = Clock::now();
  const std::vector<FetchedPrefetch> got =
      fetch(loopbackSettings(milliseconds(300)), base("delay=4000"),
            {{"conditions", kConditions}, {"allergies", kAllergies}});
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(got.size(), 2u);
  for (const FetchedPrefetch& r : got) {
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.pages.empty());
    EXPECT_EQ(r.failure, "the record's FHIR server did not answer within 300 ms");
  }
}

// Unlike the fetch budget, which marks keys incomplete, the call's deadline in ovCallBounds ends
// the whole fetch with ovBoundExceeded.
TEST_F(FhirFetcherTest, TheCallsDeadlineEndsTheFetch) {
  const ovCallBounds bounds(RequestLimits(), Clock::now() + milliseconds(300));
  const Clock::time_point start = Clock::now();
  EXPECT_THROW(
      fetch(loopbackSettings(), base("delay=4000"), {{"conditions", kConditions}}, kToken, bounds),
      ovBoundExceeded);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

// What the fetcher refuses to ask, and what it refuses to take: each key comes back incomplete
// with a reason, and never with the token in it.
TEST_F(FhirFetcherTest, RefusesWhatItMustNotAskOrTake) {
  const std::string here = server_->base();
  const std::string port = std::to_string(server_->port());
  // Defaults for the cases: the right token, plain http allowed, an 8 MiB page cap (8 << 20 =
  // 8388608 bytes) and no pages kept.
  const struct {
    const char* name;
    std::string fhirServer;
    std::string query;
    std::string token = kToken;
    bool allowHttp = true;
    std::size_t maxPageBytes = std::size_t{8} << 20;
    std::size_t pages = 0;
    std::string failure;
  } cases[] = {
      {"wrong token", here, kConditions, "not-the-token", true, 8u << 20, 0,
       "the record's FHIR server answered 401"},
      {"http without the loopback setting", here, kConditions, kToken, false, 8u << 20, 0,
       "the record's FHIR server address is not https"},
      {"a next link to another origin", here + "/_page=1,next=http%3A%2F%2Flocalhost%3A" + port,
       "Observation?patient=example", kToken, true, 8u << 20, 1,
       "the record's FHIR server linked their next page to another server"},
      {"an absolute query on another origin", here, "http://localhost:" + port + "/Patient/example",
       kToken, true, 8u << 20, 0, "its query is not on the record's FHIR server"},
      {"a query outside the base path", here + "/_page=5", "../Patient/example", kToken, true,
       8u << 20, 0, "its query is not on the record's FHIR server"},
      {"a query that makes no URL", here, "Condition?patient=two words", kToken, true, 8u << 20, 0,
       "its query does not make a URL"},
      {"a page over the size cap", here, kConditions, kToken, true, 200, 0,
       "the record's FHIR server sent a page larger than 200 bytes"},
      {"a failing resource type", here + "/_fail=Condition", kConditions, kToken, true, 8u << 20, 0,
       "the record's FHIR server answered 500"},
      {"an OperationOutcome answered with 200", here + "/_outcome=Condition", kConditions, kToken,
       true, 8u << 20, 0, "the record's FHIR server answered with an error (OperationOutcome)"},
      {"broken JSON", here + "/_garbage=Condition", kConditions, kToken, true, 8u << 20, 0,
       "the record's FHIR server answered with something other than FHIR JSON"},
      {"a redirect, not followed", here + "/_redirect=Condition", kConditions, kToken, true,
       8u << 20, 0, "the record's FHIR server answered 302"},
      {"no such resource", here, "Patient/nobody", kToken, true, 8u << 20, 0,
       "the record's FHIR server answered 404"},
      {"a token that would write a header", here, kConditions,
       std::string(kToken) + "\r\nX-Evil: 1", true, 8u << 20, 0,
       "the call's FHIR access token cannot be sent in a header"},
      {"no URL", "not a url", kConditions, kToken, true, 8u << 20, 0,
       "the record's FHIR server address is not a URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FhirFetchSettings settings = loopbackSettings();
    settings.allowHttpLoopback = c.allowHttp;
    settings.maxPageBytes = c.maxPageBytes;
    const std::vector<FetchedPrefetch> got =
        fetch(settings, c.fhirServer, {{"key", c.query}}, c.token);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].complete);
    EXPECT_EQ(got[0].failure, c.failure);
    EXPECT_EQ(got[0].pages.size(), c.pages);
    // No failure text may echo the token, not even the one carrying CR LF that was refused as a
    // header value.
    EXPECT_FALSE(holds(got[0].failure, kToken));
  }
  // A refused key does not stop the others.
  const std::vector<FetchedPrefetch> mixed =
      fetch(loopbackSettings(), here,
            {{"a", "http://localhost:" + port + "/Patient/example"}, {"b", "Patient/example"}});
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_FALSE(mixed[0].complete);
  EXPECT_TRUE(mixed[1].complete) << mixed[1].failure;
}

// HTTPS with a certificate the system does not trust: taken with it as the CA file, refused
// without.
TEST(FhirFetcherTls, TrustsTheOutboundCaFileOnly) {
  std::string why;
  if (!FhirServerProcess::available(why)) GTEST_SKIP() << why;
  if (std::string(QUORVEL_OPENSSL).empty()) GTEST_SKIP() << "no openssl program";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fhir-tls-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make = std::string(QUORVEL_OPENSSL) +
                           " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                           key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  {
    FhirServerProcess server(kToken, {"--cert", cert, "--key", key});
    ASSERT_EQ(server.base().substr(0, 8), "https://");
    FhirFetchSettings settings;
    settings.budget = kAmple;
    settings.caFile = cert;
    FhirPrefetchFetcher trusting(settings);
    const auto got =
        trusting.fetch(server.base(), kToken, {{"patient", "Patient/example"}}, ovCallBounds());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].complete) << got[0].failure;

    // The same settings without a CA file fall back to the system's trust, which does not hold
    // this certificate, so the connection fails.
    settings.caFile.clear();
    FhirPrefetchFetcher system(settings);
    const auto refused =
        system.fetch(server.base(), kToken, {{"patient", "Patient/example"}}, ovCallBounds());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].complete);
    EXPECT_TRUE(holds(refused[0].failure, "the record's FHIR server could not be reached"))
        << refused[0].failure;
  }
  std::filesystem::remove_all(dir);
}

// The daemon takes the options and starts its CDS service with the fetcher.
TEST(FhirFetcherOptions, TheDaemonStartsWithThem) {
  testing::DaemonProcess daemon(
      QUORVELD,
      {"--listen", "127.0.0.1:0", "--cds-data", QUORVEL_DEMO_STORE, "--cds-fhir-budget-ms", "500",
       "--cds-fhir-max-pages", "4", "--cds-fhir-allow-http-loopback", "--outbound-ca-file",
       QUORVEL_INTEROP_DIR "/package.json"});
  // The daemon starts with every FHIR option set, and a readable file given as the outbound CA
  // file is accepted at start. An unreadable path makes the program exit with code 64 and the
  // message checked below.
  EXPECT_EQ(testing::httpGet(daemon.address(), "/cds-services").status, 200);
  const auto refused = Quorvel_v4::testing::runProgram(
      QUORVELD, {"--cds-data", QUORVEL_DEMO_STORE, "--outbound-ca-file", "/nonexistent/ca.pem"});
  EXPECT_EQ(refused.code, 64);
  EXPECT_TRUE(holds(refused.err, "cannot read the outbound CA file")) << refused.err;
}

TEST(FhirFetcherOptions, DaemonOptionsSetTheFetcher) {
  // Defaults when only --cds-data is given: a 300 ms budget, 10 pages, no plain-http loopback and
  // no CA file.
  const DaemonOptions defaults = parseDaemonOptions({"--cds-data", "x.qvs"});
  ASSERT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.settings.cds.fhir.budget, milliseconds(300));
  EXPECT_EQ(defaults.settings.cds.fhir.maxPages, 10u);
  EXPECT_FALSE(defaults.settings.cds.fhir.allowHttpLoopback);
  EXPECT_EQ(defaults.settings.cds.outboundCaFile, "");

  // Both forms of option are accepted: "--cds-fhir-budget-ms 750" as two arguments and
  // "--cds-fhir-max-pages=3" as one.
  const DaemonOptions set =
      parseDaemonOptions({"--cds-data", "x.qvs", "--cds-fhir-budget-ms", "750",
                          "--cds-fhir-max-pages=3", "--cds-fhir-allow-http-loopback",
                          "--outbound-ca-file", QUORVEL_INTEROP_DIR "/package.json"});
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.settings.cds.fhir.budget, milliseconds(750));
  EXPECT_EQ(set.settings.cds.fhir.maxPages, 3u);
  EXPECT_TRUE(set.settings.cds.fhir.allowHttpLoopback);
  EXPECT_EQ(set.settings.cds.outboundCaFile, QUORVEL_INTEROP_DIR "/package.json");

  // The budget must lie inside a range that excludes 0 and 60001, and max pages must not be 0. The
  // --cds-fhir- options are refused without --cds-data. A CA file that cannot be read is refused
  // at parse time.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } wrong[] = {
      {{"--cds-data", "x.qvs", "--cds-fhir-budget-ms", "0"}, "--cds-fhir-budget-ms must be"},
      {{"--cds-data", "x.qvs", "--cds-fhir-budget-ms", "60001"}, "--cds-fhir-budget-ms must be"},
      {{"--cds-data", "x.qvs", "--cds-fhir-max-pages", "0"}, "--cds-fhir-max-pages must be"},
      {{"--cds-fhir-max-pages", "2"}, "the --cds-fhir- options need --cds-data"},
      {{"--cds-fhir-allow-http-loopback"}, "the --cds-fhir- options need --cds-data"},
      {{"--outbound-ca-file", "/nonexistent/ca.pem"}, "cannot read the outbound CA file"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.error);
    // The options are parsed a second time only to show the error text when the check fails.
    EXPECT_TRUE(holds(parseDaemonOptions(c.args).error, c.error))
        << parseDaemonOptions(c.args).error;
  }
}

}  // namespace
}  // namespace Quorvel_v4
