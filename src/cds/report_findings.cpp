/*
 * Turns the Interaction element of a screening answer into a flat list of findings, in two passes
 * over its children. The first pass records each entity's name by reference; the second sends each
 * child to a reader chosen by element name. Each reader builds an ovFinding, picks its indicator
 * from the coding map and hands it to add() with a text key. add() keeps the first finding for
 * each key in findings_, indexed by byKey_, so repeated reports of one thing collapse into a
 * single finding. Keys start with a tag for their kind: two letters, or the kind's name for
 * allergies.
 */
#include "cds/report_findings.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Quorvel_v4 {

namespace {

using Kind = ovFinding::Kind;
using Table = ovCodingMap::IndicatorTable;

using Element = ovXmlView::Element;

// The element names that stand for a product-like entity. The first pass, the dispatch in read(),
// route findings, dose checks and duplicates all test with this, so a new entity name must be
// added here to be read anywhere.
bool isEntity(std::string_view name) {
  return name == "Product" || name == "GGPI" || name == "GenericItem" || name == "SpecificItem" ||
         name == "ActiveComposition" || name == "ActiveCompositionGroup";
}

// The element's text without the white space around it (catalogue texts end in a line break).
std::string textOf(const Element& element) {
  // Trims the end first, then the start. Example: "  Major\n" gives "Major". An all-blank text
  // gives end == npos and is cut to empty, and the min() keeps remove_prefix within that empty
  // view.
  std::string_view text = element.text();
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n")));
  return std::string(text);
}

std::string attribute(const Element& element, std::string_view name) {
  return std::string(element.attribute(name));
}

// Each instance serves one read. findings_ and byKey_ grow together, and read() moves findings_
// out.
class FindingReader {
 public:
  explicit FindingReader(const ovCodingMap& map) : map_(map) {}

  std::vector<ovFinding> read(const Element& interaction) {
    findings_.reserve(64);
    // First pass, which must come before the second: drug() uses these names for an entity written
    // without a name attribute. The name may come from an element of the same reference anywhere
    // in the answer, before or after it.
    for (const Element child : interaction.elements()) {
      if (isEntity(child.name())) {
        names_[child.attribute("reference")] = child.attribute("name");
      }
    }
    // Second pass: child element names not tested here are skipped.
    for (const Element child : interaction.elements()) {
      const std::string_view name = child.name();
      if (isEntity(name)) {
        readDrug(child);
      } else if (name == "DoseCheck") {
        readDoseCheck(child);
      } else if (name == "DuplicateTherapy") {
        readDuplicates(child, Kind::kDuplicateTherapy);
      } else if (name == "DuplicateIngredient") {
        readDuplicates(child, Kind::kDuplicateIngredient);
      }
    }
    return std::move(findings_);
  }

 private:
  // Returns the element's reference and name. When the name attribute is empty, it falls back to
  // the first pass's name for that reference, and otherwise stays empty.
  ovFinding::Drug drug(const Element& e) {
    const std::string reference = attribute(e, "reference");
    std::string name = attribute(e, "name");
    if (name.empty()) {
      const auto it = names_.find(reference);
      if (it != names_.end()) name = std::string(it->second);
    }
    return {reference, name};
  }

  // Adds `f` unless a finding with `key` is there; a repeated duplicate adds its subject.
  void add(ovFinding f, std::string key) {
    const auto it = byKey_.find(key);
    if (it != byKey_.end()) {
      // The stored index stays valid because findings_ only grows by push_back.
      ovFinding& kept = findings_[it->second];
      // The comma padding compares whole codes. Kept "A01B" and new "A01": ", A01B, " has no ",
      // A01, ", so the subject becomes "A01B, A01". A second "A01" is then found and skipped, and
      // "A0" would never match inside "A01B".
      if (f.kind == Kind::kDuplicateTherapy &&
          (", " + kept.subject + ", ").find(", " + f.subject + ", ") == std::string::npos) {
        kept.subject += ", " + f.subject;
      }
      return;
    }
    byKey_.emplace(std::move(key), findings_.size());
    findings_.push_back(std::move(f));
  }

