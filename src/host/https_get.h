// httpsGet: one bounded GET over HTTPS, for the daemon's own outbound calls (a trusted client's
// published key set).
//
// Only https URLs are fetched, redirects are not followed, the answer must be 200 and is cut off
// (a failure) past `maxBytes`, and the whole exchange past `timeout`. The peer is verified
// against the system's certificate authorities, or only against those of `caFile` when one is
// given. Blocks the calling thread for at most about `timeout`; safe from any thread. Never
// throws: a failure comes back with a short reason (never the body).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace Quorvel_v4 {

struct HttpsGetLimits {
  std::chrono::milliseconds timeout{5000};
  std::size_t maxBytes = 64 * 1024;
};

struct HttpsGetResult {
  bool ok = false;
  std::string body;   // when ok
  std::string error;  // when not
};

HttpsGetResult httpsGet(const std::string& url, const std::string& caFile,
                        const HttpsGetLimits& limits);

}  // namespace Quorvel_v4
