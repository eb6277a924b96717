// answerHook: one CDS Hooks call answered end to end, independent of the transport.
//
// The call is read (readHookRequest), turned into an Interaction request whose codes are resolved
// through `request` (buildScreeningOrder), screened by the same `request`, and its findings
// written as cards (writeCards). The minimum indicator is the site's, raised (never lowered) by
// the call's "quorvel-min-indicator" extension. What the engine itself could not find (a
// reference the knowledge file lacks, echoed in its result information) is listed with what the
// order could not match.
//
// The call's bounds (the daemon's request limits and the call's deadline) are kept by the service
// as well as by the engine: the screening request is built within the limits (see
// screening_order.h: the record's data as far as it fits, the rest named in an info card), and
// the deadline is checked while the call is read, its codes resolved and its cards written.
//
// `fetcher`, when given, fetches from the record's FHIR server the prefetch the call lacks (see
// hook_request.h); what neither the call nor the fetcher gave is named in the not-screened card.
//
// Raises ovHookError: 400 or 412 for the call (see hook_request.h), 422 when its draft orders
// alone are more than a screening may take, 500 when the engine did not answer the screening,
// 504 once the deadline has passed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cds/card_writer.h"
#include "cds/coding_map.h"
#include "cds/engine_code_resolver.h"
#include "cds/prefetch_fetcher.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {

struct ovHookAnswer {
  std::string json;                // the CDS Hooks response
  std::vector<IssuedCard> issued;  // the cards in it
  std::string hookInstance;
};

// `cache`, when given, keeps the code resolutions of `request`'s knowledge file between calls.
// `request` runs the engine within the same bounds, or raises ovHookError when they end it.
// Cards suggest removing the call's draft orders where card_writer.h says so, and link to the
// workbench of `links` when it names one.
ovHookAnswer answerHook(std::string_view body, std::string_view hook, const ovCodingMap& map,
                        CardIndicator siteMinimum, const ovXmlRequestFunction& request,
                        std::chrono::sys_days today, ovResolutionCache* cache = nullptr,
                        const ovCallBounds& bounds = ovCallBounds(),
                        const WorkbenchLinks& links = {},
                        ovPrefetchFetcher* fetcher = nullptr);

}  // namespace Quorvel_v4
