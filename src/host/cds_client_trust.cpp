#include "host/cds_client_trust.h"

#include <cjose/cjose.h>
#include <jansson.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/header_value.h"
#include "support/ov_exception.h"

namespace Quorvel_v4 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kDiscoveryPath = "/cds-services";
// A `jti` is a nonce; a longer one only costs the replay cache memory.
constexpr std::size_t kMaxJtiBytes = 256;
// Sets of URLs under a declared prefix kept for one issuer; the oldest gives way to a new one.
constexpr std::size_t kMaxSetsPerIssuer = 8;
// RSA keys shorter than this are not trusted, whatever the file says.
constexpr std::size_t kMinRsaBits = 2048;
// How often one refusal reason may be logged; the rest are counted in the next line.
constexpr std::chrono::seconds kLogInterval{10};
// Client texts in a log line are cut to this.
constexpr std::size_t kMaxLoggedText = 120;

struct JsonRelease {
  void operator()(json_t* json) const { json_decref(json); }
};
using Json = std::unique_ptr<json_t, JsonRelease>;

struct JwsRelease {
  void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ovException("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ovException("cannot read " + path);
  return text.str();
}

Json parseJson(std::string_view text, const std::string& what) {
  json_error_t error{};
  Json json(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &error));
  if (!json) {
    throw ovException(what + ": not JSON (line " + std::to_string(error.line) + ": " + error.text +
                      ")");
  }
  return json;
}

// A text member, or null when it is absent, not a text, or holds a NUL (which would cut the
// C string short: "https://ehr.example.org\u0000x" must not read as a listed issuer).
const char* stringMember(const json_t* object, const char* name) {
  const json_t* value = json_object_get(object, name);
  if (!json_is_string(value)) return nullptr;
  const char* text = json_string_value(value);
  return std::strlen(text) == json_string_length(value) ? text : nullptr;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An https URL of some host, without blanks or controls: what a key set may be fetched from.
bool plausibleHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme || url.size() == kScheme.size()) return false;
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\\'; });
}

// What may follow a declared `jku` prefix: a plain path, so that the URL stays on the prefix's
// host and below its path (no dot segments, which the fetcher would fold, no escapes, no query).
bool plainPathRest(std::string_view rest) {
  if (rest.empty() || rest.find("..") != std::string_view::npos ||
      rest.find("//") != std::string_view::npos)
    return false;
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == '/';
  });
}

enum class Algorithm { kEs384, kRs384 };

}  // namespace

// A JWK Set reduced to the keys a token may be checked with: EC keys on P-384 and RSA keys of
// at least kMinRsaBits, each with a `kid`, meant for signatures. Verification takes `verify`:
// libcjose's key objects are not documented as safe for concurrent use.
struct CdsClientTrust::KeySet {
  struct Key {
    std::string kid;
    std::string alg;  // the key's own "alg", when it names one
    bool ec = false;  // else RSA
    cjose_jwk_t* jwk = nullptr;
  };
  std::vector<Key> keys;
  mutable std::mutex verify;

  KeySet() = default;
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;
  ~KeySet() {
    for (Key& key : keys)
      cjose_jwk_release(key.jwk);
  }

  const Key* find(std::string_view kid) const {
    for (const Key& key : keys)
      if (key.kid == kid) return &key;
    return nullptr;
  }

