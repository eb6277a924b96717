/*
 * Tests how a store image opened through FixtureStore shows its tables: the order of the table
 * directory, which of two tables with one name survives, the errors raised for missing tables,
 * indices, fields and rows, and how index rows lead back to table rows. Each test builds a
 * StoreDeclaration, has FixtureStore turn it (or bytes written from it) into a database, and reads
 * it through ovDatabase, ovTable and ovRecord. errorOf turns a thrown ovException into its
 * message, so table-driven cases can compare failures as strings, with an empty string meaning the
 * step returned normally.
 */
#include "store/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "store/key_order.h"
#include "store/store_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using testing::FixtureStore;

// Runs the step and returns the message of any ovException it throws, or an empty string when it
// returns. Exceptions of other types are not caught and reach the test framework.
std::string errorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ovException& e) {
    return e.message();
  }
  return "";
}

// A table of molecules with a name index, plus an empty table without indices.
StoreDeclaration moleculeDeclaration() {
  StoreDeclaration declaration({2024, 2, 29});
  auto& mol = declaration.addTable("ListMol", {{"MolRef", FieldKind::kReference},
                                               {"MolName", FieldKind::kText},
                                               {"Data", FieldKind::kText}});
  // The rows are added neither in name order nor in reference order, so the index tests show that
  // the indices do the sorting.
  mol.addRowInOrder({"{00000000-0000-0000-0000-000000000003}", "Warfarin", "<Molecule n=\"w\"/>"});
  mol.addRowInOrder({"{00000000-0000-0000-0000-000000000001}", "Aspirin", "<Molecule n=\"a\"/>"});
  mol.addRowInOrder({"{00000000-0000-0000-0000-000000000002}", "Caffeine", "<Molecule n=\"c\"/>"});
  // FieldsAreListedAndReadByPositionInStoredOrder expects indices() to give MolName at position 0
  // and MolRef at position 1.
  mol.addIndex({"MolName", {"MolName"}});
  mol.addIndex({"MolRef", {"MolRef"}});
  // Empty has no rows and no indices, which gives the out-of-bounds and missing-index cases their
  // subject.
  declaration.addTable("Empty", {{"Data", FieldKind::kText}});
  declaration.addTable("CnImageComplete", {{"Data", FieldKind::kText}});  // stored as "CnImageC"
  return declaration;
}

// Names are padded with zero bytes to eight and compared as little-endian numbers, so the last
// byte weighs most.
TEST(Table, DirectoryIsOrderedByNamesReadAsLittleEndianNumbers) {
  StoreDeclaration declaration;
  for (const char* name : {"ListATC", "ListDRou", "ListFC", "ListTC"}) {
    declaration.addTable(name, {{"Data", FieldKind::kText}});
  }
  FixtureStore store(declaration);
  std::vector<std::string> order;
  for (const auto& [name, table] : store.db().tableDirectory()) {
    order.emplace_back(name.text());
    EXPECT_EQ(table.name(), name);
  }
  // Traced: ListDRou has 'u' in its eighth byte and sorts last. ListATC has a zero eighth byte but
  // 'C' in its seventh. The six-letter names have two zero high bytes and differ first in their
  // fifth letter, so F comes before T.
  EXPECT_EQ(order, (std::vector<std::string>{"ListFC", "ListTC", "ListATC", "ListDRou"}));
}

TEST(Table, OfTwoTablesWithOneNameTheLaterWins) {
  StoreDeclaration declaration;
  declaration.addTable("ListMol", {{"Data", FieldKind::kText}}).addRowInOrder({"first"});
  declaration.addTable("ListMoX", {{"Data", FieldKind::kText}})
      .addRowInOrder({"second"})
      .addRowInOrder({"third"});
  std::vector<unsigned char> bytes = storewriter::writeStore(declaration);
  // The writer refuses duplicate names, so rename the second table in the image itself.
  const std::string from("ListMoX\0", 8);
  // The search pattern includes the padding zero byte, so it matches only a whole stored name and
  // not a longer one that merely starts with ListMoX.
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(at, bytes.end());
  // A second occurrence would make the patch below ambiguous, so the name must appear exactly once
  // in the image.
  ASSERT_EQ(std::search(at + 1, bytes.end(), from.begin(), from.end()), bytes.end());
  *(at + 6) = 'l';
  // After the patch, byte 6 turns 'X' into 'l' and both tables are named ListMol.
  FixtureStore store(std::move(bytes));
  EXPECT_EQ(store.db().tableDirectory().size(), 1u);
  // The surviving table has two rows, so it is the later one, not the one holding "first".
  EXPECT_EQ(store.db().table("ListMol").rowCount(), 2u);
  EXPECT_EQ(store.db().table("ListMol").row(0).field("Data").asText(), "second");
}

