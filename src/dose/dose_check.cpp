/*
 * Runs the per-item dose check and the combined dose check for a screening, and validates the
 * dosing values of the request. checkDoses builds one DoseChecker over the run's dose tables, dose
 * working state and patient profile, and calls checkItem for each drug in order. Those calls also
 * fill the combined registry that checkCombinedDoses then reads. checkItem resolves the drug's
 * route, form and dose classes, collects alternative routes, forms and indications into the shared
 * state, checks every profile of the classes on the route, and settles the item's warnings through
 * a fixed order of overrides. validateDosing only raises run warnings, once per distinct drug
 * reference.
 */
#include "dose/dose_check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dose/combined_dose.h"
#include "dose/demographics.h"
#include "dose/dose_context.h"
#include "dose/dose_warnings.h"
#include "dose/frequency_duration.h"
#include "dose/profile_check.h"
#include "dose/unit_conversion.h"
#include "engine/messages.h"
#include "screening/screening_tables.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// Field names that the keyed-table searches below match on.
const ovName8 kClasKind{"ClasKind"};
const ovName8 kICRef{"ICRef"};
const ovName8 kHL7Ref{"HL7Ref"};
const ovName8 kHL7Name{"HL7Name"};

// What a class row of the dose class range says: the class and its route.
struct DoseClass {
  ovGUID cls;
  ovGUID route;
};

// One DoseClass per row of range, in range order.
std::vector<DoseClass> doseClasses(ScreeningRun& run, int kind, const ovRange& range) {
  const KeyedTable& table = need(run.tables().kinds[kind].classes);
  std::vector<DoseClass> classes;
  classes.reserve(range.size());
  for (uint32_t i = 0; i < range.size(); ++i) {
    const ovRecord row = table.row(range, i);
    classes.push_back({table.fields().guid(row, fields::kClassRef),
                       table.fields().guid(row, fields::kClassRoute)});
  }
  return classes;
}

// section_ gathers every item's text; anyResult_ decides whether checkDoses outputs that text at
// all.
class DoseChecker {
 public:
  DoseChecker(ScreeningRun& run, const DoseTables& tables, const PatientProfile* patient)
      : context_{run, tables, run.dose(), patient} {}

  void checkItem(const Drug& drug);
  bool anyResult() const { return anyResult_; }
  ovString& section() { return section_; }
  DoseContext& context() { return context_; }

 private:
  // The route a drug is dosed by: the first of the routes the request gave it, when the data
  // file names that route.
  std::optional<NamedReference> doseRoute(const Drug& drug) {
    // Routes listed without routeGiven set are ignored.
    if (!drug.descriptor->routeGiven || drug.routes.empty()) return std::nullopt;
    const RouteTag& tag = context_.run.resolver().routeTag(drug.routes.front());
    if (tag.name.empty()) return std::nullopt;
    return NamedReference{ovString(tag.name), drug.routes.front()};
  }

  // The name is tried first, escaped and compared with case folded, and the first match's form
  // reference is returned. Otherwise the request's reference is used if formsByRef holds it.
  // nullopt for a given form means checkItem treats the form as unknown.
  std::optional<ovGUID> resolveForm(const FormGiven& form) {
    const DoseTables& t = context_.tables;
    if (!form.name.empty()) {
      const KeyedTable& byName = need(t.formsByName);
      const ovRange found = byName.all().searchFoldedText(kHL7Name, escapeXml(form.name));
      if (!found.isEmpty()) return byName.fields().guid(byName.row(found, 0), dosefields::kFormRef);
    }
    if (!form.reference.isNull() &&
        !need(t.formsByRef).all().searchGUID(kHL7Ref, form.reference).isEmpty()) {
      return form.reference;
    }
    return std::nullopt;
  }

