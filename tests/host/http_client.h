// A minimal HTTP/1.1 client for daemon tests: one request per connection ("Connection: close"),
// over TCP to "HOST:PORT" or over a Unix socket ("unix:PATH"). Reads the whole answer; gives up
// after a few seconds. Throws std::runtime_error when it cannot connect or the answer is cut.
#pragma once

#include <map>
#include <string>

namespace Quorvel_v4::testing {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpCall {
  std::string method = "GET";
  std::string path = "/";
  std::string body;
  std::map<std::string, std::string> headers;
};

HttpReply httpCall(const std::string& address, const HttpCall& call);

// A connected stream socket to "HOST:PORT" or "unix:PATH"; throws std::runtime_error when none
// can be made. The caller closes it.
int connectTo(const std::string& address);

// Convenience for the common shapes.
inline HttpReply httpGet(const std::string& address, const std::string& path) {
  return httpCall(address, {"GET", path, "", {}});
}
inline HttpReply httpPost(const std::string& address, const std::string& path,
                          const std::string& body) {
  return httpCall(address, {"POST", path, body, {}});
}

// The header fields of the answer head in `raw`, which ends at `headEnd` (where "\r\n\r\n"
// starts), by lower-case name; the status line is skipped.
std::map<std::string, std::string> headerFields(const std::string& raw, std::size_t headEnd);

// The value of the JSON string field `name` of a flat JSON object (escapes undone for quotes
// and backslashes only); empty when absent.
std::string jsonField(const std::string& json, const std::string& name);

// "{" and "}" escaped, as a client must write them in a URL path.
std::string urlPath(const std::string& path);

}  // namespace Quorvel_v4::testing
