/*
 * Turns the "Interaction" element, and then the shared part of a "PatientProfile", into one
 * ScreeningRequest, checking each count against the call's bounds as it grows. Each item list goes
 * through parseItems and parseItem, which file the item's descriptor, form, dosing and routes
 * under its reference. Routes pass through applyRoute, whose per-item markers catch mixed use.
 * Health issues, codes and allergies collect into sets that both elements fill, so their limits
 * count what the sets hold. parsePatientProfile adds to what parseInteraction built, so it must
 * run after it.
 */
#include "screening/screening_request.h"

#include "engine/messages.h"
#include "engine/request_numbers.h"
#include "support/call_bounds.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// The reference is read as a required attribute, and ovGUID::fromText turns its text into the
// identifier.
ovGUID referenceOf(const ovXML_Element& element) {
  return ovGUID::fromText(element.attribute("reference", true).value());
}

// The markers of one item's routes, kept while its children are walked.
struct RouteMarkers {
  bool byName = false;
  bool byReference = false;
};

// Each route takes exactly one path. Both attributes set kReferenceAndName. A reference after a
// name gives kMixed. A name after any earlier route gives kMixed, so a second name is an error
// too. A route with neither attribute changes nothing. Example: references A then B fill the
// item's route set with {A, B}; name N then reference A gives kMixed.
void applyRoute(ScreeningRequest& request, const ovXML_Element& route, const ovGUID& item,
                RouteMarkers& markers) {
  const ovXML_Attribute reference = route.attribute("reference");
  const ovXML_Attribute name = route.attribute("name");
  if (reference.isValid() && name.isValid()) {
    request.routeError = RouteError::kReferenceAndName;
  } else if (reference.isValid()) {
    // The marker is still set after an error; the caller stops this item's walk once routeError is
    // set.
    if (markers.byName) request.routeError = RouteError::kMixed;
    markers.byReference = true;
    request.items.back().routes.insert(ovGUID::fromText(reference.value()));
  } else if (name.isValid()) {
    if (markers.byName || markers.byReference) request.routeError = RouteError::kMixed;
    markers.byName = true;
    // The name is filed under the item's reference with a zero reference, which means "not
    // resolved yet". Two items with one reference share this entry, and the later name replaces
    // the earlier.
    request.routeNames[item] = RouteName{name.value(), ovGUID()};
  }
}

void parseItem(ScreeningRequest& request, const ovXML_Element& element, std::string_view code) {
  // Every item is screened against every other one, on every pair of their routes, so both
  // numbers are bounded as they are read. Items are not folded: a repeated item is a drug of its
  // own in the report. Route elements are counted as given, repeats included.
  const ovCallBounds& bounds = callBounds();
  // The check runs before the push, so it counts this item too. With a limit of 10, the eleventh
  // item raises before it is added.
  bounds.checkCount(RequestLimit::kInteractionItems, request.items.size() + 1);
  const ovGUID reference = referenceOf(element);
  // routeGiven starts false and turns true on any RouteOfAdministration child, even one with
  // neither attribute.
  ItemDescriptor descriptor{code, element.attribute("name").value(), false};
  request.items.push_back({reference, {}});

  RouteMarkers markers;
  std::uint64_t routes = 0;
  for (const ovXML_Element& child : element.elements()) {
    if (child.name() == "Form") {
      // Forms are keyed by reference, so items with one reference share an entry. A later Form
      // replaces only the attributes it gives.
      FormGiven& form = request.forms[reference];
      if (const ovXML_Attribute a = child.attribute("name"); a.isValid()) form.name = a.value();
      if (const ovXML_Attribute a = child.attribute("reference"); a.isValid()) {
        form.reference = ovGUID::fromText(a.value());
      }
    } else if (child.name() == "Dosing") {
      // A later Dosing for the same reference replaces the earlier one.
      request.dosings[reference] = buildDoseRequest(child);
    } else if (child.name() == "RouteOfAdministration") {
      // The count goes up before the check, so repeated route elements count each time.
      bounds.checkCount(RequestLimit::kRoutesPerItem, ++routes);
      descriptor.routeGiven = true;
      applyRoute(request, child, reference, markers);
    }
    // A route error, once made, ends the walk of this item and of every later one after their
    // first child: what follows a route misuse is not trusted.
    if (request.routeError != RouteError::kNone) break;
  }
  // Stored after the walk, so for a repeated reference the last item's descriptor wins, routeGiven
  // included.
  request.descriptors[reference] = std::move(descriptor);
}

// Any child element with no kind code ends the request with `invalidMessage`: 1037 for
// "Prescribing", 1038 for "Prescribed".
void parseItems(ScreeningRequest& request, const ovXML_Element& list, int invalidMessage) {
  for (const ovXML_Element& child : list.elements()) {
    const std::string_view code = kindCodeOfElement(child.name());
    if (code.empty()) throw ovException(messageText(invalidMessage));
    parseItem(request, child, code);
  }
}

// An empty descriptorCode means the allergy's request name is not kept.
struct AllergyElement {
  std::string_view name;
  int kind;
  std::string_view descriptorCode;  // allergies that keep their request name
};

constexpr AllergyElement kAllergyElements[] = {
    {"Molecule", kMoleculeKind, {}},
    {"SubstanceClass", kSubstanceClassKind, {}},
    {"ActiveComposition", kActiveCompositionKind, "AC"},
    {"ActiveCompositionGroup", kActiveCompositionGroupKind, "ACG"},
    {"Product", kProductKind, {}},
    {"GGPI", kGgpiKind, {}},
    {"SpecificItem", kSpecificItemKind, {}},
    {"GenericItem", kGenericItemKind, {}},
};

