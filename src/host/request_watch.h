// RequestWatch: cuts off clients that take too long to send a request.
//
// The HTTP library's own timeout counts idleness, so a client that sends a byte every few seconds
// could keep a connection, and a place under the connection limit, for as long as it liked. The
// watch gives each connection a deadline by which its current request must have arrived whole:
// the request timeout, counted from when the connection opened or its previous answer was done. A
// connection past it is answered "408 Request Timeout" and shut down, and the library then closes
// it as it would one whose client went away.
//
// `opened` and `closed` bracket a connection (closed before its descriptor is closed); `arrived`
// says that its request is in and an answer is under way, and is false when the watch has already
// cut it off (the caller must then give up on it); `awaitNext` starts the deadline of the next
// request. All safe to call from any thread; one thread of its own checks the deadlines.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace Quorvel_v4 {

class RequestWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Connection;

  explicit RequestWatch(Clock::duration limit);
  ~RequestWatch();
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  Connection* opened(int fd);
  void closed(Connection* connection);
  bool arrived(Connection* connection);
  void awaitNext(Connection* connection);

 private:
  void watch();

  const Clock::duration limit_;
  std::mutex lock_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::set<Connection*> connections_;
  std::thread thread_;
};

}  // namespace Quorvel_v4
