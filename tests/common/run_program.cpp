/*
 * Runs a program with posix_spawn. Its standard input comes from one temporary file, and its
 * standard output and error go into two more, which are read back after the child exits. The three
 * Scratch files live for the whole call and are removed when runProgram returns or throws.
 */
#include "common/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Quorvel_v4::testing {
namespace {

// A temporary file that is removed with the object.
struct Scratch {
  Scratch() {
    // mkstemp replaces the X's in this writable array and opens the file. The resulting name is
    // kept so the destructor can unlink it.
    char pattern[] = "/tmp/quorvel-run-XXXXXX";
    fd = ::mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = pattern;
  }
  ~Scratch() {
    ::close(fd);
    ::unlink(path.c_str());
  }
  int fd;
  std::string path;
};

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input) {
  Scratch in, out, err;
  // The whole input is written before spawning. An empty input writes nothing, so the child reads
  // end of input at once.
  if (!input.empty() &&
      ::write(in.fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write the program's input");
  }
  ::lseek(in.fd, 0, SEEK_SET);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 in the child become the three scratch files, so neither output is a
  // terminal.
  posix_spawn_file_actions_adddup2(&actions, in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn takes the program as a path without searching PATH, and the child gets this
  // process's environment.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ProgramRun r;
  // A child that did not exit normally, for example one killed by a signal, reports -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(out.path);
  r.err = readFile(err.path);
  return r;
}

}  // namespace Quorvel_v4::testing
