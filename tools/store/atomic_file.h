// Writing a whole file so that it appears complete or not at all.
//
// The bytes go to a temporary file next to the destination, are flushed to disk and then renamed
// over the destination; on any failure the temporary file is removed and the destination is left
// as it was. Raises ovException "cannot write <path>: <reason>".
#pragma once

#include <span>
#include <string>

namespace Quorvel_v4::storewriter {

void writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes);

// The same for a file written piece by piece through its descriptor (or a mapping of it): the
// temporary file is made on construction and renamed over `path` by commit(); destroyed without
// a commit, it is removed.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Open for reading and writing, empty at first.
  int descriptor() const { return fd_; }
  // Flushes the file to disk and renames it over the destination.
  void commit();

 private:
  [[noreturn]] void abandon(int error);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace Quorvel_v4::storewriter
