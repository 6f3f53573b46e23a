// The procedure interpreter: every flow statement, expression statements, bracket expansion,
// the GOSUB limit, the value handed on at END, the failing statement's incidents line, the
// trace file, the user's cancel and the end-of-run restore of what a run opened.
#include "runtime/core/prcrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/number.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/dict.h"
#include "support/prctest.h"

namespace {

using vntest::P;

// Each test runs in a scratch folder with no doors installed and T$ empty; the procedures it
// loaded are unloaded again.
class PrcRunTest : public vntest::ProcTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    rt::gCoreDoors.prc = rt::PrcDoors{};
    ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_prcrun_"));
    Set("T$=''");
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::gCoreDoors.prc = rt::PrcDoors{};
    while (rt::PrcCount() > 0) rt::PrcUnload(static_cast<uint16_t>(rt::PrcCount() - 1));
    ProcTest::TearDown();
  }

};

TEST_F(PrcRunTest, FlowStatementsRunTheirBlocks) {
  struct Case {
    const char* source;
    const char* trail;  // T$ afterwards
  } cases[] = {
      {"A#=1\nIF A#>0\nT$=T$+'y'\nELSE\nT$=T$+'n'\nENDIF\nT$=T$+'.'", "y."},
      {"A#=0\nIF A#>0\nT$=T$+'y'\nELSE\nT$=T$+'n'\nENDIF\nT$=T$+'.'", "n."},
      {"A#=0\nIF_TRUE A#\nT$=T$+'y'\nENDIF\nIF_FALSE A#\nT$=T$+'f'\nENDIF", "f"},
      {"A#=2\nIF_FALSE A#\nT$=T$+'f'\nELSE\nT$=T$+'t'\nENDIF", "t"},
      {"I#=0\nDO_WHILE I#<3\nT$=T$+'x'\nI#=I#+1\nLOOP\nT$=T$+'.'", "xxx."},
      {"I#=5\nDO_WHILE I#<3\nT$=T$+'x'\nLOOP\nT$=T$+'e'", "e"},
      {"I#=0\nDO\nT$=T$+'x'\nI#=I#+1\nLOOP_UNTIL I#>=2", "xx"},
      {"I#=0\nDO\nT$=T$+'x'\nI#=I#+1\nLOOP_WHILE I#<3", "xxx"},
      {"I#=0\nDO_UNTIL I#==2\nT$=T$+'x'\nI#=I#+1\nLOOP", "xx"},
      {"I#=0\nDO\nI#=I#+1\nIF I#==3\nGOTO out\nENDIF\nT$=T$+'x'\nLOOP\n:out\nT$=T$+'!'", "xx!"},
      {"GOSUB a\nT$=T$+'3'\nEND\n:a\nT$=T$+'1'\nGOSUB b\nRETURN\n:b\nT$=T$+'2'\nRETURN", "123"},
      {"T$=T$+'a'\nRETURN\nT$=T$+'b'", "a"},  // RETURN without GOSUB ends the run
      {"T$=T$+'a'\nEND\nT$=T$+'b'", "a"},
      {"T$=T$+'a'", "a"},                    // runs off the end
      {"GOTO fin\nT$=T$+'no'\n:fin", ""},    // a label on the last line ends the run
      {"; nothing but remarks\n:l", ""},
      // Conditions: an empty one is true, a string is false.
      {"IF\nT$=T$+'e'\nENDIF\nIF 'x'\nT$=T$+'s'\nENDIF", "e"},
  };
  for (const Case& c : cases) {
    Set("T$=''");
    EXPECT_EQ(Run(c.source), rt::kStatusOk) << c.source;
    EXPECT_EQ(Val("T$"), c.trail) << c.source;
  }
}

TEST_F(PrcRunTest, BracketGroupsAreExpandedBeforeAStatementRuns) {
  EXPECT_EQ(Run("N#=3\nT$='v[N#]'\nX$='N#'\nY#=[X$]+1"), rt::kStatusOk);
  EXPECT_EQ(Val("T$"), "v3");
  EXPECT_EQ(Val("Y#"), "4");
  // In conditions too.
  EXPECT_EQ(Run("C$='1'\nIF [C$]\nT$='yes'\nENDIF"), rt::kStatusOk);
  EXPECT_EQ(Val("T$"), "yes");
}

TEST_F(PrcRunTest, CallRunsAnEntryOfAFileFromAProcedure) {
  Set("R#=0");
  EXPECT_EQ(Run("CALL DOBLE,lib.prc (5)\nT$='after'"), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "10");
  EXPECT_EQ(Val("T$"), "after");
  EXPECT_EQ(rt::PrcCount(), 0);
  // A failing CALL ends the run with its status.
  EXPECT_EQ(Run("CALL NADA,lib.prc\nT$='not reached'"), rt::kStatusSyntaxError);
  EXPECT_EQ(Val("T$"), "after");
}

TEST_F(PrcRunTest, GosubDeeperThanItsStackFails) {
  EXPECT_EQ(Run("D#=0\n:r\nD#=D#+1\nGOSUB r"), rt::kStatusPrcStackError);
  EXPECT_EQ(Val("D#"), "65");  // 64 levels taken, the 65th refused
  EXPECT_NE(Incidents().find("Line: 3 (+ remmarks):\r\n r"), std::string::npos) << Incidents();
}

TEST_F(PrcRunTest, EndHandsTheLastValueOnWhenAsked) {
  rt::DynStrClear(rt::kSlotSaved);
  EXPECT_EQ(Run("A#=5\nEND", rt::kPrcRunValue), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrCount(rt::kSlotSaved), 1);
  // A number is handed on as its text, never as its 8 bytes.
  EXPECT_EQ(rt::StrView(rt::DynStrTop(rt::kSlotSaved)), "5");
  EXPECT_EQ(Run("A$='texto'", rt::kPrcRunValue), rt::kStatusOk);  // the END past the end
  EXPECT_EQ(rt::StrView(rt::DynStrTop(rt::kSlotSaved)), "texto");
  // After a command statement there is no value: the empty text.
  EXPECT_EQ(Run("A#=5\nWAIT 0\nEND", rt::kPrcRunValue), rt::kStatusOk);
  EXPECT_EQ(rt::DynStrTop(rt::kSlotSaved).len, 0);
  EXPECT_EQ(Run("A$='r'\nRETURN\nA$='no'", rt::kPrcRunValue), rt::kStatusOk);  // RETURN acting as END
  EXPECT_EQ(rt::StrView(rt::DynStrTop(rt::kSlotSaved)), "r");
  EXPECT_EQ(Run("A#=5\nEND"), rt::kStatusOk);  // without the flag nothing is pushed
  EXPECT_EQ(rt::DynStrCount(rt::kSlotSaved), 4);
  rt::DynStrClear(rt::kSlotSaved);
}

TEST_F(PrcRunTest, ExecFunctionRunsAnEntryAndTakesItsValue) {
  rt::FnBuiltinsInstall();
  Set("QUIEN$=''");
  Set("V$=EXEC$('QUIEN';'newer.prc')");
  EXPECT_EQ(Val("V$"), "nueva");
  EXPECT_EQ(rt::PrcCount(), 0);
  // The expression statement of a procedure calls a library entry the same way.
  Set("R#=0");
  ASSERT_LT(rt::PrcLoad(P("lib.prc")), rt::kPrcIndexLimit);
  EXPECT_EQ(Run("X$=EXEC$('QUIEN')\nT$=QUIEN$"), rt::kStatusOk);
  EXPECT_EQ(Val("T$"), "vieja");
}

