// The kinds of thing a screening names, and the tables that hold each kind.
//
// Every drug of a screening (product, GGPI, generic item, specific item, active composition,
// active composition group) and every allergen (those six, molecules and substance classes) is
// one kind of catalogue entry. A kind's number selects its tables: the list table that names it,
// the class table that puts it into interaction classes per route, the tables of its molecules
// and products, and the table of its substance classes for allergy checks. The table is a
// constant of the program; nothing here reads a store.
#pragma once

#include <array>
#include <string_view>

#include "store/name8.h"

namespace Quorvel_v4 {

enum KindNumber : int {
  kSubstanceClassKind = 0,
  kMoleculeKind = 1,
  kActiveCompositionKind = 2,
  kActiveCompositionGroupKind = 3,
  kProductKind = 4,
  kGgpiKind = 5,
  kGenericItemKind = 6,
  kSpecificItemKind = 7,
};

inline constexpr int kKindCount = 8;

struct ItemKind {
  int number;
  // The request's kind code ("PRO", "GGPI", ...); "MOL" for molecules, empty for substance classes.
  std::string_view code;
  // Element name in requests and reports, and the report's closing tag.
  std::string_view element;
  std::string_view closeTag;
  // The list table and its reference field (its index has the same name).
  ovName8 listTable;
  ovName8 keyField;
  // The plain name field of the list table; zero for compositions and groups, whose names sit
  // in their "Data" fragment.
  ovName8 nameField;
  // Interaction classes per kind and route (zero for substance classes and molecules).
  ovName8 classTable;
  // Molecules of the entry (zero for substance classes and molecules); keyed by keyField.
  ovName8 moleculeTable;
  // Products of the entry (zero for substance classes, molecules and products); keyed by keyField.
  ovName8 productTable;
  // Substance classes of the entry, for allergy checks; keyed by keyField, then "SubRef".
  ovName8 membershipTable;
};

// The kind of `number`, 0 to 7.
const ItemKind& itemKind(int number);

// The kind number of a kind code; ovException with message 1036 for any other code.
int kindNumber(std::string_view code);

// The kind code of a request's item element ("Product" gives "PRO"); empty for any other name.
std::string_view kindCodeOfElement(std::string_view element);

}  // namespace Quorvel_v4
