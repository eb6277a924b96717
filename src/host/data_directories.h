// DataDirectories: the folders a daemon's clients may open data and customizing files from.
//
// A path is admitted when, with symbolic links and "." and ".." resolved (those of a file that
// does not exist yet as far as they go), it lies inside one of the folders; the resolved path is
// what gets opened, so a link swapped in after the check cannot point elsewhere. Anything else is
// refused with FileRefused, whether or not it exists, so a refusal tells a client nothing about
// files outside the folders. An empty set admits every path unchanged. Immutable once made; safe
// to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/file_gate.h"

namespace Quorvel_v4 {

inline constexpr const char* kFileRefusedText =
    "access refused: the file is not inside a data directory of this server";

class DataDirectories {
 public:
  DataDirectories() = default;
  // The folders `paths` names, resolved; `error` tells which one is not an existing folder.
  static std::optional<DataDirectories> resolve(const std::vector<std::string>& paths,
                                                std::string& error);

  bool empty() const { return folders_.empty(); }
  const std::vector<std::string>& folders() const { return folders_; }

  // The resolved `path` when it lies inside a folder (or `path` itself when there are none).
  ovString admit(const ovString& path) const;
  // admit() as a gate for the engine; null when there are no folders.
  FileGate gate() const;

 private:
  std::vector<std::string> folders_;  // resolved, without a trailing "/"
};

}  // namespace Quorvel_v4
