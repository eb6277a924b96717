/*
 * Holds the constant kind table, indexed by kind number, and a map from item element names to kind
 * codes; each lookup scans or indexes these arrays and reads no store.
 */
#include "screening/item_kinds.h"

#include "engine/messages.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// Each entry sits at the index equal to its number, which itemKind relies on. Fields follow
// ItemKind's order, and {} marks a table or field the kind lacks.
constexpr std::array<ItemKind, kKindCount> kKinds = {{
    {kSubstanceClassKind,
     "",
     "SubstanceClass",
     "</SubstanceClass>",
     "ListSub",
     "SubRef",
     "SubName",
     {},
     {},
     {},
     "ListSub"},
    {kMoleculeKind,
     "MOL",
     "Molecule",
     "</Molecule>",
     "ListMol",
     "MolRef",
     "MolName",
     {},
     {},
     {},
     "IntSubM"},
    {kActiveCompositionKind,
     "AC",
     "ActiveComposition",
     "</ActiveComposition>",
     "ListAC",
     "ACRef",
     {},
     "IntAC",
     "MolAC",
     "ProdAC",
     "IntSubA"},
    {kActiveCompositionGroupKind,
     "ACG",
     "ActiveCompositionGroup",
     "</ActiveCompositionGroup>",
     "ListACG",
     "ACGRef",
     {},
     "IntACG",
     "MolACG",
     "ProdACG",
     "IntSubG"},
    {kProductKind,
     "PRO",
     "Product",
     "</Product>",
     "ListProd",
     "ProdRef",
     "ProdName",
     "IntProd",
     "ProdMol",
     {},
     "IntSubP"},
    {kGgpiKind, "GGPI", "GGPI", "</GGPI>", "ListGGPI", "GGPIRef", "GGPIName", "IntGGPI", "MolGGPI",
     "GGPIProd", "IntSubGP"},
    {kGenericItemKind, "GI", "GenericItem", "</GenericItem>", "ListGI", "GIRef", "GIName", "IntGI",
     "MolGI", "ProdGI", "IntSubGI"},
    {kSpecificItemKind, "SI", "SpecificItem", "</SpecificItem>", "ListSI", "SIRef", "SIName",
     "IntSI", "MolSI", "ProdSI", "IntSubSI"},
}};

struct ElementCode {
  std::string_view element;
  std::string_view code;
};

// Lists only the six drug kinds, so "Molecule" and "SubstanceClass" give an empty code.
constexpr ElementCode kItemElements[] = {
    {"Product", "PRO"},          {"GGPI", "GGPI"},
    {"GenericItem", "GI"},       {"SpecificItem", "SI"},
    {"ActiveComposition", "AC"}, {"ActiveCompositionGroup", "ACG"},
};

}  // namespace

const ItemKind& itemKind(int number) {
  // at() raises std::out_of_range for any number outside 0 to 7 instead of reading past the table.
  return kKinds.at(static_cast<std::size_t>(number));
}

int kindNumber(std::string_view code) {
  // An empty code is rejected before the scan because the substance class entry's code is empty
  // and would otherwise match it.
  if (!code.empty()) {
    for (const ItemKind& kind : kKinds) {
      if (kind.code == code) return kind.number;
    }
  }
  throw ovException(messageText(1036));
}

std::string_view kindCodeOfElement(std::string_view element) {
  for (const ElementCode& e : kItemElements) {
    if (e.element == element) return e.code;
  }
  return {};
}

}  // namespace Quorvel_v4
