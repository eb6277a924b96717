// The demonstration screening showcase and the example requests of the demo folder, answered by a
// whole engine on the bundled demonstration knowledge file. The showcase must bring every kind of
// screening finding in the place a client reads it from, and nothing the data does not give;
// every example must be answered, without an Exception, in well-formed documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/well_formed.h"
#include "engine/request_engine.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

const std::string kRequests = QUORVEL_DEMO_REQUESTS;
const std::string kShowcase = kRequests + "/screening-showcase.xml";

// Demo references, by the number the fact tables give them.
constexpr const char* kWarfarin = "{05000000-0000-0000-0000-000000000001}";
constexpr const char* kAspirin = "{05000000-0000-0000-0000-000000000003}";
constexpr const char* kSimvastatin = "{05000000-0000-0000-0000-000000000007}";
constexpr const char* kClarithromycin = "{05000000-0000-0000-0000-000000000009}";
constexpr const char* kAmoxicillin = "{05000000-0000-0000-0000-000000000011}";
constexpr const char* kParacetamolB = "{05000000-0000-0000-0000-000000000022}";

class DemoScreening : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string response;
    engine_ = new RequestEngine("<Initialize><DataFile path=\"" + std::string(QUORVEL_DEMO_DIR) +
                                    "/demo.qvs\"/></Initialize>",
                                "{00000000-0000-0000-0000-000000000001}", response);
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }

  static RequestEngine* engine_;
};

RequestEngine* DemoScreening::engine_ = nullptr;

// One element of a path: its name and, when `attribute` is set, the value that attribute must
// have.
struct Step {
  const char* element;
  const char* attribute = nullptr;
  const char* value = nullptr;
};

bool matches(const ovXML_Element& e, const Step& step) {
  if (e.name() != step.element) return false;
  return step.attribute == nullptr || e.attribute(step.attribute).value("") == step.value;
}

// Whether some chain of nested elements below `from` matches `steps`, each a child of the last.
bool hasPath(const ovXML_Element& from, std::span<const Step> steps) {
  for (const ovXML_Element& e : from.elements()) {
    if (!matches(e, steps.front())) continue;
    if (steps.size() == 1 || hasPath(e, steps.subspan(1))) return true;
  }
  return false;
}

// The references of the elements directly below `parent` that have a child matching `step`.
std::set<std::string> referencesWith(const ovXML_Element& parent, const Step& step) {
  std::set<std::string> out;
  for (const ovXML_Element& e : parent.elements()) {
    for (const ovXML_Element& c : e.elements()) {
      if (matches(c, step)) out.insert(e.attribute("reference").value(""));
    }
  }
  return out;
}

