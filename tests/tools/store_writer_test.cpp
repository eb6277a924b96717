/*
 * Tests writeStore and writeStoreFile, which turn a StoreDeclaration (tables, rows and indices
 * declared in code) into store bytes. Each test declares a store, writes it, and reads it back
 * through ovDatabase, most often in memory through Opened. Helpers read raw words from the bytes,
 * list an index's "$record" column and catch ovException messages. The tests cover value kinds,
 * names cut to eight bytes, index sort order for each key kind, multi-key indices, deterministic
 * output, tables whose rows are made at write time, refused declarations, the size limit, and the
 * replacement of a file as a whole.
 */
#include "tools/store/store_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/range.h"
#include "store/smallest_store.h"
#include "tools/store/synthetic.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::storewriter {
namespace {

// A store written from `declaration` and opened in memory; the bytes live as long as the object.
struct Opened {
  explicit Opened(const StoreDeclaration& declaration, const WriteOptions& options = {})
      : bytes(writeStore(declaration, options)) {
    db.openMemory(bytes);
  }
  // Declared before db, so it is built first and outlives the database that reads it.
  std::vector<unsigned char> bytes;
  ovDatabase db;
};

// Reads a little-endian 32-bit word at offset at. The top byte is cast first because an unsigned
// char promotes to int, and shifting a byte of 0x80 or more left by 24 would not fit in a positive
// int.
uint32_t u32At(const std::vector<unsigned char>& b, uint64_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// "$record" of every row of `index`, in stored order.
std::vector<uint32_t> recordOrder(const ovTable& index) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < index.rowCount(); ++i) {
    // "$record" is the number of the table row that an index row leads to.
    out.push_back(index.row(i).field("$record").asNumber());
  }
  return out;
}

// Runs action and returns the message of the ovException it throws, or "(no error)" when nothing
// is thrown.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ovException& e) {
    return e.message();
  }
  return "(no error)";
}

TEST(StoreWriter, StoreWithoutTablesIsByteForByteTheSmallestStore) {
  const std::vector<unsigned char> bytes = writeStore(StoreDeclaration({2013, 5, 27}));
  // A store with a release date and no tables must match the reference smallest store byte for
  // byte.
  EXPECT_EQ(bytes, testing::smallestStore().bytes());
}

TEST(StoreWriter, DemoTableLeadsFromItsNameIndexToTheRowOfTheKey) {
  StoreDeclaration declaration({2013, 5, 27});
  // "beta" is table row 0 and "alpha" is table row 1, so the sorted index puts "alpha" first, and
  // index row 0 leads to record 1.
  declaration.addTable("Demo", {{"DemoName", FieldKind::kText}, {"Data", FieldKind::kText}})
      .addRow({{"DemoName", "beta"}, {"Data", "<first/>"}})
      .addRow({{"DemoName", "alpha"}, {"Data", "<second/>"}})
      .addIndex({"DemoName", {"DemoName"}});
  const Opened s(declaration);

  const ovTable demo = s.db.table("Demo");
  ASSERT_EQ(demo.rowCount(), 2u);
  const ovTable index = demo.index("DemoName");
  ASSERT_EQ(index.rowCount(), 2u);
  const ovRange found = index.fullRange().searchText("DemoName", "alpha", false, false);
  ASSERT_EQ(found.begin(), 0u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.at(0).field("$record").asNumber(), 1u);
  EXPECT_EQ(demo.recordOf(found.at(0)).field("Data").asText(), "<second/>");

  // The index row points at the table row's text block instead of a copy of it.
  const uint64_t indexKey = index.row(0).field("DemoName").value().address();
  const uint64_t tableKey = demo.row(1).field("DemoName").value().address();
  EXPECT_EQ(u32At(s.bytes, indexKey), u32At(s.bytes, tableKey));
}

