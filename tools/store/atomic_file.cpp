#include "tools/store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void writeFileAtomically(const std::string& path, std::span<const unsigned char> bytes) {
  // The temporary file must live in the destination's folder: rename is atomic only within one
  // file system.
  std::vector<char> temp(path.begin(), path.end());
  const std::string suffix = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix.begin(), suffix.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(path, errno);

  const auto abandon = [&](int error) {
    ::close(fd);
    ::unlink(temp.data());
    fail(path, error);
  };
  // mkstemp makes the file private; a store is data to share, so give it the usual mode.
  if (::fchmod(fd, 0666 & ~currentUmask()) != 0) abandon(errno);

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.data());
    fail(path, error);
  }
  if (std::rename(temp.data(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.data());
    fail(path, error);
  }
}

}  // namespace Quorvel_v4::storewriter
