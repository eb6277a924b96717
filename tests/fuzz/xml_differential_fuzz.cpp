// libFuzzer entry proving the fast request reader equal to the lenient one. For each input:
// - both readers parse it; when the fast reader accepts, the two trees must be the same node for
//   node and write the same text, and the flat view read from it must hold what the trees hold;
// - then the input is answered as a whole request by one engine on the demo store, once by each
//   road, and the two answers (result information and result) must be the same byte for byte.
// Inputs the fast reader declines take the lenient road either way, so only the parse is done.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/tree_difference.h"
#include "common/view_difference.h"
#include "engine/request_engine.h"
#include "support/ov_exception.h"
#include "xml/fast_reader.h"
#include "xml/reader.h"
#include "xml/sax_reader.h"
#include "xml/xml_view.h"

namespace {

using namespace Quorvel_v4;

std::unique_ptr<RequestEngine> engine;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_xml_differential: %s\n", what.c_str());
  std::abort();
}

std::string answer(std::string_view request, ovXmlReaderChoice road) {
  const ovXmlReaderOverride taken(road);
  std::string information, result;
  const bool served = engine->RequestXML(request, &information, &result);
  return (served ? "served\n" : "refused\n") + information + "\n" + result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string response;
  try {
    engine = std::make_unique<RequestEngine>("<Initialize><DataFile path=\"" +
                                                 std::string(QUORVEL_FUZZ_DEMO_STORE) +
                                                 "\"/></Initialize>",
                                             "{00000000-0000-0000-0000-000000000001}", response);
  } catch (const ovException& error) {
    std::fprintf(stderr, "fuzz_xml_differential: the demo store did not open: %s\n",
                 error.message().c_str());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<ovXML_Element> fast = readXmlFast(text);
  if (!fast) return 0;
  thread_local ovSaxReader lenient;
  const ovXML_Element expected = lenient.parse(text);
  if (const std::string difference = testing::treeDifference(expected, *fast);
      !difference.empty()) {
    fault("trees differ: " + difference);
  }
  if (toXmlText(expected) != toXmlText(*fast)) fault("the trees are written differently");
  if (const std::string difference =
          testing::viewDifference(expected, ovXmlView::read(text).root());
      !difference.empty()) {
    fault("the view differs: " + difference);
  }
  if (answer(text, ovXmlReaderChoice::kFast) != answer(text, ovXmlReaderChoice::kXerces)) {
    fault("the answers differ");
  }
  return 0;
}
