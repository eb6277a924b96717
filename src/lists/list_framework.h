// The List request: the handler of the "List" request family.
//
// Picks the list kind named by the request's entity element (lists/list_kinds.h), lets its
// handler select rows, applies the company filter and the window of "Select/Filter", and writes
// the entries with the counts "total", "from" and "to" into the output element. A collation the
// list could not honour is reported as a "CollationCheck" text in the result information.
//
// Everything a request sets up lives in the request: the requested collation, the alert and the
// sort field in a ListRequest, and this thread's pattern filter and fallback field, which are
// cleared first, so that nothing left by an earlier request on the thread decides this one.
// Requests may run at the same time on different threads.
//
// Raises message 1013 when no known entity element is present, the handlers' request errors,
// message 1014 when the sorting path has no name field, the required-attribute error of a
// "Company" without "reference", and the store's errors. The call's bounds end a request with
// ovBoundExceeded: more "Company" filters than the list-filters limit (counted before any row is
// read), a name pattern past pattern-length, the deadline, the answer limit.
#pragma once

#include "engine/request_context.h"
#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// `list` is the request's "List" element, `information` the result information's "Xml" element,
// `output` the empty "List" result element.
void serveList(const ovDatabase& store, const ovXML_Element& list, const ovXML_Element& information,
               const ovXML_Element& output);

// The envelope's entry: serveList over the context's data store and elements.
void serveListRequest(const RequestContext& context);

}  // namespace Quorvel_v4
