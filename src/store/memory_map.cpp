#include "store/memory_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

[[noreturn]] void fail(const char* prefix, int code) {
  throw ovException(ovString(prefix) + std::to_string(static_cast<unsigned>(code)) + "]");
}

}  // namespace

int openRegularFile(const ovString& path, bool readOnly, struct stat* status) {
  // Opening a FIFO for reading waits for a writer, and a device may wait for anything at all:
  // without O_NONBLOCK a path named by a client could hold the calling thread for good. Regular
  // files ignore the flag.
  const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail("unable to load file for memory mapping [", errno);
  struct stat own {};
  struct stat& st = status != nullptr ? *status : own;
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENODEV;
  if (error != 0) {
    ::close(fd);
    // Directories, FIFOs, devices and sockets are not stores; ENODEV is what mapping one says.
    fail("unable to load file for memory mapping [", error);
  }
  return fd;
}

ovMemoryMap::~ovMemoryMap() {
  close();
}

void ovMemoryMap::open(const ovString& path, std::size_t size, bool readOnly) {
  close();
  // Read-only maps share the page cache with every other process that maps the file, which is
  // what keeps one copy of a store in memory however many engines serve it.
  fd_ = openRegularFile(path, readOnly);
  mapExisting(size, readOnly);
}

void ovMemoryMap::openDescriptor(int fd, std::size_t size) {
  close();
  fd_ = fd;
  mapExisting(size, true);
}

void ovMemoryMap::mapExisting(std::size_t size, bool readOnly) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("unable to create file mapping [", errno);
  const auto fileSize = static_cast<std::size_t>(st.st_size);
  // Pages of a read-only view past the end of the file fault when touched; never map them.
  if (size == 0 || (readOnly && size > fileSize)) size = fileSize;
  mapView(size, !readOnly);
  readOnly_ = readOnly;
}

void ovMemoryMap::create(const ovString& path, std::size_t size) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("unable to create file for memory mapping [", errno);
  fd_ = fd;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    fail("unable to create file mapping [", errno);
  mapView(size, true);
  readOnly_ = false;
}

void ovMemoryMap::resize(std::size_t newSize) {
  if (newSize == size_) return;
  if (base_ != nullptr) {
    ::munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
  }
  if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
    fail("error truncating file for resize [", fd_ < 0 ? EBADF : errno);
  }
  mapView(newSize, true);
}

void ovMemoryMap::flush() {
  if (base_ != nullptr && ::msync(base_, size_, MS_SYNC) != 0) {
    fail("unable to flush the memory map [", errno);
  }
}

void ovMemoryMap::close() {
  if (base_ != nullptr) ::munmap(base_, size_);
  if (fd_ >= 0) ::close(fd_);
  base_ = nullptr;
  fd_ = -1;
  size_ = 0;
  readOnly_ = true;
}

void ovMemoryMap::mapView(std::size_t size, bool writable) {
  // mmap refuses a length of 0, so an empty file fails here like any other unmappable file.
  void* p =
      ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) fail("unable to create view of file [", errno);
  base_ = static_cast<unsigned char*>(p);
  size_ = size;
}

}  // namespace Quorvel_v4
