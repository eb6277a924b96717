#include "lists/name_search.h"

#include "collation/collation_key.h"
#include "collation/collation_settings.h"
#include "engine/messages.h"
#include "store/key_order.h"
#include "store/like_pattern.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {

ovRange nameSearch(const ovDatabase& store, const ovTable& listTable, const ovName8& nameIndex,
                   std::string_view name, bool raw, ListRequest& request) {
  // A run of wildcards finds what one does. Cut first, the limit measures what is searched for,
  // and no row is tested against a run.
  const ovString pattern = collapseWildcardRuns(name);
  callBounds().checkCount(RequestLimit::kPatternLength, pattern.size());

  const std::shared_ptr<const CollationSettings> settings =
      collationSettings(store, listTable.name());
  if (!settings) {
    return listTable.index(nameIndex).fullRange().searchText(nameIndex, pattern, true, raw);
  }

  const std::string_view field = nameIndex.text();
  bool requested = !request.collation.empty();
  ovName8 index =
      requested ? indexFor(*settings, field, request.collation) : defaultIndexFor(*settings, field);
  if (index.isZero() && requested) {
    // The collation comes from the request: escaped, it cannot break the information document.
    request.collationAlert += "<CollationCheck><Alert>\"";
    appendEscapedXml(request.collationAlert, request.collation);
    request.collationAlert += "\" ";
    request.collationAlert += messageText(1010);
    request.collationAlert += "</Alert></CollationCheck>";
    index = defaultIndexFor(*settings, field);
    requested = false;
  }

  const ovString text = raw ? pattern : keys::foldedAscii(pattern);
  ovString key;
  if (!text.empty()) {
    key = requested ? collationKey(*settings, text, request.collation)
                    : defaultCollationKey(*settings, text);
  }
  return listTable.index(index).fullRange().searchText("SortKeys", key, true, true);
}

}  // namespace Quorvel_v4
