// Small reads shared by the list handlers: request errors, references from the request, and
// reference look-ups in list tables.
//
// Request errors are ovException with a catalogue text (engine/messages.h); references that do
// not parse raise the identifier errors of ovGUID::fromText; missing required attributes raise
// the tree's required-node error; store errors propagate unchanged.
#pragma once

#include <string_view>

#include "store/guid.h"
#include "store/name8.h"
#include "store/range.h"
#include "store/table.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Raises ovException with catalogue message `message`.
[[noreturn]] void failList(int message);

// The required attribute `name` of `element`, parsed as an identifier.
ovGUID referenceAttribute(const ovXML_Element& element, std::string_view name);

// The rows of `table`'s index named `field` whose key `field` equals `reference`.
ovRange referenceRange(const ovTable& table, const ovName8& field, const ovGUID& reference);

// The length of a UTF-8 text in characters: its bytes other than continuation bytes.
std::size_t characterCount(std::string_view text);

}  // namespace Quorvel_v4
