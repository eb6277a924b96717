// The clinical schema as the store builder knows it, and sources that name its tables.
#include "tools/store/clinical_schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collation/collation_key.h"
#include "collation/collation_settings.h"
#include "store/database.h"
#include "store/range.h"
#include "support/ov_exception.h"
#include "tools/store/store_source.h"
#include "tools/store/store_writer.h"

namespace Quorvel_v4::storewriter {
namespace {

// Joins the row type's member names with single spaces in stored order, so one string comparison
// checks both the field set and its order.
std::string fieldList(const ovTable& table) {
  std::string out;
  for (uint32_t i = 0; i < table.rowType().memberCount(); ++i)
    out += (out.empty() ? "" : " ") + std::string(table.rowType().memberName(i).text());
  return out;
}

// Wraps the given table texts in a source document and parses it, returning the ovException
// message. When parsing succeeds it returns "(no error)", which holds none of the expected
// fragments, so the case fails.
std::string sourceError(const std::string& tables) {
  try {
    parseStoreSource(R"({"release": "2024-06-01", "tables": [)" + tables + "]}", "test.json", ".");
  } catch (const ovException& e) {
    return e.message();
  }
  return "(no error)";
}

TEST(ClinicalSchema, TablesAreFoundByStoredLongAndAlternativeNames) {
  struct Case {
    std::string asked;
    std::string found;  // empty: not in the schema
  };
  // A table is found by its stored eight-byte name, by a longer name cut to eight bytes, or by
  // another accepted name such as CnImage. Lookup is case-sensitive, so "listprod" is not found.
  const Case cases[] = {
      {"ListProd", "ListProd"},
      {"IntD2WOCBA", "IntD2WOC"},
      {"CnImageComplete", "CnImageC"},
      {"CnImage", "CnImageC"},
      {"Frequency", "Frequenc"},
      {"listprod", ""},
      {"Demo", ""},
  };
  const ClinicalSchema& schema = ClinicalSchema::builtIn();
  for (const Case& c : cases) {
    const SchemaTable* t = schema.find(c.asked);
    EXPECT_EQ(t == nullptr ? "" : t->name, c.found) << c.asked;
  }
  const SchemaTable* cm = schema.find("CmD2D");
  ASSERT_NE(cm, nullptr);
  // CmD2D belongs to a customizing store, not to the data file.
  EXPECT_EQ(cm->role, StoreRole::kCustomizing);
  const SchemaTable* heac = schema.find("ListHeaC");
  ASSERT_NE(heac, nullptr);
  ASSERT_EQ(heac->indices.size(), 2u);
  // The second index of ListHeaC has four keys. Among them CodeType is marked raw and HeaRef is
  // not.
  EXPECT_EQ(heac->indices[1].keys,
            (std::vector<std::string>{"Code", "CodeType", "HeaRef", "ICRef"}));
  EXPECT_TRUE(heac->indices[1].isRaw("CodeType"));
  EXPECT_FALSE(heac->indices[1].isRaw("HeaRef"));
}

TEST(ClinicalSchema, FaultySchemaTextsAreRefusedNamingTheTable) {
  struct Case {
    std::string table;
    std::string message;
  };
  // Each case holds one fault: an unknown kind, an index key that is not a field (whether the
  // index is optional or not), an optional field used as a key, a non-boolean "optional", a
  // closedBy naming a field that does not close, XML declared on a non-text field, an unknown
  // table key, and two names that cut to the same eight bytes.
  const Case cases[] = {
      {R"({"name": "T", "fields": [{"name": "A", "kind": "float"}]})",
       "table \"T\", field \"A\": unknown kind \"float\""},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "text"}],
           "indices": [{"name": "B", "keys": ["B"]}]})",
       "schema.json: table \"T\", index \"B\": key \"B\" is not a field"},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "text", "optional": true}],
           "indices": [{"name": "A", "keys": ["A"]}]})",
       "key \"A\" is an optional field"},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "text"}],
           "indices": [{"name": "B", "keys": ["B"], "optional": true}]})",
       "table \"T\", index \"B\": key \"B\" is not a field"},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "text"}],
           "indices": [{"name": "A", "keys": ["A"], "optional": "yes"}]})",
       "index \"A\": \"optional\" must be true or false"},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "text", "xml": "opening",
                                    "closedBy": "B"}, {"name": "B", "kind": "text"}]})",
       "closedBy \"B\" is not a closing field"},
      {R"({"name": "T", "fields": [{"name": "A", "kind": "u16", "xml": "element"}]})",
       "only texts hold XML"},
      {R"({"name": "T", "fields": [], "colour": "red"})", "unknown key \"colour\""},
      {R"({"name": "IntD2WOCBA", "fields": []}, {"name": "IntD2WOC", "fields": []})",
       "table \"IntD2WOC\": named twice"},
  };
  for (const Case& c : cases) {
    std::string message = "(no error)";
    try {
      ClinicalSchema::parse(R"({"tables": [)" + c.table + "]}", "schema.json");
    } catch (const ovException& e) {
      message = e.message();
    }
    // Every message begins with the source name passed to parse, here "schema.json: ".
    EXPECT_NE(message.find("schema.json: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(ClinicalSchema, IndicesMayBeMarkedOptional) {
  // An index may also carry "raw" and "comment" keys without being refused.
  const ClinicalSchema parsed = ClinicalSchema::parse(R"({"tables": [
    {"name": "T", "fields": [{"name": "A", "kind": "reference"}, {"name": "B", "kind": "text"}],
     "indices": [{"name": "B", "keys": ["B"]},
                 {"name": "A", "keys": ["A"], "optional": true, "raw": [], "comment": "x"}]}
  ]})",
                                                      "schema.json");
  const SchemaTable& t = parsed.tables().at(0);
  ASSERT_EQ(t.indices.size(), 2u);
  // An index without an "optional" key is not optional.
  EXPECT_FALSE(t.indices[0].optional);
  EXPECT_TRUE(t.indices[1].optional);
  EXPECT_EQ(t.indices[1].keys, std::vector<std::string>{"A"});

  const SchemaTable* routes = ClinicalSchema::builtIn().find("ListRou");
  ASSERT_NE(routes, nullptr);
  std::vector<std::string> optional;
  for (const SchemaIndex& index : routes->indices) {
    if (index.optional) optional.push_back(index.name + ":" + index.keys.at(0));
  }
  // In the built-in schema, ListRou has exactly one optional index, RouRef, keyed on RouRef.
  EXPECT_EQ(optional, std::vector<std::string>{"RouRef:RouRef"});
}

