// quorveld: the HTTP daemon over the creator and server objects, the activated server, and the
// registration command line.
//
//   quorveld --listen ADDRESS [...]     run the daemon (long options, see --help)
//   quorveld [--root DIR] /r|/u [/s]    register or unregister with systemd
//   quorveld /h                         the usage message
//   quorveld -embedding                 run as the socket-activated server: take the listening
//                                       socket from the service manager and exit once no object
//                                       is left and no request came for 5000 ms
//
// Information goes to standard output, errors to standard error. Exit codes: 0 done; 1 the
// registration or the server failed; 64 the command line was wrong.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/creator_registry.h"
#include "host/daemon_options.h"
#include "host/http_daemon.h"
#include "host/listen_socket.h"
#include "host/registration.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

using namespace std::chrono_literals;

// How long an activated server stays without objects and requests before it exits, and how
// often it looks.
constexpr auto kIdleShutdown = 5000ms;
constexpr auto kIdleCheck = 1000ms;

// The full path of this executable, for the service unit to start.
std::string executablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string("quorveld") : path.string();
}

// Whether clients beyond this machine must prove who they are: with the access token, or, for
// the CDS Hooks resources, with a trusted client's JWT (the daemon then keeps the others local).
bool hasCredential(const DaemonSettings& settings) {
  return !settings.token.empty() || !settings.cdsClients.clientsFile.empty();
}

// Runs the daemon on `socket` until SIGTERM or SIGINT, or, when `exitWhenIdle`, until it has
// been idle long enough.
int serve(ListenSocket socket, const DaemonSettings& settings, bool exitWhenIdle) {
  const AccessLog events(false);
  if (!socket.isLocal() && !hasCredential(settings)) {
    events.event("refused", "listening on " + socket.address() +
                                " reaches beyond this machine; set an access token (--token) or "
                                "trusted CDS clients (--cds-clients)");
    return kExitFailed;
  }
  if (!socket.isLocal() && settings.dataDirectories.empty()) {
    events.event("refused", "listening on " + socket.address() +
                                " reaches beyond this machine; name the folders clients may open "
                                "data files from (--data-dir)");
    return kExitFailed;
  }
  // Every thread started from here on inherits the blocked signals, so only this thread's wait
  // below sees them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  auto policy = std::make_shared<ServerPolicy>();
  policy->gate = settings.dataDirectories.gate();
  policy->maxServers = settings.maxServers;
  CreatorRegistry creators(policy, settings.maxCreators);
  const std::string address = socket.address();
  std::optional<HttpDaemon> daemon;
  try {
    daemon.emplace(creators, settings, std::move(socket));
  } catch (const ovException& error) {
    events.event("failed", error.message());
    return kExitFailed;
  }
  events.event("listening", address);

  for (;;) {
    timespec wait{};
    wait.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kIdleCheck).count();
    wait.tv_nsec =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kIdleCheck).count() % 1000000000;
    const int signal = ::sigtimedwait(&stops, nullptr, &wait);
    if (signal == SIGTERM || signal == SIGINT) {
      events.event("stopping", signal == SIGTERM ? "SIGTERM" : "SIGINT");
      daemon->shutdown(
          std::chrono::duration_cast<std::chrono::milliseconds>(settings.requestTimeout));
      events.event("stopped");
      return kExitOk;
    }
    if (exitWhenIdle && daemon->inFlight() == 0 && creators.creatorCount() == 0 &&
        creators.serverCount() == 0 &&
        std::chrono::steady_clock::now() - daemon->lastActivity() >= kIdleShutdown) {
      events.event("idle", "no objects and no requests; exiting");
      daemon->shutdown(0ms);
      return kExitOk;
    }
  }
}

int runDaemon(const std::vector<std::string>& args) {
  const DaemonOptions options = parseDaemonOptions(args);
  if (!options.error.empty()) {
    std::cerr << "quorveld: " << options.error << "\nRun 'quorveld --help' for the options.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << daemonHelp();
    return kExitOk;
  }
  try {
    return serve(ListenSocket::open(options.listen, !hasCredential(options.settings)),
                 options.settings, false);
  } catch (const ovException& error) {
    std::cerr << "quorveld: " << error.message() << "\n";
    return kExitFailed;
  }
}

int runActivated() {
  try {
    std::optional<ListenSocket> socket = ListenSocket::activated();
    if (!socket) {
      std::cerr << "quorveld: -embedding runs only under socket activation (LISTEN_PID and "
                   "LISTEN_FDS name no socket for this process)\n";
      return kExitFailed;
    }
    std::string error;
    const DaemonSettings settings = defaultDaemonSettings(&error);
    if (!error.empty()) {
      std::cerr << "quorveld: " << error << "\n";
      return kExitFailed;
    }
    return serve(std::move(*socket), settings, true);
  } catch (const ovException& error) {
    std::cerr << "quorveld: " << error.message() << "\n";
    return kExitFailed;
  }
}

int runRegistration(const CommandDecision& decision, const std::filesystem::path& root) {
  const bool doRegister = decision.action == CommandAction::kRegister;
  try {
    const RegistrationScope scope = currentScope();
    const RegistrationPaths paths = registrationPaths(scope, root);
    if (doRegister) {
      registerServer(paths, scope, executablePath());
    } else {
      unregisterServer(paths);
    }
  } catch (const RegistrationError& error) {
    if (!decision.silent) {
      std::cerr << registrationErrorMessage(error.code()) << "\n" << error.what() << "\n";
    }
    return kExitFailed;
  }
  if (!decision.silent) {
    std::cout << (doRegister ? registeredMessage() : unregisteredMessage()) << "\n";
  }
  return kExitOk;
}

int run(std::vector<std::string> args) {
  // A root folder for the registration files may come first, the way it does for systemctl.
  std::filesystem::path root = "/";
  if (!args.empty() && (args[0] == "--root" || args[0].starts_with("--root="))) {
    if (args[0] == "--root") {
      if (args.size() < 2 || args[1].empty()) {
        std::cerr << "quorveld: --root needs a folder\n";
        return kExitUsage;
      }
      root = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      root = args[0].substr(7);
      args.erase(args.begin());
    }
  } else if (!args.empty() && args[0].starts_with("--")) {
    return runDaemon(args);
  }

  const CommandDecision decision = interpretCommandLine(args);
  switch (decision.action) {
    case CommandAction::kServe:
      return runActivated();
    case CommandAction::kShowUsage:
      std::cout << decision.message << "\n";
      return kExitOk;
    case CommandAction::kRefuse:
      std::cerr << decision.message << "\n";
      return kExitUsage;
    case CommandAction::kRegister:
    case CommandAction::kUnregister:
      return runRegistration(decision, root);
    case CommandAction::kNothing:
      return kExitOk;
  }
  return kExitOk;
}

}  // namespace
}  // namespace Quorvel_v4

int main(int argc, char** argv) {
  return Quorvel_v4::run(std::vector<std::string>(argv + 1, argv + argc));
}
