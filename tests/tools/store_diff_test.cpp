// quorvel-store diff: two stores built from declarations and compared, in-process and through the
// tool itself.
#include "tools/store/store_diff.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "store/database.h"
#include "tools/store/store_writer.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::storewriter {
namespace {

using nlohmann::json;

// Zero-pads `n` to twelve digits inside a reference; ref(5) gives
// {00000000-0000-0000-0000-000000000005}, 38 characters plus the terminator, which fits the
// 40-byte buffer.
std::string ref(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "{00000000-0000-0000-0000-%012d}", n);
  return text;
}

// One row of the table "Prod"; `ref` is turned into a reference by ref() when the row is written.
struct Product {
  int ref;
  std::string name;
  uint32_t price;
  char kind;
};

// Products 1 and 3 have the same name once folded, so the index "ProdName" is not unique.
const std::vector<Product> kProducts = {
    {1, "Aspirin 100 mg", 250, 'T'},
    {2, "Ibuprofen 400 mg", 410, 'T'},
    {3, "aspirin 100 mg", 260, 'C'},
    {4, "Paracetamol 500 mg", 120, 'T'},
};

// The table "Prod" of `rows`; `priceKind` and `withNote` vary its fields. Indices are the
// caller's.
TableDeclaration& addProducts(StoreDeclaration& d, const std::vector<Product>& rows,
                              FieldKind priceKind = FieldKind::kU32, bool withNote = false) {
  std::vector<FieldDeclaration> fields = {{"ProdRef", FieldKind::kReference},
                                          {"ProdName", FieldKind::kText},
                                          {"Price", priceKind},
                                          {"Kind", FieldKind::kCharacter}};
  if (withNote) fields.push_back({"Note", FieldKind::kText});
  TableDeclaration& t = d.addTable("Prod", fields);
  for (const Product& p : rows) {
    // Values follow the field order declared above: reference, name, price, kind.
    std::vector<Value> values = {ref(p.ref), p.name, p.price, p.kind};
    // When the price is declared as text it is written as its decimal digits, so 250 becomes
    // "250".
    if (priceKind == FieldKind::kText) values[2] = std::to_string(p.price);
    // An empty note keeps the row as long as the field list.
    if (withNote) values.emplace_back("");
    t.addRowInOrder(values);
  }
  return t;
}

// The usual store: "Prod" indexed by name (not unique), then by reference (unique).
StoreDeclaration productStore(const std::vector<Product>& rows,
                              ReleaseDate release = {2024, 1, 1}) {
  StoreDeclaration d(release);
  // ProdName is declared first but is not unique, so rows are matched through ProdRef, the first
  // unique index.
  addProducts(d, rows).addIndex({"ProdName", {"ProdName"}}).addIndex({"ProdRef", {"ProdRef"}});
  return d;
}

// Takes the rows by value and returns the edited copy, so kProducts itself is never changed.
std::vector<Product> with(std::vector<Product> rows,
                          const std::function<void(std::vector<Product>&)>& edit) {
  edit(rows);
  return rows;
}

struct Compared {
  bool differ;
  std::string text;
};

// Serializes both declarations and opens the bytes in memory. The byte vectors are declared before
// the databases, so the databases are destroyed first.
Compared compare(const StoreDeclaration& a, const StoreDeclaration& b,
                 DiffFormat format = DiffFormat::kSummary) {
  const std::vector<unsigned char> oldBytes = writeStore(a);
  const std::vector<unsigned char> newBytes = writeStore(b);
  ovDatabase oldStore, newStore;
  oldStore.openMemory(oldBytes);
  newStore.openMemory(newBytes);
  DiffOptions options;
  options.format = format;
  // Fixed labels let the expected texts name old.qvs and new.qvs.
  options.oldLabel = "old.qvs";
  options.newLabel = "new.qvs";
  std::ostringstream out;
  const bool differ = writeDiff(oldStore, newStore, options, out);
  return {differ, out.str()};
}

