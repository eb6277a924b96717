/*
 * Resolves the configured data folders once to canonical absolute paths, then confines file paths
 * to them. `admit` resolves a path, returns it only when it lies strictly inside one folder and
 * otherwise throws FileRefused; `gate` wraps that check as a FileGate. An empty folder list
 * restricts nothing.
 */
#include "host/data_directories.h"

#include <filesystem>
#include <system_error>

namespace Quorvel_v4 {

std::optional<DataDirectories> DataDirectories::resolve(const std::vector<std::string>& paths,
                                                        std::string& error) {
  DataDirectories result;
  for (const std::string& path : paths) {
    std::error_code failure;
    // canonical requires the folder to exist and follows links, so the later prefix tests compare
    // real locations.
    const std::filesystem::path folder = std::filesystem::canonical(path, failure);
    if (failure || !std::filesystem::is_directory(folder, failure) || failure) {
      error = "the data directory " + path + " is not an existing folder";
      return std::nullopt;
    }
    std::string text = folder.string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    result.folders_.push_back(std::move(text));
  }
  return result;
}

ovString DataDirectories::admit(const ovString& path) const {
  if (folders_.empty()) return path;
  std::error_code failure;
  // An empty path or one that cannot be resolved at all admits nothing.
  const std::filesystem::path resolved =
      path.empty() ? std::filesystem::path() : std::filesystem::weakly_canonical(path, failure);
  if (!failure && !resolved.empty()) {
    const std::string text = resolved.string();
    for (const std::string& folder : folders_) {
      // Admits only paths strictly inside a folder. With folder "/data", "/data/x.xml" passes,
      // while "/data" itself and "/database/x" fail at the '/' test.
      const bool inside = folder == "/" ? text.size() > 1
                                        : text.size() > folder.size() + 1 &&
                                              text.compare(0, folder.size(), folder) == 0 &&
                                              text[folder.size()] == '/';
      if (inside) return text;
    }
  }
  throw FileRefused(kFileRefusedText);
}

FileGate DataDirectories::gate() const {
  if (folders_.empty()) return {};
  // Captures a copy of this object, so the gate stays usable after the original is gone.
  return [directories = *this](const ovString& path) { return directories.admit(path); };
}

}  // namespace Quorvel_v4
