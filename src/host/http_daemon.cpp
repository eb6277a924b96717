#include "host/http_daemon.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <thread>

#include "host/host_api.h"
#include "host/response_envelope.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

namespace {

using Clock = std::chrono::steady_clock;

// What one request collects while its body arrives, until it is logged.
struct RequestState {
  Clock::time_point start = Clock::now();
  std::string body;
  std::size_t bytesIn = 0;
  bool answered = false;
  int status = 0;
  std::size_t bytesOut = 0;
  HostCall call = HostCall::kOther;
  FamilyLabel family = FamilyLabel::kNotEngine;
  std::string method;
  std::string path;
};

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
      : settings(s), listen(std::move(socket)), log(s.accessLog), api(creators, metrics) {}

  const char* header(MHD_Connection* connection, const char* name) const {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  }

  bool authorized(MHD_Connection* connection) const {
    if (settings.token.empty()) return true;
    const char* given = header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    constexpr std::string_view kScheme = "Bearer ";
    if (given == nullptr) return false;
    const std::string_view value(given);
    if (value.size() <= kScheme.size() || value.substr(0, kScheme.size()) != kScheme) return false;
    return tokenMatches(value.substr(kScheme.size()), settings.token);
  }

  MHD_Result send(MHD_Connection* connection, RequestState& state, HttpAnswer answer) {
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

  MHD_Result refuse(MHD_Connection* connection, RequestState& state, int status,
                    std::string_view message) {
    const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    const std::string_view a = accept != nullptr ? accept : "";
    const EnvelopeFormat format =
        a.find("xml") != std::string_view::npos ? EnvelopeFormat::kXml : EnvelopeFormat::kJson;
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = contentType(format);
    answer.body = errorBody(format, message);
    return send(connection, state, std::move(answer));
  }

  MHD_Result onRequest(MHD_Connection* connection, const char* url, const char* method,
                       const char* upload, std::size_t* uploadSize, void** context) {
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
      if (!authorized(connection)) return refuse(connection, *state, 401, "access token required");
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

    const char* accept = header(connection, MHD_HTTP_HEADER_ACCEPT);
    HttpRequest request;
    request.method = state->method;
    request.path = state->path;
    request.body = state->body;
    request.accept = accept != nullptr ? accept : "";
    request.deadline = state->start + settings.requestTimeout;
    HttpAnswer answer;
    try {
      answer = api.handle(request);
    } catch (...) {
      return refuse(connection, *state, 500, "internal error");
    }
    return send(connection, *state, std::move(answer));
  }

  void onCompleted(MHD_Connection* connection, void** context) {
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

  void touch() {
    lastActivity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

  DaemonSettings settings;
  ListenSocket listen;
  Metrics metrics;
  AccessLog log;
  HostApi api;
  MHD_Daemon* daemon = nullptr;
  std::atomic<std::int64_t> inFlight{0};
  std::atomic<Clock::rep> lastActivity{Clock::now().time_since_epoch().count()};
};

namespace {

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* /*version*/, const char* upload, std::size_t* uploadSize,
                     void** context) {
  return static_cast<HttpDaemon::Impl*>(cls)->onRequest(connection, url, method, upload, uploadSize,
                                                        context);
}

void onCompleted(void* cls, MHD_Connection* connection, void** context,
                 MHD_RequestTerminationCode /*reason*/) {
  static_cast<HttpDaemon::Impl*>(cls)->onCompleted(connection, context);
}

// Answers are written whole, and a request-response protocol must not hold a small answer back
// waiting for more data to fill a segment: that would stall each answer by the peer's delayed
// acknowledgement.
void onConnection(void* /*cls*/, MHD_Connection* connection, void** /*socketContext*/,
                  MHD_ConnectionNotificationCode code) {
  if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  const int on = 1;
  ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

HttpDaemon::HttpDaemon(CreatorRegistry& creators, const DaemonSettings& settings,
                       ListenSocket socket)
    : impl_(std::make_unique<Impl>(creators, settings, std::move(socket))) {
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
  const bool tcp = impl_->listen.isTcp();
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Quorvel_v4::onRequest, impl_.get(),  //
      MHD_OPTION_LISTEN_SOCKET, impl_->listen.fd(),                     //
      MHD_OPTION_THREAD_POOL_SIZE, std::max(1u, settings.threads),      //
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings.requestTimeout.count()),
      MHD_OPTION_CONNECTION_LIMIT, 4096u,                                    //
      MHD_OPTION_NOTIFY_COMPLETED, &Quorvel_v4::onCompleted, impl_.get(),    //
      MHD_OPTION_NOTIFY_CONNECTION, tcp ? &onConnection : nullptr, nullptr,  //
      MHD_OPTION_END);
  if (impl_->daemon == nullptr) throw ovException("the HTTP server could not be started");
}

HttpDaemon::~HttpDaemon() {
  if (impl_->daemon == nullptr) return;
  // Quiescing first hands the listening socket back, so that it is closed once, by its owner.
  MHD_quiesce_daemon(impl_->daemon);
  MHD_stop_daemon(impl_->daemon);
}

void HttpDaemon::shutdown(std::chrono::milliseconds grace) {
  if (impl_->daemon == nullptr) return;
  // The listening socket stays ours; new connections wait in its queue until it closes.
  MHD_quiesce_daemon(impl_->daemon);
  const auto until = Clock::now() + grace;
  while (impl_->inFlight.load() > 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
