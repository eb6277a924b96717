#include "tools/store/store_writer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include "store/key_order.h"
#include "store/layout.h"
#include "store/name8.h"
#include "support/ov_exception.h"
#include "tools/store/atomic_file.h"

namespace Quorvel_v4::storewriter {
namespace {

// Kind name of type entries. The reader skips every entry that is not "@DATA" or "@NAMESPC".
constexpr std::string_view kTypeKind = "@TYPE";
// Progress is reported once per this many rows.
constexpr uint32_t kProgressStep = 1u << 16;

// Type record body: [+0 unused][+4 name][+12 size][+16 word][+20 ...].
constexpr uint32_t kTypeBodyFixed = 20;

// The file being written, addressed by u32 offsets like the format itself: in memory, or
// straight into a file through a shared mapping. Into a file, space is reserved ahead in large
// steps (so a full disk is an error here, not a fault on a later write), and the pages written
// are handed back to the page cache every so often: the kernel writes them out and can reclaim
// them, so the writer's own memory stays flat however large the store grows.
class Output {
 public:
  explicit Output(uint64_t limit) : limit_(std::min<uint64_t>(limit, UINT32_MAX)) {}
  Output(uint64_t limit, int fd) : Output(limit) {
    fd_ = fd;
    // Address space for the largest store at once, so that the mapping never moves; only the
    // pages written take memory.
    mapLength_ = static_cast<std::size_t>(std::max<uint64_t>(limit_, 1));
    void* map = ::mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) fail(errno);
    map_ = static_cast<unsigned char*>(map);
  }
  ~Output() {
    if (map_ != nullptr) ::munmap(map_, mapLength_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Into a file the output needs no reservation: space is reserved in the file as it grows.
  bool intoFile() const { return map_ != nullptr; }
  void reserve(uint64_t n) { memory_.reserve(static_cast<std::size_t>(std::min(n, limit_))); }
  void setContext(std::string context) { context_ = std::move(context); }

  uint32_t size() const { return static_cast<uint32_t>(size_); }
  // Appends `n` zero bytes and returns their offset.
  uint32_t grow(uint64_t n) {
    if (n > limit_ - size_) {
      throw ovException("store too large: more than " + std::to_string(limit_) +
                        " bytes, the most its 32-bit offsets allow (while writing " + context_ +
                        ")");
    }
    const uint32_t at = size();
    size_ += n;
    if (map_ == nullptr) {
      memory_.resize(static_cast<std::size_t>(size_));
      data_ = memory_.data();
    } else {
      if (size_ > reserved_) reserveFile();
      if (size_ - released_ > kReleaseStep) release();
      data_ = map_;
    }
    return at;
  }

  void u8(uint32_t at, uint8_t v) { data_[at] = v; }
  void u16(uint32_t at, uint16_t v) {
    data_[at] = static_cast<unsigned char>(v);
    data_[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  void u32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      data_[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  void name(uint32_t at, const ovName8& n) { std::memcpy(data_ + at, n.data(), 8); }
  void raw(uint32_t at, std::string_view data) {
    if (!data.empty()) std::memcpy(data_ + at, data.data(), data.size());
  }
  // Copies `n` bytes within the output.
  void copy(uint32_t to, uint32_t from, uint32_t n) { std::memmove(data_ + to, data_ + from, n); }

  std::vector<unsigned char> take() { return std::move(memory_); }
  // Into a file: cuts the file to the bytes written.
  void finish() {
    if (map_ != nullptr && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) fail(errno);
  }

 private:
  // Space is reserved in steps of this many bytes, and pages are handed back to the page cache
  // each time this many more have been written.
  static constexpr uint64_t kReserveStep = uint64_t{64} << 20;
  static constexpr uint64_t kReleaseStep = uint64_t{256} << 20;

  [[noreturn]] void fail(int error) const {
    throw ovException("cannot write the store (while writing " + context_ +
                      "): " + std::strerror(error));
  }
  void reserveFile() {
    const uint64_t want = std::min(limit_, std::max(size_, reserved_ + kReserveStep));
    const int error =
        ::posix_fallocate(fd_, static_cast<off_t>(reserved_), static_cast<off_t>(want - reserved_));
    if (error != 0) fail(error);
    reserved_ = want;
  }
  void release() {
    // The mapping is shared, so dropping its pages keeps their contents in the page cache (and
    // the file); the next touch of such a page maps it again.
    ::madvise(map_, static_cast<std::size_t>(size_), MADV_DONTNEED);
    released_ = size_;
  }

  std::vector<unsigned char> memory_;
  unsigned char* data_ = nullptr;
  unsigned char* map_ = nullptr;
  std::size_t mapLength_ = 0;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t reserved_ = 0;
  uint64_t released_ = 0;
  uint64_t limit_;
  std::string context_ = "the store header";
};

struct TypeRef {
  uint32_t ref = 0;   // type reference: entry offset + 8
  uint32_t size = 0;  // inline size of one value
};

struct Member {
  ovName8 name;
  TypeRef type;
};

// A key field of an index as the sort sees it.
struct KeyColumn {
  uint32_t field;
  FieldKind kind;
  // Non-raw text keys: the folded texts of all rows, as (offset, length) into `folded`.
  bool fold = false;
  ovString folded;
  std::vector<std::pair<uint32_t, uint32_t>> spans;

  std::string_view foldedAt(uint32_t row) const {
    return {folded.data() + spans[row].first, spans[row].second};
  }
};

struct IndexPlan {
  const IndexDeclaration* declaration = nullptr;
  std::vector<uint32_t> fields;  // table field positions: the keys, then the carried fields
  std::vector<bool> folds;       // per key: a non-raw text, stored folded
  uint32_t keyCount = 0;
  // A collation index: the "SortKeys" of every table row, which come before `fields` (then only
  // the carried ones) in the index row.
  bool collation = false;
  std::vector<std::string> sortKeys;
  std::vector<uint32_t> memberOffsets;  // offset of each of `fields` within the index row
  uint32_t rowSize = 0;
  TypeRef rows;
};

struct TablePlan {
  const TableDeclaration* declaration = nullptr;
  std::vector<uint32_t> fieldOffsets;
  std::vector<uint32_t> fieldSizes;
  uint32_t rowSize = 0;
  TypeRef rows;
  std::vector<IndexPlan> indices;
};

uint32_t inlineSize(FieldKind kind) {
  switch (kind) {
    case FieldKind::kU16:
      return 2;
    case FieldKind::kCharacter:
      return 1;
    default:
      return 4;  // u32, and the block offset of a counted array
  }
}

// Type names of generated row types: a prefix and five hex digits fill the 8 name bytes.
std::string numberedName(std::string_view prefix, uint32_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(prefix);
  for (int shift = 16; shift >= 0; shift -= 4)
    out += kHex[(n >> shift) & 0xF];
  return out;
}

class Writer {
 public:
  // Into memory, or with `fd` into that file, which must be empty and open for reading and
  // writing.
  Writer(const StoreDeclaration& declaration, const WriteOptions& options, int fd = -1)
      : spec_(declaration),
        options_(options),
        out_(fd < 0 ? Output(options.sizeLimit) : Output(options.sizeLimit, fd)) {}

  void run();
  std::vector<unsigned char> take() { return out_.take(); }
  void finish() { out_.finish(); }

 private:
  // Entries and blocks.
  uint32_t entry(std::string_view kind, uint32_t bodySize);
  uint32_t block(uint64_t dataSize) { return out_.grow(layout::kBlockData + dataSize); }
  uint32_t countedBlock(std::string_view bytes);
  uint32_t identifierBlock(std::string_view bytes);

  // Type records.
  TypeRef typeRecord(std::string_view name, uint32_t size, uint32_t word16, uint32_t extra);
  TypeRef scalarType(std::string_view name, uint32_t size) { return typeRecord(name, size, 0, 0); }
  TypeRef countedType(std::string_view name, TypeRef element) {
    return typeRecord(name, 4, element.ref, 0);
  }
  TypeRef structType(std::string_view name, const std::vector<Member>& members);
  TypeRef fixedArrayType(std::string_view name, TypeRef element, uint64_t count,
                         const std::string& what);
  TypeRef fieldType(FieldKind kind);

  void planTables();
  uint64_t estimateSize() const;
  // Writes the rows, values and index rows of `table`; the blocks of its row array and of the
  // rows of each index come back for the directories.
  void writeTable(TablePlan& table, uint32_t& rowsBlock, std::vector<uint32_t>& indexBlocks);
  // The counted array of the index descriptors of `table` (0 for none).
  uint32_t writeIndexDirectory(const TablePlan& table, const std::vector<uint32_t>& indexBlocks);
  void writeValue(const TablePlan& table, uint32_t rowsBlock, uint32_t row, uint32_t field);
  // The table rows in the order of the index: stable, by the key order of each key in turn.
  std::vector<uint32_t> sortIndex(const TablePlan& table, const IndexPlan& index);
  uint32_t writeIndex(const TablePlan& table, const IndexPlan& index, uint32_t rowsBlock,
                      const std::vector<uint32_t>& order);
  void progress(const std::string& what, uint64_t done, uint64_t total) const {
    if (options_.progress) options_.progress(what, done, total);
  }

  const StoreDeclaration& spec_;
  const WriteOptions& options_;
  Output out_;
  uint32_t lastEntry_ = 0;  // the file head links like an entry
  uint32_t namespaceBody_ = 0;
  uint32_t zeroIdentifier_ = 0;

  TypeRef u16_, u8_, u32_, name_, typedRef_, releaseType_, tablesType_, indexDesc_, indexArray_,
      tableDesc_;
  TypeRef char_, text_, binary_, identifier_;
  std::vector<TablePlan> tables_;
};

uint32_t Writer::entry(std::string_view kind, uint32_t bodySize) {
  const uint32_t at = out_.grow(layout::kEntryBody + uint64_t{bodySize});
  out_.u32(lastEntry_ + layout::kLinkOffset, at);
  out_.name(at + layout::kKindOffset, ovName8(kind));
  lastEntry_ = at;
  return at + layout::kEntryBody;
}

uint32_t Writer::countedBlock(std::string_view bytes) {
  // An empty counted array needs no block: offset 0 reads as zero elements.
  if (bytes.empty()) return 0;
  const uint32_t at = block(4 + uint64_t{bytes.size()});
  out_.u32(at + layout::kCountedCount, static_cast<uint32_t>(bytes.size()));
  out_.raw(at + layout::kCountedElements, bytes);
  return at;
}

uint32_t Writer::identifierBlock(std::string_view bytes) {
  // Identifiers always have their block; the all-zero one ("none") is common enough to share.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) {
    if (zeroIdentifier_ == 0) zeroIdentifier_ = countedBlock(bytes);
    return zeroIdentifier_;
  }
  return countedBlock(bytes);
}

TypeRef Writer::typeRecord(std::string_view name, uint32_t size, uint32_t word16, uint32_t extra) {
  const uint32_t body = entry(kTypeKind, kTypeBodyFixed + extra);
  out_.name(body + layout::kTypeName, ovName8(name));
  out_.u32(body + layout::kTypeSize, size);
  out_.u32(body + layout::kTypeWord16, word16);
  return {body - layout::kTypeBody, size};
}

TypeRef Writer::structType(std::string_view name, const std::vector<Member>& members) {
  uint64_t size = 0;
  for (const Member& m : members)
    size += m.type.size;
  const TypeRef t =
      typeRecord(name, static_cast<uint32_t>(size), static_cast<uint32_t>(members.size()),
                 static_cast<uint32_t>(members.size()) * layout::kMemberRowSize);
  uint32_t row = t.ref + layout::kTypeBody + layout::kTypeWord20;
  for (const Member& m : members) {
    out_.name(row, m.name);
    out_.u32(row + 8, m.type.ref);
    row += layout::kMemberRowSize;
  }
  return t;
}

TypeRef Writer::fixedArrayType(std::string_view name, TypeRef element, uint64_t count,
                               const std::string& what) {
  const uint64_t size = uint64_t{element.size} * count;
  if (size > UINT32_MAX) {
    throw ovException(what + ": its rows take more than 4 GiB, the most a store can hold");
  }
  const TypeRef t = typeRecord(name, static_cast<uint32_t>(size), element.ref, 4);
  out_.u32(t.ref + layout::kTypeBody + layout::kTypeWord20, static_cast<uint32_t>(count));
  return t;
}

TypeRef Writer::fieldType(FieldKind kind) {
  switch (kind) {
    case FieldKind::kU16:
      return u16_;
    case FieldKind::kU32:
      return u32_;
    case FieldKind::kCharacter:
      if (char_.ref == 0) char_ = scalarType(layout::kTypeChar, 1);
      return char_;
    case FieldKind::kText:
      if (text_.ref == 0) text_ = countedType(layout::kTypeText, fieldType(FieldKind::kCharacter));
      return text_;
    case FieldKind::kBytes:
      if (binary_.ref == 0) binary_ = countedType(layout::kTypeBinary, u8_);
      return binary_;
    case FieldKind::kReference:
      if (identifier_.ref == 0) identifier_ = countedType("GUID", u8_);
      return identifier_;
  }
  return {};
}

void Writer::planTables() {
  // Field types first, in order of first use, so that row types only refer back.
  for (const TableDeclaration& t : spec_.tables()) {
    for (const FieldDeclaration& f : t.fields())
      fieldType(f.kind);
  }
  uint32_t rowTypes = 0;
  const auto nextNames = [&](const std::string& what) {
    // Five hex digits number the generated row types.
    if (rowTypes > 0xFFFFF) throw ovException(what + ": too many tables and indices in one store");
    const uint32_t n = rowTypes++;
    return std::make_pair(numberedName("ROW", n), numberedName("ARR", n));
  };
  for (const TableDeclaration& t : spec_.tables()) {
    TablePlan& plan = tables_.emplace_back();
    plan.declaration = &t;
    const std::string what = "table \"" + t.name() + "\"";
    std::vector<Member> members;
    for (const FieldDeclaration& f : t.fields()) {
      plan.fieldOffsets.push_back(plan.rowSize);
      plan.fieldSizes.push_back(inlineSize(f.kind));
      plan.rowSize += inlineSize(f.kind);
      members.push_back({ovName8(f.name), fieldType(f.kind)});
    }
    const auto [rowName, arrayName] = nextNames(what);
    const TypeRef row = structType(rowName, members);
    // One spare element past the last row: the count says rows + 1.
    plan.rows = fixedArrayType(arrayName, row, uint64_t{t.plannedRows()} + 1, what);

    for (const IndexDeclaration& x : t.indices()) {
      IndexPlan& ip = plan.indices.emplace_back();
      ip.declaration = &x;
      const auto isRaw = [&](const std::string& key) {
        return std::any_of(x.raw.begin(), x.raw.end(),
                           [&](const std::string& r) { return ovName8(r) == ovName8(key); });
      };
      std::vector<Member> irow{{ovName8(layout::kRecordField), u32_}};
      ip.rowSize = 4;
      if (!x.sortKeysOf.empty()) {
        ip.collation = true;
        irow.push_back({ovName8(kSortKeysField), fieldType(FieldKind::kText)});
        ip.rowSize += 4;
      }
      for (const std::string& key : x.keys) {
        const uint32_t f = *t.fieldIndex(key);
        ip.fields.push_back(f);
        ip.folds.push_back(t.fields()[f].kind == FieldKind::kText && !isRaw(key));
      }
      ip.keyCount = static_cast<uint32_t>(ip.fields.size());
      for (const std::string& name : x.carry)
        ip.fields.push_back(*t.fieldIndex(name));
      for (uint32_t f : ip.fields) {
        ip.memberOffsets.push_back(ip.rowSize);
        ip.rowSize += plan.fieldSizes[f];
        irow.push_back({ovName8(t.fields()[f].name), fieldType(t.fields()[f].kind)});
      }
      const std::string indexWhat = what + ", index \"" + x.name + "\"";
      const auto [irowName, iarrayName] = nextNames(indexWhat);
      const TypeRef irowType = structType(irowName, irow);
      ip.rows = fixedArrayType(iarrayName, irowType, uint64_t{t.plannedRows()} + 1, indexWhat);
    }
  }
}

uint64_t Writer::estimateSize() const {
  // An upper bound, so that the output is allocated once: every value and every folded key is
  // counted as if it needed its own block. The values of deferred tables and collation keys are
  // not known yet; the output grows for them as they come.
  uint64_t size = uint64_t{out_.size()} + 4096;
  const uint64_t perBlock = layout::kBlockData + 4;
  for (const TablePlan& t : tables_) {
    const uint64_t rows = t.declaration->plannedRows();
    size += perBlock + (rows + 1) * t.rowSize + t.declaration->poolSize();
    for (const FieldDeclaration& f : t.declaration->fields()) {
      if (inlineSize(f.kind) == 4 && f.kind != FieldKind::kU32) size += rows * perBlock;
    }
    size += perBlock + t.indices.size() * 20 + perBlock;
    for (const IndexPlan& x : t.indices) {
      size += perBlock + (rows + 1) * x.rowSize;
      if (x.collation) size += rows * (perBlock + 16);
      if (t.declaration->deferred()) continue;
      for (uint32_t k = 0; k < x.keyCount; ++k) {
        if (!x.folds[k]) continue;
        size += rows * perBlock;
        for (uint32_t r = 0; r < rows; ++r)
          size += t.declaration->bytesAt(r, x.fields[k]).size();
      }
    }
  }
  return size + uint64_t{tables_.size()} * 24;
}

std::vector<uint32_t> Writer::sortIndex(const TablePlan& table, const IndexPlan& index) {
  const TableDeclaration& t = *table.declaration;
  const uint32_t rows = t.rowCount();
  progress("index " + t.name() + "." + index.declaration->name, 0, rows);

  std::vector<KeyColumn> keys;
  for (uint32_t k = 0; k < index.keyCount; ++k) {
    KeyColumn& c = keys.emplace_back();
    c.field = index.fields[k];
    c.kind = t.fields()[c.field].kind;
    c.fold = index.folds[k];
    if (!c.fold) continue;
    c.spans.reserve(rows);
    for (uint32_t r = 0; r < rows; ++r) {
      const std::string_view text = t.bytesAt(r, c.field);
      c.spans.emplace_back(static_cast<uint32_t>(c.folded.size()),
                           static_cast<uint32_t>(text.size()));
      c.folded.append(text);
    }
    // Folding is byte by byte, so folding all texts at once folds each of them.
    keys::foldAscii(c.folded);
  }

  const auto compare = [&](const KeyColumn& c, uint32_t a, uint32_t b) {
    switch (c.kind) {
      case FieldKind::kU16:
      case FieldKind::kU32:
        return keys::compareNumber(t.numberAt(a, c.field), t.numberAt(b, c.field));
      case FieldKind::kCharacter:
        return keys::compareChar(static_cast<signed char>(t.numberAt(a, c.field)),
                                 static_cast<signed char>(t.numberAt(b, c.field)));
      case FieldKind::kReference:
        return keys::compareGuid(
            reinterpret_cast<const unsigned char*>(t.bytesAt(a, c.field).data()),
            reinterpret_cast<const unsigned char*>(t.bytesAt(b, c.field).data()));
      case FieldKind::kText:
        return c.fold ? keys::compareText(c.foldedAt(a), c.foldedAt(b))
                      : keys::compareText(t.bytesAt(a, c.field), t.bytesAt(b, c.field));
      case FieldKind::kBytes:
        break;  // never a key
    }
    return 0;
  };
  std::vector<uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0u);
  if (index.collation) {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return keys::compareText(index.sortKeys[a], index.sortKeys[b]) < 0;
    });
    return order;
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (const KeyColumn& c : keys) {
      if (const int d = compare(c, a, b); d != 0) return d < 0;
    }
    return false;
  });
  return order;
}

uint32_t Writer::writeIndex(const TablePlan& table, const IndexPlan& index, uint32_t rowsBlock,
                            const std::vector<uint32_t>& order) {
  const TableDeclaration& t = *table.declaration;
  const uint32_t rows = t.rowCount();
  const std::string what = "index " + t.name() + "." + index.declaration->name;
  out_.setContext(what);

  ovString folded;
  const uint32_t at = block(uint64_t{index.rowSize} * (uint64_t{rows} + 1));
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t r = order[i];
    const uint32_t row = at + layout::kBlockData + i * index.rowSize;
    const uint32_t source = rowsBlock + layout::kBlockData + r * table.rowSize;
    out_.u32(row, r);
    // Collation keys are the index's own values, written in index order like folded keys.
    if (index.collation) out_.u32(row + 4, countedBlock(index.sortKeys[r]));
    for (uint32_t m = 0; m < index.fields.size(); ++m) {
      const uint32_t f = index.fields[m];
      const uint32_t slot = row + index.memberOffsets[m];
      // Numbers and characters are copied inline; counted arrays share the table row's block.
      out_.copy(slot, source + table.fieldOffsets[f], table.fieldSizes[f]);
      if (m < index.keyCount && index.folds[m]) {
        folded.assign(t.bytesAt(r, f));
        keys::foldAscii(folded);
        // Written in index order, so a search reads neighbouring blocks as it closes in.
        if (folded != t.bytesAt(r, f)) out_.u32(slot, countedBlock(folded));
      }
    }
    if ((i + 1) % kProgressStep == 0) progress(what, i + 1, rows);
  }
  progress(what, rows, rows);
  return at;
}

