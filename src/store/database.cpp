#include "store/database.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "store/layout.h"
#include "store/map_cache.h"
#include "store/memory_map.h"

namespace Quorvel_v4 {
namespace {

const ovName8 kDataKind{layout::kKindData};
const ovName8 kNameMember{"name"};

ovString absolutePath(const ovString& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return full.lexically_normal().string();
}

// Reads a small unsigned member of the release struct, `width` bytes wide; a missing member
// reads as 0.
uint32_t releaseMember(const ovValue& release, const char* name, unsigned width) {
  const ovValue m = release.member(ovName8(name));
  if (!m.isValid()) return 0;
  return width == 2 ? m.reader()->u16(m.address()) : m.reader()->u8(m.address());
}

}  // namespace

// The tables by name, read once per open store, so that a look-up is a binary search over ready
// tables instead of a walk over every descriptor. Of two descriptors with one name the later one
// is kept, as in the directory. A table whose descriptor is damaged is kept as its descriptor
// alone, so that only a look-up of that table raises.
struct ovDatabase::TableIndex {
  struct Entry {
    uint64_t key;  // the name as a number, the order of the index
    ovName8 name;
    ovValue descriptor;
    std::optional<ovTable> table;
    std::unique_ptr<ovTableIndices> indices;  // at a fixed address: the table points at it
  };
  std::once_flag built;
  std::vector<Entry> byName;

  void build(const ovValue& tables) {
    const uint32_t count = tables.countedSize();
    std::vector<Entry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const ovValue descriptor = tables.countedElement(i);
      const ovValue n = descriptor.member(kNameMember);
      if (n.isValid()) {
        const ovName8 name = n.reader()->name(n.address());
        entries.push_back({name.asNumber(), name, descriptor, {}, nullptr});
      }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& x, const Entry& y) { return x.key < y.key; });
    byName.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
      Entry& kept = byName.emplace_back(std::move(entries[i]));
      try {
        kept.table.emplace(kept.descriptor);
      } catch (const ovException&) {
        continue;
      }
      kept.indices = std::make_unique<ovTableIndices>();
      try {
        for (const ovTable& index : kept.table->indices()) {
          kept.indices->byName.emplace_back(index.name(), index);
        }
        kept.indices->complete = true;
      } catch (const ovException&) {
        kept.indices->byName.clear();
      }
      kept.table->indices_ = kept.indices.get();
    }
  }
};

ovDatabase::ovDatabase() = default;

ovDatabase::~ovDatabase() {
  closeDatabase();
}

ovDatabase::ovDatabase(ovDatabase&& other) noexcept
    : path_(std::move(other.path_)),
      map_(std::move(other.map_)),
      reader_(std::move(other.reader_)),
      tableIndex_(std::move(other.tableIndex_)),
      release_(other.release_),
      tables_(other.tables_) {
  other.release_ = {};
  other.tables_ = {};
}

ovDatabase& ovDatabase::operator=(ovDatabase&& other) noexcept {
  if (this != &other) {
    closeDatabase();
    path_ = std::move(other.path_);
    map_ = std::move(other.map_);
    reader_ = std::move(other.reader_);
    tableIndex_ = std::move(other.tableIndex_);
    release_ = other.release_;
    tables_ = other.tables_;
    other.release_ = {};
    other.tables_ = {};
  }
  return *this;
}

void ovDatabase::openDatabase(const ovString& path) {
  closeDatabase();
  std::shared_ptr<ovPODR> reader;
  auto map = mapcache::acquire(path, reader);
  path_ = absolutePath(path);
  map_ = std::move(map);
  reader_ = std::move(reader);
  tableIndex_ = std::make_unique<TableIndex>();
  try {
    readHeader();
  } catch (...) {
    closeDatabase();
    throw;
  }
}

void ovDatabase::openMemory(std::span<const unsigned char> bytes) {
  closeDatabase();
  reader_ = std::make_unique<ovPODR_memory>(bytes.data(), bytes.size());
  tableIndex_ = std::make_unique<TableIndex>();
  try {
    readHeader();
  } catch (...) {
    closeDatabase();
    throw;
  }
}

void ovDatabase::readHeader() {
  const ovValue release = findNode(layout::kHeaderNamespace, layout::kReleaseNode);
  if (!release.isValid()) throw ovException("unable to find release date in");
  release_.year = static_cast<uint16_t>(releaseMember(release, "year", 2));
  release_.month = static_cast<uint8_t>(releaseMember(release, "month", 1));
  release_.day = static_cast<uint8_t>(releaseMember(release, "day", 1));

  tables_ = findNode(layout::kHeaderNamespace, layout::kTablesNode);
  if (!tables_.isValid()) throw ovException("unable to find tables in");
}

void ovDatabase::closeDatabase() {
  tableIndex_.reset();
  reader_.reset();
  if (map_) {
    mapcache::release(map_);
    map_.reset();
  }
  path_.clear();
  release_ = {};
  tables_ = {};
}

ovValue ovDatabase::findNode(std::string_view namespaceName, std::string_view nodeName) const {
  if (!reader_) return {};
  const ovPODR& r = *reader_;
  const ovName8 wantedNode(nodeName);
  const ovName8 wantedSpace(namespaceName);
  // Every entry is at least 16 bytes long, so a chain with more links than that is a loop.
  const uint64_t maxEntries = r.size() / layout::kEntryBody + 1;
  uint64_t entry = 0;
  for (uint64_t steps = 0;; ++steps) {
    if (steps > maxEntries) ovPODR::corrupt();
    entry = r.u32(entry + layout::kLinkOffset);
    if (entry == 0) return {};
    if (r.name(entry + layout::kKindOffset) != kDataKind) continue;
    const uint64_t body = entry + layout::kEntryBody;
    if (r.name(body + layout::kNodeName) != wantedNode) continue;
    const uint32_t space = r.u32(body + layout::kNodeNamespace);
    if (space == 0 || r.name(uint64_t{space} + layout::kNamespaceName) != wantedSpace ||
        r.u32(uint64_t{space} + layout::kNamespaceParent) != 0) {
      continue;
    }
    return {static_cast<uint32_t>(body),
            reader_.get(),
            kDataKind,
            r.u32(body + layout::kNodeBlock),
            0,
            ovType(r.u32(body + layout::kNodeType), reader_.get())};
  }
}

ovTableDirectory ovDatabase::tableDirectory() const {
  ovTableDirectory directory;
  const uint32_t count = tables_.countedSize();
  for (uint32_t i = 0; i < count; ++i) {
    ovTable table(tables_.countedElement(i));
    // A later descriptor with the same name replaces the earlier one.
    directory.insert_or_assign(table.name(), table);
  }
  return directory;
}

std::optional<ovTable> ovDatabase::findTable(const ovName8& name) const {
  if (!reader_) return std::nullopt;
  // Built on first use rather than at open, which reads nothing but the header nodes.
  std::call_once(tableIndex_->built, [this] { tableIndex_->build(tables_); });
  const auto& byName = tableIndex_->byName;
  const uint64_t wanted = name.asNumber();
  const auto it =
      std::lower_bound(byName.begin(), byName.end(), wanted,
                       [](const TableIndex::Entry& e, uint64_t key) { return e.key < key; });
  if (it == byName.end() || it->key != wanted) return std::nullopt;
  if (it->table) return *it->table;
  return ovTable(it->descriptor);  // raises what the damaged descriptor raises
}

ovTable ovDatabase::table(const ovName8& name) const {
  if (auto found = findTable(name)) return *found;
  throw ovException("table not found in");
}

}  // namespace Quorvel_v4
