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
#include "support/ov_string.h"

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
  HostResult RequestXML(std::string_view request, ovString& resultInformation, ovString& result,
                        Clock::time_point deadline = kNoDeadline);

  // Serves one image request: S_OK with the image's bytes, or E_FAIL when none was delivered.
  // The result information is set in both cases (empty when the engine failed outright); `bytes`
  // is set only on success.
  HostResult RequestBINARY(std::string_view request, ovString& resultInformation,
                           std::vector<unsigned char>& bytes,
                           Clock::time_point deadline = kNoDeadline);

  // The GUID text the server was created under.
  const ovString& guid() const { return guid_; }

 private:
  QuorvelServer(std::unique_ptr<RequestEngine> engine, ovString guid);
  // The engine's lock, or a lock that owns nothing when `deadline` passed first.
  std::unique_lock<std::timed_mutex> acquireEngine(Clock::time_point deadline);

  std::timed_mutex engineLock_;
  const std::unique_ptr<RequestEngine> engine_;
  const ovString guid_;
};

}  // namespace Quorvel_v4
