// Reading CDS Hooks calls: what a screening needs is taken from the draft orders and the
// prefetch, and a call that is not one this service can answer gets the status CDS Hooks
// clients expect for it.
#include "cds/hook_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cds/hook_json.h"

namespace Quorvel_v4 {
namespace {

using namespace testing::hook_json;

// Builds the "prefetch" member to follow the context. Most lists hold one item to keep and one to
// drop: an active and a resolved condition, a plain and a refuted allergy, an active and a stopped
// medication. There are two weights, 61 kg on 2026-01-05 and 64.5 kg on 2026-11-20. gestationalAge
// is a bare Observation, not a bundle.
std::string prefetch(const std::string& patient = R"({"resourceType":"Patient","id":"p1",
    "gender":"female","birthDate":"1992-04-30"})") {
  return R"("prefetch":{"patient":)" + patient + R"(,
    "conditions":)" +
         bundle({R"({"resourceType":"Condition","clinicalStatus":{"coding":[{"code":"active"}]},
      "code":{"coding":[{"system":"http://hl7.org/fhir/sid/icd-10","code":"K25"}]}})",
                 R"({"resourceType":"Condition","clinicalStatus":{"coding":[{"code":"resolved"}]},
      "code":{"coding":[{"system":"http://hl7.org/fhir/sid/icd-10","code":"J45"}]}})"}) +
         R"(,
    "allergies":)" +
         bundle({R"({"resourceType":"AllergyIntolerance",
      "code":{"coding":[{"system":"http://www.whocc.no/atc","code":"J01C"}],"text":"Penicillins"}})",
                 R"({"resourceType":"AllergyIntolerance",
      "verificationStatus":{"coding":[{"code":"refuted"}]},
      "code":{"coding":[{"system":"http://www.whocc.no/atc","code":"N02BA"}]}})"}) +
         R"(,
    "medications":)" +
         bundle({medicationRequest("m1", "C10AA01", "active"),
                 medicationRequest("m2", "N02BE01", "stopped")}) +
         R"(,
    "statements":null,
    "weight":)" +
         bundle(
             {observation("2026-01-05", R"("valueQuantity":{"value":61,"unit":"kg","code":"kg"})"),
              observation("2026-11-20",
                          R"("valueQuantity":{"value":64.5,"unit":"kg","code":"kg"})")}) +
         R"(,
    "height":null,
    "pregnancy":)" +
         bundle({observation("2026-11-20", R"("valueCodeableConcept":{"coding":[
      {"system":"http://snomed.info/sct","code":"77386006"}]})")}) +
         R"(,
    "gestationalAge":)" +
         observation("2026-11-20", R"("valueQuantity":{"value":13,"unit":"wk","code":"wk"})") +
         R"(,
    "breastfeeding":)" +
         bundle({observation("2026-11-20", R"("valueBoolean":true)")}) + "}";
}

std::string call(const std::string& hook, const std::string& context,
                 const std::string& rest = prefetch()) {
  // A comma and rest are added only when rest is non-empty, so passing "" sends a call with no
  // prefetch at all.
  return R"({"hook":")" + hook + R"(","hookInstance":"d1577c69-dfbe-44ad-ba6d-3e05e953b2ea",
    "context":)" +
         context + (rest.empty() ? "" : "," + rest) + "}";
}

// A context with two draft orders. Reading it gives two prescribing medications before the
// record's.
const std::string kDraft =
    R"({"userId":"Practitioner/1","patientId":"p1","draftOrders":)" +
    bundle({medicationRequest("d1", "B01AA03"), medicationRequest("d2", "B01AC06")}) + "}";

