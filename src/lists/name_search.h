// nameSearch: the one search by name behind every "ByName" of the List requests.
//
// A list table with collation settings (collation/collation_settings.h) is searched in the index
// its settings give for the requested collation, by a collation key of the name; when the settings
// have no index for that collation, the table's default collation is used instead and a
// "CollationCheck" alert is appended to the request's collation alert. A table without settings is
// searched in its byte-order name index by the folded name. Either way the search is by prefix,
// and a name with an inner wildcard leaves the pending pattern filter of store/range.h for the
// caller's row tests.
//
// The name's runs of "%" are cut to one first (store/like_pattern.h), and a name still longer than
// the call's pattern-length limit (in bytes) raises ovBoundExceeded before anything is searched.
//
// Raises the store's errors ("key not found in" when the settings give no default index for the
// field) and "Localization was not set." when an alert is needed before any message language was
// set. Uses only `request`'s collation and alert, and this thread's pattern filter.
#pragma once

#include <string_view>

#include "lists/list_request.h"
#include "store/database.h"
#include "store/name8.h"
#include "store/range.h"
#include "store/table.h"

namespace Quorvel_v4 {

// `nameIndex` is both the name of `listTable`'s byte-order name index and of its key field
// ("PrLnName"); `raw` keeps the name's letter case (list searches fold it).
ovRange nameSearch(const ovDatabase& store, const ovTable& listTable, const ovName8& nameIndex,
                   std::string_view name, bool raw, ListRequest& request);

}  // namespace Quorvel_v4
