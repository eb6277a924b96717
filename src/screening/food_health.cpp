#include "screening/food_health.h"

#include "screening/stored_fragments.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kICRef{"ICRef"};
const ovName8 kFCRef{"FCRef"};
const ovName8 kHeaRef{"HeaRef"};
const ovName8 kCode{"Code"};
const ovName8 kCodeType{"CodeType"};

// ListHeaC fields, in the order the tables were made with.
constexpr std::size_t kCodeIssue = 0, kCodeClass = 1, kCodeData = 2;

// "<ClassInteraction>" + class + content + references + "</ClassInteraction>"; the references
// only when asked for, and then marked as delivered.
void writeInteraction(ScreeningRun& run, const KeyedTable& table, const ovRecord& row,
                      std::string_view prescribing, ovString& out) {
  out += "<ClassInteraction>";
  out += prescribing;
  out += table.fields().text(row, fields::kClassInt);
  if (run.request().referencesRequested && table.fields().has(fields::kIntRefs)) {
    const std::string_view references = table.fields().text(row, fields::kIntRefs);
    if (!references.empty()) {
      out += references;
      run.request().referencesDelivered = true;
    }
  }
  out += "</ClassInteraction>";
}

}  // namespace

bool checkFood(ScreeningRun& run, const std::vector<ClassRow>& foodClasses, ovString& out) {
  const KeyedTable& interactions = need(run.tables().drugFood);
  const KeyedTable& foods = need(run.tables().foods);
  bool found = false;
  for (const ClassRow& c : foodClasses) {
    const ovRange rows = interactions.all().searchGUID(kICRef, c.cls);
    if (rows.isEmpty()) continue;
    found = true;
    const ovRecord row = interactions.row(rows, 0);
    const ovGUID food = interactions.fields().guid(row, fields::kFoodClass);
    const ovRange named = foods.all().searchGUID(kFCRef, food);
    const std::string_view name =
        named.isEmpty() ? std::string_view() : foods.fields().text(foods.row(named, 0), 0);
    out += "<FoodClass reference=\"";
    food.appendText(out);
    out += "\" name=\"";
    appendEscapedXml(out, name);
    out += "\">";
    writeInteraction(run, interactions, row, c.prescribing, out);
    out += "</FoodClass>";
  }
  return found;
}

bool checkHealthIssues(ScreeningRun& run, const std::vector<ClassRow>& healthClasses,
                       ovString& out) {
  const KeyedTable& interactions = need(run.tables().drugHealth);
  const KeyedTable& issues = need(run.tables().healthIssues);
  bool found = false;
  const ovCallBounds& bounds = callBounds();
  for (const ovGUID& issue : run.request().healthIssues) {
    // The request's issues are written for each drug on each route.
    bounds.checkAnswer(out.size());
    const ovRange rows = interactions.all().searchGUID(kHeaRef, issue);
    if (rows.isEmpty()) continue;
    // An issue with interactions must be named in ListHea; a store without its row is damaged,
    // and reading the row fails the request.
    const ovRange named = issues.all().searchGUID(kHeaRef, issue);
    out += "<HealthIssue reference=\"";
    issue.appendText(out);
    out += "\" name=\"";
    appendEscapedXml(out, issues.fields().text(issues.row(named, 0), 0));
    out += "\" >";
    for (const ClassRow& c : healthClasses) {
      const ovRange classRows = rows.searchGUID(kICRef, c.cls);
      if (classRows.isEmpty()) continue;
      found = true;
      writeInteraction(run, interactions, interactions.row(classRows, 0), c.prescribing, out);
    }
    out += "</HealthIssue>";
  }
  return found;
}

bool checkHealthIssueCodes(ScreeningRun& run, const std::vector<ClassRow>& healthClasses,
                           ovString& out) {
  const KeyedTable& codes = need(run.tables().healthCodes);
  const KeyedTable& interactions = need(run.tables().drugHealth);
  const ovCallBounds& bounds = callBounds();
  bool found = false;
  ovString inner;
  // Codes that differ only in the name the request gave them are neighbours in the set and write
  // the same text, which the name never reaches: the first one's text is repeated for the others.
  const HealthIssueCode* previous = nullptr;
  ovString written;
  for (const HealthIssueCode& code : run.request().healthIssueCodes) {
    bounds.checkAnswer(out.size());
    if (previous != nullptr && previous->code == code.code && previous->codeType == code.codeType) {
      out += written;
      continue;
    }
    previous = &code;
    written.clear();
    const ovRange codeRows =
        codes.all().searchExactText(kCode, code.code).searchExactText(kCodeType, code.codeType);
    if (codeRows.isEmpty()) continue;
    const RowFields& f = codes.fields();
    const ovRecord first = codes.row(codeRows, 0);
    const auto element = storedElement(run.store(), first, f.text(first, kCodeData));
    inner.clear();
    for (uint32_t i = 0; i < codeRows.size(); ++i) {
      const ovRecord row = codes.row(codeRows, i);
      const ovGUID cls = f.guid(row, kCodeClass);
      const ovRange rows =
          interactions.all().searchGUID(kHeaRef, f.guid(row, kCodeIssue)).searchGUID(kICRef, cls);
      if (rows.isEmpty()) continue;
      const ovRecord interaction = interactions.row(rows, 0);
      for (const ClassRow& c : healthClasses) {
        if (c.cls != cls) continue;
        found = true;
        writeInteraction(run, interactions, interaction, c.prescribing, inner);
      }
    }
    element->writeWith(written, inner);
    out += written;
  }
  return found;
}

}  // namespace Quorvel_v4
