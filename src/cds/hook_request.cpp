#include "cds/hook_request.h"

#include <simdjson.h>

#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Quorvel_v4 {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

[[noreturn]] void malformed(const std::string& what) {
  throw ovHookError(400, what);
}

std::optional<element> field(const element& e, std::string_view key) {
  element value;
  if (!e.is_object() || e[key].get(value) != simdjson::SUCCESS || value.is_null()) {
    return std::nullopt;
  }
  return value;
}

// A string member; empty when absent. Another type where a string belongs fails the call.
std::string text(const element& e, std::string_view key) {
  const std::optional<element> value = field(e, key);
  if (!value) return {};
  std::string_view s;
  if (value->get_string().get(s) != simdjson::SUCCESS) {
    malformed("\"" + std::string(key) + "\" is not a string");
  }
  return std::string(s);
}

std::optional<double> number(const element& e, std::string_view key) {
  const std::optional<element> value = field(e, key);
  if (!value) return std::nullopt;
  double d;
  if (value->get_double().get(d) != simdjson::SUCCESS) {
    malformed("\"" + std::string(key) + "\" is not a number");
  }
  return d;
}

// The elements of an array member; none when absent.
std::vector<element> items(const element& e, std::string_view key) {
  std::vector<element> out;
  const std::optional<element> value = field(e, key);
  if (!value) return out;
  array a;
  if (value->get_array().get(a) != simdjson::SUCCESS) {
    malformed("\"" + std::string(key) + "\" is not an array");
  }
  for (const element item : a)
    out.push_back(item);
  return out;
}

FhirConcept codeableConcept(const element& e, std::string_view key) {
  FhirConcept c;
  const std::optional<element> value = field(e, key);
  if (!value) return c;
  if (!value->is_object()) malformed("\"" + std::string(key) + "\" is not a CodeableConcept");
  for (const element coding : items(*value, "coding")) {
    if (!coding.is_object()) malformed("a coding of \"" + std::string(key) + "\" is not an object");
    c.codings.push_back({text(coding, "system"), text(coding, "code"), text(coding, "display")});
  }
  c.text = text(*value, "text");
  return c;
}

std::optional<FhirQuantity> quantity(const element& e, std::string_view key) {
  const std::optional<element> value = field(e, key);
  if (!value) return std::nullopt;
  if (!value->is_object()) malformed("\"" + std::string(key) + "\" is not a Quantity");
  const std::optional<double> amount = number(*value, "value");
  if (!amount) return std::nullopt;
  return FhirQuantity{*amount, text(*value, "unit"), text(*value, "code")};
}

// The code of the first coding of a status concept ("clinicalStatus", "verificationStatus").
std::string statusCode(const element& resource, std::string_view key) {
  const FhirConcept c = codeableConcept(resource, key);
  return c.codings.empty() ? std::string() : c.codings.front().code;
}

// The resources a prefetch value or a bundle holds: a Bundle's entries, or one resource.
std::vector<element> resources(const element& value, std::string_view where) {
  std::vector<element> out;
  if (value.is_null()) return out;
  if (!value.is_object()) malformed(std::string(where) + " is not a FHIR resource or Bundle");
  if (text(value, "resourceType") != "Bundle") {
    out.push_back(value);
    return out;
  }
  for (const element entry : items(value, "entry")) {
    if (const std::optional<element> resource = field(entry, "resource")) {
      if (!resource->is_object())
        malformed("an entry of " + std::string(where) + " is not a resource");
      out.push_back(*resource);
    }
  }
  return out;
}

bool enteredInError(const element& resource) {
  return text(resource, "status") == "entered-in-error" ||
         statusCode(resource, "verificationStatus") == "entered-in-error";
}

// medicationCodeableConcept, or the code of a contained Medication that medicationReference
// points to ("#id").
FhirConcept medicationOf(const element& resource) {
  if (field(resource, "medicationCodeableConcept")) {
    return codeableConcept(resource, "medicationCodeableConcept");
  }
  if (const std::optional<element> reference = field(resource, "medicationReference")) {
    const std::string target = text(*reference, "reference");
    if (target.size() > 1 && target[0] == '#') {
      for (const element contained : items(resource, "contained")) {
        if (text(contained, "resourceType") == "Medication" &&
            text(contained, "id") == target.substr(1)) {
          return codeableConcept(contained, "code");
        }
      }
    }
    FhirConcept unresolved;
    unresolved.text = text(*reference, "display");
    return unresolved;
  }
  return {};
}

