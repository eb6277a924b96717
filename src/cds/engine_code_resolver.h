// ovEngineCodeResolver: finds products for the CDS Hooks service by asking an engine List
// requests (by ATC classification, product identifier, package identifier), exactly as any client
// of the XML interface could. A request the engine refuses (an ATC code of a length no level
// has, say) finds nothing; one it could not serve at all raises ovHookError 500, so that a
// failing engine never passes for an unknown code. One resolver serves one engine and one thread
// at a time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cds/screening_order.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class RequestEngine;

// Answers one XML request: true with both documents set, false when it was not served.
using ovXmlRequestFunction =
    std::function<bool(std::string_view request, ovString& information, ovString& result)>;

// What List requests on one knowledge file answered, for the resolvers of every call on that file
// to share: a file's answers never change while it is open. Holds at most `capacity` answers and
// then starts afresh. Thread-safe.
class ovResolutionCache {
 public:
  explicit ovResolutionCache(std::size_t capacity = 20000) : capacity_(capacity) {}

  bool find(const std::string& request, std::vector<ovCodeResolver::Product>& products) const;
  void store(const std::string& request, const std::vector<ovCodeResolver::Product>& products);

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ovCodeResolver::Product>, std::less<>> answers_;
};

class ovEngineCodeResolver : public ovCodeResolver {
 public:
  explicit ovEngineCodeResolver(RequestEngine& engine);
  // `cache`, when given, must hold answers of the same file as `request` and outlive the
  // resolver.
  explicit ovEngineCodeResolver(ovXmlRequestFunction request, ovResolutionCache* cache = nullptr)
      : request_(std::move(request)), cache_(cache) {}

  std::vector<Product> productsByAtc(std::string_view code) override;
  std::vector<Product> productsByIdentifier(std::string_view identifierType,
                                            std::string_view identifier) override;
  std::vector<Product> productsByPackageIdentifier(std::string_view identifierType,
                                                   std::string_view identifier) override;

 private:
  // The products a List of products by `criterion` (one criterion element) answers.
  std::vector<Product> list(const std::string& criterion);

  ovXmlRequestFunction request_;
  ovResolutionCache* cache_ = nullptr;
};

}  // namespace Quorvel_v4
