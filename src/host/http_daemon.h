// HttpDaemon: serves the HostApi over HTTP/1.1 on a listening socket, with libmicrohttpd's
// internal thread pool.
//
// Around every request it enforces what the API itself does not know about: the access token
// (when set, every request but a probe must carry "Authorization: Bearer TOKEN"; compared in
// constant time), the body size limit (413), bodies that cannot be documents (415), the per-request
// time limit (the connection's idle timeout, and the deadline for waiting on a pool thread and
// on a busy engine; 503 with Retry-After past it). With trusted CDS clients, the CDS Hooks
// resources take their signed JWTs instead of the token, and without a token only loopback
// clients reach the other resources. Engine calls run on a pool of their own while
// their connections wait, so health checks, metrics and every other resource are answered
// whatever the engines are doing. It logs one line per request and records the request in the
// metrics. With a TLS certificate in the settings every connection is TLS 1.2 or 1.3
// (kTlsPriorities); the key is held only while the server starts. Under /cds-services,
// browsers' cross-origin calls are answered as host/cds_cors.h says (a preflight needs no
// token). Starting raises ovException (a certificate or key that cannot be used among the
// reasons); the destructor stops at once.
// `shutdown` stops taking connections and makes /readyz answer 503, lets requests in progress
// finish for up to `grace`, then stops. `inFlight` and `lastActivity` may be read from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "host/access_log.h"
#include "host/cds_api.h"
#include "host/cds_client_trust.h"
#include "host/creator_registry.h"
#include "host/data_directories.h"
#include "host/listen_socket.h"
#include "host/metrics.h"
#include "host/tls_credentials.h"

namespace Quorvel_v4 {

struct DaemonSettings {
  std::string token;  // empty: no token is asked for
  std::size_t maxBody = 1 << 20;
  std::chrono::seconds requestTimeout{30};
  // What one request may ask of an engine (support/request_limits.h).
  RequestLimits limits;
  unsigned threads = 2;  // threads that run engine calls
  bool accessLog = true;
  // Where clients may open data files from; empty: anywhere the daemon can read.
  DataDirectories dataDirectories;
  // Creators, and servers of all creators together, alive at once (0: no limit).
  std::size_t maxCreators = 1024;
  std::size_t maxServers = 256;
  // The CDS Hooks service under /cds-services; off while it names no data file.
  CdsSettings cds;
  // Who may call the CDS Hooks service: with a trusted-clients file, its resources take the
  // clients' signed JWTs instead of the access token (host/cds_client_trust.h).
  CdsClientTrustSettings cdsClients;
  // The single-page workbench at "/" (host/workbench.h).
  bool workbench = false;
  // TLS on every resource, with the certificate and key these name (read when the daemon
  // starts), or ended by a proxy in front.
  TlsSettings tls;
};

class HttpDaemon {
 public:
  HttpDaemon(CreatorRegistry& creators, const DaemonSettings& settings, ListenSocket socket);
  ~HttpDaemon();
  HttpDaemon(const HttpDaemon&) = delete;
  HttpDaemon& operator=(const HttpDaemon&) = delete;

  void shutdown(std::chrono::milliseconds grace);

  std::int64_t inFlight() const;
  std::chrono::steady_clock::time_point lastActivity() const;
  const AccessLog& log() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether `given` equals `expected`, in a time that does not depend on where they differ.
bool tokenMatches(std::string_view given, std::string_view expected);

}  // namespace Quorvel_v4