TEST(SchemaSource, TableGivenOnlyRowsTakesItsFieldsAndIndicesFromTheSchema) {
  // Rows are objects whose keys come in any order. The second row lists its fields in a different
  // order from the first.
  const std::string source = R"({"release": "2024-06-01", "tables": [
    {"name": "IntD2D", "rows": [
      {"ICRef": "{12000000-0000-0000-0000-000000000002}",
       "IC2Ref": "{12000000-0000-0000-0000-000000000001}", "ClassInt": "<Severity/>",
       "IntRefs": ""},
      {"IntRefs": "<References/>", "ClassInt": "<Severity/>",
       "IC2Ref": "{12000000-0000-0000-0000-000000000002}",
       "ICRef": "{12000000-0000-0000-0000-000000000001}"}]},
    {"name": "IntD2F", "rows": [
      {"ICRef": "{12000000-0000-0000-0000-000000000003}",
       "FCRef": "{11000000-0000-0000-0000-000000000001}", "ClassInt": "<Severity/>"}]},
    {"name": "IntD2WOCBA", "rows": []}
  ]})";
  const std::vector<unsigned char> bytes = writeStore(parseStoreSource(source, "test.json", "."));
  ovDatabase db;
  db.openMemory(bytes);

  const ovTable d2d = db.table("IntD2D");
  // The fields follow the schema's order, not the order in which the rows give them.
  EXPECT_EQ(fieldList(d2d), "ICRef IC2Ref ClassInt IntRefs");
  // Narrowing by ICRef and then by IC2Ref picks the second source row, the only one whose IntRefs
  // is "<References/>".
  const ovRange found =
      d2d.index("ICRef")
          .fullRange()
          .searchGUID("ICRef", ovGUID::fromText("{12000000-0000-0000-0000-000000000001}"))
          .searchGUID("IC2Ref", ovGUID::fromText("{12000000-0000-0000-0000-000000000002}"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(d2d.recordOf(found.at(0)).field("IntRefs").asText(), "<References/>");
  // An optional field no row gives stays out of the table.
  EXPECT_EQ(fieldList(db.table("IntD2F")), "ICRef FCRef ClassInt");
  // The source named IntD2WOCBA, and the table is stored under its cut name. It has no rows, but
  // it still gets the schema's ICRef index.
  const ovTable woc = db.table("IntD2WOC");
  EXPECT_EQ(woc.rowCount(), 0u);
  EXPECT_TRUE(woc.findIndex("ICRef").has_value());
}

TEST(SchemaSource, RowsOfASchemaTableMustGiveExactlyItsFields) {
  struct Case {
    std::string what;
    std::string tables;
    std::string message;
  };
  // A row giving all five of ListFC's required fields, reused by the cases that need a valid row.
  const std::string goodFC = R"("FCRef": "{11000000-0000-0000-0000-000000000001}",
                                "FCName": "Alcohol", "Data": "<FoodClass/>",
                                "DetData": "<FoodClass>", "CloseXML": "</FoodClass>")";
  // An optional field given in one row must be given in every row, so row 1, which lacks ComRef,
  // is refused. Rows given as arrays are refused for schema tables, a table outside the schema
  // needs "fields", and "raw" is not a key a schema table takes.
  const Case cases[] = {
      {"unknown field",
       R"({"name": "ListFC", "rows": [{)" + goodFC + R"(}, {)" + goodFC + R"(, "Colour": "red"}]})",
       "test.json: table \"ListFC\", row 1, field \"Colour\": not a field of the clinical schema "
       "table \"ListFC\""},
      {"missing field",
       R"({"name": "ListFC", "rows": [{"FCRef": "{11000000-0000-0000-0000-000000000001}",
           "FCName": "Alcohol", "Data": "<FoodClass/>", "DetData": "<FoodClass>"}]})",
       "test.json: table \"ListFC\", row 0, field \"CloseXML\": missing value"},
      {"optional field in one row only",
       R"({"name": "ListFC", "rows": [{)" + goodFC + R"(, "ComRef": "x"}, {)" + goodFC + "}]}",
       "table \"ListFC\", row 1, field \"ComRef\": missing value"},
      {"row in field order", R"({"name": "ListFC", "rows": [["a", "b"]]})",
       "table \"ListFC\", row 0: rows of a clinical schema table must be objects"},
      {"table outside the schema", R"({"name": "Demo", "rows": []})",
       "table \"Demo\": missing \"fields\" (only the tables of the clinical schema"},
      {"key a schema table cannot have", R"({"name": "ListFC", "rows": [], "raw": []})",
       "table \"ListFC\": unknown key \"raw\""},
  };
  for (const Case& c : cases) {
    const std::string message = sourceError(c.tables);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST(SchemaSource, CollationIndexReplacesTheSchemasNameIndexAndFindsNamesByKeyPrefix) {
  // The source index named MolName carries sortKeys, so the store gets a collation index in place
  // of the schema's plain MolName index.
  const std::string source = R"({"release": "2024-06-01", "tables": [
    {"name": "ListMol",
     "rows": [
       {"MolRef": "{01000000-0000-0000-0000-000000000001}", "MolName": "Warfarin", "Data": "<a/>"},
       {"MolRef": "{01000000-0000-0000-0000-000000000002}", "MolName": "aspirin", "Data": "<b/>"},
       {"MolRef": "{01000000-0000-0000-0000-000000000003}", "MolName": "Atenolol", "Data": "<c/>"}],
     "indices": [{"name": "MolName",
                  "sortKeys": {"field": "MolName", "language": "en", "collation": "standard"}}]}
  ]})";
  const std::vector<unsigned char> bytes = writeStore(parseStoreSource(source, "test.json", "."));
  ovDatabase db;
  db.openMemory(bytes);
  const ovTable molecules = db.table("ListMol");
  const ovTable byName = molecules.index("MolName");
  // The collation index holds the record link, the collation keys and the name itself.
  EXPECT_EQ(fieldList(byName), "$record SortKeys MolName");
  const std::optional<CollationSettings> settings = parseCollationSettings(
      R"(<TableSettings collation="standard" language="en">)"
      R"(<CollationIndex collation="standard" name="MolName"/></TableSettings>)");
  ASSERT_TRUE(settings.has_value());
  const ovRange found =
      byName.fullRange().searchText("SortKeys", defaultCollationKey(*settings, "a"), true, true);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < found.size(); ++i)
    names.push_back(molecules.recordOf(found.at(i)).field("MolName").asText());
  EXPECT_EQ(names, (std::vector<std::string>{"aspirin", "Atenolol"}));
  // The schema's other index stays.
  EXPECT_TRUE(molecules.findIndex("MolRef").has_value());
}

