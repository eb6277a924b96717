/*
 * Turns an address text or an inherited descriptor into a listening ListenSocket and records what
 * it listens on. bindUnix and bindTcp each return a bound descriptor, held by Descriptor until
 * then so that a throw from fail closes it. open wraps the descriptor, runs describe to learn the
 * real address and whether it is local, applies the onlyLocal rule, and only then listens.
 * activated checks the inherited descriptor 3 instead and describes it.
 */
#include "host/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// The first descriptor the service manager passes.
constexpr int kFirstActivatedFd = 3;
// Connections the kernel may queue before the daemon accepts them; the kernel may cap it lower.
constexpr int kBacklog = 1024;

// Passing 0 leaves out the system error text, for failures that set no errno.
[[noreturn]] void fail(const std::string& what, int error = errno) {
  throw ovException(what + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    // An IPv4 loopback address in its IPv6 form.
    return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
  }
  // A Unix socket counts as local; any other family does not.
  return address.ss_family == AF_UNIX;
}

// Owns a descriptor until release, closing it when the function leaves by a throw or moves on to
// another candidate.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int bindUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for a terminating zero in sun_path, which the zeroed address supplies
  // after the memcpy.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    fail("unix socket path is empty or too long", 0);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) fail("cannot create a socket");
  struct stat info {};
  // lstat, so a symbolic link at the path is reported as not a socket instead of being followed.
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) fail(path + " exists and is not a socket", 0);
    // A socket file that nobody listens on is left over from an earlier run.
    Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A successful connect means a live listener; when the probe socket cannot be made, the file
    // is treated as stale and removed.
    if (probe.get() >= 0 &&
        ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fail(path + " is in use by another server", 0);
    }
    ::unlink(path.c_str());
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail("cannot bind " + path);
  }
  return fd.release();
}

// Splits at the closing bracket or the last colon: "[::1]:8080" gives host ::1 and port 8080,
// "localhost:0" gives port 0 (any free port), while ":8080" and "8080" are refused.
int bindTcp(std::string_view text) {
  std::string host;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
      fail("bad listen address '" + std::string(text) + "' (expected [IPv6]:PORT)", 0);
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
      fail("bad listen address '" + std::string(text) + "' (expected HOST:PORT or unix:PATH)", 0);
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The whole port text must be digits no greater than 65535; "80x" leaves end short, and "70000"
  // is too large.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535) {
    fail("bad port in listen address '" + std::string(text) + "'", 0);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is already numeric, so getaddrinfo resolves only the host.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(number);
  if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0) {
    fail("cannot resolve '" + host + "': " + ::gai_strerror(r), 0);
  }
  int lastError = 0;
  // Tries each resolved address in order and keeps the first that binds; when none does, the error
  // of the last failure is reported.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Descriptor fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      lastError = errno;
      continue;
    }
    // SO_REUSEADDR lets a restart bind while connections of the previous run linger in TIME_WAIT;
    // its failure is ignored.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      lastError = errno;
      continue;
    }
    ::freeaddrinfo(found);
    return fd.release();
  }
  ::freeaddrinfo(found);
  fail("cannot bind " + std::string(text), lastError);
}

}  // namespace

ListenSocket ListenSocket::open(std::string_view address, bool onlyLocal) {
  // "unix:/run/q.sock" gives the path /run/q.sock, which also becomes the file removed on
  // destruction; TCP sockets keep no path.
  const bool unix = address.starts_with("unix:");
  const std::string path = unix ? std::string(address.substr(5)) : std::string();
  ListenSocket socket(unix ? bindUnix(path) : bindTcp(address), path);
  socket.describe();
  // Refused while only bound: nothing beyond this machine could connect even for a moment.
  if (onlyLocal && !socket.local_) throw NotLocalError(socket.address_);
  // Listening comes only after the locality check; on a throw the socket's destructor closes the
  // descriptor.
  if (::listen(socket.fd_, kBacklog) != 0) fail("cannot listen on " + std::string(address));
  return socket;
}

std::optional<ListenSocket> ListenSocket::activated() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  if (pid == nullptr || fds == nullptr) return std::nullopt;
  const std::string_view pidText(pid), fdsText(fds);
  long listenPid = 0;
  int count = 0;
  const auto pidParse = std::from_chars(pidText.data(), pidText.data() + pidText.size(), listenPid);
  const auto fdsParse = std::from_chars(fdsText.data(), fdsText.data() + fdsText.size(), count);
  // Computed before the variables are removed, which happens whether or not they name this
  // process.
  const bool forUs = pidParse.ec == std::errc() && listenPid == ::getpid();
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!forUs) return std::nullopt;
  // With LISTEN_FDS 3, descriptor 3 becomes the socket, and 4 and 5 are only marked close-on-exec.
  if (fdsParse.ec != std::errc() || count < 1) fail("socket activation passed no socket", 0);
  // Further sockets are not used; they must not leak into anything this process starts.
  for (int fd = kFirstActivatedFd + 1; fd < kFirstActivatedFd + count; ++fd)
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);

  const int fd = kFirstActivatedFd;
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    fail("the activated descriptor is not a stream socket", 0);
  }
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
    fail("the activated socket is not listening", 0);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // No unlink path is given, so an inherited Unix socket's file is left in place.
  ListenSocket socket(fd);
  socket.describe();
  return socket;
}

ListenSocket::ListenSocket(int fd, std::string unlinkPath)
    : fd_(fd), unlinkPath_(std::move(unlinkPath)) {}

// The moved-from object keeps descriptor -1 and an empty path, so its destructor closes and
// removes nothing.
ListenSocket::ListenSocket(ListenSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      local_(other.local_),
      tcp_(other.tcp_),
      address_(std::move(other.address_)),
      unlinkPath_(std::exchange(other.unlinkPath_, {})) {}

ListenSocket::~ListenSocket() {
  if (fd_ >= 0) ::close(fd_);
  if (!unlinkPath_.empty()) ::unlink(unlinkPath_.c_str());
}

int ListenSocket::release() {
  return std::exchange(fd_, -1);
}

void ListenSocket::describe() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("cannot read the socket's address");
  }
  local_ = isLoopback(address);
  tcp_ = address.ss_family == AF_INET || address.ss_family == AF_INET6;
  char host[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
    address_ = std::string(host) + ":" + std::to_string(ntohs(in.sin_port));
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    address_ = "[" + std::string(host) + "]:" + std::to_string(ntohs(in6.sin6_port));
  } else if (address.ss_family == AF_UNIX) {
    const auto& un = reinterpret_cast<const sockaddr_un&>(address);
    // getsockname's length bounds the path, which need not end in a zero; an unnamed socket gives
    // no path bytes and so an empty path.
    const std::size_t pathLength =
        length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    address_ = "unix:" + std::string(un.sun_path, strnlen(un.sun_path, pathLength));
  } else {
    fail("the socket is neither TCP nor a Unix socket", 0);
  }
}

}  // namespace Quorvel_v4
