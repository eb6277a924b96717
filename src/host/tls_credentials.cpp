#include "host/tls_credentials.h"

#include <gnutls/gnutls.h>
#include <string.h>

#include <cerrno>
#include <fstream>

#include "support/ov_exception.h"

namespace Quorvel_v4 {
namespace {

// Far more than a certificate chain or a key takes; a larger file is not one.
constexpr std::streamoff kMostPemBytes = 1 << 20;

// The whole file, read into a string sized beforehand so that no reallocation leaves a copy of
// a key behind in freed memory.
std::string readPem(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    throw ovException("cannot read the TLS " + std::string(what) + " file " + path + ": " +
                      std::string(::strerror(errno)));
  }
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMostPemBytes) {
    throw ovException("the TLS " + std::string(what) + " file " + path +
                      " is empty or too large to be a PEM file");
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) {
    ::explicit_bzero(text.data(), text.size());
    throw ovException("cannot read the TLS " + std::string(what) + " file " + path);
  }
  return text;
}

gnutls_datum_t datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

}  // namespace

TlsCredentials TlsCredentials::load(const TlsSettings& settings) {
  TlsCredentials credentials(readPem(settings.certFile, "certificate"),
                             readPem(settings.keyFile, "key"));
  // GnuTLS parses the pair the way the server will, and compares the key with the certificate.
  gnutls_certificate_credentials_t trial = nullptr;
  if (gnutls_certificate_allocate_credentials(&trial) != GNUTLS_E_SUCCESS)
    throw ovException("cannot set up TLS: out of memory");
  const gnutls_datum_t certificate = datum(credentials.certificate_);
  const gnutls_datum_t key = datum(credentials.key_);
  const int result = gnutls_certificate_set_x509_key_mem2(trial, &certificate, &key,
                                                          GNUTLS_X509_FMT_PEM, nullptr, 0);
  gnutls_certificate_free_credentials(trial);
  if (result == GNUTLS_E_CERTIFICATE_KEY_MISMATCH) {
    throw ovException("the TLS key " + settings.keyFile + " does not belong to the certificate " +
                      settings.certFile);
  }
  if (result < 0) {
    throw ovException(
        "cannot use " + settings.certFile + " and " + settings.keyFile +
        " as a PEM certificate and its unencrypted private key: " + gnutls_strerror(result));
  }
  return credentials;
}

TlsCredentials::TlsCredentials(TlsCredentials&& other) noexcept
    : certificate_(std::move(other.certificate_)), key_(std::move(other.key_)) {
  // A moved-from string may keep its buffer (small strings always do).
  ::explicit_bzero(other.key_.data(), other.key_.size());
  other.key_.clear();
}

TlsCredentials::~TlsCredentials() {
  ::explicit_bzero(key_.data(), key_.size());
}

}  // namespace Quorvel_v4
