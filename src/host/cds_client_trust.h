// CdsClientTrust: whether a call to the CDS Hooks resources comes from a health record this site
// trusts, by the JWT the record signs and sends as "Authorization: Bearer TOKEN".
//
// The trusted clients come from a JSON file read once, at construction (docs/cds-hooks.md): each
// issuer (`iss`) with its key set given inline, in a file or at an https URL, and the further
// `jku` URLs its tokens may name (exactly, or under a declared prefix). A set at a URL is fetched
// when first needed (host/https_get.h), used for `jwksCacheLifetime`, and fetched again sooner
// for an unknown `kid` at most once per `refetchInterval` for each URL; a new URL under a prefix
// is fetched at most once per `refetchInterval` for each issuer, which keeps a few such sets. So
// forged tokens cannot make the daemon hammer an issuer. A `jku` off the list is never fetched.
//
// A token is accepted when it is a compact JWS of at most `maxTokenBytes`, signed ES384 or RS384
// (nothing else, whatever its header says) with the key of its `kid` in its issuer's set, the
// key's type fitting the algorithm, and its claims hold: `iss` listed; `aud` (a text or a list)
// naming the called endpoint or the service's discovery URL under `publicUrl`; `exp` in the
// future, `iat` not, `nbf` (when present) not, each within `clockSkew`; `exp` at most
// `maxLifetime` after `iat`; `jti` new for the issuer (host/jwt_replay_cache.h). Signatures are
// checked by libcjose. Every refusal counts in the metrics by reason and is logged as the event
// "cds-jwt-refused" with its reason, at most once per reason per 10 s with the number left
// unlogged; the token is never logged.
//
// Thread-safe. `check` may block while a key set is fetched (about `fetch.timeout` at most).
// Construction raises ovException naming the fault when a file cannot be read or is wrong.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/access_log.h"
#include "host/https_get.h"
#include "host/jwt_replay_cache.h"
#include "host/metrics.h"

namespace Quorvel_v4 {

struct CdsClientTrustSettings {
  std::string clientsFile;     // empty: the CDS Hooks resources take the daemon's access token
  std::string publicUrl;       // the service's base URL as clients name it in `aud`
  bool discoveryOpen = false;  // discovery needs no credential at all
  std::chrono::seconds jwksCacheLifetime{300};
  std::chrono::seconds refetchInterval{30};  // capped by jwksCacheLifetime
  std::chrono::seconds clockSkew{30};        // at most kMostClockSkew
  std::chrono::seconds maxLifetime{3600};    // of a token, from `iat` to `exp`
  std::size_t maxTokenBytes = 16 * 1024;
  std::size_t replayEntries = 100000;
  HttpsGetLimits fetch{std::chrono::milliseconds(5000), 64 * 1024};

  static constexpr std::chrono::seconds kMostClockSkew{60};
};

// Whether `method` on `path` asks for the CDS Hooks discovery document.
bool isCdsDiscovery(std::string_view method, std::string_view path);

class CdsClientTrust {
 public:
  enum class Verdict {
    kAccepted,
    kRefused,      // answered 401
    kUnavailable,  // the replay cache is full: answered 503, the client may try again
  };

  // Why a token was refused; the metrics label is `refusalName`.
  enum class Refusal {
    kNone,
    kNoToken,
    kTooLarge,
    kMalformed,
    kAlgorithm,
    kNoKid,
    kIssuer,
    kJkuNotAllowed,
    kKeysUnavailable,
    kUnknownKid,
    kKeyMismatch,
    kSignature,
    kAudience,
    kClaims,
    kExpired,
    kIssuedInFuture,
    kNotYetValid,
    kLifetime,
    kReplayed,
    kReplayCacheFull,
    kCount
  };
  static std::string_view refusalName(Refusal refusal);

  // `outboundCaFile`: the certificate authorities key sets are fetched under (empty: the
  // system's). `metrics` and `log` must outlive the object.
  CdsClientTrust(const CdsClientTrustSettings& settings, std::string outboundCaFile,
                 Metrics& metrics, const AccessLog& log);
  ~CdsClientTrust();
  CdsClientTrust(const CdsClientTrust&) = delete;
  CdsClientTrust& operator=(const CdsClientTrust&) = delete;

  // The verdict on a request to `path` (decoded, without the query) whose Authorization header
  // is `authorization` (null when absent), at `now` seconds since the epoch.
  Verdict check(const char* authorization, std::string_view path, std::int64_t now);
  Verdict check(const char* authorization, std::string_view path);

  // The reason alone, without counting or logging it: for tests.
  Refusal examine(const char* authorization, std::string_view path, std::int64_t now);

  struct Issuer;
  struct KeySet;

 private:
  Refusal examine(const char* authorization, std::string_view path, std::int64_t now,
                  std::string& issuerSeen);
  std::shared_ptr<const KeySet> remoteKeys(Issuer& issuer, const std::string& url,
                                           std::string_view kid);
  void fetchInto(Issuer& issuer, const std::string& url);
  void refused(Refusal refusal, std::string_view issuer, std::string_view path);

  CdsClientTrustSettings settings_;
  std::string outboundCaFile_;
  std::string publicUrl_;  // without a trailing '/'
  Metrics& metrics_;
  const AccessLog& log_;
  std::map<std::string, std::unique_ptr<Issuer>, std::less<>> issuers_;
  JwtReplayCache replay_;

  struct LogSlot {
    std::chrono::steady_clock::time_point last;
    bool logged = false;
    std::uint64_t unlogged = 0;
  };
  std::mutex logMutex_;
  std::array<LogSlot, static_cast<std::size_t>(Refusal::kCount)> logSlots_{};
};

}  // namespace Quorvel_v4
