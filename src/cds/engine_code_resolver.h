// ovEngineCodeResolver: finds products for the CDS Hooks service by asking an engine List
// requests (by ATC classification, product identifier, package identifier), exactly as any client
// of the XML interface could. A request the engine refuses (an ATC code of a length no level
// has, say) finds nothing. One resolver serves one engine and one thread at a time.
#pragma once

#include <functional>

#include "cds/screening_order.h"
#include "support/ov_string.h"

namespace Quorvel_v4 {

class RequestEngine;

// Answers one XML request: true with both documents set, false when it was not served.
using ovXmlRequestFunction =
    std::function<bool(std::string_view request, ovString& information, ovString& result)>;

class ovEngineCodeResolver : public ovCodeResolver {
 public:
  explicit ovEngineCodeResolver(RequestEngine& engine);
  explicit ovEngineCodeResolver(ovXmlRequestFunction request) : request_(std::move(request)) {}

  std::vector<Product> productsByAtc(std::string_view code) override;
  std::vector<Product> productsByIdentifier(std::string_view identifierType,
                                            std::string_view identifier) override;
  std::vector<Product> productsByPackageIdentifier(std::string_view identifierType,
                                                   std::string_view identifier) override;

 private:
  // The products a List of products by `criterion` (one criterion element) answers.
  std::vector<Product> list(const std::string& criterion);

  ovXmlRequestFunction request_;
};

}  // namespace Quorvel_v4
