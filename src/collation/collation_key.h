// Collation keys: names turned into byte strings that sort and prefix-match in a language's
// collation order, built with ICU.
//
// A key is the concatenation of the primary weights of the name's UTF-16 units, each unit
// collated on its own: the ICU sort key of the single unit, cut at its first level separator
// (byte 0x01), so that only the primary level remains and letter case and accents (secondary and
// tertiary levels) do not count. A unit that is ignorable at the primary level contributes
// nothing. Index rows store these keys in "SortKeys" (sortKey), and name searches look them up by
// prefix with a key built by the very same unit routine (collationKey), so stored and searched
// keys always agree. Weight bytes are never 0x00 or 0x01.
//
// Every function may be called from any thread; each thread keeps the collators it made, by
// locale, for its later keys. A collator that ICU cannot create at all raises
// ovException "Unable to create collator." with the locale text as detail; ICU falls back to the
// root collation for unknown languages and collations, so that only happens when ICU's data is
// missing.
#pragma once

#include <string_view>

#include "collation/collation_settings.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// The stored key of `name` under the locale "<language>@collation=<collation>": ASCII letters are
// folded to lower case first, as name searches fold the names they look for, and every unit is
// taken literally. This is what a store builder writes into "SortKeys".
ovString sortKey(std::string_view language, std::string_view collation, std::string_view name);

// The search key of `text` (already folded by the caller) under the settings' language and
// `collation`. "%" is a wildcard and backslash an escape: the unit after a backslash is taken
// literally, and the backslash itself adds nothing. Weight bytes that are "%" or a backslash are
// escaped with a backslash, so the key's own bytes never read as wildcards or escapes; each
// wildcard then stands as a "%" at its place among the weights.
ovString collationKey(const CollationSettings& settings, std::string_view text,
                      std::string_view collation);
// The search key under the settings' default collation.
ovString defaultCollationKey(const CollationSettings& settings, std::string_view text);

}  // namespace Quorvel_v4
