/*
 * Answers one CDS Hooks call. screenCall reads the call and settles the minimum card indicator. It
 * then builds the screening order, with codes resolved through `request`, runs that order through
 * the same `request`, and turns the findings into cards. The engine's information result is
 * checked for an Exception, and any references it could not find join the order's unmatched list.
 * answerHook turns a service-side ovBoundExceeded into an HTTP error.
 */
#include "cds/hook_answer.h"

#include "cds/hook_request.h"
#include "cds/report_findings.h"
#include "cds/screening_order.h"
#include "xml/xml_view.h"

namespace Quorvel_v4 {

namespace {

// The references the engine echoes as not present in the file, per section of its result
// information.
void addUnresolved(const ovXmlView::Element& xml, std::vector<std::string>& unmatched) {
  // Each pair maps a section of the information's Xml element to the word its line starts with: a
  // Drug element with reference R gives "Medication R: not in the knowledge file".
  static const std::pair<std::string_view, std::string_view> kSections[] = {
      {"Drug", "Medication"}, {"HealthIssues", "Condition"}, {"Allergy", "Allergy"}};
  for (const auto& [section, what] : kSections) {
    for (const ovXmlView::Element e : xml.child(section).elements()) {
      unmatched.push_back(std::string(what) + " " + std::string(e.attribute("reference")) +
                          ": not in the knowledge file");
    }
  }
}

ovHookAnswer screenCall(std::string_view body, std::string_view hook, const ovCodingMap& map,
                        CardIndicator siteMinimum, const ovXmlRequestFunction& request,
                        std::chrono::sys_days today, ovResolutionCache* cache,
                        const ovCallBounds& bounds, const WorkbenchLinks& links,
                        ovPrefetchFetcher* fetcher) {
  const HookRequest call = readHookRequest(body, hook, bounds, fetcher);
  CardIndicator minimum = siteMinimum;
  if (!call.minIndicator.empty()) {
    const std::optional<CardIndicator> asked = indicatorFromName(call.minIndicator);
    if (!asked) {
      throw ovHookError(400,
                        "the extension quorvel-min-indicator is not \"info\", \"warning\" or "
                        "\"critical\"");
    }
    // std::max keeps the higher of the two, so the extension can raise the site's minimum but
    // never lower it.
    minimum = std::max(minimum, *asked);
  }
  ovEngineCodeResolver resolver(request, cache);
  ScreeningOrder order = buildScreeningOrder(call, map, resolver, today, bounds);
  ovString information, result;
  // A false return and an Exception in the information both end the call with 500.
  if (!request(order.requestXml, information, result)) {
    throw ovHookError(500, "the engine could not screen the order");
  }
  const ovXmlView info = ovXmlView::read(information);
  if (info.root().child("Exception").isValid()) {
    throw ovHookError(500, "the engine could not screen the order");
  }
  addUnresolved(info.root().child("Xml"), order.unmatched);
  const ovXmlView answer = ovXmlView::read(result);
  // Checked again once the engine has answered, before findings are read and cards written.
  bounds.checkDeadline();
  const std::vector<ovFinding> findings = readFindings(answer.root().child("Interaction"), map);
  ovHookAnswer out;
  out.hookInstance = call.hookInstance;
  CardSettings settings{std::string(answer.root().attribute("buildID")), minimum, &bounds,
                        &order.items, links};
  out.json = writeCards(findings, order.unmatched, settings, &out.issued, order.notScreened,
                        call.gaps);
  return out;
}

}  // namespace

ovHookAnswer answerHook(std::string_view body, std::string_view hook, const ovCodingMap& map,
                        CardIndicator siteMinimum, const ovXmlRequestFunction& request,
                        std::chrono::sys_days today, ovResolutionCache* cache,
                        const ovCallBounds& bounds, const WorkbenchLinks& links,
                        ovPrefetchFetcher* fetcher) {
  // The service's own checks raise ovBoundExceeded; the engine's end is reported by `request`.
  try {
    return screenCall(body, hook, map, siteMinimum, request, today, cache, bounds, links, fetcher);
  } catch (const ovBoundExceeded& ended) {
    if (ended.kind() == ovBoundExceeded::Kind::kDeadline) {
      throw ovHookError(504, "the call ran past its time limit");
    }
    // Every bound kind other than the deadline becomes 422, with the bound's own message.
    throw ovHookError(422, ended.what());
  }
}

}  // namespace Quorvel_v4
