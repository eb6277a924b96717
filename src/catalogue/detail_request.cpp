/*
 * Serves a Detail request: the first entity element found, in the fixed order of kEntityElements,
 * decides the answer, and a request with none raises message 1013. An entity is reached by its
 * reference, or through an identifier table that must yield exactly one reference. Its row is
 * written as one AnswerText text node: the opening field, the requested sections in the kind's own
 * order, a product's Documents section when asked for, then the closing field. Each kind's table,
 * index and fields come from a plan obtained through the store's derived values.
 */
#include "catalogue/detail_request.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/answer_text.h"
#include "catalogue/documents.h"
#include "engine/data_file_header.h"
#include "engine/messages.h"
#include "store/range.h"
#include "store/row_fields.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {
namespace {

// Each section pairs the request child that asks for it with the row field holding its stored
// text; the array order is the order sections appear in the answer.
constexpr DetailSection kProductSections[] = {
    {"Items", "DetItems"},     {"Packages", "DetPacks"},
    {"Images", "DetImgs"},     {"TherapeuticClasses", "DetTCs"},
    {"ATCCodes", "DetATCs"},   {"Companies", "DetComps"},
    {"Identifiers", "DetIDs"},
};
constexpr DetailSection kPackageSections[] = {
    {"Items", "DetItems"},
    {"Prices", "DetPrices"},
    {"Images", "DetImages"},
    {"Identifiers", "DetIDs"},
};
constexpr DetailSection kCompositionGroupSections[] = {
    {"Molecules", "DetMols"},
    {"ActiveCompositions", "DetACs"},
    {"Products", "DetProds"},
    {"GenericItems", "DetGIs"},
};
constexpr DetailSection kCompositionSections[] = {
    {"Molecules", "DetMols"},
    {"Products", "DetProds"},
};
constexpr DetailSection kGgpiSections[] = {
    {"SpecificItems", "DetSIs"},
    {"Products", "DetProds"},
};
constexpr DetailSection kGenericItemSections[] = {
    {"Molecules", "DetMols"},
    {"SpecificItems", "DetSIs"},
    {"Products", "DetProds"},
};
constexpr DetailSection kSpecificItemSections[] = {
    {"Molecules", "DetMols"},
    {"Products", "DetProds"},
    {"GGPIs", "DetGGPIs"},
};

// Food classes have no sections, so their answer is only the opening and closing fields. Only
// Product sets the last member, which makes writeEntityDetail look for a Documents child.
constexpr EntityKind kFoodClass{"FoodClass", "ListFC", "FCRef", {}, false};
constexpr EntityKind kProduct{"Product", "ListProd", "ProdRef", kProductSections, true};
constexpr EntityKind kPackage{"Package", "ListPack", "PackRef", kPackageSections, false};
constexpr EntityKind kCompositionGroup{"ActiveCompositionGroup", "ListACG", "ACGRef",
                                       kCompositionGroupSections, false};
constexpr EntityKind kComposition{"ActiveComposition", "ListAC", "ACRef", kCompositionSections,
                                  false};
constexpr EntityKind kGgpi{"GGPI", "ListGGPI", "GGPIRef", kGgpiSections, false};
constexpr EntityKind kGenericItem{"GenericItem", "ListGI", "GIRef", kGenericItemSections, false};
constexpr EntityKind kSpecificItem{"SpecificItem", "ListSI", "SIRef", kSpecificItemSections, false};

// A table of external identifiers ("ID", "IDType") that leads to an entity's reference.
struct IdentifierTable {
  const EntityKind* entity;
  ovName8 table;
  ovName8 reference;
  // The message that reports an identifier naming more than one entity.
  int nonUnique;
};

// The last value is the message raised when an identifier and type match more than one row.
constexpr IdentifierTable kProductIdentifiers{&kProduct, "ProdIDs", "ProdRef", 1015};
constexpr IdentifierTable kPackageIdentifiers{&kPackage, "PackIDs", "PackRef", 1016};

// The entity elements in the order they are looked for: the first one present is served, whatever
// the order of the request's children. One without a kind or identifier table is the header.
struct EntityElement {
  std::string_view name;
  const EntityKind* byReference;
  const IdentifierTable* byIdentifier;
};

// This order, not the request's, picks the element: a request with both Package and Product
// children is served as Product.
constexpr EntityElement kEntityElements[] = {
    {"Datafile", nullptr, nullptr},
    {"FoodClass", &kFoodClass, nullptr},
    {"Product", &kProduct, nullptr},
    {"ProductByIdentifier", nullptr, &kProductIdentifiers},
    {"Package", &kPackage, nullptr},
    {"PackageByIdentifier", nullptr, &kPackageIdentifiers},
    {"ActiveCompositionGroup", &kCompositionGroup, nullptr},
    {"ActiveComposition", &kComposition, nullptr},
    {"GGPI", &kGgpi, nullptr},
    {"GenericItem", &kGenericItem, nullptr},
    {"SpecificItem", &kSpecificItem, nullptr},
};

const ovName8 kDetData{"DetData"};
const ovName8 kCloseXml{"CloseXML"};
const ovName8 kId{"ID"};
const ovName8 kIdType{"IDType"};

// The product's "Documents" section: the documents its "ByReference" children name, then the
// documents linked to the product, all of them or those of the "DocumentType" children's types.
void writeProductDocuments(const ovDatabase& store, const ovXML_Element& request,
                           const ovGUID& product, AnswerText& text) {
  const auto links = DocumentLinks::of(store, "CnEntDoc");
  const auto documents = DocumentTable::of(store);
  text.append("<Documents>");
  std::vector<ovGUID> types;
  // Each "ByReference" copies a document into the answer again, so their number is bounded like
  // the look-ups of a Content request, before any is written.
  const ovCallBounds& bounds = callBounds();
  // Counted before anything is written, so a request past the content-codes limit fails with
  // nothing added; three ByReference and two DocumentType children count 3.
  std::size_t lookUps = 0;
  for (const ovXML_Element& child : request.elements())
    lookUps += child.name() == "ByReference" ? 1 : 0;
  bounds.checkCount(RequestLimit::kContentCodes, lookUps);
  for (const ovXML_Element& child : request.elements()) {
    if (child.name() == "ByReference") {
      documents->writeDocumentsOf(ovGUID::fromText(child.attribute("reference", true).value()),
                                  text);
      // Checked after each copy, so an oversized answer is stopped between documents.
      bounds.checkAnswer(text.size());
    } else if (child.name() == "DocumentType") {
      types.push_back(ovGUID::fromText(child.attribute("reference", true).value()));
    }
  }
  // With no DocumentType children the type set is empty and the product's linked documents are not
  // narrowed.
  types = makeTypeSet(std::move(types));
  for (const ovGUID& document : links->documentsOf(product, "Product", types)) {
    documents->writeDocumentsOf(document, text);
    bounds.checkAnswer(text.size());
  }
  text.append("</Documents>");
}

// What serving a kind needs of a store: its table, the reference index, and the fields of a row:
// 0 and 1 open and close the entity, the sections follow in their own order.
struct EntityPlan {
  ovTable table;
  ovTable byReference;
  RowFields fields;

