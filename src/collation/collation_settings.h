// CollationSettings: which index serves which collation for the name fields of one list table.
//
// A list table whose names are searched in a language's collation order has settings: an XML text
// in row 0 of table "S_TabSet", in the field named after the list table. They name the table's
// default collation and language and, for each name field, one index per collation. The store
// cannot change while it is open, so each table's settings are read once per open store and kept
// by the database's reader (store/derived_cache.h); they are never changed after, and any thread
// may read them.
//
// Reading never fails: a store without "S_TabSet", a table without settings, settings that do not
// parse or break the rules below all read as "no settings", and the table is then searched in
// byte order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "store/database.h"
#include "store/name8.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

struct CollationSettings {
  // Name field (which is also the name of its default-collation index) -> collation -> index.
  std::map<ovString, std::map<ovString, ovName8>, std::less<>> index;
  ovString defaultCollation;
  // The language part of the ICU locale, for example "zh".
  ovString language;
};

// The settings of the list table `table`, or null; valid as long as the pointer is held, even
// past the store's closing.
std::shared_ptr<const CollationSettings> collationSettings(const ovDatabase& store,
                                                           const ovName8& table);

// Settings from their XML text: a root "TableSettings" with "collation" and "language", whose
// children are all "CollationIndex" elements with "collation" and "name" (and an optional
// "parent"). A child of the default collation makes its name a name field; two such children of
// one name are invalid. Every other child attaches to its parent field, or, without a known
// parent, to the only name field; with none or several it is invalid. Invalid text gives nothing.
std::optional<CollationSettings> parseCollationSettings(std::string_view text);

// The index of `field` for `collation`; the all-zero name when the field or the collation is not
// listed.
ovName8 indexFor(const CollationSettings& settings, std::string_view field,
                 std::string_view collation);
// The index of `field` for the default collation (all-zero when not listed).
ovName8 defaultIndexFor(const CollationSettings& settings, std::string_view field);

}  // namespace Quorvel_v4
