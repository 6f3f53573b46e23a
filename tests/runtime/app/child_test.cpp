// Child programs in process: the option that carries a menu command stays one value whatever the
// command holds, the password never reaches a child's command line, the commands that run in this
// process instead, the hand-off of the connection (a 0600 file of the child's own, named in its
// environment, deleted when the start fails), the 32 slots and the count the exit check asks.
// The children here are a small shell script that writes down what it was given.
#include "runtime/app/child.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/proc.h"
#include "platform/tempfile.h"
#include "platform/testdir.h"
#include "runtime/app/appmain.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/sqllogin.h"
#include "support/procstate.h"
#include "support/rttest.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;

constexpr char kPassword[] = "Secreto-9";

class ChildTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    dir_.MakeDir("tmp");
    dir_.MakeDir("config");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    setenv("APPDATA", (dir_ / "config").c_str(), 1);
    setenv("VN_SCRIPT", (dir_ / "parent.script").c_str(), 1);
    unsetenv("VN_CHILD_SCRIPT");
    // What a child is given: its arguments, the two settings, and the hand-off's mode and text.
    // It then stays until the test lets it go.
    dir_.Write("child.sh",
               "#!/bin/sh\n"
               "out=" + (dir_ / "out") + ".$$\n"
               "{ for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done\n"
               "  printf 'SCRIPT %s\\n' \"${VN_SCRIPT-<unset>}\"\n"
               "  printf 'HANDOFF %s\\n' \"${VN_SQLRUNPRM-<unset>}\"\n"
               "  if [ -n \"$VN_SQLRUNPRM\" ]; then printf 'MODE %s\\n' \"$(stat -c %a \"$VN_SQLRUNPRM\")\";\n"
               "    printf 'TEXT %s\\n' \"$(cat \"$VN_SQLRUNPRM\")\"; fi; } > \"$out.tmp\"\n"
               "mv \"$out.tmp\" \"$out\"\n"
               "while [ ! -e " + (dir_ / "release") + " ]; do sleep 0.02; done\n");
    std::filesystem::permissions(dir_ / "child.sh", std::filesystem::perms::owner_all);
    // A child that ends before its start-up ever reads the hand-off (it failed or was killed).
    dir_.Write("ends.sh", "#!/bin/sh\nexit 3\n");
    std::filesystem::permissions(dir_ / "ends.sh", std::filesystem::perms::owner_all);
    ASSERT_EQ(CmdLineStore(P("/usr/bin/accounting /DPATH='/srv/apps' /TRACE=64")), kStatusOk);
  }
  void TearDown() override {
    ChildReset();
    AppMainReset();
    plat::ProcSpawnRefuse(false);
    sqlKeyForget();
    RuntimeTest::TearDown();
  }

  Status Spawn(const char* run = "/RUN:'MantMain COACC'", const char* first = "/DPATH='/srv/apps'") {
    return ChildSpawn(P(dir_ / "child.sh"), P(run), P(first));
  }
  // The lines the child in slot wrote, once it has written them; empty after 10 s.
  std::vector<std::string> Given(uint16_t slot) {
    const std::string name = "out." + std::to_string(ChildPid(slot));
    for (int i = 0; i < 1000 && !dir_.Exists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::string text = dir_.Read(name);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
  // Lets every child end and waits until none is counted as running.
  void Release() {
    dir_.Write("release", "");
    for (int i = 0; i < 1000 && ChildRunningCount() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  // Waits until the child of slot has ended, without reaping it (only the slot's holder does);
  // false after 10 s.
  bool Ended(uint16_t slot) {
    const std::string stat = "/proc/" + std::to_string(ChildPid(slot)) + "/stat";
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(stat);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  vntest::ProcessState process_;
  vntest::TestDir dir_;
};

// The command line of a child -----------------------------------------------------------------------

// The option built for a command, read back as the child reads its own command line: the command
// is the run command whole, and nothing in it becomes an option of the child.
TEST_F(ChildTest, TheRunOptionCarriesAnyCommandAsOneValue) {
  const char* commands[] = {
      "MantMain COACC;Cuentas,1,78,20",
      "Report 'ventas.PPN',1",
      "PrcExec cierre.PRC /INPUT=otro.txt /DPATH=/tmp/x",
      "Report x' /DPATH='/tmp/evil",
      "ExpEval a$=\"dos palabras\"",
      "PrcExec c:\\apps\\x.prc&y",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    uint16_t m = TmpMark(kTmpCurrent);
    const std::string option = S(ChildRunOption(P(command)));
    TmpMark(m);
    ASSERT_FALSE(option.empty());
    // The child's process entry joins its arguments into its command-line text.
    const std::string line = plat::ProcArgsJoin({"/usr/bin/accounting", option, "/DPATH='/srv/apps'"});
    ASSERT_EQ(CmdLineStore(P(line)), kStatusOk) << line;
    EXPECT_EQ(S(CmdOption(kCmdRun)), command) << line;
    EXPECT_EQ(S(CmdOption(kCmdDPath)), "/srv/apps") << line;
    EXPECT_EQ(S(CmdOption(kCmdInput)), "") << line;
  }
}

TEST_F(ChildTest, ACommandHoldingBothQuoteMarksIsRefusedWithANote) {
  for (const char* command : {"Report 'a\",1", "ExpEval a$=\"x\" + 'y'"}) {
    SCOPED_TRACE(command);
    ErrIncidentNote(kStatusOk, kStrEmpty, false);
    StrPair option = ChildRunOption(P(command));
    ASSERT_TRUE(StrIsStatus(option));
    EXPECT_EQ(StrStatus(option), kStatusChildExecError);
    EXPECT_NE(Incidents().find("quote mark"), std::string::npos);
    // Nothing was started for it.
    plat::ProcSpawnRefuse(true);
    EXPECT_EQ(ChildSpawn(P(dir_ / "child.sh"), option, kStrEmpty), kStatusChildExecError);
    EXPECT_EQ(ChildPid(0), 0);
  }
}

// A child gets every option of its parent, in the parent's order and as the parent's stored line
// holds it, but the password (not even masked), a run command of the parent's own and the
// parent's command file.
TEST_F(ChildTest, EveryOptionButThePasswordRunAndInputIsForwarded) {
  struct Case {
    const char* line;
    const char* options;
  };
  const Case cases[] = {
      {"/usr/bin/accounting /DPATH='/srv/apps' /HOST=db", "/DPATH='/srv/apps' /HOST=db"},
      // The order the demo starts the program in: the folder last.
      {"'/usr/bin/accounting' /HOST='/run/pg' /DATABASE='demo' /USER='postgres' /DPATH='/srv/apps'",
       "/HOST='/run/pg' /DATABASE='demo' /USER='postgres' /DPATH='/srv/apps'"},
      {"/usr/bin/accounting /PASSW='Secreto-9' /DPATH='/srv/apps'", "/DPATH='/srv/apps'"},
      {"/usr/bin/accounting /HOST=db -passw=Secreto-9 --USER=ana /Passw:x", "/HOST=db /USER=ana"},
      {"/usr/bin/accounting /PASSW:Secreto-9", ""},
      {"/usr/bin/accounting /RUN:'MantMain COACC' /TRACE=64", "/TRACE=64"},
      {"/usr/bin/accounting /run='Report x' /INPUT=cmds.txt /APSTART=COMENU", "/APSTART=COMENU"},
      // Values with blanks and '/' stay quoted and whole; a quoted blank is no word break.
      {"/usr/bin/accounting /DPATH='/srv/mis apps' /DEVICE=\"LPT1 x\"", "/DPATH='/srv/mis apps' /DEVICE=\"LPT1 x\""},
      // A password key inside another option's unquoted value would be read by the child too.
      {"/usr/bin/accounting /HOST=db/PASSW=Secreto-9 /USER=ana", "/USER=ana"},
      {"/usr/bin/accounting /MODE=ADMIN&passw=Secreto-9 /USER=ana", "/USER=ana"},
      // Words that are no options are not handed on.
      {"/usr/bin/accounting suelto /USER=ana", "/USER=ana"},
      {"/usr/bin/accounting", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(CmdLineStore(P(c.line)), kStatusOk);
    uint16_t m = TmpMark(kTmpCurrent);
    const std::string options = S(ChildParentOptions());
    TmpMark(m);
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(options.find("Secreto"), std::string::npos);
    EXPECT_EQ(options.find(kCmdPasswordMask), std::string::npos);
  }
}

// Each option reaches the child as an argument of its own, and the child's process entry joins
// them back into a line whose values are the parent's.
TEST_F(ChildTest, TheChildReadsEachOfItsParentsOptionsAsItsParentDid) {
  ASSERT_EQ(CmdLineStore(P("/usr/bin/accounting /HOST='/run/pg' /DATABASE='demo' /PASSW='Secreto-9' "
                           "/USER=ana /DPATH='/srv/mis apps' /TRACE=64")),
            kStatusOk);
  const std::string parentOptions = S(ChildParentOptions());
  ASSERT_EQ(Spawn("/RUN:'MantMain COACC'", parentOptions.c_str()), kStatusOk);
  std::vector<std::string> given = Given(0);
  ASSERT_GE(given.size(), 6u);
  const std::vector<std::string> args(given.begin(), given.begin() + 6);
  EXPECT_EQ(args, (std::vector<std::string>{"ARG /RUN:'MantMain COACC'", "ARG /HOST='/run/pg'", "ARG /DATABASE='demo'",
                                            "ARG /USER=ana", "ARG /DPATH='/srv/mis apps'", "ARG /TRACE=64"}));
  const std::string line = plat::ProcArgsJoin({"/usr/bin/accounting", args[0].substr(4), args[1].substr(4),
                                               args[2].substr(4), args[3].substr(4), args[4].substr(4),
                                               args[5].substr(4)});
  ASSERT_EQ(CmdLineStore(P(line)), kStatusOk) << line;
  EXPECT_EQ(S(CmdOption(kCmdRun)), "MantMain COACC");
  EXPECT_EQ(S(CmdOption(kCmdHost)), "/run/pg");
  EXPECT_EQ(S(CmdOption(kCmdDatabase)), "demo");
  EXPECT_EQ(S(CmdOption(kCmdUser)), "ANA");
  EXPECT_EQ(S(CmdOption(kCmdDPath)), "/srv/mis apps");
  EXPECT_EQ(S(CmdOption(kCmdTrace)), "64");
  EXPECT_EQ(S(CmdPassword()), "");
  Release();
}

// Where a command runs --------------------------------------------------------------------------------

// Commands that run in this process answer 148 and start nothing (a start would be refused here
// and answer 167).
TEST_F(ChildTest, RecordingHelpFontSetAndUnknownKindsRunInThisProcess) {
  plat::ProcSpawnRefuse(true);
  for (const char* command : {"Help", "Help About", "FontSet", "mantmain COACC", "Nada x"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(ChildProgramRun(P(command)), kStatusFeatureRemoved);
  }
  VarSysSet(kSysOutHnd, 1);
  EXPECT_EQ(ChildProgramRun(P("MantMain COACC")), kStatusFeatureRemoved);
  VarSysSet(kSysOutHnd, 0);
  EXPECT_EQ(ChildProgramRun(P("MantMain COACC")), kStatusChildExecError);  // a child it would be

  // Recording: each command is appended to the OUTPUT file and runs here.
  const std::string output = dir_ / "grabado.txt";
  ASSERT_EQ(CmdLineStore(P("/usr/bin/accounting /OUTPUT='" + output + "'")), kStatusOk);
  EXPECT_EQ(ChildProgramRun(P("MantMain COACC")), kStatusFeatureRemoved);
  EXPECT_EQ(ChildProgramRun(P("Report ventas,1")), kStatusFeatureRemoved);
  EXPECT_EQ(dir_.Read("grabado.txt"), "MantMain COACC\r\nReport ventas,1\r\n");
}

// Starting and counting ----------------------------------------------------------------------------

TEST_F(ChildTest, AChildGetsItsArgumentsAndTheConnectionInAFileOfItsOwn) {
  const std::string line = std::string("'/run/pg','empresa','ana','") + kPassword + "'";
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P(line)), kStatusOk);
  ASSERT_EQ(Spawn(), kStatusOk);
  ASSERT_EQ(Spawn("/RUN:\"Report 'x',1\"", ""), kStatusOk);
  EXPECT_EQ(ChildRunningCount(), 2);

  std::vector<std::string> first = Given(0);
  ASSERT_EQ(first.size(), 6u) << dir_.Read("out." + std::to_string(ChildPid(0)));
  EXPECT_EQ(first[0], "ARG /RUN:'MantMain COACC'");
  EXPECT_EQ(first[1], "ARG /DPATH='/srv/apps'");
  EXPECT_EQ(first[2], "SCRIPT <unset>");  // the parent's script is not the child's
  EXPECT_EQ(first[4], "MODE 600");
  // The connection, its password protected.
  const std::string text = first[5];
  EXPECT_EQ(text.rfind("TEXT '/run/pg','empresa','ana','", 0), 0u) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
  const std::string stored = text.substr(5, text.find('\r') - 5);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(sqlUnprotectPassword(StrUnquote(StrListItem(P(stored), ',', 4)))), kPassword);
  TmpMark(m);

  // Each child has a file of its own, in this user's temporary folder.
  std::vector<std::string> second = Given(1);
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[0], "ARG /RUN:\"Report 'x',1\"");
  EXPECT_EQ(second[1], "SCRIPT <unset>");
  const std::string firstFile = first[3].substr(8);
  const std::string secondFile = second[2].substr(8);
  EXPECT_NE(firstFile, secondFile);
  EXPECT_EQ(std::filesystem::path(firstFile).parent_path(), dir_ / "tmp");
  EXPECT_TRUE(plat::TempFileNameIsOwn(secondFile, kSqlRunPrefix, kSqlRunExt));

  // These children never took their files: the files go when the children are seen to have ended.
  EXPECT_EQ(dir_.Names("tmp").size(), 2u);
  Release();
  EXPECT_EQ(ChildRunningCount(), 0);
  EXPECT_EQ(ChildPid(0), 0);
  EXPECT_EQ(ChildPid(1), 0);
  EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
}

TEST_F(ChildTest, AHeadlessChildReadsTheScriptMadeForChildren) {
  setenv("VN_CHILD_SCRIPT", (dir_ / "child.script").c_str(), 1);
  ASSERT_EQ(Spawn(), kStatusOk);
  std::vector<std::string> given = Given(0);
  ASSERT_GE(given.size(), 4u);
  EXPECT_EQ(given[2], "SCRIPT " + (dir_ / "child.script"));
  EXPECT_EQ(given[3], "HANDOFF <unset>");  // no connection to hand on
}

TEST_F(ChildTest, AFailedStartLeavesTheSlotFreeAndNoHandOffBehind) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("'h','db','ana','pw'")), kStatusOk);
  EXPECT_EQ(ChildSpawn(P(dir_ / "no-such-program"), P("/RUN:'MantMain COACC'"), kStrEmpty), kStatusChildExecError);
  EXPECT_NE(Incidents().find("child program not started"), std::string::npos);
  EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
  EXPECT_EQ(ChildPid(0), 0);
  EXPECT_EQ(ChildRunningCount(), 0);
  // The slot is the next child's.
  ASSERT_EQ(Spawn(), kStatusOk);
  EXPECT_NE(ChildPid(0), 0);
}

