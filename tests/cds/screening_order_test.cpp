// From a CDS Hooks call to the Interaction request, resolved against the demonstration file and
// answered by an ordinary engine: the drugs, the profile and the allergies reach the screening,
// what cannot be matched is listed, and no text of the call can break the request.
#include "cds/screening_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "cds/demo_engine.h"
#include "cds/engine_code_resolver.h"
#include "engine/request_engine.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono;

// Fixed today for buildScreeningOrder; the age of 33 in the showcase depends on it.
constexpr sys_days kToday = 2026y / December / 13;

// One coding with the given system and code and an empty third member, plus an optional text that
// the unmatched messages quote.
FhirConcept coded(const std::string& system, const std::string& code,
                  const std::string& text = "") {
  FhirConcept c;
  c.codings.push_back({system, code, ""});
  c.text = text;
  return c;
}

// Every drug here has text "drug " plus its ATC code, which the unmatched list quotes (e.g. "drug
// B01A"), and the same SNOMED route, which the request writes as Oral.
HookMedication drug(const std::string& atc, HookMedication::Role role) {
  HookMedication m;
  m.role = role;
  m.resourceType = "MedicationRequest";
  m.medication = coded("http://www.whocc.no/atc", atc, "drug " + atc);
  m.route = coded("http://snomed.info/sct", "26643006");
  return m;
}

class ScreeningOrderTest : public ::testing::Test {
 protected:
  // resolver_ holds a reference to the engine and is declared after engine_, so it is destroyed
  // first.
  void SetUp() override {
    engine_ = testing::openDemoEngine();
    resolver_ = std::make_unique<ovEngineCodeResolver>(*engine_);
  }

  ScreeningOrder order(const HookRequest& request) {
    return buildScreeningOrder(request, ovCodingMap::defaults(), *resolver_, kToday);
  }

  // The answer (result information and result) to `request`; fails the test when refused.
  std::string answer(const std::string& request) {
    // Returns information and result joined, so one search for "<Exception" covers both.
    ovString information, result;
    EXPECT_TRUE(engine_->RequestXML(request, &information, &result)) << information;
    return information + result;
  }

  std::unique_ptr<RequestEngine> engine_;
  std::unique_ptr<ovEngineCodeResolver> resolver_;
};

// Warfarin with acetylsalicylic acid and clarithromycin for a pregnant woman in week 13 with a
// penicillin allergy.
HookRequest showcase() {
  HookRequest r;
  r.hook = "order-sign";
  r.medications = {drug("B01AA03", HookMedication::Role::kPrescribing),
                   drug("B01AC06", HookMedication::Role::kPrescribing),
                   drug("J01FA09", HookMedication::Role::kPrescribed)};
  // 5 mg once per 1 d becomes a frequency of every 24 hours in the request, and the 30-day
  // duration becomes 30 days.
  r.medications[0].dose = FhirQuantity{5, "mg", "mg"};
  r.medications[0].frequency = 1;
  r.medications[0].period = 1;
  r.medications[0].periodUnit = "d";
  r.medications[0].duration = FhirQuantity{30, "days", "d"};
  r.patient.given = true;
  r.patient.gender = "female";
  // The birth date falls one day after today's month and day, so the age is 33, not 34.
  r.patient.birthDate = "1992-12-14";
  // 64500 g becomes 64.5 kg, 1.68 m becomes 168 cm, and 13 weeks of gestation become 13 × 7 = 91
  // days.
  r.patient.weight = FhirObservation{"2026-12-01", FhirQuantity{64500, "g", "g"}, {}, {}};
  r.patient.height = FhirObservation{"2026-12-01", FhirQuantity{1.68, "m", "m"}, {}, {}};
  r.patient.pregnancy =
      FhirObservation{"2026-12-01", {}, coded("http://snomed.info/sct", "77386006"), {}};
  r.patient.gestationalAge = FhirObservation{"2026-12-01", FhirQuantity{13, "wk", "wk"}, {}, {}};
  r.conditions = {coded("http://hl7.org/fhir/sid/icd-10", "K25", "Peptic ulcer")};
  r.allergies = {coded("http://www.whocc.no/atc", "J01C", "Penicillins")};
  return r;
}

