/*
 * Checks one drug against the patient's allergens and writes each finding as an "Allergy" element.
 * memberships reads substance classes from each kind's membership table: once for the drug, and
 * once per allergen for each drug. Equal classes produce a direct finding; every pair of allergen
 * class and drug class is also looked up in the cross-sensitivity table. Names come from the
 * resolver, and an allergen's name can fall back to the request's descriptor. echoAllergies
 * reports allergens missing from their list table, and checkAllergy does nothing when the request
 * names no allergen.
 */
#include "screening/allergy.h"

#include "engine/messages.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// Cross-sensitivity rows are narrowed first by the allergen's class ("SubRef"), then by the drug's
// class ("SubRef2").
const ovName8 kSubRef{"SubRef"};
const ovName8 kSubRef2{"SubRef2"};

// One substance class membership: the class, and the molecule through which the entry belongs
// to it (all zero when the table does not say).
struct Membership {
  ovGUID cls;
  // Left as ovGUID() when the membership table has no molecule column.
  ovGUID molecule;
};

// Returns one Membership per row of the kind's membership table keyed by `reference`, in range
// order. The result is empty when no row matches.
std::vector<Membership> memberships(const ScreeningTables& tables, int kind,
                                    const ovGUID& reference) {
  const KeyedTable& table = need(tables.kinds[kind].membership);
  const ovRange found = table.all().searchGUID(itemKind(kind).keyField, reference);
  const RowFields& f = table.fields();
  // Decided once per table, since the column is either present for every row or absent for all.
  const bool withMolecule = f.has(fields::kMemberMolecule);
  std::vector<Membership> out;
  out.reserve(found.size());
  for (uint32_t i = 0; i < found.size(); ++i) {
    const ovRecord row = table.row(found, i);
    out.push_back({f.guid(row, fields::kSubRef),
                   withMolecule ? f.guid(row, fields::kMemberMolecule) : ovGUID()});
  }
  return out;
}

// Writes "<Element reference=\"{...}\" name=\"...\"" and then "/>" (empty) or "\">" (open).
void writeTag(ovString& out, std::string_view opening, const ovGUID& reference,
              std::string_view escapedName, bool empty) {
  // For example, opening "<Molecule" with `empty` set gives `<Molecule reference="..."
  // name="..."/>`. The name is copied as given and is not escaped here.
  out += opening;
  out += " reference=\"";
  reference.appendText(out);
  out += "\" name=\"";
  out += escapedName;
  out += empty ? "\"/>" : "\">";
}

class AllergyWriter {
 public:
  AllergyWriter(ScreeningRun& run, ovString& out) : run_(run), out_(out) {}

  void check(const Drug& drug) {
    const ScreeningRequest& request = run_.request();
    // Read once per drug and reused for every allergen of every kind.
    const std::vector<Membership> drugClasses =
        memberships(run_.tables(), drug.kind, drug.reference);
    const ovCallBounds& bounds = callBounds();
    for (int kind = 0; kind < kKindCount; ++kind) {
      for (const ovGUID& allergen : request.allergies[static_cast<std::size_t>(kind)]) {
        // Every allergen is looked up again for each drug.
        bounds.checkAnswer(out_.size());
        const std::vector<Membership> allergenClasses = memberships(run_.tables(), kind, allergen);
        // An allergen with no class membership, including one the store lacks, yields no finding.
        if (allergenClasses.empty()) continue;
        // Built once per allergen and shared by each of its findings.
        const ovString tag = allergenTag(kind, allergen);
        for (const Membership& a : allergenClasses) {
          for (const Membership& d : drugClasses) {
            // A drug may hold the same class through several molecules, giving one direct finding
            // per matching membership.
            if (d.cls == a.cls) writeDirect(kind, tag, a, d);
          }
          // Runs for every pair of classes, including equal ones, so a direct finding can be
          // followed by cross-sensitivities.
          for (const Membership& d : drugClasses)
            writeCrossSensitivities(kind, tag, a, d);
        }
      }
    }
  }

 private:
  std::string_view moleculeName(const ovGUID& molecule) {
    const std::optional<ovString>& name = run_.resolver().entityName(kMoleculeKind, molecule);
    // Returns an empty name when the resolver knows none; the view refers to the resolver's stored
    // string.
    return name ? std::string_view(*name) : std::string_view();
  }
  std::string_view className(const ovGUID& cls) {
    const std::optional<ovString>& name = run_.resolver().entityName(kSubstanceClassKind, cls);
    return name ? std::string_view(*name) : std::string_view();
  }

