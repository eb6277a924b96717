/*
 * Routes the daemon's HTTP requests to probes, metrics, creators and their servers, and turns each
 * outcome into an HttpAnswer. handle splits the path into at most five segments and picks a
 * HostCall and its allowed methods from the segment count. It answers 404 or 405 before looking up
 * any creator, then finds the creator (and for xml or binary the server) and hands off to a
 * helper. Exchange carries the request, the answer being built and the envelope format taken from
 * Accept. Its error and envelope move the answer out, so an Exchange gives out one answer.
 */
#include "host/host_api.h"

#include <array>
#include <memory>
#include <optional>

#include "host/response_envelope.h"

namespace Quorvel_v4 {
namespace {

// Up to five path segments after the leading "/"; more, or empty segments, match nothing.
struct Route {
  std::array<std::string_view, 5> segment;
  std::size_t count = 0;
};

// "/creators/a/servers" gives three segments; "/" gives a route of zero segments; "/creators//x"
// and "/creators/" give nothing, for the empty segment and the trailing slash.
std::optional<Route> splitPath(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  Route route;
  while (!path.empty()) {
    // Checked before storing, so a sixth segment makes the path unmatched rather than writing past
    // the array.
    if (route.count == route.segment.size()) return std::nullopt;
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty()) return std::nullopt;
    route.segment[route.count++] = part;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) return std::nullopt;  // a trailing "/"
  }
  return route;
}

bool acceptsAny(std::string_view accept, std::initializer_list<std::string_view> types) {
  // A plain substring search with no parsing of parameters, so "application/xml;q=0" still counts
  // as naming XML.
  for (const std::string_view type : types)
    if (accept.find(type) != std::string_view::npos) return true;
  return false;
}

EnvelopeFormat formatFor(std::string_view accept) {
  // An empty or absent Accept gets JSON; only a named XML type switches to XML.
  return acceptsAny(accept, {"application/xml", "text/xml"}) ? EnvelopeFormat::kXml
                                                             : EnvelopeFormat::kJson;
}

class Exchange {
 public:
  Exchange(const HttpRequest& request, HostCall call) : request_(request) {
    answer_.call = call;
    format_ = formatFor(request.accept);
  }

  // Moves the answer out; the Exchange is spent afterwards.
  HttpAnswer error(int status, std::string_view message) {
    answer_.status = status;
    answer_.contentType = contentType(format_);
    answer_.body = errorBody(format_, message);
    return std::move(answer_);
  }

  HttpAnswer methodNotAllowed(std::string_view allowed) {
    // The header lists the route's methods as they are written in handle, for example "GET, HEAD,
    // DELETE".
    answer_.headers.emplace_back("Allow", allowed);
    return error(405, "method not allowed");
  }

  HttpAnswer envelope(int status, ResponseEnvelope& envelope) {
    answer_.status = status;
    answer_.contentType = contentType(format_);
    answer_.body = envelope.finish();
    return std::move(answer_);
  }

  ResponseEnvelope start(std::string_view method, const HostResult& result) const {
    return ResponseEnvelope(format_, method, result);
  }

  HttpAnswer& answer() { return answer_; }
  const HttpRequest& request() const { return request_; }

 private:
  // Held by reference: an Exchange must not outlive the HttpRequest it was made from.
  const HttpRequest& request_;
  HttpAnswer answer_;
  EnvelopeFormat format_;
};

// Bypasses the envelope; used for the probes and the metrics text.
HttpAnswer plainText(HostCall call, std::string_view contentType, std::string body) {
  HttpAnswer answer;
  answer.call = call;
  answer.contentType = contentType;
  answer.body = std::move(body);
  return answer;
}