  // Raises ovException naming `what` when the set is not a JWK Set or holds no usable key.
  static std::shared_ptr<KeySet> parse(const json_t* set, const std::string& what) {
    const json_t* keys = json_object_get(set, "keys");
    if (!json_is_object(set) || !json_is_array(keys))
      throw ovException(what + ": not a JWK Set (an object with a \"keys\" array)");
    auto result = std::make_shared<KeySet>();
    std::size_t index = 0;
    const json_t* entry = nullptr;
    json_array_foreach(keys, index, entry) {
      const char* kty = stringMember(entry, "kty");
      const char* kid = stringMember(entry, "kid");
      const char* use = stringMember(entry, "use");
      const char* alg = stringMember(entry, "alg");
      const char* crv = stringMember(entry, "crv");
      const bool ec = kty != nullptr && std::string_view(kty) == "EC";
      const bool rsa = kty != nullptr && std::string_view(kty) == "RSA";
      // Keys for other uses, curves and algorithms may share a published set; they are left out
      // rather than refused, as no accepted token can name them.
      if (kid == nullptr || *kid == '\0' || (!ec && !rsa)) continue;
      if (use != nullptr && std::string_view(use) != "sig") continue;
      if (ec && (crv == nullptr || std::string_view(crv) != "P-384")) continue;
      if (alg != nullptr && std::string_view(alg) != (ec ? "ES384" : "RS384")) continue;
      cjose_err error{};
      cjose_jwk_t* jwk = cjose_jwk_import_json(const_cast<json_t*>(entry), &error);
      if (jwk == nullptr) {
        throw ovException(what + ": the key \"" + std::string(kid) + "\" cannot be read (" +
                          (error.message != nullptr ? error.message : "invalid") + ")");
      }
      if (rsa && cjose_jwk_get_keysize(jwk, nullptr) < kMinRsaBits) {
        cjose_jwk_release(jwk);
        continue;
      }
      result->keys.push_back({kid, alg != nullptr ? alg : "", ec, jwk});
    }
    if (result->keys.empty())
      throw ovException(what + ": no EC P-384 or RSA signature key with a \"kid\"");
    return result;
  }
};

// A fetch outside a set's own lifetime, at most once per interval.
class EarlyFetches {
 public:
  bool allow(Clock::time_point now, Clock::duration interval) {
    if (used_ && now - last_ < interval) return false;
    used_ = true;
    last_ = now;
    return true;
  }

 private:
  Clock::time_point last_;
  bool used_ = false;
};

// One trusted issuer. `mutex` guards the fetched sets and is held while one is fetched, so that
// the calls of one issuer wait for one fetch rather than each making their own.
struct CdsClientTrust::Issuer {
  struct RemoteSet {
    std::shared_ptr<const KeySet> keys;
    Clock::time_point fetchedAt;
    Clock::time_point lastAttempt;
    bool attempted = false;
    bool declared = false;  // named in the file, not only matched by a prefix
    EarlyFetches unknownKids;
  };

  std::string iss;
  std::shared_ptr<const KeySet> ownKeys;  // given inline or in a file
  std::string ownUrl;                     // or fetched from here
  std::vector<std::string> jkuExact;
  std::vector<std::string> jkuPrefixes;

  std::mutex mutex;
  std::map<std::string, RemoteSet, std::less<>> remote;
  EarlyFetches newUrls;  // under a prefix

  bool allows(std::string_view jku) const {
    if (jku == ownUrl) return true;
    if (std::find(jkuExact.begin(), jkuExact.end(), jku) != jkuExact.end()) return true;
    return std::any_of(jkuPrefixes.begin(), jkuPrefixes.end(), [&](const std::string& prefix) {
      return jku.substr(0, prefix.size()) == prefix && plainPathRest(jku.substr(prefix.size()));
    });
  }
};

