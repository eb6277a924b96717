// The off-market rule of product lists: which entries are off the market, and the entry text with
// its offMarket attribute taken out.
//
// An entry is off the market when the top element of its XML text carries offMarket="true" (any
// letter case), exactly as a parse of the text with parseXmlText reads it. Most entries are
// decided without a parse: a text without the attribute name cannot carry it, and a plain start
// tag is read directly; anything unusual (entities, a prolog, bytes outside ASCII) goes through
// the parser, so the answer is always the parser's. Pure functions; any thread.
#pragma once

#include <string_view>

#include "support/ov_string.h"

namespace Quorvel_v4 {

bool isOffMarket(std::string_view entry);

// `entry` without its first offMarket="..." text: from the attribute's first letter through its
// closing quote. The blanks around it stay. An entry without that text is returned unchanged.
ovString withoutOffMarket(std::string_view entry);

}  // namespace Quorvel_v4
