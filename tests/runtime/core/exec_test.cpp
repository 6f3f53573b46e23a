// Statement layers: the chain, the evaluated arguments of a command statement (split at every
// comma), the statements that run here (KILL, SYSTEM, MESSAGE, WAIT) and the ones
// that are not available, and the bodies other modules install.
#include "runtime/core/exec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "platform/winmsg.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "support/prctest.h"

namespace {

using vntest::P;

// Each test runs in a scratch folder, with STAT at 99 so that a statement which sets it shows.
class ExecTest : public vntest::ProcTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_exec_"));
    rt::VarSysSet(rt::kSysStat, 99);
  }

  // Runs one statement as a procedure of a single line.
  static rt::Status Stmt(const std::string& line) {
    rt::CompiledProc proc{};
    rt::Status st = rt::PrcCompileText(P(line), &proc);
    if (st == rt::kStatusOk) st = rt::PrcRun(proc, rt::kPrcRunRestore);
    rt::PrcDiscard(&proc, rt::kPrcOwner);
    return st;
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Arguments ----------------------------------------------------------------------------------

TEST_F(ExecTest, ArgumentsAreEvaluatedWithKindIntegerAndText) {
  Set("X#=4");
  rt::ExecArgs args{};
  ASSERT_EQ(rt::ExecArgsParse(P("1, 'a' ,,X#+1,2.5,-2.5,'texto largo'"), ',', &args), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 7);
  ASSERT_EQ(rt::ExecArgsFetch(&args), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  ASSERT_EQ(args.count, 7);
  const uint16_t kinds[] = {0, 1, 0, 0, 0, 0, 1};
  const int16_t ints[] = {1, 0, 0, 5, 3, -3, 0};  // halves rounded away from zero
  const char* texts[] = {"1", "a", "", "5", "2.5", "-2.5", "texto largo"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(args.kinds[i], kinds[i]) << i;
    EXPECT_EQ(args.ints[i], ints[i]) << i;
    EXPECT_EQ(rt::StrView(args.texts[i]), texts[i]) << i;
  }
  EXPECT_EQ(rt::StrView(rt::ExecArgText(args, 8)), "");  // past the count: empty, 0
  EXPECT_EQ(rt::ExecArgInt(args, 0), 0);
}

TEST_F(ExecTest, ArgumentErrorsStopBeforeTheLayerAndLeaveNothingBehind) {
  rt::ExecArgs args{};
  // A comma inside quotes still splits: the error says so.
  EXPECT_EQ(rt::ExecArgsParse(P("'Hola, mundo'"), ',', &args), rt::kStatusSyntaxError);
  EXPECT_NE(Incidents().find("Argument 1 of 2: 'Hola"), std::string::npos) << Incidents();
  EXPECT_NE(Incidents().find("split at every comma"), std::string::npos);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // An evaluation error after a good argument: the good one is popped again.
  EXPECT_EQ(rt::ExecArgsParse(P("1,A$=1"), ',', &args), rt::kStatusIncompatibleTypes);
  EXPECT_EQ(args.kinds[1], rt::kStatusIncompatibleTypes);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // Seventeen arguments have no room.
  EXPECT_EQ(rt::ExecArgsParse(P("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"), ',', &args), rt::kStatusSyntaxError);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  ASSERT_EQ(rt::ExecArgsParse(P(""), ',', &args), rt::kStatusOk);
  EXPECT_EQ(args.count, 0);

  // Inside a procedure the statement is not run when its arguments fail.
  static int ran;
  ran = 0;
  rt::ExecStmtInstall(rt::kPrcColor, [](const rt::ExecArgs&) { return static_cast<rt::Status>(++ran, 0); });
  EXPECT_EQ(Stmt("COLOR 1,'x"), rt::kStatusSyntaxError);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(Stmt("COLOR 1,2"), rt::kStatusOk);
  EXPECT_EQ(ran, 1);
  rt::ExecStmtInstall(rt::kPrcColor, nullptr);
}

// The chain ---------------------------------------------------------------------------------

int gLevel2Calls = 0;
rt::Status Level2(uint16_t code, const rt::ExecArgs& args) {
  ++gLevel2Calls;
  if (code == rt::kPrcAccept) return 7;
  rt::ExecLayerFn next = rt::ExecChainGet(3);
  return next != nullptr ? next(code, args) : rt::kStatusSyntaxError;
}
rt::Status Level5(uint16_t code, const rt::ExecArgs&) { return code == rt::kPrcShell ? 9 : rt::kStatusSyntaxError; }

TEST_F(ExecTest, ChainFindsTheFirstFilledLevelAndPassesCodesUp) {
  gLevel2Calls = 0;
  rt::ExecChainReset();
  EXPECT_EQ(rt::ExecChainGet(0), nullptr);
  rt::ExecArgs args{};
  EXPECT_EQ(rt::ExecRunStatement(rt::kPrcKill, args), rt::kStatusFeatureRemoved);
  rt::ExecChainSet(2, &Level2);
  rt::ExecChainSet(5, &Level5);
  rt::ExecChainSet(16, &Level5);  // no such level: nothing
  EXPECT_EQ(rt::ExecChainGet(0), &Level2);
  EXPECT_EQ(rt::ExecChainGet(3), &Level5);
  EXPECT_EQ(rt::ExecChainGet(6), nullptr);
  EXPECT_EQ(rt::ExecRunStatement(rt::kPrcAccept, args), 7);
  EXPECT_EQ(rt::ExecRunStatement(rt::kPrcShell, args), 9);
  EXPECT_EQ(rt::ExecRunStatement(rt::kPrcKill, args), rt::kStatusSyntaxError);
  EXPECT_EQ(gLevel2Calls, 3);

  // The standard layers take all 35 command statements; a code beyond them is unknown.
  rt::ExecChainReset();
  rt::ExecLayersRegister();
  for (uint16_t level = 0; level <= 5; ++level) EXPECT_NE(rt::ExecChainGet(level), nullptr) << level;
  EXPECT_EQ(rt::ExecChainGet(6), nullptr);
  EXPECT_EQ(rt::ExecRunStatement(60, args), rt::kStatusSyntaxError);
}

TEST_F(ExecTest, StatementsOfLaterModulesRunThroughTheirInstalledBodies) {
  struct Case {
    const char* line;
    const char* note;
  } missing[] = {
      {"BOUNDS 'x'", "ExecRunScreens BOUNDS"}, {"DEVICE 'LPT1'", "ExecRunDevices DEVICE"},
      {"RC_WRITE 1", "ExecRunRecords RC_WRITE"},      {"REPORT 'r'", "ExecRunReports REPORT"},
      {"EXPORT 'x'", "ExecRunTrans EXPORT"},          {"FILESCAN 'x'", "ExecRunUtils FILESCAN"},
      {"CONNECT 'x'", "ExecRunTrans CONNECT"},        {"REMOTE 'x'", "ExecRunTrans REMOTE"},
      {"SHELL 'x'", "ExecRunUtils SHELL"},            {"WAIT 'KEY'", "ExecRunScreens WAIT"},
  };
  for (const Case& c : missing) {
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    EXPECT_EQ(Stmt(c.line), rt::kStatusFeatureRemoved) << c.line;
    EXPECT_EQ(Incidents().rfind(c.note, 0), 0u) << Incidents();
  }
  static std::string seen;
  rt::ExecStmtInstall(rt::kPrcWinOpen, [](const rt::ExecArgs& a) {
    seen = std::string(rt::StrView(rt::ExecArgText(a, 3))) + "/" + std::to_string(rt::ExecArgInt(a, 1));
    return rt::kStatusOk;
  });
  EXPECT_EQ(Stmt("WINOPEN 40,10,'Titulo'"), rt::kStatusOk);
  EXPECT_EQ(seen, "Titulo/40");
  rt::ExecStmtInstall(rt::kPrcWinOpen, nullptr);
  // WAIT "KEY" through the window layer's key wait.
  rt::gCoreDoors.execWaitKey = [] { return static_cast<int16_t>(27); };
  EXPECT_EQ(Stmt("WAIT 'key'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysLastKey), 27);
  rt::gCoreDoors.execWaitKey = nullptr;
}

// Statements -----------------------------------------------------------------------------------

TEST_F(ExecTest, KillDeletesAndReportsTheResultInStat) {
  std::ofstream(dir_ + "/borrar.tmp") << "x";
  EXPECT_EQ(Stmt("KILL 'borrar.tmp'"), rt::kStatusOk);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/borrar.tmp"));
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  // A file that is not there: _STAT tells, the procedure goes on.
  EXPECT_EQ(Stmt("KILL 'noexiste.tmp'\nT$='siguio'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), -1);
}

TEST_F(ExecTest, MessageShowsABoxOrAsksAndStoresTheAnswer) {
  plat::DriveAnswer(plat::IDYES);
  EXPECT_EQ(Stmt("MESSAGE '\xBFSeguir?','Q'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 1);
  plat::DriveAnswer(plat::IDNO);
  EXPECT_EQ(Stmt("MESSAGE 'Otra vez','Q'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  rt::VarSysSet(rt::kSysStat, 99);
  plat::DriveAnswer(plat::IDOK);
  EXPECT_EQ(Stmt("MESSAGE 'Hecho'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 99);  // nothing stored
  const auto& boxes = plat::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "\xBFSeguir?");
  EXPECT_EQ(boxes[0].type & 0xF, plat::MB_YESNO);
  EXPECT_EQ(boxes[2].text, "Hecho");
  EXPECT_EQ(boxes[2].type & 0xF0, plat::MB_ICONEXCLAMATION);
}

TEST_F(ExecTest, WaitSleepsTheGivenMilliseconds) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Stmt("WAIT 120"), rt::kStatusOk);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 120);
  EXPECT_LT(ms, 2000);
}

TEST_F(ExecTest, SystemRunsAShellCommandAndStoresItsExitCode) {
  EXPECT_EQ(Stmt("SYSTEM 'echo hola > salida.txt; exit 3'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 3);
  EXPECT_EQ(FileText(dir_ + "/salida.txt"), "hola\n");
  // Much output is read and dropped: the command never blocks on a full pipe.
  EXPECT_EQ(Stmt("SYSTEM 'head -c 300000 /dev/zero; exit 0'"), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
}

TEST_F(ExecTest, SystemQuotesEveryExpandedValueForTheShell) {
  // A value holding shell syntax stays one literal word, from a variable or the environment.
  Set("V$='a b; touch inyectado $(touch inyectado2) `touch inyectado3`'");
  const char* temp = std::getenv("TEMP");
  std::string oldTemp = temp != nullptr ? temp : "";
  ASSERT_EQ(setenv("TEMP", "x'; touch inyectado4; echo '", 1), 0);
  EXPECT_EQ(Stmt("SYSTEM 'echo [V$] > v.txt; echo %TEMP% > e.txt; echo [%TEMP%] >> e.txt'"),
            rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  EXPECT_EQ(FileText(dir_ + "/v.txt"), "a b; touch inyectado $(touch inyectado2) `touch inyectado3`\n");
  EXPECT_EQ(FileText(dir_ + "/e.txt"), "x'; touch inyectado4; echo '\nx'; touch inyectado4; echo '\n");
  for (const char* f : {"inyectado", "inyectado2", "inyectado3", "inyectado4"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + f)) << f;
  }
  // The text written in the procedure itself is the command.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::StrView(rt::ExecSystemCommand(P("ls [V$] | wc"))),
            "ls 'a b; touch inyectado $(touch inyectado2) `touch inyectado3`' | wc");
  // A group that ends with '%' keeps its text, whose %NAME% groups are then expanded.
  EXPECT_EQ(rt::StrView(rt::ExecSystemCommand(P("echo 100%% [50%]"))), "echo 100%% 50%");
  rt::TmpMark(m);
  if (oldTemp.empty()) {
    unsetenv("TEMP");
  } else {
    setenv("TEMP", oldTemp.c_str(), 1);
  }
}

}  // namespace
