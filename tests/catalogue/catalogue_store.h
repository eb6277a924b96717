// A small catalogue for Detail and Content tests: the entity tables with one fragment per field,
// identifier tables, documents and their links to entities and drug codes.
//
// Every stored fragment is the empty element named after its field ("<DetItems/>"), DetData opens
// the entity's element and CloseXML closes it, so an answer shows which fields were copied, in
// which order. Links are declared in an order that differs from the document types' order, so
// tests can tell the two apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_fixture.h"
#include "tools/store/store_declaration.h"

namespace Quorvel_v4::testing::catalogue {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;

inline const std::string kZero = "{00000000-0000-0000-0000-000000000000}";
// Products, packages and the other entities.
inline const std::string kAspirin = "{00000000-0000-0000-0000-000000000001}";
inline const std::string kPlain = "{00000000-0000-0000-0000-000000000002}";
inline const std::string kBox = "{00000000-0000-0000-0000-000000000011}";
inline const std::string kJar = "{00000000-0000-0000-0000-000000000012}";
inline const std::string kOther = "{00000000-0000-0000-0000-0000000000EE}";
// Identifier types.
inline const std::string kNational = "{00000000-0000-0000-0000-000000000101}";
inline const std::string kBarcode = "{00000000-0000-0000-0000-000000000102}";
// Document types (kLeaflet sorts before kMonograph), stylesheet and schema.
inline const std::string kLeaflet = "{00000000-0000-0000-0000-0000000000A1}";
inline const std::string kMonograph = "{00000000-0000-0000-0000-0000000000B1}";
inline const std::string kStylesheet = "{00000000-0000-0000-0000-0000000000C1}";
inline const std::string kSchema = "{00000000-0000-0000-0000-0000000000C2}";
// Documents; kMissingDoc is linked but not stored.
inline const std::string kDoc1 = "{00000000-0000-0000-0000-0000000000D1}";
inline const std::string kDoc2 = "{00000000-0000-0000-0000-0000000000D2}";
inline const std::string kDoc3 = "{00000000-0000-0000-0000-0000000000D3}";
inline const std::string kDoc4 = "{00000000-0000-0000-0000-0000000000D4}";
inline const std::string kMissingDoc = "{00000000-0000-0000-0000-0000000000D9}";

// One entity table: its request element, table, reference field, the reference of its one row and
// its section fields as (request child, field), in answer order.
struct EntityTable {
  std::string element;
  std::string table;
  std::string reference;
  std::string row;
  std::vector<std::pair<std::string, std::string>> sections;
};

inline const std::vector<EntityTable>& entityTables() {
  static const std::vector<EntityTable> tables = {
      {"Product",
       "ListProd",
       "ProdRef",
       kAspirin,
       {{"Items", "DetItems"},
        {"Packages", "DetPacks"},
        {"Images", "DetImgs"},
        {"TherapeuticClasses", "DetTCs"},
        {"ATCCodes", "DetATCs"},
        {"Companies", "DetComps"},
        {"Identifiers", "DetIDs"}}},
      {"Package",
       "ListPack",
       "PackRef",
       kBox,
       {{"Items", "DetItems"},
        {"Prices", "DetPrices"},
        {"Images", "DetImages"},
        {"Identifiers", "DetIDs"}}},
      {"ActiveCompositionGroup",
       "ListACG",
       "ACGRef",
       kAspirin,
       {{"Molecules", "DetMols"},
        {"ActiveCompositions", "DetACs"},
        {"Products", "DetProds"},
        {"GenericItems", "DetGIs"}}},
      {"ActiveComposition",
       "ListAC",
       "ACRef",
       kAspirin,
       {{"Molecules", "DetMols"}, {"Products", "DetProds"}}},
      {"GGPI",
       "ListGGPI",
       "GGPIRef",
       kAspirin,
       {{"SpecificItems", "DetSIs"}, {"Products", "DetProds"}}},
      {"GenericItem",
       "ListGI",
       "GIRef",
       kAspirin,
       {{"Molecules", "DetMols"}, {"SpecificItems", "DetSIs"}, {"Products", "DetProds"}}},
      {"SpecificItem",
       "ListSI",
       "SIRef",
       kAspirin,
       {{"Molecules", "DetMols"}, {"Products", "DetProds"}, {"GGPIs", "DetGGPIs"}}},
  };
  return tables;
}

// The fragment stored in `field`: an empty element of that name.
inline std::string fragment(const std::string& field) {
  return "<" + field + "/>";
}

// The row of an entity table for `element` with reference `reference`: DetData opens
// <element ref="N">, where N tells rows apart.
inline void addEntityRow(storewriter::TableDeclaration& t, const EntityTable& e,
                         const std::string& reference, const std::string& tag) {
  std::vector<std::pair<std::string, storewriter::Value>> row = {
      {e.reference, reference},
      {"DetData", "<" + e.element + " ref=\"" + tag + "\">"},
      {"CloseXML", "</" + e.element + ">"}};
  for (const auto& [child, field] : e.sections)
    row.emplace_back(field, fragment(field));
  t.addRow(row);
}

// A "Document" element as an answer writes it.
inline std::string document(const std::string& reference, const std::string& attributes,
                            const std::string& content) {
  return R"(<Document reference=")" + reference + "\"" + attributes + ">" + content + "</Document>";
}

// The answers' texts of the documents addDocuments stores.
inline const std::string kDocument1 =
    document(kDoc1,
             R"( typeReference=")" + kLeaflet + R"(" stylesheetReference=")" + kStylesheet +
                 R"(" schemaReference=")" + kSchema + "\"",
             "<P>one</P>");
inline const std::string kDocument2 =
    document(kDoc2, R"( typeReference=")" + kMonograph + "\"", "<P>two &amp; more</P>");
