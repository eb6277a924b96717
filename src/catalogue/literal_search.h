// searchLiteral: the exact, case-sensitive look-up of a text key taken from a request.
//
// The store's text search reads "%" and backslashes in a key as wildcards: a trailing "%" is
// dropped, and an inner one (or any backslash) makes the search look for a single blank and leave
// a pattern for the caller. That serves name searches, but identifiers, drug codes and entity
// kinds are literals: the identifier "12%34" must find the row whose key is "12%34" and nothing
// else. searchLiteral gives that for every key, and for keys without those characters it is the
// store's exact raw search itself.
//
// Same contract as ovRange::searchText: a new range narrowed by `field`, which must be the member
// at the range's search position; the store's ovException otherwise. Leaves no pending pattern.
#pragma once

#include <string_view>

#include "store/name8.h"
#include "store/range.h"

namespace Quorvel_v4 {

ovRange searchLiteral(const ovRange& range, const ovName8& field, std::string_view key);

}  // namespace Quorvel_v4
