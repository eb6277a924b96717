// Checking stores against the clinical schema: a complete store passes, and each way of breaking
// it is reported with the table, index, field and row it concerns.
#include "tools/store/schema_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collation/collation_key.h"
#include "store/database.h"
#include "tools/store/store_writer.h"

namespace Quorvel_v4::storewriter {
namespace {

const ClinicalSchema& schema() {
  return ClinicalSchema::builtIn();
}

// Rows of the few tables the checks below look at row by row; every other table stays empty.
void addRows(TableDeclaration& t) {
  const std::string name = t.name();
  // The header names a language, so the header check passes.
  if (name == "Datafile") {
    t.addRow({{"Datafile",
               "<Datafile buildID=\"check\"><Languages><Language code=\"en\"/>"
               "</Languages>"}});
  } else if (name == "ListMol") {
    // Five molecules get references ending 1 to 5 in insertion order, but their names are
    // unsorted. For example, Aspirin is table row 1 and Ibuprofen is table row 4, so the name
    // index orders rows differently from the table.
    const char* names[] = {"Warfarin", "Aspirin", "Paracetamol", "Zopiclone", "Ibuprofen"};
    for (int i = 0; i < 5; ++i) {
      // Appending the single digit i + 1 keeps the reference at its fixed width only while i stays
      // below 9.
      const std::string ref = "{01000000-0000-0000-0000-00000000000" + std::to_string(i + 1) + "}";
      t.addRow({{"MolRef", ref}, {"MolName", names[i]}, {"Data", "<Molecule/>"}});
    }
  } else if (name == "ListRou") {
    // In descending reference order, so that the reference index orders them otherwise.
    const char* names[] = {"oral", "intravenous", "topical"};
    for (int i = 0; i < 3; ++i) {
      // 3 - i gives references ending 3, 2, 1 for oral, intravenous and topical.
      const std::string ref = "{02000000-0000-0000-0000-00000000000" + std::to_string(3 - i) + "}";
      t.addRow({{"RouName", names[i]}, {"RouRef", ref}});
    }
  } else if (name == "Lookups") {
    // Entity values with capitals, so folding them would change them, as the raw-key breakage
    // shows.
    t.addRow({{"Entity", "Unit"}, {"Data", "<Unit/>"}});
    t.addRow({{"Entity", "Form"}, {"Data", "<Form/>"}});
  }
}

// How one test breaks the complete store.
struct Breakage {
  // The table whose usual declaration is replaced by `declare` (which may declare nothing).
  std::string table;
  // The default declares nothing, so a breakage that only names a table leaves that table out of
  // the store.
  std::function<void(StoreDeclaration&)> declare = [](StoreDeclaration&) {};
  // Edits the written bytes; `db` is open on them.
  std::function<void(const ovDatabase& db, std::vector<unsigned char>& bytes)> patch = {};
  // A second table that `declare` replaces.
  std::string alsoTable = {};
};

// The schema's declaration of `name`, changed by `edit`, with the usual rows.
std::function<void(StoreDeclaration&)> declareEdited(const std::string& name,
                                                     std::function<void(SchemaTable&)> edit) {
  // The schema's table is copied before editing, so the built-in schema is never changed. `name`
  // must exist in the schema, because find's result is dereferenced.
  return [=](StoreDeclaration& s) {
    SchemaTable t = *schema().find(name);
    edit(t);
    addRows(declareSchemaTable(s, t));
  };
}

// Declares every table of the role with the usual rows. The breakage may replace its `table` and
// skip `alsoTable`. The store is then written, and a patch may edit the bytes with a database
// opened on them.
std::vector<unsigned char> storeBytes(StoreRole role, const Breakage& breakage = {}) {
  StoreDeclaration declaration({2024, 6, 1});
  for (const SchemaTable& t : schema().tables()) {
    if (t.role != role) continue;
    // Breakages that only patch bytes pass an empty table name, so every table gets its usual
    // declaration.
    if (t.isNamed(breakage.table)) {
      breakage.declare(declaration);
    } else if (!t.isNamed(breakage.alsoTable)) {
      addRows(declareSchemaTable(declaration, t));
    }
  }
  std::vector<unsigned char> bytes = writeStore(declaration);
  if (breakage.patch) {
    ovDatabase db;
    db.openMemory(bytes);
    breakage.patch(db, bytes);
  }
  return bytes;
}

// Opens the bytes and returns the check's fault lines for the given role, in the order reported.
std::vector<std::string> faultsOf(const std::vector<unsigned char>& bytes, StoreRole role) {
  ovDatabase db;
  db.openMemory(bytes);
  return checkStore(db, schema(), role);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// File offset of index row `row` of `table`.`index`.
uint64_t indexRow(const ovDatabase& db, const char* table, const char* index, uint32_t row) {
  const ovTable t = db.table(table).index(index);
  // Index rows are fixed-size and contiguous from the rows address. For example, row 2 with
  // 12-byte rows starts 24 bytes past it.
  return t.rowsAddress() + uint64_t{row} * t.rowSize();
}

void setRecord(const ovDatabase& db, std::vector<unsigned char>& bytes, const char* table,
               const char* index, uint32_t row, uint32_t record) {
  // The first member of an index row is the table record number. It is written little-endian over
  // its inline size, so 77 in a 2-byte member becomes the bytes 77, 0.
  const uint32_t size = db.table(table).index(index).rowType().memberType(0).inlineSize();
  const uint64_t at = indexRow(db, table, index, row);
  for (uint32_t i = 0; i < size; ++i)
    bytes[at + i] = static_cast<unsigned char>(record >> (8 * i));
}

uint32_t recordAt(const ovDatabase& db, const char* table, const char* index, uint32_t row) {
  // Reads back the record number that index row `row` points at.
  return db.table(table).index(index).row(row).fieldAt(0).asNumber();
}

// Settings that make ListMol's name index a collation index, with a second one for pinyin.
void declareSettings(StoreDeclaration& s, const std::string& text) {
  s.addTable("S_TabSet", {{"ListMol", FieldKind::kText}}).addRow({{"ListMol", text}});
}
// Makes MolName a standard collation index and MolPinyi a pinyin one whose parent is MolName.
const char* const kMoleculeSettings =
    "<TableSettings collation=\"standard\" language=\"en\">"
    "<CollationIndex collation=\"standard\" name=\"MolName\"/>"
    "<CollationIndex collation=\"pinyin\" name=\"MolPinyi\" parent=\"MolName\"/>"
    "</TableSettings>";

// ListMol whose name index and a pinyin index hold collation keys, made by the writer, and the
// names after them (none with `carryName` false).
void declareCollatedMolecules(StoreDeclaration& s, bool carryName = true) {
  SchemaTable t = *schema().find("ListMol");
  // Drops the schema's last index, the plain MolName index, so the collated one declared below
  // takes its place.
  t.indices.pop_back();
  TableDeclaration& table = declareSchemaTable(s, t);
  for (const char* collation : {"standard", "pinyin"}) {
    // `collation` is a C string, so it is compared through std::string to pick the index name.
    IndexDeclaration index{collation == std::string("standard") ? "MolName" : "MolPinyi", {}};
    if (carryName) index.carry = {"MolName"};
    // The writer fills each index row's key from the row's MolName through sortKey.
    index.sortKeysOf = "MolName";
    // `collation` is captured by value because the lambda is called after this loop iteration
    // ends.
    index.sortKey = [collation](std::string_view name) {
      return std::string(sortKey("en", collation, name));
    };
    table.addIndex(std::move(index));
  }
  addRows(table);
}

// The same with keys of its own making, which only sort.
void declareMoleculesWithMadeUpKeys(StoreDeclaration& s) {
  SchemaTable t = *schema().find("ListMol");
  t.fields.push_back({"SortKeys", FieldKind::kText});
  // The name index is keyed on the new SortKeys field instead of on the name.
  t.indices[1] = {"MolName", {"SortKeys"}, {"SortKeys"}, {"MolName"}};
  TableDeclaration& table = declareSchemaTable(s, t);
  table.addIndex({"MolPinyi", {"SortKeys"}, {"SortKeys"}, {"MolName"}});
  // One row whose SortKeys bytes are set by hand rather than derived from "Warfarin", so both
  // collation indices fail the key check for row 0.
  table.addRow({{"MolRef", "{01000000-0000-0000-0000-000000000001}"},
                {"MolName", "Warfarin"},
                {"Data", "<Molecule/>"},
                {"SortKeys", "\x50\x2A"}});
}

TEST(SchemaCheck, CompleteStoresPassAsTheirRole) {
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kDataFile), StoreRole::kDataFile)), "");
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kCustomizing), StoreRole::kCustomizing)), "");
  // Optional tables may be absent, and the image table may use its other name.
  const Breakage withoutOptional{"IntD2P"};
  EXPECT_EQ(
      joined(faultsOf(storeBytes(StoreRole::kDataFile, withoutOptional), StoreRole::kDataFile)),
      "");
  // The image table is declared under CnImage, its other name, instead of CnImageC.
  const Breakage imagesUnderTheirOtherName{"CnImageC", [](StoreDeclaration& s) {
                                             declareSchemaTable(s, *schema().find("CnImageC"), {},
                                                                "CnImage");
                                           }};
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kDataFile, imagesUnderTheirOtherName),
                            StoreRole::kDataFile)),
            "");
  // A name index that collation settings name holds collation keys instead of names.
  const Breakage collated{.table = "ListMol",
                          .declare =
                              [](StoreDeclaration& s) {
                                // The settings go into S_TabSet, which is why that table is named
                                // as alsoTable.
                                declareCollatedMolecules(s);
                                declareSettings(s, kMoleculeSettings);
                              },
                          .alsoTable = "S_TabSet"};
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kDataFile, collated), StoreRole::kDataFile)), "");
  // An index may lack a field that readers take from its rows only when it is there.
  const Breakage withoutOptionalCarry{"ListProd", declareEdited("ListProd", [](SchemaTable& t) {
                                        // With no optional carried fields, each index still holds
                                        // everything readers always take from it.
                                        for (SchemaIndex& index : t.indices)
                                          index.optionalCarry.clear();
                                      })};
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kDataFile, withoutOptionalCarry),
                            StoreRole::kDataFile)),
            "");
}

