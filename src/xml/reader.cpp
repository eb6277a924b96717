#include "xml/reader.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "xml/fast_reader.h"
#include "xml/sax_reader.h"

namespace Quorvel_v4 {

namespace {

// The road an ovXmlReaderOverride set on this thread, or -1.
thread_local int tOverride = -1;

}  // namespace

ovXmlReaderOverride::ovXmlReaderOverride(ovXmlReaderChoice choice) : previous_(tOverride) {
  tOverride = static_cast<int>(choice);
}

ovXmlReaderOverride::~ovXmlReaderOverride() {
  tOverride = previous_;
}

ovXmlReaderChoice xmlReaderChoice() {
  static const ovXmlReaderChoice choice = [] {
    const char* value = std::getenv("QUORVEL_XML_READER");
    if (value == nullptr) return kDefaultXmlReader;
    const std::string_view name = value;
    if (name == "fast") return ovXmlReaderChoice::kFast;
    if (name == "xerces") return ovXmlReaderChoice::kXerces;
    return kDefaultXmlReader;
  }();
  return choice;
}

ovXML_Element parseXmlText(std::string_view text, bool initialise) {
  // The reader initialises the library itself before its first parser, so the flag only lets a
  // caller set the library up early; either way it happens once per process.
  if (initialise) initialiseXmlLibrary();
  if (text.empty()) return {};
  const ovXmlReaderChoice road =
      tOverride >= 0 ? static_cast<ovXmlReaderChoice>(tOverride) : xmlReaderChoice();
  if (road == ovXmlReaderChoice::kFast) {
    if (std::optional<ovXML_Element> root = readXmlFast(text)) return std::move(*root);
  }
  thread_local ovSaxReader reader;
  return reader.parse(text);
}

}  // namespace Quorvel_v4