TEST(StoreWriter, ValuesOfEveryKindReadBackAsDeclared) {
  const ovGUID id = ovGUID::fromText("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  StoreDeclaration declaration;
  declaration
      .addTable("Kinds", {{"Ref", FieldKind::kReference},
                          {"Text", FieldKind::kText},
                          {"Small", FieldKind::kU16},
                          {"Big", FieldKind::kU32},
                          {"Char", FieldKind::kCharacter},
                          {"Bytes", FieldKind::kBytes}})
      .addRowInOrder({id,
                      "Gr\xC3\xBC\xC3\x9F"
                      "e <x/>",
                      65535, 4294967295u, '\x80', Value::bytes(std::string("\0\xFF\x01", 3))})
      .addRowInOrder({"", "", 0, 0, "D", Value::bytes("")})
      .addRowInOrder({id.toText(), "x", 7, 70000, 'a', Value::bytes("png")});
  const Opened s(declaration);
  const ovTable t = s.db.table("Kinds");
  ASSERT_EQ(t.rowCount(), 3u);

  // These are the stored type names of the six members, in declared order.
  const std::vector<std::string> typeNames = {"GUID", "UTF8", "u16", "u32", "cUTF8", "BINARY"};
  for (uint32_t i = 0; i < typeNames.size(); ++i) {
    EXPECT_EQ(t.rowType().memberType(i).name().text(), typeNames[i]);
  }
  struct Row {
    ovGUID ref;
    std::string text;
    uint32_t small;
    uint32_t big;
    signed char c;
    std::vector<unsigned char> bytes;
  };
  const Row expected[] = {
      {id,
       "Gr\xC3\xBC\xC3\x9F"
       "e <x/>",
       65535,
       4294967295u,
       static_cast<signed char>(0x80),
       {0x00, 0xFF, 0x01}},
      {ovGUID(), "", 0, 0, 'D', {}},
      {id, "x", 7, 70000, 'a', {'p', 'n', 'g'}},
  };
  for (uint32_t r = 0; r < 3; ++r) {
    const ovRecord row = t.row(r);
    EXPECT_EQ(row.field("Ref").asGUID(), expected[r].ref) << "row " << r;
    EXPECT_EQ(row.field("Text").asText(), expected[r].text) << "row " << r;
    EXPECT_EQ(row.field("Small").asNumber(), expected[r].small) << "row " << r;
    EXPECT_EQ(row.field("Big").asNumber(), expected[r].big) << "row " << r;
    EXPECT_EQ(row.field("Char").asChar(), expected[r].c) << "row " << r;
    EXPECT_EQ(row.field("Bytes").asBinary(), expected[r].bytes) << "row " << r;
  }
}

TEST(StoreWriter, TableWithoutFieldsKeepsItsRowCount) {
  StoreDeclaration declaration;
  TableDeclaration& t = declaration.addTable("Marks", {});
  for (int i = 0; i < 1000; ++i)
    t.addRowInOrder(std::span<const Value>());
  const Opened s(declaration);
  EXPECT_EQ(s.db.table("Marks").rowCount(), 1000u);
}

TEST(StoreWriter, NamesLongerThanEightBytesAreStoredCut) {
  StoreDeclaration declaration;
  declaration
      .addTable("CnImageComplete", {{"ImgHeight", FieldKind::kU32}, {"ImgName", FieldKind::kText}})
      .addRow({{"ImgHeight", 48}, {"ImgName", "Logo"}})
      .addIndex({"ImgNameIndex", {"ImgName"}});
  const Opened s(declaration);
  const ovTable t = s.db.table("CnImageC");
  // "ImgHeight" is stored as "ImgHeigh" and "ImgNameIndex" as "ImgNameI", their first eight bytes.
  EXPECT_EQ(t.row(0).field("ImgHeigh").asNumber(), 48u);
  EXPECT_EQ(t.index("ImgNameI").rowCount(), 1u);
}

TEST(StoreWriter, IndexRowsAreSortedByTheComparisonOfTheirKeyKind) {
  struct Case {
    const char* what;
    FieldKind kind;
    std::vector<Value> keys;  // in table-row order
    bool raw;
    std::vector<uint32_t> records;        // expected "$record" order
    std::vector<std::string> storedText;  // text keys as stored in the index, in index order
  };
  // Worked orders: for u32, the keys 10, 4294967295, 0, 2 sort to 0, 2, 10, 4294967295, which are
  // rows 2, 3, 0, 1. For characters, compared signed, 'a' is 97, '\x80' is -128, 'A' is 65, '\xFF'
  // is -1 and '0' is 48, giving rows 1, 3, 4, 2, 0. For texts, a leading byte 0xC3 sorts after
  // every ASCII byte, and folding lowers only ASCII letters, so the bytes 0xC3 0x89 stay as they
  // are.
  const Case cases[] = {
      {"u32 unsigned", FieldKind::kU32, {10, 4294967295u, 0, 2}, false, {2, 3, 0, 1}, {}},
      {"u16 unsigned", FieldKind::kU16, {65535, 1, 256}, false, {1, 2, 0}, {}},
      {"identifiers bytewise unsigned",
       FieldKind::kReference,
       {"{80000000-0000-0000-0000-000000000000}", "{7F000000-0000-0000-0000-000000000000}",
        "{00000000-0000-0000-0000-000000000001}", "{FF000000-0000-0000-0000-000000000000}"},
       false,
       {2, 1, 0, 3},
       {}},
      {"characters signed",
       FieldKind::kCharacter,
       {'a', '\x80', 'A', '\xFF', '0'},
       false,
       {1, 3, 4, 2, 0},
       {}},
      {"raw texts bytewise unsigned, shorter first",
       FieldKind::kText,
       {"b", "\xC3\xA9", "a", "ab", "", "B"},
       true,
       {4, 5, 2, 3, 0, 1},
       {"", "B", "a", "ab", "b", "\xC3\xA9"}},
      {"texts folded to ASCII lower case",
       FieldKind::kText,
       {"Zeta", "alpha",
        "\xC3\x89"
        "CLAIR",
        "Beta"},
       false,
       {1, 3, 0, 2},
       {"alpha", "beta", "zeta",
        "\xC3\x89"
        "clair"}},
      {"raw texts keep their case",
       FieldKind::kText,
       {"Zeta", "alpha",
        "\xC3\x89"
        "CLAIR",
        "Beta"},
       true,
       {3, 0, 1, 2},
       {"Beta", "Zeta", "alpha",
        "\xC3\x89"
        "CLAIR"}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Ties: enough rows that an unstable sort would reorder them.
  Case ties{"equal keys keep table-row order", FieldKind::kText, {}, false, {}, {}};
  // Row i gets spellings[i % 4]. Folded, the odd rows all become "a" and the even rows all become
  // "b".
  const char* spellings[] = {"b", "A", "B", "a"};
  for (uint32_t i = 0; i < 64; ++i)
    ties.keys.emplace_back(spellings[i % 4]);
  // Parity 1 first: every "a" row in ascending order, then every "b" row, each stored in lower
  // case.
  for (uint32_t parity : {1u, 0u}) {
    for (uint32_t i = parity; i < 64; i += 2) {
      ties.records.push_back(i);
      ties.storedText.push_back(parity == 1 ? "a" : "b");
    }
  }
  all.push_back(ties);
  for (const Case& c : all) {
    StoreDeclaration declaration;
    TableDeclaration& t = declaration.addTable("T", {{"Key", c.kind}});
    for (const Value& v : c.keys)
      t.addRowInOrder({v});
    t.addIndex(
        {"Key", {"Key"}, c.raw ? std::vector<std::string>{"Key"} : std::vector<std::string>{}});
    const Opened s(declaration);
    const ovTable table = s.db.table("T");
    const ovTable index = table.index("Key");
    EXPECT_EQ(recordOrder(index), c.records) << c.what;
    for (uint32_t i = 0; i < c.storedText.size(); ++i) {
      EXPECT_EQ(index.row(i).field("Key").asText(), c.storedText[i]) << c.what << ", row " << i;
    }
    // Folding changes only the index: the table keeps the texts as declared.
    if (c.kind == FieldKind::kText) {
      for (uint32_t r = 0; r < c.keys.size(); ++r) {
        EXPECT_EQ(table.row(r).field("Key").asText(), c.keys[r].data()) << c.what;
      }
    }
  }
}

// Rows are (B,D,1), (A,F,1), (A,D,9), (A,D,2), and molA sorts before molB. Ordered by identifier,
// then kind, then level, the records are 3, 2, 1, 0.
TEST(StoreWriter, MultiKeyIndexSortsByEachKeyInTurnAndCarriesFurtherFields) {
  const char* molA = "{30000000-0000-0000-0000-000000000001}";
  const char* molB = "{30000000-0000-0000-0000-000000000002}";
  StoreDeclaration declaration;
  TableDeclaration& t = declaration.addTable("IntMol", {{"MolRef", FieldKind::kReference},
                                                        {"ClasKind", FieldKind::kCharacter},
                                                        {"Level", FieldKind::kU32},
                                                        {"IntClass", FieldKind::kText}});
  t.addRowInOrder({molB, 'D', 1, "<b-d-1/>"})
      .addRowInOrder({molA, 'F', 1, "<a-f-1/>"})
      .addRowInOrder({molA, 'D', 9, "<a-d-9/>"})
      .addRowInOrder({molA, 'D', 2, "<a-d-2/>"})
      .addIndex({"MolRef", {"MolRef", "ClasKind", "Level"}, {}, {"IntClass"}});
  const Opened s(declaration);
  const ovTable index = s.db.table("IntMol").index("MolRef");
  EXPECT_EQ(recordOrder(index), (std::vector<uint32_t>{3, 2, 1, 0}));

  const ovRange r =
      index.fullRange().searchGUID("MolRef", ovGUID::fromText(molA)).searchChar("ClasKind", 'D');
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.at(0).field("IntClass").asText(), "<a-d-2/>");
  EXPECT_EQ(r.at(1).field("IntClass").asText(), "<a-d-9/>");
  EXPECT_EQ(r.searchNumber("Level", 9).at(0).field("$record").asNumber(), 2u);
}

TEST(StoreWriter, EveryRowOfASyntheticStoreIsFoundByEachOfItsKeys) {
  // 3000 rows from seed 7. SynRef has one row per identifier, while names repeat.
  const StoreDeclaration declaration = makeSyntheticStore({.rows = 3000, .seed = 7});
  const Opened s(declaration);
  const ovTable table = s.db.table("Synth");
  const ovTable byRef = table.index("SynRef");
  const ovTable byName = table.index("SynName");
  ASSERT_EQ(table.rowCount(), 3000u);
  const auto holds = [](const ovRange& range, uint32_t record) {
    for (uint32_t i = 0; i < range.size(); ++i) {
      if (range.at(i).field("$record").asNumber() == record) return true;
    }
    return false;
  };
  for (uint32_t r = 0; r < table.rowCount(); ++r) {
    const ovRecord row = table.row(r);
    const ovRange ref = byRef.fullRange().searchGUID("SynRef", row.field("SynRef").asGUID());
    // An identifier must find exactly one row, and that row must be r.
    EXPECT_TRUE(ref.size() == 1 && holds(ref, r)) << "row " << r;
    // Names repeat and are searched folded: the row is among the rows of its name.
    const ovRange name =
        byName.fullRange().searchText("SynName", row.field("SynName").asText(), false, false);
    EXPECT_TRUE(holds(name, r)) << "row " << r << " " << row.field("SynName").asText();
  }
}

StoreDeclaration catalogue() {
  // The release date 2024-02-29 exists because 2024 is a leap year.
  StoreDeclaration declaration({2024, 2, 29});
  declaration.addTable("ListFC", {{"FCRef", FieldKind::kReference}, {"FCName", FieldKind::kText}})
      .addRowInOrder({"{FC000000-0000-0000-0000-000000000002}", "Alcohol"})
      .addRowInOrder({"{FC000000-0000-0000-0000-000000000001}", "Grapefruit"})
      .addIndex({"FCRef", {"FCRef"}})
      .addIndex({"FCName", {"FCName"}});
  // A second table with no index, so tables without indices also take part in the comparison.
  declaration.addTable("CnImage", {{"Image", FieldKind::kBytes}, {"ImgWidth", FieldKind::kU16}})
      .addRowInOrder({Value::bytes("\x89PNG"), 16});
  return declaration;
}

TEST(StoreWriter, SameDeclarationGivesTheSameBytes) {
  const StoreDeclaration declaration = catalogue();
  const std::vector<unsigned char> first = writeStore(declaration);
  // The same declaration written twice, a declaration built afresh, and synthetic stores from the
  // same seed must all give equal bytes.
  EXPECT_EQ(writeStore(declaration), first);
  EXPECT_EQ(writeStore(catalogue()), first);
  EXPECT_EQ(writeStore(makeSyntheticStore({.rows = 500, .seed = 3})),
            writeStore(makeSyntheticStore({.rows = 500, .seed = 3})));
}

// The catalogue's ListFC table again, with a collation-like index, either held whole or made
// when written.
StoreDeclaration namesTable(bool deferred) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"{FC000000-0000-0000-0000-000000000002}", "Alcohol"},
      {"{FC000000-0000-0000-0000-000000000001}", "Grapefruit"},
      {"{FC000000-0000-0000-0000-000000000003}", "alcohol"}};
  // rows is captured by value because a deferred table calls fill when it is written, after this
  // function has returned.
  const auto fill = [rows](TableDeclaration& t) {
    for (const auto& [ref, name] : rows)
      t.addRowInOrder({ref, name});
  };
  StoreDeclaration declaration({2024, 2, 29});
  std::vector<FieldDeclaration> fields = {{"FCRef", FieldKind::kReference},
                                          {"FCName", FieldKind::kText}};
  // A deferred table declares its row count (3) up front and gets its rows from fill at write
  // time; the other table is filled right away.
  TableDeclaration& t = deferred ? declaration.addDeferredTable("ListFC", fields, 3, fill)
                                 : declaration.addTable("ListFC", fields);
  if (!deferred) fill(t);
  t.addIndex({"FCRef", {"FCRef"}}).addIndex({"FCName", {"FCName"}});
  // The FCSort index has no keys. Its rows are ordered by sortKey applied to FCName, which here
  // reverses the text.
  IndexDeclaration sorted{"FCSort", {}};
  sorted.sortKeysOf = "FCName";
  sorted.sortKey = [](std::string_view name) { return std::string(name.rbegin(), name.rend()); };
  t.addIndex(sorted);
  // A table written after ListFC puts the bytes that follow the deferred table into the comparison
  // as well.
  declaration.addTable("Tail", {{"Data", FieldKind::kText}}).addRowInOrder({"<after/>"});
  return declaration;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  // Reads the whole file in binary mode.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoreWriter, TablesMadeWhenWrittenGiveTheBytesOfTablesHeldWhole) {
  const std::vector<unsigned char> whole = writeStore(namesTable(false));
  EXPECT_EQ(writeStore(namesTable(true)), whole);
  // Written into a file through its mapping, the same bytes again, and no more.
  const testing::TempFile file;
  writeStoreFile(namesTable(true), file.path());
  // The file must equal the in-memory bytes exactly, with nothing left over after them.
  EXPECT_EQ(fileBytes(file.path()), whole);
  writeStoreFile(makeSyntheticStore({.rows = 2000, .seed = 5}), file.path());
  EXPECT_EQ(fileBytes(file.path()), writeStore(makeSyntheticStore({.rows = 2000, .seed = 5})));

  StoreDeclaration declaration;
  TableDeclaration& t =
      declaration.addDeferredTable("Short", {{"Data", FieldKind::kText}}, 2,
                                   [](TableDeclaration& rows) { rows.addRowInOrder({"x"}); });
  // Adding a row to a deferred table outside its fill function is refused, and the message counts
  // from row 0.
  EXPECT_EQ(errorOf([&] { t.addRowInOrder({"y"}); }),
            "table \"Short\", row 0: the table's rows are made when it is written");
  // fill makes 1 row where 2 were declared, so the write fails.
  EXPECT_EQ(errorOf([&] { writeStore(declaration); }),
            "table \"Short\": declared with 2 rows, its rows came to 1");
}

