// List requests against the bundled demonstration knowledge file: every list kind answers with
// entries, product lines with Chinese names come in ICU's pinyin or stroke order, names with a
// percent sign are found by an escaped wildcard, and each example List request of the demo folder
// answers. Every answer must be well-formed XML.
#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/well_formed.h"
#include "engine/request_engine.h"
#include "lists/icu_order.h"
#include "lists/list_kinds.h"

namespace Quorvel_v4 {
namespace {

using testing::icuOrder;

using Names = std::vector<std::string>;

// Shares one RequestEngine, opened on the demo file before the suite's first test and deleted
// after its last, so every test sends requests to the same open data. The initialization response
// is not checked.
class DemoLists : public ::testing::Test {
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

  // The two documents one request yields: the information document and the result document.
  struct Answer {
    std::string information;
    std::string result;
  };

  // Answers `request`; both documents must be well-formed, and the request must not have failed.
  static Answer answer(const std::string& request) {
    Answer a;
    EXPECT_TRUE(engine_->RequestXML(request, &a.information, &a.result));
    EXPECT_EQ(testing::wellFormedError(a.information), "") << a.information;
    EXPECT_EQ(testing::wellFormedError(a.result), "") << a.result;
    // Besides the return value, the information document must hold no Exception element; on
    // failure the request is printed with it.
    EXPECT_EQ(a.information.find("<Exception"), std::string::npos) << request << "\n"
                                                                   << a.information;
    return a;
  }

