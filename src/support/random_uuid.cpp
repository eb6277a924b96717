#include "support/random_uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "support/ov_exception.h"

namespace Quorvel_v4 {

ovString randomUuidText() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ovException("unable to read random bytes [" + std::to_string(errno) + "]");
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  static constexpr char kHex[] = "0123456789ABCDEF";
  ovString text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 0xF];
  }
  text += '}';
  return text;
}

}  // namespace Quorvel_v4