TEST(StoreWriter, BadDeclarationsAreRefusedSayingWhereAndWhy) {
  struct Case {
    const char* what;
    std::function<void(StoreDeclaration&)> declare;
    std::vector<std::string> fragments;
  };
  const auto demo = [](StoreDeclaration& s) -> TableDeclaration& {
    return s.addTable("Demo", {{"Name", FieldKind::kText},
                               {"Ref", FieldKind::kReference},
                               {"Count", FieldKind::kU16},
                               {"Kind", FieldKind::kCharacter},
                               {"Image", FieldKind::kBytes}});
  };
  const auto goodRow = [](TableDeclaration& t) {
    t.addRowInOrder({"a", "", 1, 'D', Value::bytes("")});
  };
  // Each case declares into a fresh StoreDeclaration, and every fragment must appear in the
  // message of the ovException thrown.
  const Case cases[] = {
      {"unknown field",
       [&](StoreDeclaration& s) {
         demo(s).addRow({{"Nmae", "a"}});
       },
       {"table \"Demo\", row 0, field \"Nmae\"", "no such field"}},
      {"missing value",
       [&](StoreDeclaration& s) {
         TableDeclaration& t = demo(s);
         // One good row first, so the failing row is reported as row 1.
         goodRow(t);
         t.addRow({{"Name", "a"}, {"Ref", ""}, {"Count", 1}, {"Kind", 'D'}});
       },
       {"table \"Demo\", row 1, field \"Image\"", "missing value"}},
      {"wrong kind",
       [&](StoreDeclaration& s) {
         demo(s).addRowInOrder({"a", "", "1", 'D', Value::bytes("")});
       },
       {"row 0, field \"Count\"", "expected u16, got a text"}},
      {"bytes given as a text",
       [&](StoreDeclaration& s) {
         demo(s).addRowInOrder({"a", "", 1, 'D', "png"});
       },
       {"field \"Image\"", "expected bytes, got a text"}},
      {"bad identifier text",
       [&](StoreDeclaration& s) {
         // The lowercase hex digits make the identifier fail with "Bad GUID value." rather than a
         // format error.
         demo(s).addRowInOrder(
             {"a", "{0a1b2c3d-0000-0000-0000-000000000000}", 1, 'D', Value::bytes("")});
       },
       {"field \"Ref\"", "bad identifier", "Bad GUID value."}},
      {"number out of range",
       [&](StoreDeclaration& s) {
         // 65536 is one more than the largest u16, 65535.
         demo(s).addRowInOrder({"a", "", 65536, 'D', Value::bytes("")});
       },
       {"field \"Count\"", "65536 is out of range for u16"}},
      {"character of two bytes",
       [&](StoreDeclaration& s) {
         demo(s).addRowInOrder({"a", "", 1, "DF", Value::bytes("")});
       },
       {"field \"Kind\"", "one character"}},
      {"too few values",
       [&](StoreDeclaration& s) { demo(s).addRowInOrder({"a"}); },
       {"table \"Demo\", row 0", "1 values for 5 fields"}},
      {"duplicate table",
       [&](StoreDeclaration& s) {
         demo(s);
         demo(s);
       },
       {"duplicate table \"Demo\""}},
      {"duplicate field",
       [](StoreDeclaration& s) {
         s.addTable("T", {{"A", FieldKind::kText}, {"A", FieldKind::kU32}});
       },
       {"table \"T\"", "duplicate field \"A\""}},
      {"field names that collide once cut",
       [](StoreDeclaration& s) {
         // Both names cut to "ImgHeigh", so the table is refused even though the full names
         // differ.
         s.addTable("T", {{"ImgHeight1", FieldKind::kU32}, {"ImgHeight2", FieldKind::kU32}});
       },
       {"table \"T\"", "\"ImgHeight1\" and \"ImgHeight2\" are both stored as \"ImgHeigh\""}},
      {"table names that collide once cut",
       [](StoreDeclaration& s) {
         s.addTable("CnImageComplete", {});
         s.addTable("CnImageCache", {});
       },
       {"\"CnImageComplete\" and \"CnImageCache\" are both stored as \"CnImageC\""}},
      {"duplicate index",
       [&](StoreDeclaration& s) {
         demo(s).addIndex({"Name", {"Name"}}).addIndex({"Name", {"Ref"}});
       },
       {"table \"Demo\"", "duplicate index \"Name\""}},
      {"index key that is not a field",
       [&](StoreDeclaration& s) {
         demo(s).addIndex({"ByRef", {"Reference"}});
       },
       {"table \"Demo\", index \"ByRef\"", "key \"Reference\" is not a field"}},
      {"raw key that is not a text",
       [&](StoreDeclaration& s) {
         demo(s).addIndex({"Ref", {"Ref"}, {"Ref"}});
       },
       {"index \"Ref\"", "raw field \"Ref\" is not a text"}},
      {"byte strings as a key",
       [&](StoreDeclaration& s) {
         demo(s).addIndex({"Image", {"Image"}});
       },
       {"index \"Image\"", "key \"Image\" holds bytes"}},
      {"empty name", [](StoreDeclaration& s) { s.addTable("", {}); }, {"empty name"}},
      {"name with a blank",
       [](StoreDeclaration& s) {
         s.addTable("T", {{"My Field", FieldKind::kText}});
       },
       {"table \"T\"", "\"My Field\"", "not printable ASCII"}},
      {"release date that does not exist",
       [](StoreDeclaration& s) {
         // 2023 is not a leap year.
         s.setRelease({2023, 2, 29});
       },
       {"release date 2023-2-29 does not exist"}},
  };
  for (const Case& c : cases) {
    StoreDeclaration declaration;
    const std::string message = errorOf([&] { c.declare(declaration); });
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(message.find(fragment), std::string::npos)
          << c.what << ": \"" << message << "\" lacks \"" << fragment << "\"";
    }
  }
}

