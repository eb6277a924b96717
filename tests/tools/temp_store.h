// Temporary store files for tests: a store built from a declaration, raw bytes, or a FIFO.
//
// Each TempFile owns one fresh path under the system's temporary folder and removes the file when
// it goes out of scope. Paths are unique within a test run (process id and a counter), so tests
// may run in parallel processes. Failures to write abort the test with an exception.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tools/store/store_writer.h"

namespace Quorvel_v4::testing {

class TempFile {
 public:
  // A fresh path whose file name ends in `suffix`; no file is made.
  explicit TempFile(std::string_view suffix = ".qvs") {
    static std::atomic<unsigned> counter{0};
    const auto dir = std::filesystem::temp_directory_path() / "quorvel-tool-tests";
    std::filesystem::create_directories(dir);
    path_ =
        (dir / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + std::string(suffix)))
            .string();
  }
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFile& operator=(TempFile&& other) noexcept {
    if (this != &other) {
      if (!path_.empty()) std::remove(path_.c_str());
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A store written from `declaration` into a temporary file.
inline TempFile buildTempStore(const storewriter::StoreDeclaration& declaration) {
  TempFile file;
  storewriter::writeStoreFile(declaration, file.path());
  return file;
}

// `bytes` written as they are into a temporary file.
inline TempFile writeTempBytes(std::span<const unsigned char> bytes,
                               std::string_view suffix = ".bin") {
  TempFile file(suffix);
  std::FILE* f = std::fopen(file.path().c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + file.path());
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + file.path());
  return file;
}

inline TempFile writeTempBytes(std::string_view text, std::string_view suffix = ".bin") {
  return writeTempBytes(std::span<const unsigned char>(
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()),
                        suffix);
}

// A FIFO that nothing ever writes to: opening it for reading the ordinary way never returns.
inline TempFile makeTempFifo() {
  TempFile file(".fifo");
  if (::mkfifo(file.path().c_str(), 0600) != 0)
    throw std::runtime_error("cannot make a FIFO at " + file.path());
  return file;
}

}  // namespace Quorvel_v4::testing
