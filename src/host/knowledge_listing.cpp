/*
 * Walks each data folder one level deep and counts every entry against mostExamined. It keeps
 * *.qvs names without a leading dot whose admitted path is a regular file, then sorts what it
 * kept. A folder that cannot be opened sets the error code and is skipped.
 */
#include "host/knowledge_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "engine/file_gate.h"

namespace Quorvel_v4 {

KnowledgeListing listKnowledgeFiles(const DataDirectories& directories,
                                    const KnowledgeListingLimits& limits) {
  KnowledgeListing listing;
  for (const std::string& folder : directories.folders()) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      // Checked before counting, so with mostExamined 5000 the 5001st entry sets truncated without
      // being read.
      if (listing.files.size() >= limits.mostListed || listing.examined >= limits.mostExamined) {
        listing.truncated = true;
        break;
      }
      ++listing.examined;
      const std::string name = it->path().filename().string();
      if (!name.ends_with(".qvs") || name.starts_with(".")) continue;
      const std::string path = it->path().string();
      // Only what Initialize would open: a link leading out of the folders is not listed.
      try {
        std::error_code kind;
        // admit throws FileRefused for a path outside the folders; the error code turns a failed
        // status into false.
        if (!std::filesystem::is_regular_file(directories.admit(path), kind)) continue;
      } catch (const FileRefused&) {
        continue;
      }
      listing.files.push_back({name, path});
    }
    if (listing.truncated) break;
  }
  std::sort(listing.files.begin(), listing.files.end(),
            [](const KnowledgeFile& a, const KnowledgeFile& b) {
              return std::tie(a.name, a.path) < std::tie(b.name, b.path);
            });
  return listing;
}

}  // namespace Quorvel_v4
