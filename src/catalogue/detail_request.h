// The Detail request: the full description of one catalogue entity, or the data file header.
//
// The data file holds each entity's description as ready-made XML fragments in the entity's
// table: "DetData" opens the entity's element, one field per optional section, "CloseXML" closes
// it. A request names the entity by reference (or, for products and packages, by an external
// identifier) and asks for sections by child elements; the answer is the fragments concatenated
// in a fixed section order, appended to the output element as one text node that is written as it
// stands. Only a product's "Documents" section is assembled from records (catalogue/documents.h).
//
// Failures raise ovException: "Invalid Request." (message 1013) when no entity is named, the
// identifier parser's texts for a malformed reference, messages 1015 and 1016 for an identifier
// that names more than one product or package, and the store's texts for a missing table, index
// or field. An unknown entity is no failure: the output stays empty. Nothing is appended to the
// output unless the whole answer was assembled. Reads the store in place; single-threaded per
// request, like the request tree it reads, while requests on other threads share its look-ups.
#pragma once

#include <span>
#include <string_view>

#include "store/database.h"
#include "store/guid.h"
#include "store/name8.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// A section of an entity's description: asked for by a child element of the request's entity
// element, answered by a text field of the entity's table row.
struct DetailSection {
  std::string_view child;
  ovName8 field;
};

// One kind of catalogue entity served from fragments. Kinds are constants of the program: what a
// kind needs of a store is looked up once per store and kept under the kind's address.
struct EntityKind {
  // The request element, for example "Product".
  std::string_view element;
  ovName8 table;
  // The reference field, and the index of the same name keyed by it.
  ovName8 reference;
  // In answer order.
  std::span<const DetailSection> sections;
  // Whether a "Documents" child asks for the entity's documents, after the other sections.
  bool documents;
};

// Serves `request` (the "Detail" element) into `output` (the empty "Detail" answer element).
void detailRequest(const ovDatabase& store, const ovXML_Element& request,
                   const ovXML_Element& output);

// Appends the description of the entity of kind `kind` whose reference is `reference`, with the
// sections the children of `entity` ask for; nothing when no such entity exists.
void writeEntityDetail(const ovDatabase& store, const ovXML_Element& entity,
                       const ovXML_Element& output, const EntityKind& kind,
                       const ovGUID& reference);

}  // namespace Quorvel_v4
