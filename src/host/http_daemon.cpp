#include "host/http_daemon.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <optional>
#include <thread>
#include <vector>

#include "host/call_pool.h"
#include "host/fhir_prefetch_fetcher.h"
#include "host/header_value.h"
#include "host/cds_cors.h"
#include "host/host_api.h"
#include "host/request_watch.h"
#include "host/workbench.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

namespace {

using Clock = std::chrono::steady_clock;

// What one request collects while its body arrives, until it is logged.
struct RequestState {
  Clock::time_point start = Clock::now();
  std::string body;
  std::string accept;
  // An engine call's answer, made on a pool thread while the connection is suspended; `ready`
  // publishes it to the connection's thread.
  HttpAnswer pending;
  std::atomic<bool> ready{false};
  bool dispatched = false;
  std::size_t bytesIn = 0;
  bool answered = false;
  int status = 0;
  std::size_t bytesOut = 0;
  HostCall call = HostCall::kOther;
  FamilyLabel family = FamilyLabel::kNotEngine;
  std::string method;
  std::string path;
};

// Engine calls that may wait for a pool thread, per thread; past them the daemon answers 503 at
// once rather than let a queue grow that the request deadline would expire anyway.
constexpr std::size_t kCallsWaitingPerThread = 64;
// Threads that serve connections: they only read requests and write answers.
constexpr unsigned kConnectionThreads = 2;
// Descriptors kept back from connections for stores, logs and the listening socket.
constexpr rlim_t kDescriptorsKeptBack = 128;

// The connections served at once: as many as the descriptor limit leaves room for, so that
// idle clients cannot take the descriptors an Initialize needs to open its files.
unsigned connectionLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  if (limit.rlim_cur <= 2 * kDescriptorsKeptBack) return 16;
  return static_cast<unsigned>(std::min<rlim_t>(4096, limit.rlim_cur - kDescriptorsKeptBack));
}

// Whether a body of this content type can be a request document. Clients send XML, or nothing
// in particular: curl's --data gives form encoding, some libraries octet streams. The CDS Hooks
// service takes JSON.
bool acceptableBody(const char* contentType, bool json) {
  if (contentType == nullptr) return true;
  std::string type(contentType);
  type.resize(std::min(type.find(';'), type.size()));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
    type.pop_back();
  for (char& c : type)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (json) return type.empty() || type == "application/json" || type == "application/fhir+json";
  for (const std::string_view accepted :
       {"", "application/xml", "text/xml", "text/plain", "application/octet-stream",
        "application/x-www-form-urlencoded"}) {
    if (type == accepted) return true;
  }
  return false;
}

// What the header fields of a request say about its framing and its host, gathered in one pass.
struct HeaderCheck {
  std::size_t hosts = 0;
  std::size_t lengths = 0;
  std::string_view length;
  bool conflictingLengths = false;
  bool transferEncoding = false;
  bool onlyChunked = true;
  bool malformed = false;  // a NUL, or a blank in a field name
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind /*kind*/, const char* key, std::size_t keySize,
                         const char* value, std::size_t valueSize) {
  auto& check = *static_cast<HeaderCheck*>(cls);
  const std::string_view name(key, keySize);
  const std::string_view text(value != nullptr ? value : "", value != nullptr ? valueSize : 0);
  if (name.find_first_of(std::string_view(" \t\0", 3)) != std::string_view::npos ||
      text.find('\0') != std::string_view::npos) {
    check.malformed = true;
  } else if (equalsIgnoringCase(name, "Host")) {
    ++check.hosts;
  } else if (equalsIgnoringCase(name, "Content-Length")) {
    if (check.lengths++ > 0 && trimmedHeaderValue(text) != check.length) check.conflictingLengths = true;
    check.length = trimmedHeaderValue(text);
  } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
    check.transferEncoding = true;
    if (!equalsIgnoringCase(trimmedHeaderValue(text), "chunked")) check.onlyChunked = false;
  }
  return MHD_YES;
}

