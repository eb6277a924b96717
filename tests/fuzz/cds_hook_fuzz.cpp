// libFuzzer entry for the CDS Hooks service: each input is answered as an order-sign call (and,
// after a first byte of 0x01, as feedback) on the demo store with the built-in coding map. It
// must either be refused with a status of the service's (400, 412, 422, 500) or answer a JSON
// response whose every card has a summary under 140 characters and a known indicator; nothing
// may crash, leak or read out of bounds.
#include <simdjson.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "cds/feedback.h"
#include "cds/hook_answer.h"
#include "cds/hook_request.h"
#include "engine/request_engine.h"
#include "support/ov_exception.h"

namespace {

using namespace Quorvel_v4;

std::unique_ptr<RequestEngine> engine;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_cds_hook: %s\n", what.c_str());
  std::abort();
}

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void checkResponse(const std::string& json) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json).get(root) != simdjson::SUCCESS) fault("the response is not JSON: " + json);
  simdjson::dom::array cards;
  if (root["cards"].get_array().get(cards) != simdjson::SUCCESS) fault("no cards: " + json);
  for (const simdjson::dom::element card : cards) {
    std::string_view summary, indicator;
    if (card["summary"].get_string().get(summary) != simdjson::SUCCESS ||
        card["indicator"].get_string().get(indicator) != simdjson::SUCCESS) {
      fault("a card without summary or indicator: " + json);
    }
    if (characters(summary) >= 140) fault("a summary of 140 characters or more: " + json);
    if (indicator != "info" && indicator != "warning" && indicator != "critical") {
      fault("an unknown indicator: " + json);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string response;
  try {
    engine = std::make_unique<RequestEngine>("<Initialize><DataFile path=\"" +
                                                 std::string(QUORVEL_FUZZ_DEMO_STORE) +
                                                 "\"/></Initialize>",
                                             "{00000000-0000-0000-0000-000000000001}", response);
  } catch (const ovException& error) {
    std::fprintf(stderr, "fuzz_cds_hook: the demo store did not open: %s\n",
                 error.message().c_str());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text.front() == '\x01') {
    try {
      readFeedback(text.substr(1));
    } catch (const ovHookError& e) {
      if (e.status() != 400) fault("feedback refused with " + std::to_string(e.status()));
    }
    return 0;
  }
  const ovXmlRequestFunction request = [](std::string_view r, ovString& information,
                                          ovString& result) {
    return engine->RequestXML(r, &information, &result);
  };
  constexpr std::chrono::sys_days kToday =
      std::chrono::year{2026} / std::chrono::December / std::chrono::day{13};
  try {
    checkResponse(answerHook(text, "order-sign", ovCodingMap::defaults(), CardIndicator::kInfo,
                             request, kToday)
                      .json);
  } catch (const ovHookError& e) {
    // 422: more draft orders than a screening may take.
    if (e.status() != 400 && e.status() != 412 && e.status() != 422 && e.status() != 500) {
      fault("refused with " + std::to_string(e.status()));
    }
  }
  return 0;
}