namespace {

// The issuers of a trusted-clients file; raises ovException naming the fault.
std::vector<std::unique_ptr<CdsClientTrust::Issuer>> readClients(const std::string& path) {
  const Json file = parseJson(readWhole(path), path);
  const json_t* clients = json_object_get(file.get(), "clients");
  if (!json_is_object(file.get()) || !json_is_array(clients) || json_array_size(clients) == 0)
    throw ovException(path + ": expected an object with a non-empty \"clients\" array");
  if (json_object_size(file.get()) != 1)
    throw ovException(path + ": only \"clients\" is allowed at the top level");
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::vector<std::unique_ptr<CdsClientTrust::Issuer>> issuers;
  std::size_t index = 0;
  const json_t* client = nullptr;
  json_array_foreach(clients, index, client) {
    const std::string where = path + ": client " + std::to_string(index + 1);
    if (!json_is_object(client)) throw ovException(where + ": not an object");
    const char* key = nullptr;
    const json_t* value = nullptr;
    json_object_foreach(const_cast<json_t*>(client), key, value) {
      const std::string_view name(key);
      if (name != "iss" && name != "jwks" && name != "jwksFile" && name != "jku" &&
          name != "jkuAllowed")
        throw ovException(where + ": unknown member \"" + std::string(name) + "\"");
    }
    auto issuer = std::make_unique<CdsClientTrust::Issuer>();
    const char* iss = stringMember(client, "iss");
    if (iss == nullptr || *iss == '\0') throw ovException(where + ": \"iss\" must be a text");
    issuer->iss = iss;
    const std::string named = path + ": client \"" + issuer->iss + "\"";
    for (const auto& other : issuers)
      if (other->iss == issuer->iss) throw ovException(named + " is listed twice");
    const json_t* inline_ = json_object_get(client, "jwks");
    const json_t* file_ = json_object_get(client, "jwksFile");
    const json_t* url = json_object_get(client, "jku");
    if ((inline_ != nullptr) + (file_ != nullptr) + (url != nullptr) > 1)
      throw ovException(named + ": give its key set once: \"jwks\", \"jwksFile\" or \"jku\"");
    if (inline_ != nullptr) issuer->ownKeys = CdsClientTrust::KeySet::parse(inline_, named);
    if (file_ != nullptr) {
      if (!json_is_string(file_)) throw ovException(named + ": \"jwksFile\" must be a path");
      std::filesystem::path keys = json_string_value(file_);
      if (keys.is_relative()) keys = folder / keys;
      const Json set = parseJson(readWhole(keys.string()), keys.string());
      issuer->ownKeys = CdsClientTrust::KeySet::parse(set.get(), keys.string());
    }
    if (url != nullptr) {
      if (!json_is_string(url) || !plausibleHttpsUrl(json_string_value(url)))
        throw ovException(named + ": \"jku\" must be an https URL");
      issuer->ownUrl = json_string_value(url);
      issuer->remote[issuer->ownUrl].declared = true;
    }
    if (const json_t* allowed = json_object_get(client, "jkuAllowed"); allowed != nullptr) {
      if (!json_is_array(allowed))
        throw ovException(named + ": \"jkuAllowed\" must be a list of https URLs");
      std::size_t i = 0;
      const json_t* entry = nullptr;
      json_array_foreach(allowed, i, entry) {
        std::string text = json_is_string(entry) ? json_string_value(entry) : "";
        const bool prefix = !text.empty() && text.back() == '*';
        if (prefix) text.pop_back();
        // A prefix must end its host and a folder, so that it cannot stretch to another host
        // ("https://ehr.example.org*" would match "https://ehr.example.org.attacker.net/").
        const bool ok = plausibleHttpsUrl(text) && text.find('*') == std::string::npos &&
                        (!prefix || (text.back() == '/' && text.find('/', 8) != std::string::npos));
        if (!ok) {
          throw ovException(named + ": \"jkuAllowed\" entry " + std::to_string(i + 1) +
                            " must be an https URL, or a folder URL ending in \"/*\"");
        }
        if (prefix) {
          issuer->jkuPrefixes.push_back(text);
        } else {
          issuer->remote[text].declared = true;
          issuer->jkuExact.push_back(std::move(text));
        }
      }
    }
    if (!issuer->ownKeys && issuer->ownUrl.empty() && issuer->jkuExact.empty() &&
        issuer->jkuPrefixes.empty())
      throw ovException(named + ": no key set (\"jwks\", \"jwksFile\", \"jku\" or \"jkuAllowed\")");
    issuers.push_back(std::move(issuer));
  }
  return issuers;
}

}  // namespace

bool isCdsDiscovery(std::string_view method, std::string_view path) {
  return (method == "GET" || method == "HEAD") &&
         (path == kDiscoveryPath ||
          (path.size() == kDiscoveryPath.size() + 1 &&
           path.substr(0, kDiscoveryPath.size()) == kDiscoveryPath && path.back() == '/'));
}

std::string_view CdsClientTrust::refusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "none";
    case Refusal::kNoToken:
      return "no_token";
    case Refusal::kTooLarge:
      return "too_large";
    case Refusal::kMalformed:
      return "malformed";
    case Refusal::kAlgorithm:
      return "algorithm";
    case Refusal::kNoKid:
      return "no_kid";
    case Refusal::kIssuer:
      return "issuer";
    case Refusal::kJkuNotAllowed:
      return "jku_not_allowed";
    case Refusal::kKeysUnavailable:
      return "keys_unavailable";
    case Refusal::kUnknownKid:
      return "unknown_kid";
    case Refusal::kKeyMismatch:
      return "key_mismatch";
    case Refusal::kSignature:
      return "signature";
    case Refusal::kAudience:
      return "audience";
    case Refusal::kClaims:
      return "claims";
    case Refusal::kExpired:
      return "expired";
    case Refusal::kIssuedInFuture:
      return "issued_in_future";
    case Refusal::kNotYetValid:
      return "not_yet_valid";
    case Refusal::kLifetime:
      return "lifetime";
    case Refusal::kReplayed:
      return "replayed";
    case Refusal::kReplayCacheFull:
      return "replay_cache_full";
    case Refusal::kCount:
      break;
  }
  return "unknown";
}

