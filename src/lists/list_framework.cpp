#include "lists/list_framework.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lists/list_kinds.h"
#include "lists/list_output.h"
#include "lists/list_values.h"
#include "lists/row_pacer.h"
#include "store/key_order.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

// A window bound: a decimal number, as far as its text reads as one ("12abc" is 12, "abc" 0).
// Negative numbers mean no entries before the window (0); huge ones saturate.
uint64_t windowBound(const ovXML_Element& range, std::string_view name) {
  const ovString text = range.attribute(name).value("0");
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
  return negative ? 0 : value;
}

bool isCompany(const ovXML_Element& element) {
  return element.name() == "Company";
}

// The company filter: the selected rows whose "ComRef" text equals a company's reference, company
// by company; a row of a company listed twice is collected twice. Each row is read once, however
// many companies there are: it joins the rows of its reference, and the companies then take
// theirs in the order listed.
void filterByCompany(const ovXML_Element& filter, Selection& selection) {
  const ovName8 comRef("ComRef");
  std::vector<ovString> listed;
  std::map<ovString, std::vector<ovRecord>, std::less<>> rowsOf;
  for (const ovXML_Element& company : filter.elements()) {
    if (!isCompany(company)) continue;
    listed.push_back(company.attribute("reference", true).value());
    rowsOf.try_emplace(listed.back());
  }
  RowPacer pacer;
  const auto sort = [&](const ovRecord& row) {
    pacer.row();
    if (const auto found = rowsOf.find(row.field(comRef).asText()); found != rowsOf.end()) {
      found->second.push_back(row);
    }
  };
  for (const ovRange& range : selection.ranges) {
    for (uint32_t i = 0; i < range.size(); ++i)
      sort(selection.table.recordOf(range.at(i)));
  }
  for (const ovRecord& record : selection.records)
    sort(record);

  std::vector<ovRecord> kept;
  for (const ovString& reference : listed) {
    const std::vector<ovRecord>& rows = rowsOf.find(reference)->second;
    kept.insert(kept.end(), rows.begin(), rows.end());
  }
  selection.ranges.clear();
  selection.records = std::move(kept);
}

bool hasMember(const ovType& row, const ovName8& name) {
  for (uint32_t i = 0; i < row.memberCount(); ++i) {
    if (row.memberName(i) == name) return true;
  }
  return false;
}

}  // namespace

void serveList(const ovDatabase& store, const ovXML_Element& list, const ovXML_Element& information,
               const ovXML_Element& output) {
  ovRange::clearPattern();
  ListRequest request;
  request.collation = list.attribute("collation").value();

  const ListKind* kind = nullptr;
  ovXML_Element entity;
  for (const ListKind& k : listKinds()) {
    entity = list.child(k.element);
    if (entity.isValid()) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) failList(1013);

  if (kind->offMarketRule) {
    if (const ovXML_Attribute offMarket = entity.attribute("offMarket"); offMarket.isValid()) {
      const ovString value = keys::foldedAscii(offMarket.value());
      request.includeOffMarket = value == "true";
      request.offMarketExplicit = value == "true" || value == "false";
    }
    request.offMarketRule = true;
  }
  // Counted as the request is read, before any row: a company listed again writes its rows again.
  const ovXML_Element filter = list.child("Select").child("Filter");
  if (filter.isValid()) {
    uint64_t companies = 0;
    for (const ovXML_Element& element : filter.elements())
      companies += isCompany(element) ? 1 : 0;
    callBounds().checkCount(RequestLimit::kListFilters, companies);
  }
  Selection selection;
  kind->handler(store, entity, selection, request);
  request.compositeOutput = kind->compositeOutput;

  std::optional<ListWindow> window;
  if (filter.isValid()) {
    if (filter.child("Company").isValid() && hasMember(selection.table.rowType(), "ComRef")) {
      filterByCompany(filter, selection);
    }
    if (const ovXML_Element range = filter.child("Range"); range.isValid()) {
      window = ListWindow{windowBound(range, "from"), windowBound(range, "to")};
      if (window->to < window->from) std::swap(window->from, window->to);
    }
  }

  const ListCounts counts = writeEntries(selection, request, list, window, output);
  if (!request.collationAlert.empty()) information.addText(request.collationAlert);
  output.addAttribute("total", std::to_string(counts.total));
  output.addAttribute("from", std::to_string(counts.from));
  output.addAttribute("to", std::to_string(counts.to));
}

void serveListRequest(const RequestContext& context) {
  serveList(context.store, context.request, context.information, context.output);
}

}  // namespace Quorvel_v4