TEST_F(PrcRunTest, ExecOfAnEntryEndingInANumberGivesTheNumbersText) {
  const rt::FnBuiltinCallFn saved = rt::gCoreDoors.fnBuiltinCall;
  rt::FnBuiltinsInstall();
  ASSERT_LT(rt::PrcLoadText(P("DEF_FN CIFRA\nA#=12.5\nEND\nDEF_FN TERCIO\nA#=-1/3\nEND\n"
                              "DEF_FN TEXTO\nA$='12345678'\nEND")),
            rt::kPrcIndexLimit);
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"EXEC$('CIFRA')", "12.5"},
      {"EXEC$('TERCIO')", "-.33"},
      {"FN#SLEN(EXEC$('CIFRA'))", "4"},
      {"EXEC$('TEXTO')", "12345678"},  // a text of 8 bytes stays a text
      {"_PRECIS=4;EXEC$('TERCIO')", "-.3333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Val(c.expr), c.value) << c.expr;
    Set("_PRECIS=2");
  }
  rt::gCoreDoors.fnBuiltinCall = saved;
}

TEST_F(PrcRunTest, FailingStatementIsNamedInTheIncidents) {
  EXPECT_EQ(Run("A#=7\n; remark\nB#=2\nCONNECT '[A#]'\nT$='not reached'"), rt::kStatusFeatureRemoved);
  EXPECT_EQ(Val("T$"), "");
  EXPECT_EQ(rt::ErrGet(), (uint32_t{rt::kModExecRunTime} << 16) | rt::kStatusFeatureRemoved);
  // The layer's note, then the statement's number, keyword and stored (unexpanded) text.
  EXPECT_EQ(Incidents(), "ExecRunTrans CONNECT\r\nLine: 3 (+ remmarks):\r\nCONNECT '[A#]'") << Incidents();

  rt::ErrSet(2, 0, 0, 0);
  rt::ErrIncidentNote(0, rt::kStrEmpty, false);
  EXPECT_EQ(Run("A#=1\nB$=1\nT$='not reached'"), rt::kStatusIncompatibleTypes);
  EXPECT_EQ(Val("T$"), "");
  EXPECT_EQ(rt::ErrGet() & 0xFFFF, rt::kStatusIncompatibleTypes);
  EXPECT_NE(Incidents().find("Line: 2 (+ remmarks):\r\n B$=1"), std::string::npos) << Incidents();
}

TEST_F(PrcRunTest, CommandStatementWithoutAnyLayerGives148) {
  rt::ExecChainReset();
  EXPECT_EQ(Run("T$='a'\nKILL 'x.txt'\nT$='b'"), rt::kStatusFeatureRemoved);
  EXPECT_EQ(Val("T$"), "a");
  EXPECT_NE(Incidents().find("Line: 2 (+ remmarks):\r\nKILL 'x.txt'"), std::string::npos);
}

TEST_F(PrcRunTest, TraceWritesEveryStatementTakenWithTheEndPastTheLast) {
  int16_t trace = rt::VarSysGet(rt::kSysTrace);
  rt::VarSysSet(rt::kSysTrace, static_cast<int16_t>(trace | rt::kTraceProcedure));
  EXPECT_EQ(Run("A#=1\n; not counted\nIF A#\nWAIT 0\nENDIF"), rt::kStatusOk);
  rt::VarSysSet(rt::kSysTrace, trace);
  std::ifstream in(dir_ + "/PrcLog.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\t A#=1\r\n2\tIF A#\r\n3\tWAIT 0\r\n4\tENDIF \r\n5\tEND \r\n");
  // Without the bit nothing is written.
  std::filesystem::remove(dir_ + "/PrcLog.txt");
  EXPECT_EQ(Run("A#=1"), rt::kStatusOk);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/PrcLog.txt"));
  // The bit set and cleared by statements of the run itself, between numeric statements: the
  // statements after each are traced as it says.
  EXPECT_EQ(Run("A#=1\nB#=A#+1\n_TRACE=9\nC#=B#+1\nD#=C#+1\n_TRACE=1\nE#=D#+1"), rt::kStatusOk);
  rt::VarSysSet(rt::kSysTrace, trace);
  std::ifstream again(dir_ + "/PrcLog.txt", std::ios::binary);
  std::stringstream traced;
  traced << again.rdbuf();
  EXPECT_EQ(traced.str(), "4\t C#=B#+1\r\n5\t D#=C#+1\r\n6\t _TRACE=1\r\n");
  EXPECT_EQ(Val("E#"), "5");
}

// Fake context stacks and progress popup, counting what the run does to them.
int gPolls = 0;
int gCancelAt = 0;
uint16_t gPopups = 0;
uint16_t gFrames = 0;
int gLayoutOff = 0;
bool gProgress = false;

void InstallFakes() {
  gPolls = 0;
  gLayoutOff = 0;
  rt::gCoreDoors.prc.progressPoll = [] { return ++gPolls == gCancelAt ? rt::kStatusCancelled : rt::kStatusOk; };
  rt::gCoreDoors.prc.popupCount = [] { return gPopups; };
  rt::gCoreDoors.prc.popupClose = [] {
    if (gPopups == 0) return rt::kStatusDataOutBound;
    --gPopups;
    return rt::kStatusOk;
  };
  rt::gCoreDoors.prc.frameDepth = [] { return gFrames; };
  rt::gCoreDoors.prc.frameSetDepth = [](uint16_t d) { gFrames = d; };
  rt::gCoreDoors.prc.cellLayoutOff = [] { ++gLayoutOff; };
  rt::gCoreDoors.prc.progressActive = [] { return gProgress; };
  rt::gCoreDoors.prc.progressClose = [] {
    gProgress = false;
    return rt::kStatusOk;
  };
  // WINOPEN of the fake opens a popup with its frame; WINPROG starts the progress popup.
  rt::ExecStmtInstall(rt::kPrcWinOpen, [](const rt::ExecArgs&) {
    ++gPopups;
    ++gFrames;
    return rt::kStatusOk;
  });
  rt::ExecStmtInstall(rt::kPrcWinProg, [](const rt::ExecArgs&) {
    gProgress = true;
    return rt::kStatusOk;
  });
}

TEST_F(PrcRunTest, CancelEndsTheRunWithoutAnErrorEntryAndRestores) {
  InstallFakes();
  gCancelAt = 3;
  gPopups = 0;
  gFrames = 0;
  EXPECT_EQ(Run("T$=T$+'a'\nWINOPEN 10,2,'x'\nT$=T$+'c'\nT$=T$+'d'"), rt::kStatusCancelled);
  gCancelAt = 0;
  EXPECT_EQ(Val("T$"), "a");
  EXPECT_EQ(rt::ErrGet(), 0u);
  EXPECT_EQ(Incidents(), "");
  EXPECT_EQ(gPopups, 0);
  EXPECT_EQ(gFrames, 0);
  EXPECT_EQ(gLayoutOff, 1);
}

