// The cards written for a screening: they satisfy the CDS Hooks response model, the minimum
// indicator filters them but never hides what was not screened, and no text from the data or
// the call can change the response's shape.
#include "cds/card_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>

namespace Quorvel_v4 {
namespace {

using Kind = ovFinding::Kind;

ovFinding finding(Kind kind, CardIndicator indicator, const std::string& a,
                  const std::string& b = "") {
  ovFinding f;
  f.kind = kind;
  f.indicator = indicator;
  f.drugs.push_back({"{05000000-0000-0000-0000-000000000001}", a});
  if (!b.empty()) f.drugs.push_back({"{05000000-0000-0000-0000-000000000003}", b});
  return f;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Code points of a UTF-8 text.
std::size_t characters(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void expectValidCards(const nlohmann::json& response) {
  ASSERT_TRUE(response.contains("cards"));
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const nlohmann::json& card : response["cards"]) {
    ASSERT_TRUE(card["summary"].is_string());
    EXPECT_LT(characters(card["summary"]), 140u) << card["summary"];
    const std::string indicator = card["indicator"];
    EXPECT_TRUE(indicator == "info" || indicator == "warning" || indicator == "critical");
    ASSERT_TRUE(card["source"]["label"].is_string());
    EXPECT_TRUE(std::regex_match(card["uuid"].get<std::string>(), uuid)) << card["uuid"];
    for (const nlohmann::json& reason : card["overrideReasons"]) {
      EXPECT_TRUE(reason["code"].is_string());
      EXPECT_EQ(reason["system"], kOverrideReasonSystem);
    }
  }
}

TEST(CardWriter, CardsFollowTheResponseModelMostUrgentFirst) {
  ovFinding interaction =
      finding(Kind::kDrugDrug, CardIndicator::kWarning, "Warfarin Demofarm 5 mg tablets",
              "Acetylsalicylic acid Examplia 100 mg gastro-resistant tablets");
  interaction.severity = "Major";
  interaction.documentation = "Established";
  interaction.sections = {{"Effect", "Bleeding risk rises."}, {"Management", "Avoid."}};
  ovFinding dose = finding(Kind::kDose, CardIndicator::kCritical, std::string(300, 'x'));
  dose.sections = {{"Warning", "Overdose!"}};
  std::vector<IssuedCard> issued;
  const nlohmann::json response = nlohmann::json::parse(writeCards(
      {interaction, dose, finding(Kind::kLactation, CardIndicator::kInfo, "Paracetamol")}, {},
      {"quorvel-demo-1.0", CardIndicator::kInfo}, &issued));
  expectValidCards(response);
  ASSERT_EQ(response["cards"].size(), 3u);
  EXPECT_EQ(response["cards"][0]["indicator"], "critical");  // the dose, cut short
  EXPECT_EQ(response["cards"][1]["indicator"], "warning");
  EXPECT_EQ(response["cards"][1]["summary"],
            "Major interaction: Warfarin Demofarm 5 mg tablets + Acetylsalicylic acid Examplia 100 "
            "mg gastro-resistant tablets");
  EXPECT_EQ(response["cards"][1]["detail"],
            "**Drugs:** Warfarin Demofarm 5 mg tablets + Acetylsalicylic acid Examplia 100 mg "
            "gastro-resistant tablets\n\n**Severity:** Major\n\n**Documentation:** "
            "Established\n\n**Effect:** Bleeding risk rises.\n\n**Management:** Avoid.");
  EXPECT_EQ(response["cards"][1]["source"]["label"], "Quorvel, knowledge file quorvel-demo-1.0");
  EXPECT_EQ(response["cards"][1]["source"]["topic"]["code"], "drug-drug");
  ASSERT_EQ(issued.size(), 3u);
  EXPECT_EQ(issued[1].kind, "drug-drug");
  EXPECT_EQ(issued[1].uuid, response["cards"][1]["uuid"]);
}

TEST(CardWriter, TheMinimumHidesFindingsButNeverWhatWasNotScreened) {
  const std::string text =
      writeCards({finding(Kind::kDrugDrug, CardIndicator::kWarning, "A", "B"),
                  finding(Kind::kAllergy, CardIndicator::kCritical, "C")},
                 {"Medication Aspirin (http://snomed.info/sct|387458008): not found"},
                 {"b", CardIndicator::kCritical});
  const nlohmann::json response = nlohmann::json::parse(text);
  expectValidCards(response);
  ASSERT_EQ(response["cards"].size(), 2u);
  EXPECT_EQ(response["cards"][0]["source"]["topic"]["code"], "allergy");
  EXPECT_EQ(response["cards"][1]["indicator"], "info");
  EXPECT_EQ(response["cards"][1]["summary"],
            "1 item of the order or the record could not be matched and was not screened");
  EXPECT_EQ(
      response["cards"][1]["detail"],
      "These were not screened:\n\n- Medication Aspirin (http://snomed.info/sct\\|387458008): "
      "not found");
  EXPECT_EQ(nlohmann::json::parse(writeCards({}, {}, {"b", CardIndicator::kInfo}))["cards"].size(),
            0u);
}

TEST(CardWriter, WhatALimitLeftOutIsOneInfoCardShownWhateverTheMinimum) {
  const std::vector<ovNotScreened> left = {
      {"conditions", RequestLimit::kHealthIssueCodes, 500, 540,
       std::vector<std::string>(40, "Condition Gout (http://hl7.org/fhir/sid/icd-10|M10)")},
      {"allergies", RequestLimit::kAllergies, 1000, 3, {"Allergy Antibacterials_"}},
  };
  std::vector<IssuedCard> issued;
  const nlohmann::json response = nlohmann::json::parse(
      writeCards({finding(Kind::kDrugDrug, CardIndicator::kWarning, "A", "B")}, {"Medication X"},
                 {"b", CardIndicator::kCritical}, &issued, left));
  expectValidCards(response);
  ASSERT_EQ(response["cards"].size(), 2u);
  const nlohmann::json& card = response["cards"][0];
  EXPECT_EQ(card["indicator"], "info");
  EXPECT_EQ(card["source"]["topic"]["code"], "not-screened");
  EXPECT_EQ(card["summary"],
            "Not screened: 40 of 540 conditions (limit health-issue-codes 500), 1 of 3 allergies "
            "(limit allergies 1000)");
  const std::string detail = card["detail"];
  EXPECT_EQ(occurrences(detail, "\n\n- Condition Gout (http://hl7.org/fhir/sid/icd-10\\|M10)"),
            40u);
  EXPECT_NE(
      detail.find("**1 of 3 allergies (limit allergies 1000):**\n\n- Allergy Antibacterials\\_"),
      std::string::npos)
      << detail;
  EXPECT_EQ(response["cards"][1]["source"]["topic"]["code"], "unmatched");
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(issued[0].kind, "not-screened");
}

TEST(CardWriter, WhatTheRecordDidNotGiveIsNamedFirstInTheSameCard) {
  const std::vector<ovNotScreened> left = {
      {"allergies", RequestLimit::kAllergies, 1000, 3, {"Allergy Antibacterials"}}};
  // A fetcher's words may carry what a server sent: they are escaped like any text.
  const std::vector<PrefetchGap> gaps = {
      {"conditions", "conditions", "the record could not search them"},
      {"statements", "medication statements", "*<b>no</b>*"}};
  std::vector<IssuedCard> issued;
  const nlohmann::json response = nlohmann::json::parse(
      writeCards({finding(Kind::kDrugDrug, CardIndicator::kWarning, "A", "B")}, {},
                 {"b", CardIndicator::kCritical}, &issued, left, gaps));
  expectValidCards(response);
  ASSERT_EQ(response["cards"].size(), 1u);
  const nlohmann::json& card = response["cards"][0];
  EXPECT_EQ(card["indicator"], "info");
  EXPECT_EQ(card["source"]["topic"]["code"], "not-screened");
  EXPECT_EQ(card["summary"],
            "Not screened: conditions (the record could not search them), medication statements "
            "(*<b>no</b>*), 1 of 3 allergies (limit allergies 1000)");
  const std::string detail = card["detail"];
  EXPECT_NE(detail.find("- **medication statements:** \\*\\<b\\>no\\</b\\>\\*"), std::string::npos)
      << detail;
  EXPECT_LT(detail.find("**conditions:**"), detail.find("**1 of 3 allergies"));
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(issued[0].kind, "not-screened");
  // Gaps alone make the card too.
  EXPECT_EQ(nlohmann::json::parse(writeCards({}, {}, {"b"}, nullptr, {}, gaps))["cards"].size(),
            1u);
}

TEST(CardWriter, NoTextCanChangeTheResponse) {
  const std::string hostile = "\"},{\"indicator\":\"critical\"}]}\n<script>*[x](javascript:y)*\x01";
  ovFinding f = finding(Kind::kFood, CardIndicator::kInfo, hostile);
  f.subject = hostile;
  f.sections = {{hostile, hostile}};
  const nlohmann::json response =
      nlohmann::json::parse(writeCards({f}, {hostile}, {hostile, CardIndicator::kInfo}));
  expectValidCards(response);
  ASSERT_EQ(response["cards"].size(), 2u);
  const std::string detail = response["cards"][0]["detail"];
  EXPECT_EQ(detail.find("<script>"), std::string::npos);
  EXPECT_EQ(detail.find("[x](javascript"), std::string::npos);
}

TEST(CardWriter, ShortenedCountsCharactersNotBytes) {
  EXPECT_EQ(shortened("abc", 3), "abc");
  EXPECT_EQ(shortened("abcd", 3), "ab\xE2\x80\xA6");
  const std::string cyrillic = "\xD0\x92\xD0\xB0\xD1\x80\xD1\x84\xD0\xB0\xD1\x80\xD0\xB8\xD0\xBD";
  EXPECT_EQ(shortened(cyrillic, 8), cyrillic);
  EXPECT_EQ(shortened(cyrillic, 4), "\xD0\x92\xD0\xB0\xD1\x80\xE2\x80\xA6");
}

}  // namespace
}  // namespace Quorvel_v4
