// RowFields: a few fields of one table, found by name once and then read from any of its rows.
//
// Finding a field by name walks the members of the row type, reading each member's name and size
// from the store; a handler that reads several fields of a row, or the same fields of several
// rows, resolves them here once instead (per request, or per open store when kept with the
// store's derived values). The reads give exactly what ovRecord::field would give.
//
// A name the rows lack is remembered as missing and raises the store's "field does not exist in"
// only when it is read, so a field nobody asks for may be absent. At most kMaxFields names; more
// is a programming error (std::length_error). A plain value, valid while its database is open,
// for rows of the table it was made from only; it never changes, so threads may share one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "store/field.h"
#include "store/guid.h"
#include "store/name8.h"
#include "store/table.h"
#include "store/type.h"

namespace Quorvel_v4 {

class RowFields {
 public:
  static constexpr std::size_t kMaxFields = 12;

  RowFields(const ovTable& table, std::span<const ovName8> names);
  RowFields(const ovTable& table, std::initializer_list<ovName8> names)
      : RowFields(table, std::span<const ovName8>(names.begin(), names.size())) {}

  // Field `i` (in the order of the names given) of `row`, a row of the table.
  ovField field(const ovRecord& row, std::size_t i) const;
  // The same read in one step, without making the field: field(row, i).textView() and
  // field(row, i).asGUID().
  std::string_view text(const ovRecord& row, std::size_t i) const;
  ovGUID guid(const ovRecord& row, std::size_t i) const;
  // field(row, i).asChar() in one step.
  signed char character(const ovRecord& row, std::size_t i) const;
  // Whether the table's rows have field `i`: the test for fields a reader may do without.
  bool has(std::size_t i) const { return i < count_ && slots_[i].found; }

 private:
  struct Slot {
    ovName8 name;
    bool found = false;
    // Offset from the start of the row, and the member's type and its kind.
    uint32_t offset = 0;
    ovType type;
    ovType::Kind kind = ovType::Kind::kOther;
  };

  // Where the field of `slot` lies in `row`: from the start of the row's block, and in the file.
  // Both raise when the field is missing.
  static uint32_t offsetOf(const ovRecord& row, const Slot& slot);
  static uint64_t address(const ovRecord& row, const Slot& slot);

  std::array<Slot, kMaxFields> slots_;
  std::size_t count_ = 0;
};

}  // namespace Quorvel_v4