  // The fields are resolved in the order names() gives, so field 0 is DetData, field 1 is CloseXML
  // and section i is field i + 2.
  EntityPlan(const ovTable& entities, const EntityKind& kind)
      : table(entities), byReference(table.index(kind.reference)), fields(table, names(kind)) {}

  static std::vector<ovName8> names(const EntityKind& kind) {
    std::vector<ovName8> names{kDetData, kCloseXml};
    for (const DetailSection& section : kind.sections)
      names.push_back(section.field);
    return names;
  }
};

std::shared_ptr<const EntityPlan> planOf(const ovDatabase& store, const EntityKind& kind) {
  // Keyed by the kind's address, so each EntityKind constant has its own plan in a store.
  return store.derived<EntityPlan>({"detail entity plan", reinterpret_cast<uintptr_t>(&kind)},
                                   [&] { return EntityPlan(store.table(kind.table), kind); });
}

void writeByIdentifier(const ovDatabase& store, const ovXML_Element& entity,
                       const ovXML_Element& output, const IdentifierTable& identifiers) {
  // The identifier is matched as exact text; a malformed identifierType raises before the table is
  // read.
  const ovString& identifier = entity.attribute("identifier").value();
  const ovGUID type = ovGUID::fromText(entity.attribute("identifierType").value());
  const ovTable table = store.table(identifiers.table);
  const ovRange found =
      table.index(kId).fullRange().searchExactText(kId, identifier).searchGUID(kIdType, type);
  // No matching row adds nothing and is no failure; more than one is an error rather than a choice
  // of the first.
  if (found.isEmpty()) return;
  if (found.size() > 1) throw ovException(messageText(identifiers.nonUnique));
  const ovGUID reference = table.recordOf(found.at(0)).field(identifiers.reference).asGUID();
  writeEntityDetail(store, entity, output, *identifiers.entity, reference);
}

}  // namespace

void detailRequest(const ovDatabase& store, const ovXML_Element& request,
                   const ovXML_Element& output) {
  for (const EntityElement& candidate : kEntityElements) {
    const ovXML_Element entity = request.child(candidate.name);
    if (!entity.isValid()) continue;
    // The return after serving ignores any further entity elements in the request.
    if (candidate.byReference != nullptr) {
      const ovGUID reference = ovGUID::fromText(entity.attribute("reference").value());
      writeEntityDetail(store, entity, output, *candidate.byReference, reference);
    } else if (candidate.byIdentifier != nullptr) {
      writeByIdentifier(store, entity, output, *candidate.byIdentifier);
    } else {
      writeDataFileHeader(store, output);
    }
    return;
  }
  throw ovException(messageText(1013));
}

void writeEntityDetail(const ovDatabase& store, const ovXML_Element& entity,
                       const ovXML_Element& output, const EntityKind& kind,
                       const ovGUID& reference) {
  // Only a kind with documents set looks for a Documents child; for the others the empty element
  // keeps the documents section from being written.
  const ovXML_Element documentsRequest =
      kind.documents ? entity.child("Documents") : ovXML_Element();
  const auto plan = planOf(store, kind);
  // Only the first row with this reference is used; a missing reference writes nothing.
  const ovRange found = plan->byReference.fullRange().searchGUID(kind.reference, reference);
  if (found.isEmpty()) return;
  const ovRecord record = plan->table.recordOf(found.at(0));
  const RowFields& fields = plan->fields;

  AnswerText text;
  text.append(fields.text(record, 0));
  // Sections follow the kind's table order whatever the request's order: a Product asking only for
  // Packages has i = 1, so field 3 (DetPacks) is appended.
  for (std::size_t i = 0; i < kind.sections.size(); ++i) {
    if (entity.child(kind.sections[i].child).isValid()) text.append(fields.text(record, i + 2));
  }
  if (documentsRequest.isValid()) writeProductDocuments(store, documentsRequest, reference, text);
  text.append(fields.text(record, 1));
  // The text is added only once complete, so a limit raised while writing documents leaves no
  // partial entity in the output.
  output.addText(std::make_shared<const AnswerText>(std::move(text)));
}

}  // namespace Quorvel_v4
