// The image request: an image of the data file's image table, found by reference or by name,
// delivered as bytes with a description of it.
#pragma once

#include <vector>

#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// Serves the request's "Image" element: finds the image (its "ByReference" child by reference,
// else its "ByName" child's text by folded name), adds "ImageData" describing it to `information`
// and returns its bytes. Raises ovException "Invalid Request Document" when `image` names neither,
// "Image not present in datafile" when nothing matches, and the store's errors.
std::vector<unsigned char> serveImage(const ovDatabase& store, const ovXML_Element& image,
                                      const ovXML_Element& information);

}  // namespace Quorvel_v4
