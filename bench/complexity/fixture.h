// Fixture: what every dimension's calls run against, made once before any measurement and then
// only read (each measurement runs in a forked child, so what a call changes dies with it).
//
// It holds the host interface with one creator and a server on the demonstration store and one
// on a synthetic store of about 20,000 products (made at start-up with "quorvel-store synth
// --like" into a temporary folder), the CDS Hooks service on the demonstration store, and the
// temporary folder itself, which dimensions may fill (it is removed with the fixture). Calls go
// through HostApi::handle and CdsApi::handle in process, as the daemon makes them, without
// sockets. Not thread-safe; one thread, one call at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "dimension.h"
#include "host/access_log.h"
#include "host/cds_api.h"
#include "host/creator_registry.h"
#include "host/host_api.h"
#include "host/metrics.h"

namespace Quorvel_v4::complexity {

enum class Store { kDemo, kSynthetic };

struct FixturePaths {
  std::string demoStore;   // build/data/demo.qvs
  std::string demoSource;  // build/data/demo-src/demo.json
  std::string storeTool;   // quorvel-store
  int syntheticProducts = 20000;
};

class Fixture {
 public:
  // Raises ovException when a store cannot be made or opened.
  explicit Fixture(const FixturePaths& paths);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // The daemon's limit on a request body. Dimensions are sized to stay within it: a call with a
  // larger body raises std::length_error, which fails the measurement, since the daemon would
  // have refused the request before any engine saw it.
  static constexpr std::size_t kBodyLimit = std::size_t{1} << 20;
  static void checkBody(std::string_view body);

  // A request of the XML interface to the server on `store`, and an image request.
  Outcome xml(Store store, std::string_view request) const;
  Outcome binary(std::string_view request) const;
  // A call of the CDS Hooks service: POST to `path` (under /cds-services).
  Outcome cds(std::string_view path, std::string_view body) const;

  // Calls that answer every request family once, so that what is derived once per open store
  // is made before the measurements fork.
  void warmUp() const;

  const std::string& tempDir() const { return tempDir_; }
  const std::string& demoStore() const { return paths_.demoStore; }
  const CdsSettings& cdsSettings() const { return cdsSettings_; }
  Metrics& metrics() { return metrics_; }
  const AccessLog& quietLog() const { return log_; }

 private:
  static Outcome outcomeOf(const HttpAnswer& answer);

  FixturePaths paths_;
  std::string tempDir_;
  std::string syntheticStore_;
  Metrics metrics_;
  AccessLog log_{false};
  CreatorRegistry creators_;
  HostApi api_{creators_, metrics_};
  std::string demoServer_;  // path of the server resource, without /xml
  std::string syntheticServer_;
  CdsSettings cdsSettings_;
  std::unique_ptr<CdsApi> cds_;
};

}  // namespace Quorvel_v4::complexity
