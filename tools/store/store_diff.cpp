#include "tools/store/store_diff.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "store/key_order.h"
#include "store/layout.h"
#include "store/table.h"
#include "store/type.h"
#include "tools/store/store_diff_report.h"

namespace Quorvel_v4::storewriter {
namespace {

const ovName8 kRecordField{layout::kRecordField};
constexpr unsigned char kNullIdentifier[layout::kGuidSize] = {};

// ---------------------------------------------------------------------------------------------
// Values read in place.

// Where one member sits in the rows of a table or an index, and how its values are read.
struct Column {
  ovName8 name;
  ovName8 type;
  ValueShape shape;
  bool wide;        // a 4-byte number ("u32")
  uint64_t offset;  // from the start of the row
  uint32_t size;    // bytes inline
};

ValueShape shapeOf(const ovType& type) {
  switch (type.kind()) {
    case ovType::Kind::kU16:
    case ovType::Kind::kU32:
      return ValueShape::kNumber;
    case ovType::Kind::kChar:
      return ValueShape::kChar;
    case ovType::Kind::kText:
      return ValueShape::kText;
    case ovType::Kind::kBinary:
      return ValueShape::kBytes;
    case ovType::Kind::kOther:
      break;
  }
  // Identifiers are counted arrays of bytes whose type name is the producer's choice.
  if (type.inlineSize() == 4) {
    const ovType element = type.elementType();
    if (element.isValid() && element.inlineSize() == 1) return ValueShape::kCounted;
  }
  return ValueShape::kOther;
}

bool isKeyShape(ValueShape shape) {
  return shape != ValueShape::kOther;
}

// More members than any table or index has: a row type that claims them is damage, and taking
// it at its word would hold a column per member and compare each in every row.
constexpr uint32_t kMaxMembers = 65536;

std::vector<Column> columnsOf(const ovType& rowType) {
  std::vector<Column> out;
  const uint32_t count = rowType.memberCount();
  if (count > kMaxMembers) ovPODR::corrupt();
  out.reserve(count);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ovType type = rowType.memberType(i);
    const uint32_t size = type.inlineSize();
    out.push_back({rowType.memberName(i), type.name(), shapeOf(type),
                   type.kind() == ovType::Kind::kU32, offset, size});
    offset += size;
  }
  return out;
}

// The value of `column` in the row at file offset `row`; every read is bounds-checked.
DiffValue readValue(const ovPODR& r, uint64_t row, const Column& column) {
  DiffValue v{column.shape, 0, {}, column.type};
  const uint64_t at = row + column.offset;
  switch (column.shape) {
    case ValueShape::kNumber:
      v.number = column.wide ? r.u32(at) : r.u16(at);
      break;
    case ValueShape::kChar:
      v.number = r.u8(at);
      break;
    case ValueShape::kText:
    case ValueShape::kBytes:
      v.bytes = r.countedBytes(at);
      break;
    case ValueShape::kCounted:
      // An identifier without a block is the all-zero one, as the reader takes it.
      v.bytes = r.u32(at) == 0 ? std::string_view(reinterpret_cast<const char*>(kNullIdentifier),
                                                  sizeof kNullIdentifier)
                               : r.countedBytes(at);
      break;
    case ValueShape::kOther:
      v.bytes = r.text(at, column.size);
      break;
  }
  return v;
}

// Numbers compare as numbers, so a field widened from "u16" to "u32" keeps its values.
bool sameValue(const DiffValue& a, const DiffValue& b) {
  if (a.shape != b.shape || a.number != b.number || a.bytes != b.bytes) return false;
  return a.shape != ValueShape::kOther || a.type == b.type;
}

// The store's key order (store/key_order.h), for two values of one key shape.
int compareValues(const DiffValue& a, const DiffValue& b) {
  switch (a.shape) {
    case ValueShape::kNumber:
      return keys::compareNumber(a.number, b.number);
    case ValueShape::kChar:
      return keys::compareChar(static_cast<signed char>(a.number),
                               static_cast<signed char>(b.number));
    case ValueShape::kCounted:
      if (a.bytes.size() == layout::kGuidSize && b.bytes.size() == layout::kGuidSize) {
        return keys::compareGuid(reinterpret_cast<const unsigned char*>(a.bytes.data()),
                                 reinterpret_cast<const unsigned char*>(b.bytes.data()));
      }
      return keys::compareText(a.bytes, b.bytes);
    default:
      return keys::compareText(a.bytes, b.bytes);
  }
}

int compareKeys(std::span<const DiffValue> a, std::span<const DiffValue> b) {
  for (std::size_t p = 0; p < a.size(); ++p) {
    if (const int c = compareValues(a[p], b[p]); c != 0) return c;
  }
  return 0;
}

// 64-bit FNV-1a over the values of a row, to find equal rows among rows of one key.
uint64_t hashValues(std::span<const DiffValue> values) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 0x100000001b3ull;
  };
  for (const DiffValue& v : values) {
    mix(static_cast<unsigned char>(v.shape));
    for (int shift = 0; shift < 32; shift += 8)
      mix(static_cast<unsigned char>(v.number >> shift));
    for (char c : v.bytes)
      mix(static_cast<unsigned char>(c));
    mix(0xFF);  // between values, so that "ab","c" and "a","bc" hash apart as a rule
  }
  return h;
}

