/*
 * Maps random identifiers to shared creators under one mutex that is held only for map work;
 * creators are built, asked for server counts and finally released outside that lock.
 */
#include "host/creator_registry.h"

#include <vector>

#include "support/random_uuid.h"

namespace Quorvel_v4 {

CreatorRegistry::CreatorRegistry(std::shared_ptr<ServerPolicy> policy, std::size_t maxCreators)
    : policy_(std::move(policy)), maxCreators_(maxCreators) {}

std::optional<ovString> CreatorRegistry::add() {
  auto creator = std::make_shared<QuorvelCreator>(policy_);
  // Draws identifiers until one is not yet in the map, and checks the limit again under the lock
  // on every pass.
  for (;;) {
    ovString id = randomUuidText();
    const std::lock_guard guard(lock_);
    if (maxCreators_ != 0 && creators_.size() >= maxCreators_) return std::nullopt;
    if (creators_.emplace(id, creator).second) return id;
  }
}

std::shared_ptr<QuorvelCreator> CreatorRegistry::find(std::string_view id) const {
  const std::lock_guard guard(lock_);
  const auto it = creators_.find(id);
  return it == creators_.end() ? nullptr : it->second;
}

bool CreatorRegistry::remove(std::string_view id) {
  std::shared_ptr<QuorvelCreator> removed;
  {
    const std::lock_guard guard(lock_);
    const auto it = creators_.find(id);
    if (it == creators_.end()) return false;
    // Moving the pointer into a local delays the creator's release until after the guard's scope
    // ends.
    removed = std::move(it->second);
    creators_.erase(it);
  }
  // Servers close here, outside the registry's lock, when nobody else holds the creator.
  return true;
}

std::size_t CreatorRegistry::creatorCount() const {
  const std::lock_guard guard(lock_);
  return creators_.size();
}

std::size_t CreatorRegistry::serverCount() const {
  // Copies the pointers under the lock, then sums the counts unlocked, so the total is a snapshot.
  std::vector<std::shared_ptr<QuorvelCreator>> creators;
  {
    const std::lock_guard guard(lock_);
    for (const auto& [id, creator] : creators_)
      creators.push_back(creator);
  }
  std::size_t count = 0;
  for (const auto& creator : creators)
    count += creator->serverCount();
  return count;
}

}  // namespace Quorvel_v4
