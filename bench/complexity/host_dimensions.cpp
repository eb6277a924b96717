// The host's own objects: creators and servers made through the host interface, the metrics
// that count them, and the workbench's listing of the knowledge files in a data directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dimension.h"
#include "host/data_directories.h"
#include "host/workbench.h"
#include "request_text.h"

namespace Quorvel_v4::complexity {
namespace {

// The daemon's defaults.
constexpr std::size_t kMostCreators = 1024;
// Handed to each Host's registry through serverLimit.
constexpr std::size_t kMostServers = 256;

std::shared_ptr<ServerPolicy> serverLimit() {
  auto policy = std::make_shared<ServerPolicy>();
  policy->maxServers = kMostServers;
  return policy;
}

// A host interface of its own, with the limits of a fresh daemon.
struct Host {
  // Each Host has a registry of its own, so its creator and server counts start at zero. It
  // reports into the fixture's shared metrics.
  explicit Host(Fixture& f) : creators(serverLimit(), kMostCreators), api(creators, f.metrics()) {}

  // A new creator's path; empty when none was made.
  std::string creator() const {
    // Reads the creator id from the JSON answer by plain text search. An answer without the
    // "creator" key gives "", which the callers count as a refusal.
    const HttpAnswer a = api.handle({"POST", "/creators", "", "application/json"});
    const std::string key = "\"creator\":\"";
    const std::size_t at = a.body.find(key);
    if (at == std::string::npos) return {};
    const std::size_t end = a.body.find('"', at + key.size());
    return "/creators/" + a.body.substr(at + key.size(), end - at - key.size());
  }

  CreatorRegistry creators;
  HostApi api;
};

// A data directory of its own for this child, holding `files` knowledge files and `links`
// links to a knowledge file outside it; the workbench that lists it.
Work listing(Fixture& f, int files, int links) {
  // The folder name carries the child's process id, so each forked measurement lists a directory
  // that only it filled. Every file holds the single byte "x".
  const std::string dir = f.tempDir() + "/data-" + std::to_string(getpid());
  const std::string outside = f.tempDir() + "/outside-" + std::to_string(getpid()) + ".qvs";
  std::filesystem::create_directories(dir);
  // All the links point to this one file outside the listed directory.
  std::ofstream(outside) << "x";
  for (int i = 0; i < files; ++i)
    std::ofstream(dir + "/file-" + std::to_string(i) + ".qvs") << "x";
  for (int i = 0; i < links; ++i)
    std::filesystem::create_symlink(outside, dir + "/link-" + std::to_string(i) + ".qvs");
  std::string error;
  const std::optional<DataDirectories> folders = DataDirectories::resolve({dir}, error);
  if (!folders) throw std::runtime_error(error);
  auto workbench = std::make_shared<Workbench>(*folders);
  // There is no prepare step. The call owns the workbench through the shared pointer, so every
  // repetition lists the same directory. A status of 400 or more counts as refused.
  return {nullptr, [workbench] {
            const HttpAnswer a = workbench->handle({"GET", "/workbench/files", "", ""});
            Outcome o;
            o.refused = a.status >= 400;
            o.answerBytes = a.body.size();
            return o;
          }};
}

}  // namespace

std::vector<Dimension> hostDimensions() {
  return {
      linear("host", "creators", "n creators made one after another (at most 1024 live)", 128,
             [](Fixture& f, int n) {
               // The Host sits behind a shared unique_ptr so that prepare can replace it before
               // each repetition. Each timed run then creates n creators in an empty registry. At
               // 8n that is 128 × 8 = 1024, exactly the creator limit.
               auto host = std::make_shared<std::unique_ptr<Host>>();
               return Work{[host, &f] { *host = std::make_unique<Host>(f); },
                           [host, n] {
                             Outcome o;
                             // One failed creation is enough to mark the whole call refused.
                             for (int i = 0; i < n; ++i)
                               o.refused |= (*host)->creator().empty();
                             return o;
                           }};
             }),
      linear("host", "servers",
             "n servers on the demonstration store made in one creator (at most 256 live)", 32,
             [](Fixture& f, int n) {
               // Prepare makes a fresh Host and creator each time, outside the timing. At 8n, 32 ×
               // 8 = 256 servers exactly reach the server limit.
               auto host = std::make_shared<std::unique_ptr<Host>>();
               auto path = std::make_shared<std::string>();
               const std::string init =
                   "<Initialize><DataFile path=\"" + f.demoStore() + "\"/></Initialize>";
               return Work{[host, path, &f] {
                             *host = std::make_unique<Host>(f);
                             *path = (*host)->creator() + "/servers";
                           },
                           [host, path, init, n] {
                             Outcome o;
                             for (int i = 0; i < n; ++i) {
                               const HttpAnswer a =
                                   (*host)->api.handle({"POST", *path, init, "application/json"});
                               o.refused |= a.status != 200;
                               o.answerBytes += a.body.size();
                             }
                             return o;
                           }};
             }),
      linear("host", "metrics with creators", "the metrics, with n creators live", 128,
             [](Fixture& f, int n) {
               // The creators are made once, before any timing. Only the metrics request is timed,
               // with up to 128 × 8 = 1024 creators live.
               auto host = std::make_shared<Host>(f);
               for (int i = 0; i < n; ++i)
                 host->creator();
               return Work{nullptr, [host] {
                             const HttpAnswer a = host->api.handle({"GET", "/metrics", "", ""});
                             Outcome o;
                             o.refused = a.status != 200;
                             o.answerBytes = a.body.size();
                             return o;
                           }};
             }),
      linear("workbench", "files", "the file listing of a data directory of n knowledge files", 60,
             [](Fixture& f, int n) { return listing(f, n, 0); }),
      capped(
          "workbench", "links out of the folder",
          "the file listing of a data directory of one knowledge file and n links to one "
          "outside it",
          625, "entries a listing examines (5,000)", 40000,
          [](Fixture& f, int n) { return listing(f, 1, n); }, PastLimit::kNoDearer),
  };
}

}  // namespace Quorvel_v4::complexity
