// One TCP connection to a daemon under test that sends exactly the bytes it is given: malformed
// requests, requests sent a byte at a time, bodies cut short, half-closed connections. It reads
// answers as they come, one at a time, and tells an answer apart from a connection the daemon
// closed without one. Never throws once connected; every wait is bounded by the caller's limit.
// Movable, so that tests can hold hundreds of idle connections; not for use from two threads.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace Quorvel_v4::testing {

struct RawAnswer {
  int status = 0;                              // 0: no whole answer arrived
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;    // the daemon closed (or reset) the connection before a whole answer
  bool timedOut = false;  // the limit passed with no whole answer and the connection still open
};

class RawConnection {
 public:
  // Connects to "HOST:PORT"; throws std::runtime_error when it cannot.
  explicit RawConnection(const std::string& address);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false when the daemon closed or reset the connection first.
  bool send(std::string_view bytes);
  // Sends `bytes` one byte at a time, `gap` apart; false when the daemon closed the connection
  // or started answering before the last byte went out.
  bool sendSlowly(std::string_view bytes, std::chrono::milliseconds gap);
  // Tells the daemon that nothing more will be sent (a half-close); answers can still arrive.
  void closeWriting();

  // The next answer, read as far as its Content-Length says; waits at most `limit`.
  RawAnswer readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Whether the daemon closes the connection within `limit`; whatever it sends meanwhile is
  // dropped.
  bool closedWithin(std::chrono::milliseconds limit);

 private:
  // Whether the daemon has closed the connection or has something to say, without waiting.
  bool peerSpoke() const;
  // Reads what is there within `until`: false when nothing came in time.
  bool receive(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  std::string received_;  // bytes read and not yet handed out as an answer
  bool closed_ = false;
};

}  // namespace Quorvel_v4::testing
