// The document tables shared by Detail and Content requests: documents by reference, the links
// from catalogue entities or drug codes to documents, and the writer of "Document" elements.
//
// DocumentTable wraps "CnDoc" with its index "DocRef"; DocumentLinks wraps a link table
// ("CnEntDoc" for entities referenced by identifier, "DCodeDoc" for drug codes) with its indices
// "EntRef" (EntRef, Entity) and "EntDocT" (EntRef, Entity, DocTRef). Each looks its indices and
// fields up when made, and of() makes each once per open store, so requests share them. Values
// valid while their database is open; they never change, so any number of threads may read them.
// A missing index or field raises the store's ovException when it is read, not before.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/answer_text.h"
#include "store/database.h"
#include "store/guid.h"
#include "store/range.h"
#include "store/row_fields.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Appends one "Document" element per row of `found`, a range of the "DocRef" index of
// `documents` ("CnDoc"), in range order: its reference, the type, stylesheet and schema
// references that are not all-zero, and its stored content unchanged.
void writeDocuments(const ovTable& documents, const ovRange& found, AnswerText& out);

class DocumentTable {
 public:
  // `table` is "CnDoc".
  explicit DocumentTable(const ovTable& table);
  // The one of `store`, made on first use.
  static std::shared_ptr<const DocumentTable> of(const ovDatabase& store);

  // Appends the documents whose reference is `reference`; nothing when there is none.
  void writeDocumentsOf(const ovGUID& reference, AnswerText& out) const;

 private:
  ovTable table_;
  ovTable byReference_;
  RowFields fields_;
};

class DocumentLinks {
 public:
  // `table` is "CnEntDoc" or "DCodeDoc".
  explicit DocumentLinks(const ovTable& table);
  // The one over table `table` of `store`, made on first use.
  static std::shared_ptr<const DocumentLinks> of(const ovDatabase& store, const ovName8& table);

  // The document references of the links of entity `entity` of kind `kind`, in index order.
  // With `types` (ascending, without repeats) only the links of those document types, type by
  // type; with none, all links of the entity. Keys and kinds are matched exactly.
  std::vector<ovGUID> documentsOf(const ovGUID& entity, std::string_view kind,
                                  std::span<const ovGUID> types) const;
  // The same for a link table keyed by text, such as drug codes.
  std::vector<ovGUID> documentsOf(std::string_view entity, std::string_view kind,
                                  std::span<const ovGUID> types) const;

 private:
  // `links`: index "EntRef" narrowed to the entity and its kind when `types` is empty, index
  // "EntDocT" narrowed the same way otherwise.
  std::vector<ovGUID> collect(const ovRange& links, std::span<const ovGUID> types) const;
  // Index "EntRef" when no types are given, else "EntDocT".
  ovTable index(std::span<const ovGUID> types) const;

  ovTable table_;
  std::optional<ovTable> byEntity_;
  std::optional<ovTable> byType_;
  // The link's "DocRef".
  RowFields document_;
};

// `types` as a set: ascending by their bytes, repeats removed. This is the order in which links
// are taken type by type.
std::vector<ovGUID> makeTypeSet(std::vector<ovGUID> types);

// The set of the "reference" attributes of the "DocumentType" children of `element`; other
// children are ignored. A missing or malformed reference raises.
std::vector<ovGUID> documentTypesOf(const ovXML_Element& element);

}  // namespace Quorvel_v4