// The status and message that refuse a request whose fields HTTP/1.1 says must not be served, or
// 0. Framing that two parties could read differently (two lengths, a length beside chunks, a
// coding the library does not undo) is what lets a request hide inside another on its way
// through a proxy; a NUL would cut a value short where the text goes on.
std::pair<int, std::string_view> refusedHeaders(MHD_Connection* connection,
                                                std::string_view version) {
  HeaderCheck check;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &collectHeader, &check);
  if (check.malformed) return {400, "malformed header field"};
  if (check.hosts > 1 || (check.hosts == 0 && version == MHD_HTTP_VERSION_1_1))
    return {400, "exactly one Host header field is required"};
  if (check.conflictingLengths) return {400, "conflicting Content-Length fields"};
  if (check.transferEncoding && !check.onlyChunked)
    return {501, "only the chunked transfer coding is supported"};
  if (check.transferEncoding && check.lengths > 0)
    return {400, "Content-Length and Transfer-Encoding together"};
  return {0, {}};
}

std::string remoteAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "unknown";
  const sockaddr* address = info->client_addr;
  char host[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, host,
                sizeof host);
    return host;
  }
  if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, host,
                sizeof host);
    return host;
  }
  return address->sa_family == AF_UNIX ? "unix" : "unknown";
}

}  // namespace

struct HttpDaemon::Impl {
  Impl(CreatorRegistry& creators, const DaemonSettings& s, ListenSocket socket)
      : settings(s),
        listen(std::move(socket)),
        log(s.accessLog),
        readiness(s.dataDirectories.folders()),
        api(creators, metrics, &readiness),
        watch(s.requestTimeout),
        pool(std::max(1u, s.threads), kCallsWaitingPerThread * std::max(1u, s.threads)) {
    if (!s.cds.dataFile.empty()) {
      cds = std::make_unique<CdsApi>(s.cds, std::max(1u, s.threads), metrics, log);
      FhirFetchSettings fhir = s.cds.fhir;
      fhir.caFile = s.cds.outboundCaFile;
      cds->setPrefetchFetcher(std::make_shared<FhirPrefetchFetcher>(std::move(fhir)));
    }
    if (cds && !s.cdsClients.clientsFile.empty()) {
      clientTrust =
          std::make_unique<CdsClientTrust>(s.cdsClients, s.cds.outboundCaFile, metrics, log);
    }
    if (s.workbench) workbench = std::make_unique<Workbench>(s.dataDirectories);
  }

  // The origin of a browser's request, or "" when it named none.
  std::string_view origin(MHD_Connection* connection) const {
    const char* given = header(connection, "Origin");
    return given != nullptr ? given : "";
  }

  // The CDS Hooks service and the workbench answer their own paths; the host interface
  // everything else. A browser that asks for a page nothing serves gets the workbench's
  // not-found view rather than a JSON error.
  HttpAnswer route(const HttpRequest& request) {
    if (cds && CdsApi::serves(request.path)) return cds->handle(request);
    if (workbench && Workbench::serves(request.path)) return workbench->handle(request);
    HttpAnswer answer = api.handle(request);
    if (workbench && answer.status == 404 && request.method == "GET" &&
        request.accept.find("text/html") != std::string_view::npos) {
      return workbench->missingPage();
    }
    return answer;
  }

  // The workbench's page, script and style sheet hold no data; the page asks for the token.
  bool needsNoToken(std::string_view method, std::string_view path) const {
    return workbench && Workbench::isPublic(method, path);
  }

  const char* header(MHD_Connection* connection, const char* name) const {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  }

  bool authorized(MHD_Connection* connection) const {
    // Trusted CDS clients may let the daemon listen beyond this machine without a token; the
    // resources they have no credential for then stay with local clients.
    if (settings.token.empty()) return !clientTrust || listen.isLocal();
    const char* given = header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    constexpr std::string_view kScheme = "Bearer ";
    if (given == nullptr) return false;
    const std::string_view value(given);
    if (value.size() <= kScheme.size() || value.substr(0, kScheme.size()) != kScheme) return false;
    return tokenMatches(value.substr(kScheme.size()), settings.token);
  }

