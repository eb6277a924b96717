// The health issue list handlers: "HealthIssue" lists health issues (by name, reference or one of
// their codes) from "ListHea"; "HealthIssueCode" lists the codes of one health issue from
// "ListHeaC", each pair of code type and code once, sorted by code.
//
// Raise message 1013 when the request names no criterion, 1012 when the store holds two rows for
// one code, code type, health issue and concept, the identifier and required-attribute errors of
// the request, and the store's errors.
#pragma once

#include "lists/list_request.h"
#include "lists/selection.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

void healthIssueList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                     ListRequest& request);

// Sets the request's sort-field text to "Code".
void healthIssueCodeList(const ovDatabase& store, const ovXML_Element& entity, Selection& selection,
                         ListRequest& request);

}  // namespace Quorvel_v4
