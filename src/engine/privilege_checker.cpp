/*
 * Composes request names from a request document's root, family and children, and looks each up in
 * field Request of the privilege table, row by row. A refusal answers false and leaves its
 * catalogue text in error_ for the caller to read. SysAdmin passes unchecked; List, Detail and
 * Content add their first child's name; Interaction and PatientProfile check every child.
 */
#include "engine/privilege_checker.h"

#include <algorithm>
#include <array>

#include "engine/messages.h"

namespace Quorvel_v4 {
namespace {

constexpr std::array<std::string_view, 10> kInteractionChildren = {
    "Prescribing",          "Prescribed", "Allergies",        "HealthIssues",
    "HealthIssueCodes",     "Food",       "DuplicateTherapy", "DuplicateIngredient",
    "HideEmptyInteraction", "References"};
constexpr std::array<std::string_view, 11> kPatientProfileChildren = {
    "Prescribed", "Allergies", "HealthIssues", "HealthIssueCodes", "Gender", "Age",
    "Height",     "Weight",    "BSA",          "Pregnancy",        "Nursing"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The first child element, or an empty handle.
ovXML_Element firstElement(const ovXML_Element& element) {
  const auto& elements = element.elements();
  return elements.empty() ? ovXML_Element() : elements.front();
}

}  // namespace

PrivilegeChecker::PrivilegeChecker(const ovDatabase& store)
    : PrivilegeChecker(store, store.findTable("Priv")) {}

PrivilegeChecker::PrivilegeChecker(const ovDatabase& store, std::optional<ovTable> privileges)
    : store_(store), privileges_(std::move(privileges)) {}

bool PrivilegeChecker::refuse(int messageId) {
  error_ = messageText(messageId);
  return false;
}

bool PrivilegeChecker::isAllowed(std::string_view name, std::string_view excluded) {
  bool allowed = false;
  // An excluded name is refused without reading the table; with no table at all, allowed also
  // stays false, so every name is refused.
  if (excluded.empty() || name != excluded) {
    try {
      if (privileges_) {
        const ovName8 field("Request");
        const uint32_t rows = privileges_->rowCount();
        for (uint32_t i = 0; i < rows && !allowed; ++i) {
          allowed = privileges_->row(i).field(field).asText() == name;
        }
      }
    } catch (const ovException&) {
      // A store error while reading rows refuses with its own catalogue text instead of the
      // not-listed text below.
      return refuse(1002);
    }
  }
  if (!allowed) {
    // For an unlisted "Request-Detail-Product" the error reads that name, a space, then the
    // catalogue text of message 1001.
    error_ = ovString(name) + " " + messageText(1001);
  }
  return allowed;
}

bool PrivilegeChecker::checkRequest(const ovXML_Element& root, std::string_view excluded) {
  if (root.name() != "Request") return refuse(1005);
  const ovXML_Element family = firstElement(root);
  if (family.name().empty()) return refuse(1003);
  const ovString composed = "Request-" + family.name();

  // Only the family name is looked at, so a SysAdmin request passes whatever it contains.
  if (composed == "Request-SysAdmin") return true;
  if (composed == "Request-DoseRange") return isAllowed(composed, "");
  if (composed == "Request-List" || composed == "Request-Detail" || composed == "Request-Content") {
    const ovXML_Element kind = firstElement(family);
    if (!kind.isValid()) return refuse(1003);
    // Only the first child names the request; a Content request whose first child is Image
    // composes exactly the excluded name and is refused when that name is passed.
    return isAllowed(composed + "-" + kind.name(), excluded);
  }
  const bool interaction = composed == "Request-Interaction";
  if (interaction || composed == "Request-PatientProfile") {
    if (family.elements().empty()) return refuse(1003);
    for (const ovXML_Element& child : family.elements()) {
      const bool known = interaction ? oneOf(kInteractionChildren, child.name())
                                     : oneOf(kPatientProfileChildren, child.name());
      // The loop stops at the first unknown or unlisted child, so error_ describes that child
      // alone.
      if (!known) return refuse(interaction ? 1003 : 1034);
      if (!isAllowed(composed + "-" + child.name(), "")) return false;
    }
    return true;
  }
  return refuse(1005);
}

}  // namespace Quorvel_v4
