// treeDifference: whether two XML trees are the same node for node, and where they first differ.
//
// Both trees are walked in document order without recursion; element kinds and names, the
// omit-if-empty flag, attributes in order with their values, and every text node as it is split
// must agree. Used to prove that the two request readers build the same trees.
#pragma once

#include <string>

#include "xml/tree.h"

namespace Quorvel_v4::testing {

// Empty when the trees are equal; otherwise a description of the first difference, naming the
// node by its number in document order.
std::string treeDifference(const ovXML_Element& expected, const ovXML_Element& actual);

}  // namespace Quorvel_v4::testing
