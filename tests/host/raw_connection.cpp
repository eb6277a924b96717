/*
 * Buffers bytes read from one socket and cuts them into HTTP answers: `readAnswer` alternates
 * `takeAnswer` on the buffer with `receive`, which polls until the caller's deadline and appends
 * what arrives or marks the connection closed. `received_` and `closed_` are shared by both paths,
 * and leftover bytes stay for the next call. Moves hand over the descriptor and leave -1 behind,
 * so only one object ever closes it.
 */
#include "raw_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <thread>
#include <utility>

#include "http_client.h"

namespace Quorvel_v4::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Fills `answer` from the front of `bytes` and removes what it used; false while the answer
// is not whole. `closed` says that no more bytes will come, which ends a body without a length.
bool takeAnswer(std::string& bytes, bool closed, RawAnswer& answer) {
  // Nothing is parsed until the whole head has arrived.
  const std::size_t headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  RawAnswer parsed;
  // "HTTP/1.1 200 ..."; anything else in the status line leaves the status at 0.
  if (bytes.starts_with("HTTP/") && headEnd >= 12 && bytes[8] == ' ') {
    int status = 0;
    // Reads the three digits after "HTTP/1.1 ", e.g. "404" gives 4, 40, 404; it stops at a
    // non-digit, so "2x0" gives 2.
    for (std::size_t i = 9; i < 12 && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i)
      status = status * 10 + (bytes[i] - '0');
    parsed.status = status;
  }
  parsed.headers = headerFields(bytes, headEnd);
  const std::size_t bodyStart = headEnd + 4;
  std::size_t length = 0;
  if (const auto declared = parsed.headers.find("content-length");
      declared != parsed.headers.end()) {
    const std::string& text = declared->second;
    // A Content-Length that does not start with digits counts as 0, so the answer is taken with an
    // empty body.
    if (std::from_chars(text.data(), text.data() + text.size(), length).ec != std::errc()) {
      length = 0;
    }
  } else if (parsed.status >= 200 && parsed.status != 204 && parsed.status != 304) {
    // No length: the body runs to the end of the connection.
    if (!closed) return false;
    // With the connection closed, every buffered byte after the head is the body.
    length = bytes.size() - bodyStart;
  }
  if (bytes.size() - bodyStart < length) return false;
  parsed.body = bytes.substr(bodyStart, length);
  // Only this answer's bytes are erased, so a second answer already read stays for the next call.
  bytes.erase(0, bodyStart + length);
  answer = std::move(parsed);
  return true;
}

}  // namespace

RawConnection::RawConnection(const std::string& address) : fd_(connectTo(address)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      received_(std::move(other.received_)),
      closed_(other.closed_) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left at -1 so that its destructor does not close the descriptor now held here.
    fd_ = std::exchange(other.fd_, -1);
    received_ = std::move(other.received_);
    closed_ = other.closed_;
  }
  return *this;
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::sendSlowly(std::string_view bytes, std::chrono::milliseconds gap) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Checking before each byte lets a test see that the daemon answered or closed partway
    // through.
    if (peerSpoke() || !send(bytes.substr(i, 1))) return false;
    if (i + 1 < bytes.size()) std::this_thread::sleep_for(gap);
  }
  return true;
}

void RawConnection::closeWriting() {
  ::shutdown(fd_, SHUT_WR);
}

bool RawConnection::peerSpoke() const {
  // POLLRDHUP also reports a peer close, and a zero timeout keeps this from waiting.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool RawConnection::receive(Clock::time_point until) {
  if (closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  pollfd p{fd_, POLLIN, 0};
  // Time left is rounded down to milliseconds, so under 1 ms counts as expired; a poll error reads
  // as a timeout too.
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[16384];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // A reset counts as a close: either way the daemon is done with this connection.
  if (n <= 0) {
    closed_ = true;
  } else {
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

RawAnswer RawConnection::readAnswer(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  RawAnswer answer;
  for (;;) {
    if (takeAnswer(received_, closed_, answer)) return answer;
    // Checked after `takeAnswer`, so a body that ends at the close is still returned.
    if (closed_) {
      answer.closed = true;
      return answer;
    }
    if (!receive(until)) {
      answer.timedOut = true;
      return answer;
    }
  }
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!closed_) {
    if (!receive(until)) return false;
    // Bytes sent while waiting for the close are dropped so the buffer does not grow.
    received_.clear();
  }
  return true;
}

}  // namespace Quorvel_v4::testing
