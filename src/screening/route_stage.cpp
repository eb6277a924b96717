/*
 * Adds the Drug, HealthIssues, HealthIssueCodes and Allergy echo elements and reports request
 * references the store does not know. It then turns each requested item, in request order and
 * after a deadline check, into a screened drug. resolveItem warns about named routes that match
 * neither the item's classes nor its product's single item. It appends to run.drugs() the kind,
 * descriptor and sorted, unique routes the later checks use.
 */
#include "screening/route_stage.h"

#include <algorithm>
#include <set>

#include "engine/messages.h"
#include "engine/request_numbers.h"
#include "screening/allergy.h"
#include "support/call_bounds.h"
#include "xml/escape.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kRouName{"RouName"};
const ovName8 kRouGuid{"RouGUID"};
const ovName8 kCode{"Code"};
const ovName8 kCodeType{"CodeType"};
const ovName8 kHeaRef{"HeaRef"};

// A catalogue text as an attribute value: byte for byte unless it holds markup.
ovString messageAttribute(int id) {
  return escapeMarkup(messageText(id));
}

// The routes of the report (ListDRou) a route name (escaped as stored) leads to; nothing when
// ListRou does not know the name. The name is matched whole: a request's text is no pattern.
std::optional<std::vector<ovGUID>> routesOfName(const ScreeningTables& tables,
                                                std::string_view escapedName) {
  // Only the first matching name row is used.
  const KeyedTable& names = *tables.routeNames;
  const ovRange found = names.all().searchFoldedText(kRouName, escapedName);
  if (found.isEmpty()) return std::nullopt;
  const ovGUID route = names.fields().guid(names.row(found, 0), 0);
  const KeyedTable& links = *tables.routeNameRoutes;
  // One name can lead to several routes; an empty list still counts as a known name, unlike
  // nullopt.
  const ovRange targets = links.all().searchGUID(kRouGuid, route);
  std::vector<ovGUID> routes;
  routes.reserve(targets.size());
  for (uint32_t i = 0; i < targets.size(); ++i)
    routes.push_back(links.fields().guid(links.row(targets, i), 0));
  return routes;
}

// Whether one of `routes` is a route of the product's single item, as its "DetItems" fragment
// lists them; a product of several items, or one whose route list does not hold what it counts,
// matches nothing.
bool routeOfProductItem(const ScreeningTables& tables, const ovGUID& product,
                        const std::vector<ovGUID>& routes) {
  if (product.isNull()) return false;
  const KeyedTable& table = need(tables.products);
  const ovRange found = table.all().searchGUID("ProdRef", product);
  if (found.isEmpty()) return false;
  const ovXML_Element items =
      parseXmlText(table.fields().text(table.row(found, 0), fields::kDetItems));
  std::vector<ovXML_Element> itemElements;
  for (const ovXML_Element& e : items.elements()) {
    if (e.name() == "Item") itemElements.push_back(e);
  }
  if (itemElements.size() != 1) return false;
  const ovXML_Element list = itemElements.front().child("Routes");
  // The count must be positive and equal the number of all child elements, Route or not. For
  // example, count 2 with one Route and one other child passes, and only the Route is compared.
  const int32_t count = leadingInteger(list.attribute("count").value());
  if (count <= 0 || static_cast<std::size_t>(count) != list.elements().size()) return false;
  for (const ovXML_Element& route : list.elements()) {
    if (route.name() != "Route") continue;
    const ovString& text = route.attribute("reference").value();
    try {
      // A malformed reference raises inside fromText and is caught per route, so the remaining
      // routes are still compared.
      if (std::find(routes.begin(), routes.end(), ovGUID::fromText(text)) != routes.end()) {
        return true;
      }
    } catch (const ovException&) {
      // A route the fragment does not name properly matches nothing.
    }
  }
  return false;
}

// The element that echoes one item into "Drug", made when the first thing needs echoing.
class ItemEcho {
 public:
  ItemEcho(const ovXML_Element& drugEcho, int kind, const ovGUID& reference)
      : drugEcho_(drugEcho), kind_(kind), reference_(reference) {}

  // The element is made on first use only, so an item with nothing to report adds nothing to Drug.
  const ovXML_Element& element() {
    if (!element_.isValid()) {
      element_ = drugEcho_.addElement(itemKind(kind_).element);
      element_.addAttribute("reference", reference_.toText());
    }
    return element_;
  }

 private:
  // Held by reference, so an ItemEcho must not outlive the Drug element it adds to.
  const ovXML_Element& drugEcho_;
  int kind_;
  ovGUID reference_;
  ovXML_Element element_;
};

void echoHealthIssues(ScreeningRun& run, const ovXML_Element& echo) {
  const KeyedTable& issues = need(run.tables().healthIssues);
  for (const ovGUID& issue : run.request().healthIssues) {
    // Only issues absent from the table are echoed, with message 1017.
    if (!issues.all().searchGUID(kHeaRef, issue).isEmpty()) continue;
    const ovXML_Element e = echo.addElement("HealthIssue");
    e.addAttribute("reference", issue.toText());
    e.addAttribute("errorMessage", messageAttribute(1017));
  }
}

void echoHealthIssueCodes(ScreeningRun& run, const ovXML_Element& echo) {
  const KeyedTable& codes = need(run.tables().healthCodes);
  for (const HealthIssueCode& code : run.request().healthIssueCodes) {
    // A code counts as known only when both Code and CodeType match exactly.
    const ovRange found =
        codes.all().searchExactText(kCode, code.code).searchExactText(kCodeType, code.codeType);
    if (!found.isEmpty()) continue;
    const ovXML_Element e = echo.addElement("HealthIssueCode");
    e.addAttribute("Code", escapeXml(code.code));
    e.addAttribute("CodeType", escapeXml(code.codeType));
    e.addAttribute("errorMessage", messageAttribute(1017));
  }
}

