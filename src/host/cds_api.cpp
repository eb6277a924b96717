/*
 * Serves CDS Hooks under /cds-services: `handle` sends the path to discovery, a hook call or
 * feedback. The constructor reads the coding map, checks the link base and the minimum indicator,
 * and opens at least one engine on one shared Initialize document. A hook call picks an engine in
 * turn and gives `answerHook` a screening function that turns the engine's busy, timed-out and
 * over-limit results into `ovHookError` statuses. It then counts the issued cards, remembers them
 * in `issued_` and returns their JSON. Feedback is read, checked against `issued_`, stored when
 * there is a store, and only then counted per card kind and outcome.
 */
#include "host/cds_api.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cds/hook_answer.h"
#include "cds/hook_request.h"
#include "cds/prefetch_templates.h"
#include "host/quorvel_server.h"
#include "support/call_bounds.h"
#include "support/json_text.h"
#include "support/ov_exception.h"
#include "support/random_uuid.h"
#include "xml/escape.h"
#include "xml/reader.h"

namespace Quorvel_v4 {

namespace {

constexpr std::string_view kRoot = "/cds-services";

// The engine's error message in a result information: what a refused screening tells the record.
std::string limitText(const ovString& information) {
  // Reads `Exception/InternalError@errorMessage`; any missing step gives an empty message and so
  // the fallback text.
  const ovXML_Element root = parseXmlText(information);
  const ovString message =
      root.child("Exception").child("InternalError").attribute("errorMessage").value();
  std::string text(message);
  // Trailing line breaks are cut, so the message reads as one line in the JSON error.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text.empty() ? "the request goes beyond a request limit" : text;
}

struct Service {
  std::string_view id;
  std::string_view hook;
  std::string_view title;
  std::string_view description;
};

// Discovery lists the services in this order; `id` is the URL segment a call names, `hook` what
// `answerHook` is given.
constexpr Service kServices[] = {
    {"quorvel-order-select", "order-select", "Medication screening while ordering",
     "Screens the selected draft orders against each other, the other draft orders, the "
     "patient's active medications, conditions, allergies, pregnancy and breastfeeding, for "
     "interactions, duplicates and doses."},
    {"quorvel-order-sign", "order-sign", "Medication screening before signing",
     "Screens every draft order against each other, the patient's active medications, "
     "conditions, allergies, pregnancy and breastfeeding, for interactions, duplicates and "
     "doses."},
    {"quorvel-patient-view", "patient-view", "Medication screening when the chart opens",
     "Screens the patient's active medications against each other, the patient's conditions, "
     "allergies, pregnancy and breastfeeding, for interactions, duplicates and doses."},
};

HttpAnswer json(int status, std::string body) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "application/json";
  a.body = std::move(body);
  return a;
}

// The message is escaped as a JSON string, so any text may be passed.
HttpAnswer error(int status, std::string_view message) {
  std::string body = "{\"error\":";
  appendJsonString(body, message);
  body += '}';
  return json(status, std::move(body));
}

std::string readFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Throws when the file cannot be opened, and also when nothing is copied: `<<` from a streambuf
  // sets failbit when it inserts no characters, so an empty file is refused too.
  if (!(in && text << in.rdbuf()))
    throw ovException(std::string("cannot read the ") + what + " " + path);
  return text.str();
}

