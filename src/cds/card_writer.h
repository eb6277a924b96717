// writeCards: the CDS Hooks response ({"cards": [...]}) for the findings of one screening.
//
// One card per finding at or above the minimum indicator: a `uuid` of its own, a `summary`
// under 140 characters naming the drugs involved, a `detail` in Markdown with what the data says
// (severity, documentation, effect, mechanism, management, categories, advice, the warning
// text), the `indicator`, a `source` naming the knowledge file's build, and the
// `overrideReasons` a clinician may give. What the call held but could not be matched becomes
// one more info card listing it, shown whatever the minimum, since leaving it out would hide
// that something was not screened; so does what was not screened of the record (topic
// "not-screened", before it): the prefetch the record could not give (`gaps`, see
// hook_request.h) and the record data a request limit kept out. One card names both, the gaps
// first, since either way the clinician learns the same thing: the cards may not be all. Cards
// are ordered critical first, then warning, then info, and in the order of the findings within
// each.
//
// Cards act on the order where removing a draft order is plainly right: a drug-drug interaction,
// a duplicate (therapy or ingredient), an allergy or cross-sensitivity, or an interaction with a
// condition offers one suggestion per draft order involved, each deleting that MedicationRequest
// (with "selectionBehavior": "at-most-one"); the record's own medications are never suggested
// for removal, and the other kinds (doses, pregnancy, lactation, childbearing age, food) suggest
// nothing. With `settings.links` each finding's card links to its view in the workbench
// (workbench_link.h).
//
// Every text is escaped for Markdown in the detail and for JSON everywhere, so neither the data
// nor the call can change what the response says. Issued cards are reported to the caller (kind,
// indicator, drugs, the uuids of their suggestions) so that feedback on them can be counted and
// checked. With `settings.bounds` the call's
// deadline is checked every few cards; once passed, ovBoundExceeded is raised.
#pragma once

#include <string>
#include <vector>

#include "cds/coding_map.h"
#include "cds/report_findings.h"
#include "cds/screening_order.h"
#include "cds/workbench_link.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {

struct CardSettings {
  std::string buildId;  // the knowledge file's build identifier
  CardIndicator minimum = CardIndicator::kInfo;
  const ovCallBounds* bounds = nullptr;  // the call's, when its deadline is to be kept
  // The screened medications, whose draft orders cards may suggest removing; none when null.
  const std::vector<ScreeningOrder::Item>* items = nullptr;
  WorkbenchLinks links = {};
};

// What the service remembers of each card it issued, for feedback.
struct IssuedCard {
  std::string uuid;
  std::string kind;  // findingKindName, or "unmatched"
  CardIndicator indicator = CardIndicator::kInfo;
  std::string drugs;  // the drugs' names joined with " + ", the pair a site tunes
  std::vector<std::string> suggestions = {};  // the uuids of its suggestions
};

// The reasons a clinician may give for overriding a card, as codings of kOverrideReasonSystem.
inline constexpr const char* kOverrideReasonSystem = "urn:quorvel:override-reason";

std::string writeCards(const std::vector<ovFinding>& findings,
                       const std::vector<std::string>& unmatched, const CardSettings& settings,
                       std::vector<IssuedCard>* issued = nullptr,
                       const std::vector<ovNotScreened>& notScreened = {},
                       const std::vector<PrefetchGap>& gaps = {});

// `text` with every character a Markdown reader could take for markup within a line escaped
// with a backslash, and line breaks made spaces.
std::string escapeMarkdown(std::string_view text);

// `text` cut to at most `limit` characters (code points), ending in "…" when cut.
std::string shortened(std::string_view text, std::size_t limit);

}  // namespace Quorvel_v4
