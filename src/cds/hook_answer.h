// answerHook: one CDS Hooks call answered end to end, independent of the transport.
//
// The call is read (readHookRequest), turned into an Interaction request whose codes are resolved
// through `request` (buildScreeningOrder), screened by the same `request`, and its findings
// written as cards (writeCards). The minimum indicator is the site's, raised (never lowered) by
// the call's "quorvel-min-indicator" extension. What the engine itself could not find (a
// reference the knowledge file lacks, echoed in its result information) is listed with what the
// order could not match.
//
// Raises ovHookError: 400 or 412 for the call (see hook_request.h), 500 when the engine did not
// answer the screening.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cds/card_writer.h"
#include "cds/coding_map.h"
#include "cds/engine_code_resolver.h"

namespace Quorvel_v4 {

struct ovHookAnswer {
  std::string json;                // the CDS Hooks response
  std::vector<IssuedCard> issued;  // the cards in it
  std::string hookInstance;
};

// `cache`, when given, keeps the code resolutions of `request`'s knowledge file between calls.
ovHookAnswer answerHook(std::string_view body, std::string_view hook, const ovCodingMap& map,
                        CardIndicator siteMinimum, const ovXmlRequestFunction& request,
                        std::chrono::sys_days today, ovResolutionCache* cache = nullptr);

}  // namespace Quorvel_v4
