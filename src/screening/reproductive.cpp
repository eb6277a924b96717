/*
 * Each check first gates on the profile and on its table being present. It then walks the drug's
 * classes in order, finds each class's rows by ICRef and appends field 0 of each row. Childbearing
 * age and lactation note the output length first and cut back to it when a class has no rows, so
 * such a class leaves nothing.
 */
#include "screening/reproductive.h"

#include <algorithm>

#include "screening/stored_fragments.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kICRef{"ICRef"};
const ovName8 kTrimester{"Trimester"};

// Appends every stored text of the class's rows in `table`; false when it has none.
bool appendAll(const KeyedTable& table, const ovGUID& cls, ovString& out) {
  // all() raises "key not found in" when the table lacks its index. The result tells whether rows
  // were found, not whether any text was non-empty.
  const ovRange rows = table.all().searchGUID(kICRef, cls);
  for (uint32_t i = 0; i < rows.size(); ++i)
    out += table.fields().text(table.row(rows, i), 0);
  return !rows.isEmpty();
}

// The trimester whose categories are added near a boundary: the next one in the last two weeks
// of a trimester, the previous one in the first two of the next.
int neighbouringTrimester(const PatientProfile& p) {
  // For example, week 13 is trimester 1 and gives 2, and week 14 is trimester 2 and gives 1. Every
  // other week gives 0, meaning no neighbour.
  switch (p.gestationWeeks) {
    case 12:
    case 13:
    case 25:
    case 26:
      return p.trimester + 1;
    case 14:
    case 15:
    case 27:
    case 28:
      return p.trimester - 1;
    default:
      return 0;
  }
}

}  // namespace

bool checkPregnancy(ScreeningRun& run, const std::vector<ClassRow>& pregnancyClasses,
                    ovString& out) {
  const std::optional<PatientProfile>& p = run.request().profile;
  const std::optional<KeyedTable>& table = run.tables().pregnancy;
  // Runs for a stated trimester or a bare "true"; a not-recognised trimester (-2) without "true"
  // skips.
  if (!p || !(p->trimester >= 1 || p->pregnant) || !table) return false;
  const RowFields& f = table->fields();
  const int neighbour = p->trimester >= 1 ? neighbouringTrimester(*p) : 0;
  bool found = false;
  std::vector<ovString> firstKeys;
  for (const ClassRow& c : pregnancyClasses) {
    const ovRange all = table->all().searchGUID(kICRef, c.cls);
    // Without a stage, every trimester's rows of the class are read.
    const ovRange first =
        p->trimester >= 1 ? all.searchNumber(kTrimester, static_cast<uint32_t>(p->trimester)) : all;
    out += "<Pregnancy>";
    out += c.prescribing;
    firstKeys.clear();
    for (uint32_t i = 0; i < first.size(); ++i) {
      const ovRecord row = table->row(first, i);
      const std::string_view text = f.text(row, 0);
      const auto key = pregnancyCategory(run.store(), row, text);
      // A row whose category is not kept is left out, and its key is not remembered.
      if (!key->kept) continue;
      firstKeys.push_back(key->key);
      out += text;
    }
    if (neighbour >= 1) {
      const ovRange second = all.searchNumber(kTrimester, static_cast<uint32_t>(neighbour));
      for (uint32_t i = 0; i < second.size(); ++i) {
        const ovRecord row = table->row(second, i);
        const std::string_view text = f.text(row, 0);
        const auto key = pregnancyCategory(run.store(), row, text);
        // A neighbour row is written only when its category key is new for this class; firstKeys
        // is reset per class, so keys never carry across classes.
        if (!key->kept ||
            std::find(firstKeys.begin(), firstKeys.end(), key->key) != firstKeys.end()) {
          continue;
        }
        out += text;
      }
    }
    // The element is closed and counted as found even when no row was kept.
    out += "</Pregnancy>";
    found = true;
  }
  return found;
}

bool checkChildbearingAge(ScreeningRun& run, const std::vector<ClassRow>& pregnancyClasses,
                          ovString& out) {
  const std::optional<PatientProfile>& p = run.request().profile;
  const std::optional<KeyedTable>& table = run.tables().childbearing;
  // An age not given (-1) or unreadable (-2) is below 15 and skips. The bounds are inclusive, so
  // 44.9 passes and 45 does not.
  if (!p || p->trimester > 0 || p->gender != 2 || p->age < 15 || p->age > 44 || !table) {
    return false;
  }
  bool found = false;
  for (const ClassRow& c : pregnancyClasses) {
    const std::size_t start = out.size();
    out += "<WOCBA>";
    out += c.prescribing;
    if (!appendAll(*table, c.cls, out)) {
      out.resize(start);
      continue;
    }
    out += "</WOCBA>";
    found = true;
  }
  return found;
}

bool checkLactation(ScreeningRun& run, const std::vector<ClassRow>& lactationClasses,
                    ovString& out) {
  const std::optional<PatientProfile>& p = run.request().profile;
  const std::optional<KeyedTable>& table = run.tables().lactation;
  // A child cannot be nursing; an age that was not given (or not understood) does not make the
  // patient one, so it does not hide the advice.
  const bool child = p && p->age >= 0 && p->age < 11;
  if (!p || p->gender != 2 || p->nursing != 1 || child || !table) return false;
  bool found = false;
  for (const ClassRow& c : lactationClasses) {
    const std::size_t start = out.size();
    out += "<Lactation>";
    out += c.prescribing;
    if (!appendAll(*table, c.cls, out)) {
      out.resize(start);
      continue;
    }
    out += "</Lactation>";
    found = true;
  }
  return found;
}

}  // namespace Quorvel_v4
