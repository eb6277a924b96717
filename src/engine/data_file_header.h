// The data file header: the "Datafile" fragment every data file stores in table Datafile, row 0,
// field Datafile (an opening "Datafile" element with its content but without its closing tag),
// completed with the engine's own version element and the closing tag.
#pragma once

#include <string_view>

#include "store/database.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// The engine's version and build date as every answer that carries the header reports them.
inline constexpr std::string_view kEngineVersion = "5.5.0.1";
inline constexpr std::string_view kEngineBuildDate = "2013-05-27 12:30:46";

// The stored header fragment as stored (raises the store's ovException when the table, row or
// field is missing).
ovString storedDataFileHeader(const ovDatabase& store);
// The complete header: the stored fragment, the version element and "</Datafile>".
ovString dataFileHeaderText(const ovDatabase& store);
// Appends the complete header to `element` as one text node (written unescaped: it is XML).
void writeDataFileHeader(const ovDatabase& store, const ovXML_Element& element);

}  // namespace Quorvel_v4