HookMedication medication(const element& resource, HookMedication::Role role) {
  HookMedication m;
  m.role = role;
  m.resourceType = text(resource, "resourceType");
  m.id = text(resource, "id");
  m.medication = medicationOf(resource);
  // MedicationRequest has dosageInstruction, MedicationStatement dosage.
  std::vector<element> dosages = items(resource, "dosageInstruction");
  if (dosages.empty()) dosages = items(resource, "dosage");
  if (dosages.empty()) return m;
  const element& dosage = dosages.front();
  if (!dosage.is_object()) malformed("a dosage is not an object");
  m.route = codeableConcept(dosage, "route");
  const std::vector<element> rates = items(dosage, "doseAndRate");
  if (!rates.empty()) m.dose = quantity(rates.front(), "doseQuantity");
  if (const std::optional<element> timing = field(dosage, "timing")) {
    if (const std::optional<element> repeat = field(*timing, "repeat")) {
      m.frequency = number(*repeat, "frequency");
      m.period = number(*repeat, "period");
      m.periodUnit = text(*repeat, "periodUnit");
      m.duration = quantity(*repeat, "boundsDuration");
    }
  }
  return m;
}

// An Observation's value and time, or nothing for one to leave out.
std::optional<FhirObservation> observationOf(const element& resource) {
  if (text(resource, "resourceType") != "Observation" || enteredInError(resource)) {
    return std::nullopt;
  }
  if (text(resource, "status") == "cancelled") return std::nullopt;
  FhirObservation o;
  o.effective = text(resource, "effectiveDateTime");
  if (o.effective.empty()) {
    if (const std::optional<element> period = field(resource, "effectivePeriod")) {
      o.effective = text(*period, "start");
    }
  }
  if (o.effective.empty()) o.effective = text(resource, "issued");
  o.quantity = quantity(resource, "valueQuantity");
  o.coded = codeableConcept(resource, "valueCodeableConcept");
  if (const std::optional<element> b = field(resource, "valueBoolean")) {
    bool v;
    if (b->get_bool().get(v) != simdjson::SUCCESS) malformed("\"valueBoolean\" is not a boolean");
    o.boolean = v;
  }
  return o;
}

bool isActiveClinically(const element& resource) {
  const std::string clinical = statusCode(resource, "clinicalStatus");
  const std::string verification = statusCode(resource, "verificationStatus");
  if (verification == "refuted" || verification == "entered-in-error") return false;
  return clinical.empty() || clinical == "active" || clinical == "recurrence" ||
         clinical == "relapse";
}

// The url of a Bundle's `next` link; empty when it has none.
std::string nextLink(const element& bundle) {
  if (!bundle.is_object() || text(bundle, "resourceType") != "Bundle") return {};
  for (const element link : items(bundle, "link")) {
    if (text(link, "relation") == "next") return text(link, "url");
  }
  return {};
}

// An OperationOutcome that says a search failed (rather than warning about it).
bool failed(const element& outcome) {
  for (const element issue : items(outcome, "issue")) {
    const std::string severity = text(issue, "severity");
    if (severity == "error" || severity == "fatal") return true;
  }
  return false;
}

// The resource types a card names of those a key may not hold; a hostile call could send
// thousands.
constexpr std::size_t kWrongTypesNamed = 3;

// "a Patient" or "3 resources of other types (Patient, Observation)", the types in the order met.
std::string wrongTypes(const std::vector<std::pair<std::string, std::size_t>>& counts) {
  std::size_t n = 0;
  std::string types;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    n += counts[i].second;
    if (i < kWrongTypesNamed) {
      if (!types.empty()) types += ", ";
      types += counts[i].first;
    }
  }
  if (counts.size() > kWrongTypesNamed) {
    types += " and " + std::to_string(counts.size() - kWrongTypesNamed) + " more";
  }
  if (n == 1) {
    const bool vowel = std::string_view("AEIOU").find(types.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + types;
  }
  return std::to_string(n) + " resources of " +
         (counts.size() == 1 ? "another type (" : "other types (") + types + ")";
}

