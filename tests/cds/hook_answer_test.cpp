// Whole CDS Hooks calls answered on the demonstration file: the cards a clinician would see for
// real-shaped calls, the minimum indicator and its extension, and what could not be matched.
#include "cds/hook_answer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>

#include "cds/demo_engine.h"
#include "cds/hook_json.h"
#include "cds/hook_request.h"
#include "engine/request_engine.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono;
using namespace testing::hook_json;

// A fixed date is passed to answerHook so results don't depend on the day the tests run. On it the
// worked example's observations dated 2026-12-01 are twelve days old, and kWoman, born 1991-03-02,
// is 35.
constexpr sys_days kToday = 2026y / December / 13;

// SetUp opens a fresh demonstration engine for each test, so no test sees engine state left by
// another.
class HookAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = testing::openDemoEngine(); }

  // Runs a whole call through answerHook with the default coding map, the given minimum indicator
  // and the fixed date. Every XML request the answer makes is forwarded to this fixture's engine.
  // The answer's JSON is then parsed. A minimum of kInfo keeps the most cards of the settings
  // tested below.
  nlohmann::json answer(const std::string& body, CardIndicator minimum = CardIndicator::kInfo,
                        const std::string& hook = "order-sign") {
    const ovHookAnswer a = answerHook(
        body, hook, ovCodingMap::defaults(), minimum,
        [this](std::string_view request, ovString& information, ovString& result) {
          // RequestXML takes its out-parameters by pointer, hence the addresses. The lambda
          // captures this, and answerHook runs to completion inside answer(), so engine_ outlives
          // every call made through it.
          return engine_->RequestXML(request, &information, &result);
        },
        kToday);
    nlohmann::json json = nlohmann::json::parse(a.json);
    // Every test also checks this rule: the answer's issued list and the cards written to JSON
    // have the same count.
    EXPECT_EQ(a.issued.size(), json["cards"].size());
    return json;
  }

  std::unique_ptr<RequestEngine> engine_;
};

// An order-sign call with its draft orders and a prefetch: every key present, most empty.
std::string orderSign(const std::vector<std::string>& drafts, const std::string& patient,
                      const std::string& conditions = "null", const std::string& allergies = "null",
                      const std::string& pregnancy = "null", const std::string& weeks = "null",
                      const std::string& extension = "") {
  // The extension, if given, is spliced in just before "context", so it must end with a comma.
  // Each prefetch argument is inserted raw. The default "null" sends the key with a JSON null,
  // which is not the same as leaving it out.
  return R"({"hook":"order-sign","hookInstance":"5c0e4f3a-8b1d-4d6e-9a51-0f2b7c3d9e10",)" +
         extension + R"("context":{"userId":"Practitioner/7","patientId":"p1","draftOrders":)" +
         bundle(drafts) + R"(},"prefetch":{"patient":)" + patient + R"(,"conditions":)" +
         conditions + R"(,"allergies":)" + allergies +
         R"(,"medications":null,"statements":null,"weight":null,"height":null,"pregnancy":)" +
         pregnancy + R"(,"gestationalAge":)" + weeks + R"(,"breastfeeding":null}})";
}

// The patient id p1 matches the context's patientId.
const std::string kWoman =
    R"({"resourceType":"Patient","id":"p1","gender":"female","birthDate":"1991-03-02"})";

// The topic codes go into a set, so this shows which kinds of card appear, not how many of each.
std::set<std::string> kinds(const nlohmann::json& response) {
  std::set<std::string> out;
  for (const auto& card : response["cards"])
    out.insert(card["source"]["topic"]["code"]);
  return out;
}

TEST_F(HookAnswerTest, WarfarinWithAcetylsalicylicAcidWarns) {
  const nlohmann::json r = answer(
      orderSign({medicationRequest("d1", "B01AA03"), medicationRequest("d2", "B01AC06")}, kWoman));
  // A drug-drug card counts when its indicator is warning or critical, and one such card is enough
  // to pass. Every drug-drug card must name both drugs.
  bool warned = false;
  for (const auto& card : r["cards"]) {
    if (card["source"]["topic"]["code"] != "drug-drug") continue;
    const std::string summary = card["summary"];
    EXPECT_NE(summary.find("Warfarin"), std::string::npos);
    EXPECT_NE(summary.find("Acetylsalicylic acid"), std::string::npos);
    warned = warned || card["indicator"] == "warning" || card["indicator"] == "critical";
  }
  EXPECT_TRUE(warned) << r.dump(1);
}

