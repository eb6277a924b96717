// The registration command line: its decisions with their fixed texts, and quorveld running it
// with registration files written under a root folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/run_program.h"
#include "host/command_line.h"
#include "host/registration.h"

namespace Quorvel_v4 {
namespace {

namespace fs = std::filesystem;

// Every usage case compares against this text: it is the whole message when interpretCommandLine
// shows usage, and quorveld prints it to stdout with a newline added.
const std::string kUsage =
    "Usage: Quorvel5 [/r] [/u] [/s]\n/r - Register server\n/u - Unregister server\n/s - Silent; "
    "display no message boxes\n\nQuorvel version 5.5.0.1";

// Each row goes through interpretCommandLine. The rows show that options match in any case, that
// /RegServer and /unregserver act as /r and /u, and that /h lists the other options as ignored and
// clears silent even when /s is given. A refusal is chosen in this order: an unrecognized option,
// then a repetition, then /r with /u.
TEST(CommandLine, DecidesWhatToDoWithTheFixedTexts) {
  struct Row {
    std::vector<std::string> args;
    CommandAction action;
    bool silent;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{}, CommandAction::kShowUsage, false, kUsage},
      {{"/h"}, CommandAction::kShowUsage, false, kUsage},
      {{"/H", "/s"},
       CommandAction::kShowUsage,
       false,
       kUsage + "\n\n Parametrs: /s - was ignored."},
      {{"/h", "/u", "/r"},
       CommandAction::kShowUsage,
       false,
       kUsage + "\n\n Parametrs: /r /u - was ignored."},
      {{"/r"}, CommandAction::kRegister, false, ""},
      {{"/R"}, CommandAction::kRegister, false, ""},
      {{"/RegServer", "/s"}, CommandAction::kRegister, true, ""},
      {{"/u"}, CommandAction::kUnregister, false, ""},
      {{"/unregserver"}, CommandAction::kUnregister, false, ""},
      {{"/s"}, CommandAction::kNothing, true, ""},
      {{"-embedding"}, CommandAction::kServe, false, ""},
      {{"-Embedding"}, CommandAction::kServe, false, ""},
      {{"/x"},
       CommandAction::kRefuse,
       false,
       "Unrecognized parametr: /x\n\nPlease use Quorvel5 /h for help."},
      // Checked in byte order: "-embedding" comes before "/s", and is not an option here.
      {{"-Embedding", "/s"},
       CommandAction::kRefuse,
       false,
       "Unrecognized parametr: -embedding\n\nPlease use Quorvel5 /h for help."},
      {{"/r", "/Z", "/a"},
       CommandAction::kRefuse,
       false,
       "Unrecognized parametr: /a\n\nPlease use Quorvel5 /h for help."},
      {{"/r", "/r"}, CommandAction::kRefuse, false, "Multiple using of paremeter /r"},
      {{"/regserver", "/R"}, CommandAction::kRefuse, false, "Multiple using of paremeter /r"},
      // A repetition is reported after unrecognized options, and before the usage.
      {{"/h", "/h"}, CommandAction::kRefuse, false, "Multiple using of paremeter /h"},
      {{"/s", "/s", "/q"},
       CommandAction::kRefuse,
       false,
       "Unrecognized parametr: /q\n\nPlease use Quorvel5 /h for help."},
      {{"/r", "/u"}, CommandAction::kRefuse, false, "Parametr /r could not use with parametr /u"},
      {{"/u", "/r", "/s"},
       CommandAction::kRefuse,
       false,
       "Parametr /r could not use with parametr /u"},
  };
  // Each argument is joined to `shown` with a trailing space, so a failure message names the row
  // that failed.
  for (const Row& row : rows) {
    const CommandDecision d = interpretCommandLine(row.args);
    std::string shown;
    for (const auto& a : row.args)
      shown += a + " ";
    EXPECT_EQ(d.action, row.action) << shown;
    EXPECT_EQ(d.silent, row.silent) << shown;
    EXPECT_EQ(d.message, row.message) << shown;
  }
}

// Each test gets its own root folder under the temp directory, named by process id and test name.
// It is removed before it is created again, so files left by an earlier run cannot leak into the
// checks.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorveld-root-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // `args` is taken by value so that "--root ROOT" can be put in front without touching the
  // caller's list. With that option, everything quorveld writes lands under root_.
  testing::ProgramRun quorveld(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_.string()});
    return testing::runProgram(QUORVELD, args);
  }

  fs::path root_;
};

