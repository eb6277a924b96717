/*
 * Stores issued cards by uuid and keeps their insertion order in a queue, so the oldest are
 * evicted first; both methods take the same mutex.
 */
#include "cds/issued_cards.h"

namespace Quorvel_v4 {

void ovIssuedCards::remember(std::vector<IssuedCard> cards) {
  const std::lock_guard lock(mutex_);
  for (IssuedCard& card : cards) {
    std::string uuid = card.uuid;
    // A duplicate uuid keeps its first card and its place in the order.
    if (!byUuid_.emplace(uuid, std::move(card)).second) continue;
    order_.push_back(std::move(uuid));
    while (order_.size() > capacity_) {
      byUuid_.erase(order_.front());
      order_.pop_front();
    }
  }
}

std::optional<IssuedCard> ovIssuedCards::find(std::string_view uuid) const {
  const std::lock_guard lock(mutex_);
  const auto it = byUuid_.find(std::string(uuid));
  if (it == byUuid_.end()) return std::nullopt;
  return it->second;
}

}  // namespace Quorvel_v4
