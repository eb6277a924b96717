/*
 * Tests how a settings text is parsed into a per-field collation index, what lookups return for
 * fields and collations that are not listed, and when a store yields settings at all. indexMap
 * flattens each parse result into nested maps of plain texts, so a whole result compares with one
 * equality. A refused text is expected as an empty optional. The store test declares a store with
 * or without a settings table and row, then asks collationSettings about the listed table, a table
 * whose settings field is empty, and a table the settings table does not name.
 */
#include "collation/collation_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::FixtureStore;

// The collation index as plain texts, for comparing.
using IndexMap = std::map<std::string, std::map<std::string, std::string>>;

// Walks settings.index from field to collation to index and keeps each index's text. For example,
// the first case below gives PrLnName → {stroke: PrLnName, pinyin: PrLnPiny}. Settings with no
// children give an empty map.
IndexMap indexMap(const CollationSettings& settings) {
  IndexMap out;
  for (const auto& [field, collations] : settings.index) {
    for (const auto& [collation, index] : collations)
      out[field][collation] = std::string(index.text());
  }
  return out;
}

TEST(CollationSettings, ReadsTheIndexOfEachNameFieldOrRefusesBrokenSettings) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<IndexMap> index;  // nothing: the settings are refused
  };
  // As the good cases show, a child whose collation is the root's default opens a name field under
  // its own name. Other children join the field their parent attribute names. Without a usable
  // parent they attach only when exactly one name field exists. A later child with the same
  // collation under one field replaces the earlier one. The refused cases cover the root, its two
  // attributes, the children's element name and name attribute, duplicates, ambiguity and non-XML
  // text.
  const Case cases[] = {
      {"one name field, a child with its parent",
       R"(<TableSettings collation="stroke" language="zh">
            <CollationIndex collation="stroke" name="PrLnName"/>
            <CollationIndex collation="pinyin" name="PrLnPiny" parent="PrLnName"/>
          </TableSettings>)",
       IndexMap{{"PrLnName", {{"stroke", "PrLnName"}, {"pinyin", "PrLnPiny"}}}}},
      {"a child without parent attaches to the only name field",
       R"(<TableSettings collation="stroke" language="zh">
            <CollationIndex collation="pinyin" name="PrLnPiny"/>
            <CollationIndex collation="stroke" name="PrLnName"/>
          </TableSettings>)",
       IndexMap{{"PrLnName", {{"stroke", "PrLnName"}, {"pinyin", "PrLnPiny"}}}}},
      {"an unknown parent with one name field attaches to it",
       R"(<TableSettings collation="stroke" language="zh">
            <CollationIndex collation="stroke" name="PrLnName"/>
            <CollationIndex collation="pinyin" name="PrLnPiny" parent="Other"/>
          </TableSettings>)",
       IndexMap{{"PrLnName", {{"stroke", "PrLnName"}, {"pinyin", "PrLnPiny"}}}}},
      {"two name fields, each child with its parent; a later child replaces an earlier one",
       R"(<TableSettings collation="standard" language="en">
            <CollationIndex collation="standard" name="MolName"/>
            <CollationIndex collation="standard" name="SubName"/>
            <CollationIndex collation="phonebk" name="MolPhon1" parent="MolName"/>
            <CollationIndex collation="phonebk" name="MolPhon2" parent="MolName"/>
            <CollationIndex collation="search" name="SubSrch" parent="SubName"/>
          </TableSettings>)",
       IndexMap{{"MolName", {{"standard", "MolName"}, {"phonebk", "MolPhon2"}}},
                {"SubName", {{"standard", "SubName"}, {"search", "SubSrch"}}}}},
      {"no children", R"(<TableSettings collation="stroke" language="zh"/>)", IndexMap{}},
      {"root misnamed",
       R"(<TableSetting collation="stroke" language="zh">
            <CollationIndex collation="stroke" name="PrLnName"/></TableSetting>)",
       std::nullopt},
      {"root without language", R"(<TableSettings collation="stroke"/>)", std::nullopt},
      {"root without collation", R"(<TableSettings language="zh"/>)", std::nullopt},
      {"a child of another name",
       R"(<TableSettings collation="stroke" language="zh"><Index collation="stroke" name="A"/>
          </TableSettings>)",
       std::nullopt},
      {"a child without name",
       R"(<TableSettings collation="stroke" language="zh"><CollationIndex collation="stroke"/>
          </TableSettings>)",
       std::nullopt},
      {"two default children of one name",
       R"(<TableSettings collation="stroke" language="zh">
            <CollationIndex collation="stroke" name="PrLnName"/>
            <CollationIndex collation="stroke" name="PrLnName"/>
          </TableSettings>)",
       std::nullopt},
      {"a child without parent among two name fields",
       R"(<TableSettings collation="standard" language="en">
            <CollationIndex collation="standard" name="MolName"/>
            <CollationIndex collation="standard" name="SubName"/>
            <CollationIndex collation="phonebk" name="MolPhon"/>
          </TableSettings>)",
       std::nullopt},
      {"a non-default child and no name field",
       R"(<TableSettings collation="stroke" language="zh">
            <CollationIndex collation="pinyin" name="PrLnPiny"/>
          </TableSettings>)",
       std::nullopt},
      {"not XML", "collation=stroke", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<CollationSettings> settings = parseCollationSettings(c.text);
    // This is an ASSERT, not an EXPECT: if acceptance disagrees, dereferencing c.index or settings
    // below would be invalid, so the case stops here.
    ASSERT_EQ(settings.has_value(), c.index.has_value());
    if (settings) {
      EXPECT_EQ(indexMap(*settings), *c.index);
    }
  }
}

