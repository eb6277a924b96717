/*
 * Implements DrugResolver's lookups against the screening tables: a drug's interaction class rows,
 * whether a list table knows it, its products, molecules and product line, its name, and the
 * opening tags of drugs and routes. Most lookups search a keyed table's whole range by the kind's
 * key field and read fields or linked GUIDs from the rows found. Class rows, molecules, names, tag
 * starts and route tags are kept in maps, so a repeated call returns a reference into a map
 * instead of searching again. classRows, classRoutes and hasClassesForRoute all go through
 * classGroups, and the tag writers go through entityName.
 */
#include "screening/drug_resolution.h"

#include <algorithm>

#include "engine/messages.h"
#include "screening/stored_fragments.h"
#include "support/ov_exception.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kRouRef{"RouRef"};

// True for the inclusive range kActiveCompositionKind to kSpecificItemKind; every class, product
// and molecule lookup below is gated on it.
bool isItemKind(int kind) {
  return kind >= kActiveCompositionKind && kind <= kSpecificItemKind;
}

}  // namespace

// Non-item kinds throw 1029 before any table is touched; the range covers every interaction kind
// and route of the drug.
ovRange DrugResolver::classRange(int kind, const ovGUID& reference) const {
  if (!isItemKind(kind)) throw ovException(messageText(1029));
  return need(tables_.kinds[kind].classes).all().searchGUID(itemKind(kind).keyField, reference);
}

const std::vector<DrugResolver::ClassGroup>& DrugResolver::classGroups(int kind,
                                                                       const ovGUID& reference) {
  // The cache is keyed by the reference alone; a hit returns the stored groups without reading the
  // table again.
  if (const auto it = classGroups_.find(reference); it != classGroups_.end()) return it->second;
  const KeyedTable& table = need(tables_.kinds[kind].classes);
  const ovRange all = classRange(kind, reference);
  const RowFields& f = table.fields();
  std::vector<ClassGroup> groups;
  // Each row is compared only with the last group. For rows (D,r1),(D,r1),(F,r1),(D,r2) this gives
  // three groups; a kind and route pair that came back after another would open a second group,
  // and classRows returns only the first match.
  for (uint32_t i = 0; i < all.size(); ++i) {
    const ovRecord row = table.row(all, i);
    const signed char classKind = f.character(row, fields::kClassKind);
    const ovGUID route = f.guid(row, fields::kClassRoute);
    // The index holds a drug's rows by kind, then route, so a group is a run of rows.
    if (groups.empty() || groups.back().classKind != classKind || groups.back().route != route) {
      groups.push_back({classKind, route, {}});
    }
    groups.back().rows.push_back({f.guid(row, fields::kClassRef), f.text(row, fields::kPresClas),
                                  f.text(row, fields::kIntClass)});
  }
  // The find above missed, so emplace inserts; a std::map entry keeps its address through later
  // insertions, so the returned reference stays usable for the resolver's life.
  return classGroups_.emplace(reference, std::move(groups)).first->second;
}

const std::vector<ClassRow>& DrugResolver::classRows(int kind, const ovGUID& reference,
                                                     signed char classKind, const ovGUID& route) {
  // A static empty vector lets a miss return a reference just as a hit does.
  static const std::vector<ClassRow> kNone;
  for (const ClassGroup& g : classGroups(kind, reference)) {
    if (g.classKind == classKind && g.route == route) return g.rows;
  }
  return kNone;
}

// One route per group, so a route with several interaction kinds appears more than once until the
// sort and unique below.
std::vector<ovGUID> DrugResolver::classRoutes(int kind, const ovGUID& reference) {
  std::vector<ovGUID> routes;
  for (const ClassGroup& g : classGroups(kind, reference))
    routes.push_back(g.route);
  std::sort(routes.begin(), routes.end());
  // unique only removes adjacent repeats, which is why the sort must come first.
  routes.erase(std::unique(routes.begin(), routes.end()), routes.end());
  return routes;
}

// A route counts whatever interaction kind its group holds.
bool DrugResolver::hasClassesForRoute(int kind, const ovGUID& reference, const ovGUID& route) {
  for (const ClassGroup& g : classGroups(kind, reference)) {
    if (g.route == route) return true;
  }
  return false;
}

bool DrugResolver::existsInList(int kind, const ovGUID& reference) const {
  // Unlike the class lookups, this accepts every kind from 0 to kKindCount - 1, products and
  // molecules included.
  if (kind < 0 || kind >= kKindCount) throw ovException(messageText(1019));
  const ItemKind& k = itemKind(kind);
  return !need(tables_.kinds[kind].list).all().searchGUID(k.keyField, reference).isEmpty();
}

std::vector<ovGUID> DrugResolver::productsOf(int kind, const ovGUID& reference) const {
  // Products and non-item kinds throw 1058; each found row yields its linked product, in index
  // order.
  if (!isItemKind(kind) || kind == kProductKind) throw ovException(messageText(1058));
  const KeyedTable& table = need(tables_.kinds[kind].products);
  const ovRange found = table.all().searchGUID(itemKind(kind).keyField, reference);
  std::vector<ovGUID> products;
  products.reserve(found.size());
  for (uint32_t i = 0; i < found.size(); ++i)
    products.push_back(table.fields().guid(table.row(found, i), fields::kLinked));
  return products;
}

ovGUID DrugResolver::productOf(int kind, const ovGUID& reference) const {
  if (!isItemKind(kind) || kind == kProductKind) throw ovException(messageText(1058));
  const KeyedTable& table = need(tables_.kinds[kind].products);
  const ovRange found = table.all().searchGUID(itemKind(kind).keyField, reference);
  // No product gives a default-constructed ovGUID; otherwise only the first row in index order is
  // read.
  if (found.isEmpty()) return {};
  return table.fields().guid(table.row(found, 0), fields::kLinked);
}