TEST_F(ScreeningOrderTest, TheShowcaseReachesTheScreening) {
  const ScreeningOrder o = order(showcase());
  // Any unmatched code, condition or allergy fails here, before item positions are trusted.
  EXPECT_TRUE(o.unmatched.empty()) << o.unmatched.front();
  ASSERT_EQ(o.items.size(), 3u);
  // Warfarin's first product on the market by name.
  EXPECT_EQ(o.items[0].name, "Warfarin Demofarm 1 mg tablets");
  EXPECT_TRUE(o.items[0].prescribing);
  // The third drug is kPrescribed, so it is screened as already prescribed, not as prescribing.
  EXPECT_FALSE(o.items[2].prescribing);

  const std::string& x = o.requestXml;
  EXPECT_NE(x.find("<RouteOfAdministration name=\"Oral\"/><Dosing><Dose><Value>5</Value><Unit>mg"
                   "</Unit></Dose><Frequency><Hour>24</Hour></Frequency><Duration><Day>30</Day>"
                   "</Duration></Dosing>"),
            std::string::npos)
      << x;
  // 33 years old until tomorrow; 64.5 kg; 168 cm; week 13 as 91 days.
  EXPECT_NE(x.find("<PatientProfile><Gender>f</Gender><Age><Year>33</Year></Age><Weight>64.5"
                   "</Weight><Height>168</Height><Pregnancy><Day>91</Day></Pregnancy>"
                   "</PatientProfile>"),
            std::string::npos)
      << x;
  EXPECT_NE(x.find("<HealthIssueCode name=\"Peptic ulcer\" codeType=\"ICD-10\" code=\"K25\"/>"),
            std::string::npos);
  EXPECT_NE(x.find("<Allergies><Product reference="), std::string::npos);

  // The built XML is sent to the ordinary engine, which must accept it without an exception.
  const std::string a = answer(x);
  EXPECT_EQ(a.find("<Exception"), std::string::npos) << a;
  // Warfarin meets acetylsalicylic acid, the pregnancy and the ulcer.
  EXPECT_NE(a.find("<ClassInteraction>"), std::string::npos);
  EXPECT_NE(a.find("<Pregnancy>"), std::string::npos);
  EXPECT_NE(a.find("<HealthIssueCode code=\"K25\""), std::string::npos);
}

