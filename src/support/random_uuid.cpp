#include "support/random_uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "support/ov_exception.h"

namespace Quorvel_v4 {

namespace {

// Fills `bytes` from the kernel's random source.
void fillRandom(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ovException("unable to read random bytes [" + std::to_string(errno) + "]");
    }
    got += static_cast<std::size_t>(n);
  }
}

// The text of the 16 bytes at `b` as a version-4 UUID, its hexadecimal digits from `hex`.
std::string uuidText(unsigned char* b, const char* hex) {
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  std::string text(36, '-');
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // over a dash
    text[at++] = hex[b[i] >> 4];
    text[at++] = hex[b[i] & 0xF];
  }
  return text;
}

}  // namespace

ovString randomUuidText() {
  unsigned char b[16];
  fillRandom(b, sizeof b);
  return "{" + uuidText(b, "0123456789ABCDEF") + "}";
}

std::vector<std::string> randomPlainUuids(std::size_t count) {
  std::vector<unsigned char> bytes(16 * count);
  fillRandom(bytes.data(), bytes.size());
  std::vector<std::string> uuids;
  uuids.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    uuids.push_back(uuidText(bytes.data() + 16 * i, "0123456789abcdef"));
  return uuids;
}

}  // namespace Quorvel_v4
