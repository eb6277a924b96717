// Entries selected by a combination of molecules: the "ByMolecules" criterion shared by product
// lists and composition lists.
//
// A link table pairs each entry (a product, an active composition, ...) with each of its
// molecules; it has an index "MolRef" keyed by "MolRef" whose rows carry the entry reference, and
// an index named after the entry reference, keyed by it and then by "MolRef". Raises the
// identifier errors of a bad "reference", the required-attribute error of a "ByMolecule" without
// one, and the store's errors.
#pragma once

#include <set>

#include "store/guid.h"
#include "store/name8.h"
#include "store/table.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// The entries of `link` picked by `byMolecules`: its "combination" (lower-cased) over the
// references of its "ByMolecule" children. "and" (also empty or absent): entries with every
// molecule; "or": entries with any; "xand": entries whose molecules are exactly the given ones;
// "xor": entries with exactly one molecule, a given one. Any other combination picks nothing.
std::set<ovGUID> entriesByMolecules(const ovTable& link, const ovName8& entryField,
                                    const ovXML_Element& byMolecules);

}  // namespace Quorvel_v4
