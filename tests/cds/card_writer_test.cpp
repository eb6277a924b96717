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

// Removal suggestions: products 1 and 5 are draft orders (5 twice), product 3 the record's.
const std::vector<ScreeningOrder::Item> kItems = {
    {"{05000000-0000-0000-0000-000000000001}", "A", "a", true, "MedicationRequest/d1"},
    {"{05000000-0000-0000-0000-000000000003}", "B", "b", false, ""},
    {"{05000000-0000-0000-0000-000000000005}", "C", "c", true, "MedicationRequest/d5"},
    {"{05000000-0000-0000-0000-000000000005}", "C", "c", true, "MedicationRequest/d6"},
};

ovFinding findingOf(Kind kind, const std::vector<int>& products) {
  ovFinding f;
  f.kind = kind;
  f.indicator = CardIndicator::kWarning;
  for (const int p : products) {
    f.drugs.push_back({"{05000000-0000-0000-0000-00000000000" + std::to_string(p) + "}",
                       std::string(1, static_cast<char>('A' + (p - 1) / 2))});
  }
  return f;
}

TEST(CardWriter, CardsSuggestRemovingTheDraftOrdersOfTheirFinding) {
  const std::vector<std::string> none;
  const struct {
    Kind kind;
    std::vector<int> products;
    std::vector<std::string> removed;  // resourceIds, in order
  } cases[] = {
      {Kind::kDrugDrug, {1, 3}, {"MedicationRequest/d1"}},  // the record's B is not removed
      {Kind::kDrugDrug,
       {1, 5},
       {"MedicationRequest/d1", "MedicationRequest/d5", "MedicationRequest/d6"}},
      {Kind::kDuplicateTherapy, {3, 1}, {"MedicationRequest/d1"}},
      {Kind::kDuplicateIngredient, {5, 5}, {"MedicationRequest/d5", "MedicationRequest/d6"}},
      {Kind::kAllergy, {1}, {"MedicationRequest/d1"}},
      {Kind::kCrossSensitivity, {5}, {"MedicationRequest/d5", "MedicationRequest/d6"}},
      {Kind::kHealth, {1}, {"MedicationRequest/d1"}},
      {Kind::kHealth, {3}, none},       // only the record's medication is involved
      {Kind::kDrugDrug, {3, 7}, none},  // 7 was not screened from the call
      {Kind::kFood, {1}, none},
      {Kind::kPregnancy, {1}, none},
      {Kind::kChildbearingAge, {1}, none},
      {Kind::kLactation, {1}, none},
      {Kind::kDose, {1}, none},
  };
  for (const auto& c : cases) {
    ovFinding f = findingOf(c.kind, c.products);
    SCOPED_TRACE(std::string(findingKindName(c.kind)) + " " + f.drugs.front().reference);
    CardSettings settings{"b", CardIndicator::kInfo};
    settings.items = &kItems;
    std::vector<IssuedCard> issued;
    const nlohmann::json response = nlohmann::json::parse(writeCards({f}, {}, settings, &issued));
    expectValidCards(response);
    const nlohmann::json& card = response["cards"][0];
    ASSERT_EQ(issued.size(), 1u);
    if (c.removed.empty()) {
      EXPECT_FALSE(card.contains("suggestions")) << card.dump(1);
      EXPECT_FALSE(card.contains("selectionBehavior"));
      EXPECT_TRUE(issued[0].suggestions.empty());
      continue;
    }
    EXPECT_EQ(card["selectionBehavior"], "at-most-one");
    ASSERT_EQ(card["suggestions"].size(), c.removed.size()) << card.dump(1);
    ASSERT_EQ(issued[0].suggestions.size(), c.removed.size());
    for (std::size_t i = 0; i < c.removed.size(); ++i) {
      const nlohmann::json& suggestion = card["suggestions"][i];
      EXPECT_EQ(suggestion.size(), 4u) << suggestion.dump();
      EXPECT_EQ(suggestion["uuid"], issued[0].suggestions[i]);
      EXPECT_NE(suggestion["uuid"], card["uuid"]);
      EXPECT_EQ(suggestion["isRecommended"], false);
      const std::string drug = c.removed[i] == "MedicationRequest/d1" ? "A" : "C";
      EXPECT_EQ(suggestion["label"], "Remove " + drug + " from the order");
      ASSERT_EQ(suggestion["actions"].size(), 1u);
      EXPECT_EQ(suggestion["actions"][0],
                (nlohmann::json{
                    {"type", "delete"},
                    {"description", "Delete the draft order " + c.removed[i] + " (" + drug + ")"},
                    {"resourceId", c.removed[i]}}));
    }
  }
  // Without the order's items (the writer's own callers, benchmarks) nothing is suggested.
  const nlohmann::json plain = nlohmann::json::parse(
      writeCards({findingOf(Kind::kDrugDrug, {1, 5})}, {}, {"b", CardIndicator::kInfo}));
  EXPECT_FALSE(plain["cards"][0].contains("suggestions"));
}

