/*
 * Builds a server by running Initialize through a RequestEngine, then serves XML and image
 * requests on that engine one at a time. Each request first fixes its bounds (deadline and limits)
 * under the settings lock, then waits for the engine lock no later than that deadline, and answers
 * engineBusy when the lock is not obtained. The engine writes into local documents that reach the
 * caller only after it returns. The answered helper then turns an exceeded bound into the timedOut
 * or overRequestLimit flag.
 */
#include "host/quorvel_server.h"

#include "engine/request_engine.h"

namespace Quorvel_v4 {

std::shared_ptr<QuorvelServer> QuorvelServer::create(std::string_view request, const ovString& guid,
                                                     ovString& response, const FileGate& gate,
                                                     bool* refused) {
  // Cleared first, so a success, or a failure other than InitializeError, never reports a refusal
  // left over from an earlier call.
  if (refused != nullptr) *refused = false;
  try {
    auto engine = std::make_unique<RequestEngine>(request, guid, response, gate);
    // Plain new because the constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<QuorvelServer>(new QuorvelServer(std::move(engine), guid));
  } catch (const InitializeError& error) {
    // The engine has already written the failure into the response.
    if (refused != nullptr) *refused = error.refused();
    return nullptr;
  } catch (...) {
    // Anything else (memory, the parser) leaves no response of the engine's own; what it may
    // have written half-way is not an answer.
    response.clear();
    return nullptr;
  }
}

QuorvelServer::QuorvelServer(std::unique_ptr<RequestEngine> engine, ovString guid)
    : engine_(std::move(engine)), guid_(std::move(guid)) {}

QuorvelServer::~QuorvelServer() = default;

std::unique_lock<std::timed_mutex> QuorvelServer::acquireEngine(Clock::time_point deadline) {
  std::unique_lock lock(engineLock_, std::defer_lock);
  // Without a deadline the wait is unbounded. Otherwise a passed deadline leaves the returned lock
  // owning nothing, which callers check with owns_lock.
  if (deadline == kNoDeadline) {
    lock.lock();
  } else {
    (void)lock.try_lock_until(deadline);
  }
  return lock;
}

void QuorvelServer::setLimits(const RequestLimits& limits) {
  const std::lock_guard lock(settingsLock_);
  limits_ = limits;
}

void QuorvelServer::setCallTimeout(std::chrono::milliseconds timeout) {
  const std::lock_guard lock(settingsLock_);
  callTimeout_ = timeout;
}

RequestLimits QuorvelServer::limits() const {
  const std::lock_guard lock(settingsLock_);
  return limits_;
}

ovCallBounds QuorvelServer::callBounds(Clock::time_point deadline,
                                       const RequestLimits* limits) const {
  const std::lock_guard lock(settingsLock_);
  // E.g. with callTimeout_ at 500 ms and no deadline, the call ends at now plus 500 ms. A caller's
  // own deadline is kept as given, and a zero timeout leaves kNoDeadline.
  if (deadline == kNoDeadline && callTimeout_.count() > 0) deadline = Clock::now() + callTimeout_;
  return ovCallBounds(limits != nullptr ? *limits : limits_, deadline);
}

namespace {

HostResult answered(const ovCallBounds& bounds, HostResult result) {
  // Only one flag is ever set; a deadline that ended the call takes it over a limit.
  if (bounds.exceeded()) {
    if (bounds.endedBy() == ovBoundExceeded::Kind::kDeadline) {
      result.timedOut = true;
    } else {
      result.overRequestLimit = true;
    }
  }
  return result;
}

}  // namespace

HostResult QuorvelServer::RequestXML(std::string_view request, ovString& resultInformation,
                                     ovString& result, Clock::time_point deadline,
                                     const RequestLimits* limits) {
  const ovCallBounds bounds = callBounds(deadline, limits);
  const std::unique_lock lock = acquireEngine(bounds.deadline());
  if (!lock.owns_lock()) return HostResult::engineBusy();
  try {
    ovString information, answer;
    // Writing into locals keeps the caller's documents untouched when the engine throws.
    engine_->RequestXML(request, &information, &answer, &bounds);
    resultInformation = std::move(information);
    result = std::move(answer);
    return answered(bounds, HostResult::ok());
  } catch (...) {
    return HostResult::failed(kRequestFailedText);
  }
}

HostResult QuorvelServer::RequestBINARY(std::string_view request, ovString& resultInformation,
                                        std::vector<unsigned char>& bytes,
                                        Clock::time_point deadline, const RequestLimits* limits) {
  const ovCallBounds bounds = callBounds(deadline, limits);
  const std::unique_lock lock = acquireEngine(bounds.deadline());
  if (!lock.owns_lock()) return HostResult::engineBusy();
  ovString information;
  try {
    std::vector<unsigned char> image;
    const bool delivered = engine_->RequestBINARY(request, &information, &image, &bounds);
    resultInformation = std::move(information);
    // An undelivered image still passes on the engine's information. Bounds are checked only on
    // this path, so a delivered image carries neither flag.
    if (!delivered) return answered(bounds, HostResult::failed());
    bytes = std::move(image);
    return HostResult::ok();
  } catch (...) {
    // information lives outside the try, so whatever the engine wrote before throwing still
    // reaches the caller.
    resultInformation = std::move(information);
    return HostResult::failed();
  }
}

}  // namespace Quorvel_v4
