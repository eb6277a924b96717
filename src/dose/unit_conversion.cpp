#include "dose/unit_conversion.h"

#include <algorithm>
#include <vector>

#include "dose/dose_numbers.h"
#include "screening/screening_tables.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kEntity{"Entity"};
const ovName8 kNEntity{"NEntity"};
const ovName8 kEntityTp{"EntityTp"};
constexpr signed char kUnitRow = 'U';

// A unit reached with its value; the unit as the store spells it (escaped for XML).
struct Step {
  double value;
  ovString unit;
};

// The Convert rows of unit rows from (forward) or into (reverse) `unit`, spelt as the store spells
// it: a unit read from Convert is looked up as it stands, a request's unit escaped first.
ovRange unitRows(DoseContext& context, std::string_view unit, ConvertDirection direction) {
  const bool forward = direction == ConvertDirection::kForward;
  const KeyedTable& table =
      need(forward ? context.tables.convertByEntity : context.tables.convertByTarget);
  // The index holds its texts folded to lower case; a unit is a name, never a pattern.
  return table.all()
      .searchExactText(forward ? kEntity : kNEntity, lowerAscii(unit))
      .searchChar(kEntityTp, kUnitRow);
}

}  // namespace

ovString lowerAscii(std::string_view text) {
  ovString out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

bool isKnownUnit(DoseContext& context, std::string_view unit) {
  const ovString stored = escapeXml(unit);
  return !unitRows(context, stored, ConvertDirection::kForward).isEmpty() ||
         !unitRows(context, stored, ConvertDirection::kReverse).isEmpty();
}

bool convertUnit(DoseContext& context, DoseAmount& amount, std::string_view target, double& factor,
                 ConvertDirection direction, bool restart) {
  if (amount.unit.empty() || target.empty() || amount.value < 0) return false;
  std::vector<ovString>& visited = context.state.visitedUnits;
  if (restart) visited.clear();
  const std::size_t slash = target.find('/');
  const ovString base = lowerAscii(target.substr(0, slash));
  const ovString divisor =
      slash == std::string_view::npos ? ovString() : lowerAscii(target.substr(slash + 1));
  const bool forward = direction == ConvertDirection::kForward;
  const KeyedTable& table =
      need(forward ? context.tables.convertByEntity : context.tables.convertByTarget);
  const RowFields& f = table.fields();

  // What happens once the base unit is reached: the limit's factor, which must be known.
  const auto reach = [&](const Step& step) {
    if (divisor == "kg") {
      factor =
          context.patient != nullptr && context.patient->weight > 0 ? context.patient->weight : -1;
    } else if (divisor == "m2") {
      factor = context.patient != nullptr && context.patient->bsa > 0 ? context.patient->bsa : -2;
    }
    if (factor < 0) return false;
    amount.value = step.value;
    amount.unit = step.unit;
    return true;
  };

  // Expands one unit: reaches the base unit through one of its rows, or queues the units its
  // rows lead to that no step of this conversion has reached yet. Depth first, as the units
  // queued from one unit are tried in order before the next unit's, but without recursion:
  // a damaged table may chain any number of units.
  const auto expand = [&](const Step& from, std::vector<Step>& queued) -> int {
    // A unit that is the base unit needs no row (the rows only say what it converts into).
    if (lowerAscii(from.unit) == base) return reach(from) ? 1 : -1;
    const ovRange rows = unitRows(context, from.unit, direction);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      const ovRecord row = table.row(rows, i);
      const double m = leadingNumber(f.text(row, dosefields::kConvertMultiply));
      const std::string_view other =
          f.text(row, forward ? dosefields::kConvertTarget : dosefields::kConvertEntity);
      const double value = forward ? from.value * m : from.value / m;
      const ovString otherLower = lowerAscii(other);
      if (otherLower == base) return reach({value, ovString(other)}) ? 1 : -1;
      if (std::find(visited.begin(), visited.end(), otherLower) != visited.end()) continue;
      visited.push_back(otherLower);
      queued.push_back({value, ovString(other)});
    }
    return 0;
  };

  struct Frame {
    std::vector<Step> queued;
    std::size_t next = 0;
  };
  std::vector<Frame> stack(1);
  // The request's unit is plain text; escaped once, it compares with the stored units and is
  // looked up as they are (escaping a stored unit again would never find it).
  int outcome = expand({amount.value, escapeXml(amount.unit)}, stack.back().queued);
  if (outcome != 0) return outcome > 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.queued.size()) {
      stack.pop_back();
      continue;
    }
    const Step step = top.queued[top.next++];
    Frame frame;
    outcome = expand(step, frame.queued);
    if (outcome > 0) return true;
    // A unit reached without the weight or BSA it needs ends this way; the others are tried on.
    if (outcome == 0) stack.push_back(std::move(frame));
  }
  return false;
}

bool convertEitherWay(DoseContext& context, DoseAmount& amount, std::string_view target,
                      double& factor) {
  return convertUnit(context, amount, target, factor, ConvertDirection::kForward, true) ||
         convertUnit(context, amount, target, factor, ConvertDirection::kReverse, true);
}

}  // namespace Quorvel_v4
