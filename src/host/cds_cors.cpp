/*
 * Holds the exact origins a browser page may call from and shapes answers around them: `preflight`
 * and `decorate` both rest on `allows`, a byte-for-byte lookup in the stored list, and add "Vary:
 * Origin" whenever any origin is configured. `originProblem` is static and meant to be run on each
 * configured origin before construction; the constructor itself takes the list as given, without
 * checking it.
 */
#include "host/cds_cors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace Quorvel_v4 {

namespace {

// How long a browser may keep a preflight's answer: ten minutes, so that a changed list of
// origins reaches open pages soon (browsers cap it at two hours or a day anyway).
constexpr const char* kPreflightMaxAge = "600";

// Only lower-case ASCII letters, digits, '-' and '.' pass, so a host with an upper-case letter,
// '_', '@' or '/' is refused.
bool hostCharacter(char c) {
  return std::islower(static_cast<unsigned char>(c)) ||
         std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

}  // namespace

CdsCors::CdsCors(std::vector<std::string> origins) : origins_(std::move(origins)) {}

bool CdsCors::allows(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

HttpAnswer CdsCors::preflight(std::string_view origin) const {
  HttpAnswer answer;
  if (!allows(origin)) {
    answer.status = 403;
    answer.contentType = "application/json";
    answer.body = "{\"error\":\"cross-origin calls from this origin are not allowed\"}";
  } else {
    answer.status = 204;
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    answer.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    answer.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
    answer.headers.emplace_back("Access-Control-Max-Age", kPreflightMaxAge);
  }
  // Added to the 403 as well as the 204, since either answer depends on the Origin header.
  if (enabled()) answer.headers.emplace_back("Vary", "Origin");
  return answer;
}

// A disallowed origin still gets "Vary: Origin", just no Allow-Origin header.
void CdsCors::decorate(HttpAnswer& answer, std::string_view origin) const {
  if (!enabled()) return;
  if (allows(origin))
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  answer.headers.emplace_back("Vary", "Origin");
}

std::string CdsCors::originProblem(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else {
    return "must start with http:// or https:// (in lower case)";
  }
  std::string_view host = rest;
  // The last colon starts a port only when no ']' follows it: in "[::1]:8443" the port is "8443";
  // in "[::1]" the last colon is followed by "1]", so the whole text stays the host.
  if (const std::size_t colon = rest.rfind(':');
      colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
    host = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Leading zeros are refused ("08080"), as are "0", "65536" and an empty port after a trailing
    // colon; the empty check comes first, so `port.front()` is never read on an empty view.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535 || port.front() == '0')
      return "has a port that is not a number from 1 to 65535";
  }
  if (host.empty()) return "names no host";
  // "[]" is not treated as bracketed, so its '[' then fails the host-character check.
  const bool bracketed = host.front() == '[' && host.back() == ']' && host.size() > 2;
  const std::string_view inside = bracketed ? host.substr(1, host.size() - 2) : host;
  for (const char c : inside) {
    const bool ok = bracketed ? (std::isxdigit(static_cast<unsigned char>(c)) &&
                                 !std::isupper(static_cast<unsigned char>(c))) ||
                                    c == ':' || c == '.'
                              : hostCharacter(c);
    if (!ok) {
      return "must be scheme, host and port only, in lower case, as a browser sends it (no path, "
             "not even \"/\")";
    }
  }
  return {};
}

}  // namespace Quorvel_v4
