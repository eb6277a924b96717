/*
 * Answers each fuzz input on one of four engines opened once by the constructor, picking the call,
 * the engine and the message language from a first selector byte. It then checks the answer
 * documents. requestXmlFault and requestBinaryFault both go through informationFault, which builds
 * on documentFault. Every check returns the first fault as text, or the empty text when there is
 * none.
 */
#include "fuzz/request_path_check.h"

#include <fstream>
#include <string_view>
#include <vector>

#include "common/well_formed.h"
#include "engine/messages.h"
#include "xml/escape.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing {
namespace {

// The same server GUID is passed to every engine.
constexpr std::string_view kServerGuid = "{5EED0000-0000-0000-0000-00000000F022}";
// Indexed by two selector bits; "en" appears twice so that both 0 and 3 give English.
constexpr std::string_view kLanguages[] = {"en", "ru", "zh", "en"};
// Answers quoted in a fault are cut here: enough to see the fault, short enough to read.
constexpr std::size_t kQuoted = 4000;

std::unique_ptr<RequestEngine> openEngine(const std::string& data,
                                          const std::string* customizing = nullptr) {
  // Paths are escaped because they are placed inside an attribute value.
  std::string init = "<Initialize><DataFile path=\"" + escapeXml(data) + "\"/>";
  if (customizing != nullptr) init += "<CustomizingFile path=\"" + escapeXml(*customizing) + "\"/>";
  init += "</Initialize>";
  std::string response;
  // The Initialize response is discarded; a store that fails to open raises out of the
  // constructor.
  return std::make_unique<RequestEngine>(init, kServerGuid, response);
}

std::string quoted(std::string_view text) {
  // For example, a 5000-byte answer is quoted as its first 4000 bytes followed by "...".
  return "\n" + std::string(text.substr(0, kQuoted)) + (text.size() > kQuoted ? "..." : "");
}

// The fault of one answer document: not well formed, or not the root `rootName`.
std::string documentFault(std::string_view what, std::string_view text, std::string_view rootName) {
  if (const std::string error = wellFormedError(text); !error.empty()) {
    return std::string(what) + " is not well formed (" + error + "):" + quoted(text);
  }
  // Parsed again only after the well-formedness check, so the root name comes from a complete
  // tree.
  if (parseXmlText(text).name() != rootName) {
    return std::string(what) + " is not a " + std::string(rootName) + " document:" + quoted(text);
  }
  return {};
}

// The fault of a result information document: ill formed, or holding other than exactly one of
// "Xml" (when `succeeded`) or "Exception" (when not).
std::string informationFault(std::string_view text, bool succeeded) {
  if (std::string fault = documentFault("the result information", text, "ResultInformation");
      !fault.empty()) {
    return fault;
  }
  const ovXML_Element root = parseXmlText(text);
  const bool xml = root.child("Xml").isValid();
  const bool exception = root.child("Exception").isValid();
  // With exactly one child, xml == exception means it is neither Xml nor Exception. xml !=
  // succeeded means that child contradicts how the call ended.
  if (root.children().size() != 1 || xml == exception || xml != succeeded) {
    return std::string("the result information does not match a ") +
           (succeeded ? "served" : "failed") + " request:" + quoted(text);
  }
  return {};
}

std::string requestXmlFault(RequestEngine& engine, std::string_view request) {
  std::string information;
  std::string result;
  if (!engine.RequestXML(request, &information, &result)) return "RequestXML returned false";
  // Success is read from the information itself, because RequestXML also returns true for a failed
  // request. The information is parsed here before it is checked, and informationFault then
  // reports it if it is ill formed.
  const bool served = parseXmlText(information).child("Xml").isValid();
  if (std::string fault = informationFault(information, served); !fault.empty()) return fault;
  // A failed request writes no result; a served one always writes one.
  if (!served) {
    return result.empty() ? std::string() : "a failed request wrote a result:" + quoted(result);
  }
  return documentFault("the result", result, "Result");
}

std::string requestBinaryFault(RequestEngine& engine, std::string_view request) {
  std::string information;
  std::vector<unsigned char> bytes;
  // For images, the return value itself tells whether the request was delivered.
  const bool delivered = engine.RequestBINARY(request, &information, &bytes);
  if (std::string fault = informationFault(information, delivered); !fault.empty()) return fault;
  if (!delivered && !bytes.empty()) return "a failed image request delivered bytes";
  return {};
}

}  // namespace

RequestPathCheck::RequestPathCheck(const RequestPathStores& stores) {
  // The order matches the values of selector bits 1-2.
  engines_[0] = openEngine(stores.demo);
  engines_[1] = openEngine(stores.demo, &stores.demoCustomizing);
  engines_[2] = openEngine(stores.demoPrivileges);
  engines_[3] = openEngine(stores.example);
}

RequestPathCheck::~RequestPathCheck() = default;

std::string RequestPathCheck::run(std::span<const uint8_t> input) {
  if (input.empty()) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  // A leading '<' acts as selector 0: RequestXML, demo store, English. For example, 0x0B gives bit
  // 0 = 1 (RequestBINARY), (0x0B >> 1) & 3 = 1 (demo with customizing) and (0x0B >> 3) & 3 = 1
  // (Russian).
  const unsigned selector = bytes.front() == '<' ? 0 : static_cast<unsigned char>(bytes.front());
  const std::string_view request = bytes.front() == '<' ? bytes : bytes.substr(1);

  // Every engine's Initialize set the language of its own store; the input picks it instead.
  setLanguage(kLanguages[(selector >> 3) & 3]);
  RequestEngine& engine = *engines_[(selector >> 1) & 3];
  return (selector & 1) != 0 ? requestBinaryFault(engine, request)
                             : requestXmlFault(engine, request);
}

std::string RequestPathCheck::missingStore(const RequestPathStores& stores) {
  for (const std::string* path :
       {&stores.demo, &stores.demoCustomizing, &stores.demoPrivileges, &stores.example}) {
    // Stores are checked in constructor order. An empty path is reported as "(no path)", and any
    // path that cannot be opened for reading is returned as it stands.
    if (path->empty() || !std::ifstream(*path, std::ios::binary).good()) {
      return path->empty() ? std::string("(no path)") : *path;
    }
  }
  return {};
}

}  // namespace Quorvel_v4::testing
