/*
 * Runs the in-memory FHIR test server as a node child process and learns where it listens. The
 * constructor forks, wires a pipe to the child's stdin, a second pipe to its stdout and a
 * temporary log file to its stderr, then blocks in waitForPort until the server prints a line with
 * its port and base URL, waiting at most 60 s. The log is read only to explain a failed start.
 * stop, called by the destructor and by a failed constructor, kills and reaps the child and
 * removes the log.
 */
#include "host/fhir_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace Quorvel_v4::testing {
namespace {

// Reading the FHIR definitions (some megabytes of JSON) takes seconds on a busy machine.
constexpr std::chrono::seconds kLongestStart{60};

std::string interopDir() {
  return QUORVEL_INTEROP_DIR;
}

}  // namespace

// Reports in why what is missing: the node program, or the installed FHIR router package under the
// interop node_modules.
bool FhirServerProcess::available(std::string& why) {
  if (std::string(QUORVEL_NODE).empty()) {
    why = "node was not found when the build was configured";
    return false;
  }
  if (!std::filesystem::exists(interopDir() + "/node_modules/@medplum/fhir-router")) {
    why = "tests/interop/node_modules is not installed (scripts/setup installs it)";
    return false;
  }
  return true;
}

std::string FhirServerProcess::defaultBundle() {
  return interopDir() + "/showcase-patient.json";
}

FhirServerProcess::FhirServerProcess(const std::string& token,
                                     const std::vector<std::string>& options,
                                     const std::string& bundle) {
  // mkstemp replaces the six X characters in place, so the array must be writable; the resulting
  // name is kept for log() and for removal in stop().
  char pattern[] = "/tmp/fhir-server-test-XXXXXX";
  const int logFd = ::mkstemp(pattern);
  if (logFd < 0) throw std::runtime_error("mkstemp failed");
  logPath_ = pattern;
  std::vector<std::string> argvText = {
      QUORVEL_NODE, interopDir() + "/fhir_server.mjs", "--bundle", bundle, "--token", token};
  argvText.insert(argvText.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : argvText)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // O_CLOEXEC keeps these pipe ends from leaking into other programs. dup2 does not carry the flag
  // over, so the child's descriptors 0, 1 and 2 survive execv.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, a failed execv ends it with exit code 127. The parent then sees its stdout close
  // and waitForPort throws with the log.
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(logFd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(logFd);
  ::close(in[0]);
  ::close(out[1]);
  // The write end of stdin is held open until stop() closes it.
  input_ = in[1];
  // If startup fails, stop() kills the child and removes the log. The log text is already in the
  // exception, because waitForPort reads it before throwing.
  try {
    waitForPort(out[0]);
  } catch (...) {
    ::close(out[0]);
    stop();
    throw;
  }
  ::close(out[0]);
}

void FhirServerProcess::waitForPort(int out) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + kLongestStart;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{out, POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
        (n = ::read(out, buffer, sizeof buffer)) <= 0) {
      throw std::runtime_error("the FHIR server did not start: " + log());
    }
    line.append(buffer, static_cast<std::size_t>(n));
  }
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"x("port":(\d+),"base":"([^"]+)")x")))
    throw std::runtime_error("the FHIR server printed no port: " + line);
  port_ = std::stoi(m[1]);
  base_ = m[2];
}

FhirServerProcess::~FhirServerProcess() {
  stop();
}

// Resets every field after acting on it, so a second call does nothing. SIGKILL followed by
// waitpid leaves no zombie process behind.
void FhirServerProcess::stop() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (!logPath_.empty()) std::filesystem::remove(logPath_);
  logPath_.clear();
}

std::string FhirServerProcess::log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace Quorvel_v4::testing
