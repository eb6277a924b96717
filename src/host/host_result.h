// The result of a call on a creator or a server, as every client boundary reports it: a result
// code and, for the failures that carry one, a fixed error description.
//
// The codes keep the values of the two results the objects have always returned: success (0) and
// general failure (0x80004005, which clients test by its sign as a 32-bit signed number). A
// failure without a description is one whose reasons are in the result information document.
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace Quorvel_v4 {

enum class ResultCode : std::int32_t {
  kOk = 0,
  kFail = static_cast<std::int32_t>(0x80004005u),
};

// The fixed descriptions of the two failures that report one.
inline constexpr std::string_view kInitializeFailedText = "Failed to Initialize Quorvel_Server";
inline constexpr std::string_view kRequestFailedText = "Failed to Process Request.";

struct HostResult {
  ResultCode code = ResultCode::kOk;
  // kInitializeFailedText, kRequestFailedText, or empty.
  std::string_view error;
  // The call gave up before reaching the engine because it stayed busy with other calls until
  // the caller's deadline; only callers that set a deadline see this.
  bool busy = false;
  // Initialize failed because the host refused a file the document named (see
  // engine/file_gate.h); the result information says so.
  bool refused = false;
  // No server was made because the host's limit on servers was reached; nothing was initialised
  // and there is no result information.
  bool overLimit = false;
  // The engine answered, but a request limit or the call's deadline ended the request; the
  // result information's Exception names which (see support/call_bounds.h).
  bool overRequestLimit = false;
  bool timedOut = false;

  bool succeeded() const { return code == ResultCode::kOk; }

  static HostResult ok() { return {}; }
  static HostResult failed(std::string_view error = {}) { return {ResultCode::kFail, error}; }
  static HostResult engineBusy() { return {ResultCode::kFail, {}, true}; }
  static HostResult fileRefused() {
    return {ResultCode::kFail, kInitializeFailedText, false, true};
  }
  static HostResult tooManyServers() {
    return {ResultCode::kFail, kInitializeFailedText, false, false, true};
  }
};

// "S_OK" or "E_FAIL": the names clients know the two codes by.
std::string_view resultCodeName(ResultCode code);

}  // namespace Quorvel_v4
