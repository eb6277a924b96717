#include "store/map_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "store/memory_map.h"
#include "store/podr.h"
#include "support/ov_exception.h"

namespace Quorvel_v4::mapcache {
namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

struct Entry {
  std::shared_ptr<ovMemoryMap> map;
  std::shared_ptr<ovPODR> reader;
  uint32_t shares = 0;
};

struct Cache {
  std::mutex lock;
  std::map<FileIdentity, Entry> entries;
};

Cache& cache() {
  // Constructed on first use and never destroyed, so databases closed during static destruction
  // still find it.
  static Cache* instance = new Cache;
  return *instance;
}

// Closes a descriptor unless ownership was handed on.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::shared_ptr<ovMemoryMap> acquire(const ovString& path, std::shared_ptr<ovPODR>& reader) {
  // The file is opened before the lock is taken: a missing or slow file never holds up another
  // thread opening a different store.
  Descriptor file;
  struct stat st {};
  file.fd = openRegularFile(path, true, &st);
  const FileIdentity id{st.st_dev, st.st_ino};

  Cache& c = cache();
  std::lock_guard guard(c.lock);
  if (auto it = c.entries.find(id); it != c.entries.end()) {
    ++it->second.shares;
    reader = it->second.reader;
    return it->second.map;
  }
  auto map = std::make_shared<ovMemoryMap>();
  map->openDescriptor(file.fd, 0);
  file.fd = -1;  // the map owns it now
  reader = std::make_shared<ovPODR_memory>(*map);
  c.entries.emplace(id, Entry{map, reader, 1});
  return map;
}

void release(const std::shared_ptr<ovMemoryMap>& map) {
  if (!map) return;
  Cache& c = cache();
  // Unmapped after the lock is released, the reader first.
  std::shared_ptr<ovMemoryMap> last;
  std::shared_ptr<ovPODR> lastReader;
  {
    std::lock_guard guard(c.lock);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->second.map != map) continue;
      if (--it->second.shares == 0) {
        last = std::move(it->second.map);
        lastReader = std::move(it->second.reader);
        c.entries.erase(it);
      }
      break;
    }
  }
}

uint32_t shareCount(const ovString& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  auto it = c.entries.find(FileIdentity{st.st_dev, st.st_ino});
  return it == c.entries.end() ? 0 : it->second.shares;
}

std::size_t mappingCount() {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  return c.entries.size();
}

}  // namespace Quorvel_v4::mapcache
