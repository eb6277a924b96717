// The CDS Hooks service against the XML interface, both over HTTP to one quorveld on the
// demonstration file: an order-sign call with 5 draft orders and a full prefetch (patient,
// conditions, an allergy, two active medications, weight, height, breastfeeding), against the
// same screening sent as the Interaction request the service makes of it. The service's extra
// work is reading the JSON, resolving the codes with List requests, reading the answer back and
// writing the cards. Goal: at most 1.5x. The same pair is also measured in this process, without
// HTTP, to show what the service itself adds, and each of the service's stages alone against the
// screening. Ratios are of wall time: the daemon's work is not this process's. On a busy or
// shared machine run with --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true
// (medians are then compared).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cds/card_writer.h"
#include "cds/coding_map.h"
#include "cds/engine_code_resolver.h"
#include "cds/hook_answer.h"
#include "cds/hook_request.h"
#include "cds/report_findings.h"
#include "cds/screening_order.h"
#include "engine/request_engine.h"
#include "host/daemon_process.h"
#include "host/http_client.h"
#include "ratio_reporter.h"
#include "xml/xml_view.h"

namespace {

using namespace Quorvel_v4;

std::string demoStore() {
  return std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";
}

std::string order(const std::string& id, const std::string& atc, double dose, int perDay,
                  const std::string& status = "draft") {
  return R"({"resource":{"resourceType":"MedicationRequest","id":")" + id + R"(","status":")" +
         status + R"(","intent":"order","medicationCodeableConcept":{"coding":[
    {"system":"http://www.whocc.no/atc","code":")" +
         atc + R"("}]},
    "dosageInstruction":[{"route":{"coding":[{"system":"http://snomed.info/sct","code":"26643006"}]},
    "timing":{"repeat":{"frequency":)" +
         std::to_string(perDay) +
         R"(,"period":1,"periodUnit":"d","boundsDuration":{"value":7,"code":"d"}}},
    "doseAndRate":[{"doseQuantity":{"value":)" +
         std::to_string(dose) + R"(,"unit":"mg","code":"mg"}}]}]}})";
}

std::string observation(const std::string& value) {
  return R"({"resourceType":"Bundle","entry":[{"resource":{"resourceType":"Observation",
    "status":"final","effectiveDateTime":"2026-12-01",)" +
         value + "}}]}";
}

std::string condition(const std::string& code) {
  return R"({"resource":{"resourceType":"Condition","code":{"coding":[
    {"system":"http://hl7.org/fhir/sid/icd-10","code":")" +
         code + R"("}]}}})";
}

const std::string kCall =
    R"({"hook":"order-sign","hookInstance":"0b6d5b9e-0d0c-4a5f-8c61-2b9f6a1f3e44",
  "context":{"userId":"Practitioner/1","patientId":"p","draftOrders":{"resourceType":"Bundle",
  "entry":[)" +
    order("a", "B01AA03", 5, 1) + "," + order("b", "B01AC06", 100, 1) + "," +
    order("c", "J01FA09", 500, 2) + "," + order("d", "M01AE01", 400, 3) + "," +
    order("e", "A02BC01", 20, 1) + R"(]}},
  "prefetch":{
  "patient":{"resourceType":"Patient","id":"p","gender":"female","birthDate":"1954-06-01"},
  "conditions":{"resourceType":"Bundle","entry":[)" +
    condition("K25") + "," + condition("I50") + "," + condition("N18") + R"(]},
  "allergies":{"resourceType":"Bundle","entry":[{"resource":{"resourceType":"AllergyIntolerance",
    "code":{"coding":[{"system":"http://www.whocc.no/atc","code":"J01C"}]}}}]},
  "medications":{"resourceType":"Bundle","entry":[)" +
    order("m1", "C10AA01", 40, 1, "active") + "," + order("m2", "C03CA01", 40, 1, "active") + R"(]},
  "statements":null,
  "weight":)" +
    observation(R"("valueQuantity":{"value":61,"code":"kg"})") + R"(,
  "height":)" +
    observation(R"("valueQuantity":{"value":163,"code":"cm"})") + R"(,
  "pregnancy":null,"gestationalAge":null,
  "breastfeeding":)" +
    observation(R"("valueBoolean":false)") + "}}";

// The Interaction request the service makes of kCall, made here the same way.
std::string sameScreeningAsXml() {
  ovString response;
  RequestEngine engine("<Initialize><DataFile path=\"" + demoStore() + "\"/></Initialize>",
                       "{00000000-0000-0000-0000-000000000001}", response);
  ovEngineCodeResolver resolver(engine);
  const std::chrono::sys_days today =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return buildScreeningOrder(readHookRequest(kCall, "order-sign"), ovCodingMap::defaults(),
                             resolver, today)
      .requestXml;
}

struct Daemon {
  testing::DaemonProcess process{
      QUORVELD,
      {"--listen", "127.0.0.1:0", "--cds-data", demoStore(), "--threads", "2", "--quiet"}};
  std::string xmlPath;  // the xml resource of a server on the demonstration file

  Daemon() {
    const std::string& at = process.address();
    const std::string creator =
        testing::jsonField(testing::httpPost(at, "/creators", "").body, "creator");
    const std::string server = testing::jsonField(
        testing::httpPost(at, "/creators/" + testing::urlPath(creator) + "/servers",
                          "<Initialize><DataFile path=\"" + demoStore() + "\"/></Initialize>")
            .body,
        "guid");
    xmlPath =
        "/creators/" + testing::urlPath(creator) + "/servers/" + testing::urlPath(server) + "/xml";
  }
};

Daemon& daemon() {
  static Daemon d;
  return d;
}

const std::string& screeningXml() {
  static const std::string xml = sameScreeningAsXml();
  return xml;
}

testing::HttpReply postCall() {
  return testing::httpCall(
      daemon().process.address(),
      {"POST", "/cds-services/quorvel-order-sign", kCall, {{"Content-Type", "application/json"}}});
}

void BM_OrderSignHttp(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(postCall().body.size());
}
BENCHMARK(BM_OrderSignHttp)->UseRealTime()->Name("BM_OrderSignHttp");

void BM_XmlScreeningHttp(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        testing::httpPost(daemon().process.address(), daemon().xmlPath, screeningXml())
            .body.size());
  }
}
BENCHMARK(BM_XmlScreeningHttp)->UseRealTime()->Name("BM_XmlScreeningHttp");

