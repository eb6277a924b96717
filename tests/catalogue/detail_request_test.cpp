#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/catalogue_store.h"
#include "common/well_formed.h"
#include "engine/engine_fixture.h"
#include "engine/messages.h"

namespace Quorvel_v4 {
namespace {

using namespace testing::catalogue;

std::string detail(const std::string& inner) {
  return "<Request><Detail>" + inner + "</Detail></Request>";
}

std::string result(const std::string& detailContent) {
  if (detailContent.empty()) return R"(<Result buildID="B-1"><Detail/></Result>)";
  return R"(<Result buildID="B-1"><Detail>)" + detailContent + "</Detail></Result>";
}

// The fragments of `fields` as the store holds them, concatenated.
std::string fragments(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields)
    out += fragment(f);
  return out;
}

std::string failure(const std::string& message) {
  return R"(<ResultInformation><Exception requestName="Detail"><InternalError errorMessage=")" +
         message + R"("/></Exception></ResultInformation>)";
}

void expectAnswers(const testing::EngineFixture& f, const std::string& request,
                   const std::string& expected) {
  const auto answer = f.request(request);
  EXPECT_EQ(answer.information,
            R"(<ResultInformation><Xml requestName="Detail"/></ResultInformation>)");
  EXPECT_EQ(answer.result, expected);
  EXPECT_EQ(testing::wellFormedError(answer.result), "") << answer.result;
}

TEST(DetailRequest, EverySectionOfEveryEntityComesInItsOwnOrderWhateverTheRequestOrder) {
  const testing::EngineFixture f(withCatalogue());
  for (const EntityTable& e : entityTables()) {
    SCOPED_TRACE(e.element);
    std::string children;
    std::string sections;
    for (const auto& [child, field] : e.sections) {
      children = "<" + child + "/>" + children;  // the request asks in reverse order
      sections += fragment(field);
    }
    const std::string open = "<" + e.element + " ref=\"1\">";
    const std::string close = "</" + e.element + ">";
    const std::string entity = "<" + e.element + " reference=\"" + e.row + "\"";
    expectAnswers(f, detail(entity + ">" + children + "<Unknown/></" + e.element + ">"),
                  result(open + sections + close));
    expectAnswers(f, detail(entity + "/>"), result(open + close));
  }
}

TEST(DetailRequest, ServesTheFirstEntityOfItsOwnOrderAndTheRightSectionFields) {
  const testing::EngineFixture f(withCatalogue());
  struct Case {
    const char* what;
    std::string request;
    std::string result;
  };
  const std::string product = R"(<Product ref="1">)";
  const Case cases[] = {
      {"package sections in package order",
       detail(R"(<Package reference=")" + kBox + R"("><Prices/><Items/></Package>)"),
       result(R"(<Package ref="1">)" + fragments({"DetItems", "DetPrices"}) + "</Package>")},
      {"package images", detail(R"(<Package reference=")" + kBox + R"("><Images/></Package>)"),
       result(R"(<Package ref="1">)" + fragments({"DetImages"}) + "</Package>")},
      {"product images", detail(R"(<Product reference=")" + kAspirin + R"("><Images/></Product>)"),
       result(product + fragments({"DetImgs"}) + "</Product>")},
      {"second row", detail(R"(<Product reference=")" + kPlain + R"("/>)"),
       result(R"(<Product ref="2"></Product>)")},
      {"product before package whatever the order",
       detail(R"(<Package reference=")" + kBox + R"("/><Product reference=")" + kAspirin +
              R"("/>)"),
       result(product + "</Product>")},
      {"unknown reference", detail(R"(<Product reference=")" + kOther + R"("/>)"), result("")},
      {"no reference", detail("<Product/>"), result("")},
      {"header", detail("<Datafile/><Product/>"),
       result(R"(<Datafile buildID="B-1" title="Test data"><Languages><Language code="en"/>)"
              R"(</Languages><Quorvel version="5.5.0.1" buildDate="2013-05-27 12:30:46"/>)"
              R"(</Datafile>)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectAnswers(f, c.request, c.result);
  }
}

TEST(DetailRequest, IdentifiersAreMatchedByteForByteWithTheirType) {
  const testing::EngineFixture f(withCatalogue());
  struct Case {
    const char* what;
    std::string identifier;
    std::string type;
    std::string result;
  };
  const std::string aspirin = result(R"(<Product ref="1">)" + fragments({"DetIDs"}) + "</Product>");
  const std::string plain = result(R"(<Product ref="2">)" + fragments({"DetIDs"}) + "</Product>");
  const Case cases[] = {
      {"identifier and type", "A-1", kNational, aspirin},
      {"case matters", "a-1", kNational, plain},
      {"so does the type", "A-1", kBarcode, plain},
      {"no type given matches none", "A-1", kZero, result("")},
      {"a package's identifier is no product's", "B-7", kNational, result("")},
      {"a percent sign is an ordinary character", "12%34", kNational, plain},
      {"a trailing percent sign is no wildcard", "12%", kNational, result("")},
      {"a lone percent sign is not the blank identifier", "%", kNational, result("")},
      {"a backslash does not find the blank identifier either", "1\\", kNational, result("")},
      {"an identifier of a product that is not there", "gone", kNational, result("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectAnswers(
        f,
        detail(R"(<ProductByIdentifier identifier=")" + c.identifier + R"(" identifierType=")" +
               c.type + R"("><Identifiers/></ProductByIdentifier>)"),
        c.result);
  }
  expectAnswers(f,
                detail(R"(<PackageByIdentifier identifier="B-7" identifierType=")" + kBarcode +
                       R"("><Prices/></PackageByIdentifier>)"),
                result(R"(<Package ref="2">)" + fragments({"DetPrices"}) + "</Package>"));
}

