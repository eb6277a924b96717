/*
 * Sets up the objects that every measured call runs against. The constructor first runs the store
 * tool as a child process to build the synthetic store. It then asks the host interface for one
 * creator and opens a server on each store. Last, it starts the CDS Hooks service on the
 * demonstration store. If any step fails, the temporary folder is removed and the error is raised
 * again. The xml, binary and cds methods check the body size, send the request through the
 * in-process interface to the path set up here, and reduce the answer to an Outcome. warmUp sends
 * each request family once.
 */
#include "fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "requests.h"
#include "support/ov_exception.h"

namespace Quorvel_v4::complexity {
namespace {

// Answers come as the XML envelope: the engine's documents stand in it as they are, so an error
// document is found by its element.
constexpr std::string_view kAccept = "application/xml";

// An order-sign call of two draft orders with a condition and an allergy.
constexpr std::string_view kWarmUpCall =
    R"({"hook":"order-sign","hookInstance":"5f1e7c1a-0d7e-4c39-a5a8-3b0e3b2f9d10",)"
    R"("context":{"userId":"Practitioner/1","patientId":"p","draftOrders":{"resourceType":)"
    R"("Bundle","entry":[{"resource":{"resourceType":"MedicationRequest","id":"a","status":)"
    R"("draft","intent":"order","medicationCodeableConcept":{"coding":[{"system":)"
    R"("http://www.whocc.no/atc","code":"B01AA03"}]}}},{"resource":{"resourceType":)"
    R"("MedicationRequest","id":"b","status":"draft","intent":"order",)"
    R"("medicationCodeableConcept":{"coding":[{"system":"http://www.whocc.no/atc","code":)"
    R"("M01AE01"}]}}}]}},"prefetch":{"patient":{"resourceType":"Patient","id":"p","gender":)"
    R"("female","birthDate":"1954-06-01"},"conditions":{"resourceType":"Bundle","entry":[)"
    R"({"resource":{"resourceType":"Condition","code":{"coding":[{"system":)"
    R"("http://hl7.org/fhir/sid/icd-10","code":"K25"}]}}}]},"allergies":{"resourceType":)"
    R"("Bundle","entry":[{"resource":{"resourceType":"AllergyIntolerance","code":{"coding":[)"
    R"({"system":"http://www.whocc.no/atc","code":"J"}]}}}]},"medications":null,)"
    R"("statements":null,"weight":null,"height":null,"pregnancy":null,"gestationalAge":null,)"
    R"("breastfeeding":null}})";

// Uses TMPDIR when it is set and not empty, otherwise /tmp. mkdtemp fills in the XXXXXX of the
// string's own buffer, so on success `pattern` already holds the path of the folder it created.
std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorvel-complexity-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw ovException("cannot make a temporary folder");
  return pattern;
}

// Runs a program to its end with its output discarded; raises when it fails.
void run(const std::vector<std::string>& argv) {
  // The child's standard output goes to /dev/null; its standard error is left open, so the tool's
  // messages still show.
  const pid_t pid = fork();
  if (pid < 0) throw ovException("cannot start " + argv[0]);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a usable file path as given.
    execv(args[0], args.data());
    // An exec that fails ends the child with 127, which the parent reports as a failure. _exit
    // skips the exit handlers and the stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  // Calls waitpid again each time it returns an error, such as when a signal interrupts it, until
  // the child's status is collected.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // The message reads argv[1], so callers must pass at least two arguments.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ovException(argv[0] + " " + argv[1] + " failed");
}

// The value of the attribute `name` in an XML text, or empty.
std::string attribute(const std::string& text, const std::string& name) {
  // Takes the first place where the text `name="` appears and returns everything up to the next
  // quote. For example, `<Creator id="c7"/>` with name "id" gives "c7". A missing key or a missing
  // closing quote gives "".
  const std::string key = name + "=\"";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('"', at + key.size());
  return end == std::string::npos ? std::string()
                                  : text.substr(at + key.size(), end - at - key.size());
}

}  // namespace