TEST(SchemaSource, TableWithProducerNamedFieldsTakesThemFromItsRows) {
  // S_TabSet takes its field names from the keys of its rows and not from a fixed list.
  const std::string source = R"({"release": "2024-06-01", "tables": [
    {"name": "S_TabSet", "rows": [{"ListPrLn": "<TableSettings/>", "ListMol": "<TableSettings/>"}]}
  ]})";
  const std::vector<unsigned char> bytes = writeStore(parseStoreSource(source, "test.json", "."));
  ovDatabase db;
  db.openMemory(bytes);
  const ovTable settings = db.table("S_TabSet");
  // A source object keeps no order of its own: the fields come in the order of their names.
  EXPECT_EQ(fieldList(settings), "ListMol ListPrLn");
  EXPECT_EQ(settings.row(0).field("ListMol").asText(), "<TableSettings/>");
}

TEST(SchemaSource, ExplicitFieldsStillDeclareASchemaTableFreely) {
  // A schema table given with explicit "fields" is declared exactly as written. It gets only FCRef
  // and none of the schema's indices.
  const std::string source = R"({"release": "2024-06-01", "tables": [
    {"name": "ListFC", "fields": [{"name": "FCRef", "kind": "text"}], "rows": [["a"]]}
  ]})";
  const std::vector<unsigned char> bytes = writeStore(parseStoreSource(source, "test.json", "."));
  ovDatabase db;
  db.openMemory(bytes);
  EXPECT_EQ(fieldList(db.table("ListFC")), "FCRef");
  EXPECT_FALSE(db.table("ListFC").findIndex("FCRef").has_value());
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
