#include "catalogue/table_set.h"

#include <stdexcept>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kNameMember{"name"};

}  // namespace

TableSet::TableSet(const ovDatabase& store, std::initializer_list<ovName8> names) {
  if (names.size() > kMaxTables) throw std::length_error("TableSet: too many tables");
  for (const ovName8& name : names)
    names_[count_++] = name;

  const ovValue& tables = store.tablesNode();
  const uint32_t count = tables.countedSize();
  if (count == 0) return;
  // The descriptors are the elements of one array: they share one type, so the name sits at the
  // same offset in each, and they follow each other at a fixed stride. Only the names are read
  // on the walk; countedSize has checked that the whole array lies inside the file, and every
  // read is bounds-checked besides.
  const ovValue first = tables.countedElement(0);
  uint32_t position = 0;
  uint64_t nameOffset = 0;
  if (!first.findMember(kNameMember, position, nameOffset)) return;
  const uint64_t stride = first.type().inlineSize();
  const ovPODR* reader = tables.reader();
  for (uint32_t t = 0; t < count; ++t) {
    const ovName8 name = reader->name(first.address() + uint64_t{t} * stride + nameOffset);
    for (std::size_t i = 0; i < count_; ++i) {
      if (names_[i] == name) descriptors_[i] = tables.countedElement(t);
    }
  }
}

ovTable TableSet::table(std::size_t i) const {
  if (i >= count_ || !descriptors_[i].isValid()) throw ovException("table not found in");
  return ovTable(descriptors_[i]);
}

}  // namespace Quorvel_v4
