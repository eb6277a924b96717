#include "catalogue/documents.h"

#include <algorithm>

#include "catalogue/literal_search.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kDocRef{"DocRef"};
const ovName8 kDocTRef{"DocTRef"};
const ovName8 kXslRef{"XSLRef"};
const ovName8 kSchemaRef{"SchmaRef"};
const ovName8 kContent{"Content"};
const ovName8 kEntRef{"EntRef"};
const ovName8 kEntity{"Entity"};

// ` name="{...}"`, left out for the all-zero identifier, which stands for none.
void appendOptionalReference(AnswerText& out, const char* attribute, const ovGUID& id) {
  if (id.isNull()) return;
  out.append(attribute);
  out.appendGuid(id);
  out.append("\"");
}

}  // namespace

void writeDocuments(const ovTable& documents, const ovRange& found, AnswerText& out) {
  for (uint32_t i = 0; i < found.size(); ++i) {
    const ovRecord document = documents.recordOf(found.at(i));
    out.append("<Document reference=\"");
    out.appendGuid(document.field(kDocRef).asGUID());
    out.append("\"");
    appendOptionalReference(out, " typeReference=\"", document.field(kDocTRef).asGUID());
    appendOptionalReference(out, " stylesheetReference=\"", document.field(kXslRef).asGUID());
    appendOptionalReference(out, " schemaReference=\"", document.field(kSchemaRef).asGUID());
    out.append(">");
    out.append(document.field(kContent).textView());
    out.append("</Document>");
  }
}

DocumentTable::DocumentTable(const ovDatabase& store)
    : table_(store.table("CnDoc")), byReference_(table_.index(kDocRef)) {}

void DocumentTable::writeDocumentsOf(const ovGUID& reference, AnswerText& out) const {
  writeDocuments(table_, byReference_.fullRange().searchGUID(kDocRef, reference), out);
}

DocumentLinks::DocumentLinks(const ovDatabase& store, const ovName8& table)
    : table_(store.table(table)),
      byEntity_(table_.index(kEntRef)),
      byType_(table_.index("EntDocT")) {}

std::vector<ovGUID> DocumentLinks::documentsOf(const ovGUID& entity, std::string_view kind,
                                               std::span<const ovGUID> types) const {
  // Only the index the selection reads is narrowed: "EntRef" for all links, "EntDocT" when the
  // links are taken type by type.
  const ovTable& index = types.empty() ? byEntity_ : byType_;
  const ovRange narrowed =
      searchLiteral(index.fullRange().searchGUID(kEntRef, entity), kEntity, kind);
  return collect(narrowed, types);
}

std::vector<ovGUID> DocumentLinks::documentsOf(std::string_view entity, std::string_view kind,
                                               std::span<const ovGUID> types) const {
  const ovTable& index = types.empty() ? byEntity_ : byType_;
  const ovRange narrowed =
      searchLiteral(searchLiteral(index.fullRange(), kEntRef, entity), kEntity, kind);
  return collect(narrowed, types);
}

std::vector<ovGUID> DocumentLinks::collect(const ovRange& links,
                                           std::span<const ovGUID> types) const {
  std::vector<ovGUID> documents;
  const auto take = [&](const ovRange& taken) {
    for (uint32_t i = 0; i < taken.size(); ++i)
      documents.push_back(table_.recordOf(taken.at(i)).field(kDocRef).asGUID());
  };
  if (types.empty()) {
    take(links);
  } else {
    for (const ovGUID& type : types)
      take(links.searchGUID(kDocTRef, type));
  }
  return documents;
}

std::vector<ovGUID> documentTypesOf(const ovXML_Element& element) {
  std::vector<ovGUID> types;
  for (const ovXML_Element& child : element.elements()) {
    if (child.name() != "DocumentType") continue;
    types.push_back(ovGUID::fromText(child.attribute("reference", true).value()));
  }
  return makeTypeSet(std::move(types));
}

std::vector<ovGUID> makeTypeSet(std::vector<ovGUID> types) {
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types;
}

}  // namespace Quorvel_v4
