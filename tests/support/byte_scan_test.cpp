// The word tests never miss a byte they look for, whatever stands beside it, and findByte finds
// exactly the first wanted byte wherever it stands.
#include "support/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Quorvel_v4::byte_scan {
namespace {

std::uint64_t wordOf(const unsigned char (&bytes)[8]) {
  std::uint64_t w;
  std::memcpy(&w, bytes, 8);
  return w;
}

bool marked(std::uint64_t mask, int lane) {
  unsigned char bytes[8];
  std::memcpy(bytes, &mask, 8);
  return (bytes[lane] & 0x80) != 0;
}

// Every byte value in every lane, with every value in the lane below it (where a borrow comes
// from) and a few above: each test marks every lane it must.
TEST(ByteScan, WordTestsMarkEveryByteTheyLookFor) {
  for (int lane = 0; lane < 8; ++lane) {
    for (int b = 0; b < 256; ++b) {
      for (int below = 0; below < 256; ++below) {
        for (const int filler : {0x00, 0x01, 0x20, 0x41, 0x7F, 0x80, 0xFF}) {
          unsigned char bytes[8];
          std::memset(bytes, filler, 8);
          bytes[lane] = static_cast<unsigned char>(b);
          if (lane > 0) bytes[lane - 1] = static_cast<unsigned char>(below);
          const std::uint64_t w = wordOf(bytes);
          // Each test must mark the lane when the byte is one it looks for.
          const bool missed = (b == 0 && !marked(zeroBytes(w), lane)) ||
                              (b == '<' && !marked(bytesEqual(w, '<'), lane)) ||
                              (b < 0x20 && !marked(controlBytes(w), lane));
          ASSERT_FALSE(missed) << "byte " << b << " in lane " << lane << " above " << below;
          ASSERT_EQ(marked(highBytes(w), lane), b >= 0x80);
        }
      }
    }
  }
}

TEST(ByteScan, FindByteFindsTheFirstWantedByteAtEveryOffset) {
  std::array<bool, 256> wanted{};
  wanted['<'] = wanted['\n'] = wanted[0xC3] = true;
  const auto mayHold = [](std::uint64_t w) {
    return (highBytes(w) | controlBytes(w) | bytesEqual(w, '<')) != 0;
  };
  for (const int target : {int{'<'}, int{'\n'}, 0xC3}) {
    for (std::size_t length = 0; length < 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        // Plain text with a tab (looked at but not wanted) before the target.
        std::string text(length, 'a');
        if (at > 2) text[at - 2] = '\t';
        if (at < length) text[at] = static_cast<char>(target);
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        ASSERT_EQ(findByte(s, 0, text.size(), wanted, mayHold), at) << length << " " << at;
        if (at < length) {
          ASSERT_EQ(findByte(s, at + 1, text.size(), wanted, mayHold), length);
        }
      }
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4::byte_scan
