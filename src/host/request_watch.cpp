#include "host/request_watch.h"

#include <sys/socket.h>

#include <limits>
#include <string_view>

namespace Quorvel_v4 {
namespace {

using Rep = RequestWatch::Clock::rep;

// A deadline is a time on the steady clock; these two values are states instead.
constexpr Rep kNoDeadline = std::numeric_limits<Rep>::max();
constexpr Rep kCutOff = std::numeric_limits<Rep>::min();

// How often deadlines are checked: a connection is cut off at most this much after its deadline.
constexpr auto kCheckEvery = std::chrono::milliseconds(200);

constexpr std::string_view kTimeoutAnswer =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: application/json\r\n"
    "Content-Length: 29\r\n\r\n{\"error\":\"request too slow\"}\n";

Rep now() {
  return RequestWatch::Clock::now().time_since_epoch().count();
}

}  // namespace

struct RequestWatch::Connection {
  int fd;
  std::atomic<Rep> deadline;
};

RequestWatch::RequestWatch(Clock::duration limit) : limit_(limit) {
  thread_ = std::thread([this] { watch(); });
}

RequestWatch::~RequestWatch() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
  for (Connection* connection : connections_)
    delete connection;
}

RequestWatch::Connection* RequestWatch::opened(int fd) {
  auto* connection = new Connection{fd, now() + limit_.count()};
  const std::lock_guard guard(lock_);
  connections_.insert(connection);
  return connection;
}

void RequestWatch::closed(Connection* connection) {
  if (connection == nullptr) return;
  {
    // Once it is out of the set, the watch never touches its descriptor again.
    const std::lock_guard guard(lock_);
    connections_.erase(connection);
  }
  delete connection;
}

bool RequestWatch::arrived(Connection* connection) {
  if (connection == nullptr) return true;
  Rep deadline = connection->deadline.load();
  do {
    if (deadline == kCutOff) return false;
  } while (!connection->deadline.compare_exchange_weak(deadline, kNoDeadline));
  return true;
}

void RequestWatch::awaitNext(Connection* connection) {
  if (connection == nullptr) return;
  Rep deadline = connection->deadline.load();
  do {
    if (deadline == kCutOff) return;
  } while (!connection->deadline.compare_exchange_weak(deadline, now() + limit_.count()));
}

void RequestWatch::watch() {
  std::unique_lock guard(lock_);
  while (!stop_.wait_for(guard, kCheckEvery, [this] { return stopping_; })) {
    const Rep time = now();
    for (Connection* connection : connections_) {
      Rep deadline = connection->deadline.load();
      if (deadline == kNoDeadline || deadline == kCutOff || deadline > time) continue;
      // Whoever moves the deadline first wins: an answer under way is never written into.
      if (!connection->deadline.compare_exchange_strong(deadline, kCutOff)) continue;
      (void)::send(connection->fd, kTimeoutAnswer.data(), kTimeoutAnswer.size(),
                   MSG_DONTWAIT | MSG_NOSIGNAL);
      ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
}

}  // namespace Quorvel_v4
