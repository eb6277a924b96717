// Growing the demonstration store for scale tests: the grown store passes the clinical schema,
// answers the template's own requests exactly as the template does, and its copies are whole
// products under new identifiers, linked the same way.
#include "tools/store/clinical_synthetic.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/run_program.h"
#include "engine/request_engine.h"
#include "store/database.h"
#include "store/range.h"
#include "tools/store/clinical_schema.h"
#include "tools/store/schema_check.h"
#include "tools/store/store_source.h"
#include "tools/store/store_writer.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::storewriter {
namespace {

const std::string kDemoDir = QUORVEL_DEMO_DIR;
const std::string kRequests = QUORVEL_DEMO_REQUESTS;
constexpr uint32_t kDemoProducts = 54;

class ClinicalSynthetic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new StoreDeclaration(readStoreSource(kDemoDir + "/demo-src/demo.json"));
    grown_ = new testing::TempFile();
    // Five copies: 0 (the demo itself), 2 and 4 complete, 1 and 3 lean; three class groups.
    ClinicalSyntheticOptions options;
    options.products = 4 * kDemoProducts + 1;
    options.fullEvery = 2;
    options.classGroups = 3;
    writeStoreFile(makeClinicalSyntheticStore(*base_, options, &size_), grown_->path());
  }
  static void TearDownTestSuite() {
    delete grown_;
    delete base_;
  }

  static std::string answer(const std::string& store, const std::string& request) {
    std::string response;
    RequestEngine engine("<Initialize><DataFile path=\"" + store + "\"/></Initialize>",
                         "{00000000-0000-0000-0000-000000000001}", response);
    std::string information;
    std::string result;
    engine.RequestXML(testing::readFile(kRequests + "/" + request), &information, &result);
    return information + result;
  }

  static StoreDeclaration* base_;
  static testing::TempFile* grown_;
  static ClinicalSyntheticSize size_;
};

StoreDeclaration* ClinicalSynthetic::base_ = nullptr;
testing::TempFile* ClinicalSynthetic::grown_ = nullptr;
ClinicalSyntheticSize ClinicalSynthetic::size_;

TEST_F(ClinicalSynthetic, GrownStorePassesTheSchemaWithWholeCopiesOfTheProducts) {
  EXPECT_EQ(size_.copies, 5u);
  EXPECT_EQ(size_.products, 5 * kDemoProducts);
  ovDatabase db;
  db.openDatabase(grown_->path());
  EXPECT_EQ(checkStore(db, ClinicalSchema::builtIn(), StoreRole::kDataFile),
            std::vector<std::string>{});
  EXPECT_EQ(db.table("ListProd").rowCount(), 5 * kDemoProducts);

  // Lean copies carry no packages: the demo's 58 packages, in copies 0, 2 and 4.
  EXPECT_EQ(db.table("ListPack").rowCount(), 3 * 58u);
  // Each drug-drug pair of classes gains three pairs per further group.
  EXPECT_EQ(db.table("IntD2D").rowCount(), 38u * (1 + 3 * 2));

  // Every copy of warfarin is its own product, found by its own name and linked to the
  // composition of the demo's warfarin.
  const ovTable products = db.table("ListProd");
  std::set<std::string> references;
  for (uint32_t r = 0; r < products.rowCount(); ++r) {
    const ovRecord row = products.row(r);
    if (row.field("ProdName").asText().rfind("Warfarin Demofarm 5 mg tablets", 0) != 0) continue;
    references.insert(row.field("ProdRef").asGUID().toText());
    const ovRange links = db.table("ProdAC").index("ProdRef").fullRange().searchGUID(
        "ProdRef", row.field("ProdRef").asGUID());
    ASSERT_EQ(links.size(), 1u) << row.field("ProdName").asText();
    EXPECT_EQ(links.at(0).field("ACRef").asGUID().toText(),
              "{03000000-0000-0000-0000-000000000001}");
    const bool lean = row.field("DetPacks").asText().empty();
    EXPECT_EQ(lean, row.field("Data").asText().find("offMarket=\"true\"") != std::string::npos);
  }
  EXPECT_EQ(references.size(), 5u);
  EXPECT_TRUE(references.contains("{05000000-0000-0000-0000-000000000001}"));
}

TEST_F(ClinicalSynthetic, TemplateRequestsAnswerAsOnTheTemplate) {
  // Lists by name or class see the copies too; everything asked of a product of the template
  // answers byte for byte as on the template.
  for (const char* request :
       {"detail-product.xml", "screening-showcase.xml", "interaction.xml", "dosing-showcase.xml",
        "content-drug-code.xml", "list-active-compositions.xml"}) {
    const std::string expected = answer(kDemoDir + "/demo.qvs", request);
    EXPECT_NE(expected.find("<Result"), std::string::npos) << request << ": " << expected;
    EXPECT_EQ(answer(grown_->path(), request), expected) << request;
  }
}

TEST_F(ClinicalSynthetic, SameTemplateAndOptionsGiveTheSameStore) {
  ClinicalSyntheticOptions options;
  options.products = 2 * kDemoProducts;
  options.classGroups = 2;
  EXPECT_EQ(writeStore(makeClinicalSyntheticStore(*base_, options)),
            writeStore(makeClinicalSyntheticStore(*base_, options)));
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
