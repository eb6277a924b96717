// readHookRequest: a CDS Hooks call (order-select or order-sign) read from its JSON body into the
// facts a medication screening needs, with FHIR R4 resources as the hook's context and prefetch
// carry them.
//
// What is read:
// - `hook`, `hookInstance`; the draft orders of `context.draftOrders` (a Bundle of
//   MedicationRequests). For order-select the orders named in `context.selections` are being
//   prescribed and the other draft orders count as prescribed already; for order-sign every draft
//   order is being prescribed.
// - From the prefetch (kPrefetchKeys): the Patient (birth date, gender), active Conditions and
//   AllergyIntolerances, active MedicationRequests and MedicationStatements (prescribed already),
//   and the latest Observation under each of the keys weight, height, pregnancy, gestationalAge
//   and breastfeeding, whatever it codes (the prefetch query chose it; what its value means is
//   the business of the site's coding map). A resource of another type where one is expected,
//   and one entered in error, are ignored.
// - The extension "quorvel-min-indicator" (a card indicator), which raises the site's minimum.
//
// A body that is not a JSON object of that shape fails with ovHookError 400; an unknown hook
// with 400 as well; a prefetch key missing from the body with 412, since this service never asks
// a FHIR server for what the client did not send (null means the client found nothing). Texts
// are kept exactly as sent: whoever writes them into an answer escapes them for its context.
// The call's deadline is checked per resource read; once passed, ovBoundExceeded is raised.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The prefetch keys every service of this engine declares, in the order discovery lists them.
inline constexpr std::string_view kPrefetchKeys[] = {
    "patient", "conditions", "allergies", "medications",    "statements",
    "weight",  "height",     "pregnancy", "gestationalAge", "breastfeeding"};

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
  // From context.draftOrders: the call asks for it to be screened, whatever its role. Otherwise
  // it is the record's (prefetch).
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

struct HookRequest {
  std::string hook;  // "order-select" or "order-sign"
  std::string hookInstance;
  std::vector<HookMedication> medications;  // draft orders first, in bundle order
  HookPatient patient;
  std::vector<FhirConcept> conditions;  // active ones
  std::vector<FhirConcept> allergies;   // active ones
  std::string minIndicator;             // from the extension; empty when not asked
};

// Reads `body` (a CDS Hooks request) for the service of `hook`. Raises ovHookError, and
// ovBoundExceeded once the deadline of `bounds` has passed.
HookRequest readHookRequest(std::string_view body, std::string_view hook,
                            const ovCallBounds& bounds = ovCallBounds());

}  // namespace Quorvel_v4