TEST(DetailRequest, ProductDocumentsComeByReferenceThenByLinkInTypeOrder) {
  const testing::EngineFixture f(withCatalogue());
  const auto type = [](const std::string& t) {
    return R"(<DocumentType reference=")" + t + R"("/>)";
  };
  const auto byReference = [](const std::string& d) {
    return R"(<ByReference reference=")" + d + R"("/>)";
  };
  struct Case {
    const char* what;
    std::string product;
    std::string documents;  // children of the request's Documents
    std::string answer;     // content of the answer's Documents
  };
  const Case cases[] = {
      {"all links in stored order", kAspirin, "", kDocument2 + kDocument1 + kDocument3},
      {"types ascending, each once", kAspirin, type(kMonograph) + type(kLeaflet) + type(kLeaflet),
       kDocument1 + kDocument3 + kDocument2},
      {"by reference first, then the linked documents of the types", kAspirin,
       type(kMonograph) + byReference(kDoc4) + "<Other/>" + byReference(kDoc1),
       kDocument4 + kDocument1 + kDocument2},
      {"by reference alone keeps all links", kAspirin, byReference(kDoc4),
       kDocument4 + kDocument2 + kDocument1 + kDocument3},
      {"a type without links", kAspirin, type(kStylesheet), ""},
      {"a link to a missing document, a reference to none", kPlain, byReference(kOther), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectAnswers(f,
                  detail(R"(<Product reference=")" + c.product + R"("><Identifiers/><Documents>)" +
                         c.documents + "</Documents><Items/></Product>"),
                  result("<Product ref=\"" + std::string(c.product == kAspirin ? "1" : "2") +
                         "\">" + fragments({"DetItems", "DetIDs"}) + "<Documents>" + c.answer +
                         "</Documents></Product>"));
  }
}

TEST(DetailRequest, FailuresReachTheExceptionShape) {
  const testing::EngineFixture f(withCatalogue());
  struct Case {
    std::string request;
    std::string message;
  };
  const std::string lower = "{00000000-0000-0000-0000-0000000000ee}";
  const Case cases[] = {
      {detail(""), messageText(1013)},
      {detail("<Unknown/>"), messageText(1013)},
      {detail(R"(<Product reference=")" + lower + R"("/>)"), "Bad GUID value."},
      {detail(R"(<Product reference="{1}"/>)"), "Bad GUID format."},
      {detail(R"(<ProductByIdentifier identifier="A-1" identifierType=")" + lower + R"("/>)"),
       "Bad GUID value."},
      {detail(R"(<ProductByIdentifier identifier="twice" identifierType=")" + kNational + R"("/>)"),
       messageText(1015)},
      {detail(R"(<PackageByIdentifier identifier="twice" identifierType=")" + kBarcode + R"("/>)"),
       messageText(1016)},
      {detail(R"(<Product reference=")" + kAspirin +
              R"("><Documents><ByReference/></Documents></Product>)"),
       "Required path not found. 'Request/Detail/Product/Documents/ByReference/@reference'"},
      {detail(R"(<Product reference=")" + kAspirin + R"("><Documents><DocumentType reference=")" +
              lower + R"("/></Documents></Product>)"),
       "Bad GUID value."},
      // The fixture's food class table has no detail fragments; it is served before a product.
      {detail(R"(<Product reference=")" + kAspirin +
              R"("/><FoodClass reference="{00000000-0000-0000-0000-0000000000FC}"/>)"),
       "field does not exist in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string answer = "untouched";
    std::string information;
    EXPECT_TRUE(f.engine->RequestXML(c.request, &information, &answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(information, failure(c.message));
    EXPECT_EQ(testing::wellFormedError(information), "");
  }
}

TEST(DetailRequest, MissingTablesAndFieldsFailTheRequest) {
  // A product table without section fields and a store without document or package tables:
  // what is there answers, what is asked for and missing fails.
  testing::DataFileOptions options;
  options.extend = [](storewriter::StoreDeclaration& d) {
    auto& t = d.addTable("ListProd", {{"ProdRef", FieldKind::kReference},
                                      {"DetData", FieldKind::kText},
                                      {"CloseXML", FieldKind::kText}});
    t.addRowInOrder({kAspirin, "<Product>", "</Product>"});
    t.addIndex({"ProdRef", {"ProdRef"}});
  };
  const testing::EngineFixture f(options);
  const std::string aspirin = R"(<Product reference=")" + kAspirin + "\"";
  expectAnswers(f, detail(aspirin + "/>"), result("<Product></Product>"));
  EXPECT_EQ(f.request(detail(aspirin + "><Items/></Product>")).information,
            failure("field does not exist in"));
  EXPECT_EQ(f.request(detail(aspirin + "><Documents/></Product>")).information,
            failure("table not found in"));
  EXPECT_EQ(f.request(detail(R"(<Package reference=")" + kBox + R"("/>)")).information,
            failure("table not found in"));
}

}  // namespace
}  // namespace Quorvel_v4
