// Replays every input the request-path fuzzer once failed on, and the seed corpus, through the
// same check the fuzzer runs: each must now be answered with well-formed documents that match what
// the call returned. A file in tests/fuzz/regressions/request/ is an input exactly as the fuzzer
// saved it (see fuzz/request_path_check.h for its layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/request_path_check.h"

namespace Quorvel_v4::testing {
namespace {

const RequestPathStores kStores{QUORVEL_FUZZ_DEMO_STORE, QUORVEL_FUZZ_CUSTOMIZING_STORE,
                                QUORVEL_FUZZ_PRIVILEGES_STORE, QUORVEL_FUZZ_EXAMPLE_STORE};

// The inputs in `dir`, in name order; files whose name starts with a dot are not inputs.
std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RequestPathReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(RequestPathCheck::missingStore(kStores), "");
    check_ = std::make_unique<RequestPathCheck>(kStores);
  }
  static void TearDownTestSuite() { check_.reset(); }
  void SetUp() override { ASSERT_NE(check_, nullptr) << "the engines did not open"; }

  static std::unique_ptr<RequestPathCheck> check_;
};

std::unique_ptr<RequestPathCheck> RequestPathReplay::check_;

TEST_F(RequestPathReplay, SavedFaultsAreAnsweredWellFormed) {
  for (const auto& file : inputsIn(QUORVEL_REQUEST_REGRESSIONS)) {
    EXPECT_EQ(check_->run(readBytes(file)), "") << file;
  }
}

TEST_F(RequestPathReplay, SeedRequestsAreAnsweredWellFormedOnEveryEngineAndCall) {
  // Each seed as it stands, then behind every selector: all calls, engines and languages.
  for (const auto& file : inputsIn(QUORVEL_REQUEST_SEEDS)) {
    const std::vector<uint8_t> request = readBytes(file);
    ASSERT_FALSE(request.empty()) << file;
    EXPECT_EQ(check_->run(request), "") << file;
    for (uint8_t selector = 0; selector < 32; ++selector) {
      std::vector<uint8_t> input{selector};
      input.insert(input.end(), request.begin(), request.end());
      EXPECT_EQ(check_->run(input), "") << file << " behind selector " << int(selector);
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing
