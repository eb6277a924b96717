/*
 * Checks that parseStoreSource turns a JSON store source into a declaration that writeStore makes
 * into a readable store, and that bad sources fail with an ovException whose message names the
 * file and the place. Opened writes a declaration and opens the resulting bytes in memory through
 * ovDatabase. sourceError runs the parser and returns its error text. The tests read back every
 * field kind, bytes taken from base64 and from a file, and an index with raw and carried fields;
 * then they run a list of bad sources; then they read the bundled example source.
 */
#include "tools/store/store_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/range.h"
#include "tools/store/store_writer.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::storewriter {
namespace {

// Keeps the written bytes together with the database opened over them, so that the bytes last as
// long as the object.
struct Opened {
  explicit Opened(const StoreDeclaration& declaration) : bytes(writeStore(declaration)) {
    db.openMemory(bytes);
  }
  // Declared before db, so the bytes are filled before openMemory reads them and are destroyed
  // only after db.
  std::vector<unsigned char> bytes;
  ovDatabase db;
};

// Returns the message of the ovException the parse throws, or "(no error)" when the parse
// succeeds; exceptions of other types pass through to the test. "test.json" is the name the
// messages start with, and dir is where "file" values are looked up.
std::string sourceError(const std::string& text, const std::filesystem::path& dir = ".") {
  try {
    parseStoreSource(text, "test.json", dir);
  } catch (const ovException& e) {
    return e.message();
  }
  return "(no error)";
}

TEST(StoreSource, SourceDeclaresTablesRowsAndIndices) {
  // The source names this file only by its file name, so the parser finds it through the directory
  // passed to parseStoreSource below.
  const testing::TempFile image = testing::writeTempBytes("\x89PNG\r\n", ".png");
  const std::filesystem::path imagePath(image.path());
  // A row may be an object keyed by field name or an array in field order. The second row uses the
  // array form, with a bytes value read from a file.
  const std::string source = R"({
    "comment": "two tables",
    "release": "2013-05-27",
    "tables": [
      {"name": "CnImageComplete",
       "fields": [{"name": "ImgRef", "kind": "reference"}, {"name": "Image", "kind": "bytes"},
                  {"name": "ImgWidth", "kind": "u16"}, {"name": "ImgColor", "kind": "u32"},
                  {"name": "Kind", "kind": "character"}, {"name": "ImgName", "kind": "text"}],
       "rows": [
         {"ImgRef": "{1A000000-0000-0000-0000-000000000001}", "Image": {"base64": "aGVs bG8="},
          "ImgWidth": 65535, "ImgColor": 4294967295, "Kind": "D", "ImgName": "Logo"},
         ["{1A000000-0000-0000-0000-000000000002}", {"file": ")" +
                             imagePath.filename().string() + R"("}, 0, 0, "F", "Bar"]
       ],
       "indices": [{"name": "ImgName", "keys": ["ImgName"], "raw": ["ImgName"],
                    "carry": ["ImgRef"]}]},
      {"name": "Empty", "fields": []}
    ]})";
  const Opened s(parseStoreSource(source, "test.json", imagePath.parent_path()));

  EXPECT_EQ(s.db.releaseDate(), (ReleaseDate{2013, 5, 27}));
  // The table was declared as "CnImageComplete", and names are stored cut to eight bytes.
  const ovTable images = s.db.table("CnImageC");
  ASSERT_EQ(images.rowCount(), 2u);
  const ovRecord logo = images.row(0);
  EXPECT_EQ(logo.field("ImgRef").asGUID().toText(), "{1A000000-0000-0000-0000-000000000001}");
  // The base64 text holds a blank, yet it still reads back as the five bytes checked here.
  EXPECT_EQ(logo.field("Image").asBinary(), (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(logo.field("ImgWidth").asNumber(), 65535u);
  EXPECT_EQ(logo.field("ImgColor").asNumber(), 4294967295u);
  EXPECT_EQ(logo.field("Kind").asChar(), 'D');
  // These are the bytes of the temporary file, found relative to the directory given to the
  // parser.
  EXPECT_EQ(images.row(1).field("Image").asBinary(),
            (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n'}));

  // A raw key keeps its case, and the carried identifier rides along in the index row.
  const ovRange bar = images.index("ImgName").fullRange().searchText("ImgName", "Bar", false, true);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar.at(0).field("ImgRef").asGUID().toText(), "{1A000000-0000-0000-0000-000000000002}");
  // A table with no fields and no rows is still written and can be found by its name.
  EXPECT_EQ(s.db.table("Empty").rowCount(), 0u);
}

TEST(StoreSource, BadSourcesAreRefusedSayingWhere) {
  const std::string head = R"({"release": "2013-05-27", "tables": [)";
  const std::string fields =
      R"("fields": [{"name": "A", "kind": "text"}, {"name": "R", "kind": "reference"},
                    {"name": "N", "kind": "u32"}, {"name": "B", "kind": "bytes"}])";
  // Builds a source with one table "T" of the four fields above. rows goes into the table's rows
  // array, and more is appended inside the table object, which is how the index cases add
  // "indices".
  const auto table = [&](const std::string& rows, const std::string& more = "") {
    return head + R"({"name": "T", )" + fields + R"(, "rows": [)" + rows + "]" + more + "}]}";
  };
  // A row that is valid for A, R, N and B; the empty reference text is accepted. The last check of
  // the test shows that it passes alone, so each case below fails only for the reason it names.
  const std::string good = R"(["x", "", 1, {"base64": ""}])";
  struct Case {
    std::string source;
    std::vector<std::string> fragments;
  };
  // head is 37 characters long, so in the first case the "}" that closes the open tables array
  // stands at column 38. In the second case the comma after "[" on the third line of the text
  // stands at column 14. Each message need only contain its fragments, whatever text surrounds
  // them.
  const Case cases[] = {
      {head + "}", {"test.json: invalid JSON", "line 1, column 38"}},
      {"{\n  \"release\": \"2013-05-27\",\n  \"tables\": [,]\n}",
       {"invalid JSON", "line 3, column 14"}},
      {R"({"tables": []})", {"test.json: top level: missing \"release\""}},
      {R"({"release": "2013/05/27", "tables": []})",
       {"\"release\": expected a date \"YYYY-MM-DD\", got \"2013/05/27\""}},
      {R"({"release": "2013-02-30", "tables": []})", {"release date 2013-2-30 does not exist"}},
      {R"({"release": "2013-05-27", "tabels": []})", {"top level: unknown key \"tabels\""}},
      {head + R"({"fields": []}]})", {"tables[0]: missing \"name\""}},
      {head + R"({"name": "T", "fields": [{"name": "A", "kind": "txt"}]}]})",
       {"table \"T\", field \"A\": unknown kind \"txt\""}},
      {table(good + R"(, {"A": "x", "Z": 1})"), {"table \"T\", row 1, field \"Z\": no such field"}},
      {table(R"({"A": "x", "R": "", "B": {"base64": ""}})"),
       {"table \"T\", row 0, field \"N\": missing value"}},
      {table(R"([7, "", 1, {"base64": ""}])"),
       {"table \"T\", row 0, field \"A\": expected a string, got a number"}},
      {table(R"(["x", "{xyz}", 1, {"base64": ""}])"),
       {"row 0, field \"R\": bad identifier \"{xyz}\": Bad GUID format."}},
      {table(R"(["x", "", 1.5, {"base64": ""}])"),
       {"field \"N\": expected a whole number, got a fractional number"}},
      {table(R"(["x", "", -1, {"base64": ""}])"), {"field \"N\": -1 is out of range for u32"}},
      {table(R"(["x", ""])"), {"table \"T\", row 0: 2 values for 4 fields"}},
      {table(R"(["x", "", 1, "aGVsbG8="])"), {"field \"B\": expected {\"base64\""}},
      {table(R"(["x", "", 1, {"base64": "a"}])"), {"field \"B\": bad base64 text"}},
      {table(R"(["x", "", 1, {"file": "no-such-image.png"}])"),
       {"field \"B\": cannot read file \"no-such-image.png\""}},
      {table(R"({"A": "x", "A": "y"})"), {"the key \"A\" appears twice"}},
      {table(good, R"(, "indices": [{"name": "X", "keys": ["Z"]}])"),
       {"table \"T\", index \"X\": key \"Z\" is not a field"}},
      {table(good, R"(, "indices": [{"name": "X", "keys": ["A"], "rwa": ["A"]}])"),
       {"table \"T\", index \"X\": unknown key \"rwa\""}},
      {head + R"({"name": "T", "fields": []}, {"name": "T", "fields": []}]})",
       {"test.json: store: duplicate table \"T\""}},
  };
  for (const Case& c : cases) {
    const std::string message = sourceError(c.source);
    for (const std::string& fragment : c.fragments) {
      // On failure the output shows the source, the whole message and the fragment it lacks.
      EXPECT_NE(message.find(fragment), std::string::npos)
          << c.source << "\n  gave \"" << message << "\"\n  which lacks \"" << fragment << "\"";
    }
  }
  EXPECT_EQ(sourceError(table(good)), "(no error)");
}