TEST_F(PrcRunTest, RestoreTakesBackOnlyWhatThisRunOpened) {
  InstallFakes();
  gPopups = 2;  // an outer procedure's popups
  gFrames = 2;
  gProgress = false;
  EXPECT_EQ(Run("WINOPEN 10,2,'a'\nWINOPEN 10,2,'b'\nWINPROG 'x'"), rt::kStatusOk);
  EXPECT_EQ(gPopups, 2);
  EXPECT_EQ(gFrames, 2);
  EXPECT_FALSE(gProgress);
  // A run that does not start at the first statement leaves everything open.
  EXPECT_EQ(Run("WINOPEN 10,2,'a'", 0), rt::kStatusOk);
  EXPECT_EQ(gPopups, 3);
  // A progress popup that was there before stays.
  gProgress = true;
  EXPECT_EQ(Run("WINPROG 'y'"), rt::kStatusOk);
  EXPECT_TRUE(gProgress);
  // A failure above 128 leaves them too.
  gPopups = 0;
  EXPECT_EQ(Run("WINOPEN 10,2,'a'\nSHELL 'x'"), rt::kStatusFeatureRemoved);
  EXPECT_EQ(gPopups, 1);
}

// Kept lexed forms ------------------------------------------------------------------------------
// A statement's text is lexed once and kept; what its names stand for is read again whenever
// it may have changed. Each case runs one statement (after GOSUB sum or cat) twice, with the
// names it reads made anew between the two runs.

TEST_F(PrcRunTest, AStatementRunAgainReadsItsNamesAsTheyAreNow) {
  struct Case {
    const char* what;
    const char* source;
    const char* value;  // the expression read after the run
    const char* result;
  } cases[] = {
      {"a number local gone at its scope's end, its place taken by another, defined again",
       "T#=0\nCALL first (5)\nB#=100\nA#=7\nGOSUB sum\nEND\n"
       "DEF_FN first\nLOCALVARS A#\nGOSUB sum\nEND\n:sum\nT#=T#+A#\nRETURN",
       "T#", "12"},
      {"an integer local whose place goes to another integer after a string of its name",
       "T#=0\nCALL first (5)\nA$='s'\nB=100\nA=7\nGOSUB sum\nEND\n"
       "DEF_FN first\nLOCALVARS A\nGOSUB sum\nEND\n:sum\nT#=T#+A\nRETURN",
       "T#", "12"},
      {"a string local",
       "CALL first ('ab')\nB$='zz'\nA$='cd'\nGOSUB cat\nEND\n"
       "DEF_FN first\nLOCALVARS A$\nGOSUB cat\nEND\n:cat\nT$=T$+A$\nRETURN",
       "T$", "abcd"},
      {"an array made in a call, its place taken by a string array, made again larger",
       "T#=0\nCALL first\nW$=Z$(1)\nX=Q(9)\nQ(2)=7\nGOSUB sum\nQ(9)=1\nEND\n"
       "DEF_FN first\nX=Q(3)\nQ(2)=5\nGOSUB sum\nEND\n:sum\nT#=T#+Q(2)\nRETURN",
       "T#+Q(9)", "13"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Set("T$=''"));
    // Loaded, so that its CALL finds the entry.
    const uint16_t index = rt::PrcLoadText(P(c.source));
    rt::CompiledProc proc{};
    ASSERT_TRUE(rt::PrcGet(index, &proc)) << c.what;
    EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusOk) << c.what << "\n" << Incidents();
    EXPECT_EQ(Val(c.value), c.result) << c.what;
    rt::PrcUnload(index);
  }
}

TEST_F(PrcRunTest, ACallTakenAgainFollowsWhatItsHeadNamesNow) {
  struct Case {
    const char* what;
    const char* source;
    const char* value;  // the expression read after the run
    const char* result;
    rt::Status status = rt::kStatusOk;
  } cases[] = {
      {"an entry given by a string variable that changes between turns",
       "E$='ONE'\nN=0\n:top\nCALL E$ (N)\nE$='TWO'\nN=N+1\nIF N<3\nGOTO top\nENDIF\nEND\n"
       "DEF_FN ONE\nLOCALVARS A\nT$=T$+'1'\nEND\nDEF_FN TWO\nLOCALVARS A\nT$=T$+'2'\nEND",
       "T$", "122"},
      {"a third item that drops the callee's variables on the first turn only",
       "L=1\nN=0\n:top\nCALL mk,,L\nL=0\nN=N+1\nIF N<2\nGOTO top\nENDIF\nEND\n"
       "DEF_FN mk\nK=N+5\nEND",
       "K", "6"},
      {"a CALL that calls its own entry again before it ends",
       "R#=0\nCALL down (3)\nEND\n"
       "DEF_FN down\nLOCALVARS K\nR#=R#*10+K\nIF K>0\nCALL down (K-1)\nENDIF\nEND",
       "R#", "3210"},
      {"a LOCALVARS taken again by calls whose arguments are of other kinds",
       "CALL take ('x')\nCALL take ('y';'z')\nCALL take (5)\nEND\n"
       "DEF_FN take\nLOCALVARS V$,W$\nT$=T$+V$+W$+'.'\nEND",
       "T$", "x.yz.", rt::kStatusIncompatibleTypes},
      {"a LOCALVARS taken again with more arguments than names",
       "CALL take (1)\nCALL take (1;2)\nEND\nDEF_FN take\nLOCALVARS V\nR#=R#+V\nEND",
       "R#", "1", rt::kStatusSyntaxError},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Set("T$=''"));
    const uint16_t index = rt::PrcLoadText(P(c.source));
    rt::CompiledProc proc{};
    ASSERT_TRUE(rt::PrcGet(index, &proc)) << c.what;
    ASSERT_NO_FATAL_FAILURE(Set("R#=0"));
    EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), c.status) << c.what << "\n" << Incidents();
    EXPECT_EQ(Val(c.value), c.result) << c.what << "\n" << Incidents();
    rt::PrcUnload(index);
  }
}

