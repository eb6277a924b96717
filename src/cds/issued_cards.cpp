#include "cds/issued_cards.h"

namespace Quorvel_v4 {

void ovIssuedCards::remember(const std::vector<IssuedCard>& cards) {
  const std::lock_guard lock(mutex_);
  for (const IssuedCard& card : cards) {
    if (!byUuid_.emplace(card.uuid, card).second) continue;
    order_.push_back(card.uuid);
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
