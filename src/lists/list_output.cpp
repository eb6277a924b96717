#include "lists/list_output.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "lists/list_values.h"
#include "lists/off_market.h"
#include "lists/off_market_rows.h"
#include "lists/row_pacer.h"
#include "store/key_order.h"
#include "store/row_fields.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kData("Data");

bool hasMemberContaining(const ovType& row, std::string_view text, uint32_t upTo) {
  const uint32_t members = std::min(row.memberCount(), upTo);
  for (uint32_t i = 0; i < members; ++i) {
    if (row.memberName(i).text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// Whether `range` lists its rows in name order: the list table has no name field, or one of the
// index row's members up to and including the range's search position is one. So a collation
// index streams in its language's order when its rows carry the name right after "SortKeys";
// without it the run is sorted by the name's bytes.
bool inNameOrder(const ovTable& list, const ovRange& range, std::string_view sortField) {
  if (!hasMemberContaining(list.rowType(), sortField, UINT32_MAX)) return true;
  return hasMemberContaining(range.table().rowType(), sortField, range.searchPosition() + 1);
}

ListCounts composite(const Selection& selection, const ovXML_Element& list, ListCounts counts,
                     RowPacer& pacer, const ovXML_Element& output) {
  ovXML_Element entity = list.child("ActiveComposition");
  if (!entity.isValid()) entity = list.child("ActiveCompositionGroup");
  const bool withProducts = entity.child("Products").isValid();
  const RowFields fields(selection.table, {kData, "DetMols", "DetProds", "CloseXML"});
  uint64_t number = 0;
  for (const ovRange& range : selection.ranges) {
    for (uint32_t i = 0; i < range.size() && number < counts.to; ++i, ++number) {
      if (number < counts.from) continue;
      pacer.row();
      const ovRecord row = selection.table.recordOf(range.at(i));
      ovString text(fields.text(row, 0));
      text.append(fields.text(row, 1));
      if (withProducts) text.append(fields.text(row, 2));
      text.append(fields.text(row, 3));
      pacer.wrote(text.size());
      output.addText(std::move(text));
    }
  }
  return counts;
}

// Runs shorter than this are judged row by row: reading a few entries costs less than the one
// pass over the whole index that makes its off-market flags, which pays off only for long runs.
constexpr uint32_t kFlaggedRun = 32;

ListCounts stream(const Selection& selection, const ListRequest& request, ListCounts counts,
                  const ovXML_Element& output) {
  const ovRange& range = selection.ranges.front();
  std::shared_ptr<const OffMarketRows> offMarket;
  if (request.offMarketRule && !request.includeOffMarket && range.size() >= kFlaggedRun) {
    offMarket = OffMarketRows::of(selection.table, range.table());
  }
  return streamEntries(selection.table, range, request, counts, offMarket.get(), output);
}

ListCounts sorted(const Selection& selection, const ListRequest& request, const ovXML_Element& list,
                  ListCounts counts, RowPacer& pacer, const ovXML_Element& output) {
  const ovTable& table = selection.table;
  ovName8 sortField;
  if (list.child("Package").isValid()) {
    sortField = "DetData";
  } else {
    const ovType& row = table.rowType();
    bool found = false;
    for (uint32_t i = 0; i < row.memberCount() && !found; ++i) {
      if (row.memberName(i).text().find(request.sortField) != std::string_view::npos) {
        sortField = row.memberName(i);
        found = true;
      }
    }
    if (!found) failList(1014);
  }

  // Found once for every row: the sorting path reads the key of each selected row.
  const RowFields fields(table, {sortField, kData});
  std::vector<std::pair<ovString, ovRecord>> rows;
  rows.reserve(static_cast<std::size_t>(std::min<uint64_t>(counts.total, 1u << 20)));
  const auto collect = [&](const ovRecord& row) {
    pacer.row();
    rows.emplace_back(keys::foldedAscii(fields.field(row, 0).asText()), row);
  };
  for (const ovRange& range : selection.ranges) {
    for (uint32_t i = 0; i < range.size(); ++i)
      collect(table.recordOf(range.at(i)));
  }
  for (const ovRecord& record : selection.records)
    collect(record);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  // The window's entries are known before any is written: an answer past the limit fails whole.
  const uint64_t end = std::min<uint64_t>(counts.to, rows.size());
  const auto entry = [&](uint64_t i) {
    return fields.text(rows[static_cast<std::size_t>(i)].second, 1);
  };
  uint64_t bytes = 0;
  for (uint64_t i = counts.from; i < end; ++i)
    bytes += entry(i).size();
  pacer.expect(bytes);
  for (uint64_t i = counts.from; i < end; ++i) {
    ovString text(entry(i));
    pacer.wrote(text.size());
    output.addText(std::move(text));
  }
  return counts;
}

}  // namespace

ListCounts streamEntries(const ovTable& list, const ovRange& range, const ListRequest& request,
                         ListCounts counts, const OffMarketRows* offMarket,
                         const ovXML_Element& output) {
  const bool pattern = ovRange::pendingPattern().has_value();
  const bool checkOffMarket = request.offMarketRule && !request.includeOffMarket;
  const bool stripOffMarket = request.offMarketRule && !request.offMarketExplicit;
  const uint64_t wanted = counts.to - counts.from;
  RowPacer pacer;
  const auto write = [&](std::string_view entry) {
    ovString text = stripOffMarket ? withoutOffMarket(entry) : ovString(entry);
    pacer.wrote(text.size());
    output.addText(std::move(text));
  };
  const RowFields data(list, {kData});
  const uint32_t lo = range.begin();
  const uint32_t hi = range.end();
  // Flags that do not cover the run, or a run with a row they could not read, leave every row to
  // be read here, so that a damaged row fails the list exactly as it always did.
  if (offMarket != nullptr &&
      (!checkOffMarket || hi > offMarket->rowCount() || offMarket->hasUnread(lo, hi))) {
    offMarket = nullptr;
  }

  uint64_t written = 0;
  if (!pattern && !checkOffMarket) {
    // Every row counts: the window is cut straight out of the range.
    counts.total = range.size();
    for (uint64_t i = counts.from; i < counts.total && written < wanted; ++i, ++written) {
      pacer.row();
      write(data.text(list.recordOf(range.at(static_cast<uint32_t>(i))), 0));
    }
  } else if (!pattern && offMarket != nullptr) {
    // Rows before the window are counted from the flags alone; only the window's entries are read.
    counts.total = range.size() - offMarket->offMarket(lo, hi);
    for (uint32_t row = offMarket->onMarketAt(lo, hi, counts.from); row < hi && written < wanted;
         ++row) {
      pacer.row();
      if (offMarket->isOffMarket(row)) continue;
      write(data.text(list.recordOf(range.at(row - lo)), 0));
      ++written;
    }
  } else {
    uint64_t counted = 0;
    for (uint32_t i = 0; i < range.size(); ++i) {
      pacer.row();
      const ovRecord indexRow = range.at(i);
      const ovField entry = data.field(list.recordOf(indexRow), 0);
      if (pattern) {
        ovRange::setFallbackField(entry);
        if (!ovRange::matchesPattern(indexRow)) continue;
      }
      if (checkOffMarket) {
        const bool off =
            offMarket != nullptr ? offMarket->isOffMarket(lo + i) : isOffMarket(entry.textView());
        if (off) continue;
      }
      if (counted >= counts.from && written < wanted) {
        write(entry.textView());
        ++written;
      }
      ++counted;
    }
    counts.total = counted;
  }
  counts.to = counts.from + written;
  return counts;
}

ListCounts writeEntries(const Selection& selection, const ListRequest& request,
                        const ovXML_Element& list, const std::optional<ListWindow>& window,
                        const ovXML_Element& output) {
  ListCounts counts;
  counts.total = selection.size();
  counts.from = window ? window->from : 0;
  counts.to = window ? window->to : counts.total;

  RowPacer pacer;
  if (request.compositeOutput) return composite(selection, list, counts, pacer, output);
  if (selection.ranges.empty() && selection.records.empty()) return counts;
  if (selection.ranges.size() == 1 && selection.records.empty() &&
      inNameOrder(selection.table, selection.ranges.front(), request.sortField)) {
    return stream(selection, request, counts, output);
  }
  return sorted(selection, request, list, counts, pacer, output);
}

}  // namespace Quorvel_v4
