// FhirPrefetchFetcher: gets the prefetch a CDS Hooks call lacks from the record's FHIR server,
// over HTTPS with libcurl.
//
// One fetch runs all its queries at once on a multi handle of its own and ends when every key is
// had or its time is up: the budget (FhirFetchSettings::budget) or the call's deadline, whichever
// comes first. It follows a Bundle's `next` links up to the page cap, takes a page only up to its
// size cap, and never follows redirects. The token goes only to the FHIR server named by the
// call: a query or `next` link on another origin, or outside the server's base path, is not
// requested. Only https servers are asked, plain http only on loopback and only when the settings
// allow it (tests); TLS 1.2 at least, with the certificate checked. The environment's proxy
// settings (https_proxy, no_proxy) apply, except to loopback. The token is copied only into the
// call's request headers, which are scrubbed and freed when the call ends (libcurl's own buffers
// go with the call's easy handles); it is never logged nor written into a failure text.
//
// Thread-safe: each call takes a multi handle of its own from a pool and gives it back at the end,
// so the next call to the same server reuses its open connections (no new TCP and TLS handshakes)
// while no two calls ever use one handle at once. Construction initialises libcurl once for the
// process (thread-safe in the libcurl it is built against); raises ovException when the CA file
// it is given cannot be read.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cds/prefetch_fetcher.h"

namespace Quorvel_v4 {

struct FhirFetchSettings {
  // All queries of one call together; the call's deadline may end them sooner.
  std::chrono::milliseconds budget{300};  // --cds-fhir-budget-ms
  // Pages of one key, the first included; a key with more is incomplete.
  unsigned maxPages = 10;  // --cds-fhir-max-pages
  // One page's body; a larger one makes its key incomplete. A page of a few hundred resources
  // is well under a megabyte.
  std::size_t maxPageBytes = std::size_t{8} << 20;
  // Lets plain http reach 127.0.0.1, ::1 and localhost, for tests against a local server.
  bool allowHttpLoopback = false;  // --cds-fhir-allow-http-loopback
  // PEM certificates trusted for the FHIR server instead of the system's store; empty: the
  // system's store.
  std::string caFile;  // --outbound-ca-file
};

class FhirPrefetchFetcher : public ovPrefetchFetcher {
 public:
  explicit FhirPrefetchFetcher(FhirFetchSettings settings);
  ~FhirPrefetchFetcher() override;
  FhirPrefetchFetcher(const FhirPrefetchFetcher&) = delete;
  FhirPrefetchFetcher& operator=(const FhirPrefetchFetcher&) = delete;

  std::vector<FetchedPrefetch> fetch(std::string_view fhirServer, std::string_view accessToken,
                                     const std::vector<PrefetchQuery>& queries,
                                     const ovCallBounds& bounds) override;

  const FhirFetchSettings& settings() const { return settings_; }

 private:
  // A libcurl multi handle with its connection cache (CURLM, kept opaque here).
  struct Connections;
  std::unique_ptr<Connections> takeConnections();
  void giveBack(std::unique_ptr<Connections> connections);

  FhirFetchSettings settings_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connections>> idle_;  // guarded by poolMutex_
};

}  // namespace Quorvel_v4