  // The kind table's indicator under the kind's name, or the map's fallback.
  CardIndicator byKind(Kind kind) const {
    return map_.indicator(Table::kKind, findingKindName(kind)).value_or(map_.otherwiseIndicator());
  }

  // Severity, documentation and the texts of a ClassInteraction.
  void readInteraction(const Element& ci, ovFinding& f) {
    // The indicator comes from the Severity element's ranking attribute. Sections are added only
    // for the headings present, always in the order Effect, Mechanism, Management.
    const Element severity = ci.child("Severity");
    f.severity = textOf(severity);
    f.documentation = textOf(ci.child("Documentation"));
    f.indicator = map_.indicator(Table::kSeverity, attribute(severity, "ranking"))
                      .value_or(map_.otherwiseIndicator());
    f.sections.reserve(3);
    for (const char* heading : {"Effect", "Mechanism", "Management"}) {
      const Element e = ci.child(heading);
      if (e.isValid()) f.sections.emplace_back(heading, textOf(e));
    }
  }

  // Appends `a` and `b` to `key`, the lesser first, so that a pair has one key in either order.
  static void appendPair(std::string& key, std::string_view a, std::string_view b) {
    // Example: ("P2", "P1") and ("P1", "P2") both append "P1P2", so both drugs' reports build the
    // same key.
    if (b < a) std::swap(a, b);
    key += a;
    key += b;
  }

  bool known(const std::string& key) const { return byKey_.find(key) != byKey_.end(); }

  // Only Route and Allergy children are read. Every child of a Route is treated as a finding under
  // that route.
  void readDrug(const Element& entity) {
    const ovFinding::Drug d = drug(entity);
    for (const Element part : entity.elements()) {
      if (part.name() == "Route") {
        for (const Element finding : part.elements())
          readRouteFinding(d, part, finding);
      } else if (part.name() == "Allergy") {
        for (const Element allergen : part.elements())
          readAllergy(d, allergen);
      }
    }
  }

  void readRouteFinding(const ovFinding::Drug& d, const Element& route, const Element& e) {
    const std::string_view name = e.name();
    const std::string routeRef = attribute(route, "reference");
    if (isEntity(name)) {
      const ovFinding::Drug other = drug(e);
      for (const Element otherRoute : e.elements()) {
        for (const Element ci : otherRoute.elements()) {
          if (ci.name() != "ClassInteraction") continue;
          // Each pair is reported under both its drugs: the second report is only looked up.
          std::string key = "dd";
          appendPair(key, d.reference, other.reference);
          appendPair(key, ci.child("PrescribingInteractionClass").attribute("reference"),
                     ci.child("InteractionClass").attribute("reference"));
          // The lookup comes before readInteraction, so the pair's second report is not parsed at
          // all and the first report's drug order is the one kept.
          if (known(key)) continue;
          ovFinding f;
          f.kind = Kind::kDrugDrug;
          f.drugs = {d, other};
          readInteraction(ci, f);
          add(std::move(f), std::move(key));
        }
      }
    } else if (name == "HealthIssue" || name == "HealthIssueCode" || name == "FoodClass") {
      // Food and health findings share one shape and differ only in kind and key tag. The key also
      // takes the subject and the prescribing class, so one drug against two conditions gives two
      // findings.
      const bool food = name == "FoodClass";
      for (const Element ci : e.elements()) {
        if (ci.name() != "ClassInteraction") continue;
        ovFinding f;
        f.kind = food ? Kind::kFood : Kind::kHealth;
        f.drugs = {d};
        f.subject = attribute(e, "name");
        // A coded health issue without a name is shown by its code.
        if (f.subject.empty()) f.subject = attribute(e, "code");
        readInteraction(ci, f);
        add(std::move(f), std::string(food ? "fo" : "he") + d.reference + f.subject +
                              attribute(ci.child("PrescribingInteractionClass"), "reference"));
      }
    } else if (name == "Pregnancy") {
      ovFinding f;
      f.kind = Kind::kPregnancy;
      f.drugs = {d};
      f.subject = "pregnancy";
      // The highest indicator among the categories the pregnancy table maps. Every category still
      // gets its own section, whether mapped or not.
      std::optional<CardIndicator> strongest;
      for (const Element category : e.elements()) {
        if (category.name() != "Category") continue;
        const std::string c = attribute(category, "name");
        std::string heading = "Category " + c;
        const std::string source = attribute(category, "Source");
        if (!source.empty()) heading += " (" + source + ")";
        f.sections.emplace_back(heading, textOf(category.child("Description")));
        const std::optional<CardIndicator> i = map_.indicator(Table::kPregnancyCategory, c);
        // If one category maps and another does not, the mapped one decides; if none maps, the
        // fallback is used.
        if (i && (!strongest || *i > *strongest)) strongest = i;
      }
      f.indicator = strongest.value_or(map_.otherwiseIndicator());
      // The route reference is part of the key, so a drug listed under two routes gets one
      // pregnancy finding per route; the same holds for childbearing age and lactation.
      add(std::move(f), "pr" + d.reference + routeRef);
    } else if (name == "WOCBA") {
      ovFinding f;
      f.kind = Kind::kChildbearingAge;
      f.drugs = {d};
      f.subject = "childbearing age";
      f.sections.emplace_back("Advice", textOf(e));
      f.indicator = byKind(f.kind);
      add(std::move(f), "wo" + d.reference + routeRef);
    } else if (name == "Lactation") {
      ovFinding f;
      f.kind = Kind::kLactation;
      f.drugs = {d};
      f.subject = "breastfeeding";
      const Element advice = e.child("Advice");
      const std::string level = attribute(advice, "level");
      f.sections.emplace_back("Advice" + (level.empty() ? "" : " (" + level + ")"), textOf(advice));
      // Looked up by the advice level, then by kind, so an unknown or empty level still gets the
      // lactation indicator.
      f.indicator = map_.indicator(Table::kLactationAdvice, level).value_or(byKind(f.kind));
      add(std::move(f), "la" + d.reference + routeRef);
    }
  }