  // The allergen's opening tag, named from its list table or else from the request.
  ovString allergenTag(int kind, const ovGUID& allergen) {
    ovString tag;
    const std::optional<ovString>& name = run_.resolver().entityName(kind, allergen);
    ovString fallback;
    // The request's descriptor name is escaped here before use; when the descriptor is absent too,
    // the name stays empty.
    if (!name) {
      const auto it = run_.request().allergyDescriptors.find(allergen);
      if (it != run_.request().allergyDescriptors.end()) fallback = escapeXml(it->second.name);
    }
    // Left open; writeDirect and writeCrossSensitivities close it with entityCloseTag(kind).
    writeTag(tag, "<" + ovString(itemKind(kind).element), allergen, name ? *name : fallback, false);
    return tag;
  }

  void writeDirect(int kind, const ovString& tag, const Membership& a, const Membership& d) {
    out_ += "<Allergy>";
    out_ += tag;
    // A shared molecule, or both molecules zero because the table lacks the column, gives a plain
    // "Molecule". Otherwise the class is shown with both molecules, and "AllergyMolecule" is left
    // out when the allergen is itself a molecule.
    if (a.molecule == d.molecule) {
      writeTag(out_, "<Molecule", d.molecule, moleculeName(d.molecule), true);
    } else if (kind == kSubstanceClassKind) {
      writeTag(out_, "<PrescribingMolecule", d.molecule, moleculeName(d.molecule), true);
    } else {
      writeTag(out_, " <SubstanceClass", a.cls, className(a.cls), false);
      writeTag(out_, "<PrescribingMolecule", d.molecule, moleculeName(d.molecule), true);
      if (kind != kMoleculeKind) {
        writeTag(out_, "<AllergyMolecule", a.molecule, moleculeName(a.molecule), true);
      }
      out_ += "</SubstanceClass>";
    }
    out_ += DrugResolver::entityCloseTag(kind);
    out_ += "</Allergy>";
  }

  void writeCrossSensitivities(int kind, const ovString& tag, const Membership& a,
                               const Membership& d) {
    const KeyedTable& table = need(run_.tables().crossSensitivity);
    // Writes one finding per row whose class pair is (allergen class, drug class).
    const ovRange found = table.all().searchGUID(kSubRef, a.cls).searchGUID(kSubRef2, d.cls);
    for (uint32_t i = 0; i < found.size(); ++i) {
      out_ += "<Allergy>";
      out_ += tag;
      out_ += "<CrossSensitive>";
      writeTag(out_, " <PrescribingSubstanceClass", d.cls, className(d.cls), false);
      writeTag(out_, "<PrescribingMolecule", d.molecule, moleculeName(d.molecule), true);
      out_ += "</PrescribingSubstanceClass>";
      // An allergen that is a substance class is its own class, so no "AllergySubstanceClass" is
      // written.
      if (kind != kSubstanceClassKind) {
        writeTag(out_, " <AllergySubstanceClass", a.cls, className(a.cls), false);
        writeTag(out_, "<AllergyMolecule", a.molecule, moleculeName(a.molecule), true);
        out_ += "</AllergySubstanceClass>";
      }
      if (run_.request().referencesRequested) {
        // Field 0 of the row holds the references; an empty field is written as "<References/>".
        const std::string_view references = table.fields().text(table.row(found, i), 0);
        out_ += references.empty() ? std::string_view("<References/>") : references;
      }
      out_ += "</CrossSensitive>";
      out_ += DrugResolver::entityCloseTag(kind);
      out_ += "</Allergy>";
    }
  }

  ScreeningRun& run_;
  ovString& out_;
};

}  // namespace

void echoAllergies(ScreeningRun& run, const ovXML_Element& echo) {
  for (int kind = 0; kind < kKindCount; ++kind) {
    for (const ovGUID& allergen : run.request().allergies[static_cast<std::size_t>(kind)]) {
      // Only allergens the list table lacks are echoed, each with the escaped text of message
      // 1017.
      if (run.resolver().existsInList(kind, allergen)) continue;
      const ovXML_Element e = echo.addElement(itemKind(kind).element);
      e.addAttribute("reference", allergen.toText());
      e.addAttribute("errorMessage", escapeMarkup(messageText(1017)));
    }
  }
}

void checkAllergy(ScreeningRun& run, const Drug& drug, ovString& out) {
  bool any = false;
  for (const auto& set : run.request().allergies)
    any = any || !set.empty();
  // Returning here means no membership table is read when every allergy set is empty.
  if (!any) return;
  AllergyWriter(run, out).check(drug);
}

}  // namespace Quorvel_v4
