// viewDifference: whether a flat view of a document holds what a tree of it holds.
//
// Element names, attributes (their number, and each value by name), child elements in order,
// and each element's text (the texts of it and its descendants, joined in document order) must
// agree. Used to prove the view equal to the tree parseXmlText gives for the same text.
#pragma once

#include <string>

#include "xml/tree.h"
#include "xml/xml_view.h"

namespace Quorvel_v4::testing {

// Empty when they agree; otherwise a description of the first difference, naming the element by
// its number in document order.
std::string viewDifference(const ovXML_Element& tree, const ovXmlView::Element& view);

}  // namespace Quorvel_v4::testing
