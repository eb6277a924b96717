/*
 * Runs quorveld as a child process for the host tests and learns where it listens. spawn builds
 * the argument and environment arrays before forking, points the child's standard input and output
 * at /dev/null and its standard error at a temporary log file. For the activation constructor it
 * also places the listening socket on descriptor 3 with LISTEN_PID and LISTEN_FDS set. The option
 * constructor then polls that log for the listening event to read the address. pid_ becomes -1
 * once the child has been reaped, and stop, waitForExit and the destructor check it so that a
 * child is reaped only once.
 */
#include "daemon_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/run_program.h"

// The process environment, copied in spawn so the child inherits everything except the LISTEN_
// variables.
extern char** environ;

namespace Quorvel_v4::testing {
namespace {

// mkstemp creates the file and rewrites the XXXXXX part of `pattern` in place; the file must
// already exist because spawn later opens it without O_CREAT.
std::string temporaryLogPath() {
  char pattern[] = "/tmp/quorveld-test-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

}  // namespace

DaemonProcess::DaemonProcess(const std::string& program, const std::vector<std::string>& args)
    : logPath_(temporaryLogPath()) {
  spawn(program, args, -1);
  // Captures the detail value of the listening event; the whole log is reread every 10 ms for up
  // to 20 s until it appears.
  const std::regex listening(R"x("event":"listening","detail":"([^"]+)")x");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, listening)) {
      address_ = m[1];
      return;
    }
    int status = 0;
    // WNOHANG makes the check non-blocking, so a daemon that exits at start is reported at once
    // with its log; pid_ is cleared because that child is already reaped.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("quorveld exited at start: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("quorveld did not start listening: " + log());
}

// Does not wait for a listening event, so address_ stays empty; callers reach the daemon through
// the port of the socket they passed.
DaemonProcess::DaemonProcess(const std::string& program, int listenFd)
    : logPath_(temporaryLogPath()) {
  spawn(program, {"-embedding"}, listenFd);
}

void DaemonProcess::spawn(const std::string& program, const std::vector<std::string>& args,
                          int listenFd) {
  // Everything the child needs is prepared before fork: between fork and exec a child of a
  // threaded process may only make async-signal-safe calls.
  std::vector<std::string> argvText = {program};
  // argv[0] is the program path, followed by the given arguments.
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    // LISTEN_ variables from the test's own environment are dropped, so the child sees them only
    // when a socket is actually passed.
    if (std::strncmp(*e, "LISTEN_", 7) != 0) envText.emplace_back(*e);
  }
  // The buffer holds the 11-character prefix and the digits written in the child; the pid is
  // unknown until after fork.
  char pidVariable[32] = "LISTEN_PID=";
  char fdsVariable[] = "LISTEN_FDS=1";
  std::vector<char*> envp;
  for (std::string& e : envText)
    envp.push_back(e.data());
  if (listenFd >= 0) {
    envp.push_back(pidVariable);
    envp.push_back(fdsVariable);
  }
  envp.push_back(nullptr);
  // O_CLOEXEC closes these originals at exec; the dup2 copies on descriptors 0 to 2 do not carry
  // the flag and so survive.
  const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0) throw std::runtime_error("cannot open the daemon's files");

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The standard descriptors first: the log or /dev/null may sit on descriptor 3.
    ::dup2(nullFd, 0);
    ::dup2(nullFd, 1);
    ::dup2(logFd, 2);
    if (listenFd >= 0) {
      // The child's own process id, written without allocating.
      char digits[16];
      int n = 0;
      for (pid_t p = ::getpid(); p > 0; p /= 10)
        digits[n++] = static_cast<char>('0' + p % 10);
      char* out = pidVariable + 11;
      while (n > 0)
        *out++ = digits[--n];
      *out = '\0';
      // dup2 onto the same descriptor changes nothing, so a socket already on 3 would keep its
      // close-on-exec flag; clearing the flag keeps it open across exec.
      if (listenFd == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(listenFd, 3);
      }
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(logFd);
  ::close(nullFd);
}

// SIGKILL then waitpid, so a still-running daemon is reaped rather than left behind; the log file
// is removed in every case.
DaemonProcess::~DaemonProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(logPath_.c_str());
}

int DaemonProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A daemon ended by a signal has no exit code, so -1 stands for it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DaemonProcess::signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Polls every 20 ms; nullopt means either still running at `limit` or already reaped earlier.
std::optional<int> DaemonProcess::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::string DaemonProcess::log() const {
  return readFile(logPath_);
}

int loopbackListener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel choose the port, and getsockname reads it back into `address`;
  // any failing step closes the socket and returns -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace Quorvel_v4::testing
