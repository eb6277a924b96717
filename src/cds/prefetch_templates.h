// The prefetch every CDS service of this engine declares: per key, the FHIR query a record runs
// to fill it, the resource types its value may hold, and what a clinician calls it; and the
// filling of a query with a call's context, for when the service fetches a key itself.
//
// The table is constant and shared by discovery (which lists it), the reading of calls (which
// knows by it what each key may hold) and the fetch plan. fillPrefetchTemplate is a pure
// function: a context value is percent-encoded whole, so no value can add a parameter, a path
// segment or a fragment to the query.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvel_v4 {

struct PrefetchKey {
  std::string_view key;    // as discovery names it ("conditions")
  std::string_view query;  // the template, relative to the record's FHIR server
  std::string_view name;   // in a card: "Not screened: medication statements (...)"
  // The resource types a value of the key may hold; a Bundle of them is fine too. Medication
  // stands beside the orders for a search that includes the medications they reference.
  std::array<std::string_view, 3> types;

  bool mayHold(std::string_view resourceType) const;
};

// In the order discovery lists them.
inline constexpr PrefetchKey kPrefetchKeys[] = {
    {"patient", "Patient/{{context.patientId}}", "patient", {"Patient"}},
    {"conditions",
     "Condition?patient={{context.patientId}}&clinical-status=active",
     "conditions",
     {"Condition"}},
    {"allergies",
     "AllergyIntolerance?patient={{context.patientId}}&clinical-status=active",
     "allergies",
     {"AllergyIntolerance"}},
    {"medications",
     "MedicationRequest?patient={{context.patientId}}&status=active",
     "medications",
     {"MedicationRequest", "MedicationStatement", "Medication"}},
    {"statements",
     "MedicationStatement?patient={{context.patientId}}&status=active",
     "medication statements",
     {"MedicationStatement", "MedicationRequest", "Medication"}},
    {"weight",
     "Observation?patient={{context.patientId}}&code=http://loinc.org|29463-7&_sort=-date&_count=1",
     "weight",
     {"Observation"}},
    {"height",
     "Observation?patient={{context.patientId}}&code=http://loinc.org|8302-2&_sort=-date&_count=1",
     "height",
     {"Observation"}},
    {"pregnancy",
     "Observation?patient={{context.patientId}}&code=http://loinc.org|82810-3&_sort=-date&_count=1",
     "pregnancy status",
     {"Observation"}},
    {"gestationalAge",
     "Observation?patient={{context.patientId}}&code=http://loinc.org|11884-4&_sort=-date&_count=1",
     "gestational age",
     {"Observation"}},
    {"breastfeeding",
     "Observation?patient={{context.patientId}}&code=http://loinc.org|63895-7&_sort=-date&_count=1",
     "breastfeeding status",
     {"Observation"}},
};

// The context values a template may name, as the call gave them (empty: not given).
struct PrefetchContext {
  std::string patientId;
  std::string userId;
  std::string encounterId;
};

// `query` with each {{context.NAME}} replaced by the percent-encoded value. When a value it
// names is empty or unknown, nothing: the key cannot be fetched, and `missing` (when given) is
// set to the NAME.
std::optional<std::string> fillPrefetchTemplate(std::string_view query,
                                                const PrefetchContext& context,
                                                std::string* missing = nullptr);

}  // namespace Quorvel_v4