TEST_F(PrcRunTest, ACallTakenAgainRunsTheNewestDefinitionOfItsEntry) {
  Set("R#=0");
  ASSERT_LT(rt::PrcLoadText(P("DEF_FN add\nLOCALVARS A\nR#=R#+A\nEND")), rt::kPrcIndexLimit);
  const uint16_t main = rt::PrcLoadText(P("CALL add (2)"));
  rt::CompiledProc proc{};
  ASSERT_TRUE(rt::PrcGet(main, &proc));
  ASSERT_EQ(rt::PrcRun(proc, 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Val("R#"), "2");
  const uint16_t newer = rt::PrcLoadText(P("DEF_FN add\nLOCALVARS A\nR#=R#+A*10\nEND"));
  ASSERT_LT(newer, rt::kPrcIndexLimit);
  ASSERT_EQ(rt::PrcRun(proc, 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Val("R#"), "22");
  ASSERT_EQ(rt::PrcUnload(newer), rt::kStatusOk);
  ASSERT_EQ(rt::PrcRun(proc, 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Val("R#"), "24");
}

// The procedures a CALL's entry is looked for in change between two runs of it: one unloaded
// and another loaded leave as many as before, with the newest definition elsewhere.
TEST_F(PrcRunTest, ACallTakenAgainFindsItsEntryAmongTheProceduresLoadedNow) {
  Set("R#=0");
  ASSERT_EQ(rt::PrcLoadText(P("DEF_FN add\nR#=R#+1\nEND")), 0);
  ASSERT_EQ(rt::PrcLoadText(P("DEF_FN other\nR#=R#+100\nEND")), 1);
  ASSERT_EQ(rt::PrcLoadText(P("CALL add\nCALL add")), 2);
  rt::CompiledProc main{};
  ASSERT_TRUE(rt::PrcGet(2, &main));
  // Unloads the procedure whose first statement is text.
  auto unload = [](const char* text) {
    for (uint16_t i = 0; i < rt::PrcCount(); ++i) {
      rt::CompiledProc p{};
      if (rt::PrcGet(i, &p) && rt::StrView(rt::PrcText(p, 1)) == text) return rt::PrcUnload(i);
    }
    return rt::kStatusInternal;
  };
  struct Step {
    const char* what;
    const char* unload;  // the first statement of the procedure unloaded; null for none
    const char* load;    // the procedure loaded then
    rt::Status status;
    const char* after;
  } steps[] = {
      {"as first loaded", nullptr, nullptr, rt::kStatusOk, "2"},
      {"a newer definition in place of another procedure", "R#=R#+100", "DEF_FN add\nR#=R#+10\nEND",
       rt::kStatusOk, "22"},
      {"the definition it ran unloaded, one without it loaded", "R#=R#+10", "DEF_FN other\nR#=R#+100\nEND",
       rt::kStatusOk, "24"},
      {"no definition left", "R#=R#+1", "DEF_FN other\nR#=R#+100\nEND", rt::kStatusSyntaxError, "24"},
  };
  for (const Step& s : steps) {
    if (s.unload != nullptr) {
      ASSERT_EQ(unload(s.unload), rt::kStatusOk) << s.what;
      ASSERT_EQ(rt::PrcLoadText(P(s.load)), 2) << s.what;
    }
    EXPECT_EQ(rt::PrcRun(main, 0), s.status) << s.what << "\n" << Incidents();
    EXPECT_EQ(Val("R#"), s.after) << s.what;
  }
}

// TWICE(n): 2 × n.
rt::Status NativeTwice(const rt::FnArgKinds& kinds) {
  int16_t n = 0;
  if (rt::Status st = rt::FnArgInt(1, kinds, 0, &n); st != rt::kStatusOk) return st;
  return rt::ExpPushInt(static_cast<int16_t>(n * 2));
}

TEST_F(PrcRunTest, ANativeRegisteredAfterAStatementRanIsCalledByIt) {
  Set("R#=0");
  // Before: TWICE(4) is an element of the array TWICE(, made by the read and 0.
  ASSERT_EQ(Run("R#=R#+TWICE(4)+1"), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "1");
  ASSERT_EQ(rt::FnRegister(P("TWICE"), &NativeTwice), rt::kStatusOk);
  ASSERT_EQ(Run("R#=R#+TWICE(4)+1"), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "10");
  // And back: a function list made anew has no natives, and the name is the array again.
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentFunctionNames, rt::kStrEmpty), rt::kStatusOk);
  ASSERT_EQ(Run("R#=R#+TWICE(4)+1"), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "11");
}

TEST_F(PrcRunTest, AProcedureFileReloadedWithChangedTextRunsItsNewText) {
  Set("R#=0");
  const struct {
    const char* text;  // same length each time, so a new block may well lie where the old one did
    const char* after;
  } versions[] = {{"R#=R#+11\nT$='a'\n", "11"}, {"R#=R#+22\nT$='b'\n", "33"}, {"R#=R#+11\nT$='c'\n", "44"}};
  for (const auto& v : versions) {
    std::ofstream("kept.prc", std::ios::binary | std::ios::trunc) << v.text;
    ASSERT_EQ(Run("CALL ,kept.prc"), rt::kStatusOk) << v.text << Incidents();
    EXPECT_EQ(Val("R#"), v.after) << v.text;
  }
  EXPECT_EQ(Val("T$"), "c");
  EXPECT_EQ(rt::PrcCount(), 0);
}

TEST_F(PrcRunTest, NumberLiteralsFollowTheScaleInForce) {
  ASSERT_EQ(Run("R#=2.25"), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "2.25");
  Set("_PRECIS=1");
  ASSERT_EQ(Run("R#=2.25"), rt::kStatusOk);
  const std::string kept = Val("R#");
  ASSERT_EQ(Run("R#=02.25"), rt::kStatusOk);  // a text never run before
  EXPECT_EQ(kept, Val("R#"));
  EXPECT_EQ(kept, "2.3");
  Set("_PRECIS=2");
}

}  // namespace

namespace {

// A procedure run from its loaded text, and what one expression reads after it.
struct TurnCase {
  const char* what;
  std::string source;
  rt::Status status;
  const char* value;     // the expression read after the run
  const char* result;
  const char* incident;  // part of the incidents text; "" for none
};

class PrcTurnTest : public PrcRunTest {
 protected:
  // Loaded, so that a CALL finds its entry; run; unloaded.
  void ExpectTurns(const TurnCase& c) {
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    const uint16_t index = rt::PrcLoadText(P(c.source));
    rt::CompiledProc proc{};
    ASSERT_TRUE(rt::PrcGet(index, &proc)) << c.what;
    EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), c.status) << c.what << "\n" << Incidents();
    rt::PrcUnload(index);
    EXPECT_EQ(Val(c.value), c.result) << c.what;
    EXPECT_NE(Incidents().find(c.incident), std::string::npos) << c.what << "\n" << Incidents();
    if (c.incident[0] == '\0') {
      EXPECT_EQ(Incidents(), "") << c.what;
    }
  }
};

