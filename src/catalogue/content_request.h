// The Content request: documents (monographs, leaflets and the like) by their own reference, or
// by the catalogue entity or drug code they are linked to, optionally narrowed to document types.
//
// Each child of the request's "Content" element is served in document order: "ByReference" adds
// the documents of that reference; any other child, named after an entity kind (or "DrugCode"),
// adds one element named like the child, carrying the request's reference, around the documents
// of each link of that entity. The answer is appended to the output element as one text node,
// only once it is complete.
//
// Failures raise ovException: the tree's text for a missing required "reference", the identifier
// parser's texts for a malformed one, and the store's texts for a missing table, index or field.
// Nothing found is no failure. A request of more children than the call's content-codes limit,
// or whose answer passes answer-bytes or runs past the call's deadline, raises ovBoundExceeded
// (support/call_bounds.h) before it is served or between two children. Reads the store in place;
// single-threaded per request.
#pragma once

#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Serves `request` (the "Content" element) into `output` (the empty "Content" answer element).
void contentRequest(const ovDatabase& store, const ovXML_Element& request,
                    const ovXML_Element& output);

}  // namespace Quorvel_v4
