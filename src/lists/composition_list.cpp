#include "lists/composition_list.h"

#include <set>

#include "lists/list_values.h"
#include "lists/molecule_combination.h"
#include "lists/name_search.h"
#include "lists/row_pacer.h"

namespace Quorvel_v4 {
namespace {

struct CompositionKind {
  std::string_view element;
  std::string_view listTable;
  std::string_view linkTable;
  std::string_view reference;
};

constexpr CompositionKind kKinds[] = {
    {"ActiveCompositionGroup", "ListACG", "MolACG", "ACGRef"},
    {"ActiveComposition", "ListAC", "MolAC", "ACRef"},
    {"GGPI", "ListGGPI", "MolGGPI", "GGPIRef"},
    {"GenericItem", "ListGI", "MolGI", "GIRef"},
    {"SpecificItem", "ListSI", "MolSI", "SIRef"},
};

}  // namespace

void compositionList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request) {
  const CompositionKind* kind = nullptr;
  for (const CompositionKind& k : kKinds) {
    if (entity.name() == k.element) kind = &k;
  }
  if (kind == nullptr) failList(1013);

  const ovTable list = store.table(kind->listTable);
  const ovTable link = store.table(kind->linkTable);
  const ovName8 reference(kind->reference);
  selection.table = list;
  const ovTable byReference = list.index(reference);
  RowPacer pacer;
  const auto addEntry = [&](const ovGUID& entry) {
    selection.ranges.push_back(byReference.fullRange().searchGUID(reference, entry));
  };

  if (const ovXML_Element c = entity.child("ByMoleculeName"); c.isValid()) {
    const ovString name = c.textContent();
    if (name.empty()) {
      selection.ranges.push_back(byReference.fullRange());
      return;
    }
    // No fallback field is set for these row tests: a link row has no entry text of its own to
    // stand in for a blank name, and one left from an earlier request must not decide here (the
    // framework clears it at the start of every request).
    const ovRange rows = nameSearch(store, link, "MolName", name, false, request);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      pacer.row();
      const ovRecord row = rows.at(i);
      if (ovRange::matchesPattern(row)) addEntry(row.field(reference).asGUID());
    }
    // The pattern is spent on the link rows; the list's own rows carry no molecule name.
    ovRange::clearPattern();
  } else if (const ovXML_Element r = entity.child("ByMoleculeReference"); r.isValid()) {
    const ovRange rows = referenceRange(link, "MolRef", referenceAttribute(r, "reference"));
    for (uint32_t i = 0; i < rows.size(); ++i) {
      pacer.row();
      addEntry(rows.at(i).field(reference).asGUID());
    }
  } else if (const ovXML_Element m = entity.child("ByMolecules"); m.isValid()) {
    for (const ovGUID& entry : entriesByMolecules(link, reference, m)) {
      pacer.row();
      addEntry(entry);
    }
  }
}

}  // namespace Quorvel_v4
