/*
 * Builds the dose warnings that do not come from comparing a dose with a limit, each added to a
 * WarningText the caller owns. addAdjustmentNotes reads the context's patient and the profile's
 * flags, adds one note per flag that applies, and reports whether the request asked for the dose
 * type the profile is restricted to. The contraindication helpers build their text from message
 * texts and numbers. addListWarning puts a message before an XML list element, and
 * appendNamedElement writes each member of that list.
 */
#include "dose/dose_warnings.h"

#include "dose/dose_numbers.h"
#include "engine/messages.h"

namespace Quorvel_v4 {

AdjustmentResult addAdjustmentNotes(const DoseContext& context, const DoseProfile& profile,
                                    const DoseRequest& request, WarningText& warnings) {
  AdjustmentResult result;
  const PatientProfile* p = context.patient;
  // A missing patient or an age of -1 counts as a possible child, so the note is added. An age of
  // 0 gets no note, because the range test needs an age above 0.
  if (profile.noPaediatric && (p == nullptr || p->age == -1 || (p->age > 0 && p->age <= 18))) {
    warnings.addMessage("IDS_DOSE_ADJ_PEDIATRIC_WARNING", 1080);
  }
  // A missing patient or an unknown age also gets this note. The bound is strictly above 65, so a
  // patient aged 65 gets no note.
  if (profile.noGeriatric && (p == nullptr || p->age == -1 || p->age > 65)) {
    warnings.addMessage("IDS_DOSE_ADJ_GERIATRIC_WARNING", 1081);
  }
  // Unlike the age checks, the pregnancy and lactation checks need a patient, so without one
  // neither note is added.
  if (profile.pregnancy && p != nullptr && (p->pregnant || p->trimester >= 1)) {
    warnings.addMessage("IDS_DOSE_ADJ_PREGNANCY_WARNING", 1082);
  }
  if (profile.lactation && p != nullptr && p->nursing == 1) {
    warnings.addMessage("IDS_DOSE_ADJ_LACTATION_WARNING", 1083);
  }
  if (profile.initialOnly) {
    // The profile is marked as initial only when the request's flag is exactly 1. Any other value
    // adds the restriction warning instead.
    if (request.initialDose == 1) {
      result.initialProfile = true;
    } else {
      warnings.addMessage("IDS_DOSE_INITIAL_ONLY_WARNING", 1084);
    }
  }
  if (profile.maintenanceOnly) {
    if (request.maintenanceDose == 1) {
      result.maintenanceProfile = true;
    } else {
      warnings.addMessage("IDS_DOSE_MAINTENANCE_ONLY_WARNING", 1085);
    }
  }
  // A request that asks for an initial or maintenance dose against a profile with neither
  // restriction gets its own warning.
  if (!profile.initialOnly && !profile.maintenanceOnly &&
      (request.initialDose == 1 || request.maintenanceDose == 1)) {
    warnings.addMessage("IDS_NO_INITIAL_MAINTENANCE_DOSE_WARNING", 1122);
  }
  if (profile.unlicensed) warnings.addMessage("IDS_DOSE_UNLICENSED_WARNING", 1086);
  if (profile.hepatic) warnings.addMessage("IDS_DOSE_ADJ_HEPATIC_IMPAIRMENT_WARNING", 1087);
  if (profile.renal) warnings.addMessage("IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING", 1088);
  return result;
}

void addGenderContraindication(WarningText& warnings, int gender) {
  // Any gender code other than 1 or 2 leaves the word empty, so the text ends in a space followed
  // by the period.
  const ovString word = gender == 1 ? messageText(1113) : gender == 2 ? messageText(1114) : "";
  warnings.add("IDS_CONTRAINDICATED_GENDER_WARNING", messageText(1093) + " " + word + ".");
}

void addAgeContraindication(WarningText& warnings, int64_t ageDays) {
  // A negative age is clamped to 0, which makes every part zero and leaves a single space inside
  // the brackets.
  const int64_t days = ageDays < 0 ? 0 : ageDays;
  // Splits the days into 365-day years, 30-day months, 7-day weeks and the days left over. For
  // example, 400 days gives 1, 1, 0, 5, because 400 % 365 = 35, 35 / 30 = 1 and 35 % 30 = 5.
  const int64_t parts[] = {days / 365, (days % 365) / 30, (days % 365 % 30) / 7,
                           days % 365 % 30 % 7};
  // Each part is paired by index with the message text that names its unit.
  const int words[] = {1110, 1111, 1112, 1090};
  ovString age = " ";
  for (std::size_t i = 0; i < 4; ++i) {
    // Zero parts are skipped, and every written part ends with a space, so the text always starts
    // and ends with one.
    if (parts[i] == 0) continue;
    age += integerText(parts[i]) + " " + messageText(words[i]) + " ";
  }
  warnings.add("IDS_CONTRAINDICATED_AGE_WARNING", messageText(1091) + " [" + age + "].");
}

void appendNamedElement(ovString& out, ListKind kind, const NamedReference& member) {
  // Any kind other than routes or forms writes an Indication element.
  out += kind == ListKind::kRoutes  ? "<RouteOfAdministration reference=\""
         : kind == ListKind::kForms ? "<Form reference=\""
                                    : "<Indication reference=\"";
  member.reference.appendText(out);
  out += "\" name=\"";
  out += member.name;
  out += "\" />";
}

void addListWarning(WarningText& warnings, std::string_view id, int message, ListKind kind,
                    const std::vector<NamedReference>& members) {
  const std::string_view list = kind == ListKind::kRoutes  ? "ValidRoutes"
                                : kind == ListKind::kForms ? "ValidForms"
                                                           : "ValidIndications";
  ovString content = messageText(message);
  content += "<";
  content += list;
  content += ">";
  // Members are written in vector order. An empty vector yields an empty list element after the
  // message.
  for (const NamedReference& m : members)
    appendNamedElement(content, kind, m);
  content += "</";
  content += list;
  content += ">";
  warnings.add(id, content);
}

}  // namespace Quorvel_v4
