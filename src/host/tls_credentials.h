// TlsSettings: how quorveld's connections are protected: TLS with a certificate and key of its
// own, or TLS ended by a proxy in front of it (--behind-tls-proxy), or neither (loopback only,
// host/listen_rule.h).
//
// TlsCredentials: the certificate chain and private key read from their PEM files for the HTTP
// server to take. `load` reads both files and checks that the key belongs to the first
// certificate, so that a wrong pair stops the daemon at start rather than fail every handshake.
// It raises ovException naming the file and the reason; no message ever holds file content.
// The object owns its copies; the key's bytes are overwritten when it is destroyed, so the daemon
// keeps it only until the server has taken its own copy. Move-only; not shared between threads.
#pragma once

#include <string>

namespace Quorvel_v4 {

struct TlsSettings {
  std::string certFile;  // PEM: the server certificate first, then any intermediates
  std::string keyFile;   // PEM: its private key, not encrypted
  // TLS is ended before the daemon, at a reverse proxy or ingress on a private hop.
  bool behindProxy = false;

  bool on() const { return !certFile.empty(); }
};

class TlsCredentials {
 public:
  static TlsCredentials load(const TlsSettings& settings);

  TlsCredentials(TlsCredentials&& other) noexcept;
  TlsCredentials& operator=(TlsCredentials&&) = delete;
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;
  ~TlsCredentials();

  // NUL-terminated PEM texts, as the HTTP server takes them.
  const char* certificate() const { return certificate_.c_str(); }
  const char* key() const { return key_.c_str(); }

 private:
  TlsCredentials(std::string certificate, std::string key)
      : certificate_(std::move(certificate)), key_(std::move(key)) {}

  std::string certificate_;
  std::string key_;
};

// The protocol versions the daemon negotiates, as a GnuTLS priority string: TLS 1.3 and 1.2,
// with GnuTLS's usual ciphers for them; older versions are refused at the handshake.
inline constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

}  // namespace Quorvel_v4
