// What a record adds to a CDS Hooks call when it lets the service reach its FHIR server, and what
// it sends for a search of its own that failed, for the tests of the service's fallback.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Quorvel_v4::testing {

// The call names the record's FHIR server and a token for it, as CDS Hooks 2.0 has it.
inline void withFhirServer(nlohmann::json& call, const std::string& base,
                           const std::string& token) {
  call["fhirServer"] = base;
  call["fhirAuthorization"] = {{"access_token", token},
                               {"token_type", "Bearer"},
                               {"expires_in", 300},
                               {"scope", "patient/*.read"},
                               {"subject", "quorvel"}};
}

// An OperationOutcome as records send it in place of a search that failed.
inline const nlohmann::json& searchFailed() {
  static const nlohmann::json outcome = nlohmann::json::parse(
      R"({"resourceType":"OperationOutcome","issue":[{"severity":"error","code":"exception",
      "diagnostics":"the search timed out"}]})");
  return outcome;
}

}  // namespace Quorvel_v4::testing
