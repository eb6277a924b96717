/*
 * Reads the stored header fragment and completes it with the engine's version element, returning
 * the text or appending it to an element.
 */
#include "engine/data_file_header.h"

namespace Quorvel_v4 {

ovString storedDataFileHeader(const ovDatabase& store) {
  return store.table("Datafile").row(0).field("Datafile").asText();
}

ovString dataFileHeaderText(const ovDatabase& store) {
  ovString text = storedDataFileHeader(store);
  text += "<Quorvel version=\"";
  text += kEngineVersion;
  text += "\" buildDate=\"";
  text += kEngineBuildDate;
  // Closes the element the stored fragment opened.
  text += "\"/></Datafile>";
  return text;
}

void writeDataFileHeader(const ovDatabase& store, const ovXML_Element& element) {
  element.addText(dataFileHeaderText(store));
}

}  // namespace Quorvel_v4
