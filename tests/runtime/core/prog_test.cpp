// Program kinds and command dispatch: parsing commands, the installed and the default
// dispatcher, kinds that nobody handles, command lists with stop kinds, and the PrcExec program
// with its choice among procedure files.
#include "runtime/core/prog.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/prc.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "support/prctest.h"

namespace {

using rt::StrPair;
using vntest::P;

// No dispatcher and no chooser of procedure files installed.
class ProgTest : public vntest::ProcTest {
 protected:
  // The dispatcher and the chooser are globals that outlive a test, so both are cleared before
  // each one; a failed base set-up stops here, ahead of that.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    rt::ProgSetDispatcher(nullptr);
    rt::gCoreDoors.progChoose = nullptr;
  }
};

// The kind ends at a blank or a comma, and what follows is handed on unchanged, quotes included. A
// refused command has kind 0, a data error and an empty rest.
TEST_F(ProgTest, ParsesTheKindAndTheRest) {
  // F$ must exist before parsing, because the row with [F$] is expanded inside ProgKindParse.
  Set("F$='x.prc'");
  struct Case {
    const char* command;
    uint16_t kind;
    rt::Status status;
    const char* rest;
  } cases[] = {
      {"Report ventas.PPN,1", rt::kProgReport, 0, "ventas.PPN,1"},
      {"Report,ventas", rt::kProgReport, 0, "ventas"},
      {"report x", 0, rt::kStatusDataError, ""},  // the kind's case matters
      {"PrcExec 'a b.prc',E", rt::kProgPrcExec, 0, "'a b.prc',E"},
      {"ExpEval A=1", rt::kProgExpEval, 0, "A=1"},
      {"PrcExec [F$]", rt::kProgPrcExec, 0, "x.prc"},  // groups expanded first
      {"Menu", rt::kProgMenu, 0, ""},
      {"Nada 1", 0, rt::kStatusDataError, ""},
  };
  for (const Case& c : cases) {
    rt::ProgCommand parsed = rt::ProgKindParse(P(c.command));
    EXPECT_EQ(rt::ProgCodeKind(parsed.code), c.kind) << c.command;
    EXPECT_EQ(rt::ProgCodeStatus(parsed.code), c.status) << c.command;
    EXPECT_EQ(rt::StrView(parsed.rest), c.rest) << c.command;
  }
  // The prefix is added only when the text does not already begin with a known kind, so "Report
  // r,1" keeps its own.
  EXPECT_EQ(rt::StrView(rt::ProgKindPrefix(P("x.PRC"), rt::kProgPrcExec)), "PrcExec x.PRC");
  EXPECT_EQ(rt::StrView(rt::ProgKindPrefix(P("Report r,1"), rt::kProgPrcExec)), "Report r,1");
}

TEST_F(ProgTest, DefaultDispatcherRunsProceduresAndStatements) {
  Set("RESULT#=0");
  Set("FROMSTMT#=0");
  EXPECT_EQ(rt::ProgRun(P("PrcExec main.prc;lib.prc,,init.stm"), &rt::ProgDispatch), rt::kStatusOk);
  EXPECT_EQ(Val("RESULT#"), "142");
  // Statements parted by semicolons run in order on the same variables: 7 is stored first, then
  // 7*2 gives 14.
  EXPECT_EQ(rt::ProgRun(P("ExpEval RESULT#=7;RESULT#=RESULT#*2"), &rt::ProgDispatch), rt::kStatusOk);
  EXPECT_EQ(Val("RESULT#"), "14");
  EXPECT_EQ(rt::ProgRun(P("PrcExec nofile.prc"), &rt::ProgDispatch), rt::kStatusFileNotFound);
}

TEST_F(ProgTest, KindsNobodyHandlesAnswer163WithProcessNotDefined) {
  for (const char* command : {"Menu x", "Accept x", "MantMain x", "MantAuto x", "MantMovs x", "LnManMain x",
                              "LnNavMain x", "Perform x", "WizzSelect x"}) {
    // Resets the noted incident, so that the text read below can only come from this command.
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    EXPECT_EQ(rt::ProgRun(P(command), &rt::ProgDispatch), rt::kStatusDataError) << command;
    EXPECT_EQ(Incidents(), "Proceso no definido") << command;
  }
  EXPECT_EQ(rt::ProgRun(P("nada"), &rt::ProgDispatch), rt::kStatusDataError);
  // A kind whose runner lives in a later layer: 148 until it is installed.
  rt::ErrIncidentNote(0, rt::kStrEmpty, false);
  EXPECT_EQ(rt::ProgRun(P("Report r"), &rt::ProgDispatch), rt::kStatusFeatureRemoved);
  EXPECT_EQ(Incidents(), "ProgDispatch Report");
  // Static, because a lambda without captures is what converts to a plain function pointer, and it
  // can still reach this variable.
  static std::string got;
  rt::ProgKindInstall(rt::kProgReport, [](StrPair rest) {
    got = std::string(rt::StrView(rest));
    return rt::kStatusOk;
  });
  EXPECT_EQ(rt::ProgRun(P("Report r,2"), &rt::ProgDispatch), rt::kStatusOk);
  EXPECT_EQ(got, "r,2");
  // Takes the handler out again, since the installed one would outlast this test.
  rt::ProgKindInstall(rt::kProgReport, nullptr);
}

