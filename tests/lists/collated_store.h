// List tables searched by collation, declared the way a store builder writes them: each name
// index holds the collation keys of its names, made by the same routine the searches use, and
// carries the name along so that the index reads as being in name order.
#pragma once

#include <string>
#include <vector>

#include "collation/collation_key.h"
#include "tools/store/store_declaration.h"

namespace Quorvel_v4::testing {

inline const std::vector<std::string> kCities = {"上海", "北京", "广州", "天津",
                                                 "南京", "西安", "长沙", "十堰"};
inline const std::vector<std::string> kDrugs = {"Aspirin", "aspirin C", "Asparaginase",
                                                "Paracetamol", "Pizza powder"};

inline std::string tableSettings(const char* collation, const char* language, const char* index) {
  return "<TableSettings collation=\"" + std::string(collation) + "\" language=\"" + language +
         "\"><CollationIndex collation=\"" + collation + "\" name=\"" + index +
         "\"/></TableSettings>";
}

inline void addCollatedTable(storewriter::StoreDeclaration& d, const char* table,
                             const char* nameField, const char* language, const char* collation,
                             const std::vector<std::string>& names) {
  using storewriter::FieldKind;
  auto& t = d.addTable(
      table,
      {{nameField, FieldKind::kText}, {"SortKeys", FieldKind::kText}, {"Data", FieldKind::kText}});
  for (const std::string& name : names)
    t.addRowInOrder({name, sortKey(language, collation, name), "<E name=\"" + name + "\"/>"});
  t.addIndex({nameField, {"SortKeys"}, {"SortKeys"}, {nameField}});
}

// Product lines sorted by pinyin and molecules by stroke count (the cities), therapeutic classes
// in the English order (the drugs); substance classes (the drugs again) whose settings are broken,
// so that their plain name index is searched in byte order.
inline void addCollatedTables(storewriter::StoreDeclaration& d) {
  using storewriter::FieldKind;
  d.addTable("S_TabSet", {{"ListPrLn", FieldKind::kText},
                          {"ListMol", FieldKind::kText},
                          {"ListTC", FieldKind::kText},
                          {"ListSub", FieldKind::kText}})
      .addRowInOrder({tableSettings("pinyin", "zh", "PrLnName"),
                      tableSettings("stroke", "zh", "MolName"),
                      tableSettings("standard", "en", "TCName"),
                      "<TableSetting collation=\"standard\" language=\"en\"/>"});
  addCollatedTable(d, "ListPrLn", "PrLnName", "zh", "pinyin", kCities);
  addCollatedTable(d, "ListMol", "MolName", "zh", "stroke", kCities);
  addCollatedTable(d, "ListTC", "TCName", "en", "standard", kDrugs);
  auto& sub = d.addTable("ListSub", {{"SubName", FieldKind::kText}, {"Data", FieldKind::kText}});
  for (const std::string& name : kDrugs)
    sub.addRowInOrder({name, "<E name=\"" + name + "\"/>"});
  sub.addIndex({"SubName", {"SubName"}});
}

}  // namespace Quorvel_v4::testing
