// libFuzzer entry for the XML layer: whatever the bytes, parsing, writing, textContent, the
// warning test and escaping must return without crashing, and the written tree must stay within
// its own size estimate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xml/escape.h"
#include "xml/reader.h"
#include "xml/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Quorvel_v4;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ovXML_Element root = parseXmlText(text);
  const ovString xml = toXmlText(root);
  if (xml.size() > root.estimateXmlSize()) std::abort();
  if (root.textContent().size() > xml.size()) std::abort();

  (void)hasWarning(text, "IDS_DOSE_MAX_WARNING");
  if (escapeXml(text).size() < text.size()) std::abort();
  return 0;
}