// Statements taken again and again over numbers, each with what may have changed between two
// turns: the places of the names, the scale, a value its variable cannot hold.
TEST_F(PrcTurnTest, ANumericStatementTakenAgainActsAsOnItsFirstTurn) {
  const TurnCase cases[] = {
      {"an integer beyond 16 bits on the third turn fails there and keeps the old value",
       "K=100\n:top\nK=K*10\nIF K<60000\nGOTO top\nENDIF", rt::kStatusDataOutBound, "K", "10000",
       "K\r\nK=K*10\r\nLine: 2 (+ remmarks):\r\n K=K*10"},
      {"a number overflowing on a later turn fails there",
       "M#=100000000000000\n:top\nM#=M#*1000\nGOTO top", rt::kStatusExpCalcError, "M#>0", "1", "M#=M#*1000"},
      {"a local assigned in an entry after another name took a place before it",
       "T#=0\nCALL f (1)\nCALL f (2)\nZ#=9\nCALL f (3)\nEND\nDEF_FN f\nLOCALVARS X#\nX#=X#*3\nT#=T#+X#\nEND",
       rt::kStatusOk, "T#*100+Z#", "1809", ""},
      {"entries whose locals take the same place in turn, each reading the other's as undefined",
       "T#=0\nN=0\n:top\nCALL f (1)\nCALL g (10)\nN=N+1\nIF N<3\nGOTO top\nENDIF\nEND\n"
       "DEF_FN f\nLOCALVARS X#\nGOSUB sum\nEND\nDEF_FN g\nLOCALVARS Y#\nGOSUB sum\nEND\n:sum\nT#=T#+X#+Y#*2\nRETURN",
       rt::kStatusOk, "T#", "63", ""},
      {"an integer local takes each call's number rounded, and a later one past 16 bits fails",
       "S#=0\nN=0\n:top\nN=N+1\nCALL f (N*N*N*10000+0.5)\nGOTO top\nEND\nDEF_FN f\nLOCALVARS K\nS#=S#+K\nEND",
       rt::kStatusDataOutBound, "S#", "10001", "f (N*N*N*10000+0.5)"},
      {"a name undefined on the first turn reads as 0, then as defined",
       "N=0\n:top\nU#=U#+Q#\nQ#=5\nN=N+1\nIF N<3\nGOTO top\nENDIF", rt::kStatusOk, "U#", "10", ""},
      {"an integer takes each turn's value rounded half away from zero", "N=0\n:top\nN=N+1\nJ=0-N*1.5\nIF N<3\nGOTO top\nENDIF",
       rt::kStatusOk, "J", "-5", ""},
      {"a number element read after its array was made by a first read",
       "N=0\nX#=E#(2)\n:top\nE#(N)=N*1.5\nV#=V#+E#(N)\nN=N+1\nIF N<3\nGOTO top\nENDIF", rt::kStatusOk, "V#", "4.5",
       ""},
      {"an integer element takes the whole part of each turn's value", "X=Q(2)\nN=0\n:top\nQ(N)=0-N*1.5\nN=N+1\nIF N<3\nGOTO top\nENDIF",
       rt::kStatusOk, "Q(1)*10+Q(2)", "-13", ""},
      {"a subscript past the array's end on a later turn fails there", "X#=G#(1)\nN=0\n:top\nG#(N)=N+1\nN=N+1\nGOTO top",
       rt::kStatusDataOutBound, "G#(1)", "2", "G#(N)=N+1\r\nLine: 3 (+ remmarks):\r\n G#(N)=N+1"},
      {"a literal is read at the scale of each turn", "N=0\n:top\nR#=2.25\n_PRECIS=1\nN=N+1\nIF N<2\nGOTO top\nENDIF",
       rt::kStatusOk, "R#", "2.3", ""},
  };
  for (const TurnCase& c : cases) {
    ExpectTurns(c);
    Set("_PRECIS=2");
  }
}

TEST_F(PrcRunTest, ANativeRegisteredBetweenTwoRunsOfALoadedProcedureIsCalledByIt) {
  Set("R#=0");
  const uint16_t index = rt::PrcLoadText(P("N=1\n:top\nR#=R#+TWICE(N)+1\nN=N+1\nIF N<3\nGOTO top\nENDIF"));
  rt::CompiledProc proc{};
  ASSERT_TRUE(rt::PrcGet(index, &proc));
  // Before: TWICE(n) are elements of the array TWICE(, made by the first read with 2 elements;
  // the run stops where TWICE(2) is past its end.
  EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusDataOutBound) << Incidents();
  EXPECT_EQ(Val("R#"), "1");
  ASSERT_EQ(rt::FnRegister(P("TWICE"), &NativeTwice), rt::kStatusOk);
  EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Val("R#"), "9");  // 1 + (2+1) + (4+1)
  rt::PrcUnload(index);
}

// A CALL's argument worked out again on every turn, with what may have changed between two
// turns: whether its names are defined, where they stand, the scale, a value out of range.
TEST_F(PrcTurnTest, ACallsArgumentTakenAgainIsWorkedOutAsOnItsFirstTurn) {
  const std::string put = "\nEND\nDEF_FN put\nLOCALVARS X#\nU#=U#+X#\nEND";
  const TurnCase cases[] = {
      {"entries whose locals take the same place in turn, each reading the other's as undefined",
       "T#=0\nN=0\n:top\nCALL f (1)\nCALL g (10)\nN=N+1\nIF N<3\nGOTO top\nENDIF\nEND\n"
       "DEF_FN f\nLOCALVARS X#\nGOSUB sum\nEND\nDEF_FN g\nLOCALVARS Y#\nGOSUB sum\nEND\n:sum\nT#=T#+X#+Y#*2\nRETURN",
       rt::kStatusOk, "T#", "63", ""},
      {"an integer local takes each call's number rounded, and a later one past 16 bits fails",
       "S#=0\nN=0\n:top\nN=N+1\nCALL f (N*N*N*10000+0.5)\nGOTO top\nEND\nDEF_FN f\nLOCALVARS K\nS#=S#+K\nEND",
       rt::kStatusDataOutBound, "S#", "10001", "f (N*N*N*10000+0.5)"},
      {"a name undefined on the first turn reads as 0, then as defined",
       "N=0\n:top\nCALL put (Q#)\nQ#=5\nN=N+1\nIF N<3\nGOTO top\nENDIF" + put, rt::kStatusOk, "U#", "10", ""},
      {"a local of the caller whose place another name took between two calls",
       "CALL f (1)\nZ#=7\nCALL f (2)\nEND\nDEF_FN f\nLOCALVARS A#\nCALL put (A#*10)" + put, rt::kStatusOk,
       "U#+Z#", "37", ""},
      {"a local of each level of a call that calls its own entry",
       "CALL down (3)\nEND\nDEF_FN down\nLOCALVARS K\nCALL put (K)\nIF K>0\nCALL down (K-1)\nENDIF" + put,
       rt::kStatusOk, "U#", "6", ""},
      {"a literal is read at the scale of each turn",
       "N=0\n:top\nU#=0\nCALL put (2.25)\n_PRECIS=1\nN=N+1\nIF N<2\nGOTO top\nENDIF" + put, rt::kStatusOk, "U#",
       "2.3", ""},
      {"a number overflowing on a later turn fails there, before the call",
       "M#=1000000000000\n:top\nCALL put (M#*1000)\nM#=M#*1000\nGOTO top" + put, rt::kStatusExpCalcError, "U#",
       "1000000000000000", "Line: 2 (+ remmarks):\r\n put (M#*1000)"},
      {"a text given where a number was, for a name of the other kind",
       "N=0\n:top\nCALL put (N)\nN=N+1\nIF N<2\nGOTO top\nENDIF\nCALL put ('x')" + put,
       rt::kStatusIncompatibleTypes, "U#", "1", "X#"},
  };
  for (const TurnCase& c : cases) {
    Set("U#=0");
    ExpectTurns(c);
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0) << c.what;
    Set("_PRECIS=2");
  }
}

TEST_F(PrcRunTest, ACallsArgumentReadsANativeRegisteredBetweenTwoRuns) {
  Set("U#=0");
  const uint16_t index =
      rt::PrcLoadText(P("N=1\n:top\nCALL put (TWICE(N)+1)\nN=N+1\nIF N<3\nGOTO top\nENDIF\nEND\n"
                        "DEF_FN put\nLOCALVARS X#\nU#=U#+X#\nEND"));
  rt::CompiledProc proc{};
  ASSERT_TRUE(rt::PrcGet(index, &proc));
  // Before: TWICE(n) are elements of the array TWICE(, made by the first read with 2 elements.
  EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusDataOutBound) << Incidents();
  EXPECT_EQ(Val("U#"), "1");
  ASSERT_EQ(rt::FnRegister(P("TWICE"), &NativeTwice), rt::kStatusOk);
  EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Val("U#"), "9");  // 1 + (2+1) + (4+1)
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  rt::PrcUnload(index);
}

