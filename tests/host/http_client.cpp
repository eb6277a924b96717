/*
 * Opens one stream socket per call, writes a whole HTTP/1.1 request with "Connection: close",
 * reads until the peer closes, then splits the raw answer into status, lower-cased header fields
 * and body. connectTo picks a Unix socket for "unix:" addresses and otherwise resolves HOST:PORT
 * with getaddrinfo. httpCall uses connectTo and headerFields in turn. jsonField and urlPath are
 * text helpers for the tests' JSON answers and GUID paths. Failing to connect, resolve, hear bytes
 * within the poll wait, or read a whole head or declared body raises std::runtime_error.
 */
#include "http_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace Quorvel_v4::testing {
namespace {

// The wait applies to each poll, so an answer that keeps arriving in pieces can take longer than
// this in total.
constexpr int kTimeoutMs = 10000;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int connectTo(const std::string& address) {
  if (address.starts_with("unix:")) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const std::string path = address.substr(5);
    // The copy leaves at least the last byte of sun_path untouched, and `un` was zeroed, so the
    // path stays NUL-terminated.
    std::memcpy(un.sun_path, path.c_str(), std::min(path.size(), sizeof un.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot connect to " + address);
    }
    return fd;
  }
  const std::size_t colon = address.rfind(':');
  const std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    throw std::runtime_error("cannot resolve " + address);
  }
  int fd = -1;
  // The loop stops at the first socket that connects; a failed one is closed and fd reset to -1 so
  // the next candidate is tried.
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) throw std::runtime_error("cannot connect to " + address);
  return fd;
}

std::map<std::string, std::string> headerFields(const std::string& raw, std::size_t headEnd) {
  std::map<std::string, std::string> fields;
  // Starts after the status line. Lines without a colon are skipped, a repeated name keeps its
  // last value, and only leading spaces are trimmed, so "Content-Type:  text/xml" gives
  // "text/xml".
  std::size_t line = raw.find("\r\n") + 2;
  while (line < headEnd) {
    const std::size_t end = raw.find("\r\n", line);
    const std::string header = raw.substr(line, end - line);
    const std::size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      fields[lower(header.substr(0, colon))] = value;
    }
    line = end + 2;
  }
  return fields;
}

HttpReply httpCall(const std::string& address, const HttpCall& call) {
  const int fd = connectTo(address);
  std::string request = call.method + " " + call.path + " HTTP/1.1\r\nHost: test\r\n";
  request += "Connection: close\r\n";
  // A chunked body comes ready-framed from the caller.
  if (!call.headers.contains("Transfer-Encoding")) {
    request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : call.headers)
    request += name + ": " + value + "\r\n";
  request += "\r\n" + call.body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // The server may answer and close before reading a body it refuses.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[16384];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a poll error both end the call.
    if (::poll(&p, 1, kTimeoutMs) <= 0) {
      ::close(fd);
      throw std::runtime_error("no answer from " + address);
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the peer closed, which ends the answer since the request asked for "Connection:
    // close".
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  HttpReply reply;
  const std::size_t headEnd = raw.find("\r\n\r\n");
  // Twelve bytes is "HTTP/1.1 200", the least that holds a status at offsets 9 to 11.
  if (raw.size() < 12 || headEnd == std::string::npos) {
    throw std::runtime_error("cut answer from " + address + ": " + raw);
  }
  // "HTTP/1.1 404 Not Found" gives substr(9, 3) == "404".
  reply.status = std::stoi(raw.substr(9, 3));
  reply.headers = headerFields(raw, headEnd);
  reply.body = raw.substr(headEnd + 4);
  // The answer to HEAD declares the length of the body it leaves out.
  if (const auto length = reply.headers.find("content-length");
      length != reply.headers.end() && call.method != "HEAD") {
    if (reply.body.size() != std::stoul(length->second)) {
      throw std::runtime_error("answer body cut short");
    }
  }
  return reply;
}

std::string jsonField(const std::string& json, const std::string& name) {
  // Matches only a string value written right after the colon with no space; a null or numeric
  // value gives an empty result.
  const std::string key = "\"" + name + "\":\"";
  std::size_t at = json.find(key);
  if (at == std::string::npos) return {};
  std::string value;
  for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
    // A backslash takes the next character as written, except n, r and t, so "\"" yields a quote
    // and does not end the loop.
    if (json[at] == '\\' && at + 1 < json.size()) {
      const char escaped = json[++at];
      value += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
      continue;
    }
    value += json[at];
  }
  return value;
}

// "{1A...}" becomes "%7B1A...%7D"; every other character passes through unchanged.
std::string urlPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '{') {
      out += "%7B";
    } else if (c == '}') {
      out += "%7D";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace Quorvel_v4::testing