bool isGet(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

// Whether `method` is one of the comma-separated methods of `allowed`.
bool allows(std::string_view allowed, std::string_view method) {
  // Splits only on ", " exactly: for "GET, HEAD, DELETE" and "HEAD", "GET" fails, the prefix is
  // dropped to "HEAD, DELETE", and "HEAD" matches.
  while (!allowed.empty()) {
    const std::size_t comma = allowed.find(", ");
    if (allowed.substr(0, comma) == method) return true;
    if (comma == std::string_view::npos) break;
    allowed.remove_prefix(comma + 2);
  }
  return false;
}

// A limit of the daemon's own: the client may try again once others have let go.
HttpAnswer tooMany(Exchange& x, std::string_view message) {
  x.answer().headers.emplace_back("Retry-After", "5");
  return x.error(429, message);
}

HttpAnswer createServer(Exchange& x, QuorvelCreator& creator) {
  x.answer().family = FamilyLabel::kInitialize;
  ovString information, guid;
  std::shared_ptr<QuorvelServer> server;
  const HostResult r = creator.CreateServer(x.request().body, information, guid, server);
  // The creator's limit is answered 429 before any envelope is built; otherwise 200 on success,
  // 403 when refused and 422 for any other failure.
  if (r.overLimit) return tooMany(x, "too many servers");
  ResponseEnvelope e = x.start("CreateServer", r);
  if (r.succeeded()) e.guid(guid);
  e.document("resultinfo", information);
  return x.envelope(r.succeeded() ? 200 : r.refused ? 403 : 422, e);
}

HttpAnswer obtainServer(Exchange& x, QuorvelCreator& creator, std::string_view guid) {
  std::shared_ptr<QuorvelServer> server;
  const HostResult r = creator.ObtainServer(guid, server);
  ResponseEnvelope e = x.start("ObtainServer", r);
  // An unknown guid still gets an envelope, with a null guid and status 404.
  if (server != nullptr) {
    e.guid(server->guid());
  } else {
    e.nullGuid();
  }
  return x.envelope(server != nullptr ? 200 : 404, e);
}

HttpAnswer releaseServer(Exchange& x, QuorvelCreator& creator, std::string_view guid) {
  const HostResult r = creator.ReleaseServer(guid);
  ResponseEnvelope e = x.start("ReleaseServer", r);
  // Always 200; how the release went travels only in the envelope.
  return x.envelope(200, e);
}

// The status of a call the engine answered: 504 when the deadline ended it, 422 when a request
// limit did, `otherwise` when neither.
int boundedStatus(const HostResult& r, int otherwise) {
  // timedOut is tested first, so a call both timed out and over a request limit gets 504.
  return r.timedOut ? 504 : r.overRequestLimit ? 422 : otherwise;
}

HttpAnswer busy(Exchange& x) {
  x.answer().headers.emplace_back("Retry-After", "1");
  return x.error(503, "server busy");
}

HttpAnswer requestXml(Exchange& x, QuorvelServer& server) {
  ovString information, result;
  const HostResult r = server.RequestXML(x.request().body, information, result,
                                         x.request().deadline, x.request().limits);
  // A busy server is answered 503 with Retry-After 1 before any family or envelope is set.
  if (r.busy) return busy(x);
  x.answer().family = familyOfResultInformation(information);
  ResponseEnvelope e = x.start("RequestXML", r);
  e.document("resultinfo", information).document("result", result);
  // A failed call is 500 even when it timed out; only a successful one goes through boundedStatus.
  return x.envelope(!r.succeeded() ? 500 : boundedStatus(r, 200), e);
}

HttpAnswer requestBinary(Exchange& x, QuorvelServer& server) {
  x.answer().family = FamilyLabel::kImage;
  ovString information;
  std::vector<unsigned char> bytes;
  const HostResult r = server.RequestBINARY(x.request().body, information, bytes,
                                            x.request().deadline, x.request().limits);
  if (r.busy) return busy(x);
  // "image/png" gets raw bytes; "image/png, application/json" gets an envelope, since naming any
  // envelope type wins.
  const bool raw =
      !acceptsAny(x.request().accept, {"application/json", "application/xml", "text/xml"}) &&
      acceptsAny(x.request().accept, {"application/octet-stream", "image/"});
  if (r.succeeded() && raw) {
    HttpAnswer& a = x.answer();
    a.status = 200;
    a.contentType = "application/octet-stream";
    a.body.assign(bytes.begin(), bytes.end());
    // With the body holding only image bytes, the result information travels percent-encoded in a
    // header.
    a.headers.emplace_back("Quorvel-Result-Info", percentEncode(information));
    return std::move(a);
  }
  ResponseEnvelope e = x.start("RequestBINARY", r);
  e.document("resultinfo", information);
  if (r.succeeded()) e.bytes("result", bytes);
  // Without a result information the engine itself failed; with one, it answered that no image
  // could be delivered and why.
  return x.envelope(boundedStatus(r, r.succeeded() ? 200 : information.empty() ? 500 : 422), e);
}

}  // namespace

bool HostApi::callsEngine(std::string_view method, std::string_view path) {
  if (method != "POST") return false;
  // Decided from the path's shape only: POST to /creators/{id}/servers, or any five-segment
  // /creators path whatever its third and fifth segments.
  const std::optional<Route> route = splitPath(path);
  return route && route->segment[0] == "creators" &&
         ((route->count == 3 && route->segment[2] == "servers") || route->count == 5);
}

bool HostApi::isProbe(std::string_view method, std::string_view path) {
  // Exact paths only; "/healthz/" is not a probe.
  return isGet(method) && (path == "/healthz" || path == "/readyz");
}

HostApi::HostApi(CreatorRegistry& creators, const Metrics& metrics, const Readiness* readiness)
    : creators_(creators), metrics_(metrics), readiness_(readiness) {}