TEST_F(PrcRunTest, ANumericStatementTakenAgainHandsItsValueOnAtTheEnd) {
  rt::DynStrClear(rt::kSlotSaved);
  // The GOSUB runs the statement once; the RETURN brings it back, then acts as END.
  EXPECT_EQ(Run("N=3\nGOSUB half\n:half\nA#=N/8+1\nRETURN", rt::kPrcRunValue), rt::kStatusOk);
  ASSERT_EQ(rt::DynStrCount(rt::kSlotSaved), 1);
  EXPECT_EQ(rt::StrView(rt::DynStrTop(rt::kSlotSaved)), "1.38");
  EXPECT_EQ(Val("A#"), "1.38");
  rt::DynStrClear(rt::kSlotSaved);
}

// What a run of a procedure leaves: its answer, the error record, the incidents text and the
// values of some expressions read after it.
struct LoopOutcome {
  rt::Status status = 0;
  uint32_t error = 0;
  std::string incidents;
  std::string values;
};

// The procedure run on a fresh store with the compiled forms on or off (off, every statement
// is evaluated token by token). Loaded, it is one of the loaded procedures, whose entries its
// CALLs find.
LoopOutcome RunLoop(const std::string& source, const std::vector<const char*>& reads, bool forms,
                    bool loaded = false) {
  LoopOutcome o;
  rt::VarStoreFree();
  EXPECT_EQ(rt::VarStoreInit(), rt::kStatusOk);
  rt::ExpInit();
  rt::ExpKeptClear();
  rt::ErrSet(2, 0, 0, rt::ErrIncidentNote(0, rt::kStrEmpty, false));
  rt::ExpFormsEnable(forms);
  rt::CompiledProc proc{};
  if (loaded) {
    const uint16_t index = rt::PrcLoadText(P(source));
    EXPECT_TRUE(rt::PrcGet(index, &proc)) << source;
    o.status = rt::PrcRun(proc, rt::kPrcRunRestore);
    rt::PrcUnload(index);
  } else {
    EXPECT_EQ(rt::PrcCompileText(P(source), &proc), rt::kStatusOk) << source;
    o.status = rt::PrcRun(proc, rt::kPrcRunRestore);
    rt::PrcDiscard(&proc, rt::kPrcOwner);
  }
  o.error = rt::ErrGet();
  o.incidents = std::string(rt::StrView(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)));
  rt::ExpFormsEnable(false);
  for (const char* read : reads) {
    const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    o.values += std::string(read) + "=" + std::string(rt::StrView(rt::ExpEvalStr(P(read)))) + " ";
    rt::TmpMark(m);
  }
  rt::ExpFormsEnable(true);
  return o;
}

// Loops of numeric statements answer as the same statements evaluated token by token, on
// every turn: values, rounding, the scale in force, failures and their records.
TEST_F(PrcRunTest, NumericLoopsAnswerAsTheTokenByTokenEvaluation) {
  const struct {
    const char* what;
    const char* source;
    std::vector<const char*> reads;
  } cases[] = {
      {"sums, differences, products and quotients of numbers, integers and literals",
       "A#=0\nB#=10\nK=0\n:top\nA#=A#+1.25\nB#=B#-0.35\nC#=A#*B#\nD#=C#*0.05\nE#=0-D#*1.5\nK=K+1\n"
       "F#=D#/3\nG#=F#*K\nIF K<40\nGOTO top\nENDIF",
       {"A#", "B#", "C#", "D#", "E#", "F#", "G#", "K"}},
      {"products halfway between two hundredths, of either sign",
       "N=0\nT#=0\n:top\nH#=N*0.05*0.5\nJ#=0-N*0.05\nJ#=J#*0.5\nT#=T#+H#-J#\nN=N+1\nIF N<9\nGOTO top\nENDIF",
       {"H#", "J#", "T#"}},
      {"every comparison of a pair, turn by turn",
       "A#=1.5\nB=2\nN=0\nT=0\n:top\nG=A#>B\nL=A#<B\nQ=A#==B\nH=A#>=B\nM=A#<=B\nX=A#<>B\n"
       "T=T+G+L*2+Q*4+H*8+M*16+X*32\nA#=A#+0.25\nN=N+1\nIF N<5\nGOTO top\nENDIF",
       {"G", "L", "Q", "H", "M", "X", "T", "A#"}},
      {"negative products rounded half away from zero into an integer, until one is past 16 bits",
       "K=1\nJ=0\n:top\nJ=J-K*1.5\nI=0-K*0.5\nK=K*3\nGOTO top", {"K", "J", "I"}},
      {"products and their integer parts at every scale",
       "P=0\nT#=0\n:top\n_PRECIS=P\nX#=7.77*3.33\nY#=0-X#*0.5\nZ#=Y#*Y#\nK=Y#*1\nT#=T#+K\nW=K*3\nP=P+1\n"
       "IF P<15\nGOTO top\nENDIF",
       {"X#", "Y#", "Z#", "K", "T#", "W", "P"}},
      {"a product past 64 bits fails on the turn it overflows", "M#=100000000000000\n:top\nM#=M#*1000\nGOTO top",
       {"M#>0"}},
      {"elements of integer and number arrays at worked-out subscripts",
       "X=Q(20)\nY#=R#(21)\nN=0\n:top\nQ(N)=0-N*1.55\nR#(N+1)=N*1.55+Q(N)\nS#=S#+R#(N+1)*Q(N)\nN=N+1\n"
       "IF N<20\nGOTO top\nENDIF",
       {"Q(7)", "Q(19)", "R#(8)", "R#(20)", "S#", "N"}},
      {"a subscript past the array's end fails on its turn",
       "X#=R#(10)\nN=0\n:top\nR#(N+1)=N*1.5\nN=N+1\nGOTO top", {"R#(3)", "R#(10)", "N"}},
      {"subscripts with fractions", "X#=R#(10)\nN=0\n:top\nR#(N*0.5)=N\nN=N+1\nIF N<12\nGOTO top\nENDIF",
       {"R#(1)", "R#(2)", "R#(5)"}},
      {"a quotient by a variable that reaches 0", "D#=3\nT#=0\n:top\nQ#=10/D#\nT#=T#+Q#\nD#=D#-1\nIF D#>-2\nGOTO top\nENDIF",
       {"Q#", "T#", "D#"}},
      {"integers added and subtracted into integers, with literals whole and not, at every scale",
       "P=0\nK=0\nM=-30000\n:top\n_PRECIS=P\nK=K+7\nM=M-K\nL=K-M\nH=K+2.5\nG=L-3\nF=G+K\nP=P+1\n"
       "IF P<12\nGOTO top\nENDIF",
       {"K", "M", "L", "H", "G", "F", "P"}},
      {"an integer counted past 32767 reads as its 16-bit pattern; one counted down past -32768 fails",
       "J=32760\nM=-30000\nN=0\n:top\nJ=J+5\nM=M-700\nN=N+1\nIF N<50\nGOTO top\nENDIF", {"J", "M", "N"}},
      {"names made between turns move the places of the others",
       "N=0\n:top\nA#=A#+N\nIF N==2\nB#=1\nA=5\nENDIF\nB#=B#+A#\nA=A+1\nN=N+1\nIF N<5\nGOTO top\nENDIF",
       {"A#", "B#", "A", "N"}},
  };
  for (const auto& c : cases) {
    const LoopOutcome old = RunLoop(c.source, c.reads, false);
    const LoopOutcome now = RunLoop(c.source, c.reads, true);
    EXPECT_EQ(now.status, old.status) << c.what;
    EXPECT_EQ(now.error, old.error) << c.what;
    EXPECT_EQ(now.incidents, old.incidents) << c.what;
    EXPECT_EQ(now.values, old.values) << c.what;
  }
}