Fixture::Fixture(const FixturePaths& paths) : paths_(paths), tempDir_(makeTempDir()) {
  try {
    syntheticStore_ = tempDir_ + "/synthetic.qvs";
    run({paths.storeTool, "synth", "--like", paths.demoSource, "--products",
         std::to_string(paths.syntheticProducts), "-o", syntheticStore_});

    // The creator request has an empty body. Success needs both status 201 and an id in the
    // answer.
    const HttpAnswer creator = api_.handle({"POST", "/creators", "", kAccept});
    const std::string id = attribute(creator.body, "id");
    if (creator.status != 201 || id.empty()) throw ovException("no creator: " + creator.body);
    // Opens a server on `store` inside the creator. It returns /creators/<id>/servers/<guid>, and
    // xml() and binary() add their own suffix to that path.
    const auto server = [&](const std::string& store) {
      const std::string path = "/creators/" + id + "/servers";
      const std::string init = "<Initialize><DataFile path=\"" + store + "\"/></Initialize>";
      const HttpAnswer made = api_.handle({"POST", path, init, kAccept});
      const std::string guid = attribute(made.body, "guid");
      if (made.status != 200 || guid.empty())
        throw ovException(store + " did not open: " + made.body);
      return path + "/" + guid;
    };
    demoServer_ = server(paths.demoStore);
    syntheticServer_ = server(syntheticStore_);

    cdsSettings_.dataFile = paths.demoStore;
    cdsSettings_.feedbackFile = tempDir_ + "/feedback.sqlite";
    // The CDS service is built last. It shares the fixture's metrics and its quiet log, and keeps
    // its feedback database inside the temporary folder.
    cds_ = std::make_unique<CdsApi>(cdsSettings_, 1, metrics_, log_);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir_, ignored);
    throw;
  }
}

Fixture::~Fixture() {
  // The CDS service is released first, so its feedback file is closed before the folder that holds
  // it is deleted.
  cds_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

Outcome Fixture::outcomeOf(const HttpAnswer& answer) {
  Outcome o;
  o.answerBytes = answer.body.size();
  // A 200 answer that carries an error document anywhere in its body still counts as refused.
  // diskBytes is left at -1 because these calls store nothing that is measured.
  o.refused = answer.status >= 400 || answer.body.find("<Exception") != std::string::npos;
  return o;
}

void Fixture::checkBody(std::string_view body) {
  // A body of exactly 1,048,576 bytes passes; one byte more raises.
  if (body.size() > kBodyLimit)
    throw std::length_error("a body of " + std::to_string(body.size()) + " bytes, over 1 MiB");
}

Outcome Fixture::xml(Store store, std::string_view request) const {
  checkBody(request);
  const std::string path = (store == Store::kDemo ? demoServer_ : syntheticServer_) + "/xml";
  return outcomeOf(api_.handle({"POST", path, request, kAccept}));
}

Outcome Fixture::binary(std::string_view request) const {
  checkBody(request);
  const std::string path = demoServer_ + "/binary";
  return outcomeOf(api_.handle({"POST", path, request, kAccept}));
}

Outcome Fixture::cds(std::string_view path, std::string_view body) const {
  checkBody(body);
  return outcomeOf(cds_->handle({"POST", path, body, "application/json"}));
}

void Fixture::warmUp() const {
  // Sends each of the four shared bench requests to both stores, then one content request, one
  // image request and one CDS call. Their outcomes are discarded.
  for (const Store store : {Store::kDemo, Store::kSynthetic}) {
    for (const std::string& request :
         {bench::kDemoDetail, bench::kDemoList, bench::kDemoListPrefix, bench::kDemoScreening}) {
      xml(store, request);
    }
  }
  xml(Store::kDemo, "<Request><Content><DrugCode reference=\"B01AA03\"/></Content></Request>");
  binary(
      "<Request><Content><Image><ByName>warfarin-5mg-tablet</ByName></Image></Content>"
      "</Request>");
  cds("/cds-services/quorvel-order-sign", kWarmUpCall);
}

}  // namespace Quorvel_v4::complexity