// One prefetch key while the call is read: what was sent, what was fetched after it, the
// resources gathered from both, and what could not be screened.
class KeyReading {
 public:
  explicit KeyReading(const PrefetchKey& key) : key_(key) {}

  const PrefetchKey& key() const { return key_; }

  void reason(std::string why) {
    for (const std::string& r : reasons_) {
      if (r == why) return;
    }
    reasons_.push_back(std::move(why));
  }

  // The value the call sent (which may be null): a resource or a Bundle page. What is not FHIR
  // fails the call, as the call's own content.
  void gatherSent(const element& value) {
    if (value.is_null()) return;
    if (!value.is_object()) {
      malformed("prefetch." + std::string(key_.key) + " is not a FHIR resource or Bundle");
    }
    gather(value, false);
  }

  // A page the record's FHIR server sent: what cannot be read of it is a gap.
  void gatherFetched(const element& page) {
    try {
      if (!page.is_object()) {
        reason("the record's FHIR server sent something that is not a FHIR resource");
        return;
      }
      gather(page, true);
    } catch (const ovHookError&) {
      reason("the record's FHIR server sent a page this service cannot read");
    }
  }

  // After the last page: whether pages are left. `fetch` is the fetcher's word when it was asked.
  void finish(const FetchedPrefetch* fetch) {
    if (!wrong_.empty()) {
      reason((server_ ? "the record's FHIR server sent " : "the record sent ") +
             wrongTypes(wrong_) + " among them");
    }
    if (fetch != nullptr && !fetch->complete) {
      reason(fetch->failure.empty() ? "the record's FHIR server did not send them all"
                                    : fetch->failure);
    } else if (!lastNext_.empty()) {
      std::string why = server_ ? "the record's FHIR server" : "the record";
      why += pages_ > 1 ? " sent only the first " + std::to_string(pages_) + " pages"
                        : std::string(" sent only the first page");
      if (total_ && *total_ > entries_) {
        why += " (" + std::to_string(entries_) + " of " + std::to_string(*total_) + ")";
      }
      reason(std::move(why));
    }
  }

  // Calls `read` with each resource gathered, in order. A resource from the FHIR server that
  // `read` cannot read is counted, not raised: the call was well formed.
  template <class Read>
  void each(const ovCallBounds& bounds, Read read) {
    for (std::size_t i = 0; i < resources_.size(); ++i) {
      bounds.checkDeadline();
      if (!fetched_[i]) {
        read(resources_[i]);
        continue;
      }
      try {
        read(resources_[i]);
      } catch (const ovHookError&) {
        ++unreadable_;
      }
    }
  }

  std::optional<PrefetchGap> gap() const {
    std::vector<std::string> reasons = reasons_;
    if (unreadable_ > 0) {
      reasons.push_back("the record's FHIR server sent " + std::to_string(unreadable_) +
                        (unreadable_ == 1 ? " resource" : " resources") +
                        " this service cannot read");
    }
    if (reasons.empty()) return std::nullopt;
    PrefetchGap g{std::string(key_.key), std::string(key_.name), {}};
    for (const std::string& r : reasons) {
      if (!g.reason.empty()) g.reason += "; ";
      g.reason += r;
    }
    return g;
  }

 private:
  void gather(const element& value, bool fetched) {
    const char* who = fetched ? "the record's FHIR server" : "the record";
    server_ = server_ || fetched;
    const std::string type = text(value, "resourceType");
    if (type == "OperationOutcome") {
      reason(std::string(who) + " could not search them");
      return;
    }
    if (type != "Bundle") {
      add(value, type, fetched);
      return;
    }
    ++pages_;
    if (pages_ == 1) {
      if (const std::optional<double> total = number(value, "total"); total && *total >= 0) {
        total_ = static_cast<std::size_t>(*total);
      }
    }
    for (const element entry : items(value, "entry")) {
      const std::optional<element> resource = field(entry, "resource");
      if (!resource) continue;
      if (!resource->is_object()) {
        malformed("an entry of prefetch." + std::string(key_.key) + " is not a resource");
      }
      const std::string entryType = text(*resource, "resourceType");
      if (entryType == "OperationOutcome") {
        if (failed(*resource)) reason(std::string(who) + " could not search them");
        continue;
      }
      // Resources a search included beside its matches (a referenced Medication, a
      // Practitioner) are no matches of the key's.
      if (const std::optional<element> search = field(entry, "search")) {
        if (text(*search, "mode") == "include") continue;
      }
      ++entries_;
      add(*resource, entryType, fetched);
    }
    lastNext_ = nextLink(value);
  }