// The program ends without counting its children again: the hand-off of one that ended before
// reading it goes, the one of a child still running stays for that child to take.
TEST_F(ChildTest, AtTheEndTheHandOffsOfEndedChildrenGoAndARunningChildKeepsItsOwn) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("'h','db','ana','pw'")), kStatusOk);
  ASSERT_EQ(ChildSpawn(P(dir_ / "ends.sh"), P("/RUN:'MantMain COACC'"), kStrEmpty), kStatusOk);
  const std::vector<std::string> endedOwn = dir_.Names("tmp");
  ASSERT_EQ(endedOwn.size(), 1u);
  ASSERT_EQ(Spawn(), kStatusOk);
  ASSERT_EQ(dir_.Names("tmp").size(), 2u);
  ASSERT_TRUE(Ended(0));
  ASSERT_EQ(Given(1).size(), 6u);  // the running one has started

  ChildProgramsEnd();
  const std::vector<std::string> left = dir_.Names("tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0], endedOwn[0]);
  EXPECT_EQ("HANDOFF " + (dir_ / "tmp") + "/" + left[0], Given(1)[3]);
  Release();
  EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
}

// The same when the program's process simply exits: a process of its own spawns a child that ends
// at once, then leaves through exit as a program does.
TEST_F(ChildTest, AProgramThatExitsTakesTheHandOffOfAChildThatNeverReadIt) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentConnection, P("'h','db','ana','pw'")), kStatusOk);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    if (ChildSpawn(P(dir_ / "ends.sh"), P("/RUN:'MantMain COACC'"), kStrEmpty) != kStatusOk) _exit(10);
    if (dir_.Names("tmp").size() != 1) _exit(11);
    if (!Ended(0)) _exit(12);
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
}

