// ovDatabase: one opened store file.
//
// Opening maps the file read-only through the process-wide map cache (store/map_cache.h), so every
// engine that opens the same file shares one mapping, then finds the two header nodes: the release
// date and the tables node. Nothing else is read until a table is asked for.
//
// Failures raise ovException with fixed texts ending in "in" (or the map's "[errno]" texts);
// after a failure the object is empty. Move-only; handles made from it stay valid until it is
// closed or destroyed. Reads need no lock; open and close may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "store/derived_cache.h"
#include "store/name8.h"
#include "store/podr.h"
#include "store/table.h"
#include "store/value.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class ovMemoryMap;

struct ReleaseDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  friend bool operator==(const ReleaseDate&, const ReleaseDate&) = default;
};

class ovDatabase {
 public:
  ovDatabase();
  ~ovDatabase();
  ovDatabase(ovDatabase&& other) noexcept;
  ovDatabase& operator=(ovDatabase&& other) noexcept;
  ovDatabase(const ovDatabase&) = delete;
  ovDatabase& operator=(const ovDatabase&) = delete;

  // Opens and checks the store at `path`. Raises the map's errors, then
  // "unable to find release date in" and "unable to find tables in" (in that order).
  void openDatabase(const ovString& path);
  // Opens a store image held in memory by the caller, who keeps it alive and unchanged until the
  // database is closed. No mapping and no cache are involved (tools and tests).
  void openMemory(std::span<const unsigned char> bytes);
  // Releases this database's share of the mapping; the object is empty afterwards.
  void closeDatabase();
  bool isOpen() const { return reader_ != nullptr; }

  // The absolute, lexically normal form of the path it was opened with.
  const ovString& path() const { return path_; }
  ReleaseDate releaseDate() const { return release_; }
  // The value of "database.tables": a counted array of table descriptors.
  const ovValue& tablesNode() const { return tables_; }
  const ovPODR* reader() const { return reader_.get(); }
  // The value under `key` derived from this store, made by `make` on first use and kept while
  // the store is open (store/derived_cache.h), by any database of the same file; with no store
  // open, made afresh at each call.
  template <class T, class Make>
  std::shared_ptr<const T> derived(const ovDerivedCache::Key& key, Make&& make) const {
    if (reader_ == nullptr) return std::make_shared<const T>(make());
    return reader_->derived().get<T>(key, std::forward<Make>(make));
  }

  // All tables, built afresh on each call; of two tables with one name the later one wins.
  ovTableDirectory tableDirectory() const;
  // The table `name` (found through an index of the table names read once per open store);
  // ovException "table not found in" when absent.
  ovTable table(const ovName8& name) const;
  // The same, or nothing (for optional tables).
  std::optional<ovTable> findTable(const ovName8& name) const;

  // The "@DATA" node whose qualified name is `namespaceName`.`nodeName` (the namespace at top
  // level); the empty value when the chain has none. The first match in chain order wins.
  ovValue findNode(std::string_view namespaceName, std::string_view nodeName) const;

 private:
  void readHeader();

  struct TableIndex;

  ovString path_;
  std::shared_ptr<ovMemoryMap> map_;
  // Shared by every database open on the same file (store/map_cache.h).
  std::shared_ptr<ovPODR> reader_;
  std::unique_ptr<TableIndex> tableIndex_;
  ReleaseDate release_;
  ovValue tables_;
};

}  // namespace Quorvel_v4
