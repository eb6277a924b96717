// An engine over a store declared by a benchmark: the store is written to a temporary file once
// and opened by Initialize, before any timing starts. Benchmarks keep one in a function-level
// static so it is made on first use and lives for the program. Also the pieces the benchmarks'
// stores share: the header table, identifiers numbered by group, fragments of a given size.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/request_engine.h"
#include "tools/store/store_declaration.h"
#include "tools/temp_store.h"

namespace Quorvel_v4::bench {

// The identifier text whose first group is `group` and whose last group is `n`, in hex.
inline std::string reference(unsigned group, unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-%012X}", group, n);
  return text;
}

// An XML fragment of about `bytes` bytes: an element `name` holding repeated rows.
inline std::string fragment(const std::string& name, std::size_t bytes) {
  std::string out = "<" + name + ">";
  for (unsigned i = 0; out.size() + 64 < bytes; ++i)
    out += "<Row reference=\"" + reference(9, i) + "\" n=\"x\"/>";
  return out + "</" + name + ">";
}

// The data file header every benchmark store carries: build "bench-1", English.
inline void addBenchHeader(storewriter::StoreDeclaration& d) {
  d.addTable("Datafile", {{"Datafile", storewriter::FieldKind::kText}})
      .addRowInOrder({"<Datafile buildID=\"bench-1\"><Languages><Language code=\"en\"/>"
                      "</Languages>"});
}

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