  void add(const element& resource, const std::string& type, bool fetched) {
    if (!key_.mayHold(type)) {
      const auto [at, fresh] = wrongIndex_.try_emplace(type, wrong_.size());
      if (fresh) {
        wrong_.emplace_back(type.empty() ? "resource without a type" : type, 0);
      }
      ++wrong_[at->second].second;
      return;
    }
    resources_.push_back(resource);
    fetched_.push_back(fetched);
  }

  const PrefetchKey& key_;
  std::vector<element> resources_;
  std::vector<bool> fetched_;                                // per resource: from the FHIR server
  std::vector<std::pair<std::string, std::size_t>> wrong_;   // type and count, in the order met
  std::unordered_map<std::string, std::size_t> wrongIndex_;  // type to its place in wrong_
  std::vector<std::string> reasons_;
  std::size_t unreadable_ = 0;
  std::size_t pages_ = 0, entries_ = 0;
  std::optional<std::size_t> total_;
  std::string lastNext_;  // of the last Bundle page gathered
  bool server_ = false;   // something came from the FHIR server
};

// The latest Observation a key gave; later effective times win, and of equal ones the first.
std::optional<FhirObservation> latestObservation(KeyReading& key, const ovCallBounds& bounds) {
  std::optional<FhirObservation> latest;
  key.each(bounds, [&](const element& resource) {
    std::optional<FhirObservation> o = observationOf(resource);
    if (o && (!latest || o->effective > latest->effective)) latest = std::move(o);
  });
  return latest;
}

// The draft orders of order-select and order-sign, with their roles. Orders the service cannot
// use are a 412: the call is well formed, but screening without them would be no screening.
void readDraftOrders(HookRequest& request, const element& context, std::string_view hook,
                     const ovCallBounds& bounds) {
  const std::optional<element> draftOrders = field(context, "draftOrders");
  if (!draftOrders) malformed("\"context.draftOrders\" is missing");
  if (!draftOrders->is_object()) {
    malformed("context.draftOrders is not a FHIR resource or Bundle");
  }
  const std::string type = text(*draftOrders, "resourceType");
  if (type == "OperationOutcome") {
    throw ovHookError(412,
                      "context.draftOrders is an OperationOutcome: the record could not "
                      "give the draft orders");
  }
  if (!nextLink(*draftOrders).empty()) {
    throw ovHookError(412,
                      "context.draftOrders has a next link: the record sent only part of "
                      "the draft orders");
  }
  // order-select: the selected orders are being prescribed, the rest of the draft already. The
  // selections are views into the parsed document, which outlives them; a set keeps matching the
  // drafts linear however many of both a call sends.
  std::unordered_set<std::string_view> selections;
  const bool selecting = hook == "order-select";
  if (selecting) {
    if (!field(context, "selections")) malformed("\"context.selections\" is missing");
    for (const element s : items(context, "selections")) {
      std::string_view v;
      if (s.get_string().get(v) != simdjson::SUCCESS) malformed("a selection is not a string");
      selections.insert(v);
    }
  }
  std::string name;
  bool anySelected = false;
  for (const element& resource : resources(*draftOrders, "context.draftOrders")) {
    bounds.checkDeadline();
    if (text(resource, "resourceType") != "MedicationRequest" || enteredInError(resource)) continue;
    name = "MedicationRequest/";
    name += text(resource, "id");
    const bool selected = !selecting || selections.count(name) != 0;
    anySelected = anySelected || selected;
    HookMedication& m = request.medications.emplace_back(
        medication(resource, selected ? HookMedication::Role::kPrescribing
                                      : HookMedication::Role::kPrescribed));
    m.draft = true;
  }
  if (request.medications.empty()) {
    throw ovHookError(412, "context.draftOrders holds no MedicationRequest to screen");
  }
  if (!anySelected) {
    throw ovHookError(412, "context.selections names none of the draft orders");
  }
}