// Answers MantMain with the length of the rest, so the returned status shows which dispatcher ran;
// the other kinds go on to the default one.
rt::Status OwnDispatcher(uint32_t code, StrPair rest) {
  if (rt::ProgCodeKind(code) == rt::kProgMantMain) return static_cast<rt::Status>(rest.len);
  return rt::ProgDispatch(code, rest);
}

// The dispatcher passed to ProgRun counts only while none is installed, and then becomes the
// installed one. So OwnDispatcher, brought in by the ExpEval call, still answers 2 for "ab"
// although ProgDispatch is passed.
TEST_F(ProgTest, TheFirstDispatcherStaysInstalled) {
  rt::ProgSetDispatcher(&OwnDispatcher);
  EXPECT_EQ(rt::ProgRun(P("MantMain abc"), &rt::ProgDispatch), 3);
  rt::ProgSetDispatcher(nullptr);
  EXPECT_EQ(rt::ProgRun(P("ExpEval 1"), &OwnDispatcher), rt::kStatusOk);
  EXPECT_EQ(rt::ProgGetDispatcher(), &OwnDispatcher);
  EXPECT_EQ(rt::ProgRun(P("MantMain ab"), &rt::ProgDispatch), 2);
}

TEST_F(ProgTest, CommandListsStopAtAStopKind) {
  Set("N#=0");
  uint16_t index = 0;
  EXPECT_EQ(rt::ProgListRun(P("'ExpEval N#=N#+1','ExpEval N#=N#+10'"), &index, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(Val("N#"), "11");
  EXPECT_EQ(index, 2);
  // Stop kinds are passed as one byte each; the pair built below has length 1, so the closing zero
  // is not part of the set.
  const char stop[] = {static_cast<char>(rt::kProgReport), 0};
  index = 0;
  // Item 1 sets N# to 0, item 2 is a stop kind and ends the run with index 2, and item 3 is not
  // run. A zero reads back as an empty text; item 3 would have left 5.
  EXPECT_EQ(rt::ProgListRun(P("'ExpEval N#=0','Report r','ExpEval N#=5'"), &index, StrPair{stop, 1}),
            rt::kStatusUndefinedWarning);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Val("N#"), "");
}

TEST_F(ProgTest, PrcExecWithAPatternOffersTheMatchingFiles) {
  EXPECT_EQ(rt::ProgExecRun(P("zz*.prc"), nullptr), rt::kStatusFileNotFound);
  EXPECT_EQ(Incidents(), "Proceso no definido");
  static std::string title;
  static std::string items;
  static int asked = 0;
  // A static keeps its value when the test is repeated in one process, so the count starts over
  // here.
  asked = 0;
  // The answer is the 1-based place in the list, and 0 cancels. The list is offered again after
  // the chosen file has run, hence two questions for one run.
  rt::gCoreDoors.progChoose = [](StrPair t, StrPair list) -> uint16_t {
    title = std::string(rt::StrView(t));
    items = std::string(rt::StrView(list));
    return ++asked == 1 ? 2 : 0;  // the second file once, then cancel
  };
  Set("PICK#=0");
  EXPECT_EQ(rt::ProgExecRun(P("sel*.prc"), nullptr), rt::kStatusOk);
  EXPECT_EQ(title, "Selecci\xF3n de Fichero");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(items, "'Uno','sel2.prc'");
  EXPECT_EQ(Val("PICK#"), "2");
  // Without a choice window the pattern cannot be offered.
  rt::gCoreDoors.progChoose = nullptr;
  EXPECT_EQ(rt::ProgExecRun(P("sel*.prc"), nullptr), rt::kStatusFeatureRemoved);
}

TEST_F(ProgTest, TitlesComeFromAFirstRemarkLineElseTheName) {
  // The titles are built on the temporary stack; its position is noted here and restored at the
  // end.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(rt::StrView(rt::ParmTitles(P("main.prc,newer.prc,missing.prc"))),
            "' Totales del ejercicio','newer.prc','missing.prc'");
  rt::TmpMark(m);
}

}  // namespace