TEST_F(HookAnswerTest, OrdersCodedByProductIdentifierMeetOrdersCodedByAtc) {
  // Warfarin 5 mg by the file's product number, acetylsalicylic acid by its ATC code.
  const std::string byNumber = R"({"resourceType":"MedicationRequest","id":"d1","status":"draft",
    "medicationCodeableConcept":{"coding":[{"system":"urn:quorvel-demo:product-number",
      "code":"QVP-0001"}]}})";
  const nlohmann::json r =
      answer(orderSign({byNumber, medicationRequest("d2", "B01AC06")}, kWoman));
  // A match needs the product's full name, not only the substance. This shows that the
  // product-number coding was resolved to that product, and that the product then met the order
  // coded by ATC.
  bool found = false;
  for (const auto& card : r["cards"]) {
    const std::string summary = card["summary"];
    found = found || (card["source"]["topic"]["code"] == "drug-drug" &&
                      summary.find("Warfarin Demofarm 5 mg") != std::string::npos);
  }
  EXPECT_TRUE(found) << r.dump(1);
}

// The worked example: warfarin with acetylsalicylic acid and clarithromycin for a pregnant
// patient (week 13) with a penicillin allergy and a peptic ulcer.
std::string workedExample(const std::string& extension = "") {
  // The pregnancy and gestational-age observations are both dated 2026-12-01. The extension is
  // passed through to orderSign unchanged.
  return orderSign(
      {medicationRequest("d1", "B01AA03"), medicationRequest("d2", "B01AC06"),
       medicationRequest("d3", "J01FA09")},
      kWoman, bundle({R"({"resourceType":"Condition","code":{"coding":[{"system":
        "http://hl7.org/fhir/sid/icd-10","code":"K25","display":"Gastric ulcer"}]}})"}),
      bundle({R"({"resourceType":"AllergyIntolerance","code":{"coding":[{"system":
        "http://www.whocc.no/atc","code":"J01C"}],"text":"Penicillins"}})"}),
      bundle({observation("2026-12-01", R"("valueCodeableConcept":{"coding":[{"system":
        "http://snomed.info/sct","code":"77386006"}]})")}),
      bundle({observation("2026-12-01", R"("valueQuantity":{"value":13,"code":"wk"})")}),
      extension);
}

TEST_F(HookAnswerTest, TheWorkedExampleGivesItsCards) {
  const nlohmann::json r = answer(workedExample());
  const std::set<std::string> k = kinds(r);
  // Each of the three topic codes must appear at least once.
  for (const char* expected : {"drug-drug", "pregnancy", "health"}) {
    EXPECT_TRUE(k.count(expected)) << expected << "\n" << r.dump(1);
  }
  // Each drug-drug pair once, though the answer writes it under both drugs.
  std::set<std::string> summaries;
  // insert().second is false for a summary already seen, so a drug-drug pair written twice would
  // fail here.
  for (const auto& card : r["cards"]) {
    EXPECT_TRUE(summaries.insert(card["summary"]).second) << card["summary"];
  }
  // Critical cards come first.
  EXPECT_EQ(r["cards"][0]["indicator"], "critical");
}