  // The refusal of a request for its credential, or nothing when it may go on. With trusted
  // CDS clients the CDS Hooks resources take their JWTs and nothing else (the access token is
  // the XML interface's); discovery may be open to all.
  std::optional<HttpAnswer> refusedCredential(MHD_Connection* connection,
                                              const RequestState& state) const {
    // The probes tell only whether the daemon lives and takes work; an orchestrator asks them
    // without any credential (and without a way to keep one secret in its manifest).
    if (HostApi::isProbe(state.method, state.path)) return std::nullopt;
    const bool toCds = cds && CdsApi::serves(state.path);
    if (toCds && settings.cdsClients.discoveryOpen && isCdsDiscovery(state.method, state.path))
      return std::nullopt;
    if (toCds && clientTrust) {
      switch (clientTrust->check(header(connection, MHD_HTTP_HEADER_AUTHORIZATION), state.path)) {
        case CdsClientTrust::Verdict::kAccepted:
          return std::nullopt;
        case CdsClientTrust::Verdict::kUnavailable:
          return errorAnswer("", 503, "server busy");
        case CdsClientTrust::Verdict::kRefused:
          break;
      }
      // The reason is logged; the client learns nothing that would help it forge a token.
      return errorAnswer("", 401, "unauthorized");
    }
    if (needsNoToken(state.method, state.path) || authorized(connection)) return std::nullopt;
    const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    return errorAnswer(accept != nullptr ? accept : "", 401, "access token required");
  }

  static RequestWatch::Connection* watched(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<RequestWatch::Connection*>(info->socket_context);
  }