void echoRoute(ItemEcho& echo, std::string_view attribute, std::string_view value) {
  const ovXML_Element e = echo.element().addElement("RouteOfAdministration");
  e.addAttribute(attribute, value);
  e.addAttribute("errorMessage", messageAttribute(1018));
}

void resolveItem(ScreeningRun& run, const ItemEntry& entry, const ovXML_Element& drugEcho) {
  const ScreeningRequest& request = run.request();
  const ScreeningTables& tables = run.tables();
  DrugResolver& resolver = run.resolver();
  const ItemDescriptor& descriptor = request.descriptor(entry.reference);
  // An unknown kind code raises message 1036, which leaves runRouteStage before any later item.
  const int kind = kindNumber(descriptor.kindCode);
  ItemEcho echo(drugEcho, kind, entry.reference);

  // An item without class rows is echoed as "Not Classified" with empty interaction sections when
  // its list holds it, and with message 1017 when it does not. Its routes are still resolved
  // below.
  if (resolver.classRange(kind, entry.reference).isEmpty()) {
    const ovXML_Element& e = echo.element();
    if (resolver.existsInList(kind, entry.reference)) {
      e.addAttribute("error", "Not Classified");
      e.addElement("Drug-Drug");
      if (request.foodRequested) e.addElement("Drug-Food");
      if (request.healthIssuesGiven) e.addElement("Drug-Health");
    } else {
      e.addAttribute("errorMessage", messageAttribute(1017));
    }
  }

  ovGUID product;
  if (kind != kProductKind) product = resolver.productOf(kind, entry.reference);

  // A route given by name.
  std::vector<ovGUID> namedRoutes;
  // Without the route name table, a named route is neither resolved nor echoed; an unknown name is
  // echoed with its escaped text.
  const bool namesServed = tables.routeNames.has_value();
  if (const auto named = request.routeNames.find(entry.reference);
      named != request.routeNames.end() && namesServed) {
    const ovString name = escapeXml(named->second.name);
    if (std::optional<std::vector<ovGUID>> routes = routesOfName(tables, name)) {
      namedRoutes = std::move(*routes);
      const bool classified = std::any_of(namedRoutes.begin(), namedRoutes.end(), [&](auto& r) {
        return resolver.hasClassesForRoute(kind, entry.reference, r);
      });
      const bool dosed = request.dosings.count(entry.reference) != 0;
      // Warnings come only when no named route carries classes for the item and no dosing names
      // it.
      if (!classified && !dosed) {
        const ovString itemName = escapeXml(descriptor.name);
        // For example, a generic item with a product gets both warnings when that product's single
        // item has none of the routes; a product itself gets only the second.
        if (kind != kProductKind && !product.isNull()) {
          run.addWarning("IDS_ROUTE_DOES_NOT_CORRESPOND_WARNING",
                         name + " " + messageText(1061) + " " + itemName);
        }
        const ovGUID own = kind == kProductKind ? entry.reference : product;
        if (!routeOfProductItem(tables, own, namedRoutes)) {
          run.addWarning("IDS_CANNOT_PROCESS_ROUTE_WARNING",
                         messageText(1059) + " " + name + " " + messageText(1060) + " " + itemName);
        }
      }
    } else {
      echoRoute(echo, "name", name);
    }
  }

  // The routes the drug is screened for.
  std::set<ovGUID> routes;
  if (!descriptor.routeGiven) {
    for (const ovGUID& route : resolver.classRoutes(kind, entry.reference))
      routes.insert(route);
  } else {
    // Only the first reference in entry.routes is checked for a name.
    const std::string_view firstName = namesServed && !entry.routes.empty()
                                           ? tables.routeNameOf(*entry.routes.begin())
                                           : std::string_view();
    if (!firstName.empty()) {
      // A route of the names a request may use, given by its reference: it stands for the routes
      // its name leads to, and the item's other references are not used.
      if (std::optional<std::vector<ovGUID>> resolved = routesOfName(tables, firstName)) {
        routes.insert(resolved->begin(), resolved->end());
      }
    } else {
      const KeyedTable& reportRoutes = need(tables.routes);
      for (const ovGUID& route : entry.routes) {
        // An unknown reference is echoed but still screened.
        if (reportRoutes.all().searchGUID("RouRef", route).isEmpty()) {
          echoRoute(echo, "reference", route.toText());
        }
        routes.insert(route);
      }
    }
    routes.insert(namedRoutes.begin(), namedRoutes.end());
  }
  // The set makes the list sorted and free of repeats, so a route given both by reference and by
  // name appears once. The descriptor pointer stays valid only while the request lives.
  run.drugs().push_back(
      {entry.reference, kind, &descriptor, std::vector<ovGUID>(routes.begin(), routes.end())});
}

}  // namespace

void runRouteStage(ScreeningRun& run, const ovXML_Element& information) {
  const ovXML_Element drugEcho = information.addElement("Drug");
  const ovXML_Element healthEcho = information.addElement("HealthIssues");
  const ovXML_Element codeEcho = information.addElement("HealthIssueCodes");
  const ovXML_Element allergyEcho = information.addElement("Allergy");

  echoHealthIssues(run, healthEcho);
  echoHealthIssueCodes(run, codeEcho);
  echoAllergies(run, allergyEcho);
  run.drugs().reserve(run.request().items.size());
  const ovCallBounds& bounds = callBounds();
  for (const ItemEntry& entry : run.request().items) {
    // The deadline is checked between items, not inside one.
    bounds.checkDeadline();
    resolveItem(run, entry, drugEcho);
  }
}

}  // namespace Quorvel_v4
