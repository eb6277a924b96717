#include "host/readiness.h"

#include <unistd.h>

namespace Quorvel_v4 {

Readiness::Readiness(std::vector<std::string> dataFolders) : folders_(std::move(dataFolders)) {}

void Readiness::startDraining() {
  draining_.store(true, std::memory_order_relaxed);
}

bool Readiness::ready() const {
  if (draining_.load(std::memory_order_relaxed)) return false;
  // Opening a file needs the folder listed and entered; its files are checked when opened.
  for (const std::string& folder : folders_)
    if (::access(folder.c_str(), R_OK | X_OK) != 0) return false;
  return true;
}

}  // namespace Quorvel_v4
