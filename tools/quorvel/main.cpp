// quorvel: the engine on the command line.
//
//   quorvel init    --data DATAFILE [--customizing FILE] | --init INIT.xml
//   quorvel request --data DATAFILE [--customizing FILE] | --init INIT.xml
//                   [--info-out FILE] [--result-out FILE] [--limit NAME=VALUE]...
//                   [--timeout SECONDS] REQUEST_FILE|-
//   quorvel image   --data DATAFILE [--customizing FILE] | --init INIT.xml
//                   [--info-out FILE] [--bytes-out FILE] [--limit NAME=VALUE]...
//                   [--timeout SECONDS] REQUEST_FILE|-
//
// Outside scripts rely on this interface: options and exit codes may be added, never changed.
// Exit codes: 0 done; 1 the request could not be served; 2 Initialize failed; 64 usage error.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/request_engine.h"
#include "support/call_bounds.h"
#include "support/request_limits.h"
#include "support/random_uuid.h"
#include "xml/escape.h"

namespace Quorvel_v4 {
namespace {

// Exit codes returned by run() and main(). The commands return the first three; only main turns a
// UsageError into kUsage.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kInitializeFailed = 2;
constexpr int kUsage = 64;

// Printed by run() when the first argument is --help, -h or help. Every other help text is printed
// by its own command.
constexpr const char* kMainHelp =
    "usage: quorvel COMMAND [OPTIONS]\n"
    "\n"
    "Answers drug-information requests from a knowledge file.\n"
    "\n"
    "commands:\n"
    "  init      open a data file and print the Initialize response\n"
    "  request   open a data file and answer one XML request\n"
    "  image     open a data file and deliver one image\n"
    "\n"
    "Run 'quorvel COMMAND --help' for the options of a command.\n"
    "Exit codes: 0 done, 1 request not served, 2 Initialize failed, 64 usage error.\n";

// Appended after each command's help text, which ends with an "options:" heading so that these
// lines follow it.
constexpr const char* kDataHelp =
    "  --data DATAFILE       the data file to open; a customizing file is looked for at\n"
    "                        DATAFILE.czf unless --customizing names one\n"
    "  --customizing FILE    the customizing file\n"
    "  --init INIT.xml       an Initialize document to use instead of --data/--customizing\n";

constexpr const char* kInitHelp =
    "usage: quorvel init (--data DATAFILE [--customizing FILE] | --init INIT.xml)\n"
    "\n"
    "Runs Initialize and prints the response document (InitializeData, or Exception).\n"
    "Exit 0 on success, 2 when Initialize failed.\n"
    "\n"
    "options:\n";

// The request-limit options, with every limit and its default.
std::string boundsHelp() {
  // The default list from requestLimitDefaults sits between the --limit lines and the --timeout
  // line. It is given the same 24-space indent as the description column of the other options.
  return "  --limit NAME=VALUE    a request limit (repeatable); a request beyond one is answered\n"
         "                        with an Exception that names it. The limits and defaults:\n"
         "                        " +
         requestLimitDefaults(94, "                        ") +
         "  --timeout SECONDS     end the request (with an Exception) when it runs longer\n";
}

constexpr const char* kRequestHelp =
    "usage: quorvel request (--data DATAFILE [--customizing FILE] | --init INIT.xml)\n"
    "                       [--info-out FILE] [--result-out FILE] [--limit NAME=VALUE]...\n"
    "                       [--timeout SECONDS] REQUEST_FILE\n"
    "\n"
    "Runs Initialize, then answers the XML request in REQUEST_FILE ('-' reads standard input).\n"
    "Each document goes to its file exactly as written, or to standard output on a line of its\n"
    "own: the result information first, then the result.\n"
    "Exit 0 when the request was answered (also with an Exception in the result information),\n"
    "1 when it could not be processed, 2 when Initialize failed.\n"
    "\n"
    "options:\n"
    "  --info-out FILE       write the result information document to FILE\n"
    "  --result-out FILE     write the result document to FILE\n";

constexpr const char* kImageHelp =
    "usage: quorvel image (--data DATAFILE [--customizing FILE] | --init INIT.xml)\n"
    "                     [--info-out FILE] [--bytes-out FILE] [--limit NAME=VALUE]...\n"
    "                     [--timeout SECONDS] REQUEST_FILE\n"
    "\n"
    "Runs Initialize, then serves the image request in REQUEST_FILE ('-' reads standard\n"
    "input). The result information goes to --info-out or standard output; the image bytes\n"
    "to --bytes-out (without it they are described but not written).\n"
    "Exit 0 when an image was delivered, 1 when not, 2 when Initialize failed.\n"
    "\n"
    "options:\n"
    "  --info-out FILE       write the result information document to FILE\n"
    "  --bytes-out FILE      write the image bytes to FILE\n";

// Thrown for any bad command line, including an input file that cannot be opened. Only main
// catches it; it prints the reason and exits with 64.
struct UsageError {
  std::string reason;
};

// Parsed arguments of one command. values holds each single-use option once, limits keeps every
// --limit including repeats, and positional keeps the remaining arguments in order.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> limits;  // every --limit, in order
  std::vector<std::string> positional;
  bool help = false;

