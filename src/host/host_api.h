// HostApi: the daemon's HTTP resources, mapped one to one onto the calls of the creator and
// server objects, independent of any HTTP library.
//
//   GET    /healthz                                   liveness: the process answers
//   GET    /readyz                                    readiness: 200, or 503 while not ready
//   GET    /metrics                                   Prometheus text
//   POST   /creators                                  a new creator
//   DELETE /creators/{creator}                        release a creator
//   POST   /creators/{creator}/servers                CreateServer (body: Initialize document)
//   GET    /creators/{creator}/servers/{guid}         ObtainServer
//   DELETE /creators/{creator}/servers/{guid}         ReleaseServer
//   POST   /creators/{creator}/servers/{guid}/xml     RequestXML (body: request document)
//   POST   /creators/{creator}/servers/{guid}/binary  RequestBINARY (body: image request)
//
// Results map to statuses: S_OK 200 (201 for a new creator, 204 for a released one); a failed
// Initialize 422, or 403 when it named a file outside the daemon's data directories; an image
// not delivered 422; a request beyond a request limit 422 (the envelope's result information
// names the limit); an engine that could not process a request 500; a server busy past the
// request's deadline 503; a call ended by the request's deadline 504; an unknown creator or server
// 404 (except for ReleaseServer, which succeeds for any GUID as the call does); the daemon's limit
// on creators or servers reached 429 (with Retry-After). The probes answer a fixed text and tell
// nothing about the daemon beyond their status; isProbe() says which requests they are, since they
// need no token. Paths arrive decoded; identifiers are matched exactly. Thread-safe; never throws
// for any input.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/call_labels.h"
#include "host/creator_registry.h"
#include "host/metrics.h"
#include "host/readiness.h"
#include "support/percent_encoding.h"
#include "support/request_limits.h"

namespace Quorvel_v4 {

struct HttpRequest {
  std::string_view method;
  std::string_view path;  // decoded, without the query
  std::string_view body;
  std::string_view accept;  // the Accept header, or empty
  // When an engine that is busy with other calls is given up on, and when a call that is
  // running is ended.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // The request limits engine calls run within; null: the defaults.
  const RequestLimits* limits = nullptr;
};

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  HostCall call = HostCall::kOther;
  FamilyLabel family = FamilyLabel::kNotEngine;
};

// An error answer outside the host interface's own exchanges (refusals of the daemon, the
// workbench's): the XML envelope when `accept` names any XML type, else JSON.
HttpAnswer errorAnswer(std::string_view accept, int status, std::string_view message);

class HostApi {
 public:
  // `readiness` (which must outlive this) decides /readyz; null: always ready.
  HostApi(CreatorRegistry& creators, const Metrics& metrics, const Readiness* readiness = nullptr);

  HttpAnswer handle(const HttpRequest& request) const;

  // Whether `method` on `path` asks a probe (GET or HEAD of /healthz or /readyz): answered to
  // anyone, since an orchestrator's probe carries no credential.
  static bool isProbe(std::string_view method, std::string_view path);

  // Whether handling `method` on `path` may run an engine (Initialize, or a request on a
  // server), and so may take long; every other resource is answered at once.
  static bool callsEngine(std::string_view method, std::string_view path);

 private:
  CreatorRegistry& creators_;
  const Metrics& metrics_;
  const Readiness* readiness_;
};


}  // namespace Quorvel_v4