json compareJson(const StoreDeclaration& a, const StoreDeclaration& b) {
  const Compared c = compare(a, b, DiffFormat::kJson);
  json doc = json::parse(c.text);
  // The "equal" member of the document must agree with what writeDiff returned.
  EXPECT_EQ(doc["equal"].get<bool>(), !c.differ) << c.text;
  return doc;
}

// Linear search by table name; nullptr means the document has no entry for that table.
const json* tableOf(const json& doc, const std::string& name) {
  for (const json& t : doc["tables"]) {
    if (t["table"] == name) return &t;
  }
  return nullptr;
}

// The changes of one table as "added {ref} new 4", "changed {ref} old 2 new 1: Price,ProdName"
// and so on; a key of several fields is shown with its values joined by "/".
std::vector<std::string> changesOf(const json& doc, const std::string& table) {
  std::vector<std::string> out;
  const json* t = tableOf(doc, table);
  if (t == nullptr) return out;
  for (const json& c : (*t)["changes"]) {
    // Builds one line per change. For the entry with key {"ProdRef": ref(3)}, old 2, new 2 and
    // fields ProdName and Price, it gives "changed {…3} old 2 new 2: ProdName Price".
    std::string line = c["change"].get<std::string>();
    if (c.contains("key")) {
      std::string key;
      // Key fields are joined in the object's key order, which nlohmann::json keeps sorted by
      // name. Strings are used bare and other values as JSON, so a key on Kind and ProdName reads
      // "T/ibuprofen 400 mg".
      for (const auto& [name, value] : c["key"].items())
        key += (key.empty() ? "" : "/") +
               (value.is_string() ? value.get<std::string>() : value.dump());
      line += " " + key;
    }
    if (c.contains("old")) line += " old " + c["old"].dump();
    if (c.contains("new")) line += " new " + c["new"].dump();
    if (c.contains("fields")) {
      line += ":";
      // The changed field names follow the colon, each after a single space.
      for (const json& f : c["fields"])
        line += " " + f["field"].get<std::string>();
    }
    out.push_back(line);
  }
  return out;
}