  // A null form, or one formsByRef does not hold, gives an empty name; otherwise column 0 of the
  // first matching row.
  std::string_view formName(const ovGUID& form) {
    if (form.isNull()) return {};
    const KeyedTable& t = need(context_.tables.formsByRef);
    const ovRange found = t.all().searchGUID(kHL7Ref, form);
    return found.isEmpty() ? std::string_view() : t.fields().text(t.row(found, 0), 0);
  }

  std::string_view routeName(const ovGUID& route) {
    const std::string_view name = context_.run.resolver().routeTag(route).name;
    // Adds the unsupported-route run warning for every unnamed route it is asked about, and
    // returns the empty name.
    if (name.empty()) {
      context_.run.addWarning("IDS_ROUTE_NOT_SUPPORT_WARNING", messageText(1057));
    }
    return name;
  }

  bool collectValidRoutes(const std::vector<DoseClass>& classes, const DoseRequest& dose,
                          const std::optional<ovGUID>& form, const NamedReference* route);

  DoseContext context_;
  ovString section_;
  bool anyResult_ = false;
};

// Reports whether the requested route and form fit any profile for a requested indication. A
// profile on another route with the same form adds that route as an alternative. The same route
// with the same form is a fit: the collections are cleared and true is returned. The same route
// with another named form adds that form.
bool DoseChecker::collectValidRoutes(const std::vector<DoseClass>& classes, const DoseRequest& dose,
                                     const std::optional<ovGUID>& form,
                                     const NamedReference* route) {
  // Without indications or a route there is nothing to compare, so the route counts as fitting.
  if (dose.indications.empty() || route == nullptr) return true;
  DoseWorkingState& state = context_.state;
  // No resolved form compares as the null GUID, so it matches profiles that name no form.
  const ovGUID f = form.value_or(ovGUID());
  // Each requested indication as the data file knows it, or its own reference.
  std::vector<ovGUID> requested;
  for (const NamedReference& i : dose.indications) {
    const std::optional<NamedReference> resolved = resolveIndication(context_, i);
    requested.push_back(resolved ? resolved->reference : i.reference);
  }
  const KeyedTable& profiles = need(context_.tables.profiles);
  for (const DoseClass& c : classes) {
    const std::string_view name = routeName(c.route);
    const ovRange rows = profiles.all().searchGUID(kICRef, c.cls);
    for (uint32_t p = 0; p < rows.size(); ++p) {
      const auto read = context_.tables.profileOf(context_.run.store(), profiles.row(rows, p));
      const DoseProfile& profile = *read;
      const std::string_view profileFormName = formName(profile.form);
      for (const ovGUID& indication : requested) {
        if (indication != profile.indication) continue;
        if (c.route != route->reference) {
          if (profile.form == f) state.validRoutes.insert({ovString(name), c.route});
        } else if (profile.form == f) {
          state.validRoutes.clear();
          state.validForms.clear();
          return true;
        } else if (!profileFormName.empty()) {
          state.validForms.insert({ovString(profileFormName), profile.form});
        }
      }
    }
  }
  // Alternative forms take precedence: any collected form discards the collected routes. True only
  // when nothing was collected.
  if (!state.validForms.empty()) state.validRoutes.clear();
  return state.validForms.empty() && state.validRoutes.empty();
}

