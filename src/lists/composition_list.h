// The composition list handler: List requests for "ActiveCompositionGroup",
// "ActiveComposition", "GGPI", "GenericItem" and "SpecificItem".
//
// All five kinds are found through their molecules: a link table pairs each entry with each of
// its molecules. The first criterion present decides: "ByMoleculeName" (by molecule name, or every
// entry for an empty name), "ByMoleculeReference", or "ByMolecules" (a combination of molecules);
// without one the selection stays empty.
//
// Raises the identifier and required-attribute errors of the request and the store's errors.
#pragma once

#include <string_view>

#include "lists/list_request.h"
#include "lists/selection.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// `entity` is the request's entity element; its name says the kind.
void compositionList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request);

}  // namespace Quorvel_v4
