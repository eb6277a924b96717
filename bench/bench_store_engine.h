// An engine over a store declared by a benchmark: the store is written to a temporary file once
// and opened by Initialize, before any timing starts. Benchmarks keep one in a function-level
// static so it is made on first use and lives for the program.
#pragma once

#include <memory>
#include <string>

#include "engine/request_engine.h"
#include "tools/store/store_declaration.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::bench {

struct StoreEngine {
  explicit StoreEngine(const storewriter::StoreDeclaration& declaration)
      : file(testing::buildTempStore(declaration)) {
    std::string response;
    engine = std::make_unique<RequestEngine>(
        "<Initialize><DataFile path=\"" + file.path() + "\"/></Initialize>",
        "{00000000-0000-0000-0000-000000000000}", response);
  }

  testing::TempFile file;
  std::unique_ptr<RequestEngine> engine;
};

}  // namespace Quorvel_v4::bench