TEST(CollationSettings, IndexForGivesTheAllZeroNameForWhatIsNotListed) {
  const auto settings = parseCollationSettings(
      R"(<TableSettings collation="standard" language="en">
           <CollationIndex collation="standard" name="MolName"/>
           <CollationIndex collation="standard" name="SubName"/>
           <CollationIndex collation="phonebk" name="MolPhon" parent="MolName"/>
         </TableSettings>)");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->defaultCollation, "standard");
  EXPECT_EQ(settings->language, "en");
  EXPECT_EQ(indexFor(*settings, "MolName", "phonebk"), ovName8("MolPhon"));
  EXPECT_EQ(defaultIndexFor(*settings, "SubName"), ovName8("SubName"));
  // MolPhon belongs to MolName alone, so asking for the same collation under SubName finds
  // nothing.
  EXPECT_TRUE(indexFor(*settings, "SubName", "phonebk").isZero());  // listed for MolName only
  EXPECT_TRUE(indexFor(*settings, "MolName", "pinyin").isZero());
  // PrLnName is not a field of these settings at all, so even its default lookup gives the
  // all-zero name.
  EXPECT_TRUE(defaultIndexFor(*settings, "PrLnName").isZero());
}

TEST(CollationSettings, StoresWithoutUsableSettingsSearchInByteOrder) {
  const std::string good =
      R"(<TableSettings collation="pinyin" language="zh">
           <CollationIndex collation="pinyin" name="PrLnName"/></TableSettings>)";
  struct Case {
    const char* what;
    bool settingsTable;
    bool withRow;
    std::string text;  // of field "ListPrLn"
    bool found;
  };
  // Settings come only from a settings table that has a row holding a parsable text for ListPrLn.
  // A missing table, a table without rows, and a text that does not parse all give null.
  const Case cases[] = {
      {"settings for the table", true, true, good, true},
      {"no settings table", false, false, "", false},
      {"a settings table without rows", true, false, good, false},
      {"settings that do not parse", true, true, "<TableSettings", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreDeclaration declaration;
    // The table under test exists in every case, so a null result can only come from the settings
    // side.
    declaration.addTable("ListPrLn", {{"PrLnName", FieldKind::kText}});
    if (c.settingsTable) {
      auto& settings = declaration.addTable(
          "S_TabSet", {{"ListMol", FieldKind::kText}, {"ListPrLn", FieldKind::kText}});
      // The row's values follow the column order: an empty ListMol text, then this case's text for
      // ListPrLn.
      if (c.withRow) settings.addRowInOrder({"", c.text});
    }
    FixtureStore store(declaration);
    const auto settings = collationSettings(store.db(), "ListPrLn");
    // As above, the ASSERT stops the case before *settings is used when the expectation is not
    // met.
    ASSERT_EQ(settings != nullptr, c.found);
    if (settings) {
      EXPECT_EQ(defaultIndexFor(*settings, "PrLnName"), ovName8("PrLnName"));
    }
    // The other field is present but empty: no settings for that table.
    EXPECT_FALSE(collationSettings(store.db(), "ListMol"));
    // ListTC has no column in the settings table, and it must give null just as the empty column
    // does.
    EXPECT_FALSE(collationSettings(store.db(), "ListTC"));
  }
}

}  // namespace
}  // namespace Quorvel_v4
