// ovField: one field of one row, and the typed reads of its value.
//
// Each read looks at the field's type name first and never fails on a mismatch: it returns the
// neutral value (empty text, 0, empty bytes). asText/asBinary copy the bytes out, so their results
// outlive the database; the *View reads give the bytes in place, valid while the database is open.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "store/guid.h"
#include "store/name8.h"
#include "store/value.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovField {
 public:
  ovField() = default;
  ovField(ovValue value, ovName8 name) : value_(value), name_(name) {}

  bool isValid() const { return value_.isValid(); }
  const ovValue& value() const { return value_; }
  // The field's 8-byte name as text.
  std::string_view name() const { return name_.text(); }

  // "UTF8": its bytes; "u16"/"u32": unsigned decimal; anything else: empty.
  ovString asText() const;
  // "UTF8" bytes in place; empty for every other type (numbers included).
  std::string_view textView() const;
  // "u16" (zero-extended) or "u32"; 0 otherwise.
  uint32_t asNumber() const;
  // "BINARY" bytes; empty otherwise.
  std::vector<unsigned char> asBinary() const;
  std::span<const unsigned char> binaryView() const;
  uint32_t binaryLength() const;
  // The 16 bytes of an identifier field (the all-zero identifier when its block offset is 0).
  ovGUID asGUID() const;
  // "cUTF8": the byte as a signed character; 0 otherwise.
  signed char asChar() const;

 private:
  // Bytes of a counted array of 1-byte elements ("UTF8", "BINARY") in place.
  std::string_view countedBytes() const;

  ovValue value_;
  ovName8 name_;
};

// Unsigned decimal text of `value`, as asText writes numbers.
ovString numberText(uint32_t value);

}  // namespace Quorvel_v4