// Asks the processor to start loading the cache line at `offset` when it lies inside the file.
// Written with the checked address rather than through ovPODR::prefetch, whose prefetch GCC 12
// leaves out once it is inlined.
void hint(const ovPODR& r, uint64_t offset) {
  if (r.contains(offset, 1)) __builtin_prefetch(r.bytes(offset, 1));
}

// ---------------------------------------------------------------------------------------------
// The two stores and their tables.

// One of the two stores, named as its faults are reported.
struct Side {
  const ovDatabase& db;
  std::string label;
  const ovPODR& reader() const { return *db.reader(); }
};

// Runs `read`, which reads from `side` alone; a fault it meets names the store and the table.
template <class Read>
decltype(auto) guarded(const Side& side, std::string_view table, Read&& read) {
  try {
    return read();
  } catch (const ovException& e) {
    std::string where = side.label + ": ";
    if (!table.empty()) where += "table " + std::string(table) + ": ";
    throw ovException(where + e.message());
  }
}

struct IndexView {
  ovName8 name;
  ovTable rows;
  std::vector<Column> columns;  // "$record" first when the index is sound
  bool hasRecord = false;
};

struct TableView {
  ovTable rows;
  std::vector<Column> columns;
  std::vector<IndexView> indices;
};

TableView viewOf(const ovTable& table) {
  TableView v{table, columnsOf(table.rowType()), {}};
  for (const ovTable& index : table.indices()) {
    IndexView& i =
        v.indices.emplace_back(IndexView{index.name(), index, columnsOf(index.rowType())});
    i.hasRecord = !i.columns.empty() && i.columns[0].name == kRecordField &&
                  i.columns[0].shape == ValueShape::kNumber;
  }
  return v;
}

