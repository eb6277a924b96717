// QuorvelServer: one initialised engine and the two request methods clients call on it.
//
// A server exists only after its Initialize succeeded (`create`), and owns its engine for its
// whole life; it is shared (std::shared_ptr) between its creator's table and every caller that
// holds it, so a server released from the table serves the calls of those callers until the last
// one lets go. The engine serves one call at a time: calls on one server are serialised by its own
// lock, while different servers serve calls on different threads at once. Methods never throw;
// failures come back as a HostResult.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/file_gate.h"
#include "host/host_result.h"
#include "support/call_bounds.h"
#include "support/ov_string.h"
#include "support/request_limits.h"

namespace Quorvel_v4 {

class RequestEngine;

class QuorvelServer {
 public:
  using Clock = std::chrono::steady_clock;
  // No deadline: a call waits for the engine as long as it takes.
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // Runs the Initialize document `request` for a server named `guid`, opening files through
  // `gate` when one is given. `response` receives the Initialize response in every case; null
  // when Initialize failed, and then `refused` (when not null) says whether the gate refused a
  // file.
  static std::shared_ptr<QuorvelServer> create(std::string_view request, const ovString& guid,
                                               ovString& response, const FileGate& gate = {},
                                               bool* refused = nullptr);

  ~QuorvelServer();
  QuorvelServer(const QuorvelServer&) = delete;
  QuorvelServer& operator=(const QuorvelServer&) = delete;

  // Answers one XML request. On success both documents are set; when the engine could not
  // process the request at all the result is E_FAIL with kRequestFailedText and neither output
  // is touched. Request errors are answers, not failures: they are reported inside the result
  // information with S_OK.
  //
  // `deadline` bounds both the wait for the engine and the call itself: a call still running
  // then is ended by the engine (timedOut). The request runs within `limits`, or the server's own
  // limits (setLimits) when null; a request beyond one is answered with an Exception
  // (overRequestLimit).
  HostResult RequestXML(std::string_view request, ovString& resultInformation, ovString& result,
                        Clock::time_point deadline = kNoDeadline,
                        const RequestLimits* limits = nullptr);

  // Serves one image request: S_OK with the image's bytes, or E_FAIL when none was delivered.
  // The result information is set in both cases (empty when the engine failed outright); `bytes`
  // is set only on success. Deadline and limits as for RequestXML.
  HostResult RequestBINARY(std::string_view request, ovString& resultInformation,
                           std::vector<unsigned char>& bytes,
                           Clock::time_point deadline = kNoDeadline,
                           const RequestLimits* limits = nullptr);

  // The limits and the time allowed per call of callers that name none (the C API's): the
  // defaults, and no time limit, until set. A call already running keeps what it started with.
  void setLimits(const RequestLimits& limits);
  void setCallTimeout(std::chrono::milliseconds timeout);  // zero: none
  RequestLimits limits() const;

  // The GUID text the server was created under.
  const ovString& guid() const { return guid_; }

 private:
  QuorvelServer(std::unique_ptr<RequestEngine> engine, ovString guid);
  // The bounds of one call: the caller's deadline (or the server's call timeout from now) and
  // limits (or the server's own).
  ovCallBounds callBounds(Clock::time_point deadline, const RequestLimits* limits) const;
  // The engine's lock, or a lock that owns nothing when `deadline` passed first.
  std::unique_lock<std::timed_mutex> acquireEngine(Clock::time_point deadline);

  std::timed_mutex engineLock_;
  mutable std::mutex settingsLock_;
  RequestLimits limits_;
  std::chrono::milliseconds callTimeout_{0};
  const std::unique_ptr<RequestEngine> engine_;
  const ovString guid_;
};

}  // namespace Quorvel_v4
