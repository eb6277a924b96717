// ovEngineCodeResolver: finds products for the CDS Hooks service by asking an engine List
// requests (by ATC classification, product identifier, package identifier), exactly as any client
// of the XML interface could. A request the engine refuses (an ATC code of a length no level
// has, say) finds nothing. One resolver serves one engine and one thread at a time.
#pragma once

#include "cds/screening_order.h"

namespace Quorvel_v4 {

class RequestEngine;

class ovEngineCodeResolver : public ovCodeResolver {
 public:
  explicit ovEngineCodeResolver(RequestEngine& engine) : engine_(engine) {}

  std::vector<Product> productsByAtc(std::string_view code) override;
  std::vector<Product> productsByIdentifier(std::string_view identifierType,
                                            std::string_view identifier) override;
  std::vector<Product> productsByPackageIdentifier(std::string_view identifierType,
                                                   std::string_view identifier) override;

 private:
  // The products a List of products by `criterion` (one criterion element) answers.
  std::vector<Product> list(const std::string& criterion);

  RequestEngine& engine_;
};

}  // namespace Quorvel_v4