void DoseChecker::checkItem(const Drug& drug) {
  ScreeningRun& run = context_.run;
  DoseWorkingState& state = context_.state;
  const ScreeningRequest& request = run.request();
  const PatientProfile* patient = context_.patient;
  DrugResolver& resolver = run.resolver();

  bool result = false;
  bool exact = false;
  bool indicationWritten = false;
  bool formWritten = false;
  bool exactFailedDemographics = false;
  // The working state is shared by every item and also feeds the combined check, so its per-item
  // parts are reset here.
  state.indicationMatched = false;
  state.indicationStatus = -1;
  state.validRoutes.clear();
  state.validForms.clear();
  state.validIndications.clear();
  state.durationCollection.clear();
  std::vector<WarningText> profileResults;
  // -1 means no exact duration match has been seen yet; 0 means one was within its duration; 1
  // means every one so far exceeded it. genericState uses -1, 0 and 1 in the same way for
  // indication status.
  int durationVerdict = -1;
  WarningText w;
  ovString profileName;
  std::size_t profileCount = 0;
  int genericState = -1;

  std::optional<DoseRequest> dose;
  if (const auto it = request.dosings.find(drug.reference); it != request.dosings.end()) {
    dose = it->second;
  }
  const std::optional<NamedReference> route = doseRoute(drug);
  // A drug with neither a dosing nor a usable route is left out of the section.
  if (!dose && !route) return;

  ovString text = resolver.entityOpenTag(drug.kind, drug.reference, drug.descriptor->name, false);
  if (route) appendNamedElement(text, ListKind::kRoutes, *route);
  // With no dosing and no patient, only the entity and its route are written.
  if (!dose && patient == nullptr) {
    text += DrugResolver::entityCloseTag(drug.kind);
    section_ += text;
    return;
  }

  const ovRange doseRange =
      resolver.classRange(drug.kind, drug.reference).searchChar(kClasKind, kDoseClass);
  const std::vector<DoseClass> classes = doseClasses(run, drug.kind, doseRange);
  const auto formGiven = request.forms.find(drug.reference);
  const bool hasForm = formGiven != request.forms.end();
  // hasForm tells a form that was not given apart from a given form that did not resolve; in both
  // cases form is nullopt.
  const std::optional<ovGUID> form = hasForm ? resolveForm(formGiven->second) : std::nullopt;

  bool routesFit = true;
  if (dose) routesFit = collectValidRoutes(classes, *dose, form, route ? &*route : nullptr);

  std::vector<DoseClass> routeClasses;
  if (route) {
    for (const DoseClass& c : classes) {
      if (c.route == route->reference) routeClasses.push_back(c);
    }
  }
  // Fires when no class has the requested route, or when alternative routes were collected. With
  // no classes at all, the warning is no-profile. Otherwise it lists the collected routes, or, if
  // none were collected, every class route once. Setting exact and result keeps the
  // no-specific-info warning off.
  if (routeClasses.empty() || !state.validRoutes.empty()) {
    w.clear();
    if (classes.empty()) {
      w.addMessage("IDS_DOSE_NO_PROFILE_WARNING", 1065);
    } else {
      std::vector<NamedReference> valid(state.validRoutes.begin(), state.validRoutes.end());
      if (valid.empty()) {
        for (const DoseClass& c : classes) {
          const bool seen = std::any_of(valid.begin(), valid.end(),
                                        [&](const auto& v) { return v.reference == c.route; });
          if (!seen) valid.push_back({ovString(routeName(c.route)), c.route});
        }
      }
      addListWarning(w, "IDS_DOSE_INVALID_ROA_WARNING", 1064, ListKind::kRoutes, valid);
    }
    exact = true;
    result = true;
    state.validRoutes.clear();
  }

  // The dose is registered for the combined check under each of the item's molecules and the
  // requested route, but only when some class has that route.
  if (dose && !routeClasses.empty()) {
    dose->itemReference = drug.reference;
    dose->itemKindNumber = drug.kind;
    const std::vector<ovGUID>& molecules = resolver.moleculesOf(drug.kind, drug.reference);
    dose->moleculeCount = static_cast<int32_t>(molecules.size());
    for (const ovGUID& molecule : molecules)
      state.combined[{molecule, route->reference}].push_back(*dose);
  }

  std::vector<DoseCandidate> exactGroup;
  std::vector<DoseCandidate> partialGroup;
  if (!routeClasses.empty() && routesFit) {
    const KeyedTable& profiles = need(context_.tables.profiles);
    for (const DoseClass& c : routeClasses) {
      const ovRange rows = profiles.all().searchGUID(kICRef, c.cls);
      for (uint32_t p = 0; p < rows.size(); ++p) {
        const auto read = context_.tables.profileOf(context_.run.store(), profiles.row(rows, p));
        const DoseProfile& profile = *read;
        // A form the data file does not know: only what the profiles would accept is gathered.
        if (hasForm && !form) {
          const std::string_view name = formName(profile.form);
          if (!profile.form.isNull() && !name.empty()) {
            state.validForms.insert({ovString(name), profile.form});
          }
          continue;
        }
        // An immediately invoked lambda, so each return moves on to the next profile while the two
        // lines after it still run.
        [&] {
          ProfileCheck check;
          if (dose) {
            check = checkDoseProfile(context_, profile, *dose, form);
            // With a dosing, exact is reset by each profile; without one, it keeps the value set
            // by the route step.
            exact = check.exact;
          }
          const WarningText& u = check.warnings;
          const bool acceptable = check.acceptable;
          // Without a patient, no candidates are made; the last non-empty set of profile warnings
          // is kept.
          if (patient == nullptr) {
            if (!u.empty()) w = u;
            return;
          }
          const Applicability fit = profileApplies(context_, profile, acceptable);
          if (!fit.applies) {
            // An exact match that fails demographics later clears the collected forms and
            // indications, so they cannot be reported as alternatives.
            if (exact) {
              exact = false;
              exactFailedDemographics = true;
            }
            return;
          }
          const auto countProfile = [&] {
            ++profileCount;
            // genericState becomes 0 once any counted profile had indicationStatus 0, and stays 0;
            // otherwise it becomes 1 when some counted profile had status 1.
            if (state.indicationStatus == 0) {
              genericState = 0;
            } else if (state.indicationStatus == 1 && genericState != 0) {
              genericState = 1;
            }
          };
          bool counted = false;
          if (acceptable || exact) {
            w = u;
            countProfile();
            counted = true;
            result = true;
          }
          // When nothing else gives a result and exactly one profile exceeded its duration, that
          // profile's warnings are the item's.
          if (check.durationExceeded) profileResults.push_back(u);
          if (check.exactMatch) {
            // Any exact match within duration sets 0, and a later exceeded one cannot undo it; 1
            // remains only if every exact match exceeded.
            if (check.exactMatchExceeded && durationVerdict != 0) {
              durationVerdict = 1;
            } else if (!check.exactMatchExceeded) {
              durationVerdict = 0;
            }
          }
          if (!dose) {
            result = true;
          } else if (acceptable) {
            // The matched indication and the requested form are each written once, on the first
            // acceptable profile.
            if (!indicationWritten && !dose->matchedIndication.name.empty()) {
              appendNamedElement(text, ListKind::kIndications, dose->matchedIndication);
              indicationWritten = true;
            }
            if (!formWritten && hasForm) {
              // The form as the request gave it: its name is the request's, so escaped.
              const FormGiven& given = formGiven->second;
              appendNamedElement(text, ListKind::kForms, {escapeXml(given.name), given.reference});
              formWritten = true;
            }
          }
          if (!fit.verdict.empty()) {
            // With a dosing, a demographic verdict counts only for profiles that matched exactly
            // or were acceptable.
            if (!exact && !acceptable && dose) return;
            w = fit.verdict;
            if (!counted) countProfile();
          }
          if (acceptable) {
            // No duration given records whether this profile lacks duration limits; if every
            // recorded entry is false, the duration-required warning replaces everything.
            if (dose->durationMinutes <= 0) {
              state.durationCollection.push_back(withoutDurationLimits(state));
            }
            // Candidates are named "profile[age band]" and go to the exact group when this profile
            // matched exactly.
            DoseCandidate candidate{
                w,
                check.durationInRange,
                fit.perSquareMetre,
                fit.perKg,
                fit.weightBandMatched,
                fit.bsaBandMatched,
                check.initialProfile,
                check.maintenanceProfile,
                ovString(profile.name) + "[" + ovString(profile.ageBandName) + "]"};
            (exact ? exactGroup : partialGroup).push_back(std::move(candidate));
          }
        }();
        if (exact) result = true;
        // Runs after every profile, including those skipped by a return in the lambda.
        clearDurationLimits(state);
      }
    }
    if (exactFailedDemographics) {
      state.validForms.clear();
      state.validIndications.clear();
    }
  }

  // Exact candidates are preferred; partial ones are used only when no exact one exists.
  const std::vector<DoseCandidate>& group = exactGroup.empty() ? partialGroup : exactGroup;
  if (!group.empty()) {
    PreferredProfile chosen = choosePreferredProfile(group, dose ? dose->initialDose : 0,
                                                     dose ? dose->maintenanceDose : 0);
    w = std::move(chosen.warnings);
    profileName = std::move(chosen.name);
    profileCount = chosen.count;
  }

  const auto listOf = [](const std::set<NamedReference>& s) {
    return std::vector<NamedReference>(s.begin(), s.end());
  };
  if (genericState == 1) {
    addListWarning(w, "IDS_DOSE_GENERIC_PROFILE_WARNING", 1117, ListKind::kIndications,
                   listOf(state.validIndications));
  }
  // A single duration-exceeded result is used only when nothing else produced one; otherwise, when
  // all exact matches exceeded their duration, the warnings and the result are dropped.
  if (!result && profileResults.size() == 1) {
    w = profileResults.front();
  } else if (durationVerdict == 1) {
    w.clear();
    result = false;
    exact = false;
  }
  if (!w.empty()) result = true;
  if (state.indicationMatched) state.validIndications.clear();
  // The invalid-form list is tried before the invalid-indication list, and each only when neither
  // an exact match nor another result exists.
  if (!exact) {
    if (!state.validForms.empty() && !result) {
      addListWarning(w, "IDS_DOSE_INVALID_FORM_WARNING", 1066, ListKind::kForms,
                     listOf(state.validForms));
      result = true;
    } else if (!state.validIndications.empty() && !result) {
      addListWarning(w, "IDS_DOSE_INVALID_INDICATION_WARNING", 1067, ListKind::kIndications,
                     listOf(state.validIndications));
      result = true;
    }
  }
  // Several equally preferred or counted profiles replace every earlier warning with the
  // multiple-profiles warning.
  if (profileCount > 1) {
    w.clear();
    w.addMessage("IDS_DOSE_MULTIPLE_PROFILES_WARNING", 1116);
  }
  if (!state.durationCollection.empty() &&
      std::none_of(state.durationCollection.begin(), state.durationCollection.end(),
                   [](bool withoutLimits) { return withoutLimits; })) {
    w.clear();
    w.addMessage("IDS_DOSE_DURATION_REQUIRED_WARNING", 1115);
    result = true;
  }
  state.validForms.clear();
  state.validIndications.clear();
  state.durationCollection.clear();
  // The fallback that ensures every written item without an exact match has a result.
  if (!exact && !result) {
    w.addMessage("IDS_DOSE_NO_SPECIFIC_INFO_WARNING", 1068);
    result = true;
  }
  // A newborn-sized patient: nothing the profiles say is specific enough.
  if (dose && patient != nullptr &&
      ((patient->weight > 0 && patient->weight < 4) ||
       (patient->age > 0 && patient->age < 0.162))) {
    if (!w.holds("IDS_DOSE_NO_SPECIFIC_INFO_WARNING")) {
      w.clear();
      w.addMessage("IDS_DOSE_NO_SPECIFIC_INFO_WARNING", 1068);
    }
    result = true;
  }

  if (!profileName.empty()) text += "<Profile name=\"" + profileName + "\" />";
  // A set holding only a single space marks a chosen profile with no warnings, and writes no
  // Warnings element.
  if (!w.empty() && !w.isSpace()) text += "<Warnings>" + w.text() + "</Warnings>";
  text += DrugResolver::entityCloseTag(drug.kind);
  section_ += text;
  if (result) anyResult_ = true;
}

}  // namespace

