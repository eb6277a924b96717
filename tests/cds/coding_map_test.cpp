// The coding map: the built-in defaults read and answer for the demonstration file's codes, and a
// map with a mistake is refused with the member at fault.
#include "cds/coding_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// The default map answers per group of codes: a system is looked up as a medication, an allergy or
// a condition system, and the same system can have a use in one group and none in another.
TEST(CodingMap, DefaultsKnowTheDemonstrationCodes) {
  const ovCodingMap& map = ovCodingMap::defaults();
  const CodeSystemUse* atc = map.medication("http://www.whocc.no/atc");
  ASSERT_NE(atc, nullptr);
  EXPECT_EQ(atc->kind, CodeSystemUse::Kind::kAtc);
  const CodeSystemUse* number = map.medication("urn:quorvel-demo:product-number");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->kind, CodeSystemUse::Kind::kProductIdentifier);
  EXPECT_EQ(number->identifierType, "{18000000-0000-0000-0000-000000000001}");
  // The default map gives SNOMED CT no medication use, so the lookup returns a null pointer rather
  // than a use of some other kind.
  EXPECT_EQ(map.medication("http://snomed.info/sct"), nullptr);
  ASSERT_NE(map.allergy("urn:quorvel:substance-class"), nullptr);
  const CodeSystemUse* icd = map.condition("http://hl7.org/fhir/sid/icd-10");
  ASSERT_NE(icd, nullptr);
  EXPECT_EQ(icd->kind, CodeSystemUse::Kind::kCodeType);
  EXPECT_EQ(icd->codeType, "ICD-10");

  // Routes are named from a coding's system and code, and the third member is left empty here. A
  // code with no entry, such as "1", gives nullopt and not an empty name.
  EXPECT_EQ(map.routeName({"http://snomed.info/sct", "26643006", ""}), "Oral");
  EXPECT_EQ(map.routeName({"http://snomed.info/sct", "1", ""}), std::nullopt);

  // Pregnancy is read from the observation's coding, and the same coding does not count as
  // breastfeeding. An observation that carries only a boolean true does count as breastfeeding.
  FhirObservation pregnant;
  pregnant.coded.codings.push_back({"http://snomed.info/sct", "77386006", ""});
  EXPECT_TRUE(map.meansPregnant(pregnant));
  EXPECT_FALSE(map.meansBreastfeeding(pregnant));
  FhirObservation yes;
  yes.boolean = true;
  EXPECT_TRUE(map.meansBreastfeeding(yes));

  using Table = ovCodingMap::IndicatorTable;
  // Each table maps a text to a card indicator. An empty or unlisted text gives nullopt, and
  // callers then fall back to otherwiseIndicator, which is kInfo in the defaults.
  EXPECT_EQ(map.indicator(Table::kSeverity, "1"), CardIndicator::kCritical);
  EXPECT_EQ(map.indicator(Table::kSeverity, "3"), CardIndicator::kWarning);
  EXPECT_EQ(map.indicator(Table::kSeverity, ""), std::nullopt);
  EXPECT_EQ(map.indicator(Table::kPregnancyCategory, "X"), CardIndicator::kCritical);
  EXPECT_EQ(map.indicator(Table::kKind, "allergy"), CardIndicator::kCritical);
  EXPECT_EQ(map.indicator(Table::kDoseWarning, "IDS_DOSE_ADJ_PEDIATRIC_WARNING"),
            CardIndicator::kInfo);
  EXPECT_EQ(map.otherwiseIndicator(), CardIndicator::kInfo);
}

// Each case pairs a map text with a part of the message expected for it. The check is a substring
// search, so the message may say more, such as where the member sits.
TEST(CodingMap, MistakesAreRefusedWithTheMemberAtFault) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "the file is not an object"},
      {R"({"medicine":{}})", "\"medicine\" is not a section"},
      {R"({"medications":{"s":{"kind":"brand"}}})", "medications[s].kind is not a known kind"},
      {R"({"medications":{"s":{"kind":"productIdentifier"}}})", "needs an \"identifierType\""},
      {R"({"medications":{"s":{"kind":"productIdentifier","identifierType":"42"}}})",
       "identifierType is not a reference"},
      {R"({"conditions":{"s":{"kind":"atc"}}})", "needs a \"codeType\""},
      {R"({"observations":{"smoker":[]}})", "observations.smoker is not a known meaning"},
      {R"({"observations":{"pregnant":[{"code":"1"}]}})", "needs a \"system\" and a \"code\""},
      {R"({"indicators":{"severity":{"1":"urgent"}}})", "indicators.severity.1 is not \"info\""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    try {
      ovCodingMap::fromJson(text);
      // Reaching this line means fromJson returned a map for a text that should have been refused.
      ADD_FAILURE() << "accepted";
    } catch (const ovException& error) {
      EXPECT_NE(error.message().find(expected), std::string::npos) << error.message();
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
