#include "screening/screening.h"

#include "engine/messages.h"
#include "screening/allergy.h"
#include "screening/drug_drug.h"
#include "screening/duplicates.h"
#include "screening/food_health.h"
#include "screening/reproductive.h"
#include "screening/request_validation.h"
#include "screening/route_stage.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

// Appends the report of one drug on one route to `out`, or nothing when the route is not kept.
// Each check writes straight into `out`; a text the keep rules drop is cut off again.
void writeRoute(ScreeningRun& run, std::size_t index, const ovGUID& route, ovString& out) {
  const Drug& drug = run.drugs()[index];
  const ScreeningRequest& request = run.request();
  DrugResolver& resolver = run.resolver();
  auto classes = [&](signed char kind) -> const std::vector<ClassRow>& {
    return resolver.classRows(drug.kind, drug.reference, kind, route);
  };

  // The report grows with the drugs times their routes times the partners' routes: it is checked
  // against the answer limit and the deadline before each route is written.
  callBounds().checkAnswer(out.size());
  const std::size_t start = out.size();
  out += resolver.routeTag(route).tag;
  const std::vector<ClassRow>& pregnancyClasses = classes(kPregnancyClass);
  bool pregnancy = checkPregnancy(run, pregnancyClasses, out);
  pregnancy = checkChildbearingAge(run, pregnancyClasses, out) || pregnancy;
  const bool lactation = checkLactation(run, classes(kLactationClass), out);

  // A pregnancy finding stands alone: the texts of the other checks are written only when they
  // found something.
  std::size_t mark = out.size();
  const bool keepEmptyDrugDrug = !pregnancy && !request.hideEmpty;
  bool drugDrug = false;
  // A drug without drug-drug classes on the route meets no partner there; its text, every
  // partner on every route, would only be cut again, so it is not written.
  if (keepEmptyDrugDrug || !classes(kDrugDrugClass).empty()) {
    drugDrug = checkDrugDrug(run, index, route, out);
    if (!(keepEmptyDrugDrug || drugDrug)) out.resize(mark);
  }

  mark = out.size();
  const std::vector<ClassRow>& healthClasses = classes(kHealthClass);
  bool health = checkHealthIssues(run, healthClasses, out);
  health = checkHealthIssueCodes(run, healthClasses, out) || health;
  if (!(health || !pregnancy)) out.resize(mark);

  bool food = false;
  if (request.foodRequested) {
    mark = out.size();
    food = checkFood(run, classes(kFoodClass), out);
    if (!(food || !pregnancy)) out.resize(mark);
  }
  out += "</Route>";

  const bool found = pregnancy || drugDrug || health || food || lactation;
  if (!found && !(drug.descriptor->routeGiven && !request.hideEmpty)) out.resize(start);
}

}  // namespace

void writeInteractionReport(ScreeningRun& run, const ovXML_Element& output,
                            const ovXML_Element& information) {
  ovString report;
  DrugResolver& resolver = run.resolver();
  for (std::size_t d = 0; d < run.drugs().size(); ++d) {
    const Drug& drug = run.drugs()[d];
    callBounds().checkAnswer(report.size());
    report += resolver.entityOpenTag(drug.kind, drug.reference, drug.descriptor->name, false);
    for (const ovGUID& route : drug.routes)
      writeRoute(run, d, route, report);
    checkAllergy(run, drug, report);
    report += DrugResolver::entityCloseTag(drug.kind);
  }
  output.addText(std::move(report));

  const ScreeningRequest& request = run.request();
  if (request.referencesRequested && !request.referencesDelivered) {
    information.addText("<Note>" + messageText(1023) + "</Note>");
  }
  if (request.profile && request.profile->overdue) {
    information.addText("<PregnancyCheck><Alert>" + messageText(1024) +
                        "</Alert></PregnancyCheck>");
  }
}

void screen(const ovDatabase& store, const ovXML_Element& interaction,
            const ovXML_Element& information, const ovXML_Element& output,
            const ovXML_Element& patientProfile, const ovDatabase* customizing,
            const DoseStage& dose) {
  ScreeningRun run(store, customizing, interaction, patientProfile);
  runRouteStage(run, information);
  writeInteractionReport(run, output, information);
  if (dose.checkDoses != nullptr) dose.checkDoses(run, output, information);
  validateRequest(run);
  if (dose.validateDosing != nullptr) dose.validateDosing(run);
  if (!run.warnings().empty()) output.addText(run.warnings().report());

  if (run.request().duplicateTherapyLevel > 0) {
    const ovXML_Element therapy = output.addElement("DuplicateTherapy");
    checkDuplicateTherapy(run, therapy, information);
    const ovXML_Element ingredient = newElement("DuplicateIngredient");
    if (run.request().duplicateIngredientRequested) checkDuplicateIngredient(run, ingredient);
    if (!ingredient.children().empty()) output.appendChild(ingredient);
  }
}

}  // namespace Quorvel_v4
