// The trusted-client checks at their edges, with the clock in the test's hands: each time claim
// just within and just past the allowed skew, the token lifetime, the length of a jti, and the
// replay cache, which refuses new tokens when full rather than forget one it holds. Tokens are
// signed here with libcjose; the daemon tests cover tokens from an independent library.
#include <gtest/gtest.h>

#include <cjose/cjose.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "host/cds_client_trust.h"
#include "host/jwt_replay_cache.h"

namespace Quorvel_v4 {

// Refusals by name in failure messages.
void PrintTo(CdsClientTrust::Refusal refusal, std::ostream* out) {
  *out << CdsClientTrust::refusalName(refusal);
}

namespace {

using Refusal = CdsClientTrust::Refusal;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kPublicUrl = "https://cds.example.test";
const std::string kPath = "/cds-services/quorvel-order-sign";

// An issuer's P-384 key, and a trust over a clients file that lists its public half inline.
class CdsClientTrustEdges : public ::testing::Test {
 protected:
  CdsClientTrustEdges() {
    key_ = cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_384, nullptr);
    cjose_jwk_set_kid(key_, "k1", 2, nullptr);
    char* publicKey = cjose_jwk_to_json(key_, false, nullptr);
    std::ofstream(file_) << R"({"clients":[{"iss":"https://ehr.test","jwks":{"keys":[)" << publicKey
                         << "]}}]}";
    std::free(publicKey);
  }
  ~CdsClientTrustEdges() override {
    cjose_jwk_release(key_);
    std::filesystem::remove(file_);
    ::close(null_);
  }

  std::unique_ptr<CdsClientTrust> trust(std::size_t replayEntries = 1000) {
    CdsClientTrustSettings settings;
    settings.clientsFile = file_;
    settings.publicUrl = kPublicUrl;
    settings.clockSkew = std::chrono::seconds(30);
    settings.replayEntries = replayEntries;
    return std::make_unique<CdsClientTrust>(settings, "", metrics_, log_);
  }

  // "Bearer TOKEN" for `claims` (a JSON object's members without braces), signed ES384.
  std::string bearer(const std::string& claims) {
    cjose_header_t* header = cjose_header_new(nullptr);
    cjose_header_set(header, CJOSE_HDR_ALG, CJOSE_HDR_ALG_ES384, nullptr);
    cjose_header_set(header, CJOSE_HDR_KID, "k1", nullptr);
    const std::string payload = "{" + claims + "}";
    cjose_jws_t* jws =
        cjose_jws_sign(key_, header, reinterpret_cast<const std::uint8_t*>(payload.data()),
                       payload.size(), nullptr);
    const char* compact = nullptr;
    cjose_jws_export(jws, &compact, nullptr);
    std::string text = "Bearer " + std::string(compact);
    cjose_jws_release(jws);
    cjose_header_release(header);
    return text;
  }

  // The claims of a token for the service's endpoint, with `more` members appended.
  static std::string claims(std::int64_t iat, std::int64_t exp, const std::string& jti,
                            const std::string& more = "") {
    return R"("iss":"https://ehr.test","aud":")" + kPublicUrl + kPath + R"(","iat":)" +
           std::to_string(iat) + R"(,"exp":)" + std::to_string(exp) + R"(,"jti":")" + jti + "\"" +
           more;
  }

  std::string file_ = std::filesystem::temp_directory_path() /
                      ("quorvel-trust-" + std::to_string(::getpid()) + ".json");
  cjose_jwk_t* key_ = nullptr;
  Metrics metrics_;
  int null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  AccessLog log_{false, null_};
};

TEST_F(CdsClientTrustEdges, TimeClaimsHoldWithinTheSkewAndNotBeyond) {
  const auto trusted = trust();
  const struct {
    const char* label;
    std::int64_t iat, exp;
    std::string more;
    Refusal refusal;
  } cases[] = {
      {"ordinary", kNow, kNow + 300, "", Refusal::kNone},
      {"expired within the skew", kNow - 300, kNow - 29, "", Refusal::kNone},
      {"expired by the skew", kNow - 300, kNow - 30, "", Refusal::kExpired},
      {"issued within the skew ahead", kNow + 30, kNow + 300, "", Refusal::kNone},
      {"issued past the skew ahead", kNow + 31, kNow + 300, "", Refusal::kIssuedInFuture},
      {"valid from within the skew", kNow, kNow + 300, R"(,"nbf":)" + std::to_string(kNow + 30),
       Refusal::kNone},
      {"valid from past the skew", kNow, kNow + 300, R"(,"nbf":)" + std::to_string(kNow + 31),
       Refusal::kNotYetValid},
      {"a text nbf", kNow, kNow + 300, R"(,"nbf":"now")", Refusal::kClaims},
      {"an hour's lifetime", kNow - 10, kNow + 3590, "", Refusal::kNone},
      {"longer than an hour", kNow - 10, kNow + 3591, "", Refusal::kLifetime},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string token = bearer(claims(c.iat, c.exp, "t" + std::to_string(++n), c.more));
    EXPECT_EQ(trusted->examine(token.c_str(), kPath, kNow), c.refusal);
  }
}