  // Returns a pointer into values, or null when the option was not given. The pointer stays valid
  // only as long as this Options does.
  const std::string* get(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Starts at argv[2] because argv[1] is the command. An option may carry its value after '=' or in
// the next argument, and the next argument is taken whatever it looks like: --data --help makes
// "--help" the data path. --help only sets a flag, so the remaining arguments are still checked
// and an unknown option still fails.
Options parseOptions(int argc, char** argv, const std::vector<std::string>& known) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "-" || !arg.starts_with("-")) {
      o.positional.push_back(arg);
    } else if (arg == "--") {
      // Every argument after "--" is positional, even one that starts with '-'.
      for (++i; i < argc; ++i)
        o.positional.emplace_back(argv[i]);
    } else {
      std::string name = arg;
      std::optional<std::string> value;
      if (auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      // The name is checked before its value is taken, so an option the command does not list
      // fails even in NAME=VALUE form.
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        throw UsageError{"unknown option " + name};
      }
      if (!value) {
        if (i + 1 >= argc) throw UsageError{name + " needs a value"};
        value = argv[++i];
      }
      // --limit may repeat, and its order is kept. A second use of any other option, as in --data
      // a --data b, is a usage error.
      if (name == "--limit") {
        o.limits.push_back(*value);
      } else if (!o.values.emplace(name, *value).second) {
        throw UsageError{name + " given twice"};
      }
    }
  }
  return o;
}

// Binary mode keeps the bytes unchanged, and '-' reads standard input to its end. A file that
// cannot be opened is a usage error that carries the system's reason, so it exits with 64 rather
// than 1.
std::string readInput(const std::string& path) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return text;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError{"cannot read " + path + ": " + std::strerror(errno)};
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return text;
}