// The first member or index named `name`; of two with one name the first counts.
const Column* findColumn(const std::vector<Column>& columns, const ovName8& name) {
  for (const Column& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}
const IndexView* findIndex(const std::vector<IndexView>& indices, const ovName8& name) {
  for (const IndexView& i : indices) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

IndexChange::Fields indexFields(const IndexView& index) {
  IndexChange::Fields out;
  for (std::size_t i = index.hasRecord ? 1 : 0; i < index.columns.size(); ++i) {
    out.emplace_back(index.columns[i].name.text(), index.columns[i].type.text());
  }
  return out;
}

std::vector<FieldChange> fieldChanges(const TableView& o, const TableView& n) {
  std::vector<FieldChange> out;
  for (const Column& c : o.columns) {
    if (findColumn(o.columns, c.name) != &c) continue;
    const Column* other = findColumn(n.columns, c.name);
    if (other == nullptr) {
      out.push_back({std::string(c.name.text()), std::string(c.type.text()), {}});
    } else if (!(other->type == c.type)) {
      out.push_back({std::string(c.name.text()), std::string(c.type.text()),
                     std::string(other->type.text())});
    }
  }
  for (const Column& c : n.columns) {
    if (findColumn(n.columns, c.name) == &c && findColumn(o.columns, c.name) == nullptr)
      out.push_back({std::string(c.name.text()), {}, std::string(c.type.text())});
  }
  return out;
}

std::vector<IndexChange> indexChanges(const TableView& o, const TableView& n) {
  std::vector<IndexChange> out;
  for (const IndexView& i : o.indices) {
    if (findIndex(o.indices, i.name) != &i) continue;
    const IndexView* other = findIndex(n.indices, i.name);
    IndexChange change{std::string(i.name.text()), indexFields(i), {}, true, other != nullptr};
    if (other != nullptr) change.newFields = indexFields(*other);
    if (other == nullptr || change.oldFields != change.newFields) out.push_back(std::move(change));
  }
  for (const IndexView& i : n.indices) {
    if (findIndex(n.indices, i.name) == &i && findIndex(o.indices, i.name) == nullptr)
      out.push_back({std::string(i.name.text()), {}, indexFields(i), false, true});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Choosing the key.

// What one walk over neighbouring index rows found: the leading key fields the rows are sorted
// by, and the most leading fields two neighbouring rows had equal. The rows are unique by their
// first `prefix` key fields exactly when `equal` < `prefix`.
struct KeyScan {
  uint32_t prefix;
  uint32_t equal = 0;
  bool unique() const { return equal < prefix; }
};

// Walks the rows of `index` in order, starting from its first `prefix` key fields. Sorted by
// several fields, the rows are sorted by any leading part of them, so a pair out of order at
// field p leaves the fields before p as the key; `prefix` only shrinks and one walk suffices.
// With `stopAtDuplicate` it ends at the first pair of equal keys (the index is not unique).
KeyScan scanKeys(const ovPODR& r, const IndexView& index, uint32_t prefix, bool stopAtDuplicate) {
  KeyScan scan{prefix};
  const uint32_t rows = index.rows.rowCount();
  const uint64_t base = index.rows.rowsAddress();
  const uint64_t stride = index.rows.rowSize();
  const std::span<const Column> keys(index.columns.data() + 1, prefix);
  std::vector<DiffValue> previous(prefix), current(prefix);
  for (uint32_t p = 0; p < prefix && rows > 0; ++p)
    previous[p] = readValue(r, base, keys[p]);
  for (uint32_t i = 1; i < rows && scan.prefix > 0; ++i) {
    const uint64_t row = base + i * stride;
    uint32_t p = 0;
    int order = 0;
    for (; p < scan.prefix; ++p) {
      current[p] = readValue(r, row, keys[p]);
      if ((order = compareValues(previous[p], current[p])) != 0) break;
    }
    if (order > 0) scan.prefix = p;
    scan.equal = std::max(scan.equal, p);
    if (stopAtDuplicate && !scan.unique()) break;
    // The fields after the first difference are read too, for the comparison with the next row.
    for (uint32_t q = p + 1; q < scan.prefix; ++q)
      current[q] = readValue(r, row, keys[q]);
    std::swap(previous, current);
  }
  return scan;
}

struct KeyChoice {
  const IndexView* oldIndex = nullptr;  // none: rows by position
  const IndexView* newIndex = nullptr;
  uint32_t prefix = 0;
  bool unique = false;
};

// The first index, in the old store's order, that both stores hold with the same leading key
// fields and whose keys are unique in both; failing that, the first such index whose rows are
// sorted by at least one field in both; failing that, none.
KeyChoice chooseKey(const Side& oldSide, const TableView& o, const Side& newSide,
                    const TableView& n, std::string_view table) {
  struct Candidate {
    const IndexView* o;
    const IndexView* n;
    uint32_t fields;  // leading fields after "$record" alike in both
  };
  std::vector<Candidate> candidates;
  for (const IndexView& oi : o.indices) {
    const IndexView* ni = findIndex(n.indices, oi.name);
    if (findIndex(o.indices, oi.name) != &oi || ni == nullptr) continue;
    // An index that does not stand for every row of its table cannot match the rows.
    if (!oi.hasRecord || !ni->hasRecord || oi.rows.rowCount() != o.rows.rowCount() ||
        ni->rows.rowCount() != n.rows.rowCount()) {
      continue;
    }
    uint32_t fields = 0;
    while (fields + 1 < oi.columns.size() && fields + 1 < ni->columns.size()) {
      const Column& a = oi.columns[fields + 1];
      const Column& b = ni->columns[fields + 1];
      if (!(a.name == b.name) || !(a.type == b.type) || a.shape != b.shape || !isKeyShape(a.shape))
        break;
      ++fields;
    }
    if (fields > 0) candidates.push_back({&oi, ni, fields});
  }
  const auto scan = [&](const Side& side, const IndexView& index, uint32_t prefix, bool stop) {
    return guarded(side, table, [&] { return scanKeys(side.reader(), index, prefix, stop); });
  };
  for (const Candidate& c : candidates) {
    const KeyScan so = scan(oldSide, *c.o, c.fields, true);
    if (!so.unique()) continue;
    const KeyScan sn = scan(newSide, *c.n, so.prefix, true);
    if (sn.unique() && so.equal < sn.prefix) return {c.o, c.n, sn.prefix, true};
  }
  for (const Candidate& c : candidates) {
    const KeyScan so = scan(oldSide, *c.o, c.fields, false);
    if (so.prefix == 0) continue;
    const KeyScan sn = scan(newSide, *c.n, so.prefix, false);
    if (sn.prefix > 0) return {c.o, c.n, sn.prefix, false};
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Walking the rows.

// The fields both stores' rows have under one name, compared row by row. Members without inline
// bytes hold nothing to compare (and would let a damaged type make a row of endless members).
struct FieldPair {
  const Column* o;
  const Column* n;
};

std::vector<FieldPair> fieldPairs(const TableView& o, const TableView& n) {
  std::vector<FieldPair> out;
  for (const Column& c : o.columns) {
    const Column* other = findColumn(n.columns, c.name);
    if (findColumn(o.columns, c.name) == &c && other != nullptr && c.size > 0 && other->size > 0)
      out.push_back({&c, other});
  }
  return out;
}

// One store's side of the walk over a table: its rows, and a cursor over the chosen index that
// stands at a run of index rows with equal keys. `fields` are this store's columns of the field
// pairs, in pair order.
class Cursor {
 public:
  Cursor(const Side& side, std::string_view table, const TableView& view, const IndexView* index,
         uint32_t prefix, bool unique, std::vector<const Column*> fields)
      : side_(side),
        table_(table),
        view_(view),
        index_(index),
        unique_(unique),
        fields_(std::move(fields)),
        key_(prefix),
        next_(prefix) {
    for (uint32_t p = 0; index_ != nullptr && p < prefix; ++p)
      keyColumns_.push_back(&index_->columns[p + 1]);
  }

  uint32_t rowCount() const { return view_.rows.rowCount(); }

  // The values of the paired fields of table row `row`, into `out`.
  void readRow(uint32_t row, std::vector<DiffValue>& out) const {
    guarded(side_, table_, [&] {
      const ovPODR& r = side_.reader();
      const uint64_t at = rowAddress(row);
      out.resize(fields_.size());
      for (std::size_t i = 0; i < fields_.size(); ++i)
        out[i] = readValue(r, at, *fields_[i]);
    });
  }
  // Starts loading the values of the table row some rows after `row`, for a walk by position.
  void prefetchAfter(uint32_t row) const {
    if (uint64_t{row} + kAhead < rowCount()) prefetchValues(rowAddress(row + kAhead), fields_);
  }

  // Index walk: the run [at, end) of index rows whose keys equal key().
  void start() {
    at_ = 0;
    prefetched_ = 0;
    if (index_ != nullptr && indexRows() > 0) {
      prefetchIndex();
      readKey(0, key_);
      findRunEnd();
    }
  }
  bool done() const { return at_ >= indexRows(); }
  uint32_t at() const { return at_; }
  uint32_t end() const { return end_; }
  std::span<const DiffValue> key() const { return key_; }
  void advance() {
    at_ = end_;
    if (done()) return;
    prefetchIndex();
    if (nextRead_) {
      std::swap(key_, next_);
    } else {
      readKey(at_, key_);
    }
    findRunEnd();
  }
  // The table row that index row `i` stands for.
  uint32_t recordOf(uint32_t i) const {
    return guarded(side_, table_, [&] {
      const ovPODR& r = side_.reader();
      const uint64_t at = indexAddress(i);
      const uint32_t row = index_->columns[0].wide ? r.u32(at) : r.u16(at);
      if (row >= rowCount()) throw ovException("is out of bounds in");
      return row;
    });
  }

 private:
  // How far ahead of the walk rows are loaded. The index rows come in key order, so the table
  // rows and value blocks they lead to are spread over the file; loading them some rows ahead
  // lets many loads overlap instead of the walk waiting for each. Index row at + 2 * kAhead:
  // its key's blocks and its table row; index row at + kAhead: the blocks of that table row,
  // whose offsets have arrived by then.
  static constexpr uint32_t kAhead = 16;

  uint32_t indexRows() const { return index_ == nullptr ? 0 : index_->rows.rowCount(); }
  uint64_t indexAddress(uint32_t i) const {
    return index_->rows.rowsAddress() + uint64_t{i} * index_->rows.rowSize();
  }
  uint64_t rowAddress(uint32_t row) const {
    return view_.rows.rowsAddress() + uint64_t{row} * view_.rows.rowSize();
  }

  // Hints for the values of `columns` in the row at `row`; never raises, never reads outside
  // the file.
  void prefetchValues(uint64_t row, std::span<const Column* const> columns) const {
    const ovPODR& r = side_.reader();
    for (const Column* c : columns) {
      if (c->shape == ValueShape::kNumber || c->shape == ValueShape::kChar ||
          c->shape == ValueShape::kOther) {
        continue;
      }
      const uint64_t at = row + c->offset;
      if (!r.contains(at, 4)) continue;
      if (const uint32_t block = r.u32(at); block != 0)
        hint(r, uint64_t{block} + layout::kCountedCount);
    }
  }
  // The table row of index row `i` when it can be read without a fault.
  bool peekRecord(uint32_t i, uint32_t& row) const {
    const ovPODR& r = side_.reader();
    const uint64_t at = indexAddress(i);
    if (!r.contains(at, 4)) return false;
    row = index_->columns[0].wide ? r.u32(at) : r.u16(at);
    return row < rowCount();
  }
  void prefetchIndex() {
    const ovPODR& r = side_.reader();
    const uint32_t until = std::min<uint64_t>(indexRows(), uint64_t{at_} + 2 * kAhead);
    for (; prefetched_ < until; ++prefetched_) {
      const uint32_t far = prefetched_;
      uint32_t row = 0;
      prefetchValues(indexAddress(far), keyColumns_);
      if (peekRecord(far, row)) hint(r, rowAddress(row));
      if (far >= kAhead && peekRecord(far - kAhead, row)) prefetchValues(rowAddress(row), fields_);
    }
  }
  void readKey(uint32_t i, std::vector<DiffValue>& out) const {
    guarded(side_, table_, [&] {
      const ovPODR& r = side_.reader();
      const uint64_t at = indexAddress(i);
      for (std::size_t p = 0; p < out.size(); ++p)
        out[p] = readValue(r, at, index_->columns[p + 1]);
    });
  }

  void findRunEnd() {
    end_ = at_ + 1;
    nextRead_ = false;
    if (unique_) return;
    while (end_ < indexRows()) {
      readKey(end_, next_);
      nextRead_ = true;
      if (compareKeys(next_, key_) != 0) return;
      ++end_;
      nextRead_ = false;
    }
  }

  const Side& side_;
  std::string_view table_;
  const TableView& view_;
  const IndexView* index_;
  bool unique_;
  std::vector<const Column*> fields_;
  std::vector<const Column*> keyColumns_;
  uint32_t at_ = 0;
  uint32_t end_ = 0;
  uint32_t prefetched_ = 0;  // index rows below it have been hinted
  std::vector<DiffValue> key_;
  std::vector<DiffValue> next_;  // the key of index row end_, when nextRead_
  bool nextRead_ = false;
};

// Compares the rows of one table both stores hold and reports the differences.
class RowWalk {
 public:
  RowWalk(Cursor& o, Cursor& n, std::vector<FieldPair> pairs, std::vector<ovName8> keyNames,
          DiffReport& report)
      : old_(o),
        new_(n),
        pairs_(std::move(pairs)),
        keyNames_(std::move(keyNames)),
        report_(report) {}

  RowCounts byIndex() {
    old_.start();
    new_.start();
    while (!old_.done() || !new_.done()) {
      const int order = old_.done() ? 1 : (new_.done() ? -1 : compareKeys(old_.key(), new_.key()));
      if (order < 0) {
        for (uint32_t i = old_.at(); i < old_.end(); ++i)
          removed(old_.key(), old_.recordOf(i));
        old_.advance();
      } else if (order > 0) {
        for (uint32_t j = new_.at(); j < new_.end(); ++j)
          added(new_.key(), new_.recordOf(j));
        new_.advance();
      } else {
        matchRuns();
        old_.advance();
        new_.advance();
      }
    }
    return counts_;
  }

  RowCounts byPosition() {
    const uint32_t common = std::min(old_.rowCount(), new_.rowCount());
    for (uint32_t r = 0; r < common; ++r) {
      old_.prefetchAfter(r);
      new_.prefetchAfter(r);
      compare({}, r, r);
    }
    for (uint32_t r = common; r < old_.rowCount(); ++r)
      removed({}, r);
    for (uint32_t r = common; r < new_.rowCount(); ++r)
      added({}, r);
    return counts_;
  }

 private:
  RowKey keyOf(std::span<const DiffValue> values) const {
    if (values.empty()) return {};
    return {keyNames_, values};
  }
  void added(std::span<const DiffValue> key, uint32_t row) {
    ++counts_.added;
    report_.rowAdded(keyOf(key), row);
  }
  void removed(std::span<const DiffValue> key, uint32_t row) {
    ++counts_.removed;
    report_.rowRemoved(keyOf(key), row);
  }
  // Compares two rows taken to be one; reports them when their fields differ.
  void compare(std::span<const DiffValue> key, uint32_t oldRow, uint32_t newRow) {
    old_.readRow(oldRow, oldValues_);
    new_.readRow(newRow, newValues_);
    differences_.clear();
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (!sameValue(oldValues_[i], newValues_[i]))
        differences_.push_back({pairs_[i].o->name, oldValues_[i], newValues_[i]});
    }
    if (differences_.empty()) return;
    ++counts_.changed;
    report_.rowChanged(keyOf(key), oldRow, newRow, differences_);
  }

  // Rows of one key in both stores. Alone on both sides they are one row; otherwise rows of equal
  // content pair up, the rows left over pair in index order as changed rows, and the surplus of
  // one side is added or removed.
  void matchRuns() {
    if (old_.end() - old_.at() == 1 && new_.end() - new_.at() == 1) {
      compare(old_.key(), old_.recordOf(old_.at()), new_.recordOf(new_.at()));
      return;
    }
    collectRun(old_, oldRun_);
    collectRun(new_, newRun_);
    const auto byHash = [](const RunRow& a, const RunRow& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.order < b.order;
    };
    std::sort(oldRun_.begin(), oldRun_.end(), byHash);
    std::sort(newRun_.begin(), newRun_.end(), byHash);
    std::size_t j = 0;
    for (RunRow& a : oldRun_) {
      // Paired rows are passed for good, so that a long run of identical rows pairs in one pass.
      while (j < newRun_.size() && (newRun_[j].hash < a.hash || newRun_[j].paired))
        ++j;
      // Among the new rows of this hash, the first unpaired one of equal content.
      for (std::size_t k = j; k < newRun_.size() && newRun_[k].hash == a.hash; ++k) {
        if (newRun_[k].paired || !sameRows(a.row, newRun_[k].row)) continue;
        a.paired = newRun_[k].paired = true;
        break;
      }
    }
    const auto byOrder = [](const RunRow& a, const RunRow& b) { return a.order < b.order; };
    std::sort(oldRun_.begin(), oldRun_.end(), byOrder);
    std::sort(newRun_.begin(), newRun_.end(), byOrder);
    std::erase_if(oldRun_, [](const RunRow& r) { return r.paired; });
    std::erase_if(newRun_, [](const RunRow& r) { return r.paired; });
    const std::size_t both = std::min(oldRun_.size(), newRun_.size());
    for (std::size_t i = 0; i < both; ++i)
      compare(old_.key(), oldRun_[i].row, newRun_[i].row);
    for (std::size_t i = both; i < oldRun_.size(); ++i)
      removed(old_.key(), oldRun_[i].row);
    for (std::size_t i = both; i < newRun_.size(); ++i)
      added(new_.key(), newRun_[i].row);
  }

  struct RunRow {
    uint64_t hash;
    uint32_t row;
    uint32_t order;
    bool paired;
  };

  void collectRun(const Cursor& c, std::vector<RunRow>& out) {
    out.clear();
    for (uint32_t i = c.at(); i < c.end(); ++i) {
      const uint32_t row = c.recordOf(i);
      c.readRow(row, oldValues_);
      out.push_back({hashValues(oldValues_), row, i, false});
    }
  }

  bool sameRows(uint32_t oldRow, uint32_t newRow) {
    old_.readRow(oldRow, oldValues_);
    new_.readRow(newRow, newValues_);
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (!sameValue(oldValues_[i], newValues_[i])) return false;
    }
    return true;
  }

  Cursor& old_;
  Cursor& new_;
  std::vector<FieldPair> pairs_;
  std::vector<ovName8> keyNames_;
  DiffReport& report_;
  RowCounts counts_;
  std::vector<DiffValue> oldValues_;
  std::vector<DiffValue> newValues_;
  std::vector<FieldDifference> differences_;
  std::vector<RunRow> oldRun_;
  std::vector<RunRow> newRun_;
};

// Compares one table both stores hold; true when it differs.
bool diffTable(const Side& oldSide, const ovTable& oldTable, const Side& newSide,
               const ovTable& newTable, std::string_view name, DiffReport& report) {
  const TableView o = guarded(oldSide, name, [&] { return viewOf(oldTable); });
  const TableView n = guarded(newSide, name, [&] { return viewOf(newTable); });
  const KeyChoice key = chooseKey(oldSide, o, newSide, n, name);

  TableStart start{std::string(name),  o.rows.rowCount(),  n.rows.rowCount(),
                   fieldChanges(o, n), indexChanges(o, n), {}};
  std::vector<ovName8> keyNames;
  if (key.oldIndex != nullptr) {
    start.key.index = key.oldIndex->name.text();
    start.key.unique = key.unique;
    for (uint32_t p = 0; p < key.prefix; ++p) {
      keyNames.push_back(key.oldIndex->columns[p + 1].name);
      start.key.fields.emplace_back(keyNames.back().text());
    }
  }
  report.tableStart(start);

  std::vector<FieldPair> pairs = fieldPairs(o, n);
  std::vector<const Column*> oldFields, newFields;
  for (const FieldPair& p : pairs) {
    oldFields.push_back(p.o);
    newFields.push_back(p.n);
  }
  Cursor oc(oldSide, name, o, key.oldIndex, key.prefix, key.unique, std::move(oldFields));
  Cursor nc(newSide, name, n, key.newIndex, key.prefix, key.unique, std::move(newFields));
  RowWalk walk(oc, nc, std::move(pairs), std::move(keyNames), report);
  const RowCounts counts = key.oldIndex != nullptr ? walk.byIndex() : walk.byPosition();
  report.tableEnd(counts);
  return counts.any() || !start.fields.empty() || !start.indices.empty();
}

}  // namespace

bool writeDiff(const ovDatabase& oldStore, const ovDatabase& newStore, const DiffOptions& options,
               std::ostream& out) {
  const Side oldSide{oldStore, options.oldLabel.empty() ? "old" : options.oldLabel};
  const Side newSide{newStore, options.newLabel.empty() ? "new" : options.newLabel};
  const std::unique_ptr<DiffReport> report = options.format == DiffFormat::kJson
                                                 ? makeJsonReport(out)
                                                 : makeSummaryReport(out, options.sampleRows);
  report->stores({oldSide.label, oldStore.releaseDate()}, {newSide.label, newStore.releaseDate()});
  const bool releaseDiffers = !(oldStore.releaseDate() == newStore.releaseDate());

  const ovTableDirectory oldTables =
      guarded(oldSide, {}, [&] { return oldStore.tableDirectory(); });
  const ovTableDirectory newTables =
      guarded(newSide, {}, [&] { return newStore.tableDirectory(); });
  uint64_t differing = 0;
  // Both directories are in one order (ovName8::NumberOrder): a merge of the two.
  auto o = oldTables.begin();
  auto n = newTables.begin();
  constexpr ovName8::NumberOrder before{};
  while (o != oldTables.end() || n != newTables.end()) {
    if (n == newTables.end() || (o != oldTables.end() && before(o->first, n->first))) {
      report->tableRemoved(o->first.text(), o->second.rowCount());
      ++differing;
      ++o;
    } else if (o == oldTables.end() || before(n->first, o->first)) {
      report->tableAdded(n->first.text(), n->second.rowCount());
      ++differing;
      ++n;
    } else {
      if (diffTable(oldSide, o->second, newSide, n->second, o->first.text(), *report)) ++differing;
      ++o;
      ++n;
    }
  }
  report->finish(releaseDiffers, differing);
  return releaseDiffers || differing != 0;
}

}  // namespace Quorvel_v4::storewriter
