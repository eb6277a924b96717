/*
 * Implements the small list handlers. Each one points `selection.table` at its list table and
 * appends ranges of that table's indices. Only the first criterion found, in the order tested, is
 * used. Substance classes can also be reached through "MolSub" from a molecule, or from a product
 * through "ProdMol" and then "MolSub". Packages are reached through "PackIDs". Walks over
 * intermediate rows go through a RowPacer, so long walks still meet the call's deadline.
 */
#include "lists/small_lists.h"

#include "lists/list_values.h"
#include "lists/name_search.h"
#include "lists/row_pacer.h"

namespace Quorvel_v4 {
namespace {

// The kinds searched by name or by reference in one list table.
void byNameOrReference(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                       ListRequest& request, std::string_view table, const ovName8& nameField,
                       const ovName8& referenceField) {
  // The table is set before any criterion is tested, because every range pushed below belongs to
  // it.
  const ovTable list = store.table(table);
  selection.table = list;
  // "ByName" is tested first, so when both criteria are present only the name search runs.
  if (const ovXML_Element c = entity.child("ByName"); c.isValid()) {
    selection.ranges.push_back(nameSearch(store, list, nameField, c.textContent(), false, request));
  } else if (const ovXML_Element r = entity.child("ByReference"); r.isValid()) {
    selection.ranges.push_back(
        referenceRange(list, referenceField, referenceAttribute(r, "reference")));
  } else {
    failList(1013);
  }
}

// "ListSub" ranges for the substance classes of `molecule`, added in "MolSub" order.
void addSubstancesOf(const ovTable& molSub, const ovTable& substances, const ovGUID& molecule,
                     Selection& selection) {
  // The "MolSub" rows of the molecule, each giving one "SubRef" range of the list table in the
  // order the index returns them.
  const ovRange rows = referenceRange(molSub, "MolRef", molecule);
  // A new pacer is made on each call. Under "ByProduct" the deadline is therefore checked at the
  // first "MolSub" row of every molecule, and then every 256 rows.
  RowPacer pacer;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    pacer.row();
    selection.ranges.push_back(
        referenceRange(substances, "SubRef", rows.at(i).field("SubRef").asGUID()));
  }
}

}  // namespace

void productLineList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request) {
  byNameOrReference(store, entity, selection, request, "ListPrLn", "PrLnName", "PrLnRef");
}

void moleculeList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                  ListRequest& request) {
  byNameOrReference(store, entity, selection, request, "ListMol", "MolName", "MolRef");
}

void atcClassificationList(const ovDatabase& store, const ovXML_Element& entity,
                           Selection& selection, ListRequest&) {
  const ovTable list = store.table("ListATC");
  selection.table = list;
  const ovXML_Element level = entity.child("ByLevel");
  if (!level.isValid()) failList(1013);
  // The text of "ByLevel" is the parent code whose children are listed. For example, "A10" selects
  // the rows whose "PrntCode" is "A10".
  ovString parent = level.textContent();
  // The longest ATC code, a substance, has 7 characters.
  if (characterCount(parent) > 7) failList(1011);
  // The top-level classes have a single blank as their parent code.
  if (parent.empty()) parent.push_back(' ');
  selection.ranges.push_back(
      list.index("PrntCode").fullRange().searchText("PrntCode", parent, false, false));
}

void therapeuticClassList(const ovDatabase& store, const ovXML_Element& entity,
                          Selection& selection, ListRequest& request) {
  const ovTable list = store.table("ListTC");
  selection.table = list;
  if (const ovXML_Element c = entity.child("ByName"); c.isValid()) {
    // "ByName" takes precedence over "ByCode".
    selection.ranges.push_back(nameSearch(store, list, "TCName", c.textContent(), false, request));
  } else if (const ovXML_Element code = entity.child("ByCode"); code.isValid()) {
    selection.ranges.push_back(
        list.index("TCCode").fullRange().searchText("TCCode", code.textContent(), false, false));
  } else {
    failList(1013);
  }
}

