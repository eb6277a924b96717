// ScreeningTables: every table screening reads from a data file, found once per open store.
//
// Made on a store's first screening and kept with the store's derived values, so that requests
// find tables, indices and fields by name only once. Making it raises the store's "table not
// found in" when a table that every screening needs is missing; optional tables are simply
// absent (their checks switch off), and tables only some requests need (the product and molecule
// links) raise the same error when a request comes to need them. CustomizingTables is the same for
// a customizing file. Immutable once made and shared by every thread screening the store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "screening/item_kinds.h"
#include "screening/keyed_table.h"
#include "store/database.h"

namespace Quorvel_v4 {

// Field positions of the KeyedTables below, in the order they are made with.
namespace fields {
// List tables of the kinds: the plain name (or "Data" where the name sits in it), the closing
// fragment, the "Data" fragment.
inline constexpr std::size_t kListName = 0, kListClose = 1, kListData = 2;
// Class tables.
inline constexpr std::size_t kClassRef = 0, kPresClas = 1, kIntClass = 2, kClassRoute = 3,
                             kClassKind = 4;
// Substance class memberships.
inline constexpr std::size_t kSubRef = 0, kMemberMolecule = 1;
// Molecule and product links: the linked reference.
inline constexpr std::size_t kLinked = 0;
// ListProd.
inline constexpr std::size_t kProdLine = 0, kDetItems = 1;
// Interaction tables: the content, its references (an optional field), and IntD2F's food class.
inline constexpr std::size_t kClassInt = 0, kIntRefs = 1, kFoodClass = 2;
}  // namespace fields

struct ScreeningTables {
  struct KindTables {
    std::optional<KeyedTable> list;        // mandatory for every kind
    std::optional<KeyedTable> classes;     // mandatory for kinds 2 to 7
    std::optional<KeyedTable> membership;  // mandatory for every kind
    std::optional<KeyedTable> molecules;   // needed only by some requests
    std::optional<KeyedTable> products;    // needed only by some requests
  };
  std::array<KindTables, kKindCount> kinds;

  std::optional<KeyedTable> products;          // ListProd by ProdRef: PrLnRef, DetItems
  std::optional<KeyedTable> routes;            // ListDRou by RouRef: RouName
  std::optional<KeyedTable> healthIssues;      // ListHea by HeaRef: HeaName
  std::optional<KeyedTable> healthCodes;       // ListHeaC by Code: HeaRef, ICRef, Data
  std::optional<KeyedTable> foods;             // ListFC by FCRef: FCName
  std::optional<KeyedTable> drugDrug;          // IntD2D by ICRef: ClassInt, IntRefs
  std::optional<KeyedTable> drugFood;          // IntD2F by ICRef: ClassInt, IntRefs, FCRef
  std::optional<KeyedTable> drugHealth;        // IntD2H by HeaRef: ClassInt, IntRefs
  std::optional<KeyedTable> crossSensitivity;  // IntSubC by SubRef: XRef

  // Optional tables.
  std::optional<KeyedTable> pregnancy;        // IntD2P by ICRef: ClassInt
  std::optional<KeyedTable> childbearing;     // IntD2WOC by ICRef: ClassInt
  std::optional<KeyedTable> lactation;        // IntD2L by ICRef: ClassInt
  std::optional<KeyedTable> moleculeClasses;  // IntMol by MolRef: PresClas, IntClass
  // Route names a request may use (ListRou by RouName: RouRef, RouName) and the routes each leads
  // to (RouDRou by RouGUID: DRouGUID); both or neither.
  std::optional<KeyedTable> routeNames;
  std::optional<KeyedTable> routeNameRoutes;

  // Needed only by some requests.
  std::optional<KeyedTable> productRoutes;  // ProdRou by ProdRef: RouRef
  std::optional<KeyedTable> productAtc;     // ProdATC by ProdRef: ATCCode

  // The RouName of the ListRou row whose RouRef is `route`; empty when there is none (or no
  // ListRou). Uses the table's RouRef index, or, in a store without one, a sorted copy of the
  // references made once with these tables.
  std::string_view routeNameOf(const ovGUID& route) const;

  // The tables of `store`, made on first use.
  static std::shared_ptr<const ScreeningTables> of(const ovDatabase& store);

 private:
  explicit ScreeningTables(const ovDatabase& store);

  std::optional<KeyedTable> routeNamesByRef_;
  std::vector<std::pair<ovGUID, uint32_t>> sortedRouteNames_;
};

struct CustomizingTables {
  // CmD2D by DrugRef1: DrugRef2, ROA1, ROA2, MType1, MType2, SevLevel, DocLevel, Data.
  KeyedTable drugDrug;
  // CmDCS: required beside CmD2D.
  ovTable crossSensitivity;

  static std::shared_ptr<const CustomizingTables> of(const ovDatabase& customizing);
};

namespace fields {
inline constexpr std::size_t kCmDrug2 = 0, kCmRoute1 = 1, kCmRoute2 = 2, kCmType1 = 3, kCmType2 = 4,
                             kCmSeverity = 5, kCmDocumentation = 6, kCmData = 7;
}  // namespace fields

// The table, or the store's "table not found in" when the store lacks it.
const KeyedTable& need(const std::optional<KeyedTable>& table);

}  // namespace Quorvel_v4
