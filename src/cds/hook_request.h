// readHookRequest: a CDS Hooks call (order-select, order-sign or patient-view) read from its
// JSON body into the facts a medication screening needs, with FHIR R4 resources as the hook's
// context and prefetch carry them.
//
// What is read:
// - `hook`, `hookInstance`, `fhirServer`, `fhirAuthorization`; the draft orders of
//   `context.draftOrders` (a Bundle of MedicationRequests). For order-select the orders named in
//   `context.selections` are being prescribed and the other draft orders count as prescribed
//   already; for order-sign every draft order is being prescribed.
// - patient-view has no draft orders: every active medication of the record is put under
//   Prescribing, not draft. The engine screens every item of a request alike, whichever element
//   holds it (each against all the others, the food, the conditions, allergies, pregnancy,
//   breastfeeding and its doses), so the choice changes no finding; Prescribing says what the
//   call asks (screen this whole list), and `draft` still tells what the clinician is ordering
//   now: the record's list is screened as far as the request limits allow, the rest named,
//   where draft orders past a limit refuse the call (screening_order.h).
// - From the prefetch (kPrefetchKeys, cds/prefetch_templates.h): the Patient (birth date,
//   gender), active Conditions and AllergyIntolerances, active MedicationRequests and
//   MedicationStatements (prescribed already), and the latest Observation under each of the keys
//   weight, height, pregnancy, gestationalAge and breastfeeding, whatever it codes (the prefetch
//   query chose it; what its value means is the business of the site's coding map). Resources
//   entered in error are ignored. `null` for a key means the record found nothing.
// - The extension "quorvel-min-indicator" (a card indicator), which raises the site's minimum.
//
// Nothing the record could not give is dropped silently: per key, `gaps` says what was not
// screened and why: a key whose value is an OperationOutcome (the record's search failed), a
// Bundle with a `next` link nobody followed, resources of a type the key may not hold, a key not
// sent. With a `fetcher`, and a call that carries `fhirServer` and
// `fhirAuthorization.access_token`, every key not sent (or sent as an OperationOutcome: the
// record's search failed, the service's may not) and every `next` link of a sent Bundle is
// asked of the record's FHIR server in one ovPrefetchFetcher::fetch; what comes back is read as
// if it had been sent, and what did not come is a gap. A fetched resource this service cannot
// read is a gap too, never a failed call: the call itself was well formed.
//
// A body that is not a JSON object of that shape fails with ovHookError 400: an unknown hook, no
// `hookInstance`, no `context.draftOrders` (order-select, order-sign), no `context.selections`
// (order-select), no `context.patientId` (patient-view). Draft orders that are present but
// unusable fail with 412: an OperationOutcome, a Bundle with a `next` link, no MedicationRequest
// at all, or selections naming none of them. Texts are kept exactly as sent: whoever writes them
// into an answer escapes them for its context. The call's deadline is checked per resource read
// and by the fetcher; once passed, ovBoundExceeded is raised. The parsed body and fetched pages
// live only while the call is read: the HookRequest holds copies.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cds/prefetch_fetcher.h"
#include "cds/prefetch_templates.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {

// A failed hook call: the HTTP status and a message for the JSON error body.
class ovHookError : public std::runtime_error {
 public:
  ovHookError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

struct FhirCoding {
  std::string system;
  std::string code;
  std::string display;
};

// A CodeableConcept: its codings and its text.
struct FhirConcept {
  std::vector<FhirCoding> codings;
  std::string text;

  // The display of the first coding that has one, else the text, else the first code.
  std::string label() const;
};

struct FhirQuantity {
  double value = 0;
  std::string unit;  // the unit as shown ("mg")
  std::string code;  // the coded unit, usually UCUM ("mg")
};

// One medication to screen: a draft order, or one the patient already takes.
struct HookMedication {
  enum class Role { kPrescribing, kPrescribed };
  Role role = Role::kPrescribed;
  // From context.draftOrders: the clinician is ordering it now, and the call asks for it to be
  // screened, whatever its role. Otherwise it is the record's (prefetch), under Prescribing only
  // for patient-view.
  bool draft = false;
  std::string resourceType;  // "MedicationRequest" or "MedicationStatement"
  std::string id;
  FhirConcept medication;  // medicationCodeableConcept
  FhirConcept route;       // dosageInstruction[0].route (empty when not given)
  // The first dosage instruction's dose, when it gives one.
  std::optional<FhirQuantity> dose;
  std::optional<double> frequency;       // timing.repeat.frequency
  std::optional<double> period;          // timing.repeat.period, in periodUnit
  std::string periodUnit;                // "s", "min", "h", "d", "wk", "mo", "a"
  std::optional<FhirQuantity> duration;  // timing.repeat.boundsDuration
};

// The latest Observation of one kind, its value as sent.
struct FhirObservation {
  std::string effective;  // effectiveDateTime, effectivePeriod.start or issued
  std::optional<FhirQuantity> quantity;
  FhirConcept coded;
  std::optional<bool> boolean;
};

struct HookPatient {
  bool given = false;     // the prefetch held a Patient
  std::string birthDate;  // "YYYY", "YYYY-MM" or "YYYY-MM-DD" as sent
  std::string gender;     // "male", "female", "other", "unknown" or empty
  std::optional<FhirObservation> weight;
  std::optional<FhirObservation> height;
  std::optional<FhirObservation> pregnancy;       // pregnancy status
  std::optional<FhirObservation> gestationalAge;  // weeks of a pregnancy
  std::optional<FhirObservation> breastfeeding;
};

// What could not be screened of one prefetch key, and why.
struct PrefetchGap {
  std::string key;     // "statements"
  std::string name;    // "medication statements"
  std::string reason;  // "the record could not search them"; several joined with "; "
};

// The call's `fhirAuthorization`. The token is the record's, for this call's fetches only:
// nothing writes it anywhere.
struct FhirAuthorization {
  std::string accessToken;
  std::string tokenType;
  std::optional<double> expiresIn;
  std::string scope;
  std::string subject;
};

struct HookRequest {
  std::string hook;  // "order-select", "order-sign" or "patient-view"
  std::string hookInstance;
  std::string fhirServer;  // empty when not given
  FhirAuthorization fhirAuthorization;
  PrefetchContext context;                  // patientId, userId, encounterId
  std::vector<HookMedication> medications;  // draft orders first, in bundle order
  HookPatient patient;
  std::vector<FhirConcept> conditions;  // active ones
  std::vector<FhirConcept> allergies;   // active ones
  std::string minIndicator;             // from the extension; empty when not asked
  std::vector<PrefetchGap> gaps;        // in the order of kPrefetchKeys
};

// Reads `body` (a CDS Hooks request) for the service of `hook`, fetching what it lacks through
// `fetcher` when given. Raises ovHookError, and ovBoundExceeded once the deadline of `bounds`
// has passed.
HookRequest readHookRequest(std::string_view body, std::string_view hook,
                            const ovCallBounds& bounds = ovCallBounds(),
                            ovPrefetchFetcher* fetcher = nullptr);

}  // namespace Quorvel_v4
