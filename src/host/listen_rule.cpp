#include "host/listen_rule.h"

#include <vector>

namespace Quorvel_v4 {

std::string beyondLoopbackRefusal(const DaemonSettings& settings) {
  std::vector<std::string> missing;
  // The CDS Hooks resources may prove their clients by JWT instead; the daemon then keeps the
  // other resources to callers with the token, and to nobody when there is none.
  if (settings.token.empty() && settings.cdsClients.clientsFile.empty())
    missing.emplace_back("set an access token (--token) or trusted CDS clients (--cds-clients)");
  if (settings.dataDirectories.empty())
    missing.emplace_back("name the folders clients may open data files from (--data-dir)");
  if (!settings.tls.on() && !settings.tls.behindProxy) {
    missing.emplace_back(
        "serve TLS (--tls-cert and --tls-key), or declare that a proxy in front ends TLS "
        "(--behind-tls-proxy)");
  }
  std::string sentence;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) sentence += i + 1 == missing.size() ? "; and " : "; ";
    sentence += missing[i];
  }
  return sentence;
}

}  // namespace Quorvel_v4
