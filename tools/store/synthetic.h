// Synthetic stores for benchmarks and size measurements.
//
// makeSyntheticStore declares one table of `rows` rows, made through the writer API like any
// fixture: "SynRef" (reference, random 16 bytes), "SynName" (text, drug-like mixed-case names such
// as "Tavorexin 250 mg", with repeats), "Data" (text, a short XML fragment). Two indices:
// "SynRef" (key SynRef) and "SynName" (key SynName, folded to lower case). Everything comes from
// a seeded generator of its own, so one seed always gives the same declaration and, written, the
// same bytes, on every platform. Pure function.
#pragma once

#include <cstdint>
#include <string>

#include "tools/store/store_declaration.h"

namespace Quorvel_v4::storewriter {

struct SyntheticOptions {
  uint32_t rows = 1000;
  uint64_t seed = 1;
  std::string table = "Synth";
};

StoreDeclaration makeSyntheticStore(const SyntheticOptions& options);

}  // namespace Quorvel_v4::storewriter
