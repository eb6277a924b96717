/*
 * Turns quorveld's command line into DaemonOptions. Defaults and QUORVELD_ variables are loaded
 * first, each argument then overrides them, and the rules that join options are checked once the
 * loop ends. Each option is split at its first '=' or takes the next argument. Numbers go through
 * parseNumber with fixed bounds, and the trusted-client options go through setClientTrustOption
 * and checkClientTrust. The first problem found goes into `error` and parsing stops there, with
 * the settings partly filled. Data directories are resolved last, so a command-line list replaces
 * the environment's, and a bad environment folder is reported only when no --data-dir was given.
 */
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

// True only when all of `text` is a decimal number in [low, high]. "12x" fails because from_chars
// stops at 'x'. "-1" and "+1" fail because an unsigned target takes no sign. A number too large
// for unsigned long long fails with result_out_of_range. When only the bounds fail, `value` still
// holds the parsed number.
bool parseNumber(const std::string& text, unsigned long long low, unsigned long long high,
                 unsigned long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         value >= low && value <= high;
}

// Bounds of the feedback store's caps: a petabyte, a century.
constexpr unsigned long long kMostFeedbackBytes = 1ull << 50;
constexpr unsigned long long kMostFeedbackDays = 36500;

// Bounds of the FHIR fetching settings: a minute, a thousand pages.
constexpr unsigned long long kMostFhirBudgetMs = 60000;
constexpr unsigned long long kMostFhirPages = 1000;

