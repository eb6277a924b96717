// The bodies of the daemon's answers to calls on creators and servers: the call's result code,
// its error description, and its output documents byte for byte, as JSON or as XML.
//
// JSON: {"method":..., "status":"S_OK"|"E_FAIL", "code":"0x00000000", "error":..., "guid":...,
// "resultinfo":..., "result":...}; image bytes are base64 with "encoding" and "size". XML: a root
// "Response" with the same names as attributes, and each document inside an element of its own
// name, written as it stands (the engine's documents are XML). A builder: set the guid before the
// documents. Not thread-safe; one envelope per answer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host_result.h"

namespace Quorvel_v4 {

enum class EnvelopeFormat { kJson, kXml };

class ResponseEnvelope {
 public:
  ResponseEnvelope(EnvelopeFormat format, std::string_view method, const HostResult& result);

  // The server's GUID text.
  ResponseEnvelope& guid(std::string_view guid);
  // A call that found no server: JSON null, no attribute in XML.
  ResponseEnvelope& nullGuid();
  // An XML document output named `name` ("resultinfo" or "result"); an empty text is omitted.
  ResponseEnvelope& document(std::string_view name, std::string_view text);
  // Bytes output named `name`, base64-encoded.
  ResponseEnvelope& bytes(std::string_view name, std::span<const unsigned char> bytes);

  std::string finish();

 private:
  void closeRootTag();

  EnvelopeFormat format_;
  std::string out_;
  bool rootOpen_ = true;
};

// The body of an answer that is not a call's result (unknown resource, refused request):
// {"error": message} or <Error message="..."/>.
std::string errorBody(EnvelopeFormat format, std::string_view message);

std::string_view contentType(EnvelopeFormat format);

}  // namespace Quorvel_v4
