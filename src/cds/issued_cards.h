// ovIssuedCards: the cards the CDS Hooks service gave out lately, by uuid, so that feedback on a
// card can be counted by its kind, filed under its drugs, and its accepted suggestions checked
// against those the card offered. It holds at most `capacity` cards and forgets the oldest
// first; feedback on a card it no longer holds (or from before a restart) is filed under the
// kind "unknown". Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cds/card_writer.h"

namespace Quorvel_v4 {

class ovIssuedCards {
 public:
  explicit ovIssuedCards(std::size_t capacity = 200000) : capacity_(capacity) {}

  void remember(std::vector<IssuedCard> cards);
  std::optional<IssuedCard> find(std::string_view uuid) const;

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, IssuedCard> byUuid_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace Quorvel_v4
