#include "engine/request_engine.h"

#include "catalogue/image_request.h"
#include "engine/data_file_header.h"
#include "engine/messages.h"
#include "engine/privilege_checker.h"
#include "engine/request_context.h"
#include "engine/request_families.h"
#include "engine/sysadmin.h"
#include "xml/escape.h"
#include "xml/reader.h"

namespace Quorvel_v4 {
namespace {

// The one composed request name that is refused on this path: images travel only through the
// binary request.
constexpr std::string_view kImageRequest = "Request-Content-Image";

// The response of an Initialize document that is not one.
ovXML_Element notAnInitializeRequest() {
  const ovXML_Element e = newElement("Exception");
  e.addAttribute("requestName", "Initialize");
  e.addAttribute("errorMessage", "Invalid initialization request.");
  return e;
}

// The buildID attribute of the header's root, as its parse decoded it; empty when absent.
ovString headerBuildId(const ovDatabase& store) {
  const ovXML_Element scratch = newElement("Scratch");
  writeDataFileHeader(store, scratch);
  const ovXML_Element header = parseXmlText(scratch.textContent());
  return header.attribute("buildID").value();
}

}  // namespace

ovException boundError(const ovBoundExceeded& exceeded) {
  const bool limit = exceeded.kind() == ovBoundExceeded::Kind::kLimit;
  const std::string_view text = messageView(limit ? 1125 : 1126);
  const std::string value = std::to_string(exceeded.value());
  const std::string_view first = limit ? requestLimitInfo(exceeded.which()).name : value;
  ovString message;
  message.reserve(text.size() + first.size() + value.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      message += text[i + 1] == '1' ? first : std::string_view(value);
      ++i;
    } else {
      message += text[i];
    }
  }
  return ovException(std::move(message));
}

ovXML_Element exceptionElement(const ovException& error, const ovString* requestName) {
  const ovXML_Element e = newElement("Exception");
  if (requestName != nullptr) e.addAttribute("requestName", escapeMarkup(*requestName));
  const ovXML_Element internal = e.addElement("InternalError");
  // Messages are plain texts; a request value inside one must not break the answer.
  internal.addAttribute("errorMessage", escapeMarkup(error.message()));
  if (!error.detail().empty()) internal.addText(escapeMarkup(error.detail()));
  return e;
}

RequestEngine::RequestEngine(std::string_view initializeText, std::string_view serverGuid,
                             ovString& response, const FileGate& gate) {
  ovXML_Element root = newElement("InitializeData");
  const ovXML_Element request = parseXmlText(initializeText, true);
  if (request.name() != "Initialize") {
    const ovXML_Element failure = notAnInitializeRequest();
    response = toXmlText(failure);
    throw InitializeError(ovException("Invalid initialization request."), failure);
  }
  root.addAttribute("guid", escapeMarkup(serverGuid));
  try {
    initialize(request, root, gate);
  } catch (const ovException& error) {
    const ovString initialize = "Initialize";
    root = exceptionElement(error, &initialize);
    response = toXmlText(root);
    throw InitializeError(error, root, dynamic_cast<const FileRefused*>(&error) != nullptr);
  }
  response = toXmlText(root);
}

RequestEngine::~RequestEngine() = default;

void RequestEngine::initialize(const ovXML_Element& request, const ovXML_Element& response,
                               const FileGate& gate) {
  const auto admitted = [&gate](const ovString& path) { return gate ? gate(path) : path; };
  const ovString dataPath =
      admitted(request.child("DataFile", true).attribute("path", true).value());
  store_.openDatabase(dataPath);

  if (const ovXML_Element custom = request.child("CustomizingFile"); custom.isValid()) {
    const ovString customPath = admitted(custom.attribute("path", true).value());
    customizing_.emplace();
    customizing_->openDatabase(customPath);
  } else {
    // A customizing file next to the data file is picked up when there is one; anything that
    // keeps it from opening (the gate included) just means the engine runs without.
    try {
      ovDatabase beside;
      beside.openDatabase(admitted(dataPath + ".czf"));
      customizing_.emplace(std::move(beside));
    } catch (const ovException&) {
    }
  }

  writeDataFileHeader(store_, response);
  setLanguage(dataFileLanguage(storedDataFileHeader(store_) + "</Datafile>"));

  // The store never changes while it is open, so what every request would read again from it
  // is read once here.
  buildId_ = escapeXml(headerBuildId(store_));
  resultAttributes_ = " buildID=\"" + buildId_ + "\"";
  privileges_ = store_.findTable("Priv");
}