// Writes `bytes` to `path` exactly; false (with a message) when that fails.
bool writeOutput(const std::string& path, std::string_view bytes) {
  // Truncates any existing file. A failed open leaves the stream failed, so the write does nothing
  // and the one check after close() covers open, write and close errors alike.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "quorvel: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

// The Initialize document: the one given with --init, or one naming --data and --customizing.
std::string initializeDocument(const Options& o) {
  // --init stands alone, and its file is passed on exactly as read. --customizing without --data
  // falls through to the --data check below, because it only goes into the document built from
  // --data.
  const std::string* init = o.get("--init");
  const std::string* data = o.get("--data");
  const std::string* custom = o.get("--customizing");
  if (init != nullptr) {
    if (data != nullptr || custom != nullptr) {
      throw UsageError{"--init cannot be combined with --data or --customizing"};
    }
    return readInput(*init);
  }
  if (data == nullptr) throw UsageError{"--data DATAFILE or --init INIT.xml is required"};
  // Paths go into attribute values: escaped, so any file name reaches the engine unchanged.
  std::string doc = "<Initialize><DataFile path=\"" + escapeXml(*data) + "\"/>";
  if (custom != nullptr) doc += "<CustomizingFile path=\"" + escapeXml(*custom) + "\"/>";
  doc += "</Initialize>";
  return doc;
}

// The bounds of the one call: --limit and --timeout, from the moment they are read.
ovCallBounds callBoundsOf(const Options& o) {
  // Each --limit is applied in command-line order. A non-empty string from set() is the problem
  // text, and it becomes a usage error.
  RequestLimits limits;
  for (const std::string& assignment : o.limits) {
    if (std::string problem = limits.set(assignment); !problem.empty()) throw UsageError{problem};
  }
  ovCallBounds::Clock::time_point deadline = ovCallBounds::kNoDeadline;
  if (const std::string* timeout = o.get("--timeout")) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(timeout->c_str(), &end);
    // strtod skips leading spaces, but the rest of the text must be used up, so "5s" fails at the
    // 's'. An overflow sets errno, and !(seconds > 0) also rejects NaN. For example, "1.5" passes
    // and sets the deadline 1.5 s from now.
    if (timeout->empty() || *end != '\0' || errno != 0 || !(seconds > 0) || seconds > 86400) {
      throw UsageError{"--timeout must be a number of seconds above 0 and up to 86400"};
    }
    // The deadline counts from this call, not from the start of the process, which is why the
    // commands call this function again after Initialize.
    deadline = ovCallBounds::Clock::now() +
               std::chrono::duration_cast<ovCallBounds::Clock::duration>(
                   std::chrono::duration<double>(seconds));
  }
  return ovCallBounds(limits, deadline);
}

// Makes the engine; on failure prints the response to `failureOut` and returns null.
std::unique_ptr<RequestEngine> initialize(const Options& o, std::ostream& failureOut,
                                          std::string* response = nullptr) {
  // The document is built or read first, so its usage errors escape before any engine is made.
  const std::string document = initializeDocument(o);
  std::string text;
  try {
    // The constructor fills text with its response. On success that response is handed back
    // through response when a caller asks for it; on InitializeError, whatever text holds is
    // printed. Any other exception reaches main and exits with 1.
    auto engine = std::make_unique<RequestEngine>(document, randomUuidText(), text);
    if (response != nullptr) *response = text;
    return engine;
  } catch (const InitializeError&) {
    failureOut << text << "\n";
    return nullptr;
  }
}

// init prints the Initialize response on standard output whether it succeeds or fails, and exits
// with 0 or 2. It takes no positional argument.
int commandInit(int argc, char** argv) {
  const Options o = parseOptions(argc, argv, {"--data", "--customizing", "--init"});
  if (o.help) {
    std::cout << kInitHelp << kDataHelp;
    return kOk;
  }
  if (!o.positional.empty()) throw UsageError{"unexpected argument " + o.positional.front()};
  std::string response;
  if (!initialize(o, std::cout, &response)) return kInitializeFailed;
  std::cout << response << "\n";
  return kOk;
}

// The request text named by the one positional argument.
std::string requestText(const Options& o) {
  // Exactly one positional argument is allowed. It is read before Initialize, so a missing request
  // file is reported as a usage error without opening the data file.
  if (o.positional.empty()) throw UsageError{"REQUEST_FILE is required ('-' for standard input)"};
  if (o.positional.size() > 1) throw UsageError{"unexpected argument " + o.positional[1]};
  return readInput(o.positional.front());
}