CdsClientTrust::CdsClientTrust(const CdsClientTrustSettings& settings, std::string outboundCaFile,
                               Metrics& metrics, const AccessLog& log)
    : settings_(settings),
      outboundCaFile_(std::move(outboundCaFile)),
      publicUrl_(settings.publicUrl),
      metrics_(metrics),
      log_(log),
      replay_(settings.replayEntries) {
  while (!publicUrl_.empty() && publicUrl_.back() == '/')
    publicUrl_.pop_back();
  if (publicUrl_.empty()) throw ovException("trusted CDS clients need the service's public URL");
  settings_.clockSkew = std::min(settings_.clockSkew, CdsClientTrustSettings::kMostClockSkew);
  settings_.refetchInterval = std::min(settings_.refetchInterval, settings_.jwksCacheLifetime);
  if (!outboundCaFile_.empty() && !std::ifstream(outboundCaFile_))
    throw ovException("cannot read the outbound CA file " + outboundCaFile_);
  for (auto& issuer : readClients(settings.clientsFile)) {
    const std::string iss = issuer->iss;
    issuers_.emplace(iss, std::move(issuer));
  }
}

CdsClientTrust::~CdsClientTrust() = default;

CdsClientTrust::Verdict CdsClientTrust::check(const char* authorization, std::string_view path) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return check(authorization, path, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

CdsClientTrust::Verdict CdsClientTrust::check(const char* authorization, std::string_view path,
                                              std::int64_t now) {
  std::string issuer;
  const Refusal refusal = examine(authorization, path, now, issuer);
  if (refusal == Refusal::kNone) return Verdict::kAccepted;
  refused(refusal, issuer, path);
  return refusal == Refusal::kReplayCacheFull ? Verdict::kUnavailable : Verdict::kRefused;
}

CdsClientTrust::Refusal CdsClientTrust::examine(const char* authorization, std::string_view path,
                                                std::int64_t now) {
  std::string issuer;
  return examine(authorization, path, now, issuer);
}

CdsClientTrust::Refusal CdsClientTrust::examine(const char* authorization, std::string_view path,
                                                std::int64_t now, std::string& issuerSeen) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization == nullptr) return Refusal::kNoToken;
  const std::string_view value(authorization);
  if (value.size() <= kScheme.size() ||
      !equalsIgnoringCase(value.substr(0, kScheme.size()), kScheme))
    return Refusal::kNoToken;
  const std::string_view token = trimmedHeaderValue(value.substr(kScheme.size()));
  if (token.empty()) return Refusal::kNoToken;
  if (token.size() > settings_.maxTokenBytes) return Refusal::kTooLarge;
  // The compact serialization of a JWS has three parts; an encrypted token has five.
  if (std::count(token.begin(), token.end(), '.') != 2) return Refusal::kMalformed;
  const std::unique_ptr<cjose_jws_t, JwsRelease> jws(
      cjose_jws_import(token.data(), token.size(), nullptr));
  if (!jws) return Refusal::kMalformed;
  json_t* header = cjose_jws_get_protected(jws.get());
  if (header == nullptr) return Refusal::kMalformed;

  // The algorithm is decided here, before any key is looked at: a header naming "none" or an
  // HMAC must not get a public key used as a shared secret.
  const char* alg = stringMember(header, "alg");
  if (alg == nullptr) return Refusal::kAlgorithm;
  Algorithm algorithm{};
  if (std::string_view(alg) == "ES384") {
    algorithm = Algorithm::kEs384;
  } else if (std::string_view(alg) == "RS384") {
    algorithm = Algorithm::kRs384;
  } else {
    return Refusal::kAlgorithm;
  }
  // Extensions the token says must be understood are not.
  if (json_object_get(header, "crit") != nullptr) return Refusal::kMalformed;
  const char* kid = stringMember(header, "kid");
  if (kid == nullptr || *kid == '\0') return Refusal::kNoKid;
  const char* jku = stringMember(header, "jku");
  if (jku == nullptr && json_object_get(header, "jku") != nullptr) return Refusal::kMalformed;

  // The claims are read before the signature is checked only to find the issuer's keys.
  std::uint8_t* payload = nullptr;
  std::size_t payloadSize = 0;
  if (!cjose_jws_get_plaintext(jws.get(), &payload, &payloadSize, nullptr))
    return Refusal::kMalformed;
  const Json claims(json_loadb(reinterpret_cast<const char*>(payload), payloadSize,
                               JSON_REJECT_DUPLICATES, nullptr));
  if (!claims || !json_is_object(claims.get())) return Refusal::kMalformed;
  const char* iss = stringMember(claims.get(), "iss");
  if (iss == nullptr) return Refusal::kIssuer;
  issuerSeen = std::string(iss).substr(0, kMaxLoggedText);
  const auto found = issuers_.find(std::string_view(iss));
  if (found == issuers_.end()) return Refusal::kIssuer;
  Issuer& issuer = *found->second;

  std::shared_ptr<const KeySet> keys;
  if (jku != nullptr) {
    if (!issuer.allows(jku)) return Refusal::kJkuNotAllowed;
    keys = remoteKeys(issuer, jku, kid);
    if (!keys) return Refusal::kKeysUnavailable;
  } else if (issuer.ownKeys) {
    keys = issuer.ownKeys;
  } else if (!issuer.ownUrl.empty()) {
    keys = remoteKeys(issuer, issuer.ownUrl, kid);
    if (!keys) return Refusal::kKeysUnavailable;
  } else {
    return Refusal::kUnknownKid;  // the issuer's keys are only at URLs its tokens name
  }
  const KeySet::Key* key = keys->find(kid);
  if (key == nullptr) return Refusal::kUnknownKid;
  if (key->ec != (algorithm == Algorithm::kEs384) || (!key->alg.empty() && key->alg != alg))
    return Refusal::kKeyMismatch;
  {
    const std::lock_guard lock(keys->verify);
    if (!cjose_jws_verify(jws.get(), key->jwk, nullptr)) return Refusal::kSignature;
  }

  // The audience: the endpoint called, or the service as a whole (its discovery URL).
  const std::string endpoint = publicUrl_ + std::string(path);
  const std::string service = publicUrl_ + std::string(kDiscoveryPath);
  const auto ours = [&](const json_t* aud) {
    if (!json_is_string(aud)) return false;
    const std::string_view text(json_string_value(aud), json_string_length(aud));
    return text == endpoint || text == service;
  };
  const json_t* aud = json_object_get(claims.get(), "aud");
  bool audience = ours(aud);
  if (json_is_array(aud)) {
    std::size_t i = 0;
    const json_t* entry = nullptr;
    json_array_foreach(aud, i, entry) audience = audience || ours(entry);
  }
  if (!audience) return Refusal::kAudience;

  const json_t* exp = json_object_get(claims.get(), "exp");
  const json_t* iat = json_object_get(claims.get(), "iat");
  const json_t* nbf = json_object_get(claims.get(), "nbf");
  const char* jti = stringMember(claims.get(), "jti");
  if (!json_is_number(exp) || !json_is_number(iat) || (nbf != nullptr && !json_is_number(nbf)) ||
      jti == nullptr || *jti == '\0' || std::strlen(jti) > kMaxJtiBytes)
    return Refusal::kClaims;
  const double skew = static_cast<double>(settings_.clockSkew.count());
  const double current = static_cast<double>(now);
  const double expires = json_number_value(exp);
  const double issued = json_number_value(iat);
  if (!(current < expires + skew)) return Refusal::kExpired;
  if (!(issued <= current + skew)) return Refusal::kIssuedInFuture;
  if (nbf != nullptr && !(json_number_value(nbf) <= current + skew)) return Refusal::kNotYetValid;
  if (!(expires - issued <= static_cast<double>(settings_.maxLifetime.count())))
    return Refusal::kLifetime;

  // Bounded by the checks above: at most maxLifetime past now plus twice the skew.
  const auto forgetAt = static_cast<std::int64_t>(std::ceil(expires + skew));
  switch (replay_.remember(issuer.iss, jti, forgetAt, now)) {
    case JwtReplayCache::Outcome::kFresh:
      return Refusal::kNone;
    case JwtReplayCache::Outcome::kReplayed:
      return Refusal::kReplayed;
    case JwtReplayCache::Outcome::kFull:
      return Refusal::kReplayCacheFull;
  }
  return Refusal::kReplayCacheFull;
}

