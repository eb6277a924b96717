/*
 * Checks name searches over the collated tables from addCollatedTables, served through runList
 * against one shared in-memory store. Expected orders come from icuOrder for a named locale rather
 * than fixed lists, and the expected alert is built from catalogue message 1010. The cases cover
 * the collation a List asks for, an unknown one, wildcards and letter case, and an alert that
 * stays well-formed XML when the collation text holds markup characters.
 */
#include "lists/name_search.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/well_formed.h"
#include "lists/collated_store.h"
#include "lists/icu_order.h"
#include "lists/list_harness.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using testing::icuOrder;

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::attributeOf;
using testing::FixtureStore;
using testing::kCities;
using testing::message;
using testing::ref;
using testing::runList;
using Names = std::vector<std::string>;

StoreDeclaration collatedStore() {
  StoreDeclaration d;
  testing::addCollatedTables(d);
  return d;
}

const FixtureStore& store() {
  // Built once and shared by the tests of this file.
  static const FixtureStore s(collatedStore());
  return s;
}

// The information a request adds for a collation it cannot use: the asked name in quotes, then
// message 1010, inside CollationCheck/Alert.
std::string alert(const std::string& collation) {
  return "<CollationCheck><Alert>\"" + collation + "\" " + message(1010) +
         "</Alert></CollationCheck>";
}

TEST(NameSearch, CollatedIndicesListNamesInTheirLanguagesOrder) {
  struct Case {
    const char* entity;
    const char* locale;
  };
  const Case cases[] = {{"ProductLine", "zh@collation=pinyin"},
                        {"Molecule", "zh@collation=stroke"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    const std::string e = c.entity;
    const auto answer = runList(store().db(), "<List><" + e + "><ByName/></" + e + "></List>");
    ASSERT_EQ(answer.error, "");
    // Product lines are expected in pinyin order and molecules in stroke order of the same city
    // names, so each index keeps its own collation.
    EXPECT_EQ(attributeOf(answer.entries), icuOrder(c.locale, kCities));
  }
  // The pinyin and stroke orders of the same names differ.
  EXPECT_NE(icuOrder("zh@collation=pinyin", kCities), icuOrder("zh@collation=stroke", kCities));
}

TEST(NameSearch, NamesAreFoundByCollationKeyInTheChosenIndex) {
  struct Case {
    const char* what;
    std::string collation;  // the attribute of "List", or empty for none
    std::string entity;
    Names names;
    std::string information;
  };
  const Case cases[] = {
      {"the listed collation: no alert",
       "pinyin",
       "<ProductLine><ByName>北</ByName></ProductLine>",
       {"北京"},
       ""},
      {"no collation asked: the default one",
       "",
       "<ProductLine><ByName>北</ByName></ProductLine>",
       {"北京"},
       ""},
      {"an unknown collation: the default one and an alert",
       "xyz",
       "<ProductLine><ByName>北</ByName></ProductLine>",
       {"北京"},
       alert("xyz")},
      {"a wildcard inside the name", "", "<ProductLine><ByName>%京</ByName></ProductLine>",
       icuOrder("zh@collation=pinyin", {"北京", "南京"}), ""},
      {"stroke order", "", "<Molecule><ByName>上</ByName></Molecule>", {"上海"}, ""},
      {"case does not matter",
       "",
       "<TherapeuticClass><ByName>ASPIRIN%</ByName></TherapeuticClass>",
       {"Aspirin", "aspirin C"},
       ""},
      {"weights equal to a backslash",
       "",
       "<TherapeuticClass><ByName>pizz</ByName></TherapeuticClass>",
       {"Pizza powder"},
       ""},
      {"settings that do not read: byte order and no alert",
       "xyz",
       "<SubstanceClass><ByName>ASP</ByName></SubstanceClass>",
       {"Asparaginase", "Aspirin", "aspirin C"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Adds the collation attribute only when the case names one, with the leading space the List
    // tag needs.
    const std::string collation = c.collation.empty() ? "" : " collation=\"" + c.collation + "\"";
    const auto answer = runList(store().db(), "<List" + collation + ">" + c.entity + "</List>");
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(attributeOf(answer.entries), c.names);
    // information stays empty unless the collation is unknown, and even then the SubstanceClass
    // case expects none.
    EXPECT_EQ(answer.information, c.information);
  }
}

TEST(NameSearch, EachSearchAlertsOnceAndTheAlertIsEscaped) {
  // "Chongqing" has no rows: the alert does not depend on what is found.
  const auto answer = runList(store().db(),
                              "<List collation=\"a&quot;&lt;b&amp;\"><ProductLine><ByName>重庆"
                              "</ByName></ProductLine></List>");
  ASSERT_EQ(answer.error, "");
  EXPECT_EQ(answer.total, "0");
  // The collation arrives as a"<b& once parsed and must come back escaped in the alert;
  // wellFormedError then confirms the information parses inside an Xml element.
  EXPECT_EQ(answer.information, alert("a&quot;&lt;b&amp;"));
  EXPECT_EQ(testing::wellFormedError("<Xml>" + answer.information + "</Xml>"), "");
}

}  // namespace
}  // namespace Quorvel_v4
