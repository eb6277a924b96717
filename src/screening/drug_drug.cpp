#include "screening/drug_drug.h"

#include <vector>

#include "support/call_bounds.h"
#include "xml/escaped_writer.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kDrugRef1{"DrugRef1"};
const ovName8 kDrugRef2{"DrugRef2"};
const ovName8 kMolRef{"MolRef"};
const ovName8 kClasKind{"ClasKind"};

// The class descriptions written when a customized interaction has no class pair behind it and
// no molecule description to stand in.
constexpr std::string_view kAnyPrescribingClass =
    "<PrescribingInteractionClass name=\"All\" reference=\"N.A.\" description=\"\">"
    "<PrescribingMolecule name=\"All\" reference=\"N.A.\" /></PrescribingInteractionClass>";
constexpr std::string_view kAnyInteractingClass =
    "<InteractionClass name=\"All\" reference=\"N.A.\" description=\"\">"
    "<Molecule name=\"All\" reference=\"N.A.\" /></InteractionClass>";

// What a customized entry names on one side.
struct Named {
  ovGUID reference;
  std::string_view type;  // "Product", "ProductLine", "Molecule", or empty for any drug
};

// The text of a customized entry: its "Data" within a "ClassInteraction", with the rankings the
// entry imposes, written back escaped.
ovString customizedText(std::string_view data, uint32_t severity, uint32_t documentation) {
  ovString text;
  text.reserve(data.size() + 39);
  text += "<ClassInteraction>";
  text += data;
  text += "</ClassInteraction>";
  const ovXML_Element root = parseXmlText(text);
  auto rank = [&](std::string_view child, uint32_t level) {
    if (level == 0) return;
    const ovXML_Element e = root.child(child);
    if (!e.isValid()) return;
    const ovString value = std::to_string(level);
    if (const ovXML_Attribute a = e.attribute("ranking"); a.isValid()) {
      a.setValue(value);
    } else {
      e.addAttribute("ranking", value);
    }
  };
  rank("Severity", severity);
  rank("Documentation", documentation);
  ovString out;
  out.reserve(data.size() + 16);
  writeEscapedContent(out, root);
  return out;
}

// The description of one side of a customized interaction without a class pair: the molecule's
// own drug-drug description when it has one.
std::string_view moleculeClassText(ScreeningRun& run, const ovGUID& reference, bool subject) {
  const std::optional<KeyedTable>& table = run.tables().moleculeClasses;
  if (!table || reference.isNull()) return subject ? kAnyPrescribingClass : kAnyInteractingClass;
  const ovRange found =
      table->all().searchGUID(kMolRef, reference).searchChar(kClasKind, kDrugDrugClass);
  if (found.isEmpty()) return {};
  return table->fields().text(table->row(found, 0), subject ? 0 : 1);
}

class DrugDrugWriter {
 public:
  DrugDrugWriter(ScreeningRun& run, std::size_t subject, const ovGUID& route)
      : run_(run),
        subject_(run.drugs()[subject]),
        subjectIndex_(subject),
        route_(route),
        interactions_(need(run.tables().drugDrug)),
        withReferences_(run.request().referencesRequested &&
                        interactions_.fields().has(fields::kIntRefs)) {}

  bool write(ovString& out) {
    DrugResolver& resolver = run_.resolver();
    const std::vector<ClassRow>& subjectRows =
        resolver.classRows(subject_.kind, subject_.reference, kDrugDrugClass, route_);
    const std::vector<Drug>& drugs = run_.drugs();
    const ovCallBounds& bounds = callBounds();
    for (std::size_t b = 0; b < drugs.size(); ++b) {
      if (b == subjectIndex_) continue;
      // Each pair writes at least the partner's tag: the pairs are where a report grows.
      bounds.checkAnswer(out.size());
      const Drug& partner = drugs[b];
      // Whether the partner is written as a mirror is known only once its routes are written,
      // so its tag is ended without the mark, which is put in afterwards when needed.
      resolver.appendEntityTagStart(out, partner.kind, partner.reference, partner.descriptor->name);
      const std::size_t tagEnd = out.size();
      out += "\">";
      mirrored_ = false;
      for (const ovGUID& partnerRoute : partner.routes)
        writeRoute(partner, partnerRoute, subjectRows, out);
      if (mirrored_) out.insert(tagEnd, "\" Mirror=\"true");
      out += DrugResolver::entityCloseTag(partner.kind);
    }
    return found_;
  }

