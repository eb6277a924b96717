// CdsApi: the daemon's CDS Hooks service, under /cds-services on the same listener, token and
// limits as the rest of its HTTP interface.
//
//   GET  /cds-services                         discovery: the order-select, order-sign and
//                                              patient-view services with their prefetch
//                                              templates (cds/prefetch_templates.h)
//   POST /cds-services/quorvel-order-select    a hook call (application/json); the cards
//   POST /cds-services/quorvel-order-sign
//   POST /cds-services/quorvel-patient-view
//   POST /cds-services/{id}/feedback           feedback on cards: counted in /metrics by kind
//                                              and outcome, and stored (cds/feedback.h) when the
//                                              daemon was given a feedback file; 200 once stored,
//                                              413 past the entries of a call, 422 past the
//                                              length of a text or for a suggestion the card
//                                              did not offer, 507 when the store is full
//                                              (counted in /metrics by reason; the store's
//                                              filling up is logged once, as it happens)
//
// It screens on ordinary engines of the host layer, opened once at start on the data file (and
// customizing file) the daemon was given, one per engine-call thread, so nothing is screened
// differently from the XML interface. Prefetch a call did not carry is fetched from the record's
// FHIR server through the ovPrefetchFetcher set on it, when the daemon has one and the call names
// the server and a token; what is not had is named in a card, never a refused call.
// Errors are JSON ({"error": ...}): 400 for a malformed call, 404 for an unknown service, 405
// for another method, 412 for draft orders that cannot be used, 422 past a request limit, 500
// when the engine could not screen, 503 when an engine stayed busy past the request's deadline,
// 504 when the call ran past it. A hook call keeps the request's limits and deadline
// (cds/hook_answer.h). Thread-safe (the fetcher must be too); construction raises ovException
// when the files, the coding map or the minimum indicator are wrong.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cds/coding_map.h"
#include "cds/engine_code_resolver.h"
#include "cds/feedback.h"
#include "cds/issued_cards.h"
#include "cds/prefetch_fetcher.h"
#include "host/access_log.h"
#include "host/fhir_prefetch_fetcher.h"
#include "host/host_api.h"
#include "host/metrics.h"

namespace Quorvel_v4 {

class QuorvelServer;

struct CdsSettings {
  std::string dataFile;         // empty: the service is off
  std::string customizingFile;  // optional
  std::string mapFile;          // optional: the built-in coding map otherwise
  std::string minIndicator = "info";
  std::string feedbackFile;  // optional: feedback is counted, not stored, without it
  FeedbackLimits feedbackLimits;
  // Fetching from the record's FHIR server what a call lacks (host/fhir_prefetch_fetcher.h);
  // caFile there is taken from outboundCaFile.
  FhirFetchSettings fhir;
  // PEM certificates trusted for the daemon's own outgoing HTTPS; empty: the system's store.
  std::string outboundCaFile;
  // Actionable cards and browser clients.
  std::string linkBase;  // a workbench's public address cards link to; empty: no links
  std::vector<std::string> corsOrigins;  // origins whose pages may call the service (cds_cors.h)
};

class CdsApi {
 public:
  // `metrics` counts cards and feedback; `log` receives an event when feedback cannot be stored
  // and when the store fills up.
  CdsApi(const CdsSettings& settings, unsigned engines, Metrics& metrics, const AccessLog& log);
  ~CdsApi();
  CdsApi(const CdsApi&) = delete;
  CdsApi& operator=(const CdsApi&) = delete;

  // Whether `path` is one of this service's.
  static bool serves(std::string_view path);
  // Whether handling it screens (runs an engine) and so belongs on the engine-call pool.
  static bool callsEngine(std::string_view method, std::string_view path);

  HttpAnswer handle(const HttpRequest& request);

  // What gets the prefetch a call lacks from the record's FHIR server; set once, before the
  // daemon serves (not synchronised with calls).
  void setPrefetchFetcher(std::shared_ptr<ovPrefetchFetcher> fetcher);

 private:
  HttpAnswer discovery() const;
  HttpAnswer call(const HttpRequest& request, std::string_view hook);
  HttpAnswer feedback(const HttpRequest& request, std::string_view service);

  ovCodingMap map_;
  CardIndicator minimum_ = CardIndicator::kInfo;
  std::vector<std::shared_ptr<QuorvelServer>> engines_;
  std::atomic<unsigned> next_{0};
  Metrics& metrics_;
  const AccessLog& log_;
  ovIssuedCards issued_;
  ovResolutionCache resolutions_;
  FeedbackLimits feedbackLimits_;
  WorkbenchLinks links_;
  std::unique_ptr<ovFeedbackStore> store_;  // when feedback is kept
  std::shared_ptr<ovPrefetchFetcher> fetcher_;  // when set
};

}  // namespace Quorvel_v4
