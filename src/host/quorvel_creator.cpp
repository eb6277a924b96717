#include "host/quorvel_creator.h"

#include "support/random_uuid.h"

namespace Quorvel_v4 {

QuorvelCreator::QuorvelCreator(std::shared_ptr<ServerPolicy> policy) : policy_(std::move(policy)) {}

QuorvelCreator::~QuorvelCreator() {
  releasePlaces(servers_.size());
}

bool QuorvelCreator::reservePlace() {
  if (policy_ == nullptr || policy_->maxServers == 0) return true;
  std::size_t taken = policy_->servers.load();
  do {
    if (taken >= policy_->maxServers) return false;
  } while (!policy_->servers.compare_exchange_weak(taken, taken + 1));
  return true;
}

void QuorvelCreator::releasePlaces(std::size_t count) {
  if (policy_ != nullptr && policy_->maxServers != 0) policy_->servers.fetch_sub(count);
}

HostResult QuorvelCreator::CreateServer(std::string_view request, ovString& resultInformation,
                                        ovString& guid, std::shared_ptr<QuorvelServer>& result) {
  // The place is taken before Initialize, so that servers being made at once cannot overshoot
  // the limit together; every way out below that adds nothing to the table gives it back.
  if (!reservePlace()) {
    resultInformation.clear();
    return HostResult::tooManyServers();
  }
  bool placed = false;
  struct Place {
    QuorvelCreator& creator;
    const bool& placed;
    ~Place() {
      if (!placed) creator.releasePlaces(1);
    }
  } place{*this, placed};

  ovString name;
  try {
    name = randomUuidText();
  } catch (...) {
    // Without a name there is no server to make; nothing was initialised, so there is no
    // response either.
    resultInformation.clear();
    return HostResult::failed();
  }
  // Initialize runs outside the lock: it opens a file, and other threads obtaining or releasing
  // servers of this creator need not wait for that. Nobody can ask for the new name before it is
  // in the table.
  ovString response;
  bool refused = false;
  std::shared_ptr<QuorvelServer> server = QuorvelServer::create(
      request, name, response, policy_ != nullptr ? policy_->gate : FileGate(), &refused);
  resultInformation = std::move(response);
  if (server == nullptr) {
    return refused ? HostResult::fileRefused() : HostResult::failed(kInitializeFailedText);
  }
  try {
    const std::lock_guard guard(lock_);
    if (!servers_.emplace(name, server).second) return HostResult::failed(kInitializeFailedText);
  } catch (...) {
    return HostResult::failed(kInitializeFailedText);
  }
  placed = true;
  guid = std::move(name);
  result = std::move(server);
  return HostResult::ok();
}

HostResult QuorvelCreator::ObtainServer(std::string_view guid,
                                        std::shared_ptr<QuorvelServer>& result) const {
  const std::lock_guard guard(lock_);
  const auto it = servers_.find(guid);
  result = it == servers_.end() ? nullptr : it->second;
  return HostResult::ok();
}

HostResult QuorvelCreator::ReleaseServer(std::string_view guid) {
  std::shared_ptr<QuorvelServer> released;
  {
    const std::lock_guard guard(lock_);
    const auto it = servers_.find(guid);
    if (it == servers_.end()) return HostResult::ok();
    released = std::move(it->second);
    servers_.erase(it);
  }
  releasePlaces(1);
  // When the table held the last share, the engine and its stores close here, after the lock is
  // given back.
  return HostResult::ok();
}

std::size_t QuorvelCreator::serverCount() const {
  const std::lock_guard guard(lock_);
  return servers_.size();
}

}  // namespace Quorvel_v4
