/*
 * Sums, for each molecule-and-route key in the combined registry, the doses that every item of the
 * screening delivers, and compares the sums with the limits of the molecule's own dose profiles.
 * moleculeDose turns a dose given in a product's unit into an amount of the molecule, using the
 * strength in the first composition row's parsed "DetMols". checkCombinedDoses keeps one memo of
 * those strengths for the whole call. For each profile it fills four accumulators (lifetime,
 * single, daily, absolute) and records them with the profile's limits. It then reports, per kind,
 * only against the profile with the largest limit. A molecule is written into the single
 * "CombinedDoseCheck" element only when it drew at least one warning.
 */
#include "dose/combined_dose.h"

#include <array>
#include <map>
#include <tuple>

#include "dose/dose_numbers.h"
#include "dose/frequency_duration.h"
#include "dose/unit_conversion.h"
#include "dose/warning_text.h"
#include "engine/messages.h"
#include "engine/request_numbers.h"
#include "screening/screening_tables.h"
#include "store/key_order.h"
#include "support/call_bounds.h"
#include "xml/escape.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

// Field names that the keyed-table searches below match on.
const ovName8 kMolRef{"MolRef"};
const ovName8 kClasKind{"ClasKind"};
const ovName8 kRouRef{"RouRef"};
const ovName8 kICRef{"ICRef"};
const ovName8 kProdRef{"ProdRef"};
const ovName8 kACRef{"ACRef"};

// The unit of a sum whose last dose could not be converted; no unit of a data file is this.
constexpr std::string_view kFailedConversionUnit = "absurdity_887332264621";

// What a composition's "DetMols" says of each molecule: its strength and strength unit.
struct Strength {
  ovGUID molecule;
  int32_t strength = 0;
  ovString unit;
};
// The parsed "DetMols" of one composition row. When valid is false, moleculeDose fails however
// many molecules were read.
struct Composition {
  bool valid = false;  // a "Molecules" root with a count above 0
  std::vector<Strength> molecules;
};

std::shared_ptr<const Composition> compositionOf(const ovDatabase& store, const ovRecord& row,
                                                 std::string_view detMols) {
  // store.derived is given a key made of a tag and the row's address; the lambda parses the
  // fragment into a Composition.
  return store.derived<Composition>({"composition strengths", row.value().address()}, [&] {
    Composition c;
    const ovXML_Element root = parseXmlText(detMols);
    // A root other than "Molecules", or a count whose leading integer is 0 or below, returns an
    // invalid, empty composition.
    if (root.name() != "Molecules" || leadingInteger(root.attribute("count").value()) <= 0) {
      return c;
    }
    c.valid = true;
    // Only "Molecule" children that carry both strength and strengthUnit are kept, in document
    // order, so moleculeDose uses the first entry for a molecule.
    for (const ovXML_Element& m : root.elements()) {
      if (m.name() != "Molecule") continue;
      const ovXML_Attribute strength = m.attribute("strength");
      const ovXML_Attribute unit = m.attribute("strengthUnit");
      if (!strength.isValid() || !unit.isValid()) continue;
      try {
        // The strength is whatever leadingInteger reads from the attribute. fromText may throw
        // ovException, which the catch below absorbs.
        c.molecules.push_back({ovGUID::fromText(m.attribute("reference").value()),
                               leadingInteger(strength.value()), unit.value()});
      } catch (const ovException&) {
        // A molecule the fragment does not name properly is none of the ones sought.
      }
    }
    return c;
  });
}

// The name a molecule is shown by: the first of its names whose "Data" marks it primary, else
// its last name.
std::shared_ptr<const bool> isPrimaryName(const ovDatabase& store, const ovRecord& row,
                                          std::string_view data) {
  // True only for a "Molecule" root whose primaryName attribute equals "true", compared with case
  // folded.
  return store.derived<bool>({"molecule primary name", row.value().address()}, [&] {
    const ovXML_Element root = parseXmlText(data);
    return root.name() == "Molecule" &&
           keys::equalFolded(root.attribute("primaryName").value(), "true");
  });
}

// The running sum for one limit kind within one profile. Each dose overwrites unit, factor and the
// period fields, so after the loop they describe the last dose. total keeps every dose that did
// convert.
struct Accumulator {
  double total = 0;
  ovString unit;
  double factor = 1;
  bool idealWeight = false;
  bool leanWeight = false;
  ovString periodText;
  ovString periodElement;
};

// Indices into sums, recorded, units, baseUnits and kKinds; all of these arrays are laid out in
// this order.
enum Kind { kLifetime, kSingle, kDaily, kAbsolute };