TEST_F(ScreeningOrderTest, IdentifiersAndReferencesResolve) {
  HookRequest r;
  // Blank ATC codes, with each medication replaced by a product number, a GTIN or a product
  // reference.
  HookMedication byNumber = drug("", HookMedication::Role::kPrescribing);
  byNumber.medication = coded("urn:quorvel-demo:product-number", "QVP-0001");
  HookMedication byGtin = drug("", HookMedication::Role::kPrescribing);
  byGtin.medication = coded("https://www.gs1.org/gtin", "2000000000015");
  HookMedication byReference = drug("", HookMedication::Role::kPrescribed);
  byReference.medication = coded("urn:quorvel:product", "{05000000-0000-0000-0000-000000000003}");
  r.medications = {byNumber, byGtin, byReference};
  const ScreeningOrder o = order(r);
  EXPECT_TRUE(o.unmatched.empty());
  ASSERT_EQ(o.items.size(), 3u);
  // The product number and the GTIN both resolve to the same product reference, and a well-formed
  // reference passes through unchanged.
  EXPECT_EQ(o.items[0].reference, "{05000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(o.items[1].reference, "{05000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(o.items[2].reference, "{05000000-0000-0000-0000-000000000003}");
  EXPECT_EQ(answer(o.requestXml).find("<Exception"), std::string::npos);
}

TEST_F(ScreeningOrderTest, WhatCannotBeMatchedIsListed) {
  HookRequest r;
  HookMedication snomed = drug("", HookMedication::Role::kPrescribing);
  snomed.medication = coded("http://snomed.info/sct", "387458008", "Aspirin");
  // B01A is a group, not a single drug, so it is listed as unmatched rather than expanded.
  HookMedication group = drug("B01A", HookMedication::Role::kPrescribing);  // a group, not a drug
  HookMedication unknownRoute = drug("N02BE01", HookMedication::Role::kPrescribing);
  // An unknown route keeps the drug and lists only the route, which is why paracetamol is the one
  // item left.
  unknownRoute.route = coded("http://snomed.info/sct", "1", "Sublingual");
  HookMedication badReference = drug("", HookMedication::Role::kPrescribed);
  badReference.medication = coded("urn:quorvel:product", "{not-a-guid}");
  r.medications = {snomed, group, unknownRoute, badReference};
  r.conditions = {coded("http://snomed.info/sct", "13645005", "COPD")};
  r.allergies = {coded("http://www.whocc.no/atc", "Z99ZZ99", "Unknown allergen")};
  // A weight unit the service cannot convert and a birth date after today are both listed, not
  // used.
  r.patient.weight = FhirObservation{"", FhirQuantity{10, "stone", "[stone_av]"}, {}, {}};
  r.patient.birthDate = "2030-01-01";
  const ScreeningOrder o = order(r);
  ASSERT_EQ(o.items.size(), 1u);  // paracetamol, screened for every route
  const std::vector<std::string> expected = {
      "Medication Aspirin (http://snomed.info/sct|387458008)",
      "Medication drug B01A (http://www.whocc.no/atc|B01A)",
      "Route Sublingual (http://snomed.info/sct|1) of drug N02BE01",
      "Medication {not-a-guid}",
      "Condition COPD",
      "Allergy Unknown allergen",
      "Birth date 2030-01-01",
      "Body weight in \"[stone_av]\"",
  };
  ASSERT_EQ(o.unmatched.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Only the prefix is compared, so the order of the list matters but any detail after the
    // prefix does not.
    EXPECT_EQ(o.unmatched[i].rfind(expected[i], 0), 0u) << o.unmatched[i];
  }
  EXPECT_EQ(answer(o.requestXml).find("<Exception"), std::string::npos);
}

TEST_F(ScreeningOrderTest, NoTextOfTheCallCanBreakTheRequest) {
  HookRequest r = showcase();
  // Text built to close attributes and open elements, placed in a condition code, its text and the
  // dose unit; the request must hold no injected Product element and no 0x01 byte.
  const std::string hostile = "\"/><Product reference=\"x\"/>&amp;<!--\x01\xEF\xBF\xBF]]>";
  r.conditions = {coded("http://hl7.org/fhir/sid/icd-10", hostile, hostile)};
  r.medications[0].dose->code = hostile;
  const ScreeningOrder o = order(r);
  EXPECT_EQ(o.requestXml.find("<Product reference=\"x\""), std::string::npos);
  EXPECT_EQ(o.requestXml.find('\x01'), std::string::npos);
  const std::string a = answer(o.requestXml);
  EXPECT_EQ(a.find("<Exception"), std::string::npos) << a;
}

}  // namespace
}  // namespace Quorvel_v4

namespace Quorvel_v4 {
namespace {

TEST_F(ScreeningOrderTest, ResolutionsAreAskedOncePerFile) {
  int asked = 0;
  ovResolutionCache cache;
  const ovXmlRequestFunction request = [&](std::string_view text, ovString& information,
                                           ovString& result) {
    ++asked;
    return engine_->RequestXML(text, &information, &result);
  };
  // Two resolvers share one cache. The first pass asks for B01AA03 and the refused B01AA0, which
  // makes 2 requests. The second pass finds B01AA03 in the cache but asks for B01AA0 again, which
  // makes 3.
  for (int call = 0; call < 2; ++call) {
    ovEngineCodeResolver resolver(request, &cache);
    EXPECT_EQ(resolver.productsByAtc("B01AA03").size(), 2u);
    EXPECT_TRUE(resolver.productsByAtc("B01AA0").empty());  // refused: no level has 6 characters
  }
  EXPECT_EQ(asked, 3);  // the refused request is asked again
}

}  // namespace
}  // namespace Quorvel_v4
