#include "catalogue/image_request.h"

#include "store/field.h"
#include "store/guid.h"
#include "store/key_order.h"
#include "store/range.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// The full image table when the data file has it, else the plain one.
ovTable imageTable(const ovDatabase& store) {
  if (auto complete = store.findTable("CnImageComplete")) return *complete;
  return store.table("CnImage");
}

// A descriptive field as text, escaped, or the empty text when the record has no such field.
ovString optionalText(const ovRecord& record, const char* field) {
  return escapeXml(record.findField(field).asText());
}

}  // namespace

std::vector<unsigned char> serveImage(const ovDatabase& store, const ovXML_Element& image,
                                      const ovXML_Element& information) {
  const ovTable table = imageTable(store);
  ovRange found;
  if (const ovXML_Element byReference = image.child("ByReference"); byReference.isValid()) {
    const ovGUID reference = ovGUID::fromText(byReference.attribute("reference", true).value());
    found = table.index("ImgRef").fullRange().searchGUID("ImgRef", reference);
  } else if (const ovXML_Element byName = image.child("ByName"); byName.isValid()) {
    found = table.index("ImgName").fullRange().searchText(
        "ImgName", keys::foldedAscii(byName.textContent()), false, true);
  } else {
    throw ovException("Invalid Request Document");
  }
  if (found.isEmpty()) throw ovException("Image not present in datafile");

  const ovRecord record = table.recordOf(found.at(0));
  std::vector<unsigned char> bytes = record.field("Image").asBinary();

  const ovXML_Element data = newElement("ImageData");
  data.addAttribute("name", escapeXml(record.field("ImgName").asText()));
  data.addAttribute("mimeType", optionalText(record, "ImgMimeType"));
  data.addAttribute("width", optionalText(record, "ImgWidth"));
  data.addAttribute("height", optionalText(record, "ImgHeight"));
  data.addAttribute("colorDepth", optionalText(record, "ImgColorDepth"));
  data.addAttribute("sizeInBytes", numberText(static_cast<uint32_t>(bytes.size())));
  data.addAttribute("caption", optionalText(record, "ImgCaption"));
  // Appended only once complete, so a failure above leaves no half description behind.
  information.appendChild(data);
  return bytes;
}

}  // namespace Quorvel_v4