// Block statements, jumps and numeric statements between statements of other kinds answer as
// the same procedures evaluated token by token: the values and failures, the value an END
// hands on, the trace of every statement taken, and the progress poll before each of them
// (with a cancel on a late poll).
TEST_F(PrcRunTest, BlockStatementsAnswerAsTheTokenByTokenEvaluation) {
  const struct {
    const char* what;
    const char* source;
    std::vector<const char*> reads;
  } cases[] = {
      {"every opener and closer with a numeric condition, nested",
       "I#=0\nT=0\nDO_WHILE I#<4\nJ=0\nDO\nJ=J+1\nIF_TRUE J-2\nT=T+1\nENDIF\nIF_FALSE J-1\nT=T+10\nELSE\nT=T+100\n"
       "ENDIF\nLOOP_UNTIL J>=3\nK=0\nDO_UNTIL K==2\nK=K+1\nLOOP\nDO\nK=K+1\nLOOP_WHILE K<5\nIF I#>=2\nT=T+1000\n"
       "ELSE\nT=T-1\nENDIF\nI#=I#+0.5\nLOOP\nI#=I#*2",
       {"I#", "J", "K", "T"}},
      {"numeric statements right after statements that leave a text",
       "N=0\nT$=''\n:top\nT$=T$+'x'\nN=N+1\nA$='q'+T$\nIF N<6\nGOTO top\nENDIF\nL=N*2",
       {"N", "T$", "A$", "L"}},
      {"a subroutine taken from a loop", "N=0\nS#=0\n:top\nGOSUB add\nN=N+1\nIF N<7\nGOTO top\nENDIF\nEND\n:add\nS#=S#+N*1.5\nRETURN",
       {"N", "S#"}},
      {"a condition whose quotient fails on its turn, and one past 64 bits",
       "D#=3\nT#=0\nM#=1000000000\n:top\nT#=T#+1\nIF 10/D#>1\nT#=T#+10\nENDIF\nD#=D#-1\nIF T#<40\nGOTO top\nENDIF\n"
       ":big\nM#=M#+M#\nIF M#*1000>0\nGOTO big\nENDIF",
       {"D#", "T#", "M#>0"}},
      {"a loop ended by a jump out of a block", "N=0\nDO\nN=N+1\nIF N==4\nGOTO out\nENDIF\nLOOP\n:out\nM=N*3",
       {"N", "M"}},
  };
  struct Outcome {
    rt::Status status = 0;
    uint16_t error = 0;
    std::string incidents;
    std::string values;
    std::string handed;  // the value the END handed on
    std::string trace;
    int polls = 0;
  };
  // mode 0: plain; 1: the value handed on; 2: traced; 3: polled; 4: cancelled on the 9th poll.
  auto run = [this](const std::string& source, const std::vector<const char*>& reads, bool forms, int mode) {
    Outcome o;
    rt::VarStoreFree();
    EXPECT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    rt::ExpKeptClear();
    rt::ErrSet(2, 0, 0, rt::ErrIncidentNote(0, rt::kStrEmpty, false));
    rt::DynStrClear(rt::kSlotSaved);
    std::filesystem::remove(dir_ + "/PrcLog.txt");
    if (mode == 2) rt::VarSysSet(rt::kSysTrace, static_cast<int16_t>(rt::VarSysGet(rt::kSysTrace) | rt::kTraceProcedure));
    if (mode >= 3) {
      gPolls = 0;
      gCancelAt = mode == 4 ? 9 : 0;
      rt::gCoreDoors.prc.progressPoll = [] { return ++gPolls == gCancelAt ? rt::kStatusCancelled : rt::kStatusOk; };
    }
    rt::ExpFormsEnable(forms);
    const uint16_t index = rt::PrcLoadText(P(source));
    rt::CompiledProc proc{};
    EXPECT_TRUE(rt::PrcGet(index, &proc)) << source;
    o.status = rt::PrcRun(proc, static_cast<uint16_t>(rt::kPrcRunRestore | (mode == 1 ? rt::kPrcRunValue : 0)));
    rt::PrcUnload(index);
    rt::ExpFormsEnable(false);
    rt::gCoreDoors.prc.progressPoll = nullptr;
    gCancelAt = 0;
    o.polls = gPolls;
    rt::VarSysSet(rt::kSysTrace, static_cast<int16_t>(rt::VarSysGet(rt::kSysTrace) & ~rt::kTraceProcedure));
    o.error = rt::ErrGet();
    o.incidents = Incidents();
    if (rt::DynStrCount(rt::kSlotSaved) != 0) o.handed = std::string(rt::StrView(rt::DynStrTop(rt::kSlotSaved)));
    rt::DynStrClear(rt::kSlotSaved);
    std::ifstream in(dir_ + "/PrcLog.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    o.trace = text.str();
    for (const char* read : reads) {
      const uint16_t m = rt::TmpMark(rt::kTmpCurrent);
      o.values += std::string(read) + "=" + std::string(rt::StrView(rt::ExpEvalStr(P(read)))) + " ";
      rt::TmpMark(m);
    }
    rt::ExpFormsEnable(true);
    return o;
  };
  for (const auto& c : cases) {
    for (int mode = 0; mode <= 4; ++mode) {
      const Outcome old = run(c.source, c.reads, false, mode);
      const Outcome now = run(c.source, c.reads, true, mode);
      const std::string what = std::string(c.what) + ", mode " + std::to_string(mode);
      // Each mode shows what it is about, or the comparison would hold for nothing.
      if (mode == 2) {
        EXPECT_NE(old.trace.find("\tEND"), std::string::npos) << what;
      }
      if (mode >= 3) {
        EXPECT_GT(old.polls, 4) << what;
      }
      if (mode == 4) {
        EXPECT_EQ(old.status, rt::kStatusCancelled) << what;
      }
      EXPECT_EQ(now.status, old.status) << what;
      EXPECT_EQ(now.error, old.error) << what;
      EXPECT_EQ(now.incidents, old.incidents) << what;
      EXPECT_EQ(now.values, old.values) << what;
      EXPECT_EQ(now.handed, old.handed) << what;
      EXPECT_EQ(now.trace, old.trace) << what;
      EXPECT_EQ(now.polls, old.polls) << what;
    }
  }
}

// Loops of CALLs answer as the same procedures evaluated token by token: the places the
// caller's statements keep and those of the entry's own statements hold across calls whose ends
// cut the store back, and follow every change a call makes to the names and the tables.
TEST_F(PrcRunTest, CallLoopsAnswerAsTheTokenByTokenEvaluation) {
  const struct {
    const char* what;
    const char* source;
    std::vector<const char*> reads;
  } cases[] = {
      {"an entry taking its argument into a local and adding it to the caller's sum",
       "I#=0\nS#=0\n:top\nI#=I#+1\nCALL add (I#*1.5)\nIF I#<40\nGOTO top\nENDIF\nEND\n"
       "DEF_FN add\nLOCALVARS X#\nS#=S#+X#\nY=X#*2\nS#=S#-Y\nEND",
       {"I#", "S#", "X#", "Y"}},
      {"recursion: each level's local over the one of the level that called it",
       "S#=0\nT#=0\nN=0\n:top\nCALL down (6)\nN=N+1\nIF N<4\nGOTO top\nENDIF\nEND\n"
       "DEF_FN down\nLOCALVARS D\nS#=S#+D*1.5\nIF D>0\nCALL down (D-1)\nENDIF\nT#=T#+D*S#\nEND",
       {"S#", "T#", "N", "D"}},
      {"a local naming a variable of the caller, which takes the argument and keeps it",
       "X#=100\nT#=0\nI=0\n:top\nI=I+1\nX#=X#+1\nCALL f (I*2)\nT#=T#+X#\nIF I<30\nGOTO top\nENDIF\nEND\n"
       "DEF_FN f\nLOCALVARS X#\nX#=X#*3\nEND",
       {"X#", "T#", "I"}},
      {"an entry that makes variables and arrays of its own, gone at its end",
       "I=0\nZ#=R#(50)\nT#=0\n:top\nI=I+1\nR#(I)=R#(I-1)+I\nCALL mk (I)\nT#=T#+R#(I)+B#\nIF I<45\nGOTO top\nENDIF\nEND\n"
       "DEF_FN mk\nLOCALVARS A\nB#=B#+A\nC=C+A\nW#=Q#(A)\nQ#(A)=A*2\nV=P(A+1)\nP(A)=C\nT#=T#+B#+C+Q#(A)+P(A)\nEND",
       {"I", "T#", "R#(7)", "R#(45)", "B#", "C"}},
      {"an entry whose variables outgrow the tables' blocks on a later call, under the caller's places",
       "I=0\nK=0\nT#=0\n:top\nI=I+1\nCALL mk (I)\nT#=T#+I\nK=K+T#\nIF I<8\nGOTO top\nENDIF\nEND\n"
       "DEF_FN mk\nLOCALVARS A\nB1#=A\nIF A==5\nB2#=B1#+A\nB3#=B2#+A\nB4#=B3#+A\nB5#=B4#+A\nB6#=B5#+A\nB7#=B6#+A\n"
       "B8#=B7#+A\nB9#=B8#+A\nC1=A\nC2=C1+A\nC3=C2+A\nC4=C3+A\nC5=C4+A\nC6=C5+A\nT#=T#+B9#+C6\nENDIF\n"
       "T#=T#+B1#\nEND",
       {"I", "K", "T#", "B9#", "C6"}},
      {"an entry that makes arrays on a later call, moving the descriptor of the caller's array",
       "I=0\nZ#=R#(10)\nT#=0\n:top\nI=I+1\nR#(I)=I*1.5\nCALL mk (I)\nT#=T#+R#(I)\nIF I<10\nGOTO top\nENDIF\nEND\n"
       "DEF_FN mk\nLOCALVARS A\nIF A==4\nX1#=A1#(A)\nX2#=A2#(A)\nX3#=A3#(A)\nX4#=A4#(A)\nA4#(A)=A\nT#=T#+A4#(A)\nENDIF\n"
       "R#(A)=R#(A)+A\nEND",
       {"I", "T#", "R#(4)", "R#(10)"}},
      {"an entry that keeps its variables, then one that drops them, in turn",
       "I=0\nT#=0\n:top\nI=I+1\nCALL mk,,0 (I)\nCALL mk,,1 (I)\nT#=T#+K#+A\nIF I<8\nGOTO top\nENDIF\nEND\n"
       "DEF_FN mk\nLOCALVARS A\nK#=K#+A*0.5\nEND",
       {"I", "T#", "K#", "A"}},
      {"a failure inside the entry, on the call that takes the caller's integer past 16 bits",
       "K=0\nI=0\n:top\nI=I+1\nCALL up (I)\nIF I<100\nGOTO top\nENDIF\nEND\n"
       "DEF_FN up\nLOCALVARS A\nL#=A*1.5\nK=K+A*1000\nEND",
       {"K", "I", "L#"}},
  };
  for (const auto& c : cases) {
    const LoopOutcome old = RunLoop(c.source, c.reads, false, true);
    const LoopOutcome now = RunLoop(c.source, c.reads, true, true);
    EXPECT_EQ(now.status, old.status) << c.what;
    EXPECT_EQ(now.error, old.error) << c.what;
    EXPECT_EQ(now.incidents, old.incidents) << c.what;
    EXPECT_EQ(now.values, old.values) << c.what;
  }
}

// A call that drops its variables takes its snapshot when it starts: what it makes goes,
// whatever an earlier call of the same entry that kept its variables left behind stays.
TEST_F(PrcRunTest, ACallThatDropsItsVariablesDropsWhatItMadeAfterACallThatKeptThem) {
  struct Case {
    const char* what;
    const char* calls;
    const char* made;   // the entry's own variable, made only when its argument is 1
    bool stays;
  } cases[] = {
      {"an integer made only by the dropping call", "CALL mk,,0 (0)\nCALL mk,,1 (1)\nCALL mk,,1 (1)", "J", false},
      {"a number made only by the dropping call", "CALL mk,,0 (0)\nCALL mk,,1 (1)", "J#", false},
      {"a string made only by the dropping call", "CALL mk,,0 (0)\nCALL mk (1)", "J$", false},
      {"the same, the third item worked out on each turn",
       "N=0\n:top\nCALL mk,,N (N)\nN=N+1\nIF N<2\nGOTO top\nENDIF", "J", false},
      {"made by the keeping call first", "CALL mk,,0 (1)\nCALL mk,,1 (1)", "J", true},
  };
  for (const Case& c : cases) {
    rt::VarScope scope = rt::VarSnapshot();
    const std::string made(c.made);
    const std::string value = made.back() == '$' ? "'x'" : "5";
    const std::string source = std::string(c.calls) + "\nEND\nDEF_FN mk\nLOCALVARS A\nIF A==1\n" + made + "=" +
                               value + "\nENDIF\nEND";
    const uint16_t index = rt::PrcLoadText(P(source));
    rt::CompiledProc proc{};
    ASSERT_TRUE(rt::PrcGet(index, &proc)) << c.what;
    EXPECT_EQ(rt::PrcRun(proc, rt::kPrcRunRestore), rt::kStatusOk) << c.what << "\n" << Incidents();
    EXPECT_EQ(rt::VarFind(P(c.made)).index != rt::kVarNoIndex, c.stays) << c.what;
    // The argument's name was made by the keeping call, and holds what the last call gave it.
    EXPECT_EQ(Val("A"), "1") << c.what;
    rt::PrcUnload(index);
    ASSERT_EQ(rt::VarRestore(scope), rt::kStatusOk);
  }
}

}  // namespace