TEST_F(Registration, RegisterWritesUnitsAndRecordAndUnregisterRemovesThem) {
  const RegistrationScope scope = currentScope();
  const RegistrationPaths paths = registrationPaths(scope, root_);
  // This assertion guards every later check: if the paths fell outside root_, the test would read
  // and delete real registration files.
  ASSERT_TRUE(paths.unitFolder.string().starts_with(root_.string()));

  auto run = quorveld({"/R"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Quorvel successfully registered.\n");
  EXPECT_EQ(run.err, "");
  const std::string service = testing::readFile(paths.serviceUnit());
  // ExecStart quotes the canonical path of the binary and passes -embedding, the argument that
  // interpretCommandLine maps to kServe.
  EXPECT_NE(service.find("ExecStart=\"" + fs::canonical(QUORVELD).string() + "\" -embedding\n"),
            std::string::npos)
      << service;
  EXPECT_EQ(testing::readFile(paths.socketUnit()), socketUnitText(scope));
  // The enable link is relative, so it points at the socket unit next to the folder that holds the
  // link.
  EXPECT_EQ(fs::read_symlink(paths.enableLink()), fs::path("../quorveld.socket"));
  const std::string record = testing::readFile(paths.recordFile);
  for (const std::string line : {"ProgID=Quorvel5.Quorvel_Creator.1\n",
                                 "VersionIndependentProgID=Quorvel5.Quorvel_Creator\n",
                                 "Version=5.5.0.1\n", "Description=Quorvel_Creator Class\n"}) {
    EXPECT_NE(record.find(line), std::string::npos) << line;
  }

  // Registering again replaces the files; silently.
  run = quorveld({"/regserver", "/s"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(fs::exists(paths.socketUnit()));

  run = quorveld({"/u"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Quorvel successfully unregistered.\n");
  // symlink_status is used so that a dangling enable link still counts as existing and fails the
  // check.
  for (const fs::path& p :
       {paths.socketUnit(), paths.serviceUnit(), paths.enableLink(), paths.recordFile}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  }
  // The folders stay; unregistering what is not registered is no failure.
  EXPECT_TRUE(fs::is_directory(paths.unitFolder));
  EXPECT_EQ(quorveld({"/u", "/s"}).code, 0);
}

// A refusal exits 64 with its message and a newline on stderr, usage exits 0 on stdout, and /s
// alone prints nothing. After all rows the root must still be empty.
TEST_F(Registration, WrongCommandLinesChangeNothingAndSayWhy) {
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"/r", "/r"}, 64, "", "Multiple using of paremeter /r\n"},
      {{"/r", "/u"}, 64, "", "Parametr /r could not use with parametr /u\n"},
      {{"/r", "/x"}, 64, "", "Unrecognized parametr: /x\n\nPlease use Quorvel5 /h for help.\n"},
      {{"/h", "/r"}, 0, kUsage + "\n\n Parametrs: /r - was ignored.\n", ""},
      {{}, 0, kUsage + "\n", ""},
      {{"/s"}, 0, "", ""},
  };
  for (const Row& row : rows) {
    const auto run = quorveld(row.args);
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(Registration, AFailedRegistrationIsReportedUnlessSilentAndAlwaysByTheExitCode) {
  // A file where the unit folder's parent should be makes every write fail.
  const RegistrationPaths paths = registrationPaths(currentScope(), root_);
  // Only the grandparent folder is created; a regular file then takes the parent's name, so no
  // folder can be made below it.
  fs::create_directories(paths.unitFolder.parent_path().parent_path());
  { std::ofstream(paths.unitFolder.parent_path()) << "not a folder"; }

  auto run = quorveld({"/r"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  // Only the start of stderr is checked, since more text may follow the first line.
  EXPECT_TRUE(run.err.starts_with("Quorvel registered error. Error code: 0x80004005\n")) << run.err;
  run = quorveld({"/r", "/s"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out + run.err, "");
}

// The `%` in the path is doubled because systemd treats `%` as the start of a specifier, as in
// `%t` in the user socket path. The path is quoted because it holds a space. Only machine scope
// runs the service as a DynamicUser and listens on loopback TCP.
TEST(RegistrationText, UnitsStartTheActivatedServerAndQuoteItsPath) {
  const std::string service =
      serviceUnitText(RegistrationScope::kUser, "/opt/my tools/100%/quorveld");
  EXPECT_NE(service.find("ExecStart=\"/opt/my tools/100%%/quorveld\" -embedding\n"),
            std::string::npos)
      << service;
  EXPECT_EQ(service.find("DynamicUser"), std::string::npos);
  EXPECT_NE(
      serviceUnitText(RegistrationScope::kMachine, "/usr/bin/quorveld").find("DynamicUser=true\n"),
      std::string::npos);
  EXPECT_NE(socketUnitText(RegistrationScope::kMachine).find("ListenStream=127.0.0.1:8270\n"),
            std::string::npos);
  EXPECT_NE(socketUnitText(RegistrationScope::kUser).find("ListenStream=%t/quorveld.sock\n"),
            std::string::npos);
}

}  // namespace
}  // namespace Quorvel_v4
