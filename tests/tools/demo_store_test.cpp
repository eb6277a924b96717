// The bundled demonstration stores: complete against the clinical schema, well-formed XML in every
// fragment, every reference in a fragment naming a row, and the header of each variant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/well_formed.h"
#include "engine/messages.h"
#include "store/database.h"
#include "store/field.h"
#include "store/table.h"
#include "tools/store/clinical_schema.h"
#include "tools/store/schema_check.h"

namespace Quorvel_v4::storewriter {
namespace {

// Builds the store path from the demo directory fixed at build time, e.g. variant "demo-ru" gives
// QUORVEL_DEMO_DIR + "/demo-ru.qvs".
std::string demoPath(const std::string& variant) {
  return std::string(QUORVEL_DEMO_DIR) + "/" + variant + ".qvs";
}

// Every check in this file runs against the one built-in clinical schema.
const ClinicalSchema& schema() {
  return ClinicalSchema::builtIn();
}

// A bundled store and the role it is checked as. The role also decides which schema tables the
// store must hold and which are left alone.
struct Variant {
  std::string name;
  StoreRole role;
};

// Five variants: four data files (plain, with privileges, Russian, Chinese) and one customizing
// file.
const Variant kVariants[] = {{"demo", StoreRole::kDataFile},
                             {"demo-priv", StoreRole::kDataFile},
                             {"demo-ru", StoreRole::kDataFile},
                             {"demo-zh", StoreRole::kDataFile},
                             {"demo-customizing", StoreRole::kCustomizing}};

// Opens a variant's store file by its path and returns the database by value, so each test works
// on its own copy of the handle.
ovDatabase open(const std::string& variant) {
  ovDatabase db;
  db.openDatabase(demoPath(variant));
  return db;
}

// The store's table for a schema table: under its name or else its alternative.
std::optional<ovTable> tableFor(const ovDatabase& db, const SchemaTable& t) {
  // The primary name is tried first, so a store holding a table under both names is read under the
  // primary one.
  if (auto found = db.findTable(ovName8(t.name))) return found;
  if (!t.alternative.empty()) return db.findTable(ovName8(t.alternative));
  return std::nullopt;
}

// Runs the full schema check on each variant and expects no faults. It then requires each schema
// table of the variant's role to be present (Priv only in demo-priv), with every index the schema
// lists, optional ones included.
TEST(DemoStore, EveryVariantPassesTheSchemaCheckAndCarriesEverySchemaTable) {
  for (const Variant& v : kVariants) {
    const ovDatabase db = open(v.name);
    std::string faults;
    // The faults are joined one per line, so a failing variant prints them all rather than only a
    // count.
    for (const std::string& f : checkStore(db, schema(), v.role))
      faults += f + "\n";
    EXPECT_EQ(faults, "") << v.name;
    for (const SchemaTable& t : schema().tables()) {
      // Tables of the other role are neither required nor forbidden in this variant.
      if (t.role != v.role) continue;
      // Only the privilege variant restricts requests.
      const bool expected = t.name != "Priv" || v.name == "demo-priv";
      const std::optional<ovTable> table = tableFor(db, t);
      EXPECT_EQ(table.has_value(), expected) << v.name << ": " << t.name;
      // An absent table has already failed the presence expectation above, and it has no indices
      // to look at.
      if (!table) continue;
      // The check lets optional indices be missing; the builder makes them all the same.
      for (const SchemaIndex& index : t.indices) {
        EXPECT_TRUE(table->findIndex(ovName8(index.name)).has_value())
            << v.name << ": " << t.name << ", index " << index.name;
      }
    }
  }
}

// Turns every XML-bearing field of every row into a complete document according to its role, then
// parses it.
TEST(DemoStore, EveryXmlFieldIsWellFormed) {
  for (const Variant& v : kVariants) {
    const ovDatabase db = open(v.name);
    for (const SchemaTable& t : schema().tables()) {
      const std::optional<ovTable> table = tableFor(db, t);
      if (t.role != v.role || !table) continue;
      for (const SchemaField& f : t.fields) {
        // A closing field is not parsed on its own. It is checked as the tail appended to its
        // opening field below.
        if (f.xml == XmlRole::kNone || f.xml == XmlRole::kClosing) continue;
        for (uint32_t r = 0; r < table->rowCount(); ++r) {
          const ovRecord row = table->row(r);
          const ovField field = row.findField(ovName8(f.name));
          // An optional field found missing in a row ends the scan of that field for all later
          // rows of the table, not only for this row.
          if (!field.isValid() && f.optional) break;
          const std::string text(row.field(ovName8(f.name)).textView());
          std::string document;
          switch (f.xml) {
            case XmlRole::kElement:
              document = text;
              break;
            case XmlRole::kContent:
              // Content may hold several elements, or none.
              document = "<Content>" + text + "</Content>";
              break;
            case XmlRole::kOpening:
              // An opening fragment is completed either by the text of the named closing field in
              // the same row or, when no such field is named, by the fixed closing text the schema
              // gives.
              document = text + (f.closedBy.empty()
                                     ? f.closeWith
                                     : std::string(row.field(ovName8(f.closedBy)).textView()));
              break;
            // Any role not handled above leaves the document empty.
            default:
              break;
          }
          // The message names the variant, table, row and field and shows the whole document, so a
          // failure can be found in the store.
          EXPECT_EQ(testing::wellFormedError(document), "")
              << v.name << ": table " << t.name << ", row " << r << ", field " << f.name << ": "
              << document;
        }
      }
    }
  }
}

// Matches a braced, upper-case hexadecimal reference in 8-4-4-4-12 form; lower-case ones are not
// counted. The pattern is built once on first use and reused for every fragment.
const std::regex& referencePattern() {
  static const std::regex pattern(
      R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  return pattern;
}

// A piece of XML text plus a label saying where it came from, used only in failure messages.
struct Fragment {
  std::string where;
  std::string text;
};

// What a reference may name: a reference field of any row; a look-up entry, whose own reference
// is the first attribute of its Data; a company, which list rows name in ComRef. With them, every
// XML fragment of the store.
void collect(const ovDatabase& db, std::set<std::string>& known, std::vector<Fragment>& fragments) {
  // Captures the value of a reference attribute only when it directly follows the element name at
  // the very start of the text, e.g. `<Unit reference="{...}"` yields the braced value. A
  // reference attribute that comes later is not captured.
  const std::regex ownReference("^<[A-Za-z]+ reference=\"([^\"]+)\"");
  for (const SchemaTable& t : schema().tables()) {
    const std::optional<ovTable> table = tableFor(db, t);
    // Only data-file tables supply names and fragments; customizing tables are ignored here.
    if (t.role != StoreRole::kDataFile || !table) continue;
    for (uint32_t r = 0; r < table->rowCount(); ++r) {
      const ovRecord row = table->row(r);
      for (const SchemaField& f : t.fields) {
        const ovField field = row.findField(ovName8(f.name));
        // Fields this table does not have are skipped.
        if (!field.isValid()) continue;
        const std::string text(field.textView());
        std::smatch own;
        // Reference fields hold GUIDs, so they are turned into text before being stored among the
        // known names, where they are looked up against text matches from fragments.
        if (f.kind == FieldKind::kReference) known.insert(field.asGUID().toText());
        // ComRef values are taken as their text unchanged, so any company a list row names counts
        // as something a reference may name.
        if (f.name == "ComRef") known.insert(text);
        if (t.name == "Lookups" && f.name == "Data" && std::regex_search(text, own, ownReference))
          known.insert(own[1]);
        // Every XML field becomes a fragment, closing fields included. Each one is scanned for
        // references separately.
        if (f.xml != XmlRole::kNone)
          fragments.push_back({t.name + " row " + std::to_string(r) + " " + f.name, text});
      }
    }
  }
}

// The references in `fragments` that name nothing in `known`, and how many references there were.
std::pair<std::vector<std::string>, std::size_t> unknownReferences(
    const std::set<std::string>& known, const std::vector<Fragment>& fragments) {
  std::vector<std::string> unknown;
  std::size_t count = 0;
  // Every match counts toward the total, known or not. An unknown reference that appears several
  // times is listed once per appearance.
  for (const Fragment& f : fragments) {
    for (auto it = std::sregex_iterator(f.text.begin(), f.text.end(), referencePattern());
         it != std::sregex_iterator(); ++it) {
      ++count;
      if (known.count(it->str()) == 0) unknown.push_back(f.where + " names " + it->str());
    }
  }
  // The count is returned too, so callers can require that the scan actually found references, and
  // a pattern that matches nothing cannot pass silently.
  return {unknown, count};
}

// Only the plain demo store is scanned.
TEST(DemoStore, EveryReferenceInAFragmentNamesARowOfTheStore) {
  std::set<std::string> known;
  std::vector<Fragment> fragments;
  collect(open("demo"), known, fragments);
  const auto [unknown, count] = unknownReferences(known, fragments);
  EXPECT_EQ(unknown, std::vector<std::string>{});
  // More than 1000 references shows the fragments were really searched.
  EXPECT_GT(count, 1000u);
}

// Checks that each example request file parses and that every reference in it names something in
// the demo store.
TEST(DemoStore, ExampleRequestsAreWellFormedAndNameRowsOfTheStore) {
  std::set<std::string> known;
  // The store's own fragments are not needed here, only the set of names it offers.
  std::vector<Fragment> unused;
  collect(open("demo"), known, unused);
  std::vector<Fragment> requests;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_DEMO_REQUESTS)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    requests.push_back({entry.path().filename().string(), text.str()});
    EXPECT_EQ(testing::wellFormedError(text.str()), "") << entry.path();
  }
  // At least five example requests must exist, so an empty or wrong directory fails rather than
  // passes.
  EXPECT_GE(requests.size(), 5u);
  const auto [unknown, count] = unknownReferences(known, requests);
  EXPECT_EQ(unknown, std::vector<std::string>{});
  EXPECT_GT(count, 5u);
}

// Only the four data-file variants are checked here.
TEST(DemoStore, HeadersNameTheirLanguageAndSayTheDataIsNotForClinicalUse) {
  struct Case {
    std::string variant;
    std::string language;
    std::string buildId;
  };
  const Case cases[] = {{"demo", "en", "quorvel-demo-1.0"},
                        {"demo-priv", "en", "quorvel-demo-1.0-priv"},
                        {"demo-ru", "ru", "quorvel-demo-1.0-ru"},
                        {"demo-zh", "zh-CN", "quorvel-demo-1.0-zh"}};
  for (const Case& c : cases) {
    const ovDatabase db = open(c.variant);
    // The header is the Datafile field of row 0 of the Datafile table.
    const std::string header(db.table("Datafile").row(0).field("Datafile").textView());
    // The header holds the opening element without its close, so "</Datafile>" is appended before
    // the language is read.
    EXPECT_EQ(dataFileLanguage(header + "</Datafile>"), c.language) << c.variant;
    // The search includes both quotes, so the exact ID is required. For example, demo-priv's
    // `buildID="quorvel-demo-1.0-priv"` does not contain `buildID="quorvel-demo-1.0"`, because
    // "-priv" follows the "1.0".
    EXPECT_NE(header.find("buildID=\"" + c.buildId + "\""), std::string::npos) << header;
    EXPECT_NE(header.find("notice=\"Demonstration data, not for clinical use.\""),
              std::string::npos)
        << header;
  }
}

TEST(DemoStore, PrivilegeVariantAllowsImagesAndLeavesSomeRequestsOut) {
  const ovDatabase db = open("demo-priv");
  const ovTable priv = db.table("Priv");
  std::set<std::string> names;
  for (uint32_t r = 0; r < priv.rowCount(); ++r)
    names.insert(std::string(priv.row(r).fieldAt(0).textView()));
  // Image content and prescribing interactions are allowed, while package detail and food
  // interactions are left out.
  EXPECT_EQ(names.count("Request-Content-Image"), 1u);
  EXPECT_EQ(names.count("Request-Interaction-Prescribing"), 1u);
  EXPECT_EQ(names.count("Request-Detail-Package"), 0u);
  EXPECT_EQ(names.count("Request-Interaction-Food"), 0u);
}

}  // namespace
}  // namespace Quorvel_v4::storewriter