struct KindInfo {
  std::string_view id;
  int message;
};
// The warning id and message number for each Kind, in Kind order.
constexpr std::array<KindInfo, 4> kKinds = {{
    {"IDS_DOSE_MAX_LIFETIME_WARNING", 1071},
    {"IDS_DOSE_MAX_SINGLE_WARNING", 1076},
    {"IDS_DOSE_MAX_WARNING", 1078},
    {"IDS_DOSE_MAX_ABSOLUTE_WARNING", 1079},
}};

// One profile's numeric limit for a kind, paired with the sum built against that profile.
struct Recorded {
  double limit;
  Accumulator accumulator;
};

}  // namespace

// Finds the product (the item itself when kind is the product kind, otherwise through the
// resolver), then its first composition link, then the first molecules row of that composition. On
// success it multiplies by the stated strength and swaps in its unit: 2 with strength 500 "mg"
// becomes 1000 "mg". Every false return leaves amount untouched.
bool moleculeDose(DoseContext& context, DoseAmount& amount, const ovGUID& item, int kind,
                  const ovGUID& molecule) {
  // A unit that isKnownUnit rejects fails before any table lookup.
  if (!isKnownUnit(context, amount.unit)) return false;
  const ovGUID product = kind == kProductKind ? item : context.run.resolver().productOf(kind, item);
  const KeyedTable& links = need(context.tables.productCompositions);
  const ovRange found = links.all().searchGUID(kProdRef, product);
  if (found.isEmpty()) return false;
  // When a product has several composition links, only the first row is used.
  const ovGUID composition = links.fields().guid(links.row(found, 0), dosefields::kComposition);
  const KeyedTable& compositions = need(context.tables.compositionMolecules);
  const ovRange described = compositions.all().searchGUID(kACRef, composition);
  if (described.isEmpty()) return false;
  const ovRecord row = compositions.row(described, 0);
  const auto c = compositionOf(context.run.store(), row,
                               compositions.fields().text(row, dosefields::kCompositionMolecules));
  if (!c->valid) return false;
  // The first entry for the molecule wins; a composition that does not list the molecule returns
  // false.
  for (const Strength& s : c->molecules) {
    if (s.molecule != molecule) continue;
    amount.value = s.strength * amount.value;
    amount.unit = s.unit;
    return true;
  }
  return false;
}

