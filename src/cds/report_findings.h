// readFindings: the findings of an Interaction answer, one per thing a clinician must see, for the
// CDS Hooks service to turn into cards.
//
// Kinds: drug-drug, food and health interactions (with their severity, documentation, effect,
// mechanism and management as the data has them), allergy and cross-sensitivity, pregnancy (its
// categories), childbearing age, lactation (its advice), duplicate therapy, duplicate ingredient,
// and each dose warning of a product or of a molecule's combined dose.
//
// What several stages report about the same thing becomes one finding: a drug-drug interaction
// is written under each of its two drugs, and duplicate therapy once per ATC level at which two
// products meet; the first report is kept and, for duplicates, the codes are gathered.
//
// Each finding carries its indicator from the coding map's tables: by severity ranking for
// interactions, by category for pregnancy, by advice for lactation, by warning id for doses, by
// kind for the rest, and the map's fallback where its table says nothing. Texts are plain (as
// read from the answer, references replaced); the card writer escapes them. The answer is read
// through a flat view (xml/xml_view.h), since it is read once and may be large.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cds/coding_map.h"
#include "xml/xml_view.h"

namespace Quorvel_v4 {

struct ovFinding {
  enum class Kind {
    kDrugDrug,
    kFood,
    kHealth,
    kAllergy,
    kCrossSensitivity,
    kPregnancy,
    kChildbearingAge,
    kLactation,
    kDuplicateTherapy,
    kDuplicateIngredient,
    kDose,
  };
  struct Drug {
    std::string reference;
    std::string name;
  };

  Kind kind = Kind::kDrugDrug;
  std::vector<Drug> drugs;  // the products involved, in the order the answer names them
  std::string subject;      // the other party or the matter: a food, a condition, an allergen...
  std::string severity;     // as the data words it ("Major"), when it ranks the finding
  std::string documentation;
  // Headed texts for the card's detail, in order: ("Effect", "..."), ("Category X", "...").
  std::vector<std::pair<std::string, std::string>> sections;
  CardIndicator indicator = CardIndicator::kInfo;
};

// The kind's name in cards, metrics and feedback: "drug-drug", "food", "health", "allergy",
// "cross-sensitivity", "pregnancy", "childbearing-age", "lactation", "duplicate-therapy",
// "duplicate-ingredient", "dose".
std::string_view findingKindName(ovFinding::Kind kind);

// The findings of `interaction`, the Interaction element of an answer's Result.
std::vector<ovFinding> readFindings(const ovXmlView::Element& interaction, const ovCodingMap& map);

}  // namespace Quorvel_v4
