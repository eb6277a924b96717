// CdsCors: which web pages may call the CDS Hooks service from a browser (cross-origin resource
// sharing), for records whose CDS client runs in the clinician's browser.
//
// Only the exact origins the daemon was given ("https://ehr.example.org", scheme, host and port)
// are allowed; none by default, and then the service answers nothing that CORS reads. For paths
// under /cds-services:
// - a preflight (OPTIONS) is answered before the access token is asked for, since browsers send
//   none with it: 204 with the allowed methods, headers and how long a browser may keep that,
//   for an allowed origin; 403 without any Access-Control header for any other request;
// - every other answer to an allowed origin carries Access-Control-Allow-Origin (the origin
//   echoed); every request but the preflight still needs the token.
// With origins configured, each answer says "Vary: Origin", since it depends on that header.
// Immutable once made; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"

namespace Quorvel_v4 {

class CdsCors {
 public:
  // `origins` as checked by originProblem.
  explicit CdsCors(std::vector<std::string> origins);

  bool enabled() const { return !origins_.empty(); }
  bool allows(std::string_view origin) const;

  // The answer to an OPTIONS request from `origin` (empty when the request named none).
  HttpAnswer preflight(std::string_view origin) const;
  // Adds what an ordinary answer to `origin` carries.
  void decorate(HttpAnswer& answer, std::string_view origin) const;

  // Why `origin` cannot be allowed (it is not "http(s)://host[:port]" in lower case, without a
  // path), or empty when it can.
  static std::string originProblem(std::string_view origin);

 private:
  std::vector<std::string> origins_;
};

}  // namespace Quorvel_v4
