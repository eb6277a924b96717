// The server command line of old: "/r" (or "/regserver") registers, "/u" (or "/unregserver")
// unregisters, "/s" silences the result messages, "/h" shows the usage, and "-embedding" alone
// runs the server the way the service manager starts it. Arguments are compared after ASCII
// lower-casing; each argument is one option.
//
// `interpretCommandLine` decides what to do and which message to show, without doing it; the
// message texts are fixed and clients' installers may match them. Pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorvel_v4 {

// The version the usage message and the registration name.
inline constexpr std::string_view kServerVersion = "5.5.0.1";

// Exit codes of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // registration, unregistration or the server failed
inline constexpr int kExitUsage = 64;  // the command line was wrong; nothing was done

enum class CommandAction {
  kServe,       // run as the activated server
  kShowUsage,   // `message` is the usage text (information)
  kRefuse,      // `message` is the error; nothing else is done
  kRegister,    // register, then show the result unless silent
  kUnregister,  // unregister likewise
  kNothing,     // only "/s": nothing to do
};

struct CommandDecision {
  CommandAction action = CommandAction::kNothing;
  bool silent = false;
  std::string message;
};

CommandDecision interpretCommandLine(const std::vector<std::string>& args);

// The messages shown after registering or unregistering.
std::string registeredMessage();
std::string unregisteredMessage();
// `code` is the failure's 32-bit result code, shown in hexadecimal.
std::string registrationErrorMessage(unsigned code);

}  // namespace Quorvel_v4
