// ovDerivedCache: values computed from a store once and kept while it is open.
//
// The store never changes while it is open, so what is derived from it (a sample of an index's
// keys for fast searches, counts a list needs, parsed settings) can be computed on first use and
// reused by every request after. Each value sits under a key naming what it is and where it comes
// from; values never change once stored. The database's reader owns one cache, which goes with
// it when the database closes. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <tuple>

namespace Quorvel_v4 {

class ovDerivedCache {
 public:
  // What a value is (`kind`, a string literal naming the kind of value, told apart by its address
  // so that a look-up never compares texts) and what it is made from (three numbers the kind
  // gives a meaning to, typically file offsets). Each kind is named in one place of the code.
  struct Key {
    const char* kind;
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
    friend bool operator<(const Key& x, const Key& y) {
      if (x.kind != y.kind) return std::less<const char*>()(x.kind, y.kind);
      return std::tie(x.a, x.b, x.c) < std::tie(y.a, y.b, y.c);
    }
  };

  // The value under `key`; made with `make()` (which returns a T) on first use. `make` runs outside
  // the lock, so a slow first computation holds up no other thread; two threads that race make
  // equal values and the first one stored wins. What `make` raises reaches the caller, and nothing
  // is stored.
  template <class T, class Make>
  std::shared_ptr<const T> get(const Key& key, Make&& make) {
    {
      std::shared_lock guard(lock_);
      if (auto it = values_.find(key); it != values_.end()) {
        return std::static_pointer_cast<const T>(it->second);
      }
    }
    std::shared_ptr<const void> made = std::make_shared<const T>(make());
    std::unique_lock guard(lock_);
    return std::static_pointer_cast<const T>(values_.emplace(key, std::move(made)).first->second);
  }

 private:
  std::shared_mutex lock_;  // shared by look-ups, which are nearly all of its use
  std::map<Key, std::shared_ptr<const void>> values_;
};

}  // namespace Quorvel_v4
