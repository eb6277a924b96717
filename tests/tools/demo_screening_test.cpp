// The demonstration screening and dosing showcases and the example requests of the demo folder,
// answered by a whole engine on the bundled demonstration knowledge file. Each showcase must bring
// every kind of finding it stands for in the place a client reads it from, and nothing the data
// does not give; every example must be answered, without an Exception, in well-formed documents.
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

// The demo request folder, set at build time. The last test runs every file found in it.
const std::string kRequests = QUORVEL_DEMO_REQUESTS;
const std::string kShowcase = kRequests + "/screening-showcase.xml";
const std::string kDosingShowcase = kRequests + "/dosing-showcase.xml";

// Demo references, by the number the fact tables give them.
constexpr const char* kWarfarin = "{05000000-0000-0000-0000-000000000001}";
constexpr const char* kAspirin = "{05000000-0000-0000-0000-000000000003}";
constexpr const char* kSimvastatin = "{05000000-0000-0000-0000-000000000007}";
constexpr const char* kClarithromycin = "{05000000-0000-0000-0000-000000000009}";
constexpr const char* kAmoxicillin = "{05000000-0000-0000-0000-000000000011}";
constexpr const char* kParacetamolB = "{05000000-0000-0000-0000-000000000022}";
constexpr const char* kAspirin500 = "{05000000-0000-0000-0000-000000000004}";
constexpr const char* kAmoxicillinSuspension = "{05000000-0000-0000-0000-000000000012}";
constexpr const char* kParacetamolSuspension = "{05000000-0000-0000-0000-000000000023}";
constexpr const char* kMethotrexate = "{05000000-0000-0000-0000-000000000053}";
// A molecule reference, not a product one: the combined dose check groups the products it checks
// by molecule.
constexpr const char* kParacetamolMolecule = "{01000000-0000-0000-0000-000000000018}";

// One RequestEngine is opened on the demo store once for the whole suite and shared by every test.
// The initialization response is not checked.
class DemoScreening : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string response;
    engine_ = new RequestEngine("<Initialize><DataFile path=\"" + std::string(QUORVEL_DEMO_DIR) +
                                    "/demo.qvs\"/></Initialize>",
                                "{00000000-0000-0000-0000-000000000001}", response);
  }
  static void TearDownTestSuite() {
    // The pointer is reset so that no later code sees a deleted engine.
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

// The element name must match exactly. An attribute the element lacks reads as the empty string.
bool matches(const ovXML_Element& e, const Step& step) {
  if (e.name() != step.element) return false;
  return step.attribute == nullptr || e.attribute(step.attribute).value("") == step.value;
}

// Whether some chain of nested elements below `from` matches `steps`, each a child of the last.
bool hasPath(const ovXML_Element& from, std::span<const Step> steps) {
  // Each child matching the first step is tried in turn, and the search moves on to the next
  // sibling when the deeper steps fail. The steps must not be empty, because front() is read.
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
      // An element with several matching children adds its reference only once, since the result
      // is a set.
      if (matches(c, step)) out.insert(e.attribute("reference").value(""));
    }
  }
  return out;
}

TEST_F(DemoScreening, ShowcaseBringsEveryKindOfFinding) {
  std::string information, result;
  // Both documents must be well-formed and free of Exception elements before the findings are
  // searched.
  ASSERT_TRUE(engine_->RequestXML(testing::readFile(kShowcase), &information, &result));
  ASSERT_EQ(testing::wellFormedError(information), "") << information;
  ASSERT_EQ(testing::wellFormedError(result), "") << result;
  EXPECT_EQ(information.find("<Exception"), std::string::npos) << information;
  EXPECT_EQ(result.find("<Exception"), std::string::npos) << result;

  // Every finding path starts at a direct child of the result's Interaction element.
  const ovXML_Element interaction = parseXmlText(result).child("Interaction");
  ASSERT_TRUE(interaction.isValid()) << result;

  struct Finding {
    const char* kind;
    std::vector<Step> path;
  };
  // A drug-drug path goes Product, Route, the other Product and its Route, and then
  // ClassInteraction. Food, health and allergy findings hang under the product or its route, while
  // duplicate warnings sit directly under Interaction.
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
  // Collecting every absent kind lets one failure name all the missing findings, not just the
  // first.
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
  // If clarithromycin appears more than once, the last one found wins. It must appear at least
  // once, as the next assertion checks.
  for (const ovXML_Element& e : interaction.elements()) {
    if (matches(e, {"Product", "reference", kClarithromycin}))
      clarithromycinRoute = e.child("Route");
  }
  ASSERT_TRUE(clarithromycinRoute.isValid()) << result;
  // The products under clarithromycin's route that have a Route of their own are the partners it
  // interacts with: warfarin and simvastatin.
  EXPECT_EQ(referencesWith(clarithromycinRoute, {"Route"}),
            (std::set<std::string>{kWarfarin, kSimvastatin}));
}

