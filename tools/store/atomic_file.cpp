#include "tools/store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/ov_exception.h"

namespace Quorvel_v4::storewriter {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw ovException("cannot write " + path + ": " + std::strerror(error));
}

// The process's file mode mask. Reading it with umask() would mean setting it for a moment,
// which races with files other threads create, so it is read from the kernel's status text.
mode_t currentUmask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  // The temporary file must live in the destination's folder: rename is atomic only within one
  // file system.
  std::vector<char> temp(path_.begin(), path_.end());
  const std::string suffix = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix.begin(), suffix.end());
  temp.push_back('\0');
  fd_ = ::mkstemp(temp.data());
  if (fd_ < 0) fail(path_, errno);
  temp_ = temp.data();
  // mkstemp makes the file private; a store is data to share, so give it the usual mode.
  if (::fchmod(fd_, 0666 & ~currentUmask()) != 0) abandon(errno);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void AtomicFile::abandon(int error) {
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  fail(path_, error);
}

void AtomicFile::commit() {
  if (::fsync(fd_) != 0) abandon(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    fail(path_, error);
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    fail(path_, error);
  }
}

void writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes) {
  AtomicFile file(path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.descriptor(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, errno);  // the file's destructor removes the temporary file
    }
    done += static_cast<std::size_t>(n);
  }
  file.commit();
}

}  // namespace Quorvel_v4::storewriter