TEST(HookRequest, OrderSignReadsDraftOrdersAndThePrefetch) {
  const HookRequest r = readHookRequest(call("order-sign", kDraft), "order-sign");
  EXPECT_EQ(r.hookInstance, "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea");
  // Both draft orders are being prescribed; the active prefetched request is prescribed already,
  // the stopped one is left out.
  ASSERT_EQ(r.medications.size(), 3u);
  // The order is kept: drafts first as listed, then the record's active medication.
  EXPECT_EQ(r.medications[0].medication.codings[0].code, "B01AA03");
  EXPECT_EQ(r.medications[0].role, HookMedication::Role::kPrescribing);
  EXPECT_EQ(r.medications[1].role, HookMedication::Role::kPrescribing);
  EXPECT_EQ(r.medications[2].medication.codings[0].code, "C10AA01");
  EXPECT_EQ(r.medications[2].role, HookMedication::Role::kPrescribed);

  // These values come from the medicationRequest builder: 5 mg, frequency 2 per period 1 d, for 10
  // days.
  const HookMedication& m = r.medications[0];
  EXPECT_EQ(m.route.codings[0].code, "26643006");
  ASSERT_TRUE(m.dose);
  EXPECT_EQ(m.dose->value, 5);
  EXPECT_EQ(m.dose->code, "mg");
  EXPECT_EQ(m.frequency, 2);
  EXPECT_EQ(m.period, 1);
  EXPECT_EQ(m.periodUnit, "d");
  ASSERT_TRUE(m.duration);
  EXPECT_EQ(m.duration->value, 10);

  // given is true because the prefetch sent a patient. With no prefetch it is false, as the last
  // test shows.
  EXPECT_TRUE(r.patient.given);
  EXPECT_EQ(r.patient.gender, "female");
  EXPECT_EQ(r.patient.birthDate, "1992-04-30");
  // The latest weight wins; an absent height is none.
  ASSERT_TRUE(r.patient.weight && r.patient.weight->quantity);
  // The later weight is also the last listed, so this doesn't tell date order apart from list
  // order.
  EXPECT_EQ(r.patient.weight->quantity->value, 64.5);
  EXPECT_FALSE(r.patient.height);
  ASSERT_TRUE(r.patient.pregnancy);
  EXPECT_EQ(r.patient.pregnancy->coded.codings[0].code, "77386006");
  ASSERT_TRUE(r.patient.gestationalAge && r.patient.gestationalAge->quantity);
  EXPECT_EQ(r.patient.gestationalAge->quantity->value, 13);
  ASSERT_TRUE(r.patient.breastfeeding);
  EXPECT_EQ(r.patient.breastfeeding->boolean, true);

  // Only the active condition and the allergy not refuted.
  ASSERT_EQ(r.conditions.size(), 1u);
  EXPECT_EQ(r.conditions[0].codings[0].code, "K25");
  ASSERT_EQ(r.allergies.size(), 1u);
  // label() gives the allergy's text, "Penicillins", though the allergy is coded J01C.
  EXPECT_EQ(r.allergies[0].label(), "Penicillins");
  // Every key was sent whole.
  EXPECT_TRUE(r.gaps.empty());
}

TEST(HookRequest, OrderSelectPrescribesTheSelectionOnly) {
  const std::string context =
      R"({"patientId":"p1","selections":["MedicationRequest/d2"],
    "draftOrders":)" +
      bundle({medicationRequest("d1", "B01AA03"), medicationRequest("d2", "B01AC06")}) + "}";
  const HookRequest r = readHookRequest(call("order-select", context), "order-select");
  // At least two, because the record's active medication follows the drafts.
  ASSERT_GE(r.medications.size(), 2u);
  // d1 is drafted but not selected, so it counts as already prescribed.
  EXPECT_EQ(r.medications[0].role, HookMedication::Role::kPrescribed);
  EXPECT_EQ(r.medications[1].role, HookMedication::Role::kPrescribing);
}