const Service* service(std::string_view id) {
  for (const Service& s : kServices) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace

CdsApi::CdsApi(const CdsSettings& settings, unsigned engines, Metrics& metrics,
               const AccessLog& log)
    : map_(settings.mapFile.empty()
               ? ovCodingMap::defaults()
               : ovCodingMap::fromJson(readFile(settings.mapFile, "coding map"))),
      metrics_(metrics),
      log_(log),
      feedbackLimits_(settings.feedbackLimits) {
  if (!settings.linkBase.empty()) {
    if (const std::string problem = linkBaseProblem(settings.linkBase); !problem.empty())
      throw ovException("--cds-link-base " + problem);
    // The workbench lists knowledge files by name, so links name the file by its name alone.
    links_ = {linkBaseOf(settings.linkBase),
              std::filesystem::path(settings.dataFile).filename().string()};
  }
  const std::optional<CardIndicator> minimum = indicatorFromName(settings.minIndicator);
  if (!minimum) throw ovException("--cds-min-indicator must be info, warning or critical");
  minimum_ = *minimum;
  // The paths are escaped into attributes of the Initialize document each engine is opened with.
  std::string initialize = "<Initialize><DataFile path=\"" + escapeXml(settings.dataFile) + "\"/>";
  if (!settings.customizingFile.empty()) {
    initialize += "<CustomizingFile path=\"" + escapeXml(settings.customizingFile) + "\"/>";
  }
  initialize += "</Initialize>";
  if (!settings.feedbackFile.empty())
    store_ = std::make_unique<ovFeedbackStore>(settings.feedbackFile, feedbackLimits_);
  // Zero engines still opens one, so the `% engines_.size()` in `call` never divides by zero.
  for (unsigned i = 0; i < std::max(1u, engines); ++i) {
    ovString response;
    std::shared_ptr<QuorvelServer> server =
        QuorvelServer::create(initialize, randomUuidText(), response);
    // The engine's response is part of the message, so the operator sees why the data file did not
    // open.
    if (!server) throw ovException("the CDS data file did not open: " + response);
    engines_.push_back(std::move(server));
  }
}

CdsApi::~CdsApi() = default;

void CdsApi::setPrefetchFetcher(std::shared_ptr<ovPrefetchFetcher> fetcher) {
  fetcher_ = std::move(fetcher);
}

bool CdsApi::serves(std::string_view path) {
  // The prefix must end at a path boundary: "/cds-services" and "/cds-services/x" match,
  // "/cds-servicesx" does not.
  return path.substr(0, kRoot.size()) == kRoot &&
         (path.size() == kRoot.size() || path[kRoot.size()] == '/');
}

bool CdsApi::callsEngine(std::string_view method, std::string_view path) {
  // Any POST with something after "/cds-services/", including feedback and unknown services; a
  // bare "/cds-services/" is not an engine call.
  return method == "POST" && serves(path) && path.size() > kRoot.size() + 1;
}

HttpAnswer CdsApi::handle(const HttpRequest& request) {
  // Assumes `serves(request.path)`; only then does the path start with kRoot.
  std::string_view rest = request.path.substr(kRoot.size());
  // One trailing slash is dropped: "/cds-services/" is discovery,
  // "/cds-services/quorvel-order-sign/" the service itself.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) {
    if (request.method != "GET" && request.method != "HEAD") {
      HttpAnswer a = error(405, "method not allowed");
      a.headers.emplace_back("Allow", "GET, HEAD");
      return a;
    }
    return discovery();
  }
  rest.remove_prefix(1);
  const std::size_t slash = rest.find('/');
  const Service* s = service(rest.substr(0, slash));
  if (s == nullptr) return error(404, "no such CDS service");
  // Only "/feedback" may follow an id; an unknown service or sub-path gets 404 before the method
  // is checked.
  if (slash != std::string_view::npos && rest.substr(slash) != "/feedback") {
    return error(404, "no such CDS service");
  }
  if (request.method != "POST") {
    HttpAnswer a = error(405, "method not allowed");
    a.headers.emplace_back("Allow", "POST");
    return a;
  }
  if (slash != std::string_view::npos) return feedback(request, s->id);
  return call(request, s->hook);
}

HttpAnswer CdsApi::discovery() const {
  std::string out = "{\"services\":[";
  for (std::size_t i = 0; i < std::size(kServices); ++i) {
    const Service& s = kServices[i];
    if (i > 0) out += ',';
    out += "{\"hook\":";
    appendJsonString(out, s.hook);
    out += ",\"id\":";
    appendJsonString(out, s.id);
    out += ",\"title\":";
    appendJsonString(out, s.title);
    out += ",\"description\":";
    appendJsonString(out, s.description);
    out += ",\"usageRequirements\":";
    appendJsonString(out,
                     "Send every prefetch key (null when the record found nothing). A key not "
                     "sent, and the further pages of a Bundle sent with a next link, are fetched "
                     "from the record's FHIR server when the call carries fhirServer and "
                     "fhirAuthorization; otherwise they are reported as not screened.");
    out += ",\"prefetch\":{";
    for (std::size_t k = 0; k < std::size(kPrefetchKeys); ++k) {
      if (k > 0) out += ',';
      appendJsonString(out, kPrefetchKeys[k].key);
      out += ':';
      appendJsonString(out, kPrefetchKeys[k].query);
    }
    out += "}}";
  }
  out += "]}";
  return json(200, std::move(out));
}

