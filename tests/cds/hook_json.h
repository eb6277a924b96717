// Builders of CDS Hooks call bodies (FHIR R4 resources in JSON) for the tests.
#pragma once

#include <string>
#include <vector>

namespace Quorvel_v4::testing::hook_json {

// A medication request coded by ATC, given orally, with a dose, a frequency and a duration.
inline std::string medicationRequest(const std::string& id, const std::string& atc,
                                     const std::string& status = "draft") {
  // Arguments are spliced in unescaped, so they must hold no quotes or backslashes. Every order is
  // oral, 5 mg twice per 1 d for 10 days. Its display is "drug " plus the id, which the tests
  // search for, as in "drug m3".
  return R"({"resourceType":"MedicationRequest","id":")" + id + R"(","status":")" + status +
         R"(","intent":"order",
    "medicationCodeableConcept":{"coding":[{"system":"http://www.whocc.no/atc","code":")" +
         atc + R"(","display":"drug )" + id + R"("}]},
    "dosageInstruction":[{"route":{"coding":[{"system":"http://snomed.info/sct","code":"26643006",
      "display":"Oral route"}]},
      "timing":{"repeat":{"frequency":2,"period":1,"periodUnit":"d",
        "boundsDuration":{"value":10,"unit":"days","code":"d"}}},
      "doseAndRate":[{"doseQuantity":{"value":5,"unit":"mg","code":"mg"}}]}]})";
}

inline std::string observation(const std::string& effective, const std::string& value) {
  // value must be one or more complete JSON members with no trailing comma, such as
  // "valueBoolean":true.
  return R"({"resourceType":"Observation","status":"final","effectiveDateTime":")" + effective +
         R"(",)" + value + "}";
}

inline std::string condition(const std::string& code, const std::string& display,
                             const std::string& system = "http://hl7.org/fhir/sid/icd-10") {
  // Codes by ICD-10 unless another system is given, such as the health-issue system for
  // references.
  return R"({"resourceType":"Condition","code":{"coding":[{"system":")" + system + R"(","code":")" +
         code + R"(","display":")" + display + R"("}]}})";
}

inline std::string allergy(const std::string& code, const std::string& text,
                           const std::string& system = "http://www.whocc.no/atc") {
  // Codes by ATC unless another system is given. The text becomes the allergy's readable name in
  // the tests.
  return R"({"resourceType":"AllergyIntolerance","code":{"coding":[{"system":")" + system +
         R"(","code":")" + code + R"("}],"text":")" + text + R"("}})";
}

// Builds a searchset Bundle. A comma goes before every entry but the first, so an empty vector
// gives "entry":[].
inline std::string bundle(const std::vector<std::string>& resources) {
  std::string out = R"({"resourceType":"Bundle","type":"searchset","entry":[)";
  for (std::size_t i = 0; i < resources.size(); ++i)
    out += (i ? "," : "") + std::string(R"({"resource":)") + resources[i] + "}";
  return out + "]}";
}

}  // namespace Quorvel_v4::testing::hook_json
