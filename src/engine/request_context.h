// RequestContext: what the envelope hands a request family's handler.
//
// A handler reads `request` (the family element of the request document) and the stores, fills
// `output` (an empty element named like the family) in place, and may add attributes or children
// to `information` (the "Xml" element of the result information). It reports failure only by
// raising ovException. All handles belong to the request's thread for the request's duration.
#pragma once

#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

struct RequestContext {
  const ovDatabase& store;
  // The customizing store, or null when the engine has none.
  const ovDatabase* customizing;
  ovXML_Element request;
  ovXML_Element information;
  ovXML_Element output;
  // The request's "PatientProfile" element, or an empty handle.
  ovXML_Element patientProfile;
};

}  // namespace Quorvel_v4
