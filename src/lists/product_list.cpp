#include "lists/product_list.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "lists/list_values.h"
#include "lists/molecule_combination.h"
#include "lists/name_search.h"
#include "lists/row_pacer.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kProdRef("ProdRef");

// The "ProdRef" value of index row `row`. Link tables carry it in their index rows; an index of
// "ListProd" itself (`owner`) that does not carry it leads to its table row, which holds it.
ovGUID productOf(const ovRecord& row, const ovTable* owner) {
  ovField product = row.findField(kProdRef);
  if (!product.isValid() && owner != nullptr) product = owner->recordOf(row).field(kProdRef);
  if (!product.isValid()) product = row.field(kProdRef);
  return product.asGUID();
}

std::set<ovGUID> productsOf(const ovRange& range, const ovTable* owner) {
  std::set<ovGUID> products;
  RowPacer pacer;
  for (uint32_t i = 0; i < range.size(); ++i) {
    pacer.row();
    products.insert(productOf(range.at(i), owner));
  }
  return products;
}

// The products of `range` that are also in `among`: the intersection without a set of the whole
// range, which may be a long run of names.
std::set<ovGUID> productsAmong(const ovRange& range, const ovTable* owner,
                               const std::set<ovGUID>& among) {
  std::set<ovGUID> products;
  RowPacer pacer;
  for (uint32_t i = 0; i < range.size(); ++i) {
    pacer.row();
    const ovGUID p = productOf(range.at(i), owner);
    if (among.count(p) != 0) products.insert(p);
  }
  return products;
}

// The AND of the criteria, criterion by criterion. The products of a first criterion that
// searched "ListProd" itself are read only when a later criterion needs them: alone, it hands
// over its range, and reading every product of a long name range would cost what the streamed
// list saves.
class ProductCombination {
 public:
  explicit ProductCombination(const ovTable& listProd) : listProd_(listProd) {}

  // A criterion found `range`; `link` when it searched a link table rather than "ListProd".
  void add(const ovRange& range, bool link) {
    last_ = range;
    if (holdsProducts()) {
      read();
      products_ = productsAmong(range, link ? nullptr : &listProd_, products_);
      useSet_ = true;
    } else if (applied_) {
      useSet_ = true;
    } else {
      products_.clear();
      if (link) {
        products_ = productsOf(range, nullptr);
        useSet_ = true;
      } else {
        unread_ = range;
      }
      applied_ = true;
    }
  }
  // A criterion that selects products without handing over a range of them (always a link).
  void add(std::set<ovGUID> products) {
    if (holdsProducts()) {
      intersect(products);
    } else if (applied_) {
      useSet_ = true;
    } else {
      products_ = std::move(products);
      applied_ = true;
      useSet_ = true;
    }
  }
  // "ByGGPI", the first criterion: without products it counts as not given at all.
  void addGgpi(const ovRange& range) {
    last_ = range;
    if (range.isEmpty()) return;
    products_ = productsOf(range, nullptr);
    applied_ = true;
    useSet_ = true;
  }

  void handOver(bool forceSet, Selection& selection) {
    if (forceSet || useSet_) {
      read();
      // The ranges handed over are found by reference; a pattern left by a text search of the
      // criteria is about other rows and must not be tested on them.
      ovRange::clearPattern();
      const ovTable index = listProd_.index(kProdRef);
      RowPacer pacer;
      for (const ovGUID& p : products_) {
        pacer.row();
        selection.ranges.push_back(index.fullRange().searchGUID(kProdRef, p));
      }
    } else if (!last_.isEmpty()) {
      selection.ranges.push_back(last_);
    }
  }

 private:
  bool holdsProducts() const { return unread_ ? !unread_->isEmpty() : !products_.empty(); }
  void read() {
    if (!unread_) return;
    products_ = productsOf(*unread_, &listProd_);
    unread_.reset();
  }
  void intersect(const std::set<ovGUID>& other) {
    if (unread_) {
      products_ = productsAmong(*unread_, &listProd_, other);
      unread_.reset();
    } else {
      std::set<ovGUID> both;
      std::set_intersection(products_.begin(), products_.end(), other.begin(), other.end(),
                            std::inserter(both, both.end()));
      products_ = std::move(both);
    }
    useSet_ = true;
  }

