// quorveld as a child process for tests: started with options, or the way socket activation
// starts it (a listening socket as descriptor 3 and LISTEN_PID/LISTEN_FDS naming the child).
// Its standard error goes to a temporary file, from which the listening address is read. The
// destructor kills a daemon that is still running and removes the file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Quorvel_v4::testing {

// A socket listening on an ephemeral port of 127.0.0.1, as socket activation hands one over:
// its descriptor (-1 when it could not be made), and its port in `port`.
int loopbackListener(int& port);

class DaemonProcess {
 public:
  // Starts `program` with `args` and waits until it logs that it listens.
  DaemonProcess(const std::string& program, const std::vector<std::string>& args);
  // Starts `program -embedding` with `listenFd` passed as an activated socket; does not wait.
  DaemonProcess(const std::string& program, int listenFd);
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // "127.0.0.1:PORT" or "unix:PATH", as the daemon logged it.
  const std::string& address() const { return address_; }

  // Sends `signal` and waits for the exit code (-1 when killed by a signal).
  int stop(int signal);
  // Sends `signal` and returns at once; waitForExit tells when it has ended.
  void signal(int signal);
  // The exit code once the daemon has exited by itself within `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  // Everything it wrote to standard error so far.
  std::string log() const;

 private:
  void spawn(const std::string& program, const std::vector<std::string>& args, int listenFd);

  pid_t pid_ = -1;
  std::string logPath_;
  std::string address_;
};

}  // namespace Quorvel_v4::testing
