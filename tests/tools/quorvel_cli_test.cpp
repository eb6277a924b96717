// The quorvel command, run as a separate process the way outside scripts run it. Its options,
// outputs and exit codes are a contract.
#include <gtest/gtest.h>

#include "common/run_program.h"
#include "common/well_formed.h"
#include "engine/engine_fixture.h"

namespace Quorvel_v4 {
namespace {

using testing::readFile;
using testing::runProgram;
using testing::TempFile;

// Runs the built quorvel binary with the given arguments and feeds `input` on standard input. The
// result holds the exit code and the captured standard output and standard error.
testing::ProgramRun quorvel(const std::vector<std::string>& args, const std::string& input = "") {
  return runProgram(QUORVEL_TOOL, args, input);
}

// Each test gets a fresh temporary store built from the test data-file declaration.
class QuorvelCommand : public ::testing::Test {
 protected:
  TempFile store_ = testing::buildTempStore(testing::dataFileDeclaration());
};

TEST_F(QuorvelCommand, InitPrintsTheResponseDocument) {
  const auto ok = quorvel({"init", "--data", store_.path()});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_TRUE(ok.out.starts_with("<InitializeData guid=\"{")) << ok.out;
  // The response embeds the store header, so it ends with the closed Datafile element, then
  // InitializeData, then a newline.
  EXPECT_TRUE(ok.out.ends_with("</Datafile></InitializeData>\n")) << ok.out;
  EXPECT_EQ(testing::wellFormedError(ok.out), "");

  // A store that cannot be loaded exits 2 and still prints an Exception document on standard
  // output.
  const auto failed = quorvel({"init", "--data", store_.path() + ".missing"});
  EXPECT_EQ(failed.code, 2);
  EXPECT_EQ(failed.out,
            "<Exception requestName=\"Initialize\"><InternalError errorMessage=\"unable to load "
            "file for memory mapping [2]\"/></Exception>\n");

  // A FIFO is refused at once instead of waiting for a writer that never comes.
  const TempFile fifo = testing::makeTempFifo();
  const auto refused = quorvel({"init", "--data", fifo.path()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out,
            "<Exception requestName=\"Initialize\"><InternalError errorMessage=\"unable to load "
            "file for memory mapping [19]\"/></Exception>\n");

  // Init also accepts an initialize document that names the store, instead of --data.
  const TempFile init = testing::writeTempBytes(testing::initializeDocument(store_.path()));
  EXPECT_EQ(quorvel({"init", "--init", init.path()}).code, 0);
}

TEST_F(QuorvelCommand, RequestPrintsBothDocumentsOrWritesThemExactly) {
  const std::string request = "<Request><SysAdmin/></Request>";
  // "-" reads the request from standard input. Both documents then go to standard output, each
  // followed by a newline.
  const auto printed = quorvel({"request", "--data", store_.path(), "-"}, request);
  EXPECT_EQ(printed.code, 0) << printed.err;
  EXPECT_EQ(printed.out,
            "<ResultInformation><Xml requestName=\"SysAdmin\"/></ResultInformation>\n"
            "<Result buildID=\"B-1\"/>\n");

  const TempFile requestFile = testing::writeTempBytes(request, ".xml");
  const TempFile info(".info"), result(".result");
  const auto written = quorvel({"request", "--data", store_.path(), "--info-out", info.path(),
                                "--result-out", result.path(), requestFile.path()});
  EXPECT_EQ(written.code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // Files written with --info-out and --result-out hold exactly the document, with no trailing
  // newline, unlike standard output.
  EXPECT_EQ(readFile(info.path()),
            "<ResultInformation><Xml requestName=\"SysAdmin\"/></ResultInformation>");
  EXPECT_EQ(readFile(result.path()), "<Result buildID=\"B-1\"/>");

  // A request that fails is still answered: exit 0, the Exception in the result information.
  const auto failed = quorvel({"request", "--data", store_.path(), "-"},
                              "<Request><Detail><Product/></Detail></Request>");
  // Exit 0 separates answered requests, failed ones included, from a failed start (2) and from
  // usage errors (64).
  EXPECT_EQ(failed.code, 0);
  EXPECT_TRUE(failed.out.starts_with("<ResultInformation><Exception requestName=\"Detail\">"));
}

TEST_F(QuorvelCommand, RequestLimitsAndTheTimeoutBoundTheRequest) {
  const std::string request = "<Request><SysAdmin><Tables/></SysAdmin></Request>";
  // --limit is accepted both with a separate value and in the --limit=value form. An answer-bytes
  // limit of 30 is smaller than the table listing, so the request is answered with a limit
  // Exception and still exits 0.
  const auto limited = quorvel({"request", "--data", store_.path(), "--limit", "list-filters=9",
                                "--limit=answer-bytes=30", "-"},
                               request);
  EXPECT_EQ(limited.code, 0) << limited.err;
  EXPECT_TRUE(limited.out.starts_with(
      "<ResultInformation><Exception requestName=\"SysAdmin\"><InternalError "
      "errorMessage=\"The request goes beyond the limit answer-bytes of 30."))
      << limited.out;

  // With a timeout and no limits, the same request completes and returns its table listing.
  const auto timed = quorvel({"request", "--data", store_.path(), "--timeout", "30", "-"}, request);
  EXPECT_EQ(timed.code, 0) << timed.err;
  EXPECT_NE(timed.out.find("<Result buildID=\"B-1\"><Tables count="), std::string::npos);
}

TEST_F(QuorvelCommand, UsageErrorsAndFailedInitializeHaveTheirOwnExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const std::string data = store_.path();
  // Usage errors exit 64. They include: no command, an unknown command, a missing request file, an
  // option without its value, an unknown option, repeated --data, --init together with --data, a
  // nonexistent request file, an unknown limit, a zero limit or timeout, and a non-numeric
  // timeout. A store that fails to load exits 2. --help exits 0 both alone and after any command.
  const Case cases[] = {
      {{}, 64},
      {{"frobnicate"}, 64},
      {{"request", "--data", data}, 64},  // no request file
      {{"request", "--data"}, 64},        // option without its value
      {{"request", "--data", data, "--colour", "x", "-"}, 64},
      {{"request", "--data", data, "--data", data, "-"}, 64},
      {{"request", "--init", data, "--data", data, "-"}, 64},
      {{"request", "--data", data, "/no/such/request.xml"}, 64},
      {{"init"}, 64},
      {{"request", "--data", data + ".missing", "-"}, 2},
      {{"request", "--data", data, "--limit", "no-such-limit=3", "-"}, 64},
      {{"request", "--data", data, "--limit", "answer-bytes=0", "-"}, 64},
      {{"request", "--data", data, "--timeout", "0", "-"}, 64},
      {{"image", "--data", data, "--timeout", "soon", "-"}, 64},
      {{"--help"}, 0},
      {{"init", "--help"}, 0},
      {{"request", "--help"}, 0},
      {{"image", "--help"}, 0},
  };
  for (const Case& c : cases) {
    const auto r = quorvel(c.args);
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    EXPECT_EQ(r.code, c.code) << shown << r.err;
    // A usage error writes exactly one line to standard error.
    if (c.code == 64) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    }
  }
}

TEST_F(QuorvelCommand, PathsWithMarkupCharactersReachTheEngineUnchanged) {
  // The path holds &, <, " and ', all of which are markup characters in XML. Init succeeds only if
  // the store at exactly this path is opened, so any change to these characters on the way would
  // fail.
  const std::string odd = store_.path() + "&<\"x'.qvs";
  std::filesystem::copy_file(store_.path(), odd);
  EXPECT_EQ(quorvel({"init", "--data", odd}).code, 0);
  // The copy is not a TempFile, so it is removed by hand.
  std::filesystem::remove(odd);
}

}  // namespace
}  // namespace Quorvel_v4
