// What quorveld needs before it listens on an address beyond this machine (anything but
// loopback and Unix sockets): an access token, so that strangers cannot call it; the folders
// clients may open files from, so that callers cannot read the machine's files; and TLS, so
// that tokens, patient data and answers never cross a network in the clear: either served by
// the daemon itself (--tls-cert, --tls-key) or declared ended by a proxy in front of it on a
// private hop (--behind-tls-proxy). The one place that rule is written; pure.
#pragma once

#include <string>

#include "host/http_daemon.h"

namespace Quorvel_v4 {

// What `settings` lack for listening beyond this machine, as the end of a sentence naming the
// options that would supply it; empty when nothing is missing.
std::string beyondLoopbackRefusal(const DaemonSettings& settings);

}  // namespace Quorvel_v4