TEST_F(HookAnswerTest, TheMinimumAndItsExtension) {
  // The strict comparisons show three things. The worked example has cards below warning, because
  // site is smaller than all. It has non-critical cards at warning or above, because raised is
  // smaller than site. An extension of "info" cannot lower a kWarning minimum, because notLowered
  // matches site.
  const std::size_t all = answer(workedExample())["cards"].size();
  const nlohmann::json site = answer(workedExample(), CardIndicator::kWarning);
  const nlohmann::json raised =
      answer(workedExample(R"("extension":{"quorvel-min-indicator":"critical"},)"));
  const nlohmann::json notLowered = answer(
      workedExample(R"("extension":{"quorvel-min-indicator":"info"},)"), CardIndicator::kWarning);
  EXPECT_LT(site["cards"].size(), all);
  EXPECT_LT(raised["cards"].size(), site["cards"].size());
  EXPECT_EQ(notLowered["cards"].size(), site["cards"].size());
  for (const auto& card : raised["cards"])
    EXPECT_EQ(card["indicator"], "critical");
  // An extension value that is not an indicator makes answerHook throw ovHookError instead of
  // ignoring the value.
  EXPECT_THROW(answer(workedExample(R"("extension":{"quorvel-min-indicator":"loud"},)")),
               ovHookError);
}

TEST_F(HookAnswerTest, OnlyDraftOrdersAreSuggestedForRemoval) {
  // Warfarin is ordered; acetylsalicylic acid is the record's, and clarithromycin a draft order
  // whose id no client could read as a reference.
  std::string call = orderSign(
      {medicationRequest("d1", "B01AA03"), medicationRequest("../Patient/p1", "J01FA09")}, kWoman);
  const std::string record = bundle({medicationRequest("r1", "B01AC06", "active")});
  // The prefetch's null medications are swapped for a bundle holding the record's active request
  // r1. The 18 is the length of the text being replaced, "medications":null with its quotes.
  call.replace(call.find(R"("medications":null)"), 18, R"("medications":)" + record);
  const nlohmann::json r = answer(call);
  std::set<std::string> removed;
  std::size_t drugDrug = 0;
  for (const auto& card : r["cards"]) {
    if (card["source"]["topic"]["code"] == "drug-drug") ++drugDrug;
    if (!card.contains("suggestions")) continue;
    // A card that has suggestions offers them as alternatives, at most one of which can be chosen.
    EXPECT_EQ(card["selectionBehavior"], "at-most-one");
    for (const auto& suggestion : card["suggestions"])
      removed.insert(suggestion["actions"][0]["resourceId"].get<std::string>());
  }
  EXPECT_EQ(drugDrug, 2u) << r.dump(1);  // with the record's acetylsalicylic acid, and between
  // Only d1 is suggested for removal. r1 is the record's and not a draft. The draft whose id is
  // "../Patient/p1" gets no suggestion even though it interacts.
  EXPECT_EQ(removed, std::set<std::string>{"MedicationRequest/d1"}) << r.dump(1);
}

TEST_F(HookAnswerTest, UnmatchedCodingsBecomeOneInfoCard) {
  const std::string snomed = R"({"resourceType":"MedicationRequest","id":"d9","status":"draft",
    "medicationCodeableConcept":{"coding":[{"system":"http://snomed.info/sct","code":"387458008",
      "display":"Aspirin"}]}})";
  const std::string missing = R"({"resourceType":"MedicationRequest","id":"d8","status":"draft",
    "medicationCodeableConcept":{"coding":[{"system":"urn:quorvel:product",
      "code":"{05000000-0000-0000-0000-000000000999}"}]}})";
  // The extension raises the minimum to critical, and the unmatched card still comes back as info.
  // So that card is kept whatever the minimum.
  const nlohmann::json r = answer(
      orderSign({medicationRequest("d1", "B01AA03"), snomed, missing}, kWoman, "null", "null",
                "null", "null", R"("extension":{"quorvel-min-indicator":"critical"},)"));
  ASSERT_FALSE(r["cards"].empty());
  // The unmatched card is expected last, after every screening card.
  const auto& last = r["cards"].back();
  EXPECT_EQ(last["source"]["topic"]["code"], "unmatched");
  EXPECT_EQ(last["indicator"], "info");
  const std::string detail = last["detail"];
  EXPECT_NE(detail.find("Aspirin"), std::string::npos);
  // The detail quotes the SNOMED coding's display and the unknown product code.
  EXPECT_NE(detail.find("999"), std::string::npos) << detail;
}

}  // namespace
}  // namespace Quorvel_v4