TEST(SchemaCheck, OptionalIndexMayBeMissingButIsCheckedInFullWhenThere) {
  {
    const std::vector<unsigned char> bytes = storeBytes(StoreRole::kDataFile);
    ovDatabase db;
    db.openMemory(bytes);
    // The builder makes optional indices too, so a store missing one is made only by editing the
    // declaration.
    const std::optional<ovTable> built = db.table("ListRou").findIndex("RouRef");
    ASSERT_TRUE(built.has_value()) << "the builder makes optional indices too";
    // RouRef holds one row per route, three in all.
    EXPECT_EQ(built->rowCount(), 3u);
  }
  struct Case {
    std::string what;
    Breakage breakage;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"as the builder makes it", {}, {}},
      {"missing",
       {"ListRou", declareEdited("ListRou",
                                 [](SchemaTable& t) {
                                   std::erase_if(t.indices, [](const SchemaIndex& x) {
                                     return x.name == "RouRef";
                                   });
                                 })},
       {}},
      {"rows out of order",
       {"", [](StoreDeclaration&) {},
        [](const ovDatabase& db, std::vector<unsigned char>& bytes) {
          // RouRef is sorted by reference, with rows 0, 1, 2 holding references ending 1, 2, 3.
          // Swapping the bytes of rows 0 and 1 leaves 2 before 1, so row 1 sorts before row 0.
          const uint32_t size = db.table("ListRou").index("RouRef").rowSize();
          std::swap_ranges(bytes.begin() + indexRow(db, "ListRou", "RouRef", 0),
                           bytes.begin() + indexRow(db, "ListRou", "RouRef", 0) + size,
                           bytes.begin() + indexRow(db, "ListRou", "RouRef", 1));
        }},
       {"table ListRou, index \"RouRef\", row 1: sorts before row 0 by key \"RouRef\""}},
      {"keyed by the name",
       {"ListRou", declareEdited("ListRou",
                                 [](SchemaTable& t) {
                                   // RouRef keyed by RouName: the check reports the wrong key
                                   // fields rather than the resulting order.
                                   for (SchemaIndex& x : t.indices)
                                     if (x.name == "RouRef") x.keys = {"RouName"};
                                 })},
       {"table ListRou: index \"RouRef\": key fields are RouName; expected RouRef"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> faults =
        faultsOf(storeBytes(StoreRole::kDataFile, c.breakage), StoreRole::kDataFile);
    // Fault lines are compared joined, so order, count and wording must all match.
    EXPECT_EQ(joined(faults), joined(c.expected)) << c.what;
  }
}

TEST(SchemaCheck, DataFileCheckedAsACustomizingFileLacksBothCustomizingTables) {
  // Checked as a customizing file, a data file lacks exactly CmD2D and CmDCS. Its own data-file
  // tables are not reported.
  EXPECT_EQ(joined(faultsOf(storeBytes(StoreRole::kDataFile), StoreRole::kCustomizing)),
            "table CmD2D: missing\ntable CmDCS: missing\n");
}

TEST(SchemaCheck, EachBreakageIsReportedWhereItIs) {
  struct Case {
    std::string what;
    Breakage breakage;
    std::vector<std::string> expected;  // lines of the report, in order
  };
  const auto dropField = [](const char* table, const char* field) {
    // The table is redeclared without the field; its indices keep their declaration from the
    // schema.
    return declareEdited(table, [=](SchemaTable& t) {
      std::erase_if(t.fields, [&](const SchemaField& f) { return f.name == field; });
    });
  };
  const auto setKind = [](const char* table, const char* field, FieldKind kind) {
    // Changes only the field's kind. Any index keyed on that field also reports the wrong key
    // kind, as the reference and number cases show.
    return declareEdited(table, [=](SchemaTable& t) {
      for (SchemaField& f : t.fields)
        if (f.name == field) f.kind = kind;
    });
  };
  // Each case breaks one thing and expects the exact report. Per-row faults are listed for the
  // first three rows and the rest are counted, as the folding case with five names shows.
  const Case cases[] = {
      {"mandatory table missing", {"IntD2D"}, {"table IntD2D: missing"}},
      {"image table under neither name",
       {"CnImageC"},
       {"table CnImageC: missing (and so is CnImage)"}},
      {"field missing",
       {"ListProd", dropField("ListProd", "DetIDs")},
       {"table ListProd: missing field \"DetIDs\" (UTF8)"}},
      {"reference stored as a text",
       {"ListFC", setKind("ListFC", "FCRef", FieldKind::kText)},
       {"table ListFC: field \"FCRef\" is UTF8, expected a reference (a counted array of 16 bytes)",
        "table ListFC: index \"FCRef\": key \"FCRef\" is UTF8, expected a reference (a counted "
        "array of 16 bytes)"}},
      {"number stored as a character",
       {"IntD2P", setKind("IntD2P", "Trimester", FieldKind::kCharacter)},
       {"table IntD2P: field \"Trimester\" is cUTF8, expected a number (u16 or u32)",
        "table IntD2P: index \"ICRef\": key \"Trimester\" is cUTF8, expected a number (u16 or "
        "u32)"}},
      {"text stored as bytes",
       {"CnDoc", setKind("CnDoc", "Content", FieldKind::kBytes)},
       {"table CnDoc: field \"Content\" is BINARY, expected UTF8"}},
      {"index missing",
       {"ListMol", declareEdited("ListMol", [](SchemaTable& t) { t.indices.pop_back(); })},
       {"table ListMol: missing index \"MolName\" (keys MolName)"}},
      {"index with a key too few",
       {"ListHeaC",
        declareEdited("ListHeaC", [](SchemaTable& t) { t.indices[1].keys.pop_back(); })},
       {"table ListHeaC: index \"Code\": key fields are Code, CodeType, HeaRef; expected Code, "
        "CodeType, HeaRef, ICRef"}},
      {"index without the field readers take from it",
       {"ProdIDs", declareEdited("ProdIDs", [](SchemaTable& t) { t.indices[0].carry.clear(); })},
       {"table ProdIDs: index \"ID\": does not carry field \"ProdRef\", which readers take from "
        "its rows"}},
      {"text key stored without folding",
       {"ListMol",
        declareEdited("ListMol", [](SchemaTable& t) { t.indices[1].raw = {"MolName"}; })},
       {"table ListMol, index \"MolName\", row 0: key \"MolName\" is not folded to lower case: "
        "\"Aspirin\"",
        "table ListMol, index \"MolName\", row 1: key \"MolName\" is not folded to lower case: "
        "\"Ibuprofen\"",
        "table ListMol, index \"MolName\", row 2: key \"MolName\" is not folded to lower case: "
        "\"Paracetamol\"",
        "table ListMol, index \"MolName\": 2 more rows with keys not folded to lower case"}},
      {"raw key stored folded",
       {"Lookups", declareEdited("Lookups", [](SchemaTable& t) { t.indices[0].raw.clear(); })},
       {"table Lookups, index \"Entity\", row 0: \"Entity\" differs from table row 1",
        "table Lookups, index \"Entity\", row 1: \"Entity\" differs from table row 0"}},
      {"index rows out of order",
       {"", [](StoreDeclaration&) {},
        [](const ovDatabase& db, std::vector<unsigned char>& bytes) {
          // Swapping the first two MolRef index rows puts reference 2 before reference 1.
          const uint32_t size = db.table("ListMol").index("MolRef").rowSize();
          std::swap_ranges(bytes.begin() + indexRow(db, "ListMol", "MolRef", 0),
                           bytes.begin() + indexRow(db, "ListMol", "MolRef", 0) + size,
                           bytes.begin() + indexRow(db, "ListMol", "MolRef", 1));
        }},
       {"table ListMol, index \"MolRef\", row 1: sorts before row 0 by key \"MolRef\""}},
      {"record number past the table",
       {"", [](StoreDeclaration&) {},
        [](const ovDatabase& db, std::vector<unsigned char>& bytes) {
          // 77 is past the five ListMol rows, so the row number is reported instead of being
          // followed.
          setRecord(db, bytes, "ListMol", "MolName", 0, 77);
        }},
       {"table ListMol, index \"MolName\", row 0: $record 77 is past the table's 5 rows"}},
      {"index rows pointing at each other's table rows",
       {"", [](StoreDeclaration&) {},
        [](const ovDatabase& db, std::vector<unsigned char>& bytes) {
          // Name-index row 0 is Aspirin (table row 1) and row 1 is Ibuprofen (table row 4).
          // Swapping their record numbers makes row 0 point to table row 4 and row 1 point to
          // table row 1.
          const uint32_t first = recordAt(db, "ListMol", "MolName", 0);
          const uint32_t second = recordAt(db, "ListMol", "MolName", 1);
          setRecord(db, bytes, "ListMol", "MolName", 0, second);
          setRecord(db, bytes, "ListMol", "MolName", 1, first);
        }},
       {"table ListMol, index \"MolName\", row 0: \"MolName\" differs from table row 4",
        "table ListMol, index \"MolName\", row 1: \"MolName\" differs from table row 1"}},
      {"privilege name not the first field",
       {"Priv",
        [](StoreDeclaration& s) {
          // Priv is declared with Request as its second field (field 1) instead of its first.
          s.addTable("Priv", {{"Note", FieldKind::kText}, {"Request", FieldKind::kText}});
        }},
       {"table Priv: field \"Request\" must be the first field; it is field 1"}},
      {"header without a language",
       {"Datafile",
        [](StoreDeclaration& s) {
          // A header with a build ID but no Languages element.
          declareSchemaTable(s, *schema().find("Datafile"))
              .addRow({{"Datafile", "<Datafile buildID=\"x\">"}});
        }},
       {"table Datafile: row 0: the header names no language (a Languages element whose first "
        "entry has a code): Wrong xml data of DataFile."}},
      {"header table without rows",
       {"Datafile", [](StoreDeclaration& s) { declareSchemaTable(s, *schema().find("Datafile")); }},
       {"table Datafile: has 0 rows; readers need at least 1"}},
      {"collation settings for indices that hold names or do not exist",
       {"S_TabSet", [](StoreDeclaration& s) { declareSettings(s, kMoleculeSettings); }},
       {"table ListMol: index \"MolName\": a collation index holds \"$record\", then "
        "\"SortKeys\" (UTF8)",
        "table ListMol: missing index \"MolPinyi\", which the table's collation settings name"}},
      {"collation keys that are not those of the names",
       {.table = "ListMol",
        .declare =
            [](StoreDeclaration& s) {
              // The keys sort, but they are not the collation keys of the names.
              declareMoleculesWithMadeUpKeys(s);
              declareSettings(s, kMoleculeSettings);
            },
        .alsoTable = "S_TabSet"},
       {"table ListMol, index \"MolName\", row 0: \"SortKeys\" is not the standard collation key "
        "of \"MolName\" \"Warfarin\" in table row 0",
        "table ListMol, index \"MolPinyi\", row 0: \"SortKeys\" is not the pinyin collation key "
        "of \"MolName\" \"Warfarin\" in table row 0"}},
      {"collation indices without the name after their keys",
       {.table = "ListMol",
        .declare =
            [](StoreDeclaration& s) {
              // The collation indices are built without MolName after their keys.
              declareCollatedMolecules(s, false);
              declareSettings(s, kMoleculeSettings);
            },
        .alsoTable = "S_TabSet"},
       {"table ListMol: index \"MolName\": does not carry the name field \"MolName\" right after "
        "\"SortKeys\", so lists of its rows are sorted by the bytes of the names instead of "
        "coming in the collation's order",
        "table ListMol: index \"MolPinyi\": does not carry the name field \"MolName\" right "
        "after \"SortKeys\", so lists of its rows are sorted by the bytes of the names instead "
        "of coming in the collation's order"}},
      {"settings the engine cannot use",
       {"S_TabSet", [](StoreDeclaration& s) { declareSettings(s, "<TableSetting/>"); }},
       {"table S_TabSet: field \"ListMol\": row 0 holds no valid table settings, so the table is "
        "searched in byte order"}},
      {"settings field that is no text",
       {"S_TabSet",
        [](StoreDeclaration& s) {
          // The settings field is declared as a number, so its kind is reported before its content
          // is read.
          s.addTable("S_TabSet", {{"ListMol", FieldKind::kU32}});
        }},
       {"table S_TabSet: field \"ListMol\" is u32, expected UTF8"}},
  };
  // Each case builds its own store from scratch, so the breakages do not affect each other.
  for (const Case& c : cases) {
    const std::vector<std::string> faults =
        faultsOf(storeBytes(StoreRole::kDataFile, c.breakage), StoreRole::kDataFile);
    EXPECT_EQ(joined(faults), joined(c.expected)) << c.what;
  }
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
