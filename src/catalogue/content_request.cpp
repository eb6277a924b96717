#include "catalogue/content_request.h"

#include <memory>

#include "catalogue/answer_text.h"
#include "catalogue/documents.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {

void contentRequest(const ovDatabase& store, const ovXML_Element& request,
                    const ovXML_Element& output) {
  // Every child is served in request order, a repeated one again (the answer lists it again), so
  // the answer grows with their number: it is bounded before any is served.
  const ovCallBounds& bounds = callBounds();
  bounds.checkCount(RequestLimit::kContentCodes, request.elements().size());

  const auto entityLinks = DocumentLinks::of(store, "CnEntDoc");
  const auto documents = DocumentTable::of(store);
  std::shared_ptr<const DocumentLinks> codeLinks;

  AnswerText text;
  for (const ovXML_Element& child : request.elements()) {
    bounds.checkAnswer(text.size());
    const ovString& kind = child.name();
    if (kind == "ByReference") {
      documents->writeDocumentsOf(ovGUID::fromText(child.attribute("reference", true).value()),
                                  text);
      continue;
    }
    const std::vector<ovGUID> types = documentTypesOf(child);
    const ovString& reference = child.attribute("reference", true).value();
    std::vector<ovGUID> linked;
    if (kind == "DrugCode") {
      // Drug code links are needed only by a request for drug codes.
      if (!codeLinks) codeLinks = DocumentLinks::of(store, "DCodeDoc");
      linked = codeLinks->documentsOf(std::string_view(reference), kind, types);
    } else {
      linked = entityLinks->documentsOf(ovGUID::fromText(reference), kind, types);
    }
    // The reference is repeated as the request gave it. A drug code is free text, so it is
    // escaped; an identifier has parsed, so escaping leaves it as it is.
    const std::string_view shownReference = linked.empty() ? "" : text.escaped(reference);
    for (const ovGUID& document : linked) {
      text.append("<");
      text.append(kind);
      text.append(" reference=\"");
      text.append(shownReference);
      text.append("\">");
      documents->writeDocumentsOf(document, text);
      text.append("</");
      text.append(kind);
      text.append(">");
    }
  }
  if (!text.empty()) output.addText(std::make_shared<const AnswerText>(std::move(text)));
}

}  // namespace Quorvel_v4
