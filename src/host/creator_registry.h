// CreatorRegistry: the daemon's creators, each under an identifier of its own, so that HTTP
// clients can address a creator and its servers by URL.
//
// A creator lives from `add` until `remove`; callers that found it keep it alive (shared
// ownership) until they let go. Identifiers are random braced UUID texts and are matched exactly.
// Safe to use from several threads; methods never throw except `add`, which raises ovException
// when no identifier can be made.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "host/quorvel_creator.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class CreatorRegistry {
 public:
  // `policy` is shared by every creator made here (null: none); `maxCreators` bounds how many
  // live at once (0: no limit).
  explicit CreatorRegistry(std::shared_ptr<ServerPolicy> policy = nullptr,
                           std::size_t maxCreators = 0);

  // A new creator with an empty table; returns its identifier, or nothing when the limit on
  // creators is reached.
  std::optional<ovString> add();
  // The creator named `id`, or null.
  std::shared_ptr<QuorvelCreator> find(std::string_view id) const;
  // Forgets the creator named `id` (its table lets go of its servers once no caller holds it);
  // false when there was none.
  bool remove(std::string_view id);

  // Creators, and servers in their tables: what keeps an activated daemon running.
  std::size_t creatorCount() const;
  std::size_t serverCount() const;

 private:
  const std::shared_ptr<ServerPolicy> policy_;
  const std::size_t maxCreators_;
  mutable std::mutex lock_;
  std::map<ovString, std::shared_ptr<QuorvelCreator>, std::less<>> creators_;
};

}  // namespace Quorvel_v4
