// The C API of include/quorvel/quorvel.h over the creator and server objects. Handles are small
// heap objects: a creator handle owns its creator, a server handle is one caller's share of a
// server. No C++ exception crosses this boundary.
#include "quorvel/quorvel.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "host/quorvel_creator.h"
#include "host/quorvel_server.h"

// The handle owns the creator by value, so quorvel_creator_free destroys the creator with it.
struct quorvel_creator {
  Quorvel_v4::QuorvelCreator creator;
};

// Each handle holds its own shared_ptr, so freeing one handle leaves other handles to the same
// server working.
struct quorvel_server {
  std::shared_ptr<Quorvel_v4::QuorvelServer> server;
};

namespace {

using Quorvel_v4::HostResult;
using Quorvel_v4::ovString;

// Fixed texts only, so the pointer stays valid however long the caller keeps it.
thread_local const char* lastError = "";

// A null C string becomes an empty view, so the layers below never see null.
std::string_view inputText(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

template <typename T>
void clear(T** out) {
  if (out != nullptr) *out = nullptr;
}

// A malloc'ed copy of `text`, or null for the empty text. False when memory ran out.
bool outputText(const ovString& text, char** out) {
  // On empty text or no output slot, nothing is allocated; the slot keeps the null that clear()
  // put there earlier.
  if (out == nullptr || text.empty()) return true;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text.data(), text.size() + 1);
  *out = copy;
  return true;
}

quorvel_status report(const HostResult& result) {
  if (result.succeeded()) return QUORVEL_S_OK;
  // "Server busy." is kept only when the result carries no error text of its own.
  if (result.busy) lastError = "Server busy.";
  // The fixed descriptions are literals that end in a NUL, so data() is a C string.
  if (!result.error.empty()) lastError = result.error.data();
  return QUORVEL_E_FAIL;
}

}  // namespace

