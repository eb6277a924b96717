/*
 * Keeps each accepted (issuer, jti) pair in two indexes under one mutex: forgetAt_ for lookup, and
 * byTime_ ordered by time, so dropExpired removes from the front until the soonest time is no
 * longer before now.
 */
#include "host/jwt_replay_cache.h"

namespace Quorvel_v4 {

JwtReplayCache::Outcome JwtReplayCache::remember(std::string_view issuer, std::string_view jti,
                                                 std::int64_t forgetAt, std::int64_t now) {
  const std::lock_guard lock(mutex_);
  dropExpired(now);
  Key key{std::string(issuer), std::string(jti)};
  // A duplicate is reported as kReplayed even when the cache is full.
  if (forgetAt_.contains(key)) return Outcome::kReplayed;
  if (forgetAt_.size() >= capacity_) return Outcome::kFull;
  forgetAt_.emplace(key, forgetAt);
  byTime_.emplace(forgetAt, std::move(key));
  return Outcome::kFresh;
}

std::size_t JwtReplayCache::size() const {
  const std::lock_guard lock(mutex_);
  return forgetAt_.size();
}

void JwtReplayCache::dropExpired(std::int64_t now) {
  while (!byTime_.empty() && byTime_.begin()->first < now) {
    forgetAt_.erase(byTime_.begin()->second);
    byTime_.erase(byTime_.begin());
  }
}

}  // namespace Quorvel_v4