// The steps run in a fixed order: parse, read the request, check the bounds, Initialize, answer,
// then write. Initialize failures go to standard error, so standard output carries only the two
// documents.
int commandRequest(int argc, char** argv) {
  const Options o = parseOptions(argc, argv,
                                 {"--data", "--customizing", "--init", "--info-out", "--result-out",
                                  "--limit", "--timeout"});
  if (o.help) {
    std::cout << kRequestHelp << kDataHelp << boundsHelp();
    return kOk;
  }
  const std::string request = requestText(o);
  (void)callBoundsOf(o);  // a usage error before the data file is opened
  auto engine = initialize(o, std::cerr);
  if (!engine) return kInitializeFailed;
  std::string information;
  std::string result;
  try {
    // The bounds are built again here so that the timeout runs from after Initialize. They already
    // passed the earlier check, so this call does not fail on usage.
    const ovCallBounds bounds = callBoundsOf(o);
    engine->RequestXML(request, &information, &result, &bounds);
  } catch (...) {
    std::cerr << "Failed to Process Request.\n";
    return kFailed;
  }
  bool ok = true;
  const std::string* infoOut = o.get("--info-out");
  const std::string* resultOut = o.get("--result-out");
  // writeOutput comes before && ok so that the result is still written after the information
  // failed to write. The command exits with 1 if either write failed.
  if (infoOut != nullptr)
    ok = writeOutput(*infoOut, information) && ok;
  else
    std::cout << information << "\n";
  if (resultOut != nullptr)
    ok = writeOutput(*resultOut, result) && ok;
  else
    std::cout << result << "\n";
  return ok ? kOk : kFailed;
}

int commandImage(int argc, char** argv) {
  // Unlike request, the exit code also depends on whether the engine delivered an image: exit 0
  // needs delivery and every write to succeed.
  const Options o = parseOptions(argc, argv,
                                 {"--data", "--customizing", "--init", "--info-out", "--bytes-out",
                                  "--limit", "--timeout"});
  if (o.help) {
    std::cout << kImageHelp << kDataHelp << boundsHelp();
    return kOk;
  }
  const std::string request = requestText(o);
  (void)callBoundsOf(o);
  auto engine = initialize(o, std::cerr);
  if (!engine) return kInitializeFailed;
  std::string information;
  std::vector<unsigned char> bytes;
  bool delivered = false;
  try {
    const ovCallBounds bounds = callBoundsOf(o);
    delivered = engine->RequestBINARY(request, &information, &bytes, &bounds);
  } catch (...) {
    std::cerr << "Failed to Process Request.\n";
    return kFailed;
  }
  bool ok = true;
  if (const std::string* infoOut = o.get("--info-out")) {
    ok = writeOutput(*infoOut, information);
  } else {
    std::cout << information << "\n";
  }
  // Bytes are written only when --bytes-out is given and an image was delivered. No bytes ever go
  // to standard output, and a failed delivery leaves any existing --bytes-out file untouched.
  if (const std::string* bytesOut = o.get("--bytes-out"); bytesOut != nullptr && delivered) {
    ok = writeOutput(*bytesOut,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) &&
         ok;
  }
  return delivered && ok ? kOk : kFailed;
}

int run(int argc, char** argv) {
  // The help words are recognised only as the first argument; after a command they go to that
  // command's own parser.
  if (argc < 2) throw UsageError{"missing command (init, request or image)"};
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kMainHelp;
    return kOk;
  }
  if (command == "init") return commandInit(argc, argv);
  if (command == "request") return commandRequest(argc, argv);
  if (command == "image") return commandImage(argc, argv);
  throw UsageError{"unknown command " + command};
}

}  // namespace
}  // namespace Quorvel_v4

int main(int argc, char** argv) {
  // A UsageError exits with 64 and a pointer to the help. Any other standard exception, such as
  // one from the engine that is not an InitializeError, exits with 1.
  try {
    return Quorvel_v4::run(argc, argv);
  } catch (const Quorvel_v4::UsageError& e) {
    std::cerr << "quorvel: " << e.reason << " (see quorvel --help)\n";
    return Quorvel_v4::kUsage;
  } catch (const std::exception& e) {
    std::cerr << "quorvel: " << e.what() << "\n";
    return Quorvel_v4::kFailed;
  }
}
