/*
 * Implements the shared list reads: catalogue errors, a required reference attribute parsed as an
 * identifier, a look-up of one reference in an index, and a UTF-8 character count.
 */
#include "lists/list_values.h"

#include "engine/messages.h"

namespace Quorvel_v4 {

void failList(int message) {
  throw ovException(messageText(message));
}

ovGUID referenceAttribute(const ovXML_Element& element, std::string_view name) {
  return ovGUID::fromText(element.attribute(name, true).value());
}

ovRange referenceRange(const ovTable& table, const ovName8& field, const ovGUID& reference) {
  return table.index(field).fullRange().searchGUID(field, reference);
}

// Example: "é" is the bytes 0xC3 0xA9; only 0xC3 is not a continuation byte, so the count is 1.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Continuation bytes (10xxxxxx) belong to the character before them.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace Quorvel_v4
