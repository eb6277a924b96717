// libFuzzer entry for the whole request path: each input is a request answered by RequestXML or
// RequestBINARY on one of four engines (see fuzz/request_path_check.h for the input's layout), and
// an answer that is not well formed, or does not match what the call returned, is a fault.
//
// The stores are the build tree's own, named at compile time; the target refuses to start when
// one is missing. Engines are made once, before the first input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "fuzz/request_path_check.h"

namespace {

std::unique_ptr<Quorvel_v4::testing::RequestPathCheck> check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace Quorvel_v4::testing;
  const RequestPathStores stores{QUORVEL_FUZZ_DEMO_STORE, QUORVEL_FUZZ_CUSTOMIZING_STORE,
                                 QUORVEL_FUZZ_PRIVILEGES_STORE, QUORVEL_FUZZ_EXAMPLE_STORE};
  if (const std::string missing = RequestPathCheck::missingStore(stores); !missing.empty()) {
    std::fprintf(stderr,
                 "fuzz_request_path: the store %s is missing; build the target in its tree "
                 "(cmake --build DIR --target fuzz_request_path), which builds the stores too\n",
                 missing.c_str());
    std::exit(2);
  }
  try {
    check = std::make_unique<RequestPathCheck>(stores);
  } catch (const Quorvel_v4::ovException& error) {
    std::fprintf(stderr, "fuzz_request_path: an engine did not open: %s\n",
                 error.message().c_str());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = check->run(std::span<const uint8_t>(data, size));
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_request_path: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
