// Writing a parsed tree back as XML text, escaped.
//
// The tree keeps texts and attribute values as the reader decoded them ("&amp;" arrives as "&")
// and writes them as they stand, which suits answers assembled from ready-made fragments but not
// a parsed fragment written back: an "&" or "<" in its data would make the answer ill-formed.
// These writers escape every text and attribute value (xml/escape.h), so a fragment that was
// well formed when parsed is well formed when written, with the same meaning.
//
// Both walk the tree without recursion and raise nothing but std::bad_alloc.
#pragma once

#include <string_view>

#include "support/ov_string.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Appends `node` (an element with everything below it, or a text) escaped. An element without
// content is written "<name .../>", as the tree writes it.
void writeEscapedXml(ovString& out, const ovXML& node);

// Appends the children of `element`, each escaped.
void writeEscapedContent(ovString& out, const ovXML_Element& element);

// Appends `element` escaped, with `inner` (XML text of the caller's, written as it stands) placed
// after its children, before its end tag.
void writeEscapedElement(ovString& out, const ovXML_Element& element, std::string_view inner);

}  // namespace Quorvel_v4