std::shared_ptr<const CdsClientTrust::KeySet> CdsClientTrust::remoteKeys(Issuer& issuer,
                                                                         const std::string& url,
                                                                         std::string_view kid) {
  const std::lock_guard lock(issuer.mutex);
  const Clock::time_point now = Clock::now();
  const auto fresh = [&](const Issuer::RemoteSet& set) {
    return set.keys && now - set.fetchedAt < settings_.jwksCacheLifetime;
  };
  auto it = issuer.remote.find(url);
  if (it == issuer.remote.end()) {
    // A new URL under a declared prefix: fetched like an unknown kid, and the sets it adds stay
    // few, so that tokens naming ever new URLs cannot fill the memory.
    if (!issuer.newUrls.allow(now, settings_.refetchInterval)) return nullptr;
    if (issuer.remote.size() >= kMaxSetsPerIssuer) {
      auto oldest = issuer.remote.end();
      for (auto i = issuer.remote.begin(); i != issuer.remote.end(); ++i) {
        if (!i->second.declared &&
            (oldest == issuer.remote.end() || i->second.lastAttempt < oldest->second.lastAttempt))
          oldest = i;
      }
      if (oldest == issuer.remote.end()) return nullptr;
      issuer.remote.erase(oldest);
    }
    it = issuer.remote.emplace(url, Issuer::RemoteSet{}).first;
    fetchInto(issuer, url);
  } else if (fresh(it->second)) {
    // A kid the set does not hold may be a key the issuer has just added.
    if (it->second.keys->find(kid) == nullptr &&
        it->second.unknownKids.allow(now, settings_.refetchInterval))
      fetchInto(issuer, url);
  } else if (!it->second.attempted || now - it->second.lastAttempt >= settings_.refetchInterval) {
    fetchInto(issuer, url);
  }
  return fresh(it->second) ? it->second.keys : nullptr;
}

