// DrugResolver: what the store says about one drug of a screening, and how the report names it.
//
// A drug is a reference of one kind (item_kinds.h). The resolver finds its interaction class rows
// (per interaction kind and route), whether its list table knows it, its product and molecules,
// and writes its opening tag and the tags of routes. What is asked for more than once in a run (a
// drug's name, a route's name, a drug's class rows on a route, its molecules) is looked up once
// and kept for the run; stored texts are kept as views of the mapped store, valid while it is open.
//
// Raises the catalogue's messages for kinds a function does not serve (1019, 1029, 1031, 1058) and
// the store's errors. One resolver serves one screening run on one thread.
#pragma once

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "screening/screening_tables.h"
#include "store/database.h"
#include "store/guid.h"
#include "store/range.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// Interaction kinds of class rows.
inline constexpr signed char kDrugDrugClass = 'D';
inline constexpr signed char kFoodClass = 'F';
inline constexpr signed char kHealthClass = 'H';
inline constexpr signed char kPregnancyClass = 'P';
inline constexpr signed char kLactationClass = 'L';
inline constexpr signed char kDoseClass = 'R';

// One class row of a drug: the class and its descriptions as prescribing and interacting side.
struct ClassRow {
  ovGUID cls;
  std::string_view prescribing;
  std::string_view interacting;
};

// A route's tag in the report and its name.
struct RouteTag {
  ovString tag;
  std::string_view name;
};

class DrugResolver {
 public:
  DrugResolver(const ovDatabase& store, const ScreeningTables& tables)
      : store_(store), tables_(tables) {}

  // The rows of the kind's class table for the drug, all interaction kinds and routes, to be
  // narrowed by ClasKind and RouRef. Kinds other than 2 to 7: message 1029.
  ovRange classRange(int kind, const ovGUID& reference) const;
  // The drug's class rows of one interaction kind on one route, in index order.
  const std::vector<ClassRow>& classRows(int kind, const ovGUID& reference, signed char classKind,
                                         const ovGUID& route);
  // Every route the drug has class rows for (any interaction kind), ordered.
  std::vector<ovGUID> classRoutes(int kind, const ovGUID& reference);
  bool hasClassesForRoute(int kind, const ovGUID& reference, const ovGUID& route);
  // Whether the kind's list table has the reference. Kinds outside 0 to 7: message 1019.
  bool existsInList(int kind, const ovGUID& reference) const;
  // The first product of a drug that is not a product; all zero when it has none. Products and
  // kinds outside 2 to 7: message 1058.
  ovGUID productOf(int kind, const ovGUID& reference) const;
  // Every product of a drug that is not a product, in index order.
  std::vector<ovGUID> productsOf(int kind, const ovGUID& reference) const;
  // The molecules of a drug, in index order.
  const std::vector<ovGUID>& moleculesOf(int kind, const ovGUID& reference);
  // The product line of a product; all zero for a product without one or one not in ListProd.
  ovGUID productLineOf(const ovGUID& product) const;

  // The drug's name as the report writes it (escaped), or nothing when its list table lacks it.
  const std::optional<ovString>& entityName(int kind, const ovGUID& reference);
  // "<Product reference=\"{...}\" name=\"...\">" (with Mirror="true" when `mirror`), named by
  // kind; `fallbackName` (a request's text, escaped here) when the list table lacks the drug.
  // Molecules and kinds outside 0 to 7: message 1031.
  ovString entityOpenTag(int kind, const ovGUID& reference, std::string_view fallbackName,
                         bool mirror);
  // Appends the same tag without its end ("\">" or "\" Mirror=\"true\">") to `out`, to be ended
  // by the caller.
  void appendEntityTagStart(ovString& out, int kind, const ovGUID& reference,
                            std::string_view fallbackName);
  // "</Product>" and the like.
  static std::string_view entityCloseTag(int kind);
  // "<Route name=\"...\" reference=\"{...}\">", the name from ListDRou (as stored; empty when the
  // route is not there).
  const RouteTag& routeTag(const ovGUID& route);

 private:
  const ovDatabase& store_;
  const ScreeningTables& tables_;
  // A drug's class rows, read once and sorted into one group per interaction kind and route.
  struct ClassGroup {
    signed char classKind;
    ovGUID route;
    std::vector<ClassRow> rows;
  };
  const std::vector<ClassGroup>& classGroups(int kind, const ovGUID& reference);

  std::map<ovGUID, std::vector<ClassGroup>> classGroups_;
  std::map<std::pair<int, ovGUID>, ovString> tagStarts_;
  std::map<ovGUID, std::vector<ovGUID>> molecules_;
  std::map<std::pair<int, ovGUID>, std::optional<ovString>> names_;
  std::map<ovGUID, RouteTag> routeTags_;
};

}  // namespace Quorvel_v4