TEST_F(DemoScreening, ShowcaseBringsEveryKindOfFinding) {
  std::string information, result;
  ASSERT_TRUE(engine_->RequestXML(testing::readFile(kShowcase), &information, &result));
  ASSERT_EQ(testing::wellFormedError(information), "") << information;
  ASSERT_EQ(testing::wellFormedError(result), "") << result;
  EXPECT_EQ(information.find("<Exception"), std::string::npos) << information;
  EXPECT_EQ(result.find("<Exception"), std::string::npos) << result;

  const ovXML_Element interaction = parseXmlText(result).child("Interaction");
  ASSERT_TRUE(interaction.isValid()) << result;

  struct Finding {
    const char* kind;
    std::vector<Step> path;
  };
  const Finding findings[] = {
      {"drug-drug: clarithromycin with simvastatin, contraindicated",
       {{"Product", "reference", kClarithromycin},
        {"Route"},
        {"Product", "reference", kSimvastatin},
        {"Route"},
        {"ClassInteraction"},
        {"Severity", "ranking", "1"}}},
      {"drug-drug: warfarin with acetylsalicylic acid, with its references",
       {{"Product", "reference", kWarfarin},
        {"Route"},
        {"Product", "reference", kAspirin},
        {"Route"},
        {"ClassInteraction"},
        {"References"},
        {"Reference"}}},
      {"food: simvastatin with grapefruit juice",
       {{"Product", "reference", kSimvastatin},
        {"Route"},
        {"FoodClass", "reference", "{11000000-0000-0000-0000-000000000001}"},
        {"ClassInteraction"}}},
      {"health: acetylsalicylic acid in peptic ulcer, contraindicated",
       {{"Product", "reference", kAspirin},
        {"Route"},
        {"HealthIssue", "reference", "{10000000-0000-0000-0000-000000000001}"},
        {"ClassInteraction"},
        {"Severity", "ranking", "1"}}},
      {"allergy: amoxicillin for a patient allergic to penicillins",
       {{"Product", "reference", kAmoxicillin},
        {"Allergy"},
        {"SubstanceClass", "reference", "{02000000-0000-0000-0000-000000000001}"},
        {"PrescribingMolecule", "reference", "{01000000-0000-0000-0000-000000000008}"}}},
      {"cross-sensitivity: acetylsalicylic acid for a patient allergic to ibuprofen",
       {{"Product", "reference", kAspirin},
        {"Allergy"},
        {"Molecule", "reference", "{01000000-0000-0000-0000-000000000019}"},
        {"CrossSensitive"},
        {"PrescribingSubstanceClass", "reference", "{02000000-0000-0000-0000-000000000007}"}}},
      {"duplicate therapy: warfarin and acetylsalicylic acid are both antithrombotic agents",
       {{"DuplicateTherapy"},
        {"Warning", "Level", "3"},
        {"Duplicate", "ATCCode", "B01A"},
        {"Product", "reference", kWarfarin}}},
      {"duplicate ingredient: paracetamol of two brands",
       {{"DuplicateIngredient"},
        {"Warning"},
        {"Molecule", "reference", "{01000000-0000-0000-0000-000000000018}"},
        {"Product", "reference", kParacetamolB}}},
      {"pregnancy: simvastatin, category X",
       {{"Product", "reference", kSimvastatin},
        {"Route"},
        {"Pregnancy"},
        {"Category", "name", "X"}}},
      {"lactation: acetylsalicylic acid, caution",
       {{"Product", "reference", kAspirin},
        {"Route"},
        {"Lactation"},
        {"Advice", "level", "caution"}}},
  };
  std::vector<std::string> missing;
  for (const Finding& f : findings) {
    if (!hasPath(interaction, f.path)) missing.push_back(f.kind);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << result;

  // Only the drugs the allergies reach carry an allergy finding.
  EXPECT_EQ(referencesWith(interaction, {"Allergy"}),
            (std::set<std::string>{kAmoxicillin, kAspirin}));
  // Of the drugs on the list, clarithromycin meets warfarin and simvastatin only.
  ovXML_Element clarithromycinRoute;
  for (const ovXML_Element& e : interaction.elements()) {
    if (matches(e, {"Product", "reference", kClarithromycin}))
      clarithromycinRoute = e.child("Route");
  }
  ASSERT_TRUE(clarithromycinRoute.isValid()) << result;
  EXPECT_EQ(referencesWith(clarithromycinRoute, {"Route"}),
            (std::set<std::string>{kWarfarin, kSimvastatin}));
}

TEST_F(DemoScreening, EveryExampleRequestIsAnsweredInWellFormedDocuments) {
  std::size_t examples = 0;
  for (const auto& file : std::filesystem::directory_iterator(kRequests)) {
    const std::string name = file.path().filename().string();
    SCOPED_TRACE(name);
    ++examples;
    const std::string request = testing::readFile(file.path().string());
    std::string information;
    // An image comes back as bytes with only the result information, through the binary path.
    if (request.find("<Image>") != std::string::npos) {
      std::vector<unsigned char> bytes;
      EXPECT_TRUE(engine_->RequestBINARY(request, &information, &bytes)) << information;
      EXPECT_FALSE(bytes.empty());
    } else {
      std::string result;
      EXPECT_TRUE(engine_->RequestXML(request, &information, &result));
      EXPECT_EQ(testing::wellFormedError(result), "") << result;
      EXPECT_TRUE(result.starts_with("<Result ")) << result;
    }
    EXPECT_EQ(testing::wellFormedError(information), "") << information;
    EXPECT_EQ(information.find("<Exception"), std::string::npos) << information;
  }
  EXPECT_GE(examples, 15u);
}

}  // namespace
}  // namespace Quorvel_v4
