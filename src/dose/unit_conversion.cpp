#include "dose/unit_conversion.h"

#include <algorithm>
#include <vector>

#include "dose/dose_numbers.h"
#include "screening/screening_tables.h"
#include "store/key_order.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kEntity{"Entity"};
const ovName8 kNEntity{"NEntity"};
const ovName8 kEntityTp{"EntityTp"};
constexpr signed char kUnitRow = 'U';

// The Convert rows of unit rows from (forward) or into (reverse) `unit`, spelt as the store spells
// it: a unit read from Convert is looked up as it stands, a request's unit escaped first.
ovRange unitRows(DoseContext& context, std::string_view unit, ConvertDirection direction) {
  const bool forward = direction == ConvertDirection::kForward;
  const KeyedTable& table =
      need(forward ? context.tables.convertByEntity : context.tables.convertByTarget);
  // The index holds its texts folded to lower case; a unit is a name, never a pattern.
  return table.all()
      .searchFoldedText(forward ? kEntity : kNEntity, unit)
      .searchChar(kEntityTp, kUnitRow);
}

}  // namespace

bool isKnownUnit(DoseContext& context, std::string_view unit) {
  const ovString stored = escapeXml(unit);
  return !unitRows(context, stored, ConvertDirection::kForward).isEmpty() ||
         !unitRows(context, stored, ConvertDirection::kReverse).isEmpty();
}

namespace {

// The first path a conversion finds from a unit to a base unit: the multipliers of its steps (each
// multiplied forward, divided in reverse) and the unit it arrives at; nothing when no path
// reaches the base unit.
std::optional<ConversionPath> findPath(DoseContext& context, const ovString& source,
                                       const ovString& base, ConvertDirection direction) {
  const bool forward = direction == ConvertDirection::kForward;
  const KeyedTable& table =
      need(forward ? context.tables.convertByEntity : context.tables.convertByTarget);
  const RowFields& f = table.fields();
  std::vector<ovString> visited;

  struct Step {
    std::vector<double> multipliers;
    ovString unit;
  };
  // Expands one unit: reaches the base unit through one of its rows, or queues the units its
  // rows lead to that no step of this conversion has reached yet. Depth first, as the units
  // queued from one unit are tried in order before the next unit's, but without recursion:
  // a damaged table may chain any number of units.
  std::optional<ConversionPath> reached;
  const auto expand = [&](const Step& from, std::vector<Step>& queued) {
    // A unit that is the base unit needs no row (the rows only say what it converts into).
    if (keys::foldedAscii(from.unit) == base) {
      reached = ConversionPath{from.multipliers, from.unit};
      return true;
    }
    const ovRange rows = unitRows(context, from.unit, direction);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      const ovRecord row = table.row(rows, i);
      Step next{from.multipliers, ovString(f.text(row, forward ? dosefields::kConvertTarget
                                                               : dosefields::kConvertEntity))};
      next.multipliers.push_back(leadingNumber(f.text(row, dosefields::kConvertMultiply)));
      const ovString otherLower = keys::foldedAscii(next.unit);
      if (otherLower == base) {
        reached = ConversionPath{std::move(next.multipliers), std::move(next.unit)};
        return true;
      }
      if (std::find(visited.begin(), visited.end(), otherLower) != visited.end()) continue;
      visited.push_back(otherLower);
      queued.push_back(std::move(next));
    }
    return false;
  };

  struct Frame {
    std::vector<Step> queued;
    std::size_t next = 0;
  };
  std::vector<Frame> stack(1);
  if (expand({{}, source}, stack.back().queued)) return reached;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.queued.size()) {
      stack.pop_back();
      continue;
    }
    const Step step = top.queued[top.next++];
    Frame frame;
    if (expand(step, frame.queued)) return reached;
    stack.push_back(std::move(frame));
  }
  return std::nullopt;
}

}  // namespace

bool convertUnit(DoseContext& context, DoseAmount& amount, std::string_view target, double& factor,
                 ConvertDirection direction) {
  if (amount.unit.empty() || target.empty() || amount.value < 0) return false;
  const std::size_t slash = target.find('/');
  const std::string_view base = target.substr(0, slash);
  const std::string_view divisor =
      slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
  const bool forward = direction == ConvertDirection::kForward;

  // A path depends only on the units and the direction, and a request converts the same doses
  // into the same units for every limit and profile: each path is found once per request. The key
  // is made in a buffer kept for the request, so that finding a known path allocates nothing:
  // the request's unit escaped (as the store spells units), the base unit in lower case, the
  // direction.
  ovString& key = context.state.conversionKey;
  key.clear();
  appendEscapedXml(key, amount.unit);
  const std::size_t sourceLength = key.size();
  key += '\0';
  key += base;
  keys::foldAscii(key);
  key += forward ? '>' : '<';
  auto& paths = context.state.conversions;
  auto it = paths.find(std::string_view(key));
  if (it == paths.end()) {
    const ovString source = key.substr(0, sourceLength);
    const ovString lowerBase = key.substr(sourceLength + 1, base.size());
    it = paths.emplace(key, findPath(context, source, lowerBase, direction)).first;
  }
  const std::optional<ConversionPath>& path = it->second;
  if (!path) return false;

  // The base unit is reached: the limit's factor, which must be known.
  if (keys::equalFolded(divisor, "kg")) {
    factor =
        context.patient != nullptr && context.patient->weight > 0 ? context.patient->weight : -1;
  } else if (keys::equalFolded(divisor, "m2")) {
    factor = context.patient != nullptr && context.patient->bsa > 0 ? context.patient->bsa : -2;
  }
  if (factor < 0) return false;
  // Step by step, so that the value is exactly what converting along the rows gives.
  for (const double m : path->multipliers)
    amount.value = forward ? amount.value * m : amount.value / m;
  amount.unit = path->unit;
  return true;
}

bool convertEitherWay(DoseContext& context, DoseAmount& amount, std::string_view target,
                      double& factor) {
  return convertUnit(context, amount, target, factor, ConvertDirection::kForward) ||
         convertUnit(context, amount, target, factor, ConvertDirection::kReverse);
}

}  // namespace Quorvel_v4