// Tokens travel in a header, so they must be visible ASCII without blanks.
bool validToken(const std::string& token) {
  // Rejects control characters, space, DEL and every byte from 0x80. If char is signed those bytes
  // are negative and fall under <= ' '; if it is unsigned they are above '~'.
  if (token.empty()) return false;
  for (const char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// Bounds of the key-set cache's lifetime: a second, a day.
constexpr unsigned long long kMostJwksCacheSeconds = 86400;

// The public URL clients name in their tokens' `aud`: an http(s) URL without query or fragment.
bool validPublicUrl(const std::string& url) {
  const bool scheme = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
  return scheme && url.find_first_of("?# \t\r\n") == std::string::npos &&
         url.find("://") + 3 < url.size();
}

// One option of trusted CDS clients and outbound calls; a message when its value is wrong.
std::string setClientTrustOption(DaemonSettings& settings, const std::string& name,
                                 const std::string& value) {
  // Handles only the four names parseDaemonOptions routes here; any other name changes nothing and
  // returns an empty message. The --cds-clients file is stored as named and is not opened here.
  CdsClientTrustSettings& trust = settings.cdsClients;
  unsigned long long number = 0;
  if (name == "--cds-clients") {
    trust.clientsFile = value;
  } else if (name == "--cds-public-url") {
    if (!validPublicUrl(value))
      return "--cds-public-url must be an http or https URL without query or fragment";
    trust.publicUrl = value;
  } else if (name == "--cds-jwks-cache-seconds") {
    if (!parseNumber(value, 1, kMostJwksCacheSeconds, number))
      return "--cds-jwks-cache-seconds must be a number of seconds from 1 to " +
             std::to_string(kMostJwksCacheSeconds);
    trust.jwksCacheLifetime = std::chrono::seconds(number);
  } else if (name == "--cds-jwt-clock-skew") {
    // The upper bound comes from CdsClientTrustSettings::kMostClockSkew, so that constant sets
    // both the check and the number in the message.
    const auto most =
        static_cast<unsigned long long>(CdsClientTrustSettings::kMostClockSkew.count());
    if (!parseNumber(value, 0, most, number))
      return "--cds-jwt-clock-skew must be a number of seconds from 0 to " + std::to_string(most);
    trust.clockSkew = std::chrono::seconds(number);
  }
  return {};
}

// What the options of trusted CDS clients need of each other, once all are read.
std::string checkClientTrust(const DaemonSettings& settings, bool tuned) {
  const CdsClientTrustSettings& trust = settings.cdsClients;
  // The rules are tried in order and the first broken one is reported. `tuned` is set whenever a
  // tuning option was given, even with its default value, so "--cds-jwt-clock-skew 30" alone still
  // fails the third rule.
  if ((!trust.clientsFile.empty() || trust.discoveryOpen) && settings.cds.dataFile.empty())
    return "--cds-clients and --cds-discovery-open need --cds-data";
  // A token's aud is checked against publicUrl, so trusted clients cannot be accepted without it.
  if (!trust.clientsFile.empty() && trust.publicUrl.empty())
    return "--cds-clients needs --cds-public-url (the URL clients name in a token's aud)";
  if (trust.clientsFile.empty() && (tuned || !trust.publicUrl.empty()))
    return "--cds-public-url, --cds-jwks-cache-seconds and --cds-jwt-clock-skew need "
           "--cds-clients";
  return {};
}

}  // namespace

namespace {

// A plain literal: the defaults and bounds it quotes are not read from the settings or the checks
// below, so it must be edited by hand when they change.
const char* const kDaemonOptionsHelp =
    "usage: quorveld [--listen ADDRESS] [--token TOKEN | --token-file FILE] [--data-dir DIR]...\n"
    "                [--max-body BYTES] [--request-timeout SECONDS] [--limit NAME=VALUE]...\n"
    "                [--threads N] [--tls-cert FILE --tls-key FILE | --behind-tls-proxy]\n"
    "                [--max-creators N] [--max-servers N] [--quiet] [--workbench]\n"
    "                [--cds-data FILE [--cds-customizing FILE] [--cds-map FILE]\n"
    "                 [--cds-min-indicator LEVEL] [--cds-feedback FILE\n"
    "                  [--cds-feedback-max-bytes BYTES] [--cds-feedback-max-age DAYS]]\n"
    "                 [--cds-clients FILE --cds-public-url URL [--cds-jwks-cache-seconds N]\n"
    "                  [--cds-jwt-clock-skew SECONDS]] [--cds-discovery-open]\n"
    "                 [--cds-fhir-budget-ms MS] [--cds-fhir-max-pages N]\n"
    "                 [--cds-fhir-allow-http-loopback]\n"
    "                 [--cds-link-base URL] [--cds-cors-origin ORIGIN]...]\n"
    "                [--outbound-ca-file FILE]\n"
    "       quorveld [--root DIR] [/r | /u] [/s] [/h]\n"
    "       quorveld -embedding\n"
    "\n"
    "Serves the drug-information engine over HTTP: creators and their servers are resources,\n"
    "request bodies are XML documents (see docs/openapi.yaml).\n"
    "\n"
    "  --listen ADDRESS        HOST:PORT, [IPv6]:PORT or unix:PATH (default 127.0.0.1:8270);\n"
    "                          an address beyond this machine needs an access token, at\n"
    "                          least one data directory, and TLS (below)\n"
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
    "  --tls-cert FILE         serve every resource over TLS 1.2 or 1.3 (HTTPS) with this\n"
    "                          PEM certificate (then any intermediates); read at start, so\n"
    "                          a renewed certificate takes effect on restart\n"
    "  --tls-key FILE          its PEM private key (not encrypted); both or neither\n"
    "  --behind-tls-proxy      TLS is ended before the daemon, at a reverse proxy or ingress\n"
    "                          whose hop to the daemon is loopback or a private network;\n"
    "                          lets the daemon listen beyond this machine over plain HTTP\n"
    "                          (also QUORVELD_TLS_CERT, QUORVELD_TLS_KEY and\n"
    "                          QUORVELD_BEHIND_TLS_PROXY=1)\n"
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
    "  --cds-clients FILE      the CDS Hooks resources take only JWTs signed by the clients\n"
    "                          of FILE (docs/cds-hooks.md), not the access token; counts as\n"
    "                          their credential for listening beyond this machine\n"
    "  --cds-public-url URL    the service's URL as clients name it in a token's aud\n"
    "  --cds-jwks-cache-seconds N\n"
    "                          how long a key set fetched from a URL is used (default 300)\n"
    "  --cds-jwt-clock-skew SECONDS\n"
    "                          leeway for exp, iat and nbf (default 30, at most 60)\n"
    "  --cds-discovery-open    GET /cds-services needs no credential\n"
    "  --outbound-ca-file FILE the certificate authorities (PEM) the daemon's own HTTPS calls\n"
    "                          (key sets, FHIR servers) trust, instead of the system's\n"
    "  --cds-fhir-budget-ms MS time for fetching the prefetch a call lacks from the record's\n"
    "                          FHIR server, all keys at once (default 300); what is not had\n"
    "                          by then is named in a card\n"
    "  --cds-fhir-max-pages N  pages of one prefetch key followed (default 10)\n"
    "  --cds-fhir-allow-http-loopback\n"
    "                          let plain http reach a FHIR server on this machine (tests)\n"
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

// Files are only named here; the daemon reads them when it starts (host/tls_credentials.h).
std::string tlsOptionsProblem(const TlsSettings& tls) {
  // Comparing the two emptinesses catches exactly one file named. An empty name counts as not
  // given, which is why parseDaemonOptions refuses empty --tls-cert and --tls-key values.
  if (tls.certFile.empty() != tls.keyFile.empty()) return "--tls-cert and --tls-key go together";
  // Values from QUORVELD_TLS_CERT, QUORVELD_TLS_KEY and QUORVELD_BEHIND_TLS_PROXY reach this check
  // too, because parseDaemonOptions starts from defaultDaemonSettings.
  if (tls.on() && tls.behindProxy) {
    return "--behind-tls-proxy says a proxy in front ends TLS; leave it out when the daemon "
           "serves TLS itself";
  }
  return {};
}

std::string daemonHelp() {
  // requestLimitDefaults builds the limits list at each call, so the help follows the request
  // limits' own defaults.
  return std::string(kDaemonOptionsHelp) + "\nRequest limits (--limit) and their defaults:\n  " +
         requestLimitDefaults(92, "  ");
}

// The folders of QUORVELD_DATA_DIRS, separated by ':'.
std::vector<std::string> environmentDataDirs() {
  std::vector<std::string> dirs;
  const char* value = std::getenv("QUORVELD_DATA_DIRS");
  if (value == nullptr) return dirs;
  // Empty entries are skipped: "a::b:" gives "a" and then "b". When no ':' is left, substr(0,
  // npos) takes the rest and the loop ends.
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
  // hardware_concurrency may return 0 when the count is unknown, and the floor of 2 also covers
  // that case.
  s.threads = std::max(2u, std::thread::hardware_concurrency());
  if (const char* token = std::getenv("QUORVELD_TOKEN"); token != nullptr) s.token = token;
  // The activated server has no command line: its TLS comes from the environment too.
  if (const char* cert = std::getenv("QUORVELD_TLS_CERT"); cert != nullptr) s.tls.certFile = cert;
  if (const char* key = std::getenv("QUORVELD_TLS_KEY"); key != nullptr) s.tls.keyFile = key;
  // Only the exact text "1" turns proxy mode on; any other value, such as "true", turns it off.
  if (const char* proxy = std::getenv("QUORVELD_BEHIND_TLS_PROXY"); proxy != nullptr)
    s.tls.behindProxy = std::string_view(proxy) == "1";
  std::string failure;
  // An unset or empty variable resolves to no folders, and DataDirectories::admit treats that as
  // no restriction. On failure the settings keep their initial data directories, and the message
  // goes to `error` only when a pointer was given.
  if (auto resolved = DataDirectories::resolve(environmentDataDirs(), failure)) {
    s.dataDirectories = std::move(*resolved);
  } else if (error != nullptr) {
    *error = "QUORVELD_DATA_DIRS: " + failure;
  }
  return s;
}

// Each call starts from defaultDaemonSettings, so the QUORVELD_ variables are read again on every
// call.
DaemonOptions parseDaemonOptions(const std::vector<std::string>& args) {
  DaemonOptions o;
  o.listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  std::string environmentError;
  // The environment is loaded first so that every option below overrides it. Its data-directory
  // error is held until the end, where a --data-dir list makes it irrelevant.
  o.settings = defaultDaemonSettings(&environmentError);
  // These flags feed the checks after the loop. They record that an option was given, not whether
  // its value differs from the default.
  bool tokenGiven = false;
  bool feedbackLimitGiven = false;
  bool clientTrustTuned = false;
  bool fhirOptionGiven = false;
  // Collected rather than resolved one by one, so after the loop the whole list replaces the
  // environment's folders.
  std::vector<std::string> dataDirs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    // Splits at the first '=' only, so "--limit=NAME=VALUE" gives the name "--limit" and the value
    // "NAME=VALUE".
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // When no "=" value came with the name, takes the next argument and moves i past it, so the
    // loop's ++i resumes after the value. For example, {"--threads", "4"} reads "4" at i = 1 and
    // resumes at i = 2. A name that is last on the line sets the error instead.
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
    // Only sets a flag; the remaining arguments are still parsed and checked, so an error can come
    // back alongside help.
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
      // QUORVELD_TOKEN does not set tokenGiven, so one --token or --token-file overrides it, while
      // a second one of either is refused.
      if (tokenGiven) {
        o.error = "give the token once, with --token or --token-file";
        return o;
      }
      tokenGiven = true;
      if (name == "--token-file") {
        std::ifstream in(value);
        // Reads only the first line. An empty file makes getline fail; an empty first line gives
        // an empty token that validToken then refuses.
        if (!in || !std::getline(in, o.settings.token)) {
          o.error = "cannot read the token file " + value;
          return o;
        }
        // Strips the carriage returns a CRLF file leaves behind, since getline removes only the
        // '\n'.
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
      // 1ull << 30 is 1073741824, the figure the message names.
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
      // limits.set parses NAME=VALUE itself and returns a problem text, which is empty on success.
      if (std::string problem = o.settings.limits.set(value); !problem.empty()) {
        o.error = "--limit: " + problem;
        return o;
      }
    } else if (name == "--data-dir") {
      if (!needValue()) return o;
      dataDirs.push_back(value);
    } else if (name == "--max-creators" || name == "--max-servers") {
      if (!needValue()) return o;
      // Accepts 0, which the help text gives as no limit. The conditional picks the target field
      // by reference, so one check serves both options.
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
      // The cast cannot narrow, because parseNumber capped the value at 256.
      o.settings.threads = static_cast<unsigned>(number);
    } else if (name == "--cds-feedback-max-bytes") {
      if (!needValue()) return o;
      // Accepts 0, which the help text gives as no cap. Giving either feedback option, even with
      // 0, sets feedbackLimitGiven for the check after the loop.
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
      // The cast cannot narrow, because the value is at most kMostFeedbackDays.
      o.settings.cds.feedbackLimits.maxAgeDays = static_cast<unsigned>(number);
      feedbackLimitGiven = true;
    } else if (name == "--cds-fhir-budget-ms") {
      if (!needValue()) return o;
      // Unlike the feedback caps, the FHIR budget and page count start at 1.
      if (!parseNumber(value, 1, kMostFhirBudgetMs, number)) {
        o.error = "--cds-fhir-budget-ms must be a number of milliseconds from 1 to " +
                  std::to_string(kMostFhirBudgetMs);
        return o;
      }
      o.settings.cds.fhir.budget = std::chrono::milliseconds(number);
      fhirOptionGiven = true;
    } else if (name == "--cds-fhir-max-pages") {
      if (!needValue()) return o;
      if (!parseNumber(value, 1, kMostFhirPages, number)) {
        o.error =
            "--cds-fhir-max-pages must be a number from 1 to " + std::to_string(kMostFhirPages);
        return o;
      }
      o.settings.cds.fhir.maxPages = static_cast<unsigned>(number);
      fhirOptionGiven = true;
    } else if (name == "--cds-fhir-allow-http-loopback") {
      // Takes no value, yet it counts toward fhirOptionGiven like the other FHIR options.
      o.settings.cds.fhir.allowHttpLoopback = true;
      fhirOptionGiven = true;
    } else if (name == "--outbound-ca-file") {
      if (!needValue()) return o;
      // The file is only opened to see that it can be read; the setting keeps the path, not the
      // contents.
      if (!std::ifstream(value)) {
        o.error = "cannot read the outbound CA file " + value;
        return o;
      }
      o.settings.cds.outboundCaFile = value;
    } else if (name == "--cds-data" || name == "--cds-customizing" || name == "--cds-map" ||
               name == "--cds-min-indicator" || name == "--cds-feedback") {
      if (!needValue()) return o;
      CdsSettings& cds = o.settings.cds;
      // Binds a reference to the field this name sets. The last branch is reached only by
      // --cds-min-indicator, the one name not tested before it.
      std::string& target = name == "--cds-data"          ? cds.dataFile
                            : name == "--cds-customizing" ? cds.customizingFile
                            : name == "--cds-map"         ? cds.mapFile
                            : name == "--cds-feedback"    ? cds.feedbackFile
                                                          : cds.minIndicator;
      target = value;
      // Accepts only the three levels, compared case-sensitively. The field already holds the
      // value when this refuses it, and parsing stops here.
      if (name == "--cds-min-indicator" && value != "info" && value != "warning" &&
          value != "critical") {
        o.error = "--cds-min-indicator must be info, warning or critical";
        return o;
      }
    } else if (name == "--tls-cert" || name == "--tls-key") {
      if (!needValue()) return o;
      // An empty name would read as not given in tlsOptionsProblem, so "--tls-cert=" with
      // --tls-key would otherwise be reported as a split pair.
      if (value.empty()) {
        o.error = name + " needs a file";
        return o;
      }
      (name == "--tls-cert" ? o.settings.tls.certFile : o.settings.tls.keyFile) = value;
    } else if (name == "--behind-tls-proxy") {
      // Only sets a flag. Whether it clashes with --tls-cert is decided after the loop, where
      // values from the environment are checked as well.
      o.settings.tls.behindProxy = true;
    } else if (name == "--cds-discovery-open") {
      // Needs --cds-data, which checkClientTrust checks after the loop.
      o.settings.cdsClients.discoveryOpen = true;
    } else if (name == "--cds-clients" || name == "--cds-public-url" ||
               name == "--cds-jwks-cache-seconds" || name == "--cds-jwt-clock-skew") {
      if (!needValue()) return o;
      // setClientTrustOption validates and stores the value. Only the two tuning options mark
      // clientTrustTuned, which makes checkClientTrust demand --cds-clients.
      if (std::string problem = setClientTrustOption(o.settings, name, value); !problem.empty()) {
        o.error = problem;
        return o;
      }
      if (name == "--cds-jwks-cache-seconds" || name == "--cds-jwt-clock-skew")
        clientTrustTuned = true;
    } else if (name == "--cds-link-base") {
      if (!needValue()) return o;
      // linkBaseProblem, like CdsCors::originProblem below, returns an empty text for an
      // acceptable value.
      if (const std::string problem = linkBaseProblem(value); !problem.empty()) {
        o.error = "--cds-link-base " + problem;
        return o;
      }
      o.settings.cds.linkBase = value;
    } else if (name == "--cds-cors-origin") {
      if (!needValue()) return o;
      // Each accepted origin is appended in order, and repeats are kept as given.
      if (const std::string problem = CdsCors::originProblem(value); !problem.empty()) {
        o.error = "--cds-cors-origin " + value + ": " + problem;
        return o;
      }
      o.settings.cds.corsOrigins.push_back(value);
    } else {
      // Anything unmatched, including a bare argument without leading dashes, ends parsing here.
      o.error = "unknown option " + name;
      return o;
    }
  }
  // These checks run only after every argument is read, so the order of options on the line does
  // not matter. The first failing check supplies the message.
  if (std::string problem = tlsOptionsProblem(o.settings.tls); !problem.empty()) {
    o.error = problem;
    return o;
  }
  if (std::string problem = checkClientTrust(o.settings, clientTrustTuned); !problem.empty()) {
    o.error = problem;
    return o;
  }
  const CdsSettings& cds = o.settings.cds;
  // These options need --cds-data. minIndicator counts only when it is not "info", so
  // "--cds-min-indicator info" alone passes.
  if (cds.dataFile.empty() &&
      (!cds.customizingFile.empty() || !cds.mapFile.empty() || !cds.feedbackFile.empty() ||
       cds.minIndicator != "info" || !cds.linkBase.empty() || !cds.corsOrigins.empty())) {
    o.error = "the --cds- options need --cds-data";
    return o;
  }
  if (fhirOptionGiven && cds.dataFile.empty()) {
    o.error = "the --cds-fhir- options need --cds-data";
    return o;
  }
  // --cds-feedback itself needs --cds-data, as checked above, so the caps need it too.
  if (feedbackLimitGiven && cds.feedbackFile.empty()) {
    o.error = "--cds-feedback-max-bytes and --cds-feedback-max-age need --cds-feedback";
    return o;
  }
  // Checks again a token that came only from QUORVELD_TOKEN, which the loop never validated. An
  // empty token, meaning none was set, is left alone.
  if (!o.settings.token.empty() && !validToken(o.settings.token)) {
    o.error = "the token must be printable ASCII without blanks";
    return o;
  }
  // Folders on the command line take the place of those of the environment.
  if (!dataDirs.empty()) {
    // If a command-line folder fails, that failure is the error, and any environment error is not
    // reported.
    std::string failure;
    auto resolved = DataDirectories::resolve(dataDirs, failure);
    if (!resolved) {
      o.error = failure;
      return o;
    }
    o.settings.dataDirectories = std::move(*resolved);
  } else if (!environmentError.empty()) {
    // With no --data-dir, a bad QUORVELD_DATA_DIRS entry becomes the error, but only after all
    // other checks have passed.
    o.error = environmentError;
  }
  return o;
}

}  // namespace Quorvel_v4
