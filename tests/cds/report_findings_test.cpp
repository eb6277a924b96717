// Findings read from real answers of the demonstration file: every kind is found, a drug-drug
// interaction reported under both its drugs is one finding, duplicate therapy at several ATC
// levels is one finding, and each finding gets the indicator of the map's tables.
#include "cds/report_findings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "cds/demo_engine.h"
#include "engine/request_engine.h"
#include "xml/xml_view.h"

namespace Quorvel_v4 {
namespace {

using Kind = ovFinding::Kind;

std::vector<ovFinding> findingsOf(const std::string& requestFile) {
  const std::unique_ptr<RequestEngine> engine = testing::openDemoEngine();
  std::ifstream in(std::filesystem::path(QUORVEL_SOURCE_DIR) / "data/demo/requests" / requestFile);
  std::stringstream request;
  request << in.rdbuf();
  ovString information, result;
  EXPECT_TRUE(engine->RequestXML(request.str(), &information, &result)) << information;
  return readFindings(ovXmlView::read(result).root().child("Interaction"), ovCodingMap::defaults());
}

const ovFinding* find(const std::vector<ovFinding>& findings, Kind kind,
                      std::string_view drugName) {
  for (const ovFinding& f : findings) {
    if (f.kind != kind) continue;
    for (const ovFinding::Drug& d : f.drugs) {
      if (d.name.find(drugName) != std::string::npos) return &f;
    }
  }
  return nullptr;
}

TEST(ReportFindings, TheScreeningShowcaseGivesEveryKindOnce) {
  const std::vector<ovFinding> findings = findingsOf("screening-showcase.xml");
  std::map<Kind, int> counts;
  for (const ovFinding& f : findings) {
    ++counts[f.kind];
    EXPECT_FALSE(f.drugs.empty());
  }
  for (const Kind k :
       {Kind::kDrugDrug, Kind::kFood, Kind::kHealth, Kind::kAllergy, Kind::kCrossSensitivity,
        Kind::kPregnancy, Kind::kLactation, Kind::kDuplicateTherapy, Kind::kDuplicateIngredient}) {
    EXPECT_GT(counts[k], 0) << findingKindName(k);
  }

  // Clarithromycin with warfarin: written under both drugs, one finding.
  int warfarinClarithromycin = 0;
  for (const ovFinding& f : findings) {
    if (f.kind == Kind::kDrugDrug && f.drugs.size() == 2 &&
        (f.drugs[0].name + f.drugs[1].name).find("Warfarin") != std::string::npos &&
        (f.drugs[0].name + f.drugs[1].name).find("Clarithromycin") != std::string::npos) {
      ++warfarinClarithromycin;
      EXPECT_EQ(f.severity, "Moderate");
      EXPECT_EQ(f.indicator, CardIndicator::kWarning);
      ASSERT_EQ(f.sections.size(), 3u);
      EXPECT_EQ(f.sections[0].first, "Effect");
    }
  }
  EXPECT_EQ(warfarinClarithromycin, 1);

  // A contraindicated pair and warfarin's category X are critical.
  const ovFinding* statin = find(findings, Kind::kDrugDrug, "Simvastatin");
  ASSERT_NE(statin, nullptr);
  EXPECT_EQ(statin->indicator, CardIndicator::kCritical);
  const ovFinding* warfarinPregnancy = find(findings, Kind::kPregnancy, "Warfarin");
  ASSERT_NE(warfarinPregnancy, nullptr);
  EXPECT_EQ(warfarinPregnancy->indicator, CardIndicator::kCritical);
  EXPECT_EQ(warfarinPregnancy->sections.size(), 2u);  // categories X and D
  const ovFinding* amoxicillin = find(findings, Kind::kAllergy, "Amoxicillin");
  ASSERT_NE(amoxicillin, nullptr);
  EXPECT_EQ(amoxicillin->subject, "Penicillins");
  EXPECT_EQ(amoxicillin->indicator, CardIndicator::kCritical);

  // The two paracetamol brands meet at three ATC levels: one finding naming every code.
  const ovFinding* paracetamol = find(findings, Kind::kDuplicateTherapy, "Paracetamol");
  ASSERT_NE(paracetamol, nullptr);
  EXPECT_EQ(paracetamol->drugs.size(), 2u);
  EXPECT_EQ(paracetamol->subject, "N02BE01, N02BE, N02B");
}

TEST(ReportFindings, TheDosingShowcaseGivesEachDoseWarning) {
  const std::vector<ovFinding> findings = findingsOf("dosing-showcase.xml");
  int doses = 0, combined = 0;
  for (const ovFinding& f : findings) {
    if (f.kind != Kind::kDose) continue;
    ++doses;
    if (f.subject.rfind("combined ", 0) == 0) ++combined;
    EXPECT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].second.find('\n'), std::string::npos);
  }
  EXPECT_GE(doses, 10);
  EXPECT_EQ(combined, 5);
  const ovFinding* salicylate = find(findings, Kind::kDose, "Acetylsalicylic acid");
  ASSERT_NE(salicylate, nullptr);
  EXPECT_EQ(salicylate->indicator, CardIndicator::kCritical);  // contraindicated at 8 years
  EXPECT_NE(salicylate->sections[0].second.find("contraindicated"), std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
