#include "cds/hook_request.h"

#include <simdjson.h>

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

// The latest Observation among `value`'s resources; later effective times win, and of equal
// ones the first listed.
std::optional<FhirObservation> latestObservation(const element& value, std::string_view key,
                                                 const ovCallBounds& bounds) {
  std::optional<FhirObservation> latest;
  for (const element& resource : resources(value, key)) {
    bounds.checkDeadline();
    if (text(resource, "resourceType") != "Observation" || enteredInError(resource)) continue;
    const std::string status = text(resource, "status");
    if (status == "cancelled") continue;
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
    if (!latest || o.effective > latest->effective) latest = std::move(o);
  }
  return latest;
}

bool isActiveClinically(const element& resource) {
  const std::string clinical = statusCode(resource, "clinicalStatus");
  const std::string verification = statusCode(resource, "verificationStatus");
  if (verification == "refuted" || verification == "entered-in-error") return false;
  return clinical.empty() || clinical == "active" || clinical == "recurrence" ||
         clinical == "relapse";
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
                            const ovCallBounds& bounds) {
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

  const std::optional<element> context = field(root, "context");
  if (!context || !context->is_object()) malformed("\"context\" is missing");
  const std::optional<element> draftOrders = field(*context, "draftOrders");
  if (!draftOrders) malformed("\"context.draftOrders\" is missing");

  // order-select: the selected orders are being prescribed, the rest of the draft already. The
  // selections are views into the parsed document, which outlives them; a set keeps matching the
  // drafts linear however many of both a call sends.
  std::unordered_set<std::string_view> selections;
  const bool selecting = hook == "order-select";
  if (selecting) {
    if (!field(*context, "selections")) malformed("\"context.selections\" is missing");
    for (const element s : items(*context, "selections")) {
      std::string_view v;
      if (s.get_string().get(v) != simdjson::SUCCESS) malformed("a selection is not a string");
      selections.insert(v);
    }
  }
  std::string name;
  for (const element& resource : resources(*draftOrders, "context.draftOrders")) {
    bounds.checkDeadline();
    if (text(resource, "resourceType") != "MedicationRequest" || enteredInError(resource)) continue;
    name = "MedicationRequest/";
    name += text(resource, "id");
    const bool selected = !selecting || selections.count(name) != 0;
    HookMedication& m = request.medications.emplace_back(
        medication(resource, selected ? HookMedication::Role::kPrescribing
                                      : HookMedication::Role::kPrescribed));
    m.draft = true;
  }

  const std::optional<element> prefetch = field(root, "prefetch");
  if (!prefetch || !prefetch->is_object()) {
    throw ovHookError(412, "the prefetch is missing and this service does not query a FHIR server");
  }
  for (const std::string_view key : kPrefetchKeys) {
    element value;
    if ((*prefetch)[key].get(value) != simdjson::SUCCESS) {
      throw ovHookError(412, "the prefetch \"" + std::string(key) +
                                 "\" is missing and this service does not query a FHIR server");
    }
  }
  const element& pre = *prefetch;
  for (const element& resource : resources(pre["patient"].value_unsafe(), "prefetch.patient")) {
    if (text(resource, "resourceType") != "Patient") continue;
    request.patient.given = true;
    request.patient.birthDate = text(resource, "birthDate");
    request.patient.gender = text(resource, "gender");
    break;
  }
  for (const char* key : {"medications", "statements"}) {
    for (const element& resource : resources(pre[key].value_unsafe(), key)) {
      bounds.checkDeadline();
      const std::string type = text(resource, "resourceType");
      if ((type != "MedicationRequest" && type != "MedicationStatement") ||
          enteredInError(resource)) {
        continue;
      }
      const std::string status = text(resource, "status");
      if (!status.empty() && status != "active") continue;
      request.medications.push_back(medication(resource, HookMedication::Role::kPrescribed));
    }
  }
  for (const element& resource : resources(pre["conditions"].value_unsafe(), "conditions")) {
    bounds.checkDeadline();
    if (text(resource, "resourceType") == "Condition" && isActiveClinically(resource)) {
      request.conditions.push_back(codeableConcept(resource, "code"));
    }
  }
  for (const element& resource : resources(pre["allergies"].value_unsafe(), "allergies")) {
    bounds.checkDeadline();
    if (text(resource, "resourceType") == "AllergyIntolerance" && isActiveClinically(resource)) {
      request.allergies.push_back(codeableConcept(resource, "code"));
    }
  }
  HookPatient& patient = request.patient;
  patient.weight = latestObservation(pre["weight"].value_unsafe(), "weight", bounds);
  patient.height = latestObservation(pre["height"].value_unsafe(), "height", bounds);
  patient.pregnancy = latestObservation(pre["pregnancy"].value_unsafe(), "pregnancy", bounds);
  patient.gestationalAge =
      latestObservation(pre["gestationalAge"].value_unsafe(), "gestationalAge", bounds);
  patient.breastfeeding =
      latestObservation(pre["breastfeeding"].value_unsafe(), "breastfeeding", bounds);

  if (const std::optional<element> extension = field(root, "extension")) {
    request.minIndicator = text(*extension, "quorvel-min-indicator");
  }
  return request;
}

}  // namespace Quorvel_v4