// The ids of the warnings a dose check element (an item, or a molecule of the combined check)
// holds in its Warnings.
std::set<std::string> warningIds(const ovXML_Element& checked) {
  // Collects the id of each Warning child of Warnings and skips children with any other name.
  std::set<std::string> out;
  for (const ovXML_Element& w : checked.child("Warnings").elements()) {
    if (w.name() == "Warning") out.insert(w.attribute("id").value(""));
  }
  return out;
}

TEST_F(DemoScreening, DosingShowcaseBringsEveryKindOfDoseWarning) {
  std::string information, result;
  ASSERT_TRUE(engine_->RequestXML(testing::readFile(kDosingShowcase), &information, &result));
  ASSERT_EQ(testing::wellFormedError(information), "") << information;
  ASSERT_EQ(testing::wellFormedError(result), "") << result;
  EXPECT_EQ(information.find("<Exception"), std::string::npos) << information;
  EXPECT_EQ(result.find("<Exception"), std::string::npos) << result;

  // The dose warnings are read from the DoseCheck element under Interaction.
  const ovXML_Element doses = parseXmlText(result).child("Interaction").child("DoseCheck");
  ASSERT_TRUE(doses.isValid()) << result;

  struct Finding {
    const char* kind;
    std::vector<Step> path;
  };
  // An item warning path is Product, Warnings, then a Warning with the given id.
  const auto itemWarning = [](const char* item, const char* id) {
    return std::vector<Step>{{"Product", "reference", item}, {"Warnings"}, {"Warning", "id", id}};
  };
  // A combined warning sits under CombinedDoseCheck, in the Warnings of the paracetamol molecule.
  const auto combinedWarning = [](const char* id) {
    return std::vector<Step>{{"CombinedDoseCheck"},
                             {"Molecule", "reference", kParacetamolMolecule},
                             {"Warnings"},
                             {"Warning", "id", id}};
  };
  // Methotrexate's daily limit must also state its Limit with an Interval, because that limit
  // counts over 7 days and not per day.
  const Finding findings[] = {
      {"single limit: paracetamol tablets above 15 mg/kg",
       itemWarning(kParacetamolB, "IDS_DOSE_MAX_SINGLE_WARNING")},
      {"daily limit: paracetamol suspension above 60 mg/kg a day",
       itemWarning(kParacetamolSuspension, "IDS_DOSE_MAX_WARNING")},
      {"daily limit: methotrexate above 15 mg/m2 over 7 days",
       {{"Product", "reference", kMethotrexate},
        {"Warnings"},
        {"Warning", "id", "IDS_DOSE_MAX_WARNING"},
        {"Limit"},
        {"Interval"}}},
      {"absolute limit: methotrexate above 25 mg over 7 days",
       itemWarning(kMethotrexate, "IDS_DOSE_MAX_ABSOLUTE_WARNING")},
      {"minimum daily dose: amoxicillin below 40 mg/kg a day",
       itemWarning(kAmoxicillinSuspension, "IDS_DOSE_MIN_WARNING")},
      {"frequency: methotrexate once daily, more often than once weekly",
       itemWarning(kMethotrexate, "IDS_DOSE_MAX_FREQUENCY_WARNING")},
      {"duration: amoxicillin for 3 days, shorter than 5",
       itemWarning(kAmoxicillinSuspension, "IDS_DOSE_MIN_DURATION_WARNING")},
      {"adjustment: methotrexate in children",
       itemWarning(kMethotrexate, "IDS_DOSE_ADJ_PEDIATRIC_WARNING")},
      {"adjustment: methotrexate in renal impairment",
       itemWarning(kMethotrexate, "IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING")},
      {"adjustment: paracetamol in hepatic impairment",
       itemWarning(kParacetamolSuspension, "IDS_DOSE_ADJ_HEPATIC_IMPAIRMENT_WARNING")},
      {"demographic: acetylsalicylic acid under 16 years",
       itemWarning(kAspirin500, "IDS_CONTRAINDICATED_AGE_WARNING")},
      {"combined: paracetamol of two products above the single limit",
       combinedWarning("IDS_DOSE_MAX_SINGLE_WARNING")},
      {"combined: paracetamol of two products above the daily limit",
       combinedWarning("IDS_DOSE_MAX_WARNING")},
  };
  std::vector<std::string> missing;
  for (const Finding& f : findings) {
    if (!hasPath(doses, f.path)) missing.push_back(f.kind);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << result;

  // Every item is checked against the one profile that fits the boy, never answered with the
  // fallbacks that say no profile could be chosen; the contraindication stands alone.
  for (const ovXML_Element& item : doses.elements()) {
    // Only Product children are items. Other children, such as CombinedDoseCheck, are skipped.
    if (item.name() != "Product") continue;
    const std::set<std::string> ids = warningIds(item);
    SCOPED_TRACE(item.attribute("reference").value(""));
    // Either of these ids would mean no single profile was chosen for the patient.
    EXPECT_EQ(ids.count("IDS_DOSE_NO_SPECIFIC_INFO_WARNING"), 0u);
    EXPECT_EQ(ids.count("IDS_DOSE_MULTIPLE_PROFILES_WARNING"), 0u);
  }
  // Exactly these five products carry a Warnings child.
  EXPECT_EQ(referencesWith(doses, {"Warnings"}),
            (std::set<std::string>{kAmoxicillinSuspension, kParacetamolSuspension, kMethotrexate,
                                   kParacetamolB, kAspirin500}));
  ovXML_Element aspirin;
  for (const ovXML_Element& e : doses.elements()) {
    // aspirin stays default-constructed if acetylsalicylic acid 500 is absent, and then the next
    // check fails on an empty set.
    if (matches(e, {"Product", "reference", kAspirin500})) aspirin = e;
  }
  // Acetylsalicylic acid 500 carries the age contraindication and no dose warning besides it.
  EXPECT_EQ(warningIds(aspirin), std::set<std::string>{"IDS_CONTRAINDICATED_AGE_WARNING"});
  // The combined paracetamol dose names both products that deliver it.
  ovXML_Element paracetamol;
  for (const ovXML_Element& e : doses.child("CombinedDoseCheck").elements()) {
    if (matches(e, {"Molecule", "reference", kParacetamolMolecule})) paracetamol = e;
  }
  ASSERT_TRUE(paracetamol.isValid()) << result;
  std::set<std::string> delivering;
  for (const ovXML_Element& e : paracetamol.elements()) {
    // The Product children of the molecule name the products that together deliver the paracetamol
    // dose.
    if (e.name() == "Product") delivering.insert(e.attribute("reference").value(""));
  }
  EXPECT_EQ(delivering, (std::set<std::string>{kParacetamolSuspension, kParacetamolB}));
}

TEST_F(DemoScreening, EveryExampleRequestIsAnsweredInWellFormedDocuments) {
  std::size_t examples = 0;
  // Every file in the folder is treated as a request, so a stray non-request file would fail the
  // test.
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
      // An XML answer must begin with a Result element, not with an Exception in its place.
      EXPECT_TRUE(result.starts_with("<Result ")) << result;
    }
    EXPECT_EQ(testing::wellFormedError(information), "") << information;
    EXPECT_EQ(information.find("<Exception"), std::string::npos) << information;
  }
  // The lower bound makes an empty or wrong folder fail instead of passing with no requests run.
  EXPECT_GE(examples, 16u);
}

}  // namespace
}  // namespace Quorvel_v4