// The same two in this process, without HTTP: what the service itself adds.
RequestEngine& localEngine() {
  static ovString response;
  static RequestEngine engine("<Initialize><DataFile path=\"" + demoStore() + "\"/></Initialize>",
                              "{00000000-0000-0000-0000-000000000002}", response);
  return engine;
}

void BM_OrderSignInProcess(benchmark::State& state) {
  const std::chrono::sys_days today =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const ovXmlRequestFunction request = [](std::string_view text, ovString& information,
                                          ovString& result) {
    return localEngine().RequestXML(text, &information, &result);
  };
  ovResolutionCache cache;  // as the daemon keeps one per file
  for (auto _ : state) {
    benchmark::DoNotOptimize(answerHook(kCall, "order-sign", ovCodingMap::defaults(),
                                        CardIndicator::kInfo, request, today, &cache)
                                 .json.size());
  }
}
BENCHMARK(BM_OrderSignInProcess);

void BM_XmlScreeningInProcess(benchmark::State& state) {
  ovString information, result;
  for (auto _ : state) {
    localEngine().RequestXML(screeningXml(), &information, &result);
    benchmark::DoNotOptimize(result.size());
  }
}
BENCHMARK(BM_XmlScreeningInProcess);

// The service's own stages, one at a time, on the same call: where its share of the time goes.
const std::string& screeningAnswer() {
  static const std::string answer = [] {
    ovString information, result;
    localEngine().RequestXML(screeningXml(), &information, &result);
    return result;
  }();
  return answer;
}

void BM_StageReadCall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(readHookRequest(kCall, "order-sign").medications.size());
}
BENCHMARK(BM_StageReadCall);

void BM_StageBuildOrder(benchmark::State& state) {
  const HookRequest call = readHookRequest(kCall, "order-sign");
  ovResolutionCache cache;  // as the daemon keeps one per file
  ovEngineCodeResolver resolver(
      [](std::string_view text, ovString& information, ovString& result) {
        return localEngine().RequestXML(text, &information, &result);
      },
      &cache);
  const std::chrono::sys_days today =
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        buildScreeningOrder(call, ovCodingMap::defaults(), resolver, today).requestXml.size());
  }
}
BENCHMARK(BM_StageBuildOrder);

void BM_StageReadAnswer(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ovXmlView::read(screeningAnswer()).root().isValid());
}
BENCHMARK(BM_StageReadAnswer);

void BM_StageFindings(benchmark::State& state) {
  const ovXmlView answer = ovXmlView::read(screeningAnswer());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        readFindings(answer.root().child("Interaction"), ovCodingMap::defaults()).size());
  }
}
BENCHMARK(BM_StageFindings);

void BM_StageCards(benchmark::State& state) {
  const std::vector<ovFinding> findings = readFindings(
      ovXmlView::read(screeningAnswer()).root().child("Interaction"), ovCodingMap::defaults());
  for (auto _ : state) {
    std::vector<IssuedCard> issued;
    benchmark::DoNotOptimize(writeCards(findings, {}, {"demo", CardIndicator::kInfo}, &issued));
  }
}
BENCHMARK(BM_StageCards);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const testing::HttpReply call = postCall();
  const testing::HttpReply xml =
      testing::httpPost(daemon().process.address(), daemon().xmlPath, screeningXml());
  if (call.status != 200 || call.body.find("\"cards\"") == std::string::npos || xml.status != 200 ||
      xml.body.find("Exception") != std::string::npos) {
    std::fprintf(stderr, "the requests were not answered:\n%s\n%s\n", call.body.c_str(),
                 xml.body.c_str());
    return 1;
  }
  Quorvel_v4::bench::RatioReporter reporter(Quorvel_v4::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatio (wall time per call over HTTP, the client's and the daemon's work):\n");
  reporter.printRatio("BM_OrderSignHttp", "BM_XmlScreeningHttp");
  reporter.printRatio("BM_OrderSignInProcess", "BM_XmlScreeningInProcess");
  std::printf("\nThe service's own stages, each against the screening in process:\n");
  for (const char* stage : {"BM_StageReadCall", "BM_StageBuildOrder", "BM_StageReadAnswer",
                            "BM_StageFindings", "BM_StageCards"}) {
    reporter.printRatio(stage, "BM_XmlScreeningInProcess");
  }
  benchmark::Shutdown();
  return 0;
}