TEST_F(CdsClientTrustEdges, OtherClaimsAndTheHeaderAreReadStrictly) {
  const auto trusted = trust();
  const std::string jti256(256, 'j');
  std::string cutIssuer = claims(kNow, kNow + 60, "n1");
  cutIssuer.replace(cutIssuer.find("ehr.test"), 8, "ehr.test\\u0000.attacker.example");
  const struct {
    const char* label;
    std::string authorization;
    Refusal refusal;
  } cases[] = {
      {"a jti of 256 bytes", bearer(claims(kNow, kNow + 60, jti256)), Refusal::kNone},
      {"a jti of 257 bytes", bearer(claims(kNow, kNow + 60, jti256 + "j")), Refusal::kClaims},
      {"an empty jti", bearer(claims(kNow, kNow + 60, "")), Refusal::kClaims},
      {"an issuer holding a NUL", bearer(cutIssuer), Refusal::kMalformed},
      {"a duplicated claim", bearer(claims(kNow, kNow + 60, "d1", R"(,"iss":"https://ehr.test")")),
       Refusal::kMalformed},
      {"the scheme in lower case", "bearer " + bearer(claims(kNow, kNow + 60, "o2")).substr(7),
       Refusal::kNone},
      {"another scheme", "Basic " + bearer(claims(kNow, kNow + 60, "o3")).substr(7),
       Refusal::kNoToken},
      {"five parts (an encrypted token)", bearer(claims(kNow, kNow + 60, "o4")) + ".a.b",
       Refusal::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(trusted->examine(c.authorization.c_str(), kPath, kNow), c.refusal);
  }
}

TEST_F(CdsClientTrustEdges, AFullReplayCacheRefusesNewTokensAndFreesRoomAsTheyExpire) {
  const auto trusted = trust(1);
  const std::string first = bearer(claims(kNow, kNow + 60, "a"));
  const std::string second = bearer(claims(kNow, kNow + 60, "b"));
  EXPECT_EQ(trusted->check(first.c_str(), kPath, kNow), CdsClientTrust::Verdict::kAccepted);
  EXPECT_EQ(trusted->check(first.c_str(), kPath, kNow + 1), CdsClientTrust::Verdict::kRefused);
  EXPECT_EQ(trusted->check(second.c_str(), kPath, kNow + 1), CdsClientTrust::Verdict::kUnavailable);
  // The first token's jti is remembered until its exp plus the skew, when it could no longer
  // be replayed anyway.
  EXPECT_EQ(trusted->check(second.c_str(), kPath, kNow + 89),
            CdsClientTrust::Verdict::kUnavailable);
  EXPECT_EQ(trusted->check(second.c_str(), kPath, kNow + 89 + 2),
            CdsClientTrust::Verdict::kRefused);  // expired by then itself
  const std::string late = bearer(claims(kNow + 91, kNow + 151, "c"));
  EXPECT_EQ(trusted->check(late.c_str(), kPath, kNow + 91), CdsClientTrust::Verdict::kAccepted);
}

TEST(JwtReplayCache, RemembersEachIssuersIdentifiersUntilTheirTimeWithinItsCapacity) {
  JwtReplayCache cache(2);
  using Outcome = JwtReplayCache::Outcome;
  EXPECT_EQ(cache.remember("i", "a", 100, 0), Outcome::kFresh);
  EXPECT_EQ(cache.remember("j", "a", 100, 0), Outcome::kFresh);  // another issuer's "a"
  EXPECT_EQ(cache.remember("i", "a", 100, 50), Outcome::kReplayed);
  EXPECT_EQ(cache.remember("i", "b", 100, 50), Outcome::kFull);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.remember("i", "a", 200, 100), Outcome::kReplayed);  // still held at its time
  EXPECT_EQ(cache.remember("i", "b", 200, 101), Outcome::kFresh);     // both dropped first
  EXPECT_EQ(cache.remember("i", "a", 200, 101), Outcome::kFresh);
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace Quorvel_v4
