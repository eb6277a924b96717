#include "host/fhir_prefetch_fetcher.h"

#include <curl/curl.h>
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest a poll waits before the loop looks at the clock again; the budget ends a fetch,
// not a poll.
constexpr milliseconds kLongestPoll{50};
constexpr milliseconds kTimeoutMargin{1000};
// Idle multi handles kept for later calls, and the open connections each keeps: enough for the
// calls one daemon runs at once, each with at most its ten prefetch keys.
constexpr std::size_t kMostIdleHandles = 16;
constexpr long kMostConnectionsKept = 10;

struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Multi = std::unique_ptr<CURLM, MultiFree>;
using Easy = std::unique_ptr<CURL, EasyFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;

// Overwrites `size` bytes where the compiler cannot drop the stores as dead.
void scrub(char* data, std::size_t size) {
  volatile char* p = data;
  for (std::size_t i = 0; i < size; ++i)
    p[i] = 0;
}

// The request headers of one call, the token among them: scrubbed before they are freed.
class Headers {
 public:
  explicit Headers(std::string_view token) {
    list_ = curl_slist_append(nullptr, "Accept: application/fhir+json");
    if (!token.empty()) {
      std::string line = "Authorization: Bearer ";
      line += token;
      list_ = curl_slist_append(list_, line.c_str());
      scrub(line.data(), line.size());
    }
  }
  ~Headers() {
    for (curl_slist* item = list_; item != nullptr; item = item->next)
      scrub(item->data, std::strlen(item->data));
    curl_slist_free_all(list_);
  }
  Headers(const Headers&) = delete;
  Headers& operator=(const Headers&) = delete;
  curl_slist* list() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the token may go: the FHIR server's scheme, host, port and base path.
struct Origin {
  std::string scheme, host, port, path;  // path without a trailing '/'

  static std::optional<Origin> of(CURLU* url) {
    Origin o{lower(urlPart(url, CURLUPART_SCHEME)), lower(urlPart(url, CURLUPART_HOST)),
             urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT), urlPart(url, CURLUPART_PATH)};
    if (o.scheme.empty() || o.host.empty()) return std::nullopt;
    while (!o.path.empty() && o.path.back() == '/')
      o.path.pop_back();
    return o;
  }

  bool loopback() const { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

  // Whether `url` (already normalised by the URL parser: no dot segments) is on this origin and
  // under its base path.
  bool holds(CURLU* url) const {
    const std::optional<Origin> other = of(url);
    if (!other || other->scheme != scheme || other->host != host || other->port != port)
      return false;
    if (!urlPart(url, CURLUPART_USER).empty()) return false;
    return other->path.size() > path.size() && other->path.compare(0, path.size(), path) == 0 &&
           other->path[path.size()] == '/';
  }
};

// A header value travels as it is: a token with a control character or a blank would write
// further headers.
bool sendableToken(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// Whether `url` starts with a scheme ("https://..."), rather than being a path and query, which
// may hold "://" further on ("code=http://loinc.org|29463-7").
bool hasScheme(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == 0 || colon == std::string_view::npos) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// One key's road through its pages.
struct Transfer {
  std::size_t index = 0;  // into the queries and the results
  Easy easy;
  std::string body;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  bool active = false;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (t.body.size() + bytes > t.maxBytes) {
    t.tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t.body.append(data, bytes);
  return bytes;
}

std::string sizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// What a page says of itself: an error, or the `next` link when it is a Bundle with one.
struct PageReading {
  std::string failure;
  std::string next;
};

PageReading readPage(simdjson::dom::parser& parser, const std::string& body) {
  PageReading r;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) != simdjson::SUCCESS || !root.is_object()) {
    r.failure = "the record's FHIR server answered with something other than FHIR JSON";
    return r;
  }
  std::string_view type;
  if (root["resourceType"].get(type) != simdjson::SUCCESS) {
    r.failure = "the record's FHIR server answered with something other than FHIR JSON";
    return r;
  }
  if (type == "OperationOutcome") {
    r.failure = "the record's FHIR server answered with an error (OperationOutcome)";
    return r;
  }
  if (type != "Bundle") return r;
  simdjson::dom::array links;
  if (root["link"].get(links) != simdjson::SUCCESS) return r;
  for (simdjson::dom::element link : links) {
    std::string_view relation, url;
    if (link["relation"].get(relation) == simdjson::SUCCESS && relation == "next" &&
        link["url"].get(url) == simdjson::SUCCESS) {
      r.next = std::string(url);
      break;
    }
  }
  return r;
}

}  // namespace