TEST(StoreWriter, RefusedRowLeavesTheTableAsItWas) {
  StoreDeclaration declaration;
  TableDeclaration& t =
      declaration.addTable("T", {{"Name", FieldKind::kText}, {"Ref", FieldKind::kReference}});
  t.addRowInOrder({"first", ""});
  // The name is taken into the table's value pool before the identifier fails.
  EXPECT_NE(errorOf([&] { t.addRowInOrder({"lost", "{bad}"}); }), "(no error)");
  EXPECT_NE(errorOf([&] { t.addRow({{"Name", "lost too"}, {"Ref", "{bad}"}}); }), "(no error)");
  t.addRowInOrder({"second", "{00000000-0000-0000-0000-0000000000AB}"});
  ASSERT_EQ(t.rowCount(), 2u);

  const Opened s(declaration);
  const ovTable table = s.db.table("T");
  // Row 1 is "second": neither refused row took a place in the table.
  EXPECT_EQ(table.row(1).field("Name").asText(), "second");
  EXPECT_EQ(table.row(1).field("Ref").asGUID().toText(), "{00000000-0000-0000-0000-0000000000AB}");
}

TEST(StoreWriter, StoreBeyondTheSizeLimitIsRefusedNamingWhatWasBeingWritten) {
  StoreDeclaration declaration;
  TableDeclaration& t = declaration.addTable("Big", {{"Data", FieldKind::kText}});
  for (int i = 0; i < 100; ++i)
    t.addRowInOrder({std::string(100, 'x')});
  WriteOptions options;
  options.sizeLimit = 5000;
  const std::string message = errorOf([&] { writeStore(declaration, options); });
  EXPECT_NE(message.find("store too large"), std::string::npos) << message;
  // The message names the table that was being written when the limit was passed.
  EXPECT_NE(message.find("table Big"), std::string::npos) << message;
  options.sizeLimit = 20000;
  EXPECT_EQ(errorOf([&] { writeStore(declaration, options); }), "(no error)");
}