TEST(StoreSource, BundledExampleHoldsItsHeaderAndTheDemoTable) {
  // Writes and opens the example source at the path that QUORVEL_EXAMPLE_SOURCE names.
  const Opened s(readStoreSource(QUORVEL_EXAMPLE_SOURCE));

  // The header fragment opens the Datafile element and leaves it open.
  const std::string header = s.db.table("Datafile").row(0).field("Datafile").asText();
  EXPECT_TRUE(header.starts_with("<Datafile buildID=\"example-0001\"")) << header;
  EXPECT_NE(header.find("<Language code=\"en\"/>"), std::string::npos) << header;
  EXPECT_NE(header.find("not for clinical use"), std::string::npos) << header;
  EXPECT_EQ(header.find("</Datafile>"), std::string::npos) << header;

  const ovTable demo = s.db.table("Demo");
  const ovRange alpha =
      demo.index("DemoName").fullRange().searchText("DemoName", "alpha", false, false);
  ASSERT_EQ(alpha.size(), 1u);
  // recordOf maps the index row back to its table row, and "alpha" is table record 1.
  EXPECT_EQ(demo.recordOf(alpha.at(0)).number(), 1u);

  const ovTable molecules = s.db.table("ListMol");
  const ovRange warfarin =
      molecules.index("MolName").fullRange().searchText("MolName", "WARFARIN", false, false);
  ASSERT_EQ(warfarin.size(), 1u);
  // The identifier is read from the table row that recordOf reaches, not from the index row.
  EXPECT_EQ(molecules.recordOf(warfarin.at(0)).field("MolRef").asGUID().toText(),
            "{30000000-0000-0000-0000-000000000002}");
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