// Allergies, health issues and their codes are sets: a repeat adds nothing to the answer, so
// what counts against their limits is what the sets hold, those of Interaction and PatientProfile
// together.
std::uint64_t allergyCount(const ScreeningRequest& request) {
  // Counts across every kind's set, so when the profile is parsed the Interaction allergies are
  // included.
  std::uint64_t count = 0;
  for (const std::set<ovGUID>& set : request.allergies)
    count += set.size();
  return count;
}

// Starts from what the sets already hold, so the limit covers both elements together. Only an
// identifier new to its kind's set raises the count; a repeat passes without a check.
void parseAllergies(ScreeningRequest& request, const ovXML_Element& allergies) {
  std::uint64_t count = allergyCount(request);
  for (const ovXML_Element& child : allergies.elements()) {
    const AllergyElement* match = nullptr;
    for (const AllergyElement& a : kAllergyElements) {
      if (a.name == child.name()) match = &a;
    }
    if (match == nullptr) throw ovException(messageText(1039));
    const ovGUID reference = referenceOf(child);
    if (request.allergies[static_cast<std::size_t>(match->kind)].insert(reference).second) {
      callBounds().checkCount(RequestLimit::kAllergies, ++count);
    }
    // Only AC and ACG entries keep a descriptor. A repeated reference keeps the last name given.
    if (!match->descriptorCode.empty()) {
      request.allergyDescriptors[reference] =
          ItemDescriptor{match->descriptorCode, child.attribute("name").value(), false};
    }
  }
}

// What "Interaction" and "PatientProfile" both may hold.
void parseSharedPart(ScreeningRequest& request, const ovXML_Element& element) {
  if (const ovXML_Element prescribed = element.child("Prescribed"); prescribed.isValid()) {
    parseItems(request, prescribed, 1038);
  }
  // Reset on each call, so after the profile it tells only whether the profile gave the element,
  // while the sets keep growing.
  request.healthIssuesGiven = false;
  if (const ovXML_Element issues = element.child("HealthIssues"); issues.isValid()) {
    request.healthIssuesGiven = true;
    for (const ovXML_Element& issue : issues.elements()) {
      // Children other than HealthIssue are skipped without error.
      if (issue.name() != "HealthIssue") continue;
      request.healthIssues.insert(referenceOf(issue));
      callBounds().checkCount(RequestLimit::kHealthIssues, request.healthIssues.size());
    }
  }
  request.healthIssueCodesGiven = false;
  if (const ovXML_Element codes = element.child("HealthIssueCodes"); codes.isValid()) {
    request.healthIssueCodesGiven = true;
    for (const ovXML_Element& code : codes.elements()) {
      if (code.name() != "HealthIssueCode") continue;
      // The name may be absent and then reads empty; codeType and code are required. The triple is
      // the set key, so one code given with two names counts twice.
      ovString name = code.attribute("name").value();
      ovString codeType = code.attribute("codeType", true).value();
      ovString codeText = code.attribute("code", true).value();
      request.healthIssueCodes.insert({std::move(codeText), std::move(codeType), std::move(name)});
      callBounds().checkCount(RequestLimit::kHealthIssueCodes, request.healthIssueCodes.size());
    }
  }
  if (const ovXML_Element allergies = element.child("Allergies"); allergies.isValid()) {
    parseAllergies(request, allergies);
  }
}

}  // namespace

// Every parsed item stores a descriptor. For a reference that was never parsed, std::map::at
// throws std::out_of_range.
const ItemDescriptor& ScreeningRequest::descriptor(const ovGUID& reference) const {
  return descriptors.at(reference);
}

ScreeningRequest parseInteraction(const ovXML_Element& interaction) {
  ScreeningRequest request;
  // "Prescribing" is required, so a request without it raises before anything else is read.
  parseItems(request, interaction.child("Prescribing", true), 1037);
  parseSharedPart(request, interaction);

  // These flags depend only on whether the element is present, not on its content.
  request.foodRequested = interaction.child("Food").isValid();
  request.referencesRequested = interaction.child("References").isValid();
  request.hideEmpty = interaction.child("HideEmptyInteraction").isValid();
  request.referencesDelivered = false;

  if (const ovXML_Element e = interaction.child("DuplicateTherapy"); e.isValid()) {
    // A missing level attribute reads as "3", and an empty one gives 0, which turns the duplicate
    // checks off. Without the DuplicateTherapy element the level keeps its default of 3, so those
    // checks still run. Example: level="2" gives 2.
    const ovString level = e.attribute("level").value("3");
    request.duplicateTherapyLevel = level.empty() ? 0 : leadingInteger(level);
    // Only the exact text "true" turns the same-drug check on.
    request.duplicateTherapySameDrug = e.attribute("checkSameDrug").value() == "true";
  }
  if (const ovXML_Element e = interaction.child("DuplicateIngredient"); e.isValid()) {
    request.duplicateIngredientRequested = true;
    request.duplicateIngredientSameDrug = e.attribute("checkSameDrug").value() == "true";
  }
  return request;
}

// Items, health issues, codes and allergies are added to those from Interaction before the profile
// itself is read.
void parsePatientProfile(ScreeningRequest& request, const ovXML_Element& profile) {
  parseSharedPart(request, profile);
  request.profile = readPatientProfile(profile);
}

}  // namespace Quorvel_v4
