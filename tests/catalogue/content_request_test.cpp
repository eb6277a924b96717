/*
 * Checks Content requests against the catalogue store. Each case builds a request with content(),
 * sends it through an EngineFixture and compares the answer with strings assembled from result(),
 * wrapped() and the kDocument texts. expectAnswers requires the fixed success information, the
 * exact result and a well-formed result. failure() builds the exception information expected when
 * a request fails; the answer string is then left as passed in. Cases cover order and wrapping,
 * literal drug codes, errors, missing tables and request limits.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue_store.h"
#include "common/well_formed.h"
#include "engine/engine_fixture.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

using namespace testing::catalogue;

std::string content(const std::string& inner) {
  return "<Request><Content>" + inner + "</Content></Request>";
}

// No content gives the self-closed <Content/>, which the "nothing asked" case relies on.
std::string result(const std::string& contentText) {
  if (contentText.empty()) return R"(<Result buildID="B-1"><Content/></Result>)";
  return R"(<Result buildID="B-1"><Content>)" + contentText + "</Content></Result>";
}

std::string failure(const std::string& message) {
  return R"(<ResultInformation><Exception requestName="Content"><InternalError errorMessage=")" +
         message + R"("/></Exception></ResultInformation>)";
}

// `name` with attribute reference="`reference`" holding `inner`.
std::string wrapped(const std::string& name, const std::string& reference,
                    const std::string& inner) {
  // Nothing is escaped here, so callers pass references already escaped, as the drug code test
  // does with escapeXml.
  return "<" + name + R"( reference=")" + reference + "\">" + inner + "</" + name + ">";
}

std::string type(const std::string& t) {
  return R"(<DocumentType reference=")" + t + R"("/>)";
}

std::string byReference(const std::string& d) {
  return R"(<ByReference reference=")" + d + R"("/>)";
}

void expectAnswers(const testing::EngineFixture& f, const std::string& request,
                   const std::string& expected) {
  const auto answer = f.request(request);
  EXPECT_EQ(answer.information,
            R"(<ResultInformation><Xml requestName="Content"/></ResultInformation>)");
  EXPECT_EQ(answer.result, expected);
  // An empty string from wellFormedError means the result parsed.
  EXPECT_EQ(testing::wellFormedError(answer.result), "") << answer.result;
}

TEST(ContentRequest, ServesEachChildInRequestOrder) {
  const testing::EngineFixture f(withCatalogue());
  const std::string product = R"(<Product reference=")" + kAspirin + "\"";
  struct Case {
    const char* what;
    std::string children;
    std::string answer;
  };
  // Product links come back in the order they were declared in CnEntDoc (kDoc2, kDoc1, kDoc3), not
  // sorted by type. Named types are served in ascending reference order, each once, so kLeaflet's
  // documents come before kMonograph's. Molecule has no link row and yields nothing. kPlain's link
  // points at kMissingDoc, so only an empty wrapper remains.
  const Case cases[] = {
      {"nothing asked", "", ""},
      {"by reference", byReference(kDoc1) + byReference(kDoc4), kDocument1 + kDocument4},
      {"by an unknown reference", byReference(kOther), ""},
      {"every link of a product, each in its own wrapper", product + "/>",
       wrapped("Product", kAspirin, kDocument2) + wrapped("Product", kAspirin, kDocument1) +
           wrapped("Product", kAspirin, kDocument3)},
      {"one type", product + ">" + type(kLeaflet) + "</Product>",
       wrapped("Product", kAspirin, kDocument1) + wrapped("Product", kAspirin, kDocument3)},
      {"types ascending, each once, other children ignored",
       product + ">" + type(kMonograph) + "<Other/>" + type(kLeaflet) + type(kMonograph) +
           "</Product>",
       wrapped("Product", kAspirin, kDocument1) + wrapped("Product", kAspirin, kDocument3) +
           wrapped("Product", kAspirin, kDocument2)},
      {"the element names the entity kind",
       R"(<Package reference=")" + kAspirin + R"("/><product reference=")" + kAspirin +
           R"("/><Molecule reference=")" + kAspirin + R"("/>)",
       wrapped("Package", kAspirin, kDocument4) + wrapped("product", kAspirin, kDocument4)},
      {"a link to a missing document keeps its wrapper",
       R"(<Product reference=")" + kPlain + R"("/>)", wrapped("Product", kPlain, "")},
      {"a drug code is text", R"(<DrugCode reference="N02BE01"/>)",
       wrapped("DrugCode", "N02BE01", kDocument2)},
      {"a drug code with a type it lacks",
       R"(<DrugCode reference="N02BE01">)" + type(kLeaflet) + "</DrugCode>", ""},
      {"drug codes are matched with their case", R"(<DrugCode reference="n02be01"/>)", ""},
      {"mixed, in request order",
       R"(<DrugCode reference="N02BE01"/>)" + byReference(kDoc4) + product + ">" +
           type(kMonograph) + "</Product>",
       wrapped("DrugCode", "N02BE01", kDocument2) + kDocument4 +
           wrapped("Product", kAspirin, kDocument2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectAnswers(f, content(c.children), result(c.answer));
  }
}

TEST(ContentRequest, DrugCodesWithMarkupOrWildcardsStayLiteralAndWellFormed) {
  // addDrugCodes links each code, the empty one included, to kDoc1 as a leaflet. Each request must
  // therefore come back wrapped around kDocument1.
  const std::vector<std::string> codes = {
      "A&B", "<code>", "\"quoted\"", "it's", "]]>", R"("/><Injected a=")",
      "50%", "50%25",  "x\\y",       "é-ü",  "",
  };
  testing::DataFileOptions options;
  // Only the document and drug code tables; no entity tables are needed for DrugCode children.
  options.extend = [&](storewriter::StoreDeclaration& d) {
    addDocuments(d);
    addDrugCodes(d, codes);
  };
  const testing::EngineFixture f(options);
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    expectAnswers(f, content(R"(<DrugCode reference=")" + escapeXml(code) + R"("/>)"),
                  result(wrapped("DrugCode", escapeXml(code), kDocument1)));
  }
  // Wildcards are not expanded: "50" is no code, and "%" is not the empty code.
  expectAnswers(f, content(R"(<DrugCode reference="50"/>)"), result(""));
  // If % were a wildcard, "5%" would match the stored "50%" and "50%25".
  expectAnswers(f, content(R"(<DrugCode reference="5%"/>)"), result(""));
  expectAnswers(f, content(R"(<DrugCode reference="%"/>)"), result(""));
}

TEST(ContentRequest, FailuresReachTheExceptionShape) {
  const testing::EngineFixture f(withCatalogue());
  // kDoc1 with lowercase hex digits, which the engine rejects as "Bad GUID value."
  const std::string lower = "{00000000-0000-0000-0000-0000000000d1}";
  struct Case {
    std::string children;
    std::string message;
  };
  const Case cases[] = {
      {"<ByReference/>", "Required path not found. 'Request/Content/ByReference/@reference'"},
      {"<Product/>", "Required path not found. 'Request/Content/Product/@reference'"},
      {"<DrugCode/>", "Required path not found. 'Request/Content/DrugCode/@reference'"},
      {R"(<Product reference=")" + kAspirin + R"("><DocumentType/></Product>)",
       "Required path not found. 'Request/Content/Product/DocumentType/@reference'"},
      // Without a privilege table an image is one more entity kind, with a required reference.
      {"<Image><ByName>Logo</ByName></Image>",
       "Required path not found. 'Request/Content/Image/@reference'"},
      {byReference(lower), "Bad GUID value."},
      {R"(<Product reference="{D1}"/>)", "Bad GUID format."},
      {R"(<DrugCode reference="N02BE01">)" + type(lower) + "</DrugCode>", "Bad GUID value."},
      // A failure after a served child delivers nothing of it.
      {byReference(kDoc1) + "<Product/>",
       "Required path not found. 'Request/Content/Product/@reference'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // Preset so the check below proves a failed request leaves the answer untouched; RequestXML
    // still returns true.
    std::string answer = "untouched";
    std::string information;
    EXPECT_TRUE(f.engine->RequestXML(content(c.children), &information, &answer));
    EXPECT_EQ(answer, "untouched");
    EXPECT_EQ(information, failure(c.message));
    EXPECT_EQ(testing::wellFormedError(information), "");
  }
}

TEST(ContentRequest, MissingTablesFailTheRequest) {
  // The document tables are needed by every request; the drug code links only by drug codes.
  const testing::EngineFixture bare;
  // The fixture has no tables at all, so even an empty Content request fails.
  EXPECT_EQ(bare.request(content("")).information, failure("table not found in"));

  testing::DataFileOptions options;
  options.extend = addDocuments;
  // Documents without DCodeDoc: ByReference is served, while a DrugCode child fails.
  const testing::EngineFixture noCodes(options);
  expectAnswers(noCodes, content(byReference(kDoc4)), result(kDocument4));
  EXPECT_EQ(noCodes.request(content(R"(<DrugCode reference="N02BE01"/>)")).information,
            failure("table not found in"));
}

// A Content request serves each child again, however often it repeats, so the children are
// counted before any is served; the answer's size and the deadline are checked between them.
TEST(ContentRequest, ChildrenBeyondTheLimitAreRefusedBeforeAnyIsServed) {
  const testing::EngineFixture f(withCatalogue());
  const std::string code = R"(<DrugCode reference="N02BE01"/>)";
  const std::string product = R"(<Product reference=")" + kAspirin + R"("/>)";
  std::string copies;
  // 40,000 repeats of one code, far past the default limit of 1000 that the expected message
  // names.
  for (int i = 0; i < 40000; ++i)
    copies += code;
  const std::string lineBreak = "\r\n";
  // Each assignment must parse without an error message.
  const auto limits = [](std::string_view assignment) {
    RequestLimits l;
    EXPECT_EQ(l.set(assignment), "");
    return l;
  };
  struct Case {
    const char* what;
    RequestLimits limits;
    ovCallBounds::Clock::time_point deadline;
    std::string children;
    std::string information;  // empty: answered as without bounds
  };
  const auto none = ovCallBounds::kNoDeadline;
  // Every child counts toward content-codes, repeats and products alike. Two codes plus a
  // ByReference is 3, within the limit; adding a product makes 4 and is refused. Four wrapped
  // copies of kDocument2 exceed 200 answer bytes. A deadline of now has already passed when the
  // request starts.
  const Case cases[] = {
      {"at the limit, repeats counted", limits("content-codes=3"), none,
       code + byReference(kDoc1) + code, ""},
      {"one past it", limits("content-codes=3"), none, code + product + byReference(kDoc1) + code,
       failure("The request goes beyond the limit content-codes of 3." + lineBreak)},
      {"one drug code 40,000 times", RequestLimits(), none, copies,
       failure("The request goes beyond the limit content-codes of 1000." + lineBreak)},
      {"an answer past its limit", limits("answer-bytes=200"), none, code + code + code + code,
       failure("The request goes beyond the limit answer-bytes of 200." + lineBreak)},
      {"a deadline passed", RequestLimits(), ovCallBounds::Clock::now(), code,
       failure("The request was stopped at its time limit of 0 ms." + lineBreak)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ovCallBounds bounds(c.limits, c.deadline);
    std::string information;
    std::string answer;
    EXPECT_TRUE(f.engine->RequestXML(content(c.children), &information, &answer, &bounds));
    // Bounds that are not reached must leave information and answer exactly as an unbounded
    // request gives them.
    if (c.information.empty()) {
      EXPECT_FALSE(bounds.exceeded());
      const auto unbounded = f.request(content(c.children));
      EXPECT_EQ(information, unbounded.information);
      EXPECT_EQ(answer, unbounded.result);
    } else {
      // When a bound is exceeded, the answer is empty and the information carries the limit
      // message ending in CRLF.
      EXPECT_TRUE(bounds.exceeded());
      EXPECT_EQ(information, c.information);
      EXPECT_EQ(answer, "");
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
