/*
 * Picks the entries of a link table that a "ByMolecules" element selects. entriesByMolecules first
 * gathers the distinct "ByMolecule" references. For each one, entriesOf reads that molecule's rows
 * from the "MolRef" index. The resulting sets are then intersected for "and" or merged for "or".
 * The exclusive combinations start from the union and test each candidate against its own molecule
 * rows, read through the index named after the entry field.
 */
#include "lists/molecule_combination.h"

#include <algorithm>
#include <iterator>

#include "lists/list_values.h"
#include "lists/row_pacer.h"
#include "store/key_order.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kMolRef("MolRef");

// The entries linked to molecule `molecule`.
std::set<ovGUID> entriesOf(const ovTable& link, const ovName8& entryField, const ovGUID& molecule) {
  const ovRange rows = referenceRange(link, kMolRef, molecule);
  std::set<ovGUID> entries;
  RowPacer pacer;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    pacer.row();
    entries.insert(rows.at(i).field(entryField).asGUID());
  }
  return entries;
}

std::set<ovGUID> unionOf(const ovTable& link, const ovName8& entryField,
                         const std::set<ovGUID>& molecules) {
  std::set<ovGUID> all;
  for (const ovGUID& m : molecules)
    all.merge(entriesOf(link, entryField, m));
  return all;
}

}  // namespace

std::set<ovGUID> entriesByMolecules(const ovTable& link, const ovName8& entryField,
                                    const ovXML_Element& byMolecules) {
  const ovString combination = keys::foldedAscii(byMolecules.attribute("combination").value());
  // A set, so a reference given twice counts once; "xand" compares against this de-duplicated
  // count.
  std::set<ovGUID> molecules;
  for (const ovXML_Element& child : byMolecules.elements()) {
    if (child.name() == "ByMolecule") molecules.insert(referenceAttribute(child, "reference"));
  }

  // With no "ByMolecule" children the loop never runs and the result is empty, not every entry.
  if (combination.empty() || combination == "and") {
    std::set<ovGUID> common;
    bool first = true;
    for (const ovGUID& m : molecules) {
      std::set<ovGUID> entries = entriesOf(link, entryField, m);
      if (first) {
        common = std::move(entries);
        first = false;
        continue;
      }
      std::set<ovGUID> both;
      // set_intersection needs sorted inputs; std::set iterates in key order, so both are.
      std::set_intersection(common.begin(), common.end(), entries.begin(), entries.end(),
                            std::inserter(both, both.end()));
      common = std::move(both);
    }
    return common;
  }
  if (combination == "or") return unionOf(link, entryField, molecules);

  // Both exclusive combinations look at every molecule of a candidate entry.
  const ovTable byEntry = link.index(entryField);
  const auto moleculesOf = [&](const ovGUID& entry) {
    return byEntry.fullRange().searchGUID(entryField, entry);
  };
  std::set<ovGUID> picked;
  RowPacer pacer;
  if (combination == "xand") {
    for (const ovGUID& entry : unionOf(link, entryField, molecules)) {
      pacer.row();
      const ovRange own = moleculesOf(entry);
      // Example: for molecules {A, B}, an entry with rows A, B, C has 3 rows and is skipped; one
      // with A, B has 2 and then passes the search for each.
      if (own.size() != molecules.size()) continue;
      const bool all = std::all_of(molecules.begin(), molecules.end(), [&](const ovGUID& m) {
        return !own.searchGUID(kMolRef, m).isEmpty();
      });
      if (all) picked.insert(entry);
    }
  } else if (combination == "xor") {
    for (const ovGUID& entry : unionOf(link, entryField, molecules)) {
      pacer.row();
      // Every candidate of the union has at least one given molecule, so a single row means that
      // one is its only molecule.
      if (moleculesOf(entry).size() == 1) picked.insert(entry);
    }
  }
  return picked;
}

}  // namespace Quorvel_v4