TEST(HookRequest, SelectionsMatchTheirDraftsWhateverTheyRepeatOrName) {
  // d1, d2 and d3 drafted; d2 drafted twice (both copies are selected by its name).
  const std::string drafts =
      bundle({medicationRequest("d1", "B01AA03"), medicationRequest("d2", "B01AC06"),
              medicationRequest("d3", "J01FA09"), medicationRequest("d2", "N02BE01")});
  using Role = HookMedication::Role;
  // P and A are short names so the expected roles fit on one line.
  constexpr Role P = Role::kPrescribing, A = Role::kPrescribed;
  struct Case {
    const char* label;
    std::string selections;
    std::vector<Role> roles;  // of the four drafts, in order
  };
  // In the first case, naming d3 twice still makes it prescribing only once. In the second, both
  // drafts with id d2 are selected. In the third, only "MedicationRequest/d1" matches. The unknown
  // d9, the bare "d1" and the MedicationStatement reference match nothing.
  const std::vector<Case> cases = {
      {"one named twice", R"(["MedicationRequest/d3","MedicationRequest/d3"])", {A, A, P, A}},
      {"a name two drafts share", R"(["MedicationRequest/d2"])", {A, P, A, P}},
      {"unknown names and names without their type",
       R"(["MedicationRequest/d9","d1","MedicationStatement/d1","MedicationRequest/d1"])",
       {P, A, A, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HookRequest r =
        readHookRequest(call("order-select", R"({"patientId":"p1","selections":)" + c.selections +
                                                 R"(,"draftOrders":)" + drafts + "}"),
                        "order-select");
    // The record's active medication follows the drafts, prescribed and not a draft.
    ASSERT_EQ(r.medications.size(), c.roles.size() + 1);
    for (std::size_t i = 0; i < c.roles.size(); ++i) {
      EXPECT_EQ(r.medications[i].role, c.roles[i]) << i;
      // Every draft stays a draft whatever its role.
      EXPECT_TRUE(r.medications[i].draft);
    }
    EXPECT_EQ(r.medications.back().role, A);
    EXPECT_FALSE(r.medications.back().draft);
  }
}

TEST(HookRequest, ContainedMedicationAndTheIndicatorExtension) {
  // The order has no dosageInstruction, and its medication is a reference to a contained
  // Medication.
  const std::string order = R"({"resourceType":"MedicationRequest","id":"d1","status":"draft",
    "contained":[{"resourceType":"Medication","id":"med",
      "code":{"coding":[{"system":"urn:example:product","code":"12345"}]}}],
    "medicationReference":{"reference":"#med"}})";
  const std::string body =
      R"({"hook":"order-sign","hookInstance":"x","extension":{"quorvel-min-indicator":"warning"},
    "context":{"draftOrders":)" +
      bundle({order}) + "}," + prefetch() + "}";
  const HookRequest r = readHookRequest(body, "order-sign");
  // The extension's value is read as the raw string.
  EXPECT_EQ(r.minIndicator, "warning");
  ASSERT_FALSE(r.medications.empty());
  // The code comes from the contained Medication that "#med" points to.
  EXPECT_EQ(r.medications[0].medication.codings[0].code, "12345");
  EXPECT_FALSE(r.medications[0].dose);
}