void Writer::writeValue(const TablePlan& table, uint32_t rowsBlock, uint32_t r, uint32_t f) {
  const TableDeclaration& t = *table.declaration;
  const uint32_t slot = rowsBlock + layout::kBlockData + r * table.rowSize + table.fieldOffsets[f];
  switch (t.fields()[f].kind) {
    case FieldKind::kText:
    case FieldKind::kBytes:
      out_.u32(slot, countedBlock(t.bytesAt(r, f)));
      break;
    case FieldKind::kReference:
      out_.u32(slot, identifierBlock(t.bytesAt(r, f)));
      break;
    case FieldKind::kU16:
      out_.u16(slot, static_cast<uint16_t>(t.numberAt(r, f)));
      break;
    case FieldKind::kU32:
      out_.u32(slot, t.numberAt(r, f));
      break;
    case FieldKind::kCharacter:
      out_.u8(slot, static_cast<uint8_t>(t.numberAt(r, f)));
      break;
  }
}

void Writer::writeTable(TablePlan& table, uint32_t& rowsBlock, std::vector<uint32_t>& indexBlocks) {
  // A deferred table's rows exist only while it is written.
  std::optional<TableDeclaration> materialized;
  const TableDeclaration* declared = table.declaration;
  if (declared->deferred()) {
    progress("rows of table " + declared->name(), 0, declared->plannedRows());
    materialized.emplace(declared->materialize());
    table.declaration = &*materialized;
  }
  const TableDeclaration& t = *table.declaration;
  for (IndexPlan& x : table.indices) {
    if (!x.collation) continue;
    const uint32_t source = *t.fieldIndex(x.declaration->sortKeysOf);
    x.sortKeys.reserve(t.rowCount());
    for (uint32_t r = 0; r < t.rowCount(); ++r)
      x.sortKeys.push_back(x.declaration->sortKey(t.bytesAt(r, source)));
  }
  const uint32_t rows = t.rowCount();
  const uint32_t fields = static_cast<uint32_t>(t.fields().size());
  const std::string what = "table " + t.name();

  std::vector<std::vector<uint32_t>> orders;
  for (const IndexPlan& x : table.indices)
    orders.push_back(sortIndex(table, x));

  // A search over a whole index compares its first key in rows all over the index, and each
  // comparison of a text or an identifier follows the row's block offset. Blocks written in the
  // index's order lie next to each other as the search closes in, where blocks in table order
  // would cost a cache miss (and often a page walk) per step. So the blocks of a field that
  // leads an index are written in the order of the first index it leads.
  std::vector<const std::vector<uint32_t>*> leadOrder(fields, nullptr);
  for (uint32_t x = 0; x < table.indices.size(); ++x) {
    if (table.indices[x].keyCount == 0) continue;  // a collation index leads with its own keys
    const uint32_t f = table.indices[x].fields[0];
    const FieldKind kind = t.fields()[f].kind;
    if ((kind == FieldKind::kText || kind == FieldKind::kReference) && leadOrder[f] == nullptr) {
      leadOrder[f] = &orders[x];
    }
  }

  out_.setContext(what);
  progress(what, 0, rows);
  // The row array first, then the value blocks its rows point at.
  // Rows of a table without fields take no bytes, but readers bound their walks by counting
  // such rows as one byte each; the block gets those bytes so a fieldless table still checks.
  rowsBlock = block(uint64_t{std::max(table.rowSize, 1u)} * (uint64_t{rows} + 1));
  for (uint32_t f = 0; f < fields; ++f) {
    if (leadOrder[f] == nullptr) continue;
    for (uint32_t r : *leadOrder[f])
      writeValue(table, rowsBlock, r, f);
  }
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t f = 0; f < fields; ++f) {
      if (leadOrder[f] == nullptr) writeValue(table, rowsBlock, r, f);
    }
    if ((r + 1) % kProgressStep == 0) progress(what, r + 1, rows);
  }
  progress(what, rows, rows);

  indexBlocks.clear();
  for (uint32_t x = 0; x < table.indices.size(); ++x) {
    indexBlocks.push_back(writeIndex(table, table.indices[x], rowsBlock, orders[x]));
  }
  for (IndexPlan& x : table.indices)
    std::vector<std::string>().swap(x.sortKeys);
  table.declaration = declared;
}