TEST(Table, MissingTablesIndicesFieldsAndRowsRaise) {
  FixtureStore store(moleculeDeclaration());
  const ovDatabase& db = store.db();
  const ovTable mol = db.table("ListMol");
  const ovTable empty = db.table("Empty");
  struct Case {
    const char* what;
    std::function<void()> step;
    const char* error;
  };
  // Names longer than eight bytes are cut to eight before lookup, so CnImageComplete finds
  // CnImageC, while the shorter CnImage is not padded into a match. Field names match
  // case-sensitively, and rows are zero-based, so row 3 of three is out of bounds.
  const Case cases[] = {
      {"unknown table", [&] { db.table("ListFC"); }, "table not found in"},
      {"long name cut to 8 bytes", [&] { db.table("CnImageComplete"); }, ""},
      {"8-byte name", [&] { db.table("CnImageC"); }, ""},
      {"shorter than the stored name", [&] { db.table("CnImage"); }, "table not found in"},
      {"unknown index", [&] { mol.index("MolCode"); }, "key not found in"},
      {"table without indices", [&] { empty.index("Data"); }, "key not found in"},
      {"field in other case", [&] { mol.row(0).field("molname"); }, "field does not exist in"},
      {"row past the end", [&] { mol.row(3); }, "is out of bounds in"},
      {"row of an empty table", [&] { empty.row(0); }, "is out of bounds in"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.step), c.error) << c.what;
  }
  EXPECT_EQ(empty.rowCount(), 0u);
  // findIndex reports a missing index as an empty optional, where index() raises.
  EXPECT_FALSE(mol.findIndex("MolCode").has_value());
}

TEST(Table, IndexRowsLeadToTheirTableRows) {
  FixtureStore store(moleculeDeclaration());
  const ovTable mol = store.db().table("ListMol");
  const ovTable byName = mol.index("MolName");
  ASSERT_EQ(byName.rowCount(), 3u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < byName.rowCount(); ++i) {
    const ovRecord indexRow = byName.row(i);
    names.push_back(indexRow.field("MolName").asText());
    // Index keys hold the ASCII-folded name, so "Aspirin" is stored as "aspirin". recordOf follows
    // an index row back to its table row, whose name folds to the same key.
    EXPECT_EQ(keys::foldedAscii(mol.recordOf(indexRow).field("MolName").asText()), names.back());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"aspirin", "caffeine", "warfarin"}));
  // The first index row, aspirin, leads to table row 1, the second row added.
  EXPECT_EQ(mol.recordOf(byName.row(0)).number(), 1u);
}

TEST(Table, FieldsAreListedAndReadByPositionInStoredOrder) {
  FixtureStore store(moleculeDeclaration());
  const ovTable mol = store.db().table("ListMol");
  const ovType& type = mol.rowType();
  ASSERT_EQ(type.memberCount(), 3u);
  EXPECT_EQ(type.memberName(1), ovName8("MolName"));
  // A kText field is stored with the member type UTF8.
  EXPECT_EQ(type.memberType(1).name(), ovName8("UTF8"));
  EXPECT_EQ(mol.row(2).fieldAt(1).asText(), "Caffeine");
  EXPECT_EQ(mol.row(2).fieldAt(1).name(), "MolName");
  // Position 3 is past the three members, and fieldAt answers with an invalid field rather than
  // raising.
  EXPECT_FALSE(mol.row(2).fieldAt(3).isValid());
  const std::vector<ovTable> indices = mol.indices();
  ASSERT_EQ(indices.size(), 2u);
  EXPECT_EQ(indices[0].name(), ovName8("MolName"));
  EXPECT_EQ(indices[1].name(), ovName8("MolRef"));
  // An index row begins with the $record member, which recordOf follows back to the table row.
  EXPECT_EQ(indices[1].rowType().memberName(0), ovName8("$record"));
}

}  // namespace
}  // namespace Quorvel_v4