  MHD_Result send(MHD_Connection* connection, RequestState& state, HttpAnswer answer) {
    // A connection the watch has cut off already has its answer.
    if (!watch.arrived(watched(connection))) return MHD_NO;
    // A preflight's answer carries its own; every other answer of the CDS service says which
    // browser pages may read it.
    if (cds && CdsApi::serves(state.path) && state.method != "OPTIONS")
      cors.decorate(answer, origin(connection));
    auto* body = new std::string(std::move(answer.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); },
        body);
    if (response == nullptr) {
      delete body;
      return MHD_NO;
    }
    if (!answer.contentType.empty()) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    }
    for (const auto& [name, value] : answer.headers)
      MHD_add_response_header(response, name.c_str(), value.c_str());
    if (answer.status == 401) {
      MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer");
    }
    state.answered = true;
    state.status = answer.status;
    state.bytesOut = body->size();
    state.call = answer.call;
    state.family = answer.family;
    const MHD_Result r =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return r;
  }

  static HttpAnswer errorAnswer(std::string_view accept, int status, std::string_view message) {
    HttpAnswer answer = Quorvel_v4::errorAnswer(accept, status, message);
    // Every refusal that is not the client's fault passes once the daemon has caught up.
    if (status == 503) answer.headers.emplace_back("Retry-After", "1");
    return answer;
  }

  MHD_Result refuse(MHD_Connection* connection, RequestState& state, int status,
                    std::string_view message) {
    const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    return send(connection, state, errorAnswer(accept != nullptr ? accept : "", status, message));
  }

  // Runs an engine call on the pool while its connection waits, suspended, so that the threads
  // serving connections stay free for every other request. The wait for a pool thread counts
  // against the request's deadline like the wait for a busy engine does.
  MHD_Result dispatch(MHD_Connection* connection, RequestState& state) {
    if (!watch.arrived(watched(connection))) return MHD_NO;
    if (!pool.reserve()) return refuse(connection, state, 503, "server busy");
    state.dispatched = true;
    MHD_suspend_connection(connection);
    const Clock::time_point deadline = state.start + settings.requestTimeout;
    metrics.callQueued();
    pool.post(
        [this, connection, &state, deadline](CallPool::Turn turn) {
          metrics.callLeftQueue(turn == CallPool::Turn::kRun);
          if (turn == CallPool::Turn::kStopped) {
            state.pending = errorAnswer(state.accept, 503, "server stopping");
          } else if (turn == CallPool::Turn::kExpired) {
            state.pending = errorAnswer(state.accept, 503, "server busy");
          } else {
            HttpRequest request;
            request.method = state.method;
            request.path = state.path;
            request.body = state.body;
            request.accept = state.accept;
            request.deadline = deadline;
            request.limits = &settings.limits;
            try {
              state.pending = route(request);
            } catch (...) {
              state.pending = errorAnswer(state.accept, 500, "internal error");
            }
            metrics.callFinished();
          }
          state.ready.store(true, std::memory_order_release);
          MHD_resume_connection(connection);
        },
        deadline);
    return MHD_YES;
  }

  MHD_Result onRequest(MHD_Connection* connection, const char* url, const char* method,
                       const char* version, const char* upload, std::size_t* uploadSize,
                       void** context) {
    auto* state = static_cast<RequestState*>(*context);
    if (state == nullptr) {
      state = new RequestState;
      *context = state;
      state->method = method;
      state->path = url;
      inFlight.fetch_add(1, std::memory_order_relaxed);
      metrics.requestStarted();
      touch();
      // Refusals that need no body are sent before any of it is read.
      if (const auto [status, message] = refusedHeaders(connection, version); status != 0) {
        // Nothing after such a request on the same connection can be framed with confidence.
        const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
        HttpAnswer answer = errorAnswer(accept != nullptr ? accept : "", status, message);
        answer.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
        return send(connection, *state, std::move(answer));
      }
      const bool toCds = cds && CdsApi::serves(state->path);
      // Browsers send a preflight without the token, so it is answered before the token is
      // asked for; it reveals nothing but whether the origin may call.
      if (toCds && state->method == "OPTIONS")
        return send(connection, *state, cors.preflight(origin(connection)));
      if (auto refusal = refusedCredential(connection, *state))
        return send(connection, *state, std::move(*refusal));
      if (!acceptableBody(header(connection, MHD_HTTP_HEADER_CONTENT_TYPE), toCds)) {
        return refuse(
            connection, *state, 415,
            toCds ? "request bodies are JSON documents" : "request bodies are XML documents");
      }
      if (const char* length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        const std::string_view text(length);
        std::size_t declared = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), declared);
        if (error != std::errc() || declared > settings.maxBody) {
          return refuse(connection, *state, 413, "request body too large");
        }
        state->body.reserve(declared);
      }
      return MHD_YES;
    }
    if (*uploadSize > 0) {
      state->bytesIn += *uploadSize;
      if (state->body.size() + *uploadSize > settings.maxBody) {
        // A body without a declared length went past the limit. The library cannot answer
        // before the whole body is read, and reading an endless body would never end: the
        // connection is closed instead.
        state->status = 413;
        return MHD_NO;
      }
      state->body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (state->answered) return MHD_YES;
    if (state->dispatched) {
      // Called again once the pool resumed the connection; the answer is ready by then.
      if (!state->ready.load(std::memory_order_acquire)) return MHD_YES;
      return send(connection, *state, std::move(state->pending));
    }

    const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    state->accept = accept != nullptr ? accept : "";
    if (HostApi::callsEngine(state->method, state->path) ||
        (cds && CdsApi::callsEngine(state->method, state->path))) {
      return dispatch(connection, *state);
    }
    HttpRequest request;
    request.method = state->method;
    request.path = state->path;
    request.body = state->body;
    request.accept = state->accept;
    request.deadline = state->start + settings.requestTimeout;
    request.limits = &settings.limits;
    HttpAnswer answer;
    try {
      answer = route(request);
    } catch (...) {
      return refuse(connection, *state, 500, "internal error");
    }
    return send(connection, *state, std::move(answer));
  }

  void onCompleted(MHD_Connection* connection, void** context) {
    watch.awaitNext(watched(connection));
    auto* state = static_cast<RequestState*>(*context);
    if (state == nullptr) return;
    *context = nullptr;
    const auto duration = Clock::now() - state->start;
    // A request that got no answer (the client went away, or its body was cut off) is logged
    // but not counted as served.
    if (state->status != 0) metrics.record(state->call, state->family, state->status, duration);
    AccessRecord record;
    const std::string remote = remoteAddress(connection);
    record.remote = remote;
    record.method = state->method;
    record.path = state->path;
    record.status = state->status;
    record.call = state->call;
    record.family = state->family;
    record.bytesIn = state->bytesIn;
    record.bytesOut = state->bytesOut;
    record.duration = duration;
    log.request(record);
    delete state;
    metrics.requestFinished();
    touch();
    inFlight.fetch_sub(1, std::memory_order_relaxed);
  }

  // Suspended connections must all be resumed before the library stops: the pool answers every
  // call it holds, and the answers get a moment to be written before connections close.
  void stopPool() {
    pool.stop();
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (inFlight.load() > 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void touch() {
    lastActivity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

  DaemonSettings settings;
  ListenSocket listen;
  Metrics metrics;
  AccessLog log;
  Readiness readiness;
  HostApi api;
  std::unique_ptr<CdsApi> cds;             // when the daemon serves CDS Hooks
  CdsCors cors{settings.cds.corsOrigins};  // which browser pages may call it
  std::unique_ptr<Workbench> workbench;    // with --workbench
  // With trusted CDS clients: what their calls are checked with.
  std::unique_ptr<CdsClientTrust> clientTrust;
  RequestWatch watch;
  // Declared after everything its calls use, so that it stops (joining its threads) first.
  CallPool pool;
  MHD_Daemon* daemon = nullptr;
  std::atomic<std::int64_t> inFlight{0};
  std::atomic<Clock::rep> lastActivity{Clock::now().time_since_epoch().count()};
};

namespace {

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* upload, std::size_t* uploadSize,
                     void** context) {
  return static_cast<HttpDaemon::Impl*>(cls)->onRequest(connection, url, method, version, upload,
                                                        uploadSize, context);
}

void onCompleted(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode /*reason*/) {
  static_cast<HttpDaemon::Impl*>(cls)->onCompleted(connection, context);
}

// Every connection is watched for how long its requests take to arrive. Over TCP, answers are
// written whole, and a request-response protocol must not hold a small answer back waiting for
// more data to fill a segment: that would stall each answer by the peer's delayed
// acknowledgement.
void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
  auto& impl = *static_cast<HttpDaemon::Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    impl.watch.closed(static_cast<RequestWatch::Connection*>(*socketContext));
    *socketContext = nullptr;
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  *socketContext = impl.watch.opened(info->connect_fd);
  if (!impl.listen.isTcp()) return;
  const int on = 1;
  ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

HttpDaemon::HttpDaemon(CreatorRegistry& creators, const DaemonSettings& settings,
                       ListenSocket socket)
    : impl_(std::make_unique<Impl>(creators, settings, std::move(socket))) {
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
  // The server copies the certificate and key into its own TLS credentials while it starts, so
  // ours are wiped as soon as it has.
  std::optional<TlsCredentials> tls;
  std::vector<MHD_OptionItem> tlsOptions;
  if (settings.tls.on()) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
      throw ovException("this libmicrohttpd was built without TLS; --tls-cert cannot be served");
    tls.emplace(TlsCredentials::load(settings.tls));
    flags |= MHD_USE_TLS;
    const auto text = [](MHD_OPTION option, const char* value) {
      return MHD_OptionItem{option, 0, const_cast<char*>(value)};
    };
    tlsOptions = {text(MHD_OPTION_HTTPS_MEM_CERT, tls->certificate()),
                  text(MHD_OPTION_HTTPS_MEM_KEY, tls->key()),
                  text(MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities)};
  }
  tlsOptions.push_back({MHD_OPTION_END, 0, nullptr});
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Quorvel_v4::onRequest, impl_.get(),  //
      MHD_OPTION_LISTEN_SOCKET, impl_->listen.fd(),                     //
      MHD_OPTION_THREAD_POOL_SIZE, kConnectionThreads,                  //
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings.requestTimeout.count()),
      MHD_OPTION_CONNECTION_LIMIT, connectionLimit(),                      //
      MHD_OPTION_NOTIFY_COMPLETED, &Quorvel_v4::onCompleted, impl_.get(),  //
      MHD_OPTION_NOTIFY_CONNECTION, &onConnection, impl_.get(),            //
      MHD_OPTION_ARRAY, tlsOptions.data(),                                 //
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) throw ovException("the HTTP server could not be started");
}

