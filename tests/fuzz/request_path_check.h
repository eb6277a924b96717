// RequestPathCheck: one input of the request-path fuzzer answered by a real engine, and every
// answer checked for being well formed. The fuzz target and the regression test share it, so a
// saved crash input replays exactly as the fuzzer ran it.
//
// Input: when the first byte is '<', the whole input is a request text answered by RequestXML on
// the demo store in English, so any request file is an input as it stands. Otherwise the first
// byte picks the call, the engine and the message language, and the rest is the request text:
//   bit 0      0 RequestXML, 1 RequestBINARY
//   bits 1-2   0 demo store, 1 demo store with its customizing file, 2 demo store with a
//              privilege table, 3 the small example store
//   bits 3-4   0 and 3 English, 1 Russian, 2 Simplified Chinese
// The higher bits are ignored.
//
// The engines are made once by the constructor and reused; nothing a request does changes them.
// The message language is process-wide, so the check sets it before every request. Faults are
// returned as texts; an exception other than ovException leaving the engine is not caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/request_engine.h"

namespace Quorvel_v4::testing {

// The store files the engines open.
struct RequestPathStores {
  std::string demo;
  std::string demoCustomizing;  // the customizing file opened beside `demo`
  std::string demoPrivileges;   // the demo store with a privilege table
  std::string example;
};

class RequestPathCheck {
 public:
  // Opens the four engines; raises InitializeError when a store does not open.
  explicit RequestPathCheck(const RequestPathStores& stores);
  ~RequestPathCheck();

  // Answers `input` as described above. Returns the empty text when every answer is well formed
  // and consistent with what the call returned, otherwise a description of the first fault.
  std::string run(std::span<const uint8_t> input);

  // The first of the stores that is not a readable file, or the empty text when all are.
  static std::string missingStore(const RequestPathStores& stores);

 private:
  static constexpr std::size_t kEngines = 4;
  std::unique_ptr<RequestEngine> engines_[kEngines];
};

}  // namespace Quorvel_v4::testing
