/*
 * Finds drugs of one screening that share an ATC code or an active ingredient on one route, and
 * writes them as XML warnings. forEachProduct walks each drug of the run, each route it lists and
 * each product behind it on that route, and hands every triple to a visitor; the two checks differ
 * in the key the visitor registers under. Register keeps, per key, the drugs seen, and a key
 * holding two or more is written as a duplicate. ProductsOnRoute caches product routes for the
 * span of one check.
 */
#include "screening/duplicates.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "engine/messages.h"
#include "screening/stored_fragments.h"
#include "support/call_bounds.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kProdRef{"ProdRef"};
const ovName8 kMolRef{"MolRef"};

// One drug registered under a key: which drug, and which item of the request it came from.
struct Registration {
  ovGUID reference;
  int kind;
  // The drug's index in run.drugs(), so two items naming the same drug stay apart.
  std::size_t item;
};

template <class Key>
class Register {
 public:
  // Registers the drug of item `item` under `key`. The same drug again counts only when it comes
  // from another item and the request asks for same-drug duplicates.
  void add(const Key& key, const Registration& r, bool sameDrug) {
    std::vector<Registration>& drugs = keys_[key];
    for (const Registration& known : drugs) {
      // A registration is refused when the drug is already there and either same-drug duplicates
      // are off or it comes from the same item. Example: drug X from items 0 and 2 gives two
      // entries with sameDrug true and one without; two products of item 0 under one key always
      // give one.
      if (known.reference != r.reference) continue;
      if (!sameDrug || known.item == r.item) return;
    }
    drugs.push_back(r);
  }
  bool hasDuplicates() const {
    // A single key with two registrations is enough to make the whole register report duplicates.
    return std::any_of(keys_.begin(), keys_.end(),
                       [](const auto& k) { return k.second.size() > 1; });
  }
  // Keys come out in std::map order, which is the order the warnings are written in.
  const std::map<Key, std::vector<Registration>>& keys() const { return keys_; }

 private:
  std::map<Key, std::vector<Registration>> keys_;
};

// "<Product reference=\"{...}\" />" and the like.
void writeEmptyTag(ovString& out, const Registration& r) {
  out += '<';
  out += itemKind(r.kind).element;
  out += " reference=\"";
  r.reference.appendText(out);
  out += "\" />";
}

void writeRoute(ovString& out, const ovGUID& route) {
  out += "<RouteOfAdministration reference=\"";
  route.appendText(out);
  out += "\" />";
}

// The products behind the drugs of a screening on one route, looked up once per product.
class ProductsOnRoute {
 public:
  // Holds the run by reference, so it must not outlive it.
  explicit ProductsOnRoute(ScreeningRun& run) : run_(run) {}

  std::vector<ovGUID> of(const Drug& drug, const ovGUID& route) {
    std::vector<ovGUID> candidates;
    // A product is its own candidate; item kinds take every product they link to; any other kind
    // throws 1022.
    if (drug.kind == kProductKind) {
      candidates.push_back(drug.reference);
    } else {
      if (drug.kind < kActiveCompositionKind || drug.kind > kSpecificItemKind) {
        throw ovException(messageText(1022));
      }
      candidates = run_.resolver().productsOf(drug.kind, drug.reference);
    }
    std::vector<ovGUID> products;
    for (const ovGUID& p : candidates) {
      const std::vector<ovGUID>& routes = routesOf(p);
      // Only products whose route rows include this route are kept, so a drug may yield none on a
      // route.
      if (std::find(routes.begin(), routes.end(), route) != routes.end()) products.push_back(p);
    }
    return products;
  }

 private:
  const std::vector<ovGUID>& routesOf(const ovGUID& product) {
    if (const auto it = routes_.find(product); it != routes_.end()) return it->second;
    const KeyedTable& table = need(run_.tables().productRoutes);
    const ovRange found = table.all().searchGUID(kProdRef, product);
    std::vector<ovGUID> routes;
    for (uint32_t i = 0; i < found.size(); ++i)
      routes.push_back(table.fields().guid(table.row(found, i), 0));
    return routes_.emplace(product, std::move(routes)).first->second;
  }

  ScreeningRun& run_;
  std::map<ovGUID, std::vector<ovGUID>> routes_;
};

// Calls visit(drug, route, product) for every product behind every drug of the list on each of its
// routes, the drug given as registered under an item of the request.
template <class Visit>
void forEachProduct(ScreeningRun& run, const Visit& visit) {
  // A fresh cache per call, so product routes are looked up again by each check.
  ProductsOnRoute products(run);
  const std::vector<Drug>& drugs = run.drugs();
  const ovCallBounds& bounds = callBounds();
  for (std::size_t item = 0; item < drugs.size(); ++item) {
    // The deadline is checked once per drug, before its routes and products.
    bounds.checkDeadline();
    const Drug& drug = drugs[item];
    const Registration r{drug.reference, drug.kind, item};
    for (const ovGUID& route : drug.routes) {
      for (const ovGUID& product : products.of(drug, route))
        visit(r, route, product);
    }
  }
}

}  // namespace