HttpAnswer HostApi::handle(const HttpRequest& request) const {
  const std::optional<Route> route = splitPath(request.path);
  const std::string_view method = request.method;
  // Covers "/" and every path splitPath rejects.
  if (!route || route->count == 0)
    return Exchange(request, HostCall::kOther).error(404, "no such resource");
  const auto& s = route->segment;

  if (route->count == 1 && s[0] == "healthz") {
    if (!isGet(method)) return Exchange(request, HostCall::kHealthz).methodNotAllowed("GET, HEAD");
    return plainText(HostCall::kHealthz, "text/plain; charset=utf-8", "ok\n");
  }
  if (route->count == 1 && s[0] == "readyz") {
    if (!isGet(method)) return Exchange(request, HostCall::kReadyz).methodNotAllowed("GET, HEAD");
    // With no readiness given the daemon counts as ready.
    if (readiness_ == nullptr || readiness_->ready())
      return plainText(HostCall::kReadyz, "text/plain; charset=utf-8", "ok\n");
    HttpAnswer answer = plainText(HostCall::kReadyz, "text/plain; charset=utf-8", "not ready\n");
    answer.status = 503;
    return answer;
  }
  if (route->count == 1 && s[0] == "metrics") {
    if (!isGet(method)) return Exchange(request, HostCall::kMetrics).methodNotAllowed("GET, HEAD");
    // The Prometheus text exposition format, version 0.0.4.
    return plainText(HostCall::kMetrics, "text/plain; version=0.0.4; charset=utf-8",
                     metrics_.text(creators_.creatorCount(), creators_.serverCount()));
  }
  if (s[0] != "creators") return Exchange(request, HostCall::kOther).error(404, "no such resource");

  if (route->count == 1) {
    Exchange x(request, HostCall::kCreateCreator);
    // POST /creators makes a creator; add yields nothing at the creator limit (429), and any
    // exception becomes 500.
    if (method != "POST") return x.methodNotAllowed("POST");
    ovString id;
    try {
      std::optional<ovString> added = creators_.add();
      if (!added) return tooMany(x, "too many creators");
      id = std::move(*added);
    } catch (...) {
      return x.error(500, "no creator could be made");
    }
    // The Location path holds the id percent-encoded so it stays one path segment.
    x.answer().headers.emplace_back("Location", "/creators/" + percentEncode(id));
    x.answer().status = 201;
    x.answer().contentType = contentType(formatFor(request.accept));
    x.answer().body = formatFor(request.accept) == EnvelopeFormat::kJson
                          ? "{\"creator\":\"" + id + "\"}"
                          : "<Creator id=\"" + id + "\"/>";
    return std::move(x.answer());
  }

  // Every other resource belongs to one creator.
  const std::size_t n = route->count;
  // For three or more segments the third must be "servers"; "/creators/a/other" is 404 here.
  if (n >= 3 && s[2] != "servers")
    return Exchange(request, HostCall::kOther).error(404, "no such resource");
  HostCall call = HostCall::kOther;
  std::string_view allowed;
  if (n == 2) {
    call = HostCall::kReleaseCreator;
    allowed = "DELETE";
  } else if (n == 3) {
    call = HostCall::kCreateServer;
    allowed = "POST";
  } else if (n == 4) {
    // Any method other than DELETE maps to ObtainServer, so a POST still gets a 405 that carries
    // this route's call.
    call = method == "DELETE" ? HostCall::kReleaseServer : HostCall::kObtainServer;
    allowed = "GET, HEAD, DELETE";
  } else if (s[4] == "xml" || s[4] == "binary") {
    call = s[4] == "xml" ? HostCall::kRequestXML : HostCall::kRequestBINARY;
    allowed = "POST";
  } else {
    return Exchange(request, HostCall::kOther).error(404, "no such resource");
  }
  Exchange x(request, call);
  // The call is chosen before the method check, so 405 answers already carry the route's call.
  if (!allows(allowed, method)) return x.methodNotAllowed(allowed);

  if (n == 2) {
    // DELETE of a creator answers 204 with no body, or 404 when the id is unknown.
    if (!creators_.remove(s[1])) return x.error(404, "no such creator");
    x.answer().status = 204;
    return std::move(x.answer());
  }
  const std::shared_ptr<QuorvelCreator> creator = creators_.find(s[1]);
  if (creator == nullptr) return x.error(404, "no such creator");
  // Three and four segments end in this switch; only five-segment xml and binary requests fall
  // through.
  switch (call) {
    case HostCall::kCreateServer:
      return createServer(x, *creator);
    case HostCall::kObtainServer:
      return obtainServer(x, *creator, s[3]);
    case HostCall::kReleaseServer:
      return releaseServer(x, *creator, s[3]);
    default:
      break;
  }
  std::shared_ptr<QuorvelServer> server;
  // Only whether a server came back decides the 404; the returned result is not consulted.
  creator->ObtainServer(s[3], server);
  if (server == nullptr) return x.error(404, "no such server");
  return call == HostCall::kRequestXML ? requestXml(x, *server) : requestBinary(x, *server);
}

HttpAnswer errorAnswer(std::string_view accept, int status, std::string_view message) {
  // Looser than formatFor: any "xml" in Accept picks XML, so "application/xhtml+xml" gets XML here
  // but JSON from formatFor.
  const EnvelopeFormat format =
      accept.find("xml") != std::string_view::npos ? EnvelopeFormat::kXml : EnvelopeFormat::kJson;
  HttpAnswer answer;
  answer.status = status;
  answer.contentType = contentType(format);
  answer.body = errorBody(format, message);
  return answer;
}

}  // namespace Quorvel_v4
