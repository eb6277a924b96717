// The in-memory FHIR R4 server of tests/interop/fhir_server.mjs as a child process, for tests
// and benchmarks of what the daemon fetches from a record. Started with node, the bundle of
// resources it serves, the token it expects and any further options; the constructor waits for
// the port it prints and raises std::runtime_error when it does not start. Its standard error
// goes to a temporary file (log()). The destructor kills it and removes the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Quorvel_v4::testing {

class FhirServerProcess {
 public:
  // Whether node and the server's packages are there to run it; `why` says what is missing.
  static bool available(std::string& why);

  FhirServerProcess(const std::string& token, const std::vector<std::string>& options = {},
                    const std::string& bundle = defaultBundle());
  ~FhirServerProcess();
  FhirServerProcess(const FhirServerProcess&) = delete;
  FhirServerProcess& operator=(const FhirServerProcess&) = delete;

  // "http://127.0.0.1:PORT" (https with --cert and --key).
  const std::string& base() const { return base_; }
  int port() const { return port_; }
  std::string log() const;
  // Stops the server at once (the destructor does too).
  void stop();

  // The showcase patient of the CDS Hooks demonstration: tests/interop/showcase-patient.json.
  static std::string defaultBundle();

 private:
  void waitForPort(int out);

  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input; it stops when this closes
  int port_ = 0;
  std::string base_;
  std::string logPath_;
};

}  // namespace Quorvel_v4::testing