void checkDuplicateTherapy(ScreeningRun& run, const ovXML_Element& element,
                           const ovXML_Element& information) {
  using Key = std::pair<ovString, ovGUID>;
  // Index 0 holds full 7-character codes, 1 the 5-character groups, 2 the 4-character groups.
  std::array<Register<Key>, 3> levels;
  std::vector<std::pair<ovString, Registration>> unhandled;
  const bool sameDrug = run.request().duplicateTherapySameDrug;
  const KeyedTable& atc = need(run.tables().productAtc);
  forEachProduct(run, [&](const Registration& r, const ovGUID& route, const ovGUID& product) {
    const ovRange codes = atc.all().searchGUID(kProdRef, product);
    for (uint32_t i = 0; i < codes.size(); ++i) {
      std::string_view code = atc.fields().text(atc.row(codes, i), 0);
      // A code shorter than 4 or longer than 7 cannot be placed in the levels; it is noted once
      // per code and drug reference, whichever item it came from.
      if (code.size() < 4 || code.size() > 7) {
        const auto same = [&](const auto& u) {
          return u.first == code && u.second.reference == r.reference;
        };
        if (std::none_of(unhandled.begin(), unhandled.end(), same)) {
          unhandled.emplace_back(ovString(code), r);
        }
        continue;
      }
      // Trace with code ABCDEFG: it registers whole at level 1, is cut to ABCDE for level 2 and to
      // ABCD for level 3. A 6-character code skips level 1 and is cut to 5 first; a 4-character
      // code registers only at level 3.
      if (code.size() == 7) {
        levels[0].add({ovString(code), route}, r, sameDrug);
        code = code.substr(0, 5);
      }
      if (code.size() == 6) code = code.substr(0, 5);
      if (code.size() == 5) {
        levels[1].add({ovString(code), route}, r, sameDrug);
        code = code.substr(0, 4);
      }
      levels[2].add({ovString(code), route}, r, sameDrug);
    }
  });

  ovString text;
  // The request's level is capped at 3, and every level from 1 up to it is written, so level 2
  // includes level 1; a level below 1 writes no warnings.
  const int top = std::min(run.request().duplicateTherapyLevel, 3);
  for (int level = 1; level <= top; ++level) {
    const Register<Key>& found = levels[static_cast<std::size_t>(level - 1)];
    if (!found.hasDuplicates()) continue;
    text += "<Warning Level=\"";
    text += std::to_string(level);
    text += "\">";
    for (const auto& [key, registered] : found.keys()) {
      // Keys with a single registration are not duplicates and are skipped.
      if (registered.size() < 2) continue;
      text += "<Duplicate ATCCode=\"";
      appendEscapedXml(text, key.first);
      text += "\">";
      for (const Registration& r : registered)
        writeEmptyTag(text, r);
      writeRoute(text, key.second);
      text += "</Duplicate>";
    }
    text += "</Warning>";
  }
  if (!text.empty()) element.addText(std::move(text));

  // Unhandled codes are reported whatever the request's level, behind message 1000.
  if (!unhandled.empty()) {
    ovString note = "<DuplicateTherapy>";
    note += messageText(1000);
    for (const auto& [code, r] : unhandled) {
      note += "<UnhandledATCCode><ATCCode>";
      appendEscapedXml(note, code);
      note += "</ATCCode>";
      writeEmptyTag(note, r);
      note += "</UnhandledATCCode>";
    }
    note += "</DuplicateTherapy>";
    information.addText(std::move(note));
  }
}

void checkDuplicateIngredient(ScreeningRun& run, const ovXML_Element& element) {
  using Key = std::pair<ovGUID, ovGUID>;
  Register<Key> ingredients;
  const bool sameDrug = run.request().duplicateIngredientSameDrug;
  // Field 0 of each row is a molecule linked to the product.
  const KeyedTable& productMolecules = need(run.tables().kinds[kProductKind].molecules);
  const KeyedTable& molecules = need(run.tables().kinds[kMoleculeKind].list);
  forEachProduct(run, [&](const Registration& r, const ovGUID& route, const ovGUID& product) {
    const ovRange links = productMolecules.all().searchGUID(kProdRef, product);
    for (uint32_t i = 0; i < links.size(); ++i) {
      const ovGUID molecule = productMolecules.fields().guid(productMolecules.row(links, i), 0);
      ovGUID ingredient = molecule;
      const ovRange described = molecules.all().searchGUID(kMolRef, molecule);
      // A molecule missing from the molecule list counts as its own ingredient; otherwise
      // ingredientOf derives the ingredient from its list row.
      if (!described.isEmpty()) {
        const ovRecord row = molecules.row(described, 0);
        ingredient = ingredientOf(run.store(), row, molecules.fields().text(row, fields::kListData),
                                  molecule);
      }
      ingredients.add({ingredient, route}, r, sameDrug);
    }
  });
  // Without duplicates no Warning element is written at all.
  if (!ingredients.hasDuplicates()) return;

  ovString text = "<Warning Level=\"1\">";
  for (const auto& [key, registered] : ingredients.keys()) {
    if (registered.size() < 2) continue;
    // The name is looked up under the ingredient's reference; when there is no row the name
    // attribute stays empty.
    const ovRange names = molecules.all().searchGUID(kMolRef, key.first);
    text += "<Molecule reference=\"";
    key.first.appendText(text);
    text += "\" name=\"";
    if (!names.isEmpty()) {
      appendEscapedXml(text, molecules.fields().text(molecules.row(names, 0), fields::kListName));
    }
    text += "\">";
    for (const Registration& r : registered)
      writeEmptyTag(text, r);
    writeRoute(text, key.second);
    // More than one list row under the same MolRef adds a note with message 1097.
    if (names.size() > 1) {
      text += "<Note>";
      text += messageText(1097);
      text += "</Note>";
    }
    text += "</Molecule>";
  }
  text += "</Warning>";
  element.addText(std::move(text));
}

}  // namespace Quorvel_v4
