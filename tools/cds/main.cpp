// quorvel-cds-feedback: how often clinicians accepted and overrode the CDS Hooks cards of each
// kind and drugs, from the feedback file quorveld keeps (--cds-feedback), most overridden first,
// so that a site can see which alerts it should tune in its customizing file.
//
//   quorvel-cds-feedback FILE [--json]
//
// Exit codes: 0 done, 2 the file cannot be read, 64 usage error.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cds/feedback.h"
#include "support/json_text.h"
#include "support/ov_exception.h"

namespace {

using namespace Quorvel_v4;

// Printed to stdout for --help and to stderr on each usage error.
constexpr const char* kUsage =
    "usage: quorvel-cds-feedback FILE [--json]\n"
    "\n"
    "Reports, from the CDS Hooks feedback file of quorveld (--cds-feedback), how often the cards\n"
    "of each kind and drugs were accepted and overridden, most overridden first, with the most\n"
    "given override reason. --json writes the same as a JSON array.\n";

// Share of answered cards that were overridden: 3 accepted and 1 overridden give 0.25; with
// nothing answered it returns 0 instead of dividing by zero.
double rate(const OverrideRate& r) {
  const long answered = r.accepted + r.overridden;
  return answered == 0 ? 0.0 : static_cast<double>(r.overridden) / static_cast<double>(answered);
}

void printTable(const std::vector<OverrideRate>& rates) {
  std::printf("%-20s %9s %10s %9s  %s\n", "kind", "accepted", "overridden", "override", "drugs");
  for (const OverrideRate& r : rates) {
    // The percentage is rounded to whole numbers, so 0.25 prints as 25%; an entry without drugs
    // shows "-".
    std::printf("%-20s %9ld %10ld %8.0f%%  %s\n", r.kind.c_str(), r.accepted, r.overridden,
                100 * rate(r), r.drugs.empty() ? "-" : r.drugs.c_str());
    // 52 spaces and a separating space put "reason:" at column 53, where the drugs column starts.
    if (!r.topReason.empty()) std::printf("%-52s reason: %s\n", "", r.topReason.c_str());
  }
}

void printJson(const std::vector<OverrideRate>& rates) {
  std::string out = "[";
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const OverrideRate& r = rates[i];
    // A comma goes before every entry but the first; an empty list writes "[\n]\n".
    out += i == 0 ? "\n" : ",\n";
    out += "{\"kind\":";
    appendJsonString(out, r.kind);
    out += ",\"drugs\":";
    appendJsonString(out, r.drugs);
    out += ",\"accepted\":" + std::to_string(r.accepted);
    out += ",\"overridden\":" + std::to_string(r.overridden);
    char share[32];
    // The rate gets four decimals; 32 bytes holds any value from 0 to 1.
    std::snprintf(share, sizeof share, "%.4f", rate(r));
    out += ",\"overrideRate\":";
    out += share;
    out += ",\"topReason\":";
    appendJsonString(out, r.topReason);
    out += '}';
  }
  out += "\n]\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

// The first argument not starting with '-' is the file. A second one, an unknown option or no file
// at all exits 64. --help exits 0 only if it comes before such an error.
int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool json = false;
  std::string file;
  for (const std::string_view a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "quorvel-cds-feedback: unknown option %.*s\n%s",
                   static_cast<int>(a.size()), a.data(), kUsage);
      return 64;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fputs(kUsage, stderr);
      return 64;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  try {
    // An ovException from reading the file is reported with its message and exit code 2.
    const std::vector<OverrideRate> rates = ovFeedbackStore::overrideRates(file);
    json ? printJson(rates) : printTable(rates);
  } catch (const ovException& e) {
    std::fprintf(stderr, "quorvel-cds-feedback: %s\n", e.message().c_str());
    return 2;
  }
  return 0;
}