extern "C" {

quorvel_status quorvel_creator_new(quorvel_creator** creator) {
  // Every entry point resets lastError first, so quorvel_error_text only describes the latest call
  // on this thread.
  lastError = "";
  if (creator == nullptr) return QUORVEL_E_POINTER;
  *creator = new (std::nothrow) quorvel_creator;
  return *creator == nullptr ? QUORVEL_E_OUTOFMEMORY : QUORVEL_S_OK;
}

void quorvel_creator_free(quorvel_creator* creator) {
  lastError = "";
  delete creator;
}

quorvel_status quorvel_create_server(quorvel_creator* creator, const char* request,
                                     char** resultinfo, char** guid, quorvel_server** server) {
  lastError = "";
  clear(resultinfo);
  clear(guid);
  clear(server);
  if (creator == nullptr || server == nullptr) return QUORVEL_E_POINTER;
  auto handle = std::unique_ptr<quorvel_server>(new (std::nothrow) quorvel_server);
  if (handle == nullptr) return QUORVEL_E_OUTOFMEMORY;
  ovString information, name;
  const HostResult result =
      creator->creator.CreateServer(inputText(request), information, name, handle->server);
  // If the result information cannot be copied after a server was created, the server is released
  // so no unreachable server remains.
  if (!outputText(information, resultinfo)) {
    if (result.succeeded()) creator->creator.ReleaseServer(name);
    return QUORVEL_E_OUTOFMEMORY;
  }
  // On failure the result information, usually an Exception document, has already been handed to
  // the caller.
  if (!result.succeeded()) return report(result);
  // If the guid copy fails, both the server and the copied result information are released, and
  // the call reports no server.
  if (!outputText(name, guid)) {
    creator->creator.ReleaseServer(name);
    quorvel_free(resultinfo != nullptr ? *resultinfo : nullptr);
    clear(resultinfo);
    return QUORVEL_E_OUTOFMEMORY;
  }
  *server = handle.release();
  return QUORVEL_S_OK;
}

quorvel_status quorvel_obtain_server(quorvel_creator* creator, const char* guid,
                                     quorvel_server** server) {
  lastError = "";
  clear(server);
  if (creator == nullptr || server == nullptr) return QUORVEL_E_POINTER;
  std::shared_ptr<Quorvel_v4::QuorvelServer> found;
  const HostResult result = creator->creator.ObtainServer(inputText(guid), found);
  // A handle is made only when a server was found; the status still comes from the creator's
  // result.
  if (found != nullptr) {
    *server = new (std::nothrow) quorvel_server{std::move(found)};
    if (*server == nullptr) return QUORVEL_E_OUTOFMEMORY;
  }
  return report(result);
}

quorvel_status quorvel_release_server(quorvel_creator* creator, const char* guid) {
  lastError = "";
  if (creator == nullptr) return QUORVEL_E_POINTER;
  return report(creator->creator.ReleaseServer(inputText(guid)));
}

void quorvel_server_free(quorvel_server* server) {
  lastError = "";
  delete server;
}

quorvel_status quorvel_request_xml(quorvel_server* server, const char* request, char** resultinfo,
                                   char** result) {
  lastError = "";
  clear(resultinfo);
  clear(result);
  if (server == nullptr) return QUORVEL_E_POINTER;
  ovString information, answer;
  const HostResult outcome = server->server->RequestXML(inputText(request), information, answer);
  // A failed request copies no output, so both output slots stay null.
  if (!outcome.succeeded()) return report(outcome);
  if (!outputText(information, resultinfo)) return QUORVEL_E_OUTOFMEMORY;
  if (!outputText(answer, result)) {
    quorvel_free(resultinfo != nullptr ? *resultinfo : nullptr);
    clear(resultinfo);
    return QUORVEL_E_OUTOFMEMORY;
  }
  return QUORVEL_S_OK;
}

quorvel_status quorvel_request_binary(quorvel_server* server, const char* request,
                                      char** resultinfo, unsigned char** bytes, size_t* size) {
  lastError = "";
  clear(resultinfo);
  clear(bytes);
  if (size != nullptr) *size = 0;
  if (server == nullptr || bytes == nullptr || size == nullptr) return QUORVEL_E_POINTER;
  ovString information;
  std::vector<unsigned char> image;
  const HostResult outcome = server->server->RequestBINARY(inputText(request), information, image);
  // The result information is copied before the outcome is checked, so a failed image request
  // still returns its Exception.
  if (!outputText(information, resultinfo)) return QUORVEL_E_OUTOFMEMORY;
  if (!outcome.succeeded()) return report(outcome);
  // An empty image is still a delivered image: a one-byte allocation keeps the pointer non-null.
  auto* copy = static_cast<unsigned char*>(std::malloc(image.empty() ? 1 : image.size()));
  if (copy == nullptr) {
    quorvel_free(resultinfo != nullptr ? *resultinfo : nullptr);
    clear(resultinfo);
    return QUORVEL_E_OUTOFMEMORY;
  }
  if (!image.empty()) std::memcpy(copy, image.data(), image.size());
  *bytes = copy;
  *size = image.size();
  return QUORVEL_S_OK;
}

quorvel_status quorvel_server_set_limit(quorvel_server* server, const char* name,
                                        uint64_t value) {
  lastError = "";
  if (server == nullptr || name == nullptr) return QUORVEL_E_POINTER;
  // The limits are copied, changed and stored back as a whole; a non-empty text from set() means
  // the name or value was refused. Any exception thrown along the way is reported as out of
  // memory.
  try {
    Quorvel_v4::RequestLimits limits = server->server->limits();
    if (!limits.set(std::string_view(name), value).empty()) return QUORVEL_E_INVALIDARG;
    server->server->setLimits(limits);
    return QUORVEL_S_OK;
  } catch (...) {
    return QUORVEL_E_OUTOFMEMORY;
  }
}

quorvel_status quorvel_server_set_timeout(quorvel_server* server, uint32_t milliseconds) {
  lastError = "";
  if (server == nullptr) return QUORVEL_E_POINTER;
  server->server->setCallTimeout(std::chrono::milliseconds(milliseconds));
  return QUORVEL_S_OK;
}

// Every text and byte block this API returns comes from malloc, so std::free releases it.
void quorvel_free(void* memory) {
  std::free(memory);
}

// The pointer always names a fixed text, so it stays valid after later calls; being thread_local,
// it reflects only this thread's calls.
const char* quorvel_error_text(void) {
  return lastError;
}

}  // extern "C"
