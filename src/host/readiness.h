// Readiness: whether the daemon should be sent new work, which /readyz tells load balancers and
// orchestrators. /healthz only says that the process lives; this says that new clients would be
// served: the daemon is not stopping, and every data directory it was given can be read (a
// knowledge volume that went away or lost its permissions makes every Initialize fail).
//
// The CDS Hooks engines are not checked here: they open while the daemon starts, before it
// answers anything, and it does not start without them. Draining is one-way. Safe to use from
// any thread; `ready` costs one access(2) per data directory and nothing else.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace Quorvel_v4 {

class Readiness {
 public:
  // `dataFolders`: the resolved data directories; none: any file the daemon can read.
  explicit Readiness(std::vector<std::string> dataFolders);

  // From now on the daemon is not ready: it is stopping and lets its requests finish.
  void startDraining();
  bool ready() const;

 private:
  const std::vector<std::string> folders_;
  std::atomic<bool> draining_{false};
};

}  // namespace Quorvel_v4
