// The quorvel-store tool, run as a separate process the way producers and scripts run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/temp_store.h"

namespace Quorvel_v4 {
namespace {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wraps `arg` in single quotes so the shell passes it through as one word, and turns each embedded
// quote into '\'' (close, escaped quote, reopen); for example it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the tool with `args`; stdin is empty and stdout and stderr go to files, so neither is a
// terminal.
Result run(const std::vector<std::string>& args) {
  // Fresh files for every call; both are read back into the result before this function returns
  // and they go out of scope.
  const testing::TempFile out(".out");
  const testing::TempFile err(".err");
  std::string command = shellQuoted(QUORVEL_STORE_TOOL);
  for (const std::string& a : args)
    command += " " + shellQuoted(a);
  // Stdin comes from /dev/null and both outputs go to files, so the tool sees no terminal and
  // cannot wait for input.
  command += " </dev/null >" + shellQuoted(out.path()) + " 2>" + shellQuoted(err.path());
  // std::system runs the line through the shell and returns a wait status, not the exit code
  // itself.
  const int status = std::system(command.c_str());
  Result r;
  // A tool killed by a signal has no exit code, so it is recorded as -1, which no case expects.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readAll(out.path());
  r.err = readAll(err.path());
  return r;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets its own store file, built fresh from the example source before the test body
// runs.
class StoreTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result built = run({"build", QUORVEL_EXAMPLE_SOURCE, "-o", store_.path()});
    // ASSERT in SetUp ends the test here, so no test runs against a missing or half-built store.
    ASSERT_EQ(built.code, 0) << built.err;
  }
  // Constructed before SetUp runs, so its path already exists when the build command is given it.
  testing::TempFile store_;
};

TEST_F(StoreTool, InfoListsTablesInDirectoryOrderWithFieldsAndIndices) {
  const Result r = run({"info", store_.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("release 2013-05-27\ntables 7\n")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "table Demo (2 rows)\n"
                       "  field DemoName UTF8\n"
                       "  field Data UTF8\n"
                       "  index DemoName (2 rows): DemoName\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  index MolRef (4 rows): MolRef, ClasKind, RouRef\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  field ImgMimeT UTF8\n")) << r.out;
  // Names weigh by their bytes 4 to 7 first: "Demo" (none) before "ListFC" before "Datafile".
  EXPECT_LT(r.out.find("table Demo "), r.out.find("table ListFC "));
  EXPECT_LT(r.out.find("table ListFC "), r.out.find("table Datafile "));
}

TEST_F(StoreTool, DumpPrintsRowsOfATableOrOfOneOfItsIndices) {
  const Result table = run({"dump", store_.path(), "Demo"});
  ASSERT_EQ(table.code, 0) << table.err;
  // Rows come out in stored order, beta before alpha, with the quotes inside the Data text escaped
  // by backslashes.
  EXPECT_EQ(table.out,
            "0: DemoName=\"beta\" Data=\"<Demo name=\\\"beta\\\"/>\"\n"
            "1: DemoName=\"alpha\" Data=\"<Demo name=\\\"alpha\\\"/>\"\n");

  // --from and --count pick a window of index rows; with 1 and 1 only index row 1 is printed, and
  // $record gives the table row it refers to.
  const Result index =
      run({"dump", store_.path(), "IntMol", "--index", "MolRef", "--from", "1", "--count", "1"});
  ASSERT_EQ(index.code, 0) << index.err;
  EXPECT_EQ(index.out,
            "1: $record=1 MolRef={30000000-0000-0000-0000-000000000001} ClasKind='F' "
            "RouRef={00000000-0000-0000-0000-000000000000}\n");

  const Result image = run({"dump", store_.path(), "CnImage"});
  ASSERT_EQ(image.code, 0) << image.err;
  EXPECT_TRUE(contains(image.out, " Image=bytes(70) iVBORw0KGgo")) << image.out;
  EXPECT_TRUE(contains(image.out, " ImgWidth=1 ")) << image.out;
}

TEST_F(StoreTool, ExitCodesTellUsageErrorsFromFailures) {
  // Only an output path for the synth usage case, which must be rejected before anything is
  // written.
  const testing::TempFile out;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // in stderr, or in stdout for help
  };
  // Exit code 64 marks misuse of the command line, 1 a failure while doing the work, and 0 a help
  // request.
  const Case cases[] = {
      {{}, 64, "no command given"},
      {{"frobnicate"}, 64, "unknown command \"frobnicate\""},
      {{"build", QUORVEL_EXAMPLE_SOURCE}, 64, "build needs -o FILE"},
      {{"info", "--bogus", "x", store_.path()}, 64, "unknown option --bogus"},
      {{"dump", store_.path()}, 64, "dump needs FILE and TABLE"},
      {{"dump", store_.path(), "Demo", "--from", "one"}, 64, "--from needs a whole number"},
      {{"synth", "-o", out.path()}, 64, "synth needs --rows N"},
      {{"info", store_.path() + ".missing"}, 1, "unable to load file for memory mapping ["},
      {{"info", QUORVEL_EXAMPLE_SOURCE}, 1, "example.json: "},
      {{"dump", store_.path(), "NoTable"}, 1, "table NoTable: table not found in"},
      {{"dump", store_.path(), "Demo", "--index", "Nope"}, 1, "index Nope: key not found in"},
      {{"--help"}, 0, "usage: quorvel-store COMMAND"},
      {{"dump", "--help"}, 0, "usage: quorvel-store dump FILE TABLE"},
      {{"build", "x.json", "--help"}, 0, "usage: quorvel-store build"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    std::string shown;
    for (const std::string& a : c.args)
      shown += " " + a;
    EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
    // Help text goes to stdout; every error message goes to stderr.
    EXPECT_TRUE(contains(c.code == 0 ? r.out : r.err, c.message)) << shown << "\n" << r.err;
    if (c.code == 64) {
      // A usage error is reported on exactly one line of stderr.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "\n" << r.err;
    }
  }
}

TEST_F(StoreTool, FailedBuildLeavesTheExistingStoreAlone) {
  const std::string before = readAll(store_.path());
  // A declaration whose table lacks "fields" is enough to make the build fail after parsing
  // starts.
  const testing::TempFile bad =
      testing::writeTempBytes(R"({"release": "2013-05-27", "tables": [{"name": "T"}]})", ".json");
  const Result r = run({"build", bad.path(), "-o", store_.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "table \"T\": missing \"fields\"")) << r.err;
  // Byte-for-byte equal, so the failed build neither truncated nor partly overwrote the existing
  // output file.
  EXPECT_EQ(readAll(store_.path()), before);
}

TEST_F(StoreTool, CheckPassesTheDemoStoreAndListsTheFaultsOfAnIncompleteOne) {
  const std::string demo = std::string(QUORVEL_DEMO_DIR) + "/demo.qvs";
  const Result passed = run({"check", demo});
  EXPECT_EQ(passed.code, 0) << passed.out << passed.err;
  EXPECT_EQ(passed.out, demo + ": passes the clinical schema as a data file\n");
  const Result customizing =
      run({"check", std::string(QUORVEL_DEMO_DIR) + "/demo-customizing.qvs", "--customizing"});
  EXPECT_EQ(customizing.code, 0) << customizing.out << customizing.err;

  // The example store holds a few schema tables only.
  const Result failed = run({"check", store_.path()});
  EXPECT_EQ(failed.code, 1);
  EXPECT_TRUE(contains(failed.out, "table IntD2D: missing\n")) << failed.out;
  // ListFC is present in the example store, so no fault line names it.
  EXPECT_FALSE(contains(failed.out, "table ListFC")) << failed.out;
  EXPECT_TRUE(contains(failed.out, store_.path() + ": 55 faults against the clinical schema as a "
                                                   "data file\n"))
      << failed.out;
  // check without a file is a usage error.
  EXPECT_EQ(run({"check"}).code, 64);
}

TEST_F(StoreTool, SynthWritesTheRowsAskedFor) {
  const testing::TempFile synthetic;
  const Result r = run({"synth", "--rows", "100", "--seed", "5", "-o", synthetic.path()});
  ASSERT_EQ(r.code, 0) << r.err;
  // Stderr is a file here, so any progress output would show up as a failure.
  EXPECT_EQ(r.err, "") << "progress is shown on terminals only";
  const Result info = run({"info", synthetic.path()});
  EXPECT_TRUE(contains(info.out, "table Synth (100 rows)\n")) << info.out;
  EXPECT_TRUE(contains(info.out, "  index SynName (100 rows): SynName\n")) << info.out;
}

}  // namespace
}  // namespace Quorvel_v4