// The combined check runs after every item, since checkItem is what fills the registry. The
// section is written only when some item produced a result, even if the combined check added text.
void checkDoses(ScreeningRun& run, const ovXML_Element& output, const ovXML_Element&) {
  const auto tables = DoseTables::of(run.store());
  const PatientProfile* patient = run.request().profile ? &*run.request().profile : nullptr;
  DoseChecker checker(run, *tables, patient);
  checker.section() = "<DoseCheck>";
  const ovCallBounds& bounds = callBounds();
  for (const Drug& drug : run.drugs()) {
    // Bounds are checked against the section size before each item is added.
    bounds.checkAnswer(checker.section().size());
    checker.checkItem(drug);
  }
  if (!run.dose().combined.empty()) checkCombinedDoses(checker.context(), checker.section());
  checker.section() += "</DoseCheck>";
  // Appended as composed: every piece is already escaped.
  if (checker.anyResult()) output.addText(std::move(checker.section()));
}

// Each drug reference is validated once, even when the drug appears several times.
void validateDosing(ScreeningRun& run) {
  std::vector<ovGUID> seen;
  for (const Drug& drug : run.drugs()) {
    if (std::find(seen.begin(), seen.end(), drug.reference) != seen.end()) continue;
    seen.push_back(drug.reference);
    const auto it = run.request().dosings.find(drug.reference);
    if (it == run.request().dosings.end()) continue;
    const DoseRequest& d = it->second;
    // A -2 in the dose value or in the per-volume value raises the invalid-value warning.
    if (d.dose.value == -2 || d.dose.perVolumeValue == -2) {
      run.addWarning("IDS_DOSE_VALUE_WARNING", messageText(1101));
    }
    // A request unit that contains '/' raises the invalid-unit warning; the dose unit and the
    // per-volume unit are checked separately.
    if (d.dose.unit.find('/') != ovString::npos) {
      run.addWarning("IDS_DOSE_INVALID_UNIT_WARNING", messageText(1098));
    }
    if (d.dose.perVolumeUnit.find('/') != ovString::npos) {
      run.addWarning("IDS_DOSE_INVALID_UNIT_WARNING", messageText(1098));
    }
    struct Code {
      double code;
      const char* id;
      int message;
    };
    static constexpr Code kCodes[] = {
        {kUnreadableMinutes, "IDS_FREQUENCY_MINUTES_WARNING", 1102},
        {kUnreadableHours, "IDS_FREQUENCY_HOURS_WARNING", 1103},
        {kUnreadableDays, "IDS_FREQUENCY_DAYS_WARNING", 1104},
        {kUnreadableWeeks, "IDS_FREQUENCY_WEEKS_WARNING", 1105},
        {kUnreadableMonths, "IDS_FREQUENCY_MONTHS_WARNING", 1106},
        {kUnreadableYears, "IDS_FREQUENCY_YEARS_WARNING", 1107},
    };
    for (const Code& c : kCodes) {
      // Each unreadable-frequency code maps to its own warning, with its message number.
      if (d.frequencyHours == c.code) run.addWarning(c.id, messageText(c.message));
    }
    if (d.durationMinutes == -2) {
      run.addWarning("IDS_DOSE_INVALID_DURATION_WARNING", messageText(1108));
    }
    if (d.initialDose == -2) {
      run.addWarning("IDS_DOSE_INVALID_INITIAL_DOSE_VALUE_WARNING", messageText(1118));
    }
    if (d.maintenanceDose == -2) {
      run.addWarning("IDS_DOSE_INVALID_MAINTENANCE_DOSE_VALUE_WARNING", messageText(1119));
    }
    // Asking for both an initial and a maintenance dose is contradictory.
    if (d.initialDose == 1 && d.maintenanceDose == 1) {
      run.addWarning("IDS_DOSE_INITIAL_DOSE_CONTRADICATION_WARNING", messageText(1120));
    }
  }
}

}  // namespace Quorvel_v4