  ovTable listProd_;
  std::set<ovGUID> products_;
  std::optional<ovRange> unread_;
  bool applied_ = false;
  bool useSet_ = false;
  ovRange last_;
};

// The rows of `table`'s index `field` for the criterion's "reference".
ovRange byReference(const ovDatabase& store, std::string_view table, const ovName8& field,
                    const ovXML_Element& criterion) {
  return referenceRange(store.table(table), field, referenceAttribute(criterion, "reference"));
}

// Identifier link rows: the identifier exactly as given, then its type. The type is parsed
// before the identifier is judged, so a bad type is reported as such.
ovRange byIdentifier(const ovDatabase& store, std::string_view table,
                     const ovXML_Element& criterion) {
  const ovString identifier = criterion.attribute("identifier", true).value();
  const ovGUID type = referenceAttribute(criterion, "identifierType");
  if (identifier.empty()) failList(1009);
  return store.table(table)
      .index("ID")
      .fullRange()
      .searchText("ID", identifier, false, true)
      .searchGUID("IDType", type);
}

}  // namespace

void productList(const ovDatabase& store, const ovXML_Element& product, Selection& selection,
                 ListRequest& request) {
  const ovTable listProd = store.table("ListProd");
  selection.table = listProd;
  ProductCombination combination(listProd);

  if (const ovXML_Element c = product.child("ByGGPI"); c.isValid()) {
    combination.addGgpi(byReference(store, "GGPIProd", "GGPIRef", c));
  }
  if (const ovXML_Element c = product.child("ByProductLine"); c.isValid()) {
    combination.add(referenceRange(listProd, "PrLnRef", referenceAttribute(c, "reference")), false);
  }
  if (const ovXML_Element c = product.child("ByProductCode"); c.isValid()) {
    const ovString code = c.attribute("code", true).value();
    combination.add(
        listProd.index("ProdCode").fullRange().searchText("ProdCode", code, false, true), false);
  }
  if (const ovXML_Element c = product.child("ByProductType"); c.isValid()) {
    combination.add(referenceRange(listProd, "PrdTRef", referenceAttribute(c, "reference")), false);
  }
  if (const ovXML_Element c = product.child("ByActiveCompositionGroup"); c.isValid()) {
    combination.add(byReference(store, "ProdACG", "ACGRef", c), true);
  }
  if (const ovXML_Element c = product.child("ByActiveComposition"); c.isValid()) {
    combination.add(byReference(store, "ProdAC", "ACRef", c), true);
  }
  if (const ovXML_Element c = product.child("ByGenericItem"); c.isValid()) {
    combination.add(byReference(store, "ProdGI", "GIRef", c), true);
  }
  if (const ovXML_Element c = product.child("BySpecificItem"); c.isValid()) {
    combination.add(byReference(store, "ProdSI", "SIRef", c), true);
  }
  if (const ovXML_Element c = product.child("ByAtcClassification"); c.isValid()) {
    const ovString code = c.attribute("code", true).value();
    // The levels of the ATC classification: group, subgroups, substance.
    const std::size_t length = characterCount(code);
    if (length != 1 && length != 3 && length != 4 && length != 5 && length != 7) failList(1011);
    combination.add(store.table("ProdATC").index("ATCCode").fullRange().searchText("ATCCode", code,
                                                                                   true, false),
                    true);
  }
  if (const ovXML_Element c = product.child("ByTherapeuticClass"); c.isValid()) {
    const ovString code = c.attribute("code", true).value();
    combination.add(
        store.table("ProdTC").index("TCCode").fullRange().searchText("TCCode", code, false, false),
        true);
  }
  if (const ovXML_Element c = product.child("ByMolecules"); c.isValid()) {
    combination.add(entriesByMolecules(store.table("ProdMol"), kProdRef, c));
  }
  if (const ovXML_Element c = product.child("ByName"); c.isValid()) {
    combination.add(nameSearch(store, listProd, "ProdName", c.textContent(), false, request),
                    false);
  }
  if (const ovXML_Element c = product.child("ByIdentifier"); c.isValid()) {
    combination.add(byIdentifier(store, "ProdIDs", c), true);
  }
  const ovXML_Element byPackage = product.child("ByPackageIdentifier");
  if (byPackage.isValid()) combination.add(byIdentifier(store, "PackIDs", byPackage), true);

  combination.handOver(byPackage.isValid(), selection);
}

}  // namespace Quorvel_v4
