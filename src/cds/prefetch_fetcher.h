// ovPrefetchFetcher: gets, from the record's own FHIR server, the prefetch a CDS Hooks call did
// not carry (a key the record left out, or the further pages of a Bundle it sent with a `next`
// link). The service asks once per call for everything it lacks; an implementation fetches the
// queries in parallel within its time budget and the call's deadline, follows `next` links up to
// its page cap, and reports per key what it got and, when not everything, why.
//
// The access token belongs to the call: an implementation uses it for that call's requests only,
// and never logs or keeps it. Thread-safe implementations may be shared by concurrent calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/call_bounds.h"

namespace Quorvel_v4 {

struct PrefetchQuery {
  std::string key;  // the prefetch key, as discovery names it ("conditions")
  // Relative to the FHIR server's base, the template with the call's context filled in
  // ("Condition?patient=123&clinical-status=active"); or an absolute URL on that server (the
  // `next` link of a page the record sent), which an implementation refuses on another origin.
  std::string url;
};

struct FetchedPrefetch {
  std::string key;
  // The JSON texts received, each one resource or one Bundle page, in the order fetched.
  std::vector<std::string> pages;
  // Every page was had: no `next` link is left unfollowed and nothing failed.
  bool complete = false;
  // When not complete: why, in words a clinician reads in a card after the key's name ("the
  // record's FHIR server did not answer in time"). Never holds the token.
  std::string failure;
};

class ovPrefetchFetcher {
 public:
  virtual ~ovPrefetchFetcher() = default;
  // One FetchedPrefetch per query, in the order of `queries`. `fhirServer` is the call's
  // `fhirServer` (the base URL), `accessToken` its `fhirAuthorization.access_token`. Never raises
  // for what the FHIR server does; raises ovBoundExceeded once `bounds`' deadline has passed.
  virtual std::vector<FetchedPrefetch> fetch(std::string_view fhirServer,
                                             std::string_view accessToken,
                                             const std::vector<PrefetchQuery>& queries,
                                             const ovCallBounds& bounds) = 0;
};

}  // namespace Quorvel_v4
