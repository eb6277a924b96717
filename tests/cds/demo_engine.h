// An engine on the demonstration file (QUORVEL_DEMO_STORE), for the CDS Hooks tests.
#pragma once

#include <memory>
#include <string>

#include "engine/request_engine.h"

namespace Quorvel_v4::testing {

inline std::unique_ptr<RequestEngine> openDemoEngine() {
  ovString response;
  return std::make_unique<RequestEngine>(
      std::string("<Initialize><DataFile path=\"") + QUORVEL_DEMO_STORE + "\"/></Initialize>",
      "{00000000-0000-0000-0000-000000000001}", response);
}

}  // namespace Quorvel_v4::testing