// Needs the molecule dose class table and at least two registry keys; otherwise it writes nothing.
void checkCombinedDoses(DoseContext& context, ovString& section) {
  const DoseTables& tables = context.tables;
  const auto& registry = context.state.combined;
  if (!tables.moleculeDoseClasses || registry.size() < 2) return;
  ScreeningRun& run = context.run;
  DrugResolver& resolver = run.resolver();
  const KeyedTable& profiles = need(tables.profiles);
  const KeyedTable& molecules = need(run.tables().kinds[kMoleculeKind].list);
  const KeyedTable& doseClasses = *tables.moleculeDoseClasses;
  ovString combined;

  // What a dose in a product's units amounts to of a molecule depends on the unit, the item and
  // the molecule only; each profile and limit of the molecule asks again.
  struct Strength {
    bool ok;
    double value;
    ovString unit;
  };
  // Keyed by the unit before conversion, the item and the molecule. Failures are stored too, so a
  // product with no usable composition is looked up only once.
  std::map<std::tuple<ovString, ovGUID, ovGUID>, Strength> strengths;

  const ovCallBounds& bounds = callBounds();
  // Each key is a molecule and a route; doses holds every request registered under that key by
  // checkItem, in item order.
  for (const auto& [key, doses] : registry) {
    // A molecule's text names every dosed item that delivers it.
    bounds.checkAnswer(section.size() + combined.size());
    const auto& [molecule, route] = key;
    // molecule is a structured binding, which a lambda cannot capture by plain reference before
    // C++20, hence the init-capture.
    const auto moleculeDoseOf = [&, &molecule = molecule](const DoseRequest& d, DoseAmount& dose) {
      const auto k = std::make_tuple(dose.unit, d.itemReference, molecule);
      auto it = strengths.find(k);
      if (it == strengths.end()) {
        // Converts one unit of the dose's unit and caches the result; the lambda then scales the
        // real dose. For example, a cached 500 "mg" per tablet turns 2 tablets into 1000 "mg".
        DoseAmount one{1, -1, dose.unit, {}};
        const bool ok = moleculeDose(context, one, d.itemReference, d.itemKindNumber, molecule);
        it = strengths.emplace(k, Strength{ok, one.value, one.unit}).first;
      }
      if (!it->second.ok) return false;
      dose.value = it->second.value * dose.value;
      dose.unit = it->second.unit;
      return true;
    };
    const std::string_view routeName = resolver.routeTag(route).name;
    // A route the resolver cannot name adds a run warning, but the molecule is still checked and
    // written with an empty route name.
    if (routeName.empty()) {
      run.addWarning("IDS_ROUTE_NOT_SUPPORT_WARNING", messageText(1057));
    }
    const ovRange names = molecules.all().searchGUID(kMolRef, molecule);
    if (names.isEmpty()) throw ovException(messageText(1100));
    std::string_view name;
    // Leaves name at the first name marked primary, or at the last name when none is marked.
    for (uint32_t i = 0; i < names.size(); ++i) {
      const ovRecord row = molecules.row(names, i);
      name = molecules.fields().text(row, fields::kListName);
      if (*isPrimaryName(run.store(), row, molecules.fields().text(row, fields::kListData))) {
        break;
      }
    }
    ovString text = "<Molecule reference=\"" + molecule.toText() + "\" name=\"" + ovString(name) +
                    "\" ><RouteOfAdministration reference=\"" + route.toText() + "\" name=\"" +
                    ovString(routeName) + "\" />";

    std::array<std::vector<Recorded>, 4> recorded;
    // The molecule's dose classes for this route; every profile of every such class contributes
    // one Recorded per kind.
    const ovRange classes = doseClasses.all()
                                .searchGUID(kMolRef, molecule)
                                .searchChar(kClasKind, kDoseClass)
                                .searchGUID(kRouRef, route);
    // The item tags are built while the first profile is processed, so each item appears once
    // however many profiles there are.
    bool firstProfile = true;
    for (uint32_t c = 0; c < classes.size(); ++c) {
      const ovGUID cls =
          doseClasses.fields().guid(doseClasses.row(classes, c), dosefields::kMoleculeClass);
      const ovRange rows = profiles.all().searchGUID(kICRef, cls);
      for (uint32_t p = 0; p < rows.size(); ++p) {
        const auto read = tables.profileOf(run.store(), profiles.row(rows, p));
        const DoseProfile& profile = *read;
        // The sums are fresh for each profile, because each profile converts into its own units.
        std::array<Accumulator, 4> sums;
        for (Accumulator& a : sums) {
          a.idealWeight = profile.idealWeight;
          a.leanWeight = profile.leanWeight;
        }
        const std::string_view units[] = {profile.maxLifeUnit, profile.maxSingleUnit,
                                          profile.maxDailyUnit, profile.absDailyUnit};
        // The sums and the scaled limit are amounts of the base unit: "mg" of "mg/kg".
        std::string_view baseUnits[4];
        // "mg/kg" gives "mg". A unit without '/' stays whole, since find returns npos and substr
        // keeps the full string; an empty unit stays empty.
        for (std::size_t k = 0; k < 4; ++k)
          baseUnits[k] = units[k].substr(0, units[k].find('/'));
        ovString items;
        for (const DoseRequest& d : doses) {
          // Starts each dose from a per-day period with no texts, so a dose whose frequency check
          // sets no maximum text adds none to a daily message.
          DosingPeriod period = DosingPeriod::perDay();
          period.minimumText.clear();
          period.maximumText.clear();
          WarningText discarded;
          // The frequency warnings belong to the per-item check; only the period's dosesPerDay and
          // maximum text and element are used here.
          checkFrequency(context, profile, d, period, discarded);

          // Lifetime: what was received so far and this dose.
          {
            // Both the dose received to date and the current dose must convert into the lifetime
            // unit. Both calls share factor, so the second call's value is the one kept.
            Accumulator& a = sums[kLifetime];
            double factor = 1;
            DoseAmount toDate = d.doseToDate;
            DoseAmount dose = d.dose;
            // Without a limit unit nothing converts, through the composition or not.
            bool ok = !units[kLifetime].empty() &&
                      convertEitherWay(context, toDate, units[kLifetime], factor) &&
                      convertEitherWay(context, dose, units[kLifetime], factor);
            // Restores the request's amounts, then retries with only the current dose going
            // through the composition; the dose to date is still converted directly.
            if (!ok && !units[kLifetime].empty()) {
              toDate = d.doseToDate;
              dose = d.dose;
              ok = moleculeDoseOf(d, dose) &&
                   convertEitherWay(context, toDate, units[kLifetime], factor) &&
                   convertEitherWay(context, dose, units[kLifetime], factor);
            }
            if (ok) {
              a.total += toDate.value + dose.value;
              a.unit = baseUnits[kLifetime];
            } else {
              // The marker is overwritten by the next dose that converts, so it survives only when
              // the last dose failed; earlier converted doses remain in total.
              a.unit = kFailedConversionUnit;
            }
            a.factor = factor;
          }
          for (const Kind kind : {kSingle, kDaily, kAbsolute}) {
            Accumulator& a = sums[kind];
            // Single limits count each dose once; daily and absolute limits count it dosesPerDay
            // times. For example, 500 "mg" given 3 times a day adds 1500.
            const double multiplier = kind == kSingle ? 1 : period.dosesPerDay;
            double factor = 1;
            DoseAmount dose = d.dose;
            bool ok = !units[kind].empty() && convertEitherWay(context, dose, units[kind], factor);
            if (!ok && !units[kind].empty()) {
              dose = d.dose;
              ok = moleculeDoseOf(d, dose) && convertEitherWay(context, dose, units[kind], factor);
            }
            if (ok) {
              a.total += dose.value * multiplier;
              a.unit = baseUnits[kind];
            } else {
              a.unit = kFailedConversionUnit;
            }
            a.factor = factor;
            a.periodText = period.maximumText;
            a.periodElement = period.maximumElement;
          }
          if (firstProfile) {
            // The item's name from the request, when the request described it, serves as the
            // fallback name for the entity tag.
            const auto given = run.request().descriptors.find(d.itemReference);
            const std::string_view fallback = given != run.request().descriptors.end()
                                                  ? std::string_view(given->second.name)
                                                  : std::string_view();
            items += resolver.entityOpenTag(d.itemKindNumber, d.itemReference, fallback, false);
            items += DrugResolver::entityCloseTag(d.itemKindNumber);
          }
        }
        // With no dose profile at all, the molecule text lists no items.
        if (firstProfile) text += items;
        firstProfile = false;
        const std::string_view values[] = {profile.maxLifeValue, profile.maxSingleValue,
                                           profile.maxDailyValue, profile.absDailyValue};
        // Every profile records all four kinds, whether or not it states a value for that kind.
        for (std::size_t k = 0; k < 4; ++k)
          recorded[k].push_back({leadingNumber(values[k]), sums[k]});
      }
    }

    bool marked = false;
    text += "<Warnings>";
    for (std::size_t k = 0; k < 4; ++k) {
      if (recorded[k].empty()) continue;
      // A strict greater-than keeps the earliest profile on ties.
      const Recorded* largest = &recorded[k].front();
      for (const Recorded& r : recorded[k]) {
        if (r.limit > largest->limit) largest = &r;
      }
      const Accumulator& a = largest->accumulator;
      bool stop = false;
      if (a.unit != kFailedConversionUnit) {
        // The limit is scaled by the last dose's factor. With limit 4000, factor 1 and total 4500,
        // the warning names 4000 in the base unit. A limit of 0 or below never warns.
        const double scaled = largest->limit * a.factor;
        if (scaled > 0 && scaled < a.total) {
          const ovString limit = formatDoseNumber(scaled);
          const bool daily = k == kDaily || k == kAbsolute;
          ovString c = "<Message>" + messageText(kKinds[k].message) + limit + " " + a.unit;
          if (daily && !a.periodText.empty()) c += " " + a.periodText;
          c += "</Message><Limit><Dose><Value>" + limit + "</Value><Unit>" + a.unit +
               "</Unit></Dose>";
          if (daily) c += a.periodElement;
          c += "</Limit>";
          text += "<Warning id=\"" + ovString(kKinds[k].id) + "\">" + c + "</Warning>";
          marked = true;
        }
      } else if (a.factor == -1 || a.factor == -2) {
        const bool weight = a.factor == -1;
        text += "<Warning id=\"";
        text += weight ? "IDS_DOSE_BY_WEIGHT_WARNING" : "IDS_DOSE_BY_BSA_WARNING";
        text += "\">" + messageText(weight ? 1072 : 1073) + "</Warning>";
        marked = true;
        stop = true;
      }
      // Ideal- or lean-weight profiles add their warning even after a limit warning, and stop the
      // loop. So kinds after the first one that reaches this point are never reported.
      if (a.idealWeight) {
        text += "<Warning id=\"IDS_DOSE_BY_IBW_WARNING\">" + messageText(1074) + "</Warning>";
        marked = true;
        stop = true;
      } else if (a.leanWeight) {
        text += "<Warning id=\"IDS_DOSE_BY_LBW_WARNING\">" + messageText(1075) + "</Warning>";
        marked = true;
        stop = true;
      }
      if (stop) break;
    }
    text += "</Warnings></Molecule>";
    // A molecule with no warning is dropped entirely, items included.
    if (marked) combined += text;
  }
  if (!combined.empty()) section += "<CombinedDoseCheck>" + combined + "</CombinedDoseCheck>";
}

}  // namespace Quorvel_v4
