// The product list handler: List requests for "Product".
//
// Each criterion child ("ByName", "ByProductLine", "ByMolecules", ...) selects a set of products;
// the criteria present are combined with AND, in a fixed order, and the products end up in the
// selection as rows of "ListProd". One criterion that searches one of "ListProd"'s own indices
// hands its index range over as it is, so the list keeps that index's order (and the name
// pattern of "ByName"); every other case hands over one "ProdRef" range per product, in
// ascending reference order.
//
// Raises message 1011 for an ATC code of a length other than 1, 3, 4, 5 or 7 characters, 1009 for
// an empty identifier, the identifier and required-attribute errors of the request, and the
// store's errors.
#pragma once

#include "lists/list_request.h"
#include "lists/selection.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

void productList(const ovDatabase& store, const ovXML_Element& product, Selection& selection,
                 ListRequest& request);

}  // namespace Quorvel_v4
