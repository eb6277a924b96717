// Small clinical stores for screening and dose tests, declared row by row in a few readable lines.
//
// A ScreeningStore starts with the data file header and declares, when built, every table a
// screening needs (empty unless rows were added), with the fields and indices of the clinical
// schema. A row names only the fields that matter to a test; every other field gets a neutral
// value (an empty text, the all-zero reference, 0, a blank character). Optional tables (IntD2P,
// IntD2WOC, IntD2L, IntMol, ListRou, RouDRou) exist only when a test adds rows to them or
// declares them; any table can be left out to see what a store without it does.
//
// ScreeningEngine opens such a store (and, when given, a customizing store) as a client would,
// and answers requests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/request_engine.h"
#include "tools/store/clinical_schema.h"
#include "tools/store/store_declaration.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::testing::screening {

using storewriter::FieldKind;
using storewriter::Value;

inline const std::string kZero = "{00000000-0000-0000-0000-000000000000}";

// A readable reference: `kind` (two hex digits) names what it is, `n` (up to 12 hex digits) which.
inline std::string ref(std::string_view kind, std::string_view n) {
  std::string id = "{" + std::string(kind) + "000000-0000-0000-0000-";
  id += std::string(12 - n.size(), '0') + std::string(n) + "}";
  return id;
}

class ScreeningStore {
 public:
  using Row = std::vector<std::pair<std::string, Value>>;

  // Tables every data file store gets when built.
  static const std::vector<std::string>& standardTables() {
    static const std::vector<std::string> tables = {
        "ListHeaC", "ListHea",  "ListProd", "ListDRou", "ListFC",  "IntD2D",  "IntD2H",  "IntD2F",
        "IntAC",    "IntACG",   "IntProd",  "IntGGPI",  "IntSI",   "IntGI",   "IntSubM", "IntSubA",
        "IntSubGP", "IntSubGI", "IntSubSI", "IntSubG",  "IntSubP", "IntSubC", "ListSub", "ListGGPI",
        "ListSI",   "ListGI",   "ListAC",   "ListACG",  "ListMol", "ProdAC",  "ProdACG", "GGPIProd",
        "ProdSI",   "ProdGI",   "MolAC",    "MolACG",   "ProdMol", "MolGGPI", "MolGI",   "MolSI",
        "ProdRou",  "ProdATC",  "IntDose",  "ListInd",  "ListHL7", "Convert"};
    return tables;
  }

  // A data file store (with the header table and the standard tables), or a customizing store
  // (only the tables rows are added to or declared).
  explicit ScreeningStore(bool customizing = false) : customizing_(customizing) {
    if (!customizing_) {
      declaration_.addTable("Datafile", {{"Datafile", FieldKind::kText}})
          .addRowInOrder({"<Datafile buildID=\"B-1\"><Languages><Language code=\"en\"/>"
                          "</Languages>"});
    }
  }

  // Adds a row to `table` (declared from the clinical schema on first use); unnamed fields get
  // neutral values.
  ScreeningStore& add(const std::string& table, const Row& values) {
    storewriter::TableDeclaration& t = declare(table);
    Row row;
    for (const storewriter::FieldDeclaration& f : t.fields()) {
      const auto given = std::find_if(values.begin(), values.end(),
                                      [&](const auto& v) { return sameName(v.first, f.name); });
      row.emplace_back(f.name, given != values.end() ? given->second : neutral(f.kind));
    }
    for (const auto& v : values) {
      if (!t.fieldIndex(v.first)) {
        throw std::runtime_error("table " + table + " has no field " + v.first);
      }
    }
    t.addRow(row);
    return *this;
  }

  // Declares `table` (empty unless rows follow); the schema's optional fields named in `extra`
  // are included.
  storewriter::TableDeclaration& declare(const std::string& table,
                                         const std::vector<std::string>& extra = {}) {
    if (storewriter::TableDeclaration* t = declaration_.findTable(table)) return *t;
    const storewriter::SchemaTable* schema = storewriter::ClinicalSchema::builtIn().find(table);
    if (schema == nullptr) throw std::runtime_error("no schema table " + table);
    std::vector<std::string> chosen = extra;
    for (const storewriter::SchemaField& f : schema->fields) {
      // Optional fields screening reads are there unless a test leaves them out.
      if (f.optional && (f.name == "IntRefs" || f.name == "MolRef")) chosen.push_back(f.name);
    }
    return storewriter::declareSchemaTable(declaration_, *schema, chosen, table);
  }