  // A CrossSensitive child makes a cross-sensitivity finding naming the allergy class and the drug
  // class. Otherwise the finding is a plain allergy with a section for each contained molecule and
  // each substance class.
  void readAllergy(const ovFinding::Drug& d, const Element& allergen) {
    ovFinding f;
    f.drugs = {d};
    const Element cross = allergen.child("CrossSensitive");
    if (cross.isValid()) {
      f.kind = Kind::kCrossSensitivity;
      const Element allergyClass = cross.child("AllergySubstanceClass");
      const Element drugClass = cross.child("PrescribingSubstanceClass");
      f.subject = attribute(allergen, "name");
      f.sections.emplace_back("Allergy to", attribute(allergyClass, "name"));
      f.sections.emplace_back("Cross-sensitive with", attribute(drugClass, "name"));
    } else {
      f.kind = Kind::kAllergy;
      f.subject = attribute(allergen, "name");
      for (const Element e : allergen.elements()) {
        if (e.name() == "PrescribingMolecule") {
          f.sections.emplace_back("Contains", attribute(e, "name"));
        } else if (e.name() == "SubstanceClass") {
          f.sections.emplace_back("Belongs to", attribute(e, "name"));
        }
      }
    }
    f.indicator = byKind(f.kind);
    // Keyed by the kind's name, the drug and the allergen reference.
    add(std::move(f),
        std::string(findingKindName(f.kind)) + d.reference + attribute(allergen, "reference"));
  }

  // about is empty for a single product's check and "combined <molecule>" for a combined one. The
  // key joins about, every drug reference in order and the warning id, so each warning id is
  // reported once per product or molecule set.
  void readDoseWarnings(const std::vector<ovFinding::Drug>& drugs, const std::string& about,
                        const Element& warnings) {
    for (const Element w : warnings.elements()) {
      if (w.name() != "Warning") continue;
      ovFinding f;
      f.kind = Kind::kDose;
      f.drugs = drugs;
      const std::string id = attribute(w, "id");
      const Element message = w.child("Message");
      // The Message child's text when present, else the warning's own text.
      std::string text = message.isValid() ? textOf(message) : textOf(w);
      // The catalogue's texts break lines where a value is set in; a card reads them as one.
      std::replace(text.begin(), text.end(), '\n', ' ');
      f.subject = about;
      f.sections.emplace_back("Warning", std::move(text));
      f.indicator = map_.indicator(Table::kDoseWarning, id).value_or(byKind(f.kind));
      std::string key = "do" + about;
      for (const ovFinding::Drug& d : drugs)
        key += d.reference;
      key += id;
      add(std::move(f), std::move(key));
    }
  }