TEST_F(ChildTest, ThirtyTwoRunningChildrenTakeEverySlotAndAnEndedOneFreesItsOwn) {
  for (uint16_t i = 0; i < kChildSlotCount; ++i) ASSERT_EQ(Spawn(), kStatusOk) << i;
  EXPECT_EQ(ChildRunningCount(), kChildSlotCount);
  EXPECT_EQ(Spawn(), kStatusDataOutBound);

  // The child of slot 5 ends; the next start takes that slot and no other.
  const int32_t ended = ChildPid(5);
  ASSERT_EQ(kill(ended, SIGTERM), 0);
  for (int i = 0; i < 1000 && ChildRunningCount() != kChildSlotCount - 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ChildRunningCount(), kChildSlotCount - 1);
  EXPECT_EQ(ChildPid(5), 0);
  ASSERT_EQ(Spawn(), kStatusOk);
  EXPECT_NE(ChildPid(5), 0);
  EXPECT_NE(ChildPid(5), ended);
  EXPECT_EQ(ChildRunningCount(), kChildSlotCount);
  Release();
}

// The exit check asks the real count: refused while a child runs, allowed once it has ended.
TEST_F(ChildTest, TheExitCheckIsRefusedWhileAChildRuns) {
  ChildProgramsInstall();
  VarSysSetBits(kSysAuxStat, kAuxStatNoExitQuestion, true);
  ASSERT_EQ(Spawn(), kStatusOk);
  EXPECT_FALSE(AppExitCheck());
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("Aun hay ventanas abiertas (1 Pantallas, 1 Ventanas)"),
            std::string::npos);
  Release();
  EXPECT_TRUE(AppExitCheck());
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace rt
