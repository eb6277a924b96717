/*
 * Builds the shared document look-ups and writes "Document" elements from them. DocumentTable and
 * DocumentLinks resolve their indices and fields once, when constructed, and of() hands each to
 * store.derived under a key naming it. writeDocuments walks a range of "CnDoc" rows and writes one
 * element per row. documentsOf narrows a link index by entity key and then by kind, and collect
 * turns the narrowed links into "DocRef" values, either all of them or type by type in the set
 * documentTypesOf builds.
 */
#include "catalogue/documents.h"

#include <algorithm>

namespace Quorvel_v4 {
namespace {

const ovName8 kDocRef{"DocRef"};
const ovName8 kDocTRef{"DocTRef"};
const ovName8 kXslRef{"XSLRef"};
const ovName8 kSchemaRef{"SchmaRef"};
const ovName8 kContent{"Content"};
const ovName8 kEntRef{"EntRef"};
const ovName8 kEntity{"Entity"};
const ovName8 kByType{"EntDocT"};

// ` name="{...}"`, left out for the all-zero identifier, which stands for none.
void appendOptionalReference(AnswerText& out, const char* attribute, const ovGUID& id) {
  if (id.isNull()) return;
  out.append(attribute);
  out.appendGuid(id);
  out.append("\"");
}

// The fields of a document, in the order writeDocuments reads them.
RowFields documentFields(const ovTable& documents) {
  // The positions in this list are the indices writeDocuments passes to guid() and text(): 0
  // reference, 1 type, 2 stylesheet, 3 schema, 4 content, so reordering it breaks them.
  return RowFields(documents, {kDocRef, kDocTRef, kXslRef, kSchemaRef, kContent});
}

void writeDocuments(const ovTable& documents, const RowFields& fields, const ovRange& found,
                    AnswerText& out) {
  for (uint32_t i = 0; i < found.size(); ++i) {
    const ovRecord document = documents.recordOf(found.at(i));
    out.append("<Document reference=\"");
    // The reference is written even when all-zero, unlike the three optional references below.
    out.appendGuid(fields.guid(document, 0));
    out.append("\"");
    appendOptionalReference(out, " typeReference=\"", fields.guid(document, 1));
    appendOptionalReference(out, " stylesheetReference=\"", fields.guid(document, 2));
    appendOptionalReference(out, " schemaReference=\"", fields.guid(document, 3));
    out.append(">");
    out.append(fields.text(document, 4));
    out.append("</Document>");
  }
}

}  // namespace

void writeDocuments(const ovTable& documents, const ovRange& found, AnswerText& out) {
  // This overload resolves the fields anew on every call; DocumentTable resolves them once and
  // keeps them.
  writeDocuments(documents, documentFields(documents), found, out);
}

DocumentTable::DocumentTable(const ovTable& table)
    : table_(table), byReference_(table_.index(kDocRef)), fields_(documentFields(table_)) {}

void DocumentTable::writeDocumentsOf(const ovGUID& reference, AnswerText& out) const {
  // An entity with no document gives an empty range, and nothing is written.
  writeDocuments(table_, fields_, byReference_.fullRange().searchGUID(kDocRef, reference), out);
}

std::shared_ptr<const DocumentTable> DocumentTable::of(const ovDatabase& store) {
  return store.derived<DocumentTable>({"document table"},
                                      [&] { return DocumentTable(store.table("CnDoc")); });
}

DocumentLinks::DocumentLinks(const ovTable& table)
    : table_(table),
      byEntity_(table_.findIndex(kEntRef)),
      byType_(table_.findIndex(kByType)),
      document_(table_, {kDocRef}) {}

std::shared_ptr<const DocumentLinks> DocumentLinks::of(const ovDatabase& store,
                                                       const ovName8& table) {
  // The table's number is part of the key, so "CnEntDoc" and "DCodeDoc" each get their own object.
  return store.derived<DocumentLinks>({"document links", table.asNumber()},
                                      [&] { return DocumentLinks(store.table(table)); });
}

ovTable DocumentLinks::index(std::span<const ovGUID> types) const {
  // A selection fails only for want of the index it reads: "EntRef" for all links of an entity,
  // "EntDocT" when they are taken type by type.
  const std::optional<ovTable>& index = types.empty() ? byEntity_ : byType_;
  if (!index) return table_.index(types.empty() ? kEntRef : kByType);  // raises
  return *index;
}

std::vector<ovGUID> DocumentLinks::documentsOf(const ovGUID& entity, std::string_view kind,
                                               std::span<const ovGUID> types) const {
  // Both indices begin with EntRef and then Entity, so the same two narrowings work on either;
  // EntDocT's DocTRef lets collect narrow further by type.
  const ovRange narrowed =
      index(types).fullRange().searchGUID(kEntRef, entity).searchExactText(kEntity, kind);
  return collect(narrowed, types);
}

std::vector<ovGUID> DocumentLinks::documentsOf(std::string_view entity, std::string_view kind,
                                               std::span<const ovGUID> types) const {
  const ovRange narrowed =
      index(types).fullRange().searchExactText(kEntRef, entity).searchExactText(kEntity, kind);
  return collect(narrowed, types);
}

std::vector<ovGUID> DocumentLinks::collect(const ovRange& links,
                                           std::span<const ovGUID> types) const {
  // Every link taken lies in `links`, typed or not.
  std::vector<ovGUID> documents;
  // A typed search only takes links from within `links`, so its size bounds the result.
  documents.reserve(links.size());
  const auto take = [&](const ovRange& taken) {
    for (uint32_t i = 0; i < taken.size(); ++i)
      documents.push_back(document_.guid(table_.recordOf(taken.at(i)), 0));
  };
  if (types.empty()) {
    take(links);
  } else {
    // Types come in set order, each once: requested {B, A, A} becomes {A, B}, giving all A links
    // and then all B links.
    for (const ovGUID& type : types)
      take(links.searchGUID(kDocTRef, type));
  }
  return documents;
}

std::vector<ovGUID> documentTypesOf(const ovXML_Element& element) {
  std::vector<ovGUID> types;
  // Children with other names are skipped; no "DocumentType" child gives the empty set, which
  // documentsOf reads as every link of the entity.
  for (const ovXML_Element& child : element.elements()) {
    if (child.name() != "DocumentType") continue;
    types.push_back(ovGUID::fromText(child.attribute("reference", true).value()));
  }
  return makeTypeSet(std::move(types));
}

std::vector<ovGUID> makeTypeSet(std::vector<ovGUID> types) {
  // std::unique drops only adjacent repeats, so sorting must come first.
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

}  // namespace Quorvel_v4
