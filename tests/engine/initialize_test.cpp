/*
 * Drives RequestEngine construction, which runs an Initialize document, through its successful and
 * failing outcomes. A helper builds an engine on the stack and reports the response string the
 * constructor filled, together with whether it returned or threw InitializeError. The cases cover
 * the answer for a good data file, the exact Exception texts for malformed documents, missing
 * paths and files that cannot be mapped, and headers without a language code. They also cover an
 * optional customizing file picked up beside the data file under the .czf suffix, and the
 * process-wide message language taken from the header.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/well_formed.h"
#include "engine/engine_fixture.h"
#include "engine/messages.h"

namespace Quorvel_v4 {
namespace {

using testing::buildTempStore;
using testing::dataFileDeclaration;
using testing::kServerGuid;

// Runs Initialize on `document`; returns the response and whether an engine was made.
std::pair<std::string, bool> initialize(const std::string& document) {
  std::string response;
  try {
    // The constructor fills `response` whether it returns or throws, so one string serves both
    // outcomes; the engine is dropped as soon as the scope ends.
    RequestEngine engine(document, kServerGuid, response);
    return {response, true};
  } catch (const InitializeError& e) {
    // A failed Initialize must still leave a well-formed document in the caller's string, and that
    // text must equal the exception's own response rendered to XML, so the two routes agree.
    EXPECT_EQ(testing::wellFormedError(response), "");
    EXPECT_EQ(toXmlText(e.response()), response);
    return {response, false};
  }
}

TEST(Initialize, AnswersWithTheGuidAndTheCompletedHeader) {
  const auto store = buildTempStore(dataFileDeclaration());
  const auto [response, ok] = initialize(testing::initializeDocument(store.path()));
  ASSERT_TRUE(ok);
  // The answer wraps the constructor's GUID around the header row from the Datafile table. That
  // row is stored unclosed, and the answer inserts a Quorvel element and then the closing Datafile
  // tag.
  EXPECT_EQ(response,
            "<InitializeData guid=\"{0A1B2C3D-0000-0000-0000-00000000FFFF}\">"
            "<Datafile buildID=\"B-1\" title=\"Test data\"><Languages><Language code=\"en\"/>"
            "</Languages><Quorvel version=\"5.5.0.1\" buildDate=\"2013-05-27 12:30:46\"/>"
            "</Datafile></InitializeData>");
  EXPECT_EQ(testing::wellFormedError(response), "");
}

TEST(Initialize, FailuresAnswerWithAnExceptionDocument) {
  const auto store = buildTempStore(dataFileDeclaration());
  const std::string path = store.path();
  // A sibling name that no store creates, giving a path that does not exist.
  const std::string missing = path + ".missing";
  // A FIFO exists as a path but cannot be memory-mapped, so it produces a different failure code
  // from the missing file.
  const auto fifo = testing::makeTempFifo();
  struct Case {
    std::string document;
    std::string response;
  };
  // An empty document and a root other than Initialize fail before any path is read and give a
  // bare errorMessage attribute, while the later failures nest an InternalError element. With a
  // good DataFile, a missing, unmappable or pathless CustomizingFile still fails the whole
  // Initialize.
  const Case cases[] = {
      {"",
       R"(<Exception requestName="Initialize" errorMessage="Invalid initialization request."/>)"},
      {"<Request><DataFile path=\"" + path + "\"/></Request>",
       R"(<Exception requestName="Initialize" errorMessage="Invalid initialization request."/>)"},
      {"<Initialize/>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="Required path not found. 'Initialize/DataFile'"/></Exception>)"},
      {"<Initialize><DataFile/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="Required path not found. 'Initialize/DataFile/@path'"/></Exception>)"},
      {"<Initialize><DataFile path=\"" + missing + "\"/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="unable to load file for memory mapping [2]"/></Exception>)"},
      {"<Initialize><DataFile path=\"" + path + "\"/><CustomizingFile path=\"" + missing +
           "\"/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="unable to load file for memory mapping [2]"/></Exception>)"},
      {"<Initialize><DataFile path=\"" + fifo.path() + "\"/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="unable to load file for memory mapping [19]"/></Exception>)"},
      {"<Initialize><DataFile path=\"" + path + "\"/><CustomizingFile path=\"" + fifo.path() +
           "\"/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="unable to load file for memory mapping [19]"/></Exception>)"},
      {"<Initialize><DataFile path=\"" + path + "\"/><CustomizingFile/></Initialize>",
       R"(<Exception requestName="Initialize"><InternalError errorMessage="Required path not found. 'Initialize/CustomizingFile/@path'"/></Exception>)"},
  };
  for (const Case& c : cases) {
    const auto [response, ok] = initialize(c.document);
    EXPECT_FALSE(ok) << c.document;
    EXPECT_EQ(response, c.response) << c.document;
  }
}

TEST(Initialize, HeaderWithoutALanguageCodeFails) {
  // No Languages element, an empty one, and an entry without a code: each is reported as wrong
  // DataFile XML rather than falling back to a default language.
  for (const char* header : {"<Datafile buildID=\"x\">", "<Datafile><Languages></Languages>",
                             "<Datafile><Languages><Language/></Languages>"}) {
    testing::DataFileOptions options;
    options.header = header;
    const auto store = buildTempStore(dataFileDeclaration(options));
    const auto [response, ok] = initialize(testing::initializeDocument(store.path()));
    EXPECT_FALSE(ok);
    EXPECT_EQ(
        response,
        R"(<Exception requestName="Initialize"><InternalError errorMessage="Wrong xml data of DataFile."/></Exception>)")
        << header;
  }
}

TEST(Initialize, PicksUpACustomizingFileBesideTheDataFile) {
  const auto store = buildTempStore(dataFileDeclaration());
  std::string response;
  {
    RequestEngine engine(testing::initializeDocument(store.path()), kServerGuid, response);
    // With no .czf file beside the data file, no customizing store is opened.
    EXPECT_EQ(engine.customizing(), nullptr);
  }
  // A copy of the data file is a valid store, so once it sits at the data path plus .czf, the next
  // Initialize opens it as the customizing file.
  std::filesystem::copy_file(store.path(), store.path() + ".czf");
  {
    RequestEngine engine(testing::initializeDocument(store.path()), kServerGuid, response);
    ASSERT_NE(engine.customizing(), nullptr);
    EXPECT_TRUE(engine.customizing()->isOpen());
  }
  // Something that is not a store beside the data file is ignored.
  std::filesystem::resize_file(store.path() + ".czf", 10);
  {
    RequestEngine engine(testing::initializeDocument(store.path()), kServerGuid, response);
    EXPECT_EQ(engine.customizing(), nullptr);
  }
  // The .czf copy is deleted here so that it does not outlive the test.
  std::filesystem::remove(store.path() + ".czf");
}

TEST(Initialize, SetsTheMessageLanguageOfTheDataFile) {
  struct Case {
    const char* code;
    uint16_t language;
  };
  // Only the first Languages entry decides: de has no table of its own and gives English even
  // though ru follows it. Each construction sets the global language again, so the cases do not
  // depend on one another.
  for (const Case& c : {Case{"ZH-CN", kLanguageChinese}, Case{"de", kLanguageEnglish},
                        Case{"ru", kLanguageRussian}, Case{"en", kLanguageEnglish}}) {
    testing::DataFileOptions options;
    options.header = std::string("<Datafile><Languages><L code=\"") + c.code +
                     "\"/><L code=\"ru\"/></Languages>";
    const auto store = buildTempStore(dataFileDeclaration(options));
    std::string response;
    RequestEngine engine(testing::initializeDocument(store.path()), kServerGuid, response);
    EXPECT_EQ(messageLanguage(), c.language) << c.code;
  }
}

}  // namespace
}  // namespace Quorvel_v4
