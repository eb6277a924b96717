#include "xml/reader.h"

#include "xml/sax_reader.h"

namespace Quorvel_v4 {

ovXML_Element parseXmlText(std::string_view text, bool initialise) {
  // The reader initialises the library itself before its first parser, so the flag only lets a
  // caller set the library up early; either way it happens once per process.
  if (initialise) initialiseXmlLibrary();
  if (text.empty()) return {};
  thread_local ovSaxReader reader;
  return reader.parse(text);
}

}  // namespace Quorvel_v4