TEST(StoreDiff, RowsAreMatchedByTheFirstUniqueIndex) {
  struct Case {
    std::string name;
    std::vector<Product> newRows;
    std::vector<std::string> changes;  // in key order
  };
  const Case cases[] = {
      {"equal rows", kProducts, {}},
      {"the same rows in another order",
       with(kProducts, [](auto& r) { std::reverse(r.begin(), r.end()); }),
       {}},
      {"a row added",
       with(kProducts,
            [](auto& r) {
              // Product 5 is appended after the four old rows, so it is new row 4.
              r.push_back({5, "Codeine 30 mg", 90, 'T'});
            }),
       {"added " + ref(5) + " new 4"}},
      {"a row removed, the rows after it moved up",
       with(kProducts, [](auto& r) { r.erase(r.begin() + 1); }),
       {"removed " + ref(2) + " old 1"}},
      {"fields changed, the name only in case so its folded key stays",
       with(kProducts,
            [](auto& r) {
              // Only the case of the name changes, so its folded key stays "aspirin 100 mg"; the
              // change is still reported for both ProdName and Price.
              r[2].name = "ASPIRIN 100 mg";
              r[2].price = 270;
            }),
       {"changed " + ref(3) + " old 2 new 2: ProdName Price"}},
      {"all at once, rows renumbered",
       with(kProducts,
            [](auto& r) {
              // Traced: dropping product 1 leaves 2, 3, 4; r[2] is then product 4, now of kind
              // 'S'; inserting product 9 in front gives 9, 2, 3, 4. Product 4 is therefore back at
              // row 3, and the changes are listed by reference: 1, 4, 9.
              r.erase(r.begin());
              r[2].kind = 'S';
              r.insert(r.begin(), {9, "Aspirin 100 mg", 250, 'T'});
            }),
       {"removed " + ref(1) + " old 0", "changed " + ref(4) + " old 3 new 3: Kind",
        "added " + ref(9) + " new 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old store is always kProducts; only the new rows vary.
    const json doc = compareJson(productStore(kProducts), productStore(c.newRows));
    EXPECT_EQ(changesOf(doc, "Prod"), c.changes) << doc.dump(1);
    EXPECT_EQ(doc["equal"].get<bool>(), c.changes.empty());
    // Stores without differences have no "Prod" entry, so the key is checked only when there is
    // one.
    if (const json* t = tableOf(doc, "Prod")) {
      EXPECT_EQ(t->at("key"), json::parse(R"({"by":"index","index":"ProdRef","fields":["ProdRef"],
                                               "unique":true})"));
      // Each change entry is counted once, as added, removed or changed.
      EXPECT_EQ(
          t->at("added").get<int>() + t->at("removed").get<int>() + t->at("changed").get<int>(),
          static_cast<int>(c.changes.size()));
    }
  }
}

TEST(StoreDiff, SummaryCountsEachTableAndShowsItsFirstDifferingRows) {
  // Two rows changed (row 0's price, row 2's name with quotes) and two rows added, which gives the
  // counts in the summary below.
  const std::vector<Product> newRows = with(kProducts, [](auto& r) {
    r[0].price = 255;
    r[2].name = "Aspirin \"forte\" 100 mg";
    r.push_back({5, "Codeine 30 mg", 90, 'T'});
    r.push_back({6, "Naproxen 250 mg", 95, 'T'});
  });
  // The release date differs as well, so the final line names the release besides the one table.
  const Compared c = compare(productStore(kProducts), productStore(newRows, {2024, 2, 1}));
  EXPECT_TRUE(c.differ);
  // Rows in key order (ProdRef).
  EXPECT_EQ(c.text,
            "old old.qvs: release 2024-01-01\n"
            "new new.qvs: release 2024-02-01\n"
            "release 2024-01-01 -> 2024-02-01\n"
            "table Prod: 2 added, 0 removed, 2 changed (key: index ProdRef on ProdRef)\n"
            "  ~ ProdRef=" +
                ref(1) +
                " (old row 0, new row 0): Price 250 -> 255\n"
                "  ~ ProdRef=" +
                ref(3) +
                " (old row 2, new row 2): ProdName \"aspirin 100 mg\" -> "
                "\"Aspirin \\\"forte\\\" 100 mg\"\n"
                "  + ProdRef=" +
                ref(5) +
                " (new row 4)\n"
                "  + ProdRef=" +
                ref(6) +
                " (new row 5)\n"
                "stores differ: release, 1 table\n");

  // With sampleRows set to 1 only the first of the four differing rows is printed, followed by a
  // line counting the other three.
  DiffOptions few;
  few.sampleRows = 1;
  const std::vector<unsigned char> a = writeStore(productStore(kProducts));
  const std::vector<unsigned char> b = writeStore(productStore(newRows));
  ovDatabase oldStore, newStore;
  oldStore.openMemory(a);
  newStore.openMemory(b);
  std::ostringstream out;
  EXPECT_TRUE(writeDiff(oldStore, newStore, few, out));
  // The search starts at a newline so it matches a row line and not the headers, whose labels are
  // left at their defaults here.
  EXPECT_NE(out.str().find("\n  ~ ProdRef=" + ref(1) +
                           " (old row 0, new row 0): Price 250 -> 255\n"
                           "  ... 3 more differing rows\n"),
            std::string::npos)
      << out.str();
  // Equal stores produce only the two header lines and "stores are equal".
  EXPECT_EQ(compare(productStore(kProducts), productStore(kProducts)).text,
            "old old.qvs: release 2024-01-01\nnew new.qvs: release 2024-01-01\nstores are equal\n");
}

TEST(StoreDiff, SchemaChangesAreListedPerTable) {
  // Takes the declaration by value and adds a table "Comp" of two rows to the copy.
  const auto withComp = [](StoreDeclaration d) {
    d.addTable("Comp", {{"CompRef", FieldKind::kReference}})
        .addRowInOrder({ref(7)})
        .addRowInOrder({ref(8)});
    return d;
  };
  // Builds "Prod" with the given price kind, optional note and indices, in the order they are
  // passed.
  const auto products = [](FieldKind price, bool note, std::vector<IndexDeclaration> indices) {
    StoreDeclaration d({2024, 1, 1});
    TableDeclaration& t = addProducts(d, kProducts, price, note);
    for (IndexDeclaration& i : indices)
      t.addIndex(std::move(i));
    return d;
  };
  const std::vector<IndexDeclaration> usual = {{"ProdName", {"ProdName"}},
                                               {"ProdRef", {"ProdRef"}}};
  struct Case {
    std::string name;
    StoreDeclaration oldStore;
    StoreDeclaration newStore;
    std::vector<std::string> lines;
  };
  // Each case checks only that its lines appear somewhere in the text. Narrowing u32 to u16 keeps
  // every value, so no rows change. Storing the price as text changes all four rows, and leaving
  // out the usual ProdName index counts as a second schema change.
  const Case cases[] = {
      {"a field added, rows otherwise equal",
       products(FieldKind::kU32, false, usual),
       products(FieldKind::kU32, true, usual),
       {"table Prod: 0 added, 0 removed, 0 changed, 1 schema change (key: index ProdRef on "
        "ProdRef)\n",
        "  field Note: added, UTF8\n"}},
      {"a field removed",
       products(FieldKind::kU32, true, usual),
       products(FieldKind::kU32, false, usual),
       {"  field Note: removed, UTF8\n"}},
      {"a number stored narrower keeps its values",
       products(FieldKind::kU32, false, usual),
       products(FieldKind::kU16, false, usual),
       {"table Prod: 0 added, 0 removed, 0 changed, 1 schema change",
        "  field Price: type u32 -> u16\n"}},
      {"a number stored as text changes every row",
       products(FieldKind::kU32, false, usual),
       products(FieldKind::kText, false, {{"ProdRef", {"ProdRef"}}}),
       {"table Prod: 0 added, 0 removed, 4 changed, 2 schema changes",
        "  field Price: type u32 -> UTF8\n", "  index ProdName: removed (ProdName UTF8)\n"}},
      {"a table added",
       productStore(kProducts),
       withComp(productStore(kProducts)),
       {"table Comp: added, 2 rows\n", "stores differ: 1 table\n"}},
      {"a table removed",
       withComp(productStore(kProducts)),
       productStore(kProducts),
       {"table Comp: removed, 2 rows\n"}},
      {"an index added and one with another key field",
       products(FieldKind::kU32, false, usual),
       products(FieldKind::kU32, false,
                {{"ProdName", {"ProdName", "Kind"}}, {"ProdRef", {"ProdRef"}}, {"Kind", {"Kind"}}}),
       {"  index ProdName: fields ProdName UTF8 -> ProdName UTF8, Kind cUTF8\n",
        "  index Kind: added (Kind cUTF8)\n", "(key: index ProdRef on ProdRef)\n"}},
  };
  // Every case alters the schema, so every comparison must report a difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compared diff = compare(c.oldStore, c.newStore);
    EXPECT_TRUE(diff.differ);
    for (const std::string& line : c.lines)
      EXPECT_NE(diff.text.find(line), std::string::npos) << line << "\nin:\n" << diff.text;
  }
}

TEST(StoreDiff, WithoutAUniqueIndexEqualKeysAreMatchedByContentOrRowsByPosition) {
  // The same rows under other indices: only "ProdName" (products 1 and 3 share a key), a key of
  // two fields, an index whose key field differs between the stores, no index at all.
  const auto store = [](const std::vector<Product>& rows, std::vector<IndexDeclaration> indices) {
    StoreDeclaration d({2024, 1, 1});
    TableDeclaration& t = addProducts(d, rows);
    for (IndexDeclaration& i : indices)
      t.addIndex(std::move(i));
    return d;
  };
  // A single non-unique index, since products 1 and 3 fold to the same name.
  const std::vector<IndexDeclaration> byName = {{"ProdName", {"ProdName"}}};
  // Unique because no two products share both kind and folded name.
  const std::vector<IndexDeclaration> byKindAndName = {{"KindName", {"Kind", "ProdName"}}};
  const std::vector<IndexDeclaration> none = {};
  // The folded form of products 1 and 3, which is the key printed for them.
  const std::string aspirin = "aspirin 100 mg";
  struct Case {
    std::string name;
    StoreDeclaration oldStore;
    StoreDeclaration newStore;
    std::string key;  // empty: the stores are equal
    std::vector<std::string> changes;
  };
  // Swapping two rows with equal keys is no difference. Removing product 1 leaves product 3, which
  // is paired by content, so only old row 0 is removed. An index keyed on ProdRef in one store and
  // on Price in the other cannot pair rows, so they are compared by position.
  const Case cases[] = {
      {"equal keys swapped",
       store(kProducts, byName),
       store(with(kProducts, [](auto& r) { std::swap(r[0], r[2]); }), byName),
       "",
       {}},
      {"one of two rows of a key removed: the other is matched by content",
       store(kProducts, byName),
       store(with(kProducts, [](auto& r) { r.erase(r.begin()); }), byName),
       R"({"by":"index","index":"ProdName","fields":["ProdName"],"unique":false})",
       {"removed " + aspirin + " old 0"}},
      {"one of two rows of a key changed",
       store(kProducts, byName),
       store(with(kProducts, [](auto& r) { r[2].price = 1; }), byName),
       R"({"by":"index","index":"ProdName","fields":["ProdName"],"unique":false})",
       {"changed " + aspirin + " old 2 new 2: Price"}},
      {"a key of two fields",
       store(kProducts, byKindAndName),
       store(with(kProducts, [](auto& r) { r[1].price = 1; }), byKindAndName),
       R"({"by":"index","index":"KindName","fields":["Kind","ProdName"],"unique":true})",
       {"changed T/ibuprofen 400 mg old 1 new 1: Price"}},
      {"key fields differ between the stores",
       store(kProducts, {{"Key", {"ProdRef"}}}),
       store(with(kProducts, [](auto& r) { r[3].price = 1; }), {{"Key", {"Price"}}}),
       R"({"by":"position"})",
       {"changed old 3 new 3: Price"}},
      {"no index, a row added at the end",
       store(kProducts, none),
       store(with(kProducts,
                  [](auto& r) {
                    r.push_back({5, "Codeine", 90, 'T'});
                  }),
             none),
       R"({"by":"position"})",
       {"added new 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // compareJson also checks that "equal" agrees with the return value.
    const json doc = compareJson(c.oldStore, c.newStore);
    EXPECT_EQ(changesOf(doc, "Prod"), c.changes) << doc.dump(1);
    // A table without differences is left out.
    const json* t = tableOf(doc, "Prod");
    // The table has an entry exactly when the case expects a difference.
    ASSERT_EQ(t == nullptr, c.key.empty()) << doc.dump(1);
    if (t != nullptr) {
      EXPECT_EQ(t->at("key"), json::parse(c.key));
    }
  }
  // Equal stores without any index are equal row by row.
  EXPECT_FALSE(compare(store(kProducts, none), store(kProducts, none)).differ);
}

TEST(StoreDiff, JsonDocumentEscapesTextsAndShowsEveryKindOfValue) {
  // Everything but the reference and the mark can be varied. `gone` adds a one-row table "Gone"
  // that only one of the stores will have.
  const auto store = [](std::string_view name, std::string_view image, uint32_t count, bool gone) {
    StoreDeclaration d({2024, 1, 1});
    d.addTable("Blob", {{"BlobRef", FieldKind::kReference},
                        {"Name", FieldKind::kText},
                        {"Image", FieldKind::kBytes},
                        {"Mark", FieldKind::kCharacter},
                        {"Count", FieldKind::kU16}})
        .addRowInOrder({ref(1), name, Value::bytes(image), '\xE9', count})
        .addIndex({"BlobRef", {"BlobRef"}});
    if (gone) d.addTable("Gone", {{"Name", FieldKind::kText}}).addRowInOrder({"x"});
    return d;
  };
  // The new name mixes a quote, a backslash, a newline, the control byte 0x01 and the byte 0xFF,
  // which is not valid UTF-8.
  const json doc = compareJson(store("plain", "png", 1, true),
                               store(std::string("q\"uote\\ \n\x01 \xFF end"), "gif!", 2, false));
  EXPECT_EQ(doc["old"], json::parse(R"({"file":"old.qvs","release":"2024-01-01"})"));
  // Two tables differ: "Blob" changed and "Gone" removed.
  EXPECT_EQ(doc["tablesDiffering"], 2);
  ASSERT_NE(tableOf(doc, "Gone"), nullptr);
  // A removed table is reported with its row count only, without rows.
  EXPECT_EQ(*tableOf(doc, "Gone"), json::parse(R"({"table":"Gone","change":"removed","rows":1})"));
  const json* blob = tableOf(doc, "Blob");
  ASSERT_NE(blob, nullptr) << doc.dump(1);
  EXPECT_EQ(blob->at("rows"), json::parse(R"({"old":1,"new":1})"));
  ASSERT_EQ(blob->at("changes").size(), 1u);
  const json& change = blob->at("changes")[0];
  EXPECT_EQ(change["key"], json::parse(R"({"BlobRef":"{00000000-0000-0000-0000-000000000001}"})"));
  // Maps each changed field to its old and new value.
  std::map<std::string, std::pair<json, json>> fields;
  for (const json& f : change["fields"])
    fields[f["field"]] = {f["old"], f["new"]};
  // Three fields: Name, Image and Count. The reference is the key and the mark is the same in both
  // stores.
  ASSERT_EQ(fields.size(), 3u) << change.dump();
  EXPECT_EQ(fields["Name"].first, "plain");
  // Control characters escaped; a byte that is not UTF-8 shown as U+FFFD.
  EXPECT_EQ(fields["Name"].second, "q\"uote\\ \n\x01 \xEF\xBF\xBD end");
  // Byte fields are shown by length and hash rather than their content; the old image is the 3
  // bytes "png".
  EXPECT_EQ(fields["Image"].first, json::parse(R"({"length":3,"fnv1a64":"779e6f1956518c3c"})"));
  EXPECT_EQ(fields["Image"].second["length"], 4);
  EXPECT_EQ(fields["Count"], std::make_pair(json(1), json(2)));
  EXPECT_EQ(fields.count("Mark"), 0u) << "equal characters are no change";
}

// A copy of `bytes` whose table "Prod" has row 1's text "ProdName" pointing past the end of the
// file.
std::vector<unsigned char> damaged(std::vector<unsigned char> bytes) {
  // Opens the copy only to find where row 1's ProdName value lies, and closes it before the bytes
  // are edited.
  ovDatabase db;
  db.openMemory(bytes);
  const uint64_t at = db.table("Prod").row(1).field("ProdName").value().address();
  db.closeDatabase();
  // Four bytes at that position are overwritten with 0xF0.
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = 0xF0;
  return bytes;
}

// Only the new label is set, since the damage is in the new store.
TEST(StoreDiff, DamagedStoreRaisesNamingTheStoreAndTable) {
  const std::vector<unsigned char> good = writeStore(productStore(kProducts));
  const std::vector<unsigned char> bad = damaged(good);
  ovDatabase oldStore, newStore;
  oldStore.openMemory(good);
  newStore.openMemory(bad);
  DiffOptions options;
  options.newLabel = "new.qvs";
  for (const DiffFormat format : {DiffFormat::kSummary, DiffFormat::kJson}) {
    options.format = format;
    std::ostringstream out;
    try {
      writeDiff(oldStore, newStore, options, out);
      // Reached only if writeDiff returns instead of throwing.
      ADD_FAILURE() << "no error";
    } catch (const ovException& e) {
      // Both formats raise the same message, naming the store by its label and then the table.
      EXPECT_EQ(e.message(), "new.qvs: table Prod: store data out of bounds in");
    }
  }
}

// The tool as scripts run it: stdin empty, neither output a terminal.
testing::ProgramRun runTool(const std::vector<std::string>& args) {
  return testing::runProgram(QUORVEL_STORE_TOOL, args);
}

TEST(StoreDiffTool, ExitCodesSayEqualDifferentUnreadableOrMisused) {
  // `a` and `b` differ only in the price of row 1.
  const testing::TempFile a = testing::buildTempStore(productStore(kProducts));
  const testing::TempFile b =
      testing::buildTempStore(productStore(with(kProducts, [](auto& r) { r[1].price = 1; })));
  const std::vector<unsigned char> bytes = writeStore(productStore(kProducts));
  // The damaged copy from above, and a store cut off after half of its bytes.
  const testing::TempFile bad = testing::writeTempBytes(damaged(bytes), ".qvs");
  const testing::TempFile cut = testing::writeTempBytes(
      std::span<const unsigned char>(bytes.data(), bytes.size() / 2), ".qvs");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // in stdout for codes 0 and 1, else in stderr
  };
  // The exit code says what happened: 0 equal, 1 differ, 2 a store could not be read, 64 the
  // command line is wrong.
  const Case cases[] = {
      {{"diff", a.path(), a.path()}, 0, "stores are equal\n"},
      {{"diff", a.path(), b.path()}, 1, "~ ProdRef=" + ref(2)},
      {{"diff", "--json", a.path(), b.path()}, 1, "\"equal\":false"},
      {{"diff", a.path(), bad.path()}, 2, bad.path() + ": table Prod: store data out of bounds in"},
      {{"diff", cut.path(), a.path()}, 2, cut.path() + ": "},
      {{"diff", a.path(), a.path() + ".missing"}, 2, "unable to load file for memory mapping ["},
      {{"diff", a.path()}, 64, "diff needs OLD and NEW"},
      {{"diff", a.path(), b.path(), "--all"}, 64, "unknown option --all"},
      {{"diff", "--help"}, 0, "Exit codes: 0 the stores are equal, 1 they differ, 2 a store"},
      {{"--help"}, 0, "diff OLD NEW [--json]"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args)
      shown += " " + arg;
    SCOPED_TRACE(shown);
    const testing::ProgramRun r = runTool(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // Results (codes 0 and 1) go to stdout; errors (codes 2 and 64) go to stderr.
    const std::string& where = c.code <= 1 ? r.out : r.err;
    EXPECT_NE(where.find(c.message), std::string::npos) << where;
    // Only the --json case has that as its second argument; its stdout must then parse as JSON.
    if (c.args.size() > 1 && c.args[1] == "--json") {
      EXPECT_TRUE(json::accept(r.out)) << r.out;
    }
  }
}

TEST(StoreDiffTool, AnOutputThatCannotBeWrittenIsTroubleNotADifference) {
  const testing::TempFile a = testing::buildTempStore(productStore(kProducts));
  const testing::TempFile b =
      testing::buildTempStore(productStore(with(kProducts, [](auto& r) { r[1].price = 1; })));
  const testing::TempFile err(".err");
  // Run once with equal stores and once with differing ones. Both times the result cannot be
  // written, and that must give exit code 2 instead of 0 or 1.
  for (const testing::TempFile* other : {&a, &b}) {
    const std::string command = std::string("'") + QUORVEL_STORE_TOOL + "' diff '" + a.path() +
                                "' '" + other->path() + "' >/dev/full 2>'" + err.path() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << other->path();
    EXPECT_NE(testing::readFile(err.path()).find("cannot write the output"), std::string::npos);
  }
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
