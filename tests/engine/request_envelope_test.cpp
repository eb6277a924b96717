/*
 * Tests the envelope RequestXML puts around every answer: result information naming the served
 * request family, and a Result carrying the store's build ID. Each case goes through
 * EngineFixture::request, which hands back both texts. The cases cover malformed and family-less
 * requests, failures, refusals by a privilege table, the refusal's wording in the store's
 * language, escaping of stored texts and request bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include "common/well_formed.h"
#include "engine/engine_fixture.h"
#include "engine/messages.h"

namespace Quorvel_v4 {
namespace {

using testing::EngineFixture;

// With no privilege table, any request still gets a Result with the build ID: an empty or
// family-less request gives an empty requestName, and the root element's name is not checked.
TEST(RequestEnvelope, AnswersEachShapeOfRequest) {
  EngineFixture f;
  struct Case {
    const char* what;
    std::string request;
    std::string information;
    std::string result;  // empty: the result text is left as it was
  };
  // In the Detail-then-SysAdmin case the expected answer names SysAdmin. In the
  // Privileges-then-Tables case only an empty Privileges listing is expected. Each table lists its
  // fields, then indices whose fields start with $record.
  const Case cases[] = {
      {"empty text", "", R"(<ResultInformation><Xml requestName=""/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"no family", "<Request><Other/></Request>",
       R"(<ResultInformation><Xml requestName=""/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"SysAdmin without a listing", "<Request><SysAdmin/></Request>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"any root name without a privilege table", "<Query><SysAdmin/></Query>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"only the first family is served", "<Request><Detail/><SysAdmin/></Request>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"not well formed: the tree read so far", "<Request><SysAdmin>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"/>)"},
      {"privileges listing without a privilege table",
       "<Request><SysAdmin><Privileges/><Tables/></SysAdmin></Request>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"><Privileges/></Result>)"},
      {"tables listing in directory order", "<Request><SysAdmin><Tables/></SysAdmin></Request>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)",
       R"(<Result buildID="B-1"><Tables count="2">)"
       R"(<Table name="ListFC" recordCount="1"><Fields><Field name="FCRef"/><Field name="Data"/></Fields>)"
       R"(<Indices><Index name="FCRef" recordCount="1"><Fields><Field name="$record"/><Field name="FCRef"/></Fields></Index></Indices></Table>)"
       R"(<Table name="Datafile" recordCount="1"><Fields><Field name="Datafile"/></Fields><Indices/></Table>)"
       R"(</Tables></Result>)"},
  };
  // SCOPED_TRACE labels any failing expectation with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = f.request(c.request);
    EXPECT_EQ(answer.information, c.information);
    EXPECT_EQ(answer.result, c.result);
    // The information must always be well formed, but the result is checked only when one was
    // written, since an empty text is not a document.
    EXPECT_EQ(testing::wellFormedError(answer.information), "");
    if (!answer.result.empty()) {
      EXPECT_EQ(testing::wellFormedError(answer.result), "");
    }
  }
}

// A failed request is still answered: RequestXML returns true and reports the failure as an
// Exception inside the information.
TEST(RequestEnvelope, FailedRequestAnswersWithAnExceptionAndNoResult) {
  EngineFixture f;
  std::string information;
  std::string result = "untouched";
  EXPECT_TRUE(f.engine->RequestXML("<Request><Detail><Product/></Detail></Request>", &information,
                                   &result));
  // Seeding the result with "untouched" shows a failed request leaves the caller's result text as
  // it was rather than clearing it.
  EXPECT_EQ(result, "untouched");
  EXPECT_TRUE(information.starts_with(
      R"(<ResultInformation><Exception requestName="Detail"><InternalError errorMessage=")"))
      << information;
  // Either output may be left out.
  EXPECT_TRUE(f.engine->RequestXML("<Request><SysAdmin/></Request>", nullptr, nullptr));
}

// With a privilege table, a refused request gets an Exception with no requestName, because it is
// stopped before any family handles it. The refusal text ends in "\r\n".
TEST(RequestEnvelope, RefusedPrivilegeIsReportedBeforeDispatch) {
  // Allowed names take the form Request-Family-Item.
  const std::vector<std::string> allowed = {"Request-Detail-Product", "Request-Content-Image"};
  testing::DataFileOptions options;
  options.privileges = &allowed;
  EngineFixture f(options);
  struct Case {
    const char* request;
    std::string information;
  };
  // SysAdmin Privileges is served though it is not in the list. With a table, a root other than
  // Request gives "Invalid request document." where the case table above expected a served
  // SysAdmin.
  const Case cases[] = {
      {"<Request><Detail><Package/></Detail></Request>",
       "<ResultInformation><Exception><InternalError errorMessage=\"Request-Detail-Package "
       "request is not allowed to access.\r\n\"/></Exception></ResultInformation>"},
      {"<Request><Content><Image/></Content></Request>",
       "<ResultInformation><Exception><InternalError errorMessage=\"Request-Content-Image "
       "request is not allowed to access.\r\n\"/></Exception></ResultInformation>"},
      {"<Query><SysAdmin/></Query>",
       "<ResultInformation><Exception><InternalError errorMessage=\"Invalid request "
       "document.\r\n\"/></Exception></ResultInformation>"},
      {"<Request><SysAdmin><Privileges/></SysAdmin></Request>",
       R"(<ResultInformation><Xml requestName="SysAdmin"/></ResultInformation>)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.request(c.request).information, c.information) << c.request;
  }
  // The Privileges listing gives the count, then each allowed name in the order configured.
  EXPECT_EQ(f.request("<Request><SysAdmin><Privileges/><Tables/></SysAdmin></Request>").result,
            R"(<Result buildID="B-1"><Privileges count="2">)"
            R"(<Privilege allowedRequest="Request-Detail-Product"/>)"
            R"(<Privilege allowedRequest="Request-Content-Image"/></Privileges></Result>)");
}

// An empty privilege list refuses every request, so the refusal text shows which language the
// store's first Languages entry selected. "de" expects the English wording, while "ZH-CN" and "ru"
// expect wordings of their own.
TEST(RequestEnvelope, RefusalIsWordedInTheDataFileLanguage) {
  const std::vector<std::string> none;
  struct Case {
    const char* code;
    std::string text;
  };
  const Case cases[] = {
      {"ZH-CN", "要求不允许访问。"},
      {"de", "request is not allowed to access."},
      {"ru", "данный запрос запрещен к доступу."},
  };
  for (const Case& c : cases) {
    testing::DataFileOptions options;
    options.privileges = &none;
    // The header replaces the store's opening element, so the build ID here is "x".
    options.header =
        std::string("<Datafile buildID=\"x\"><Languages><L code=\"") + c.code + "\"/></Languages>";
    EngineFixture f(options);
    EXPECT_EQ(f.request("<Request><List><Products/></List></Request>").information,
              "<ResultInformation><Exception><InternalError errorMessage=\"Request-List-Products " +
                  c.text + "\r\n\"/></Exception></ResultInformation>")
        << c.code;
  }
}

// The build ID and the privilege name hold quote, ampersand and less-than characters. The answer
// must write them back escaped, e.g. the stored a&b"< comes out as a&amp;b&quot;&lt;, or the
// Result would not be well formed.
TEST(RequestEnvelope, StoredTextsCannotBreakTheAnswer) {
  testing::DataFileOptions options;
  options.header =
      "<Datafile buildID=\"a&amp;b&quot;&lt;\"><Languages><L code=\"en\"/></Languages>";
  const std::vector<std::string> allowed = {"Request-\"&<x"};
  options.privileges = &allowed;
  EngineFixture f(options);
  const auto answer = f.request("<Request><SysAdmin><Privileges/></SysAdmin></Request>");
  EXPECT_EQ(answer.result,
            R"(<Result buildID="a&amp;b&quot;&lt;"><Privileges count="1">)"
            R"(<Privilege allowedRequest="Request-&quot;&amp;&lt;x"/></Privileges></Result>)");
  EXPECT_EQ(testing::wellFormedError(answer.result), "");
}

TEST(RequestEnvelope, RequestTextThatIsNotUtf8IsReadLeniently) {
  EngineFixture f;
  // The \xff\xfe bytes are not valid UTF-8. Only well-formedness is checked here, not what the
  // answer says.
  const auto answer = f.request("<Request><SysAdmin><Tables/></SysAdmin>\xff\xfe</Request>");
  EXPECT_EQ(testing::wellFormedError(answer.information), "");
  EXPECT_EQ(testing::wellFormedError(answer.result), "");
}

}  // namespace
}  // namespace Quorvel_v4