  static RequestEngine* engine_;
};

// Null outside the suite's lifetime.
RequestEngine* DemoLists::engine_ = nullptr;

// The value of the first ` attribute="..."` in `text`, or an empty string when there is none. The
// leading space keeps "total" from matching inside a name such as "subtotal".
std::string attributeText(const std::string& text, const std::string& attribute) {
  const std::regex pattern(" " + attribute + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(text, m, pattern) ? m[1].str() : "";
}

// The "name" of each entry element named `element`, in answer order.
Names namesOf(const std::string& result, const std::string& element) {
  // The space after the element name keeps a search for "Product" from picking up ProductLine
  // entries, and the lazy [^>]*? stays inside the opening tag.
  const std::regex pattern("<" + element + " [^>]*?name=\"([^\"]*)\"");
  Names names;
  for (auto it = std::sregex_iterator(result.begin(), result.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}

// One case per list kind. The kinds must then equal the elements of listKinds(), so a dispatched
// kind with no case here, or a case for no kind, fails.
TEST_F(DemoLists, EveryListKindAnswersWithEntries) {
  struct Case {
    const char* kind;     // the entity element
    std::string content;  // what the List element holds
    const char* entry;    // an attribute value of one of the expected entries
  };
  const Case cases[] = {
      {"Product", "<Product><ByName>warf</ByName></Product>", "Warfarin Demofarm 5 mg tablets"},
      {"ProductLine", "<ProductLine><ByName>布</ByName></ProductLine>", "布洛芬华示"},
      {"Molecule", "<Molecule><ByName>amox</ByName></Molecule>", "Amoxicillin trihydrate"},
      {"ActiveCompositionGroup",
       "<ActiveCompositionGroup><ByMoleculeName>potassium</ByMoleculeName><Products/>"
       "</ActiveCompositionGroup>",
       "Amoxicillin/Clavulanic acid Examplia 875 mg/125 mg film-coated tablets"},
      {"ActiveComposition",
       "<ActiveComposition><ByMoleculeReference reference=\"{01000000-0000-0000-0000-"
       "000000000008}\"/></ActiveComposition>",
       "Amoxicillin 500 mg"},
      {"GGPI", "<GGPI><ByMoleculeName>paracetamol</ByMoleculeName></GGPI>",
       "Paracetamol tablet, oral"},
      {"GenericItem",
       "<GenericItem><ByMolecules combination=\"xand\"><ByMolecule reference=\"{01000000-0000-0000-"
       "0000-000000000009}\"/><ByMolecule reference=\"{01000000-0000-0000-0000-000000000011}\"/>"
       "</ByMolecules></GenericItem>",
       "Amoxicillin trihydrate 875 mg + Potassium clavulanate 125 mg film-coated tablet"},
      {"SpecificItem", "<SpecificItem><ByMoleculeName>ibuprofen</ByMoleculeName></SpecificItem>",
       "Ibuprofen 400 mg film-coated tablet, oral"},
      {"AtcClassification", "<AtcClassification><ByLevel/></AtcClassification>",
       "Alimentary tract and metabolism"},
      {"TherapeuticClass", "<TherapeuticClass><ByName>anti</ByName></TherapeuticClass>",
       "Antibacterials"},
      {"FoodClass", "<FoodClass/>", "Grapefruit juice"},
      {"SubstanceClass",
       "<SubstanceClass><ByMolecule reference=\"{01000000-0000-0000-0000-000000000008}\"/>"
       "</SubstanceClass>",
       "Penicillins"},
      {"HealthIssue",
       "<HealthIssue><ByHealthIssueCode code=\"K25\" codeType=\"ICD-10\"/></HealthIssue>",
       "Peptic ulcer"},
      {"HealthIssueCode",
       "<HealthIssueCode><ByHealthIssue reference=\"{10000000-0000-0000-0000-000000000001}\"/>"
       "</HealthIssueCode>",
       "K25"},
      {"RouteOfAdministration", "<RouteOfAdministration/>", "Oral"},
      {"DSMRouteOfAdmin", "<DSMRouteOfAdmin/>", "Cutaneous"},
      {"CompanyType", "<CompanyType/>", "Marketing authorisation holder"},
      {"DocumentType", "<DocumentType/>", "Patient leaflet"},
      {"PriceType", "<PriceType/>", "Pharmacy retail price"},
      {"ProductType", "<ProductType/>", "Medicinal product, non-prescription"},
      {"PackageType", "<PackageType/>", "Blister"},
      {"Unit", "<Unit/>", "microgram"},
      {"Form", "<Form/>", "Gastro-resistant tablet"},
      {"MoleculeNameSource", "<MoleculeNameSource/>", "Synonym"},
      {"HL7Form", "<HL7Form/>", "Film-coated tablet"},
      {"Package",
       "<Package><ByIdentifier identifier=\"QVK-000001\" identifierType=\"{18000000-0000-0000-"
       "0000-000000000003}\"/></Package>",
       "Warfarin Demofarm 5 mg tablets, 28 tablets (blister)"},
      {"PackageIdentifierType", "<PackageIdentifierType/>", "Demo GTIN"},
      {"ProductIdentifierType", "<ProductIdentifierType/>", "Demo product number"},
      {"DoseInterval", "<DoseInterval/>", "week"},
      {"DemographicParameter", "<DemographicParameter/>", "Body surface area"},
      {"Indication", "<Indication/>", "Ear, nose &amp; throat infections"},
      {"Frequency", "<Frequency/>", "every 8 hours"},
  };
  // A set, so a kind repeated among the cases would count once.
  std::set<std::string> kinds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    kinds.insert(c.kind);
    const Answer a = answer("<Request><List>" + c.content + "</List></Request>");
    EXPECT_NE(attributeText(a.result, "total"), "0") << a.result;
    // The entry is searched as a quoted attribute value in the raw result, which is why the
    // Indication case is written with &amp;.
    EXPECT_NE(a.result.find("=\"" + std::string(c.entry) + "\""), std::string::npos) << a.result;
  }
  std::set<std::string> dispatched;
  for (const ListKind& k : listKinds())
    dispatched.emplace(k.element);
  EXPECT_EQ(kinds, dispatched);
  // 32 is both the number of cases above and the number of dispatched kinds.
  EXPECT_EQ(kinds.size(), 32u);
}

TEST_F(DemoLists, ChineseProductLinesComeInPinyinOrStrokeOrder) {
  struct Case {
    const char* collation;  // of the List element; empty for the table's default
    const char* locale;
  };
  // The last case sends no collation attribute and expects pinyin order, the table's default for
  // these product lines.
  const Case cases[] = {{"pinyin", "zh@collation=pinyin"},
                        {"stroke", "zh@collation=stroke"},
                        {"", "zh@collation=pinyin"}};
  // The stroke case fills stroke; the other two both assign pinyin, so the default case's names
  // are the ones compared last.
  Names pinyin, stroke;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collation);
    const std::string attribute =
        *c.collation ? " collation=\"" + std::string(c.collation) + "\"" : "";
    const Answer a = answer("<Request><List" + attribute +
                            "><ProductLine><ByName>%华示</ByName></ProductLine></List></Request>");
    const Names names = namesOf(a.result, "ProductLine");
    // "%华示" must give eight product lines. Each answer is compared with ICU's own ordering of the
    // same names rather than with a written list.
    EXPECT_EQ(names.size(), 8u) << a.result;
    EXPECT_EQ(names, icuOrder(c.locale, names));
    // A known collation raises no CollationCheck in the information document.
    EXPECT_EQ(a.information.find("CollationCheck"), std::string::npos) << a.information;
    (std::string(c.collation) == "stroke" ? stroke : pinyin) = names;
  }
  // The two orders must differ, or the cases could not tell the stroke and pinyin indexes apart.
  EXPECT_NE(pinyin, stroke);
  // A prefix of Chinese characters, found by its collation key in the stroke index.
  const Answer prefix = answer(
      "<Request><List collation=\"stroke\"><ProductLine><ByName>阿</ByName></ProductLine></List>"
      "</Request>");
  // Both names start with 阿 and must come in ICU's stroke order.
  EXPECT_EQ(namesOf(prefix.result, "ProductLine"),
            icuOrder("zh@collation=stroke", {"阿司匹林华示", "阿莫西林华示"}));
  // A collation the table has no index for: the default one, and an alert.
  const Answer unknown = answer(
      "<Request><List collation=\"phonebook\"><ProductLine><ByName>布</ByName></ProductLine>"
      "</List></Request>");
  // An unknown collation still answers through the default index, and names itself in an Alert.
  EXPECT_EQ(namesOf(unknown.result, "ProductLine"), Names{"布洛芬华示"});
  EXPECT_NE(unknown.information.find("<CollationCheck><Alert>\"phonebook\" "), std::string::npos)
      << unknown.information;
}

TEST_F(DemoLists, WildcardsFindNamesAndEscapedPercentSignsFindThemselves) {
  struct Case {
    const char* name;  // the text of ByName
    Names products;
  };
  // In C++ source "\\%" is the two characters \%, an escaped percent that matches a literal "%".
  // An unescaped "%" is a wildcard, so "%1% cream" finds the same two creams as the escaped form,
  // and "%codeine%" finds no product at all.
  const Case cases[] = {
      {"%1\\% cream", {"Clotrimazole Samplewell 1% cream", "Hydrocortisone Demofarm 1% cream"}},
      {"hydrocortisone%1%", {"Hydrocortisone Demofarm 1% cream"}},
      {"%1% cream", {"Clotrimazole Samplewell 1% cream", "Hydrocortisone Demofarm 1% cream"}},
      {"amox%clav%", {"Amoxicillin/Clavulanic acid Examplia 875 mg/125 mg film-coated tablets"}},
      {"%codeine%", {}},
      {"%250 mg%tablets",
       {"Erythromycin Samplewell 250 mg gastro-resistant tablets" /* off the market */,
        "Naproxen Demofarm 250 mg tablets", "Phenoxymethylpenicillin Samplewell 250 mg tablets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // offMarket="true" lists every product, so that the erythromycin off the market shows.
    const Answer a = answer(std::string("<Request><List><Product offMarket=\"true\"><ByName>") +
                            c.name + "</ByName></Product></List></Request>");
    // Compared as sequences, so the order of the answer counts as well.
    EXPECT_EQ(namesOf(a.result, "Product"), c.products);
  }
  // Without offMarket, the products off the market are left out of the same list.
  const Answer onMarket =
      answer("<Request><List><Product><ByName>%250 mg%tablets</ByName></Product></List></Request>");
  // The same pattern without offMarket drops the off-market erythromycin, and the other two keep
  // their order.
  EXPECT_EQ(namesOf(onMarket.result, "Product"),
            (Names{"Naproxen Demofarm 250 mg tablets",
                   "Phenoxymethylpenicillin Samplewell 250 mg tablets"}));
}

TEST_F(DemoLists, ExampleListRequestsAnswerWithEntries) {
  std::size_t examples = 0;
  // Every file in the demo request folder whose name starts with "list-" is sent unchanged as a
  // request.
  for (const auto& file : std::filesystem::directory_iterator(QUORVEL_DEMO_REQUESTS)) {
    const std::string name = file.path().filename().string();
    if (!name.starts_with("list-")) continue;
    SCOPED_TRACE(name);
    ++examples;
    const Answer a = answer(testing::readFile(file.path().string()));
    // Checked for a List element with a total first, since attributeText returns an empty string,
    // which is not "0", when there is no total.
    EXPECT_NE(a.result.find("<List total=\""), std::string::npos) << a.result;
    EXPECT_NE(attributeText(a.result, "total"), "0") << a.result;
  }
  // At least eight examples must be found, so an empty or moved folder cannot pass by running
  // nothing.
  EXPECT_GE(examples, 8u);
}

}  // namespace
}  // namespace Quorvel_v4