namespace {

// Writes into `out` what serialising an element `name` with the attribute text `attributes` and
// the one child `inner` writes: "<name attributes>", the child, "</name>", or "<name attributes/>"
// when the child writes nothing; a `bounded` answer counts against the call's answer limit. The
// two roots of every answer are written this way, into one buffer, instead of being built as
// nodes only to be written once.
void writeWrapped(ovString& out, std::string_view name, std::string_view attributes,
                  const ovXML& inner, bool bounded) {
  const std::size_t innerSize = inner.estimateXmlSize();
  // Handlers bound the answers they grow; this is the last word before the one allocation.
  if (bounded) callBounds().checkAnswer(innerSize);
  out.clear();
  out.reserve(2 * name.size() + attributes.size() + innerSize + 6);
  out += '<';
  out += name;
  out += attributes;
  out += '>';
  const std::size_t open = out.size();
  inner.writeXml(out);
  if (out.size() == open) {
    out.back() = '/';
    out += '>';
  } else {
    out += "</";
    out += name;
    out += '>';
  }
}

}  // namespace

bool RequestEngine::RequestXML(std::string_view request, ovString* resultInformation,
                               ovString* result, const ovCallBounds* bounds) {
  const ovCallScope scope(bounds != nullptr ? *bounds : callBounds());
  ovXML information;  // the one child of ResultInformation: Xml, or Exception
  ovXML_Element family;
  try {
    const ovXML_Element root = parseXmlText(request);
    if (privileges_) {
      PrivilegeChecker checker(store_, privileges_);
      if (!checker.checkRequest(root, kImageRequest)) throw ovException(checker.errorText());
    }
    const ovXML_Element xml = newElement("Xml");
    const ovXML_Element output = dispatch(root, xml, family);
    xml.addAttribute("requestName", family.name());
    information = xml;
    if (result != nullptr) writeWrapped(*result, "Result", resultAttributes_, output, true);
  } catch (const ovException& error) {
    information = exceptionElement(error, family.isValid() ? &family.name() : nullptr);
  } catch (const ovBoundExceeded& exceeded) {
    information = exceptionElement(boundError(exceeded), family.isValid() ? &family.name() : nullptr);
  }
  if (resultInformation != nullptr) {
    writeWrapped(*resultInformation, "ResultInformation", "", information, false);
  }
  return true;
}

bool RequestEngine::RequestBINARY(std::string_view request, ovString* resultInformation,
                                  std::vector<unsigned char>* bytes, const ovCallBounds* bounds) {
  const ovCallScope scope(bounds != nullptr ? *bounds : callBounds());
  const ovXML_Element information = newElement("ResultInformation");
  std::vector<unsigned char> image;
  bool delivered = false;
  bool contentFound = false;
  try {
    const ovXML_Element root = parseXmlText(request);
    if (root.name() != "Request") throw ovException("Invalid Request Document");
    if (privileges_) {
      PrivilegeChecker checker(store_, privileges_);
      if (!checker.checkRequest(root, "")) throw ovException(checker.errorText());
    }
    const ovXML_Element content = root.child("Content");
    contentFound = content.isValid();
    const ovXML_Element imageRequest = content.child("Image");
    if (!imageRequest.isValid()) throw ovException("Invalid Request Document");
    const ovXML_Element xml = newElement("Xml");
    xml.addAttribute("requestName", "Content");
    image = serveImage(store_, imageRequest, xml);
    information.appendChild(xml);
    delivered = true;
  } catch (const ovException& error) {
    // Bytes found before a later step failed are not delivered: a failure never comes with an
    // image, so callers need not look at two signals.
    image.clear();
    const ovString content = "Content";
    information.appendChild(exceptionElement(error, contentFound ? &content : nullptr));
  } catch (const ovBoundExceeded& exceeded) {
    image.clear();
    const ovString content = "Content";
    information.appendChild(
        exceptionElement(boundError(exceeded), contentFound ? &content : nullptr));
  }
  if (bytes != nullptr) *bytes = std::move(image);
  if (resultInformation != nullptr) *resultInformation = toXmlText(information);
  return delivered;
}

ovXML_Element RequestEngine::dispatch(const ovXML_Element& root, const ovXML_Element& information,
                                      ovXML_Element& family) {
  const ovXML_Element patientProfile = root.child("PatientProfile");
  for (const RequestFamily& f : requestFamilies()) {
    family = root.child(f.name);
    if (!family.isValid()) continue;
    if (f.name == "SysAdmin") {
      PrivilegeChecker checker(store_, privileges_);
      if (family.child("Privileges").isValid()) return listPrivileges(checker);
      if (family.child("Tables").isValid()) return listTables(store_);
      return {};
    }
    const ovXML_Element output = newElement(f.name);
    const RequestContext context{store_,      customizing(), family,
                                 information, output,        patientProfile};
    f.serve(context);
    return output;
  }
  return {};
}

}  // namespace Quorvel_v4
