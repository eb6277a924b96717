/*
 * Opens, once per store, the keyed views of the tables screening reads. Required tables go through
 * keyed, and a store lacking one ends construction with an exception. Optional ones go through
 * optionalKeyed, which leaves them empty; need() then raises only where a check requires one.
 * ScreeningTables::of and CustomizingTables::of keep the built value among the store's derived
 * values under a name, so requests share one read-only copy. Route names by reference come from
 * ListRou's index when the store has one, and otherwise from a sorted array built here.
 */
#include "screening/screening_tables.h"

#include <algorithm>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// The field used both to open the by-reference view of ListRou and to search it.
const ovName8 kRouRef{"RouRef"};

KeyedTable keyed(const ovDatabase& store, const ovName8& table, const ovName8& index,
                 std::initializer_list<ovName8> names) {
  return KeyedTable(store.table(table), index, names);
}

std::optional<KeyedTable> optionalKeyed(const ovDatabase& store, const ovName8& table,
                                        const ovName8& index,
                                        std::initializer_list<ovName8> names) {
  const std::optional<ovTable> found = store.findTable(table);
  if (!found) return std::nullopt;
  return KeyedTable(*found, index, names);
}

}  // namespace

// Gives the table when it was opened, and raises when the store lacked it.
const KeyedTable& need(const std::optional<KeyedTable>& table) {
  if (!table) throw ovException("table not found in");
  return *table;
}

