#include "host/daemon_options.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cds/workbench_link.h"
#include "host/cds_cors.h"
#include "host/registration.h"

namespace Quorvel_v4 {
namespace {

bool parseNumber(const std::string& text, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         value >= low && value <= high;
}

// Bounds of the feedback store's caps: a petabyte, a century.
constexpr unsigned long long kMostFeedbackBytes = 1ull << 50;
constexpr unsigned long long kMostFeedbackDays = 36500;

// Tokens travel in a header, so they must be visible ASCII without blanks.
bool validToken(const std::string& token) {
  if (token.empty()) return false;
  for (const char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

namespace {

const char* const kDaemonOptionsHelp =
    "usage: quorveld [--listen ADDRESS] [--token TOKEN | --token-file FILE] [--data-dir DIR]...\n"
    "                [--max-body BYTES] [--request-timeout SECONDS] [--limit NAME=VALUE]...\n"
    "                [--threads N]\n"
    "                [--max-creators N] [--max-servers N] [--quiet] [--workbench]\n"
    "                [--cds-data FILE [--cds-customizing FILE] [--cds-map FILE]\n"
    "                 [--cds-min-indicator LEVEL] [--cds-feedback FILE\n"
    "                  [--cds-feedback-max-bytes BYTES] [--cds-feedback-max-age DAYS]]\n"
    "                 [--cds-link-base URL] [--cds-cors-origin ORIGIN]...]\n"
    "       quorveld [--root DIR] [/r | /u] [/s] [/h]\n"
    "       quorveld -embedding\n"
    "\n"
    "Serves the drug-information engine over HTTP: creators and their servers are resources,\n"
    "request bodies are XML documents (see docs/openapi.yaml).\n"
    "\n"
    "  --listen ADDRESS        HOST:PORT, [IPv6]:PORT or unix:PATH (default 127.0.0.1:8270);\n"
    "                          an address beyond this machine needs an access token and\n"
    "                          at least one data directory\n"
    "  --token TOKEN           every request must carry \"Authorization: Bearer TOKEN\"\n"
    "                          (also taken from QUORVELD_TOKEN)\n"
    "  --token-file FILE       the token, from the first line of FILE\n"
    "  --data-dir DIR          clients may open data and customizing files only inside DIR\n"
    "                          (links and '..' resolved; repeatable; also QUORVELD_DATA_DIRS,\n"
    "                          separated by ':'); others are refused with 403\n"
    "  --max-body BYTES        largest request body accepted (default 1048576)\n"
    "  --request-timeout SECS  time limit per request (default 30); an engine call still\n"
    "                          running then is ended and answered 504\n"
    "  --limit NAME=VALUE      a request limit (repeatable; past one a request gets 422;\n"
    "                          the limits and their defaults are listed below)\n"
    "  --threads N             threads running engine calls (default: processors, at least 2)\n"
    "  --max-creators N        creators alive at once (default 1024; 0 for no limit)\n"
    "  --max-servers N         servers of all creators alive at once (default 256; 0 for no\n"
    "                          limit); past either limit requests get 429\n"
    "  --quiet                 no log line per request\n"
    "  --workbench             serve the web workbench at / (its page lists the knowledge\n"
    "                          files of the data directories)\n"
    "  --cds-data FILE         serve CDS Hooks under /cds-services, screening on FILE\n"
    "  --cds-customizing FILE  the customizing file of those screenings\n"
    "  --cds-map FILE          how FHIR codes are read (default: the built-in coding map)\n"
    "  --cds-min-indicator L   the least urgent card shown: info (default), warning, critical\n"
    "  --cds-feedback FILE     store feedback on cards in this SQLite file (created on use)\n"
    "  --cds-feedback-max-bytes BYTES\n"
    "                          the most the feedback store holds (default 1073741824; 0 for\n"
    "                          no cap); past it feedback calls are refused with 507\n"
    "  --cds-feedback-max-age DAYS\n"
    "                          feedback older than this is deleted (default 400; 0 keeps it)\n"
    "  --cds-link-base URL     cards link to their finding's view in the workbench at URL\n"
    "                          (absolute http(s), no query or fragment)\n"
    "  --cds-cors-origin ORIGIN\n"
    "                          browser pages of ORIGIN (https://host[:port]) may call the\n"
    "                          CDS service (repeatable; none by default)\n"
    "\n"
    "/r registers the server with systemd (a socket unit and a service unit that runs\n"
    "'quorveld -embedding'), /u unregisters it, /s keeps quiet about the result; --root DIR\n"
    "writes the files under DIR. SIGTERM stops the daemon after the requests in progress.\n";

}  // namespace

std::string daemonHelp() {
  return std::string(kDaemonOptionsHelp) + "\nRequest limits (--limit) and their defaults:\n  " +
         requestLimitDefaults(92, "  ");
}

// The folders of QUORVELD_DATA_DIRS, separated by ':'.
std::vector<std::string> environmentDataDirs() {
  std::vector<std::string> dirs;
  const char* value = std::getenv("QUORVELD_DATA_DIRS");
  if (value == nullptr) return dirs;
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (colon != 0) dirs.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

DaemonSettings defaultDaemonSettings(std::string* error) {
  DaemonSettings s;
  s.threads = std::max(2u, std::thread::hardware_concurrency());
  if (const char* token = std::getenv("QUORVELD_TOKEN"); token != nullptr) s.token = token;
  std::string failure;
  if (auto resolved = DataDirectories::resolve(environmentDataDirs(), failure)) {
    s.dataDirectories = std::move(*resolved);
  } else if (error != nullptr) {
    *error = "QUORVELD_DATA_DIRS: " + failure;
  }
  return s;
}

DaemonOptions parseDaemonOptions(const std::vector<std::string>& args) {
  DaemonOptions o;
  o.listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  std::string environmentError;
  o.settings = defaultDaemonSettings(&environmentError);
  bool tokenGiven = false;
  bool feedbackLimitGiven = false;
  std::vector<std::string> dataDirs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const auto needValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        o.error = name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    unsigned long long number = 0;
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--quiet") {
      o.settings.accessLog = false;
    } else if (name == "--workbench") {
      o.settings.workbench = true;
    } else if (name == "--listen") {
      if (!needValue()) return o;
      o.listen = value;
    } else if (name == "--token" || name == "--token-file") {
      if (!needValue()) return o;
      if (tokenGiven) {
        o.error = "give the token once, with --token or --token-file";
        return o;
      }
      tokenGiven = true;
      if (name == "--token-file") {
        std::ifstream in(value);
        if (!in || !std::getline(in, o.settings.token)) {
          o.error = "cannot read the token file " + value;
          return o;
        }
        while (!o.settings.token.empty() && o.settings.token.back() == '\r')
          o.settings.token.pop_back();
      } else {
        o.settings.token = value;
      }
      if (!validToken(o.settings.token)) {
        o.error = "the token must be printable ASCII without blanks";
        return o;
      }
    } else if (name == "--max-body") {
      if (!needValue()) return o;
      if (!parseNumber(value, 1, 1ull << 30, number)) {
        o.error = "--max-body must be a number of bytes from 1 to 1073741824";
        return o;
      }
      o.settings.maxBody = number;
    } else if (name == "--request-timeout") {
      if (!needValue()) return o;
      if (!parseNumber(value, 1, 3600, number)) {
        o.error = "--request-timeout must be a number of seconds from 1 to 3600";
        return o;
      }
      o.settings.requestTimeout = std::chrono::seconds(number);
    } else if (name == "--limit") {
      if (!needValue()) return o;
      if (std::string problem = o.settings.limits.set(value); !problem.empty()) {
        o.error = "--limit: " + problem;
        return o;
      }
    } else if (name == "--data-dir") {
      if (!needValue()) return o;
      dataDirs.push_back(value);
    } else if (name == "--max-creators" || name == "--max-servers") {
      if (!needValue()) return o;
      if (!parseNumber(value, 0, 1000000, number)) {
        o.error = name + " must be a number from 0 to 1000000";
        return o;
      }
      (name == "--max-creators" ? o.settings.maxCreators : o.settings.maxServers) = number;
    } else if (name == "--threads") {
      if (!needValue()) return o;
      if (!parseNumber(value, 1, 256, number)) {
        o.error = "--threads must be a number from 1 to 256";
        return o;
      }
      o.settings.threads = static_cast<unsigned>(number);
    } else if (name == "--cds-feedback-max-bytes") {
      if (!needValue()) return o;
      if (!parseNumber(value, 0, kMostFeedbackBytes, number)) {
        o.error = "--cds-feedback-max-bytes must be a number of bytes from 0 to " +
                  std::to_string(kMostFeedbackBytes);
        return o;
      }
      o.settings.cds.feedbackLimits.maxStoreBytes = number;
      feedbackLimitGiven = true;
    } else if (name == "--cds-feedback-max-age") {
      if (!needValue()) return o;
      if (!parseNumber(value, 0, kMostFeedbackDays, number)) {
        o.error = "--cds-feedback-max-age must be a number of days from 0 to " +
                  std::to_string(kMostFeedbackDays);
        return o;
      }
      o.settings.cds.feedbackLimits.maxAgeDays = static_cast<unsigned>(number);
      feedbackLimitGiven = true;
    } else if (name == "--cds-data" || name == "--cds-customizing" || name == "--cds-map" ||
               name == "--cds-min-indicator" || name == "--cds-feedback") {
      if (!needValue()) return o;
      CdsSettings& cds = o.settings.cds;
      std::string& target = name == "--cds-data"          ? cds.dataFile
                            : name == "--cds-customizing" ? cds.customizingFile
                            : name == "--cds-map"         ? cds.mapFile
                            : name == "--cds-feedback"    ? cds.feedbackFile
                                                          : cds.minIndicator;
      target = value;
      if (name == "--cds-min-indicator" && value != "info" && value != "warning" &&
          value != "critical") {
        o.error = "--cds-min-indicator must be info, warning or critical";
        return o;
      }
    } else if (name == "--cds-link-base") {
      if (!needValue()) return o;
      if (const std::string problem = linkBaseProblem(value); !problem.empty()) {
        o.error = "--cds-link-base " + problem;
        return o;
      }
      o.settings.cds.linkBase = value;
    } else if (name == "--cds-cors-origin") {
      if (!needValue()) return o;
      if (const std::string problem = CdsCors::originProblem(value); !problem.empty()) {
        o.error = "--cds-cors-origin " + value + ": " + problem;
        return o;
      }
      o.settings.cds.corsOrigins.push_back(value);
    } else {
      o.error = "unknown option " + name;
      return o;
    }
  }
  const CdsSettings& cds = o.settings.cds;
  if (cds.dataFile.empty() &&
      (!cds.customizingFile.empty() || !cds.mapFile.empty() || !cds.feedbackFile.empty() ||
       cds.minIndicator != "info" || !cds.linkBase.empty() || !cds.corsOrigins.empty())) {
    o.error = "the --cds- options need --cds-data";
    return o;
  }
  if (feedbackLimitGiven && cds.feedbackFile.empty()) {
    o.error = "--cds-feedback-max-bytes and --cds-feedback-max-age need --cds-feedback";
    return o;
  }
  if (!o.settings.token.empty() && !validToken(o.settings.token)) {
    o.error = "the token must be printable ASCII without blanks";
    return o;
  }
  // Folders on the command line take the place of those of the environment.
  if (!dataDirs.empty()) {
    std::string failure;
    auto resolved = DataDirectories::resolve(dataDirs, failure);
    if (!resolved) {
      o.error = failure;
      return o;
    }
    o.settings.dataDirectories = std::move(*resolved);
  } else if (!environmentError.empty()) {
    o.error = environmentError;
  }
  return o;
}

}  // namespace Quorvel_v4