 private:
  void writeRoute(const Drug& partner, const ovGUID& partnerRoute,
                  const std::vector<ClassRow>& subjectRows, ovString& out) {
    DrugResolver& resolver = run_.resolver();
    const RouteTag& tag = resolver.routeTag(partnerRoute);
    const std::vector<ClassRow>& partnerRows =
        resolver.classRows(partner.kind, partner.reference, kDrugDrugClass, partnerRoute);
    // A route the request named stays in the report even when nothing is found on it, except
    // the oral route.
    bool listed = partner.descriptor->routeGiven && tag.name != "Oral";
    const std::size_t start = out.size();
    out += tag.tag;

    std::optional<std::optional<CustomizedInteraction>> customized;
    auto customizedFor = [&]() -> const std::optional<CustomizedInteraction>& {
      if (!customized) customized = lookUpCustomized(partner, partnerRoute);
      return *customized;
    };

    ClassPairs& pairs = run_.classPairs();
    const bool examined = !subjectRows.empty() && !partnerRows.empty();
    bool anyRow = false;
    for (const ClassRow& i : subjectRows) {
      for (const ClassRow& j : partnerRows) {
        const std::optional<ovRecord> row = pairs.find(i.cls, j.cls);
        if (!row) continue;
        anyRow = true;
        std::string_view content = interactions_.fields().text(*row, fields::kClassInt);
        const std::string_view references =
            withReferences_ ? interactions_.fields().text(*row, fields::kIntRefs)
                            : std::string_view();
        if (run_.customizing() != nullptr) {
          if (const auto& c = customizedFor()) content = c->text;
        }
        if (writeInteraction(out, i.prescribing, j.interacting, content, references)) {
          listed = true;
          registerFinding(partner);
        }
      }
    }
    // Two drugs whose classes meet in no row may still interact by the customizing file's word,
    // looked up once per partner route.
    if (examined && !anyRow && run_.customizing() != nullptr) {
      if (const auto& c = customizedFor()) {
        if (writeInteraction(out, moleculeClassText(run_, c->matchedA, true),
                             moleculeClassText(run_, c->matchedB, false), c->text, {})) {
          listed = true;
          registerFinding(partner);
        }
      }
    }
    out += "</Route>";
    if (!listed) out.resize(start);
  }

  // The customized interaction of the subject with the partner, tried in both directions; the
  // matched references are given as (subject side, partner side).
  std::optional<CustomizedInteraction> lookUpCustomized(const Drug& partner,
                                                        const ovGUID& partnerRoute) {
    if (auto c = customizedInteraction(run_, subject_, route_, partner, partnerRoute)) return c;
    if (auto c = customizedInteraction(run_, partner, partnerRoute, subject_, route_)) {
      std::swap(c->matchedA, c->matchedB);
      return c;
    }
    return std::nullopt;
  }

  bool writeInteraction(ovString& out, std::string_view prescribing, std::string_view interacting,
                        std::string_view content, std::string_view references) {
    if (content.empty()) return false;
    out += "<ClassInteraction>";
    out += prescribing;
    out += interacting;
    out += content;
    if (!references.empty()) {
      out += references;
      run_.request().referencesDelivered = true;
    }
    out += "</ClassInteraction>";
    found_ = true;
    return true;
  }

  void registerFinding(const Drug& partner) {
    auto& mirror = run_.mirrorRegister();
    if (mirror.count(partner.reference) != 0) {
      mirrored_ = true;
    } else {
      mirror[subject_.reference] = partner.reference;
    }
  }

