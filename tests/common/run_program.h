// Runs one of the project's programs as a separate process, the way scripts run it, and
// collects its exit code and both outputs. Standard input is a given text (empty by default),
// and neither output is a terminal.
#pragma once

#include <string>
#include <vector>

namespace Quorvel_v4::testing {

struct ProgramRun {
  int code = -1;  // exit code; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "");

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace Quorvel_v4::testing