const std::vector<ovGUID>& DrugResolver::moleculesOf(int kind, const ovGUID& reference) {
  if (const auto it = molecules_.find(reference); it != molecules_.end()) return it->second;
  std::vector<ovGUID> molecules;
  // A kind outside the item range is not an error here: it gets an empty list, which is cached as
  // well.
  if (isItemKind(kind)) {
    const KeyedTable& table = need(tables_.kinds[kind].molecules);
    const ovRange found = table.all().searchGUID(itemKind(kind).keyField, reference);
    molecules.reserve(found.size());
    for (uint32_t i = 0; i < found.size(); ++i)
      molecules.push_back(table.fields().guid(table.row(found, i), fields::kLinked));
  }
  return molecules_.emplace(reference, std::move(molecules)).first->second;
}

ovGUID DrugResolver::productLineOf(const ovGUID& product) const {
  const KeyedTable& table = need(tables_.products);
  const ovRange found = table.all().searchGUID("ProdRef", product);
  // A product missing from the products table gives a default-constructed ovGUID.
  if (found.isEmpty()) return {};
  return table.fields().guid(table.row(found, 0), fields::kProdLine);
}

const std::optional<ovString>& DrugResolver::entityName(int kind, const ovGUID& reference) {
  const auto key = std::make_pair(kind, reference);
  // The key pairs kind and reference, so one reference under two kinds is looked up separately.
  if (const auto it = names_.find(key); it != names_.end()) return it->second;
  const KeyedTable& table = need(tables_.kinds[kind].list);
  const ovRange found = table.all().searchGUID(itemKind(kind).keyField, reference);
  std::optional<ovString> name;
  if (!found.isEmpty()) {
    const ovRecord row = table.row(found, 0);
    const RowFields& f = table.fields();
    if (kind == kActiveCompositionKind || kind == kActiveCompositionGroupKind) {
      // Decoded by the parse, so escaped again for the report.
      name = *compositionName(store_, row, f.text(row, fields::kListName),
                              f.text(row, fields::kListClose));
    } else {
      name = escapeXml(f.text(row, fields::kListName));
    }
  }
  // An absent name is cached too, so a drug its list table lacks costs one search per run.
  return names_.emplace(key, std::move(name)).first->second;
}

void DrugResolver::appendEntityTagStart(ovString& out, int kind, const ovGUID& reference,
                                        std::string_view fallbackName) {
  // Out-of-range kinds and the molecule kind throw 1031.
  if (kind < 0 || kind >= kKindCount || kind == kMoleculeKind) {
    throw ovException(messageText(1031));
  }
  const auto key = std::make_pair(kind, reference);
  // Only tags built from a stored name are cached, so a hit never carries an earlier request's
  // fallback name.
  if (const auto it = tagStarts_.find(key); it != tagStarts_.end()) {
    out += it->second;
    return;
  }
  const std::optional<ovString>& name = entityName(kind, reference);
  const std::string_view element = itemKind(kind).element;
  const auto writeStart = [&](ovString& tag) {
    tag += '<';
    tag += element;
    tag += " reference=\"";
    reference.appendText(tag);
    tag += "\" name=\"";
  };
  if (!name) {
    // The request's own name stands in; it is the request's, so it is not kept for other callers.
    writeStart(out);
    appendEscapedXml(out, fallbackName);
    return;
  }
  ovString tag;
  // 21 is the fixed text: '<' (1), " reference=\"" (12) and "\" name=\"" (8).
  tag.reserve(element.size() + ovGUID::kTextLength + 21 + name->size());
  writeStart(tag);
  tag += *name;
  // The cached copy is appended, leaving the map entry for later calls.
  out += tagStarts_.emplace(key, std::move(tag)).first->second;
}

ovString DrugResolver::entityOpenTag(int kind, const ovGUID& reference,
                                     std::string_view fallbackName, bool mirror) {
  ovString tag;
  appendEntityTagStart(tag, kind, reference, fallbackName);
  // The tag is built fresh each call, so the mirror ending is never cached with the start.
  tag += mirror ? "\" Mirror=\"true\">" : "\">";
  return tag;
}

std::string_view DrugResolver::entityCloseTag(int kind) {
  if (kind < 0 || kind >= kKindCount) throw ovException(messageText(1032));
  // Static and uncached: the close tag depends only on the kind.
  return itemKind(kind).closeTag;
}

const RouteTag& DrugResolver::routeTag(const ovGUID& route) {
  if (const auto it = routeTags_.find(route); it != routeTags_.end()) return it->second;
  const KeyedTable& table = need(tables_.routes);
  const ovRange found = table.all().searchGUID(kRouRef, route);
  RouteTag tag;
  // The name comes from field 0 of the first matching row, as stored and not escaped; a route
  // missing from the table keeps an empty name but still gets a tag with its reference.
  if (!found.isEmpty()) tag.name = table.fields().text(table.row(found, 0), 0);
  // 28 is the fixed text: "<Route name=\"" (13), "\" reference=\"" (13) and "\">" (2).
  tag.tag.reserve(tag.name.size() + ovGUID::kTextLength + 28);
  tag.tag += "<Route name=\"";
  tag.tag += tag.name;
  tag.tag += "\" reference=\"";
  route.appendText(tag.tag);
  tag.tag += "\">";
  return routeTags_.emplace(route, std::move(tag)).first->second;
}

}  // namespace Quorvel_v4