  // Leaves `table` out of the built store, even a standard one.
  ScreeningStore& without(const std::string& table) {
    omitted_.insert(table);
    return *this;
  }

  TempFile build() {
    storewriter::StoreDeclaration d = declaration_;
    if (!customizing_) {
      ScreeningStore copy = *this;
      for (const std::string& t : standardTables()) {
        if (omitted_.count(t) == 0) copy.declare(t);
      }
      d = copy.declaration_;
    }
    storewriter::StoreDeclaration kept;
    kept.setRelease(d.release());
    for (const storewriter::TableDeclaration& t : d.tables()) {
      if (omitted_.count(t.name()) == 0) kept.addTable(t.name(), t.fields()) = t;
    }
    return buildTempStore(kept);
  }

 private:
  static bool sameName(std::string_view a, std::string_view b) {
    return a.substr(0, 8) == b.substr(0, 8);
  }
  static Value neutral(FieldKind kind) {
    switch (kind) {
      case FieldKind::kReference:
        return Value(kZero);
      case FieldKind::kU16:
      case FieldKind::kU32:
        return Value(0);
      case FieldKind::kCharacter:
        return Value(' ');
      case FieldKind::kBytes:
        return Value::bytes(std::string_view());
      case FieldKind::kText:
        break;
    }
    return Value("");
  }

  bool customizing_;
  storewriter::StoreDeclaration declaration_;
  std::set<std::string> omitted_;
};

// An engine over a screening store and, when given, a customizing store.
class ScreeningEngine {
 public:
  explicit ScreeningEngine(ScreeningStore& data, ScreeningStore* customizing = nullptr)
      : file_(data.build()) {
    std::string init = "<Initialize><DataFile path=\"" + file_.path() + "\"/>";
    if (customizing != nullptr) {
      customizingFile_ = std::make_unique<TempFile>(customizing->build());
      init += "<CustomizingFile path=\"" + customizingFile_->path() + "\"/>";
    }
    init += "</Initialize>";
    std::string response;
    engine_ =
        std::make_unique<RequestEngine>(init, "{0A1B2C3D-0000-0000-0000-00000000FFFF}", response);
  }

  struct Answer {
    std::string information;
    std::string result;
    // The content of the result's "Interaction" element (empty when there is none).
    std::string interaction() const {
      const std::string open = "<Interaction>";
      const std::size_t begin = result.find(open);
      const std::size_t end = result.rfind("</Interaction>");
      if (begin == std::string::npos || end == std::string::npos) return {};
      return result.substr(begin + open.size(), end - begin - open.size());
    }
    // interaction() without the "DoseCheck" section the dose stage adds for dosed items and for
    // items given a route when the request has a patient profile: what the screening checks
    // wrote.
    std::string report() const {
      std::string text = interaction();
      const std::size_t begin = text.find("<DoseCheck>");
      if (begin == std::string::npos) return text;
      const std::size_t end = text.find("</DoseCheck>", begin);
      if (end != std::string::npos) text.erase(begin, end + 12 - begin);
      return text;
    }
    // The content of the information's "Xml" element.
    std::string xml() const {
      const std::size_t begin = information.find("<Xml requestName=\"Interaction\">");
      const std::size_t end = information.rfind("</Xml>");
      if (begin == std::string::npos || end == std::string::npos) return {};
      const std::size_t from = begin + 31;
      return information.substr(from, end - from);
    }
  };

  // The answer within `bounds` (the default limits and no deadline when null).
  Answer request(std::string_view text, const ovCallBounds* bounds = nullptr) const {
    Answer a;
    EXPECT_TRUE(engine_->RequestXML(text, &a.information, &a.result, bounds));
    return a;
  }
  // A request of the Interaction element's content `interaction` and, when not empty, a
  // PatientProfile of content `profile`.
  Answer screen(std::string_view interaction, std::string_view profile = {},
                const ovCallBounds* bounds = nullptr) const {
    std::string text = "<Request><Interaction>" + std::string(interaction) + "</Interaction>";
    if (!profile.empty()) text += "<PatientProfile>" + std::string(profile) + "</PatientProfile>";
    text += "</Request>";
    return request(text, bounds);
  }

 private:
  TempFile file_;
  std::unique_ptr<TempFile> customizingFile_;
  std::unique_ptr<RequestEngine> engine_;
};

}  // namespace Quorvel_v4::testing::screening
