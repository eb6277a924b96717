/*
 * Converts bytes to base64 text and back. appendBase64 turns each whole group of three bytes into
 * four alphabet digits, then pads a last group of one or two bytes with "="; encodeBase64 is
 * appendBase64 into an empty string. decodeBase64 shifts six bits per digit into an accumulator,
 * writes three bytes for every four digits, and after the loop turns a leftover of two or three
 * digits into one or two bytes.
 */
#include "support/base64.h"

namespace Quorvel_v4 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encodeBase64(std::span<const unsigned char> bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

void appendBase64(std::string& out, std::span<const unsigned char> bytes) {
  // Rounds up to whole groups of four digits, so 4 bytes reserve 8 characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    // The missing low bytes count as zero; one leftover byte gives two digits and "==", two give
    // three digits and "=".
    const unsigned v = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int digits = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = digitValue(c);
    if (v < 0 || padding > 0) return std::nullopt;  // a digit after "=" is not base64 either
    acc = acc << 6 | static_cast<unsigned>(v);
    if (++digits == 4) {
      out += static_cast<char>(acc >> 16);
      out += static_cast<char>((acc >> 8) & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      digits = 0;
    }
  }
  // A last group of one digit carries no whole byte; padding must complete the group it ends.
  if (digits == 1) return std::nullopt;
  // The "=" count must bring the last partial group to four digits, so padding after a complete
  // group, or a wrong amount of it, fails; text with no "=" at all is accepted.
  if (padding > 0 && (digits == 0 || digits + padding != 4)) return std::nullopt;
  // Two digits hold 12 bits, of which only the top 8 make a byte; three digits hold 18 bits, which
  // make two bytes.
  if (digits == 2) out += static_cast<char>(acc >> 4);
  if (digits == 3) {
    out += static_cast<char>(acc >> 10);
    out += static_cast<char>((acc >> 2) & 0xFF);
  }
  return out;
}

}  // namespace Quorvel_v4
