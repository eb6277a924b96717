// QuorvelCreator: makes initialised servers and keeps them in a table under their GUID texts, so
// that other parts of the same client can obtain a server instead of opening the data file again.
//
// Each creator has its own table; a server is in it from a successful CreateServer until
// ReleaseServer or the creator's destruction, and the table shares ownership of it with every
// caller that holds it. All methods are safe to call from several threads at once (one lock
// guards the table and is held only around table accesses, never while an engine works), and
// none throws: failures come back as a HostResult.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/file_gate.h"
#include "host/host_result.h"
#include "host/quorvel_server.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

// What a host sets for all the creators it serves together: the gate every Initialize opens its
// files through, and a limit on the servers of all their tables at once. Shared by those
// creators; the count is theirs to keep.
struct ServerPolicy {
  FileGate gate;               // null: every path is opened as given
  std::size_t maxServers = 0;  // 0: no limit
  std::atomic<std::size_t> servers{0};
};

class QuorvelCreator {
 public:
  // A creator without a policy makes servers without limit and opens any path.
  explicit QuorvelCreator(std::shared_ptr<ServerPolicy> policy = nullptr);
  ~QuorvelCreator();
  QuorvelCreator(const QuorvelCreator&) = delete;
  QuorvelCreator& operator=(const QuorvelCreator&) = delete;

  // Makes a server from the Initialize document `request` under a fresh GUID text. The
  // Initialize response goes to `resultInformation` whether or not it succeeded. On success the
  // server is in the table and is also handed to `result`, with its GUID in `guid`; on failure
  // the result is E_FAIL with kInitializeFailedText, `guid` and `result` are not touched and the
  // table is unchanged. Under a policy, a refused file fails the same way with `refused` set,
  // and with the policy's limit reached nothing is initialised: E_FAIL with `overLimit` set and
  // an empty `resultInformation`.
  HostResult CreateServer(std::string_view request, ovString& resultInformation, ovString& guid,
                          std::shared_ptr<QuorvelServer>& result);

  // The server of the table named exactly (byte for byte, so case matters) by `guid`, or null.
  // Always S_OK.
  HostResult ObtainServer(std::string_view guid, std::shared_ptr<QuorvelServer>& result) const;

  // Drops the table's share of the server named by `guid`; callers that hold it keep it. Always
  // S_OK, also for a GUID that is not in the table.
  HostResult ReleaseServer(std::string_view guid);

  // How many servers the table holds.
  std::size_t serverCount() const;

 private:
  // Takes one of the policy's server places; false when all are taken.
  bool reservePlace();
  void releasePlaces(std::size_t count);

  const std::shared_ptr<ServerPolicy> policy_;
  mutable std::mutex lock_;
  std::map<ovString, std::shared_ptr<QuorvelServer>, std::less<>> servers_;
};

}  // namespace Quorvel_v4
