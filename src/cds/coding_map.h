// ovCodingMap: how the CDS Hooks service reads the codes in FHIR resources, from a small JSON
// file a site keeps (resources/cds/coding-map.json holds the defaults, which suit the
// demonstration knowledge file; docs/cds-hooks.md explains every member).
//
// It says which coding systems name medications and allergens and how (ATC codes, the engine's
// own references, product or package identifiers of an identifier type of the knowledge file),
// which systems name conditions (a health-issue code type of the file, or its references), which
// route codes are which route names of the file, which observation values mean pregnant and
// breastfeeding, and which card indicator each severity ranking of the data gets.
//
// Reading a file checks every member and raises ovException naming the first one that is wrong.
// A map is immutable once read and may be shared by threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cds/hook_request.h"

namespace Quorvel_v4 {

enum class CardIndicator { kInfo = 0, kWarning = 1, kCritical = 2 };

// "info", "warning", "critical".
std::string_view indicatorName(CardIndicator indicator);
std::optional<CardIndicator> indicatorFromName(std::string_view name);

// Whether `text` is a reference as the engine writes them: a GUID in braces.
bool isReferenceText(std::string_view text);

// What the codes of one coding system name.
struct CodeSystemUse {
  enum class Kind {
    kAtc,                // an ATC code; at 7 characters one substance, shorter a group
    kReference,          // the engine's own reference (a GUID text) of the entity
    kProductIdentifier,  // a product identifier of `identifierType`
    kPackageIdentifier,  // a package identifier of `identifierType`
    kMolecule,           // a molecule's reference (allergies)
    kSubstanceClass,     // a substance class's reference (allergies)
    kCodeType,           // a health-issue code of `codeType` (conditions)
  };
  Kind kind = Kind::kAtc;
  std::string identifierType;  // the identifier type's reference, for the identifier kinds
  std::string codeType;        // for kCodeType
};

class ovCodingMap {
 public:
  // Reads a map from its JSON text; raises ovException for a text that is not a valid map.
  static ovCodingMap fromJson(std::string_view text);
  // The built-in map, read from the defaults file compiled in.
  static const ovCodingMap& defaults();

  // How codes of `system` name medications, allergens and conditions; null when the system is
  // not mapped.
  const CodeSystemUse* medication(std::string_view system) const;
  const CodeSystemUse* allergy(std::string_view system) const;
  const CodeSystemUse* condition(std::string_view system) const;
  // The route name of the knowledge file for a coded route, when the code is mapped.
  std::optional<std::string> routeName(const FhirCoding& coding) const;
  // Whether an observation's value says so: true as a boolean, or a coding listed for it.
  bool meansPregnant(const FhirObservation& observation) const;
  bool meansBreastfeeding(const FhirObservation& observation) const;
  // The tables that give a finding its card indicator, each keyed by what the data says.
  enum class IndicatorTable {
    kSeverity,           // an interaction's severity ranking ("1", "2", ...)
    kPregnancyCategory,  // a pregnancy category name ("X", "D", ...)
    kLactationAdvice,    // a lactation advice level ("avoid", ...)
    kKind,               // a finding kind without a ranking of its own ("allergy", "dose", ...)
    kDoseWarning,        // a dose warning's id ("IDS_DOSE_MAX_WARNING", ...)
  };
  // What the table lists for `key`, if it does.
  std::optional<CardIndicator> indicator(IndicatorTable table, std::string_view key) const;
  // The indicator of what no table lists.
  CardIndicator otherwiseIndicator() const { return otherwise_; }

 private:
  using SystemTable = std::map<std::string, CodeSystemUse, std::less<>>;
  using CodingList = std::vector<std::pair<std::string, std::string>>;  // (system, code)

  static bool listed(const CodingList& list, const FhirObservation& observation);

  SystemTable medications_;
  SystemTable allergies_;
  SystemTable conditions_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> routes_;
  CodingList pregnant_;
  CodingList breastfeeding_;
  std::map<std::string, CardIndicator, std::less<>> indicators_[5];  // by IndicatorTable
  CardIndicator otherwise_ = CardIndicator::kInfo;
};

}  // namespace Quorvel_v4