uint32_t Writer::writeIndexDirectory(const TablePlan& table,
                                     const std::vector<uint32_t>& indexBlocks) {
  if (table.indices.empty()) return 0;
  out_.setContext("the index directory of table " + table.declaration->name());
  const uint32_t count = static_cast<uint32_t>(table.indices.size());
  const uint32_t at = block(4 + uint64_t{count} * indexDesc_.size);
  out_.u32(at + layout::kCountedCount, count);
  uint32_t desc = at + layout::kCountedElements;
  for (uint32_t i = 0; i < count; ++i) {
    out_.name(desc, ovName8(table.indices[i].declaration->name));
    out_.u32(desc + 8, 0);
    out_.u32(desc + 12, indexBlocks[i]);
    out_.u32(desc + 16, table.indices[i].rows.ref);
    desc += indexDesc_.size;
  }
  return at;
}

void Writer::run() {
  out_.grow(8);  // the file head: its link word leads to the first entry
  namespaceBody_ = entry(layout::kKindNamespace, layout::kNamespaceSize);
  out_.name(namespaceBody_ + layout::kNamespaceName, ovName8(layout::kHeaderNamespace));

  u16_ = scalarType(layout::kTypeU16, 2);
  u8_ = scalarType("u8", 1);
  releaseType_ = structType(
      "RELDATE", {{ovName8("year"), u16_}, {ovName8("month"), u8_}, {ovName8("day"), u8_}});
  // The element type is filled in below when there are tables; an empty array never reads it.
  tablesType_ = countedType("TABLES", {});
  if (!spec_.tables().empty()) {
    u32_ = scalarType(layout::kTypeU32, 4);
    name_ = scalarType("NAME", 8);
    typedRef_ = scalarType("TREF", layout::kTypedRefSize);
    indexDesc_ = structType("IDXDESC", {{ovName8("name"), name_}, {ovName8("table"), typedRef_}});
    indexArray_ = countedType("IDXARR", indexDesc_);
    tableDesc_ = structType("TABDESC", {{ovName8("name"), name_},
                                        {ovName8("table"), typedRef_},
                                        {ovName8("indices"), indexArray_}});
    out_.u32(tablesType_.ref + layout::kTypeBody + layout::kTypeWord16, tableDesc_.ref);
    planTables();
  }
  if (!out_.intoFile()) out_.reserve(estimateSize());

  const ReleaseDate release = spec_.release();
  const uint32_t releaseBlock = block(releaseType_.size);
  out_.u16(releaseBlock + layout::kBlockData, release.year);
  out_.u8(releaseBlock + layout::kBlockData + 2, release.month);
  out_.u8(releaseBlock + layout::kBlockData + 3, release.day);

  std::vector<std::pair<uint32_t, uint32_t>> written;  // (rows block, indices block) per table
  std::vector<std::vector<uint32_t>> indexBlocks(tables_.size());
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    uint32_t rows = 0;
    writeTable(tables_[i], rows, indexBlocks[i]);
    written.emplace_back(rows, 0);
  }
  // Opening a store reads every table's index descriptors. Written together after the last
  // table, next to the table directory, they lie on a few pages instead of one page per table
  // spread over the whole file.
  for (std::size_t i = 0; i < tables_.size(); ++i)
    written[i].second = writeIndexDirectory(tables_[i], indexBlocks[i]);

  out_.setContext("the table directory");
  uint32_t tablesBlock = 0;
  if (!tables_.empty()) {
    const uint32_t count = static_cast<uint32_t>(tables_.size());
    tablesBlock = block(4 + uint64_t{count} * tableDesc_.size);
    out_.u32(tablesBlock + layout::kCountedCount, count);
    uint32_t desc = tablesBlock + layout::kCountedElements;
    for (uint32_t i = 0; i < count; ++i) {
      out_.name(desc, ovName8(tables_[i].declaration->name()));
      out_.u32(desc + 8, 0);
      out_.u32(desc + 12, written[i].first);
      out_.u32(desc + 16, tables_[i].rows.ref);
      out_.u32(desc + 20, written[i].second);
      desc += tableDesc_.size;
    }
  }
  const uint32_t tablesValue = block(4);
  out_.u32(tablesValue + layout::kBlockData, tablesBlock);

  const auto node = [&](std::string_view name, TypeRef type, uint32_t valueBlock) {
    const uint32_t body = entry(layout::kKindData, layout::kNodeSize);
    out_.u32(body + layout::kNodeNamespace, namespaceBody_);
    out_.name(body + layout::kNodeName, ovName8(name));
    out_.u32(body + layout::kNodeType, type.ref);
    out_.u32(body + layout::kNodeBlock, valueBlock);
  };
  node(layout::kReleaseNode, releaseType_, releaseBlock);
  node(layout::kTablesNode, tablesType_, tablesValue);
}

}  // namespace

std::vector<unsigned char> writeStore(const StoreDeclaration& declaration,
                                      const WriteOptions& options) {
  Writer writer(declaration, options);
  writer.run();
  return writer.take();
}

void writeStoreFile(const StoreDeclaration& declaration, const std::string& path,
                    const WriteOptions& options) {
  AtomicFile file(path);
  {
    Writer writer(declaration, options, file.descriptor());
    writer.run();
    writer.finish();
  }
  file.commit();
}

}  // namespace Quorvel_v4::storewriter