inline const std::string kDocument3 =
    document(kDoc3, R"( typeReference=")" + kLeaflet + R"(" schemaReference=")" + kSchema + "\"",
             "<P>three</P>");
inline const std::string kDocument4 = document(kDoc4, "", "<P>four</P>");

// The documents and the links of entities to them, without the drug code links.
inline void addDocuments(StoreDeclaration& d) {
  auto& docs = d.addTable("CnDoc", {{"DocRef", FieldKind::kReference},
                                    {"DocTRef", FieldKind::kReference},
                                    {"XSLRef", FieldKind::kReference},
                                    {"SchmaRef", FieldKind::kReference},
                                    {"Content", FieldKind::kText}});
  docs.addRowInOrder({kDoc1, kLeaflet, kStylesheet, kSchema, "<P>one</P>"})
      .addRowInOrder({kDoc2, kMonograph, kZero, kZero, "<P>two &amp; more</P>"})
      .addRowInOrder({kDoc3, kLeaflet, kZero, kSchema, "<P>three</P>"})
      .addRowInOrder({kDoc4, kZero, kZero, kZero, "<P>four</P>"});
  docs.addIndex({"DocRef", {"DocRef"}});

  auto& links = d.addTable("CnEntDoc", {{"Entity", FieldKind::kText},
                                        {"EntRef", FieldKind::kReference},
                                        {"DocTRef", FieldKind::kReference},
                                        {"DocRef", FieldKind::kReference}});
  links.addRowInOrder({"Product", kAspirin, kMonograph, kDoc2})
      .addRowInOrder({"Product", kAspirin, kLeaflet, kDoc1})
      .addRowInOrder({"Product", kAspirin, kLeaflet, kDoc3})
      .addRowInOrder({"Package", kAspirin, kLeaflet, kDoc4})
      .addRowInOrder({"product", kAspirin, kLeaflet, kDoc4})
      .addRowInOrder({"Product", kPlain, kLeaflet, kMissingDoc});
  links.addIndex({"EntRef", {"EntRef", "Entity"}, {"Entity"}});
  links.addIndex({"EntDocT", {"EntRef", "Entity", "DocTRef"}, {"Entity"}});
}

// Drug code links: each code of `codes` to kDoc1 as a leaflet, plus "N02BE01" to kDoc2 as a
// monograph.
inline void addDrugCodes(StoreDeclaration& d, const std::vector<std::string>& codes) {
  auto& links = d.addTable("DCodeDoc", {{"Entity", FieldKind::kText},
                                        {"EntRef", FieldKind::kText},
                                        {"DocTRef", FieldKind::kReference},
                                        {"DocRef", FieldKind::kReference}});
  for (const std::string& code : codes)
    links.addRowInOrder({"DrugCode", code, kLeaflet, kDoc1});
  links.addRowInOrder({"DrugCode", "N02BE01", kMonograph, kDoc2});
  links.addIndex({"EntRef", {"EntRef", "Entity"}, {"EntRef", "Entity"}});
  links.addIndex({"EntDocT", {"EntRef", "Entity", "DocTRef"}, {"EntRef", "Entity"}});
}

// The whole catalogue. The entity tables hold kAspirin (or kBox) as tag "1"; ListProd and
// ListPack also hold kPlain (kJar), tag "2". Identifiers are matched byte for byte.
inline void addCatalogue(StoreDeclaration& d) {
  for (const EntityTable& e : entityTables()) {
    std::vector<storewriter::FieldDeclaration> fields = {{e.reference, FieldKind::kReference},
                                                         {"DetData", FieldKind::kText},
                                                         {"CloseXML", FieldKind::kText}};
    for (const auto& [child, field] : e.sections)
      fields.push_back({field, FieldKind::kText});
    auto& t = d.addTable(e.table, fields);
    addEntityRow(t, e, e.row, "1");
    if (e.table == "ListProd") addEntityRow(t, e, kPlain, "2");
    if (e.table == "ListPack") addEntityRow(t, e, kJar, "2");
    t.addIndex({e.reference, {e.reference}});
  }

  auto& products = d.addTable("ProdIDs", {{"ID", FieldKind::kText},
                                          {"IDType", FieldKind::kReference},
                                          {"ProdRef", FieldKind::kReference}});
  products.addRowInOrder({"A-1", kNational, kAspirin})
      .addRowInOrder({"a-1", kNational, kPlain})
      .addRowInOrder({"A-1", kBarcode, kPlain})
      .addRowInOrder({"12", kNational, kAspirin})
      .addRowInOrder({"12%34", kNational, kPlain})
      .addRowInOrder({" ", kNational, kAspirin})
      .addRowInOrder({"twice", kNational, kAspirin})
      .addRowInOrder({"twice", kNational, kPlain})
      .addRowInOrder({"gone", kNational, kOther});
  products.addIndex({"ID", {"ID", "IDType"}, {"ID"}});

  auto& packages = d.addTable("PackIDs", {{"ID", FieldKind::kText},
                                          {"IDType", FieldKind::kReference},
                                          {"PackRef", FieldKind::kReference},
                                          {"ProdRef", FieldKind::kReference}});
  packages.addRowInOrder({"B-7", kBarcode, kJar, kPlain})
      .addRowInOrder({"twice", kBarcode, kBox, kAspirin})
      .addRowInOrder({"twice", kBarcode, kJar, kPlain});
  packages.addIndex({"ID", {"ID", "IDType"}, {"ID"}});

  addDocuments(d);
  addDrugCodes(d, {});
}

// A small data file with the catalogue tables above.
inline testing::DataFileOptions withCatalogue() {
  testing::DataFileOptions options;
  options.extend = addCatalogue;
  return options;
}

}  // namespace Quorvel_v4::testing::catalogue