void foodClassList(const ovDatabase& store, const ovXML_Element&, Selection& selection,
                   ListRequest&) {
  const ovTable list = store.table("ListFC");
  selection.table = list;
  // No criterion is read: the whole "FCRef" index is selected, so every food class is listed in
  // that index's order.
  selection.ranges.push_back(list.index("FCRef").fullRange());
}

void substanceClassList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                        ListRequest& request) {
  const ovTable list = store.table("ListSub");
  selection.table = list;
  // Criteria are tried in this order: "ByName", "ByReference", "ByMolecule", "ByProduct".
  if (const ovXML_Element c = entity.child("ByName"); c.isValid()) {
    selection.ranges.push_back(nameSearch(store, list, "SubName", c.textContent(), false, request));
  } else if (const ovXML_Element r = entity.child("ByReference"); r.isValid()) {
    selection.ranges.push_back(referenceRange(list, "SubRef", referenceAttribute(r, "reference")));
  } else if (const ovXML_Element m = entity.child("ByMolecule"); m.isValid()) {
    addSubstancesOf(store.table("MolSub"), list, referenceAttribute(m, "reference"), selection);
  } else if (const ovXML_Element p = entity.child("ByProduct"); p.isValid()) {
    const ovTable molSub = store.table("MolSub");
    // The molecules of the product, as "ProdMol" rows. Their substance-class ranges are appended
    // in "ProdMol" order, and within each molecule in "MolSub" order.
    const ovRange molecules =
        referenceRange(store.table("ProdMol"), "ProdRef", referenceAttribute(p, "reference"));
    // This pacer counts "ProdMol" rows; the one inside addSubstancesOf counts "MolSub" rows.
    RowPacer pacer;
    for (uint32_t i = 0; i < molecules.size(); ++i) {
      pacer.row();
      addSubstancesOf(molSub, list, molecules.at(i).field("MolRef").asGUID(), selection);
    }
  } else {
    failList(1013);
  }
}

void routeList(const ovDatabase& store, const ovXML_Element&, Selection& selection, ListRequest&) {
  const ovTable list = store.table("ListDRou");
  selection.table = list;
  selection.ranges.push_back(list.index("RouRef").fullRange());
}

void packageList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                 ListRequest&) {
  const ovTable list = store.table("ListPack");
  selection.table = list;
  const ovXML_Element c = entity.child("ByIdentifier");
  if (!c.isValid()) failList(1013);
  const ovString identifier = c.attribute("identifier", true).value();
  const ovGUID type = referenceAttribute(c, "identifierType");
  // The empty-identifier check comes after "identifierType" is read, so a bad type reference is
  // reported before message 1009.
  if (identifier.empty()) failList(1009);
  // The "PackIDs" rows with this identifier text, narrowed to those of the requested identifier
  // type.
  const ovRange rows = store.table("PackIDs")
                           .index("ID")
                           .fullRange()
                           .searchText("ID", identifier, false, true)
                           .searchGUID("IDType", type);
  // The ranges handed over are of "ListPack"; a pattern left by the identifier search is about
  // "PackIDs" rows and must not be tested on them.
  ovRange::clearPattern();
  RowPacer pacer;
  // Each matching "PackIDs" row adds the "ListPack" range of its "PackRef".
  for (uint32_t i = 0; i < rows.size(); ++i) {
    pacer.row();
    selection.ranges.push_back(
        referenceRange(list, "PackRef", rows.at(i).field("PackRef").asGUID()));
  }
}

void lookupList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                ListRequest&) {
  const ovTable list = store.table("Lookups");
  selection.table = list;
  // The element name itself is the key, so all sixteen lookup kinds share this one search.
  selection.ranges.push_back(
      list.index("Entity").fullRange().searchText("Entity", entity.name(), false, true));
}

}  // namespace Quorvel_v4
