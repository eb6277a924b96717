/*
 * Answers the two health issue List kinds. healthIssueList selects "ListHea" rows by name, by
 * reference, or through matching "ListHeaC" code rows, giving one reference range per distinct
 * issue. healthIssueCodeList gathers one issue's code and code-type texts, finds the concepts they
 * map to, and hands over one exact "ListHeaC" range per code-type and code pair, to be sorted on
 * "Code" when written.
 */
#include "lists/health_issue_list.h"

#include <set>
#include <utility>

#include "lists/list_values.h"
#include "lists/name_search.h"
#include "lists/row_pacer.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kHeaRef("HeaRef");
const ovName8 kCode("Code");
const ovName8 kCodeType("CodeType");
const ovName8 kIcRef("ICRef");

// "ListHeaC" index "Code" narrowed by code, code type and health issue (texts exact and raw).
ovRange codeRows(const ovTable& codes, std::string_view code, std::string_view type,
                 const ovGUID& healthIssue) {
  return codes.index(kCode)
      .fullRange()
      .searchText(kCode, code, false, true)
      .searchText(kCodeType, type, false, true)
      .searchGUID(kHeaRef, healthIssue);
}

}  // namespace

void healthIssueList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request) {
  const ovTable issues = store.table("ListHea");
  selection.table = issues;
  if (const ovXML_Element c = entity.child("ByName"); c.isValid()) {
    selection.ranges.push_back(
        nameSearch(store, issues, "HeaName", c.textContent(), false, request));
  } else if (const ovXML_Element r = entity.child("ByReference"); r.isValid()) {
    selection.ranges.push_back(referenceRange(issues, kHeaRef, referenceAttribute(r, "reference")));
  } else if (const ovXML_Element h = entity.child("ByHealthIssueCode"); h.isValid()) {
    const ovString code = h.attribute("code", true).value();
    const ovString type = h.attribute("codeType", true).value();
    const ovTable codes = store.table("ListHeaC");
    const ovRange rows = codes.index(kCode)
                             .fullRange()
                             .searchText(kCode, code, false, true)
                             .searchText(kCodeType, type, false, true);
    // The std::set keeps each issue once, even when several code rows point to it, and the ranges
    // are added in GUID order.
    std::set<ovGUID> found;
    RowPacer pacer;
    for (uint32_t i = 0; i < rows.size(); ++i) {
      pacer.row();
      found.insert(codes.recordOf(rows.at(i)).field(kHeaRef).asGUID());
    }
    // The ranges handed over are of "ListHea"; a pattern left by the code search is about
    // "ListHeaC" rows and must not be tested on them.
    ovRange::clearPattern();
    for (const ovGUID& issue : found) {
      pacer.row();
      selection.ranges.push_back(referenceRange(issues, kHeaRef, issue));
    }
  } else {
    failList(1013);
  }
}

void healthIssueCodeList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                         ListRequest& request) {
  const ovTable codes = store.table("ListHeaC");
  selection.table = codes;
  const ovXML_Element byIssue = entity.child("ByHealthIssue");
  const ovXML_Attribute reference = byIssue.attribute("reference");
  // Without a "ByHealthIssue" element carrying "reference", the request names no criterion.
  if (!reference.isValid()) failList(1013);
  const ovGUID issue = ovGUID::fromText(reference.value());

  ovRange rows = referenceRange(codes, kHeaRef, issue);
  // An optional "codeType" narrows the issue's rows, so the combinations tried below only see that
  // type.
  if (const ovXML_Attribute type = byIssue.attribute("codeType"); type.isValid()) {
    rows = rows.searchText(kCodeType, type.value(), false, true);
  }
  std::set<ovString> codeTexts;
  std::set<ovString> typeTexts;
  RowPacer pacer;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    pacer.row();
    const ovRecord row = codes.recordOf(rows.at(i));
    codeTexts.insert(row.field(kCode).asText());
    typeTexts.insert(row.field(kCodeType).asText());
  }

  // Every code text is tried with every type text. A pairing that no row holds, such as code A
  // from an ICD row with type SNO from another row, finds nothing and adds no concept. For a
  // pairing that does exist, the concept is read from the first matching row.
  std::set<ovGUID> concepts;
  for (const ovString& code : codeTexts) {
    for (const ovString& type : typeTexts) {
      pacer.row();
      const ovRange found = codeRows(codes, code, type, issue);
      if (!found.isEmpty()) concepts.insert(found.at(0).field(kIcRef).asGUID());
    }
  }

  std::set<std::pair<ovString, ovString>> listed;  // (code type, code)
  for (const ovGUID& conceptRef : concepts) {
    for (const ovString& type : typeTexts) {
      for (const ovString& code : codeTexts) {
        pacer.row();
        // A pair already added under an earlier concept (in GUID order) is not listed again, so
        // each code-type and code pair yields at most one range.
        if (listed.count({type, code}) != 0) continue;
        const ovRange found = codeRows(codes, code, type, issue).searchGUID(kIcRef, conceptRef);
        if (found.size() > 1) failList(1012);
        if (found.size() == 1) {
          selection.ranges.push_back(found);
          listed.insert({type, code});
        }
      }
    }
  }
  // The code searches above are exact; none of their patterns belongs to the list.
  ovRange::clearPattern();
  // The writer picks the list field whose name contains this text to order the entries.
  request.sortField = "Code";
}

}  // namespace Quorvel_v4
