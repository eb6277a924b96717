#include "lists/off_market.h"

#include <gtest/gtest.h>

#include <string>

#include "store/key_order.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

// What a parse of the entry says: the top element carries offMarket="true" in any letter case.
bool parsedOffMarket(const std::string& entry) {
  const ovXML_Attribute a = parseXmlText(entry).attribute("offMarket");
  return a.isValid() && keys::foldedAscii(a.value()) == "true";
}

TEST(OffMarket, EntriesAreJudgedAsTheirParseReadsThem) {
  struct Case {
    std::string entry;
    bool offMarket;
  };
  const Case cases[] = {
      {R"(<Product name="A" offMarket="true"/>)", true},
      {R"(<Product name="A" offMarket="TRUE">text</Product>)", true},
      {R"(<Product offMarket = 'True' name="A"/>)", true},
      {R"(<Product name="A" offMarket="false"/>)", false},
      {R"(<Product name="A"/>)", false},
      {R"(<Product name="offMarket"/>)", false},
      {R"(<Product name="A"><Pack offMarket="true"/></Product>)", false},
      {R"(<Product offMarket="true ">)", false},
      // Left to the parser: a reference, a prolog, normalised whitespace, a repeated attribute,
      // bytes outside ASCII, a tag that never ends, markup in a value.
      {R"(<Product offMarket="tr&#117;e"/>)", true},
      {R"(<?xml version="1.0"?><Product offMarket="true"/>)", true},
      {"<Product offMarket=\"true\t\"/>", false},
      {R"(<Product offMarket="true" offMarket="false"/>)", false},
      {"<Produkt n\xC3\xA4me=\"\xC3\xA4\" offMarket=\"true\"/>", true},
      {R"(<Product offMarket="true")", false},
      {R"(<Product a="<" offMarket="true"/>)", false},
      {"offMarket", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(parsedOffMarket(c.entry), c.offMarket);
    EXPECT_EQ(isOffMarket(c.entry), c.offMarket);
  }
}

TEST(OffMarket, AttributeIsCutThroughItsClosingQuote) {
  struct Case {
    std::string entry;
    std::string without;
  };
  const Case cases[] = {
      {R"(<P a="1" offMarket="false" b="2"/>)", R"(<P a="1"  b="2"/>)"},
      {R"(<P offMarket="true"/>)", R"(<P />)"},
      {R"(<P a="1"/>)", R"(<P a="1"/>)"},
      {R"(<P offMarket='true'/>)", R"(<P offMarket='true'/>)"},
      {R"(<P offMarket="true)", R"(<P offMarket="true)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(withoutOffMarket(c.entry), c.without);
  }
}

}  // namespace
}  // namespace Quorvel_v4
