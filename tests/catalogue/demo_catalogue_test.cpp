// The catalogue requests against the bundled demonstration knowledge file: every entity kind of a
// Detail request, Content by product, by drug code and by reference, and images by reference and
// by name. Every answer must be well-formed XML, and an image must come back byte for byte as the
// file the build made it from.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/run_program.h"
#include "common/well_formed.h"
#include "engine/request_engine.h"
#include "store/table.h"

namespace Quorvel_v4 {
namespace {

const std::string kDemo = std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";

class DemoCatalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string response;
    engine_ = new RequestEngine("<Initialize><DataFile path=\"" + kDemo + "\"/></Initialize>",
                                "{00000000-0000-0000-0000-000000000001}", response);
  }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }

  // Field `field` of row `row` of table `table` of the demo store, as text.
  static std::string stored(const char* table, uint32_t row, const char* field) {
    return engine_->store().table(table).row(row).field(field).asText();
  }
  static std::string reference(const char* table, uint32_t row, const char* field) {
    return engine_->store().table(table).row(row).field(field).asGUID().toText();
  }

  // Answers `request`, checks both documents are well-formed and the request succeeded, and
  // returns the result.
  static std::string answer(const std::string& request) {
    std::string information, result;
    EXPECT_TRUE(engine_->RequestXML(request, &information, &result));
    EXPECT_EQ(testing::wellFormedError(information), "") << information;
    EXPECT_EQ(information.find("<Exception"), std::string::npos) << request << "\n" << information;
    EXPECT_EQ(testing::wellFormedError(result), "") << result;
    return result;
  }

  static RequestEngine* engine_;
};

RequestEngine* DemoCatalogue::engine_ = nullptr;

TEST_F(DemoCatalogue, ProductDetailWithEverySection) {
  const std::string product = reference("ListProd", 0, "ProdRef");
  const std::string result =
      answer("<Request><Detail><Product reference=\"" + product +
             "\"><Documents/><Identifiers/><Companies/><ATCCodes/><TherapeuticClasses/><Images/>"
             "<Packages/><Items/></Product></Detail></Request>");
  // The sections come in their fixed order, whatever the order of the request.
  std::size_t at = 0;
  for (const char* field :
       {"DetData", "DetItems", "DetPacks", "DetImgs", "DetTCs", "DetATCs", "DetComps", "DetIDs"}) {
    const std::string text = stored("ListProd", 0, field);
    ASSERT_FALSE(text.empty()) << field;
    const std::size_t found = result.find(text, at);
    ASSERT_NE(found, std::string::npos) << field;
    at = found + text.size();
  }
  EXPECT_NE(result.find("<Documents><Document reference=\"", at), std::string::npos) << result;
  EXPECT_TRUE(result.ends_with(stored("ListProd", 0, "CloseXML") + "</Detail></Result>"));
}

TEST_F(DemoCatalogue, EveryEntityKindAnswers) {
  struct Case {
    const char* element;
    const char* table;
    const char* field;
  };
  const Case cases[] = {
      {"FoodClass", "ListFC", "FCRef"},
      {"Package", "ListPack", "PackRef"},
      {"ActiveCompositionGroup", "ListACG", "ACGRef"},
      {"ActiveComposition", "ListAC", "ACRef"},
      {"GGPI", "ListGGPI", "GGPIRef"},
      {"GenericItem", "ListGI", "GIRef"},
      {"SpecificItem", "ListSI", "SIRef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string result =
        answer(std::string("<Request><Detail><") + c.element + " reference=\"" +
               reference(c.table, 0, c.field) + "\"/></Detail></Request>");
    EXPECT_NE(result.find(stored(c.table, 0, "DetData")), std::string::npos) << result;
  }
  for (const auto& [element, table, owner] :
       {std::tuple{"ProductByIdentifier", "ProdIDs", "ProdRef"},
        std::tuple{"PackageByIdentifier", "PackIDs", "PackRef"}}) {
    SCOPED_TRACE(element);
    const std::string result = answer(
        std::string("<Request><Detail><") + element + " identifier=\"" + stored(table, 0, "ID") +
        "\" identifierType=\"" + reference(table, 0, "IDType") + "\"/></Detail></Request>");
    EXPECT_NE(result.find(reference(table, 0, owner)), std::string::npos) << result;
  }
  EXPECT_NE(answer("<Request><Detail><Datafile/></Detail></Request>").find("not for clinical use"),
            std::string::npos);
}

TEST_F(DemoCatalogue, ContentByProductDrugCodeAndReference) {
  const std::string entity = stored("CnEntDoc", 0, "Entity");
  const std::string byEntity =
      answer("<Request><Content><" + entity + " reference=\"" + reference("CnEntDoc", 0, "EntRef") +
             "\"/></Content></Request>");
  EXPECT_NE(byEntity.find("<" + entity + " reference=\""), std::string::npos) << byEntity;
  EXPECT_NE(byEntity.find("<Document reference=\""), std::string::npos) << byEntity;

  const std::string byCode = answer("<Request><Content><DrugCode reference=\"" +
                                    stored("DCodeDoc", 0, "EntRef") + "\"/></Content></Request>");
  EXPECT_NE(byCode.find("<DrugCode reference=\""), std::string::npos) << byCode;
  EXPECT_NE(byCode.find("<Document reference=\""), std::string::npos) << byCode;

  const std::string document = reference("CnDoc", 0, "DocRef");
  const std::string byReference =
      answer("<Request><Content><ByReference reference=\"" + document + "\"/></Content></Request>");
  EXPECT_NE(byReference.find("<Document reference=\"" + document + "\""), std::string::npos);
}

TEST_F(DemoCatalogue, ImagesComeBackAsTheFilesTheyWereMadeFrom) {
  const ovTable images = engine_->store().table("CnImageComplete");
  ASSERT_GT(images.rowCount(), 0u);
  for (uint32_t row = 0; row < images.rowCount(); ++row) {
    const std::string name = stored("CnImageComplete", row, "ImgName");
    SCOPED_TRACE(name);
    const std::string file =
        testing::readFile(std::string(QUORVEL_DEMO_DIR) + "/demo-src/images/" + name + ".png");
    ASSERT_FALSE(file.empty());
    for (const std::string& request :
         {"<Request><Content><Image><ByReference reference=\"" +
              reference("CnImageComplete", row, "ImgRef") + "\"/></Image></Content></Request>",
          "<Request><Content><Image><ByName>" + name + "</ByName></Image></Content></Request>"}) {
      std::string information;
      std::vector<unsigned char> bytes;
      EXPECT_TRUE(engine_->RequestBINARY(request, &information, &bytes)) << information;
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file);
      EXPECT_EQ(testing::wellFormedError(information), "");
      EXPECT_NE(information.find("sizeInBytes=\"" + std::to_string(file.size()) + "\""),
                std::string::npos)
          << information;
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