ScreeningTables::ScreeningTables(const ovDatabase& store) {
  // Every screening needs these; they are opened in this order, so a store lacking several
  // reports the first.
  healthCodes = keyed(store, "ListHeaC", "Code", {"HeaRef", "ICRef", "Data"});
  healthIssues = keyed(store, "ListHea", "HeaRef", {"HeaName"});
  products = keyed(store, "ListProd", "ProdRef", {"PrLnRef", "DetItems"});
  routes = keyed(store, "ListDRou", "RouRef", {"RouName"});
  foods = keyed(store, "ListFC", "FCRef", {"FCName"});
  drugDrug = keyed(store, "IntD2D", "ICRef", {"ClassInt", "IntRefs"});
  drugHealth = keyed(store, "IntD2H", "HeaRef", {"ClassInt", "IntRefs"});
  drugFood = keyed(store, "IntD2F", "ICRef", {"ClassInt", "IntRefs", "FCRef"});
  // Class rows exist for these six kinds only; molecules and substance classes have none.
  for (const int k : {kActiveCompositionKind, kActiveCompositionGroupKind, kProductKind, kGgpiKind,
                      kSpecificItemKind, kGenericItemKind}) {
    const ItemKind& kind = itemKind(k);
    kinds[k].classes =
        keyed(store, kind.classTable, kind.keyField,
                                {"ICRef", "PresClas", "IntClass", "RouRef", "ClasKind"});
  }
  // Membership for seven kinds; the substance class gets its own below.
  for (const int k : {kMoleculeKind, kActiveCompositionKind, kGgpiKind, kGenericItemKind,
                      kSpecificItemKind, kActiveCompositionGroupKind, kProductKind}) {
    const ItemKind& kind = itemKind(k);
    kinds[k].membership = keyed(store, kind.membershipTable, kind.keyField, {"SubRef", "MolRef"});
  }
  crossSensitivity = keyed(store, "IntSubC", "SubRef", {"XRef"});
  for (const int k : {kSubstanceClassKind, kGgpiKind, kSpecificItemKind, kGenericItemKind,
                      kActiveCompositionKind, kActiveCompositionGroupKind, kMoleculeKind}) {
    const ItemKind& kind = itemKind(k);
    // A kind with no name field reads its name from the Data column.
    const ovName8 name = kind.nameField.isZero() ? ovName8("Data") : kind.nameField;
    kinds[k].list = keyed(store, kind.listTable, kind.keyField, {name, "CloseXML", "Data"});
  }
  // Products read their list from ListProd, the same table opened above as `products`, but with
  // its name column.
  kinds[kProductKind].list = keyed(store, "ListProd", "ProdRef", {"ProdName", "CloseXML", "Data"});
  // A substance class is its own membership row.
  kinds[kSubstanceClassKind].membership = keyed(store, "ListSub", "SubRef", {"SubRef", "MolRef"});

  // These tables may be missing from a store. A missing one stays empty instead of failing the
  // construction.
  pregnancy = optionalKeyed(store, "IntD2P", "ICRef", {"ClassInt"});
  childbearing = optionalKeyed(store, "IntD2WOCBA", "ICRef", {"ClassInt"});
  lactation = optionalKeyed(store, "IntD2L", "ICRef", {"ClassInt"});
  moleculeClasses = optionalKeyed(store, "IntMol", "MolRef", {"PresClas", "IntClass"});
  routeNames = optionalKeyed(store, "ListRou", "RouName", {"RouRef", "RouName"});
  routeNameRoutes = optionalKeyed(store, "RouDRou", "RouGUID", {"DRouGUID"});
  // Route names resolve only when both ListRou and RouDRou are present. If either is missing, both
  // are dropped, so route-name resolution is all or nothing.
  if (!routeNames || !routeNameRoutes) {
    routeNames.reset();
    routeNameRoutes.reset();
  } else {
    // A second view of ListRou keyed by RouRef; hasIndex tells whether the store carries an index
    // on that field.
    routeNamesByRef_.emplace(routeNames->table(), kRouRef,
                             std::initializer_list<ovName8>{"RouName"});
    if (!routeNamesByRef_->hasIndex()) {
      // A store made before ListRou was indexed by reference: one pass now instead of one per
      // look-up.
      const ovTable& table = routeNames->table();
      const RowFields& f = routeNames->fields();
      // Holds one (reference, row number) pair per row, sorted by reference for binary search in
      // routeNameOf.
      sortedRouteNames_.reserve(table.rowCount());
      for (uint32_t n = 0; n < table.rowCount(); ++n)
        sortedRouteNames_.emplace_back(f.guid(table.row(n), 0), n);
      // Stable, so that of two rows with one reference the first stays first, as in an index.
      std::stable_sort(sortedRouteNames_.begin(), sortedRouteNames_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }

  for (const int k : {kActiveCompositionKind, kActiveCompositionGroupKind, kProductKind, kGgpiKind,
                      kGenericItemKind, kSpecificItemKind}) {
    const ItemKind& kind = itemKind(k);
    kinds[k].molecules = optionalKeyed(store, kind.moleculeTable, kind.keyField, {"MolRef"});
    // A kind whose product table name is all zero has no product link.
    if (!kind.productTable.isZero()) {
      kinds[k].products = optionalKeyed(store, kind.productTable, kind.keyField, {"ProdRef"});
    }
  }
  productRoutes = optionalKeyed(store, "ProdRou", "ProdRef", {"RouRef"});
  productAtc = optionalKeyed(store, "ProdATC", "ProdRef", {"ATCCode"});
}

// Returns an empty view when route names are unavailable or no row has this reference. With an
// index, it takes the first row of the found range. Without one, lower_bound reaches the first
// pair with the reference. Example: rows 4 and 9 share a reference; the stable sort keeps (ref, 4)
// first, so row 4's name is returned, as the index would.
std::string_view ScreeningTables::routeNameOf(const ovGUID& route) const {
  if (!routeNamesByRef_) return {};
  if (routeNamesByRef_->hasIndex()) {
    const ovRange found = routeNamesByRef_->all().searchGUID(kRouRef, route);
    if (found.isEmpty()) return {};
    return routeNamesByRef_->fields().text(routeNamesByRef_->row(found, 0), 0);
  }
  const auto it = std::lower_bound(sortedRouteNames_.begin(), sortedRouteNames_.end(), route,
                                   [](const std::pair<ovGUID, uint32_t>& entry, const ovGUID& key) {
                                     return entry.first < key;
                                   });
  if (it == sortedRouteNames_.end() || it->first != route) return {};
  return routeNamesByRef_->fields().text(routeNamesByRef_->table().row(it->second), 0);
}

// The builder runs only when no value under "screening tables" exists yet for this store; later
// calls get the same shared object.
std::shared_ptr<const ScreeningTables> ScreeningTables::of(const ovDatabase& store) {
  return store.derived<ScreeningTables>({"screening tables"},
                                        [&] { return ScreeningTables(store); });
}

// Both CmD2D, keyed by DrugRef1, and CmDCS are required, so a customizing file lacking either
// raises when the value is first built.
std::shared_ptr<const CustomizingTables> CustomizingTables::of(const ovDatabase& customizing) {
  return customizing.derived<CustomizingTables>({"customizing tables"}, [&] {
    return CustomizingTables{KeyedTable(customizing.table("CmD2D"), "DrugRef1",
                                        {"DrugRef2", "ROA1", "ROA2", "MType1", "MType2", "SevLevel",
                                         "DocLevel", "Data"}),
                             customizing.table("CmDCS")};
  });
}

}  // namespace Quorvel_v4