HttpDaemon::~HttpDaemon() {
  if (impl_->daemon == nullptr) return;
  // Quiescing first hands the listening socket back, so that it is closed once, by its owner.
  MHD_quiesce_daemon(impl_->daemon);
  impl_->stopPool();
  MHD_stop_daemon(impl_->daemon);
}

void HttpDaemon::shutdown(std::chrono::milliseconds grace) {
  if (impl_->daemon == nullptr) return;
  // Connections kept open (a load balancer's) learn at once not to send new work.
  impl_->readiness.startDraining();
  // The listening socket stays ours; new connections wait in its queue until it closes.
  MHD_quiesce_daemon(impl_->daemon);
  const auto until = Clock::now() + grace;
  while (impl_->inFlight.load() > 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  impl_->stopPool();
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
}

std::int64_t HttpDaemon::inFlight() const {
  return impl_->inFlight.load();
}

std::chrono::steady_clock::time_point HttpDaemon::lastActivity() const {
  return Clock::time_point(Clock::duration(impl_->lastActivity.load()));
}

const AccessLog& HttpDaemon::log() const {
  return impl_->log;
}

bool tokenMatches(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  // Every byte of the given text is compared, against the expected one cycled, so the time
  // depends only on the given length.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  return difference == 0;
}

}  // namespace Quorvel_v4
