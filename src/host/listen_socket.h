// ListenSocket: the daemon's listening socket, opened from an address text or inherited from
// the service manager (socket activation), and what kind of address it listens on.
//
// Address texts: "HOST:PORT" (a name or an IPv4 address), "[IPv6]:PORT", or "unix:PATH". A Unix
// socket path that is in use by a live listener is refused; a stale socket file is replaced, and
// the file is removed again when the socket is closed. The object owns its descriptor (closed on
// destruction; it can be moved out of a function, not copied or reassigned). Opening failures raise
// ovException naming the reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/ov_exception.h"

namespace Quorvel_v4 {

class ListenSocket {
 public:
  // The address reaches beyond this machine and only local ones were allowed (the caller says
  // why: host/listen_rule.h).
  class NotLocalError : public ovException {
   public:
    explicit NotLocalError(const std::string& address)
        : ovException("listening on " + address + " reaches beyond this machine") {}
  };

  // Opens, binds and listens. Raises ovException; NotLocalError, before listening, when
  // `onlyLocal` and the address is neither loopback nor a Unix socket.
  static ListenSocket open(std::string_view address, bool onlyLocal);

  // The socket passed by socket activation (LISTEN_PID naming this process, LISTEN_FDS at
  // least 1: descriptor 3), or nothing when this process was not started that way. The
  // variables are removed from the environment so that child processes do not inherit them.
  // Raises ovException when the passed descriptor is not a listening stream socket.
  static std::optional<ListenSocket> activated();

  ListenSocket(ListenSocket&& other) noexcept;
  ListenSocket& operator=(ListenSocket&& other) = delete;
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;
  ~ListenSocket();

  int fd() const { return fd_; }
  // Only this machine can connect: a loopback address or a Unix socket.
  bool isLocal() const { return local_; }
  // Whether connections are TCP (so that small answers should not wait for more data).
  bool isTcp() const { return tcp_; }
  // The bound address as an address text (with the actual port when 0 was asked for).
  const std::string& address() const { return address_; }

  // Gives up ownership of the descriptor (which stays open), e.g. to hand it to a server that
  // closes it itself. The socket file of a Unix socket is still removed on destruction.
  int release();

 private:
  explicit ListenSocket(int fd, std::string unlinkPath = {});
  void describe();

  int fd_ = -1;
  bool local_ = false;
  bool tcp_ = false;
  std::string address_;
  std::string unlinkPath_;
};

}  // namespace Quorvel_v4
