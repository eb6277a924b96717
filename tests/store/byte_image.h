// A little-endian byte assembler for hand-made store images.
//
// Tests that pin down the file layout itself (offsets, damaged chains, odd header nodes) write
// their stores byte by byte with this, next to a readable table of what goes where; everything
// else uses the store writer.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvel_v4::testing {

class ByteImage {
 public:
  std::size_t size() const { return bytes_.size(); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::vector<unsigned char>& bytes() { return bytes_; }

  ByteImage& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ByteImage& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  ByteImage& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // An 8-byte name: the text cut to 8 bytes and zero-padded.
  ByteImage& name(std::string_view text) {
    for (std::size_t i = 0; i < 8; ++i)
      u8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
  ByteImage& raw(std::string_view text) {
    for (char c : text)
      u8(static_cast<uint8_t>(c));
    return *this;
  }
  ByteImage& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }

  void patchU32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes_[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  void patchName(std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < 8; ++i)
      bytes_[at + i] = i < text.size() ? text[i] : 0;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// Writes `bytes` to a fresh file under the test temporary directory and returns its path.
inline std::string writeTempFile(const std::vector<unsigned char>& bytes, std::string_view name) {
  static int counter = 0;
  const auto dir = std::filesystem::temp_directory_path() / "quorvel-store-tests";
  std::filesystem::create_directories(dir);
  const auto path = dir / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                           std::string(name));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path.string();
}

}  // namespace Quorvel_v4::testing