struct FhirPrefetchFetcher::Connections {
  Multi multi;
};

std::unique_ptr<FhirPrefetchFetcher::Connections> FhirPrefetchFetcher::takeConnections() {
  {
    const std::lock_guard<std::mutex> lock(poolMutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Connections> c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<Connections>();
  c->multi.reset(curl_multi_init());
  if (!c->multi) return nullptr;
  curl_multi_setopt(c->multi.get(), CURLMOPT_MAXCONNECTS, kMostConnectionsKept);
  return c;
}

void FhirPrefetchFetcher::giveBack(std::unique_ptr<Connections> connections) {
  const std::lock_guard<std::mutex> lock(poolMutex_);
  if (idle_.size() < kMostIdleHandles) idle_.push_back(std::move(connections));
}

FhirPrefetchFetcher::~FhirPrefetchFetcher() = default;

FhirPrefetchFetcher::FhirPrefetchFetcher(FhirFetchSettings settings)
    : settings_(std::move(settings)) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!settings_.caFile.empty() && !std::ifstream(settings_.caFile))
    throw ovException("cannot read the outbound CA file " + settings_.caFile);
}

std::vector<FetchedPrefetch> FhirPrefetchFetcher::fetch(std::string_view fhirServer,
                                                        std::string_view accessToken,
                                                        const std::vector<PrefetchQuery>& queries,
                                                        const ovCallBounds& bounds) {
  bounds.checkDeadline();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = std::min(start + settings_.budget, bounds.deadline());
  std::vector<FetchedPrefetch> results(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i)
    results[i].key = queries[i].key;
  if (queries.empty()) return results;
  const auto failAll = [&](const std::string& why) {
    for (FetchedPrefetch& r : results)
      r.failure = why;
    return results;
  };

  const Url base(curl_url());
  if (!base ||
      curl_url_set(base.get(), CURLUPART_URL, std::string(fhirServer).c_str(), 0) != CURLUE_OK)
    return failAll("the record's FHIR server address is not a URL");
  const std::optional<Origin> origin = Origin::of(base.get());
  if (!origin || !urlPart(base.get(), CURLUPART_QUERY).empty() ||
      !urlPart(base.get(), CURLUPART_USER).empty())
    return failAll("the record's FHIR server address is not a base URL");
  const bool plainAllowed = settings_.allowHttpLoopback && origin->loopback();
  if (origin->scheme != "https" && !(origin->scheme == "http" && plainAllowed))
    return failAll("the record's FHIR server address is not https");
  if (!sendableToken(accessToken))
    return failAll("the call's FHIR access token cannot be sent in a header");

  const milliseconds allowed = std::chrono::duration_cast<milliseconds>(end - start);
  const std::string budgetText =
      "the record's FHIR server did not answer within " + std::to_string(allowed.count()) + " ms";
  const std::string baseText = urlPart(base.get(), CURLUPART_URL);
  const std::string baseWithSlash =
      baseText.empty() || baseText.back() != '/' ? baseText + "/" : baseText;

  // The URL a query or link asks for, normalised, when it is a URL on the FHIR server.
  struct Resolved {
    std::string url;
    bool parsed = false;  // a URL, on the server or not
  };
  const auto resolve = [&](const std::string& target) -> Resolved {
    const Url url(curl_url());
    const bool absolute = hasScheme(target);
    const std::string text =
        absolute ? target : baseWithSlash + (target.starts_with('/') ? target.substr(1) : target);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    if (!origin->holds(url.get())) return {"", true};
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return {urlPart(url.get(), CURLUPART_URL), true};
  };

  std::unique_ptr<Connections> connections = takeConnections();
  if (!connections) return failAll("the FHIR client could not start");
  CURLM* const multi = connections->multi.get();
  const Headers headers(accessToken);
  std::vector<Transfer> transfers(queries.size());
  simdjson::dom::parser parser;

  const auto begin = [&](Transfer& t, const std::string& url) {
    CURL* e = t.easy.get();
    t.body.clear();
    t.tooLarge = false;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_multi_add_handle(multi, e);
    t.active = true;
  };
  for (std::size_t i = 0; i < queries.size(); ++i) {
    Transfer& t = transfers[i];
    t.index = i;
    t.maxBytes = settings_.maxPageBytes;
    t.easy.reset(curl_easy_init());
    if (!t.easy) {
      results[i].failure = "the FHIR client could not start";
      continue;
    }
    CURL* e = t.easy.get();
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, plainAllowed ? "http,https" : "https");
    // The token is for the FHIR server alone; a redirect could take it anywhere.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "quorveld");
    // The loop below ends the fetch by the clock, so that a fetch the deadline cut short has
    // always reached the deadline; libcurl's own timeout only backs it up.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>((allowed + kTimeoutMargin).count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.maxPageBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Health data: nothing older than TLS 1.2.
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!settings_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings_.caFile.c_str());
    // A proxy of the environment (https_proxy, no_proxy) is used as libcurl does, but never for
    // a server on this machine.
    if (origin->loopback()) curl_easy_setopt(e, CURLOPT_PROXY, "");
    const Resolved query = resolve(queries[i].url);
    if (query.url.empty()) {
      results[i].failure = query.parsed ? "its query is not on the record's FHIR server"
                                        : "its query does not make a URL";
      continue;
    }
    begin(t, query.url);
  }

  // A finished page: kept, and the key's next page asked for, or the key settled.
  const auto settle = [&](Transfer& t, CURLcode code) {
    curl_multi_remove_handle(multi, t.easy.get());
    t.active = false;
    FetchedPrefetch& r = results[t.index];
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      r.failure =
          "the record's FHIR server sent a page larger than " + sizeText(settings_.maxPageBytes);
      return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      r.failure = budgetText;
      return;
    }
    if (code != CURLE_OK) {
      r.failure = std::string("the record's FHIR server could not be reached (") +
                  curl_easy_strerror(code) + ")";
      return;
    }
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      r.failure = "the record's FHIR server answered " + std::to_string(status);
      return;
    }
    PageReading page = readPage(parser, t.body);
    if (!page.failure.empty()) {
      r.failure = std::move(page.failure);
      return;
    }
    r.pages.push_back(std::move(t.body));
    if (page.next.empty()) {
      r.complete = true;
      return;
    }
    if (r.pages.size() >= settings_.maxPages) {
      r.failure =
          "the record has more than " + std::to_string(settings_.maxPages) + " pages of them";
      return;
    }
    const Resolved next = resolve(page.next);
    if (next.url.empty()) {
      r.failure = next.parsed ? "the record's FHIR server linked their next page to another server"
                              : "the record's FHIR server linked their next page with a broken URL";
      return;
    }
    begin(t, next.url);
  };

  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (Transfer& t : transfers) {
        if (t.active && t.easy.get() == message->easy_handle) {
          settle(t, message->data.result);
          break;
        }
      }
    }
    const bool anyActive =
        std::any_of(transfers.begin(), transfers.end(), [](const Transfer& t) { return t.active; });
    if (!anyActive) break;
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    const auto wait = std::min(kLongestPoll, std::chrono::ceil<milliseconds>(end - now));
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  bool unfinished = false;
  for (Transfer& t : transfers) {
    if (!t.active) continue;
    curl_multi_remove_handle(multi, t.easy.get());
    t.active = false;
    results[t.index].failure = budgetText;
    unfinished = true;
  }
  // A handle whose transfers were cut off keeps nothing worth reusing (libcurl closes such
  // connections); one whose transfers all ended keeps its connections for the next call.
  if (!unfinished) giveBack(std::move(connections));
  for (FetchedPrefetch& r : results) {
    if (!r.complete && r.failure.empty()) r.failure = budgetText;
    if (r.complete) r.failure.clear();
  }
  bounds.checkDeadline();
  return results;
}

}  // namespace Quorvel_v4