TEST(StoreWriter, FileIsReplacedWholeOrNotAtAll) {
  // A folder of its own: other tests make and remove files in the shared one at the same time.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorvel-replace-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "store.qvs").string();
  writeStoreFile(catalogue(), path);
  ovDatabase db;
  db.openDatabase(path);
  EXPECT_EQ(db.releaseDate(), (ReleaseDate{2024, 2, 29}));
  db.closeDatabase();

  const auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(dir),
                         std::filesystem::directory_iterator());
  };
  writeStoreFile(StoreDeclaration({2025, 1, 31}), path);
  // After the file is replaced, the folder must hold only the store file itself.
  EXPECT_EQ(entries(), 1) << "the temporary file was left behind";
  db.openDatabase(path);
  EXPECT_EQ(db.releaseDate(), (ReleaseDate{2025, 1, 31}));
  db.closeDatabase();

  const std::string message =
      errorOf([&] { writeStoreFile(catalogue(), (dir / "no-such-folder" / "x.qvs").string()); });
  EXPECT_NE(message.find("cannot write"), std::string::npos) << message;

  // A store that outgrows its limit while being written into the file leaves the old one.
  WriteOptions small;
  // 600 bytes are too few for the catalogue, so the limit is passed while the file is being
  // written.
  small.sizeLimit = 600;
  const std::string tooLarge = errorOf([&] { writeStoreFile(catalogue(), path, small); });
  EXPECT_NE(tooLarge.find("store too large"), std::string::npos) << tooLarge;
  EXPECT_EQ(entries(), 1) << "the temporary file was left behind";
  db.openDatabase(path);
  // The file still holds the store dated 2025-01-31 that was written before the failed write.
  EXPECT_EQ(db.releaseDate(), (ReleaseDate{2025, 1, 31}));
  db.closeDatabase();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