TEST(HookRequest, CallsThisServiceCannotAnswerGetTheirStatus) {
  struct Case {
    const char* label;
    std::string body;
    std::string hook;
    int status;
  };
  const std::string drafts = bundle({medicationRequest("d1", "B01AA03")});
  const auto selecting = [&](const std::string& selections) {
    return call("order-select", R"({"patientId":"p1","selections":)" + selections +
                                    R"(,"draftOrders":)" + drafts + "}");
  };
  // The next link marks the draft orders as incomplete, so the call is refused.
  const std::string paged =
      R"({"resourceType":"Bundle","type":"collection","link":[{"relation":"next",
        "url":"https://ehr.example/fhir/page2"}],"entry":[{"resource":)" +
      medicationRequest("d1", "B01AA03") + "}]}";
  // Calls that are malformed or the wrong shape get 400. Well-formed calls whose draft orders or
  // selections can't be used get 412. In "another hook" the body says patient-view while
  // order-sign is expected.
  const std::vector<Case> cases = {
      {"not JSON", "{\"hook\":", "order-sign", 400},
      {"not an object", "[1,2]", "order-sign", 400},
      {"another hook", call("patient-view", kDraft), "order-sign", 400},
      {"no context", R"({"hook":"order-sign","hookInstance":"x"})", "order-sign", 400},
      {"no draft orders", call("order-sign", R"({"patientId":"p1"})"), "order-sign", 400},
      {"order-select without selections", call("order-select", kDraft), "order-select", 400},
      {"patient-view without a patient", call("patient-view", R"({"userId":"Practitioner/1"})"),
       "patient-view", 400},
      {"a prefetch that is not an object", call("order-sign", kDraft, R"("prefetch":[1])"),
       "order-sign", 400},
      {"a string where a number belongs",
       call("order-sign", R"({"draftOrders":{"resourceType":"MedicationRequest","id":"d",
         "dosageInstruction":[{"timing":{"repeat":{"frequency":"two"}}}]}})"),
       "order-sign", 400},
      // Draft orders the call has but this service cannot use.
      {"draft orders the record could not give",
       call("order-sign", R"({"draftOrders":{"resourceType":"OperationOutcome",
         "issue":[{"severity":"error","code":"exception"}]}})"),
       "order-sign", 412},
      {"only the first page of the draft orders",
       call("order-sign", R"({"draftOrders":)" + paged + "}"), "order-sign", 412},
      {"no MedicationRequest among the draft orders",
       call("order-sign", R"({"draftOrders":)" +
                              bundle({R"({"resourceType":"ServiceRequest","id":"s1"})"}) + "}"),
       "order-sign", 412},
      {"no selection", selecting("[]"), "order-select", 412},
      {"selections naming no draft order",
       selecting(R"(["MedicationRequest/d9","d1","MedicationStatement/d1"])"), "order-select", 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      readHookRequest(c.body, c.hook);
      // Reached only if nothing was thrown. An exception other than ovHookError escapes and fails
      // the test too.
      ADD_FAILURE() << "read without error";
    } catch (const ovHookError& error) {
      EXPECT_EQ(error.status(), c.status) << error.what();
    }
  }
}

TEST(HookRequest, PrefetchNotSentIsAGapNotARefusal) {
  std::string noWeight = prefetch();
  // Renames the key so weight isn't sent. The 8 is the length of "weight" with its quotes, and the
  // old bundle stays under an unknown key.
  noWeight.replace(noWeight.find("\"weight\""), 8, "\"weighed\"");
  const HookRequest missingKey =
      readHookRequest(call("order-sign", kDraft, noWeight), "order-sign");
  // Only the missing key is a gap. Keys sent as null, such as height, are not gaps.
  ASSERT_EQ(missingKey.gaps.size(), 1u);
  EXPECT_EQ(missingKey.gaps[0].key, "weight");
  EXPECT_EQ(missingKey.gaps[0].reason,
            "not sent, and the call gave no FHIR server to fetch it from");
  EXPECT_FALSE(missingKey.patient.weight);
  EXPECT_EQ(missingKey.conditions.size(), 1u);  // the rest is read as ever

  // No prefetch at all: every key is a gap, and the draft orders are still screened.
  const HookRequest none = readHookRequest(call("order-sign", kDraft, ""), "order-sign");
  // There is one gap for each entry of kPrefetchKeys.
  ASSERT_EQ(none.gaps.size(), std::size(kPrefetchKeys));
  // A gap carries a readable name as well as its key.
  EXPECT_EQ(none.gaps[4].name, "medication statements");
  EXPECT_EQ(none.medications.size(), 2u);
  // No patient was sent, so given is false.
  EXPECT_FALSE(none.patient.given);
}

}  // namespace
}  // namespace Quorvel_v4