TEST(CardWriter, EachFindingLinksToItsViewInTheWorkbench) {
  ovFinding one = findingOf(Kind::kAllergy, {1});
  one.drugs[0].name = "Warfarin 5 mg & co #1";
  ovFinding two = findingOf(Kind::kDrugDrug, {1, 3});
  two.drugs[0].name = "Warfarin";
  two.drugs[1].name = "Acetylsalicylic acid 100 mg/Ämter~";
  const WorkbenchLinks links{linkBaseOf("https://quorvel.example.org/wb/"), "demo file.qvs"};
  const struct {
    const ovFinding& finding;
    std::string url;
    std::string label;
  } cases[] = {
      {one,
       "https://quorvel.example.org/wb/?file=demo%20file.qvs&product=%7B05000000-0000-0000-0000-"
       "000000000001%7D",
       "Open Warfarin 5 mg & co #1 in the Quorvel workbench"},
      {two,
       "https://quorvel.example.org/wb/?file=demo%20file.qvs&view=rx&new=%7B05000000-0000-0000-"
       "0000-000000000001%7D~~~~~~~Warfarin&new=%7B05000000-0000-0000-0000-000000000003%7D~~~~~~~"
       "Acetylsalicylic%20acid%20100%20mg%2F%C3%84mter~",
       "Screen Warfarin + Acetylsalicylic acid 100 mg/Ämter~ in the Quorvel workbench"},
  };
  for (const auto& c : cases) {
    CardSettings settings{"b", CardIndicator::kInfo};
    settings.links = links;
    const nlohmann::json response =
        nlohmann::json::parse(writeCards({c.finding}, {"unmatched"}, settings));
    expectValidCards(response);
    EXPECT_EQ(
        response["cards"][0]["links"],
        (nlohmann::json::array({{{"label", c.label}, {"url", c.url}, {"type", "absolute"}}})));
    // The card of what was not matched has no finding to show.
    EXPECT_FALSE(response["cards"][1].contains("links"));
  }
  // Without a base, no links; without a file name, the workbench's default file.
  EXPECT_FALSE(nlohmann::json::parse(writeCards({one}, {}, {"b", CardIndicator::kInfo}))["cards"][0]
                   .contains("links"));
  EXPECT_EQ(workbenchLink(findingOf(Kind::kFood, {3}), {"http://wb:8270", ""})->url,
            "http://wb:8270/?product=%7B05000000-0000-0000-0000-000000000003%7D");
}

TEST(CardWriter, OnlyAnAbsoluteHttpAddressWithoutQueryIsALinkBase) {
  const struct {
    const char* base;
    bool taken;
  } cases[] = {
      {"https://quorvel.example.org/workbench", true},
      {"HTTP://10.0.0.5:8270/", true},
      {"https://[2001:db8::1]:8443", true},
      {"quorvel.example.org/workbench", false},
      {"ftp://quorvel.example.org", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///workbench", false},
      {"https://quorvel.example.org/?view=rx", false},
      {"https://quorvel.example.org/#top", false},
      {"https://user:secret@quorvel.example.org", false},
      {"https://quorvel.example.org/work bench", false},
      {"https://quorvel.example.org/\xC3\xA4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(linkBaseProblem(c.base).empty(), c.taken) << linkBaseProblem(c.base);
  }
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
