// The long options that run quorveld directly as an HTTP daemon:
//
//   --listen ADDRESS        HOST:PORT, [IPv6]:PORT or unix:PATH (default 127.0.0.1:8270)
//   --token TOKEN           access token every request must carry (or QUORVELD_TOKEN)
//   --token-file FILE       the same, read from the first line of FILE
//   --max-body BYTES        largest request body accepted (default 1048576)
//   --request-timeout SECS  per-request time limit (default 30); ends running engine calls
//   --limit NAME=VALUE      a request limit (support/request_limits.h; repeatable)
//   --data-dir DIR          clients may open files only inside DIR (repeatable; or
//                           QUORVELD_DATA_DIRS, separated by ':')
//   --threads N             threads running engine calls (default: processors, at least 2)
//   --max-creators N        creators alive at once (default 1024; 0: no limit)
//   --max-servers N         servers of all creators alive at once (default 256; 0: no limit)
//   --quiet                 no per-request log lines
//   --workbench             serve the web workbench at / (host/workbench.h)
//   --cds-data FILE         serve CDS Hooks under /cds-services, screening on FILE, with
//   --cds-customizing FILE  its customizing file, --cds-map FILE (the coding map),
//   --cds-min-indicator L   the least urgent card shown, and --cds-feedback FILE (the feedback
//   --cds-feedback FILE     store); the others need --cds-data
//   --cds-feedback-max-bytes BYTES  the feedback store's cap (default 1 GiB; 0: none)
//   --cds-feedback-max-age DAYS     days a feedback row is kept (default 400; 0: for ever);
//                                   both need --cds-feedback
//   --tls-cert FILE         serve TLS with this PEM certificate (chain) and
//   --tls-key FILE          its PEM key; both or neither; the files are read at start
//   --behind-tls-proxy      TLS ends at a proxy in front (not with --tls-cert); the three
//                           also from QUORVELD_TLS_CERT, QUORVELD_TLS_KEY and
//                           QUORVELD_BEHIND_TLS_PROXY=1
//   --cds-clients FILE      trusted CDS clients (host/cds_client_trust.h), with
//   --cds-public-url URL    the URL their tokens' aud names; --cds-jwks-cache-seconds N
//                           (default 300) and --cds-jwt-clock-skew SECONDS (default 30)
//   --cds-discovery-open    discovery needs no credential
//   --cds-fhir-budget-ms MS         time for fetching what a call lacks from the record's FHIR
//                                   server (default 300)
//   --cds-fhir-max-pages N          pages followed per prefetch key (default 10)
//   --cds-fhir-allow-http-loopback  plain http to a FHIR server on this machine (tests)
//   --outbound-ca-file FILE         PEM certificates trusted for outgoing HTTPS (default: the
//                                   system's store)
//   --cds-link-base URL     cards link to the workbench at URL (cds/workbench_link.h)
//   --cds-cors-origin ORIGIN  browser pages of ORIGIN may call the CDS service (repeatable;
//                           host/cds_cors.h); both need --cds-data
//   --help
//
// Each option takes its value as the next argument or after "=". Pure parsing except for reading
// the token file, the QUORVELD_ variables, and resolving the data directories; errors come back
// as a message, never thrown.
#pragma once

#include <string>
#include <vector>

#include "host/http_daemon.h"

namespace Quorvel_v4 {

struct DaemonOptions {
  std::string listen;
  DaemonSettings settings;
  bool help = false;
  std::string error;  // set when the command line is wrong
};

DaemonOptions parseDaemonOptions(const std::vector<std::string>& args);

// Settings of a daemon started without options (the activated server): the defaults, with the
// token from QUORVELD_TOKEN, the data directories from QUORVELD_DATA_DIRS and TLS from
// QUORVELD_TLS_CERT, QUORVELD_TLS_KEY and QUORVELD_BEHIND_TLS_PROXY when set. When a
// folder of QUORVELD_DATA_DIRS does not resolve, `error` (when not null) says so and the
// settings name no data directories.
DaemonSettings defaultDaemonSettings(std::string* error = nullptr);

// What is wrong with these TLS settings (a certificate without a key, or TLS both served and
// ended in front), or nothing.
std::string tlsOptionsProblem(const TlsSettings& tls);

// The text of --help, the request limits and their defaults included.
std::string daemonHelp();

}  // namespace Quorvel_v4