  ScreeningRun& run_;
  const Drug& subject_;
  std::size_t subjectIndex_;
  ovGUID route_;
  const KeyedTable& interactions_;
  bool withReferences_;
  bool found_ = false;
  bool mirrored_ = false;
};

// The references a drug is known by in the customizing file: itself when a product, its product
// line, its molecules.
struct CustomizingNames {
  ovGUID product;
  ovGUID line;
  const std::vector<ovGUID>* molecules;
};

CustomizingNames namesOf(ScreeningRun& run, const Drug& drug) {
  CustomizingNames n{{}, {}, &run.resolver().moleculesOf(drug.kind, drug.reference)};
  if (drug.kind == kProductKind) {
    n.product = drug.reference;
    n.line = run.resolver().productLineOf(drug.reference);
  }
  return n;
}

}  // namespace

bool checkDrugDrug(ScreeningRun& run, std::size_t subject, const ovGUID& route, ovString& out) {
  return DrugDrugWriter(run, subject, route).write(out);
}

std::optional<CustomizedInteraction> customizedInteraction(ScreeningRun& run, const Drug& a,
                                                           const ovGUID& ra, const Drug& b,
                                                           const ovGUID& rb) {
  if (a.reference == b.reference) return std::nullopt;
  const CustomizingTables* customizing = run.customizing();
  if (customizing == nullptr) return std::nullopt;
  const KeyedTable& table = customizing->drugDrug;
  const RowFields& f = table.fields();

  const CustomizingNames x = namesOf(run, a);
  const CustomizingNames y = namesOf(run, b);
  const Named anyDrug{{}, {}};

  // The first entry written for the pair decides; it applies when its routes and types fit.
  auto tryPair = [&](const Named& p, const Named& q) -> std::optional<CustomizedInteraction> {
    const ovRange found =
        table.all().searchGUID(kDrugRef1, p.reference).searchGUID(kDrugRef2, q.reference);
    if (found.isEmpty()) return std::nullopt;
    const ovRecord row = table.row(found, 0);
    const ovGUID route1 = f.guid(row, fields::kCmRoute1);
    const ovGUID route2 = f.guid(row, fields::kCmRoute2);
    if (!route1.isNull() && route1 != ra) return std::nullopt;
    if (!route2.isNull() && route2 != rb) return std::nullopt;
    if (f.text(row, fields::kCmType1) != p.type || f.text(row, fields::kCmType2) != q.type) {
      return std::nullopt;
    }
    return CustomizedInteraction{
        p.reference, q.reference,
        customizedText(f.text(row, fields::kCmData), f.field(row, fields::kCmSeverity).asNumber(),
                       f.field(row, fields::kCmDocumentation).asNumber())};
  };

  std::vector<std::pair<Named, Named>> pairs;
  const Named aProduct{x.product, "Product"};
  const Named aLine{x.line, "ProductLine"};
  const Named bProduct{y.product, "Product"};
  const Named bLine{y.line, "ProductLine"};
  if (!x.line.isNull()) {
    pairs.push_back({aProduct, anyDrug});
    pairs.push_back({aLine, anyDrug});
    if (!y.line.isNull()) {
      pairs.push_back({aProduct, bProduct});
      pairs.push_back({aProduct, bLine});
      pairs.push_back({aLine, bProduct});
      pairs.push_back({aLine, bLine});
    }
    for (const ovGUID& n : *y.molecules) {
      pairs.push_back({aProduct, {n, "Molecule"}});
      pairs.push_back({aLine, {n, "Molecule"}});
    }
  }
  for (const ovGUID& m : *x.molecules) {
    const Named aMolecule{m, "Molecule"};
    pairs.push_back({aMolecule, anyDrug});
    if (!y.line.isNull()) {
      pairs.push_back({aMolecule, bProduct});
      pairs.push_back({aMolecule, bLine});
    }
    for (const ovGUID& n : *y.molecules)
      pairs.push_back({aMolecule, {n, "Molecule"}});
  }
  for (const auto& [p, q] : pairs) {
    if (auto found = tryPair(p, q)) return found;
  }
  return std::nullopt;
}

}  // namespace Quorvel_v4
