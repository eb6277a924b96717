// The List kinds: which entity element of a List request is served by which list handler.
//
// The framework serves the first kind, in this table's order, whose element is a child of the
// "List" request element. A handler opens its list table into the selection and adds the rows it
// picks; it raises ovException for request errors (catalogue messages) and lets store errors
// through. Constant data; any thread.
#pragma once

#include <span>
#include <string_view>

#include "lists/list_request.h"
#include "lists/selection.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

using ListHandler = void (*)(const ovDatabase& store, const ovXML_Element& entity,
                             Selection& selection, ListRequest& request);

struct ListKind {
  std::string_view element;
  ListHandler handler;
  // Product lists follow the off-market rule.
  bool offMarketRule = false;
  // Entries written with their molecules and, when asked, their products.
  bool compositeOutput = false;
};

std::span<const ListKind> listKinds();

}  // namespace Quorvel_v4
