// ovMemoryMap: one file mapped into memory, behind the allocator interfaces.
//
// ovAllocatorBASE is a byte space with a base address and a size; ovAllocatorRESIZE can also be
// created, opened, resized, flushed and closed. The engine only maps stores read-only (shared, so
// every process and thread that maps a file shares the page cache); create, resize and flush serve
// tools that write files. Readers keep a pointer to the base-address variable, so a view that
// moves after a resize is followed.
//
// Every failure raises ovException with a fixed text, errno in decimal and "]". A map is not
// locked: read-only maps may be read from any thread, a writable map has one writer.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovAllocatorBASE {
 public:
  virtual ~ovAllocatorBASE() = default;
  virtual unsigned char* const* data() = 0;
  virtual const unsigned char* const* data() const = 0;
  virtual std::size_t size() const = 0;
  virtual bool isReadOnly() const = 0;
};

class ovAllocatorRESIZE : public ovAllocatorBASE {
 public:
  virtual void resize(std::size_t newSize) = 0;
  virtual void reset() = 0;
  virtual void open(const ovString& path, std::size_t size, bool readOnly) = 0;
  virtual void create(const ovString& path, std::size_t size) = 0;
  virtual void flush() = 0;
  virtual void close() = 0;
};

class ovMemoryMap final : public ovAllocatorRESIZE {
 public:
  ovMemoryMap() = default;
  ~ovMemoryMap() override;
  ovMemoryMap(const ovMemoryMap&) = delete;
  ovMemoryMap& operator=(const ovMemoryMap&) = delete;

  unsigned char* const* data() override { return &base_; }
  const unsigned char* const* data() const override {
    return const_cast<const unsigned char* const*>(&base_);
  }
  std::size_t size() const override { return size_; }
  const std::size_t* sizeVariable() const { return &size_; }
  bool isReadOnly() const override { return readOnly_; }

  // Maps an existing file: `size` bytes of it, or the whole file when `size` is 0.
  // "unable to load file for memory mapping [errno]" when the file cannot be opened or is not a
  // regular file (ENODEV for a directory, FIFO, device or socket),
  // "unable to create file mapping [errno]" when its size cannot be read,
  // "unable to create view of file [errno]" when it cannot be mapped (an empty file included).
  void open(const ovString& path, std::size_t size, bool readOnly) override;
  // Opens an already open descriptor read-only; the map takes ownership of `fd`.
  void openDescriptor(int fd, std::size_t size);
  // Creates or truncates a file of `size` bytes and maps it writable.
  void create(const ovString& path, std::size_t size) override;
  // Grows or shrinks a writable file and maps it again; nothing when the size is unchanged.
  void resize(std::size_t newSize) override;
  void reset() override { resize(4096); }
  void flush() override;
  void close() override;

  int descriptor() const { return fd_; }

 private:
  void mapExisting(std::size_t size, bool readOnly);
  void mapView(std::size_t size, bool writable);

  std::size_t size_ = 0;
  int fd_ = -1;
  unsigned char* base_ = nullptr;
  bool readOnly_ = true;
};

// Opens `path` without ever blocking and returns the descriptor when it names a regular file,
// with the file's status in `status` when asked; raises the open error of ovMemoryMap::open
// otherwise.
int openRegularFile(const ovString& path, bool readOnly = true, struct stat* status = nullptr);

}  // namespace Quorvel_v4