void CdsClientTrust::fetchInto(Issuer& issuer, const std::string& url) {
  Issuer::RemoteSet& set = issuer.remote[url];
  const Clock::time_point started = Clock::now();
  set.attempted = true;
  set.lastAttempt = started;
  const HttpsGetResult got = httpsGet(url, outboundCaFile_, settings_.fetch);
  std::string problem = got.error;
  if (got.ok) {
    try {
      const Json json = parseJson(got.body, url);
      set.keys = KeySet::parse(json.get(), url);
      set.fetchedAt = started;
      return;
    } catch (const ovException& error) {
      problem = error.message();
    }
  }
  log_.event("cds-jwks-fetch-failed",
             "issuer " + issuer.iss + ", " + url.substr(0, kMaxLoggedText) + ": " + problem);
}

void CdsClientTrust::refused(Refusal refusal, std::string_view issuer, std::string_view path) {
  metrics_.cdsJwtRefused(refusalName(refusal));
  const Clock::time_point now = Clock::now();
  std::uint64_t unlogged = 0;
  {
    const std::lock_guard lock(logMutex_);
    LogSlot& slot = logSlots_[static_cast<std::size_t>(refusal)];
    if (slot.logged && now - slot.last < kLogInterval) {
      ++slot.unlogged;
      return;
    }
    unlogged = slot.unlogged;
    slot = {now, true, 0};
  }
  std::string detail = "reason " + std::string(refusalName(refusal));
  if (!issuer.empty()) detail += ", issuer " + std::string(issuer);
  detail += ", path " + std::string(path.substr(0, kMaxLoggedText));
  if (unlogged > 0)
    detail += " (and " + std::to_string(unlogged) + " more for this reason since the last line)";
  log_.event("cds-jwt-refused", detail);
}

}  // namespace Quorvel_v4
