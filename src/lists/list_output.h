// Writing a List answer: the selected entries inside the window, and the counts reported with
// them.
//
// Three ways, chosen by the selection. Composite kinds write each row of their ranges with its
// molecules (and products when the request asks). One range in name order (or of a table without
// a name field) is streamed: rows before the window are only counted, never copied or sorted, and
// the rows are tested against this thread's pending name pattern and, for product lists, the
// off-market rule as they go. A long run under the off-market rule takes its counts from the
// index's off-market flags (lists/off_market_rows.h), made once per open store, so that without a
// pattern only the window's entries are read. Everything else (several ranges, single records, a
// range out of name order) is sorted by the lower-cased name field and cut to the window.
//
// Raises message 1014 when the sorting path finds no name field, and the store's errors; nothing
// is written before those checks. The call's deadline is checked as rows are walked and its
// answer limit as entries are written (lists/row_pacer.h): either ends the list with
// ovBoundExceeded. Uses this thread's pattern filter and fallback field.
#pragma once

#include <cstdint>
#include <optional>

#include "lists/list_request.h"
#include "lists/off_market_rows.h"
#include "lists/selection.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Entries [from, to) of the list; to is not less than from.
struct ListWindow {
  uint64_t from = 0;
  uint64_t to = 0;
};

// What the answer reports: the number of entries and the window.
struct ListCounts {
  uint64_t total = 0;
  uint64_t from = 0;
  uint64_t to = 0;
};

// Writes one text node per entry into `output`. `list` is the request's "List" element; `window`
// is the requested window, or nothing for the whole list.
ListCounts writeEntries(const Selection& selection, const ListRequest& request,
                        const ovXML_Element& list, const std::optional<ListWindow>& window,
                        const ovXML_Element& output);

// The streaming way alone, for `range`, a run of an index of `list` in name order. With
// `offMarket`, the flags of that index, the off-market rule is judged from them instead of from
// each entry's text; the answer is the same either way.
ListCounts streamEntries(const ovTable& list, const ovRange& range, const ListRequest& request,
                         ListCounts counts, const OffMarketRows* offMarket,
                         const ovXML_Element& output);

}  // namespace Quorvel_v4
