// List requests against the demonstration knowledge file within the bounds of their call: every
// list kind stops at a deadline already passed, and the engine answers a list ended by a bound with
// the message that names the bound, and no result.
#include <gtest/gtest.h>

#include <string>

#include "engine/messages.h"
#include "engine/request_engine.h"
#include "lists/list_framework.h"
#include "store/database.h"
#include "support/call_bounds.h"
#include "xml/reader.h"
#include "xml/tree.h"

namespace Quorvel_v4 {
namespace {

using Clock = ovCallBounds::Clock;

// The demo knowledge file, found through the build-defined QUORVEL_DEMO_DIR.
const std::string kDemoFile = std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";

TEST(DemoListBounds, EveryListKindStopsAtAPassedDeadline) {
  // Each handler's own row walk, and each way of writing the entries.
  const char* cases[] = {
      "<Product><ByName/></Product>",
      "<Product offMarket=\"true\"><ByName>%1\\% cream</ByName></Product>",
      "<Product><ByAtcClassification code=\"J\"/></Product>",
      "<Product><ByName>a</ByName><ByProductType reference=\"{19000000-0000-0000-0000-"
      "000000000001}\"/></Product>",
      "<ProductLine><ByName/></ProductLine>",
      "<Molecule><ByName>%a%</ByName></Molecule>",
      "<ActiveCompositionGroup><ByMoleculeName>potassium</ByMoleculeName><Products/>"
      "</ActiveCompositionGroup>",
      "<ActiveComposition><ByMoleculeReference reference=\"{01000000-0000-0000-0000-"
      "000000000008}\"/></ActiveComposition>",
      "<GenericItem><ByMolecules combination=\"or\"><ByMolecule reference=\"{01000000-0000-0000-"
      "0000-000000000009}\"/><ByMolecule reference=\"{01000000-0000-0000-0000-000000000011}\"/>"
      "</ByMolecules></GenericItem>",
      "<AtcClassification><ByLevel/></AtcClassification>",
      "<FoodClass/>",
      "<SubstanceClass><ByMolecule reference=\"{01000000-0000-0000-0000-000000000008}\"/>"
      "</SubstanceClass>",
      "<HealthIssue><ByHealthIssueCode code=\"K25\" codeType=\"ICD-10\"/></HealthIssue>",
      "<HealthIssueCode><ByHealthIssue reference=\"{10000000-0000-0000-0000-000000000001}\"/>"
      "</HealthIssueCode>",
      "<Unit/>",
      "<Package><ByIdentifier identifier=\"QVK-000001\" identifierType=\"{18000000-0000-0000-"
      "0000-000000000003}\"/></Package>",
  };
  // One store opened directly on the demo file serves every case; serveList is called here without
  // the request engine.
  ovDatabase store;
  store.openDatabase(kDemoFile);
  setLanguage("en");
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    const ovXML_Element list = parseXmlText("<List>" + std::string(content) + "</List>");
    // Serves the list with `bounds` installed for the call through ovCallScope, and returns the
    // list's total attribute.
    const auto serve = [&](const ovCallBounds& bounds) {
      const ovCallScope scope(bounds);
      const ovXML_Element output = newElement("List");
      serveList(store, list, newElement("Xml"), output);
      return output.attribute("total").value();
    };
    // With time to spare the list has entries; with none left it stops.
    EXPECT_NE(serve(ovCallBounds()), "0");
    // A deadline of Clock::now() is already reached when serving begins, so serving must throw
    // ovBoundExceeded of kind kDeadline; returning normally is the failure reported below.
    const ovCallBounds passed(RequestLimits(), Clock::now());
    try {
      serve(passed);
      ADD_FAILURE() << "the list was not stopped";
    } catch (const ovBoundExceeded& bound) {
      EXPECT_EQ(bound.kind(), ovBoundExceeded::Kind::kDeadline);
    }
    // The bounds object itself records that it was exceeded, and this is checked after the
    // exception has been caught.
    EXPECT_TRUE(passed.exceeded());
  }
}

TEST(DemoListBounds, AListEndedByABoundIsAnsweredWithTheBoundsMessage) {
  struct Case {
    const char* what;
    std::string list;   // the content of "List"
    const char* limit;  // NAME=VALUE, or null for a deadline already passed
    std::string message;
  };
  const std::string company = "<Company reference=\"{0B000000-0000-0000-0000-000000000001}\"/>";
  // Three company filters meet list-filters=2. For pattern-length=8, the run of "%" is cut to one,
  // which leaves "%amoxicillin" at 12 bytes.
  const Case cases[] = {
      {"a deadline already passed", "<Product><ByName/></Product>", nullptr,
       "The request was stopped at its time limit of 0 ms."},
      {"a company repeated past list-filters",
       "<Product><ByName/></Product><Select><Filter>" + company + company + company +
           "</Filter></Select>",
       "list-filters=2", "The request goes beyond the limit list-filters of 2."},
      {"a name past pattern-length once its runs are cut",
       "<Product><ByName>%%%%%%%%%%%%%%amoxicillin</ByName></Product>", "pattern-length=8",
       "The request goes beyond the limit pattern-length of 8."},
      {"a long list past answer-bytes", "<Product offMarket=\"true\"><ByName/></Product>",
       "answer-bytes=2000", "The request goes beyond the limit answer-bytes of 2000."},
  };
  std::string response;
  // One engine, initialized on the demo file, answers every case; its initialization response is
  // not checked.
  RequestEngine engine("<Initialize><DataFile path=\"" + kDemoFile + "\"/></Initialize>",
                       "{00000000-0000-0000-0000-000000000001}", response);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh limits for each case; set takes NAME=VALUE and returns an empty string on success.
    RequestLimits limits;
    if (c.limit != nullptr) {
      ASSERT_EQ(limits.set(c.limit), "");
    }
    // With a named limit there is no deadline, so only that limit can end the list; without one,
    // the deadline is now.
    const ovCallBounds bounds(limits,
                              c.limit == nullptr ? Clock::now() : ovCallBounds::kNoDeadline);
    std::string information;
    std::string result;
    const std::string request = "<Request><List>" + c.list + "</List></Request>";
    // A list ended by a bound still makes RequestXML return true: the bound's message goes into
    // the information document and the result stays empty.
    EXPECT_TRUE(engine.RequestXML(request, &information, &result, &bounds));
    EXPECT_TRUE(bounds.exceeded());
    // Only the start of errorMessage is matched, so any text after the message does not matter.
    EXPECT_NE(information.find("errorMessage=\"" + c.message), std::string::npos) << information;
    EXPECT_EQ(result, "");
  }
}

}  // namespace
}  // namespace Quorvel_v4