HttpAnswer CdsApi::call(const HttpRequest& request, std::string_view hook) {
  // Round-robin: only the counter needs to be atomic, and its wrap-around at the unsigned maximum
  // still gives a valid index.
  const std::shared_ptr<QuorvelServer>& engine =
      engines_[next_.fetch_add(1, std::memory_order_relaxed) % engines_.size()];
  // An engine still busy at the deadline ends the call with 503, whichever request met it; a
  // screening the deadline ended, with 504; one beyond a request limit, with 422.
  const ovXmlRequestFunction screen = [&](std::string_view text, ovString& information,
                                          ovString& result) {
    const HostResult r =
        engine->RequestXML(text, information, result, request.deadline, request.limits);
    if (r.busy) throw ovHookError(503, "server busy");
    if (r.timedOut) throw ovHookError(504, "the screening ran past the call's time limit");
    if (r.overRequestLimit) throw ovHookError(422, limitText(information));
    // Any other failure is reported as false, which `answerHook` turns into its own error.
    return r.succeeded();
  };
  // The service keeps the same limits and deadline while it reads the call and writes the cards.
  const ovCallBounds bounds(request.limits != nullptr ? *request.limits : RequestLimits(),
                            request.deadline);
  try {
    // Today's date in UTC, whole days since the system clock's epoch.
    const std::chrono::sys_days today =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    ovHookAnswer answer = answerHook(request.body, hook, map_, minimum_, screen, today,
                                     &resolutions_, bounds, links_, fetcher_.get());
    for (const IssuedCard& card : answer.issued)
      metrics_.cdsCardIssued(card.kind, indicatorName(card.indicator));
    // Kept so that later feedback can be checked against what was offered and counted by card
    // kind.
    issued_.remember(std::move(answer.issued));
    return json(200, std::move(answer.json));
  } catch (const ovHookError& e) {
    HttpAnswer a = error(e.status(), e.what());
    // Only 503 invites a retry, one second later.
    if (e.status() == 503) a.headers.emplace_back("Retry-After", "1");
    return a;
  }
}

HttpAnswer CdsApi::feedback(const HttpRequest& request, std::string_view service) {
  std::vector<FeedbackEntry> entries;
  try {
    // A refusal by `readFeedback` or `checkAcceptedSuggestions` is counted by its reason; an
    // `ovHookError` is answered without being counted.
    entries = readFeedback(request.body, feedbackLimits_);
    checkAcceptedSuggestions(entries, issued_);
  } catch (const ovFeedbackRefused& e) {
    metrics_.cdsFeedbackRefused(e.reason());
    return error(e.status(), e.what());
  } catch (const ovHookError& e) {
    return error(e.status(), e.what());
  }
  if (store_) {
    try {
      const FeedbackRecorded recorded = store_->record(service, entries, issued_);
      // Any outcome other than kStored means nothing was written; only kStoreFilled, when this
      // call fills the store, is logged.
      if (recorded != FeedbackRecorded::kStored) {
        metrics_.cdsFeedbackRefused("store_full");
        if (recorded == FeedbackRecorded::kStoreFilled) {
          log_.event("cds-feedback-store-full",
                     store_->path() + " reached its cap of " +
                         std::to_string(feedbackLimits_.maxStoreBytes) +
                         " bytes; feedback that does not fit is refused with 507 until old rows "
                         "expire or --cds-feedback-max-bytes is raised");
        }
        // 507 rather than 503: trying again soon does not help.
        return error(507, "the feedback store is full; nothing of the call was stored");
      }
    } catch (const ovException& e) {
      // The client learns that it failed; the operator learns why.
      log_.event("cds-feedback-not-stored", e.message());
      return error(500, "the feedback could not be stored");
    }
  }
  // Counted only once the feedback is accepted; a card that `issued_` no longer knows is counted
  // under the kind "unknown".
  for (const FeedbackEntry& e : entries) {
    const std::optional<IssuedCard> card = issued_.find(e.card);
    metrics_.cdsFeedback(card ? std::string_view(card->kind) : "unknown", e.outcome);
  }
  return json(200, "{}");
}

}  // namespace Quorvel_v4
