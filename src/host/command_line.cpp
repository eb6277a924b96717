/*
 * Turns the argument list into one decision, in fixed stages. Arguments are lower-cased, aliases
 * are mapped, and they are gathered into an ordered set, with the first repeat noted. Then
 * "-embedding" alone serves, any unknown option refuses, a repetition refuses, "/h" or no
 * arguments shows usage, and "/r" with "/u" refuses. Only after all that do "/r" and "/u" choose
 * an action.
 */
#include "host/command_line.h"

#include <cstdio>
#include <set>

namespace Quorvel_v4 {
namespace {

// ASCII only, so the result does not depend on the locale.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

CommandDecision refuse(std::string message) {
  return {CommandAction::kRefuse, false, std::move(message)};
}

}  // namespace

CommandDecision interpretCommandLine(const std::vector<std::string>& args) {
  // The set orders the options by their bytes; checks below go in that order.
  std::set<std::string> options;
  std::string repeated;
  bool hasRepetition = false;
  for (const std::string& arg : args) {
    std::string option = lowerCase(arg);
    if (option == "/regserver") option = "/r";
    if (option == "/unregserver") option = "/u";
    // Aliases are mapped first, so "/r /regserver" counts as a repetition of "/r".
    if (!options.insert(option).second && !hasRepetition) {
      hasRepetition = true;
      repeated = option;
    }
  }
  // "-embedding" with any other argument is not recognized and falls through to the refusal below.
  if (options.size() == 1 && *options.begin() == "-embedding")
    return {CommandAction::kServe, false, {}};

  std::string ignored;
  // The first unknown option reported is the first in byte order, not the first given.
  for (const std::string& option : options) {
    if (option != "/h" && option != "/r" && option != "/u" && option != "/s") {
      return refuse("Unrecognized parametr: " + option + "\n\nPlease use Quorvel5 /h for help.");
    }
    if (option != "/h") ignored += " " + option;
  }
  // A repeated option is reported only once every option is known to be recognized.
  if (hasRepetition) return refuse("Multiple using of paremeter " + repeated);

  // With "/h", any "/r", "/u" or "/s" is listed as ignored and nothing is registered.
  if (options.empty() || options.contains("/h")) {
    std::string usage =
        "Usage: Quorvel5 [/r] [/u] [/s]\n/r - Register server\n/u - Unregister server\n/s - "
        "Silent; display no message boxes\n\nQuorvel version ";
    usage += kServerVersion;
    if (!ignored.empty()) usage += "\n\n Parametrs:" + ignored + " - was ignored.";
    return {CommandAction::kShowUsage, false, std::move(usage)};
  }

  const bool silent = options.contains("/s");
  const bool doRegister = options.contains("/r");
  const bool doUnregister = options.contains("/u");
  if (doRegister && doUnregister) return refuse("Parametr /r could not use with parametr /u");
  if (doRegister) return {CommandAction::kRegister, silent, {}};
  if (doUnregister) return {CommandAction::kUnregister, silent, {}};
  return {CommandAction::kNothing, silent, {}};
}

std::string registeredMessage() {
  return "Quorvel successfully registered.";
}

std::string unregisteredMessage() {
  return "Quorvel successfully unregistered.";
}

std::string registrationErrorMessage(unsigned code) {
  char text[64];
  std::snprintf(text, sizeof text, "Quorvel registered error. Error code: 0x%x", code);
  return text;
}

}  // namespace Quorvel_v4