  void readDoseCheck(const Element& check) {
    for (const Element e : check.elements()) {
      if (isEntity(e.name())) {
        readDoseWarnings({drug(e)}, "", e.child("Warnings"));
      } else if (e.name() == "CombinedDoseCheck") {
        // Each child of CombinedDoseCheck is a molecule; its entity children are the products
        // whose doses add up.
        for (const Element molecule : e.elements()) {
          std::vector<ovFinding::Drug> drugs;
          for (const Element p : molecule.elements()) {
            if (isEntity(p.name())) drugs.push_back(drug(p));
          }
          readDoseWarnings(drugs, "combined " + attribute(molecule, "name"),
                           molecule.child("Warnings"));
        }
      }
    }
  }

  void readDuplicates(const Element& section, Kind kind) {
    for (const Element warning : section.elements()) {
      for (const Element group : warning.elements()) {
        ovFinding f;
        std::string key;  // what makes two reports the same finding
        f.kind = kind;
        std::vector<std::string_view> refs;
        for (const Element p : group.elements()) {
          if (!isEntity(p.name())) continue;
          f.drugs.push_back(drug(p));
          refs.push_back(p.attribute("reference"));
        }
        // Sorting only the key's references means the group's product order does not change its
        // key, while f.drugs keeps the answer's order.
        std::sort(refs.begin(), refs.end());
        if (kind == Kind::kDuplicateTherapy) {
          f.subject = attribute(group, "ATCCode");
          // The key holds only the tag and the products. The same products met under several codes
          // therefore collapse into one finding, and add() gathers the codes into its subject.
          key = "dt";
        } else {
          f.subject = attribute(group, "name");
          // The ingredient's reference is part of the key, so two shared ingredients stay two
          // findings.
          key = "di" + attribute(group, "reference");
          const Element note = group.child("Note");
          if (note.isValid()) f.sections.emplace_back("Note", textOf(note));
        }
        for (const std::string_view r : refs)
          key += r;
        f.indicator = byKind(kind);
        add(std::move(f), std::move(key));
      }
    }
  }

  const ovCodingMap& map_;
  // Filled by the first pass; a later element with the same reference overwrites the earlier one's
  // name.
  std::map<std::string_view, std::string_view> names_;  // product reference -> name
  std::vector<ovFinding> findings_;
  // Finding key to the index of its kept finding in findings_.
  std::unordered_map<std::string, std::size_t> byKey_;
};

}  // namespace

// These names also form the allergy keys and are the row names byKind() looks up in the kind
// table, so renaming one changes which indicator that kind gets. The return after the switch is
// reached only for a value outside the listed enumerators.
std::string_view findingKindName(ovFinding::Kind kind) {
  switch (kind) {
    case Kind::kDrugDrug:
      return "drug-drug";
    case Kind::kFood:
      return "food";
    case Kind::kHealth:
      return "health";
    case Kind::kAllergy:
      return "allergy";
    case Kind::kCrossSensitivity:
      return "cross-sensitivity";
    case Kind::kPregnancy:
      return "pregnancy";
    case Kind::kChildbearingAge:
      return "childbearing-age";
    case Kind::kLactation:
      return "lactation";
    case Kind::kDuplicateTherapy:
      return "duplicate-therapy";
    case Kind::kDuplicateIngredient:
      return "duplicate-ingredient";
    case Kind::kDose:
      return "dose";
  }
  return "dose";
}

std::vector<ovFinding> readFindings(const ovXmlView::Element& interaction, const ovCodingMap& map) {
  return FindingReader(map).read(interaction);
}

}  // namespace Quorvel_v4