// Why a key the call did not send was not fetched either.
std::string notFetched(const HookRequest& request) {
  if (request.fhirServer.empty()) {
    return "not sent, and the call gave no FHIR server to fetch it from";
  }
  if (request.fhirAuthorization.accessToken.empty()) {
    return "not sent, and the call gave no access token for its FHIR server";
  }
  return "not sent, and this service is not set up to fetch from the record's FHIR server";
}

}  // namespace

std::string FhirConcept::label() const {
  for (const FhirCoding& c : codings) {
    if (!c.display.empty()) return c.display;
  }
  if (!text.empty()) return text;
  return codings.empty() ? std::string() : codings.front().code;
}

HookRequest readHookRequest(std::string_view body, std::string_view hook,
                            const ovCallBounds& bounds, ovPrefetchFetcher* fetcher) {
  thread_local simdjson::dom::parser parser;
  const simdjson::padded_string padded(body.data(), body.size());
  element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) malformed("the body is not JSON");
  if (!root.is_object()) malformed("the body is not a JSON object");

  HookRequest request;
  request.hook = text(root, "hook");
  if (request.hook != hook) {
    malformed("this service answers the hook \"" + std::string(hook) + "\"");
  }
  request.hookInstance = text(root, "hookInstance");
  if (request.hookInstance.empty()) malformed("\"hookInstance\" is missing");
  request.fhirServer = text(root, "fhirServer");
  if (const std::optional<element> authorization = field(root, "fhirAuthorization")) {
    if (!authorization->is_object()) malformed("\"fhirAuthorization\" is not an object");
    FhirAuthorization& a = request.fhirAuthorization;
    a.accessToken = text(*authorization, "access_token");
    a.tokenType = text(*authorization, "token_type");
    a.expiresIn = number(*authorization, "expires_in");
    a.scope = text(*authorization, "scope");
    a.subject = text(*authorization, "subject");
  }

  const std::optional<element> context = field(root, "context");
  if (!context || !context->is_object()) malformed("\"context\" is missing");
  request.context.patientId = text(*context, "patientId");
  request.context.userId = text(*context, "userId");
  request.context.encounterId = text(*context, "encounterId");
  const bool viewing = hook == "patient-view";
  if (viewing) {
    if (request.context.patientId.empty()) malformed("\"context.patientId\" is missing");
  } else {
    readDraftOrders(request, *context, hook, bounds);
  }

  const std::optional<element> prefetch = field(root, "prefetch");
  if (prefetch && !prefetch->is_object()) malformed("\"prefetch\" is not an object");
  std::vector<KeyReading> keys(std::begin(kPrefetchKeys), std::end(kPrefetchKeys));
  std::vector<std::optional<element>> sent(keys.size());
  // The fetch plan: each key not sent, each `next` link of a page sent, in one call.
  const bool canFetch = fetcher != nullptr && !request.fhirServer.empty() &&
                        !request.fhirAuthorization.accessToken.empty();
  std::vector<PrefetchQuery> queries;
  std::vector<std::size_t> queried;  // the key of each query
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PrefetchKey& key = keys[i].key();
    std::string missing;
    const auto url = [&] { return fillPrefetchTemplate(key.query, request.context, &missing); };
    element value;
    if (prefetch && (*prefetch)[key.key].get(value) == simdjson::SUCCESS) {
      // The record's own search failed: the server may answer the service's.
      const bool searchFailed =
          value.is_object() && text(value, "resourceType") == "OperationOutcome";
      std::optional<std::string> retry;
      if (searchFailed && canFetch) retry = url();
      if (retry) {
        queries.push_back({std::string(key.key), std::move(*retry)});
        queried.push_back(i);
        continue;
      }
      sent[i] = value;
      std::string next = nextLink(value);
      if (!next.empty() && canFetch) {
        queries.push_back({std::string(key.key), std::move(next)});
        queried.push_back(i);
      }
      continue;
    }
    if (!canFetch) {
      keys[i].reason(notFetched(request));
    } else if (std::optional<std::string> query = url()) {
      queries.push_back({std::string(key.key), std::move(*query)});
      queried.push_back(i);
    } else {
      keys[i].reason("not sent, and the call's context gave no " + missing + " to fetch it with");
    }
  }
  std::vector<FetchedPrefetch> fetched;
  if (!queries.empty()) {
    // A fetcher that fails in itself leaves the keys not screened; it does not fail the call.
    try {
      fetched = fetcher->fetch(request.fhirServer, request.fhirAuthorization.accessToken, queries,
                               bounds);
    } catch (const ovBoundExceeded&) {
      throw;
    } catch (const std::exception&) {
      fetched.clear();
    }
  }
  // Each fetched page has a parser of its own, alive until the request is read.
  std::vector<std::unique_ptr<simdjson::dom::parser>> pageParsers;
  std::vector<const FetchedPrefetch*> answerOf(keys.size(), nullptr);
  std::vector<std::vector<element>> pages(keys.size());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const std::size_t i = queried[q];
    const FetchedPrefetch* answer = nullptr;
    if (q < fetched.size() && fetched[q].key == queries[q].key) {
      answer = &fetched[q];
    } else {
      for (const FetchedPrefetch& f : fetched) {
        if (f.key == queries[q].key) answer = &f;
      }
    }
    if (answer == nullptr) {
      keys[i].reason("the record's FHIR server gave no answer for them");
      continue;
    }
    answerOf[i] = answer;
    for (const std::string& page : answer->pages) {
      bounds.checkDeadline();
      element parsed;
      auto& pageParser = pageParsers.emplace_back(std::make_unique<simdjson::dom::parser>());
      if (pageParser->parse(page).get(parsed) != simdjson::SUCCESS) {
        keys[i].reason("the record's FHIR server sent a page that is not JSON");
        continue;
      }
      pages[i].push_back(parsed);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (sent[i]) keys[i].gatherSent(*sent[i]);
    for (const element& page : pages[i])
      keys[i].gatherFetched(page);
    keys[i].finish(answerOf[i]);
  }
  const auto key = [&](std::string_view name) -> KeyReading& {
    for (KeyReading& k : keys) {
      if (k.key().key == name) return k;
    }
    throw std::logic_error("no prefetch key " + std::string(name));
  };

  key("patient").each(bounds, [&](const element& resource) {
    if (request.patient.given || text(resource, "resourceType") != "Patient") return;
    std::string birthDate = text(resource, "birthDate");
    std::string gender = text(resource, "gender");
    request.patient.given = true;
    request.patient.birthDate = std::move(birthDate);
    request.patient.gender = std::move(gender);
  });
  // patient-view screens the record's list itself (see the header).
  const HookMedication::Role recordRole =
      viewing ? HookMedication::Role::kPrescribing : HookMedication::Role::kPrescribed;
  for (const char* name : {"medications", "statements"}) {
    key(name).each(bounds, [&](const element& resource) {
      const std::string type = text(resource, "resourceType");
      if ((type != "MedicationRequest" && type != "MedicationStatement") ||
          enteredInError(resource)) {
        return;
      }
      const std::string status = text(resource, "status");
      if (!status.empty() && status != "active") return;
      request.medications.push_back(medication(resource, recordRole));
    });
  }
  key("conditions").each(bounds, [&](const element& resource) {
    if (text(resource, "resourceType") == "Condition" && isActiveClinically(resource)) {
      request.conditions.push_back(codeableConcept(resource, "code"));
    }
  });
  key("allergies").each(bounds, [&](const element& resource) {
    if (text(resource, "resourceType") == "AllergyIntolerance" && isActiveClinically(resource)) {
      request.allergies.push_back(codeableConcept(resource, "code"));
    }
  });
  HookPatient& patient = request.patient;
  patient.weight = latestObservation(key("weight"), bounds);
  patient.height = latestObservation(key("height"), bounds);
  patient.pregnancy = latestObservation(key("pregnancy"), bounds);
  patient.gestationalAge = latestObservation(key("gestationalAge"), bounds);
  patient.breastfeeding = latestObservation(key("breastfeeding"), bounds);
  for (const KeyReading& k : keys) {
    if (std::optional<PrefetchGap> gap = k.gap()) request.gaps.push_back(std::move(*gap));
  }

  if (const std::optional<element> extension = field(root, "extension")) {
    request.minIndicator = text(*extension, "quorvel-min-indicator");
  }
  return request;
}

}  // namespace Quorvel_v4
