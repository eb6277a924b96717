/*
 * Builds the body of a call's answer in one string, in the order the calls are made. The
 * constructor opens the JSON object or the XML root element and writes the method, status and code
 * into it. guid, nullGuid, document and bytes then append to it, and finish closes the body and
 * hands the text over. In XML the root tag stays open for attributes until the first child element
 * is written.
 */
#include "host/response_envelope.h"

#include <cstdio>

#include "support/json_text.h"
#include "support/base64.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

std::string codeText(ResultCode code) {
  char text[16];
  // For example, code 5 gives "0x00000005". Ten characters and the terminating NUL fit in the
  // 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

void jsonField(std::string& out, std::string_view name, std::string_view value) {
  // The leading comma assumes the object already has a member, which the constructor guarantees by
  // writing "method" first.
  out += ',';
  appendJsonString(out, name);
  out += ':';
  appendJsonString(out, value);
}

void xmlAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscapedXml(out, value);
  out += '"';
}

}  // namespace

ResponseEnvelope::ResponseEnvelope(EnvelopeFormat format, std::string_view method,
                                   const HostResult& result)
    : format_(format) {
  const std::string code = codeText(result.code);
  if (format_ == EnvelopeFormat::kJson) {
    out_ = "{\"method\":";
    appendJsonString(out_, method);
    jsonField(out_, "status", resultCodeName(result.code));
    jsonField(out_, "code", code);
    if (!result.error.empty()) jsonField(out_, "error", result.error);
  } else {
    out_ = "<Response";
    xmlAttribute(out_, "method", method);
    xmlAttribute(out_, "status", resultCodeName(result.code));
    xmlAttribute(out_, "code", code);
    if (!result.error.empty()) xmlAttribute(out_, "error", result.error);
  }
}

void ResponseEnvelope::closeRootTag() {
  // The first child element closes the open root tag with '>'. After that no attribute can be
  // added.
  if (format_ == EnvelopeFormat::kXml && rootOpen_) out_ += '>';
  rootOpen_ = false;
}

ResponseEnvelope& ResponseEnvelope::guid(std::string_view guid) {
  if (format_ == EnvelopeFormat::kJson) {
    jsonField(out_, "guid", guid);
  } else if (rootOpen_) {
    xmlAttribute(out_, "guid", guid);
  }
  return *this;
}

ResponseEnvelope& ResponseEnvelope::nullGuid() {
  if (format_ == EnvelopeFormat::kJson) out_ += ",\"guid\":null";
  return *this;
}

ResponseEnvelope& ResponseEnvelope::document(std::string_view name, std::string_view text) {
  if (text.empty()) return *this;
  if (format_ == EnvelopeFormat::kJson) {
    jsonField(out_, name, text);
  } else {
    closeRootTag();
    out_ += '<';
    out_ += name;
    out_ += '>';
    // The document is copied as it stands, not escaped, because it is already XML.
    out_ += text;
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  return *this;
}

ResponseEnvelope& ResponseEnvelope::bytes(std::string_view name,
                                          std::span<const unsigned char> bytes) {
  const std::string size = std::to_string(bytes.size());
  if (format_ == EnvelopeFormat::kJson) {
    out_ += ',';
    appendJsonString(out_, name);
    out_ += ":\"";
    appendBase64(out_, bytes);
    out_ += "\",\"encoding\":\"base64\",\"size\":";
    out_ += size;
  } else {
    closeRootTag();
    out_ += '<';
    out_ += name;
    out_ += " encoding=\"base64\" size=\"";
    out_ += size;
    out_ += "\">";
    appendBase64(out_, bytes);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  return *this;
}

// An XML root with no children closes itself, e.g. <Response method="m" status=".." code=".."/>.
// One with children gets an end tag. The text is moved out, so finish is called once per envelope.
std::string ResponseEnvelope::finish() {
  if (format_ == EnvelopeFormat::kJson) {
    out_ += '}';
  } else if (rootOpen_) {
    out_ += "/>";
    rootOpen_ = false;
  } else {
    out_ += "</Response>";
  }
  return std::move(out_);
}

std::string errorBody(EnvelopeFormat format, std::string_view message) {
  std::string out;
  if (format == EnvelopeFormat::kJson) {
    out = "{\"error\":";
    appendJsonString(out, message);
    out += '}';
  } else {
    out = "<Error";
    xmlAttribute(out, "message", message);
    out += "/>";
  }
  return out;
}

std::string_view contentType(EnvelopeFormat format) {
  return format == EnvelopeFormat::kJson ? "application/json" : "application/xml; charset=utf-8";
}

}  // namespace Quorvel_v4
