// JwtReplayCache: the token identifiers (`jti`) of the client JWTs accepted lately, so that a
// token seen once is refused when it comes again within its lifetime.
//
// An identifier is remembered per issuer until the time given with it (the token's expiry plus
// the clock skew allowed; a token past it is refused for its age anyway). The cache holds at most
// `capacity` identifiers: when it is full of ones that have not expired, a new token is refused
// (`kFull`) rather than an old identifier forgotten, since forgetting one would let its token be
// replayed. Times are seconds since the epoch, given by the caller. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace Quorvel_v4 {

class JwtReplayCache {
 public:
  enum class Outcome { kFresh, kReplayed, kFull };

  explicit JwtReplayCache(std::size_t capacity) : capacity_(capacity) {}

  // Remembers `jti` of `issuer` until `forgetAt` unless it is remembered already; identifiers
  // whose time is past `now` are dropped first.
  Outcome remember(std::string_view issuer, std::string_view jti, std::int64_t forgetAt,
                   std::int64_t now);

  std::size_t size() const;

 private:
  using Key = std::pair<std::string, std::string>;  // issuer, jti

  void dropExpired(std::int64_t now);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<Key, std::int64_t> forgetAt_;
  std::set<std::pair<std::int64_t, Key>> byTime_;  // the same entries, soonest first
};

}  // namespace Quorvel_v4
