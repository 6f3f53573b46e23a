// Procedure files and the compiler: statement codes and resolved jumps, the compile errors and
// their notes, loading and unloading, CALL into DEF_FN entries with LOCALVARS, and the PrcExec
// program with its statement files and libraries.
#include "runtime/core/prc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "support/prctest.h"

namespace {

using vntest::P;

const std::string kFixtures = vntest::PrcFixtures();

// Every procedure a test loaded is unloaded again.
class PrcTest : public vntest::ProcTest {
 protected:
  void TearDown() override {
    while (rt::PrcCount() > 0) rt::PrcUnload(static_cast<uint16_t>(rt::PrcCount() - 1));
    ProcTest::TearDown();
  }
};

using Table = std::vector<std::pair<uint16_t, uint16_t>>;  // code, target per statement

Table Compile(const std::string& text, rt::Status* status = nullptr) {
  rt::CompiledProc proc{};
  rt::Status st = rt::PrcCompileText(P(text), &proc);
  if (status != nullptr) *status = st;
  Table t;
  for (uint16_t i = 0; i < proc.count; ++i) t.emplace_back(proc.statements[i].code, proc.statements[i].target);
  rt::PrcDiscard(&proc, rt::kPrcOwner);
  return t;
}

TEST_F(PrcTest, CompilesCodesAndResolvesEveryJump) {
  struct Case {
    const char* source;
    Table expected;
  } cases[] = {
      // IF skips to after ENDIF; ENDIF points back to its IF.
      {"IF A>0\nB=1\nENDIF\nC=2", {{10, 3}, {0, 0}, {5, 0}, {0, 0}}},
      // IF to the first statement of the else-block, ELSE past the ENDIF.
      {"IF A\nB=1\nELSE\nB=2\nENDIF", {{10, 3}, {0, 0}, {9, 5}, {0, 0}, {5, 2}}},
      // DO_WHILE inside IF_TRUE: the loop's opener goes past LOOP, LOOP back to the opener.
      {"IF_TRUE X\nDO_WHILE I<3\nI=I+1\nLOOP\nENDIF", {{11, 5}, {12, 4}, {0, 0}, {6, 1}, {5, 0}}},
      {"DO\nI=I+1\nLOOP_UNTIL I>2", {{15, 3}, {0, 0}, {8, 0}}},
      {"DO_UNTIL I>2\nI=I+1\nLOOP_WHILE 1", {{14, 3}, {0, 0}, {7, 0}}},
      {"IF_FALSE A\nB=1\nENDIF", {{13, 3}, {0, 0}, {5, 0}}},
      // A label on the last line points past the last statement.
      {"GOTO fin\nA=1\n:fin", {{1, 2}, {0, 0}}},
      {":top\nGOSUB sub\nEND\n:sub\nRETURN", {{2, 2}, {18, 0}, {4, 0}}},
      // Keywords are looked up as written, then upper-cased; a keyword needs a blank after it.
      {"if A\nendif\nIF(A)\nEND", {{10, 2}, {5, 0}, {0, 0}, {18, 0}}},
      {"CALL X,lib.prc (1)\nLOCALVARS A#\nKILL 'x'\nSYSTEM 'ls'", {{3, 0}, {17, 0}, {30, 0}, {53, 0}}},
      // Remarks, empty lines, labels and DEF_FN lines are no statements.
      {"; remark\n# remark\n/ remark\n\n   \n:lbl\nDEF_FN E\n  A=1  ", {{0, 0}}},
  };
  for (const Case& c : cases) {
    rt::Status st = 1;
    EXPECT_EQ(Compile(c.source, &st), c.expected) << c.source;
    EXPECT_EQ(st, rt::kStatusOk) << c.source;
  }
}

TEST_F(PrcTest, KeepsStatementTextsAndEntryPositions) {
  rt::CompiledProc proc{};
  ASSERT_EQ(rt::PrcCompileText(P("\tA=1 \r\n:l\r\nDEF_FN uno\r\nIF  A > 1\r\nDEF_FN dos\r\nENDIF\r\n"), &proc), 0);
  ASSERT_EQ(proc.count, 3);
  EXPECT_EQ(rt::StrView(rt::PrcText(proc, 1)), "A=1");
  EXPECT_EQ(rt::StrView(rt::PrcText(proc, 2)), "A > 1");  // the keyword's rest, trimmed
  EXPECT_EQ(rt::StrView(rt::PrcText(proc, 3)), "");
  EXPECT_EQ(std::string(proc.entryNames, proc.entryNamesLength), "uno,dos");
  ASSERT_EQ(proc.entryCount, 2);
  EXPECT_EQ(proc.entryPositions[0], 1);
  EXPECT_EQ(proc.entryPositions[1], 2);
  rt::PrcDiscard(&proc, rt::kPrcOwner);
}

TEST_F(PrcTest, CompileErrorsGiveTheirStatusAndNote) {
  std::string nested;
  for (int i = 0; i < 17; ++i) nested += "IF 1\n";
  for (int i = 0; i < 17; ++i) nested += "ENDIF\n";
  std::string labels;
  for (int i = 0; i < 129; ++i) labels += ":l" + std::to_string(i) + "\n";
  struct Case {
    std::string source;
    rt::Status status;
    const char* note;  // expected incidents text ("" to skip)
  } cases[] = {
      {"A=1\nGOTO nowhere", 147, "\r\nLabel 'nowhere' in line 2 (+ remmarks) not found"},
      {"; first\nA=1\n:x\nENDIF", 147,
       "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 2 (+ remmarks)"},
      {"LOOP", 147, "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line 1 (+ remmarks)"},
      // An opener never closed would jump to statement 0 and start over: a compile error.
      {"A=1\nDO\nIF A\nENDIF\nA=2", 147,
       "\r\nBegin of Conditional or loop without \r\nFinal (Endif, Loop...): DO in line 2 (+ remmarks)"},
      {"IF_FALSE B\nB=1", 147,
       "\r\nBegin of Conditional or loop without \r\nFinal (Endif, Loop...): IF_FALSE in line 1 (+ remmarks)"},
      // A closer must close an opener of its own kind: an ENDIF never ends a loop, a LOOP never
      // an IF, and an ELSE only an IF.
      {"IF A\nB=1\nLOOP", 147,
       "\r\nLOOP in line 3 (+ remmarks) does not close IF in line 1 (+ remmarks)"},
      {"A=1\nDO\nA=A+1\nENDIF", 147,
       "\r\nENDIF in line 4 (+ remmarks) does not close DO in line 2 (+ remmarks)"},
      {"DO_WHILE A\nELSE\nLOOP", 147,
       "\r\nELSE in line 2 (+ remmarks) does not close DO_WHILE in line 1 (+ remmarks)"},
      {"IF_FALSE A\nELSE\nELSE\nENDIF", 147,
       "\r\nELSE in line 3 (+ remmarks) does not close ELSE in line 2 (+ remmarks)"},
      {"IF A\nDO\nENDIF\nLOOP", 147,
       "\r\nENDIF in line 3 (+ remmarks) does not close DO in line 2 (+ remmarks)"},
      {"DO_UNTIL A\nIF B\nLOOP_UNTIL C\nENDIF", 147,
       "\r\nLOOP_UNTIL in line 3 (+ remmarks) does not close IF in line 2 (+ remmarks)"},
      {nested, 145, ""},
      {labels, 145, ""},
  };
  for (const Case& c : cases) {
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    uint16_t before = rt::PrcCount();
    EXPECT_EQ(rt::PrcLoadText(P(c.source)), c.status) << c.source;
    EXPECT_EQ(rt::PrcCount(), before) << "a failing compile leaves nothing in the table";
    EXPECT_EQ(rt::ErrGet(), (uint32_t{rt::kModExecCompiler} << 16) | c.status) << c.source;
    if (*c.note) {
      EXPECT_EQ(Incidents(), c.note) << c.source;
    }
  }
}

TEST_F(PrcTest, NulByteInAnyLineIsACompileErrorNamingTheLine) {
  const std::string nul(1, '\0');
  struct Case {
    std::string source;
    const char* note;
  } cases[] = {
      {"A=1\nB$='x" + nul + "y'\nEND", "\r\nNUL byte in line 2 of the file"},
      {"; remark\n\nIF A" + nul + "\nENDIF", "\r\nNUL byte in line 3 of the file"},
      {":et" + nul + "q\nA=1", "\r\nNUL byte in line 1 of the file"},
      {"DEF_FN E" + nul + "\nEND", "\r\nNUL byte in line 1 of the file"},
      {"A=1\n; a remark " + nul + " too", "\r\nNUL byte in line 2 of the file"},
  };
  for (const Case& c : cases) {
    rt::ErrSet(2, 0, 0, 0);
    rt::ErrIncidentNote(0, rt::kStrEmpty, false);
    EXPECT_EQ(rt::PrcLoadText(P(c.source)), rt::kStatusSyntaxError) << c.note;
    EXPECT_EQ(rt::PrcCount(), 0) << c.note;
    EXPECT_EQ(Incidents(), c.note);
    EXPECT_EQ(rt::ErrGet(), (uint32_t{rt::kModExecCompiler} << 16) | rt::kStatusSyntaxError) << c.note;
  }
}

// The NUL would end the second statement's text early and hand the rest of its line to the KILL
// after it, which would then delete the file the procedure means to keep.
TEST_F(PrcTest, NulByteStopsAProcedureBeforeItDeletesAnyFile) {
  ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_prc_nul_"));
  std::ofstream("important.txt") << "keep";
  std::ofstream("scratch.txt") << "drop";
  {
    std::ofstream out("tidy.prc", std::ios::binary);
    out << "; tidy the work folder\r\n"
        << "KEEP$='important.txt'" << '\0' << "'important.txt'\r\n"
        << "KILL 'scratch.txt'\r\n";
  }
  EXPECT_EQ(rt::PrcRunProgram(P("tidy.prc"), nullptr), rt::kStatusSyntaxError);
  EXPECT_TRUE(std::filesystem::exists("important.txt"));
  EXPECT_TRUE(std::filesystem::exists("scratch.txt"));
  EXPECT_EQ(Val("KEEP$"), "");  // nothing ran
  EXPECT_EQ(Incidents(), "\r\nNUL byte in line 2 of the file");
  EXPECT_EQ(rt::PrcCount(), 0);
}

TEST_F(PrcTest, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_prc_bom_"));
  {
    std::ofstream out("marked.prc", std::ios::binary);
    out << "\xEF\xBB\xBF" "DEF_FN PRIMERO\r\nR$='uno'\r\nEND\r\n";
  }
  Set("R$=''");
  EXPECT_EQ(rt::PrcCallStmt(P("PRIMERO,marked.prc,0")), rt::kStatusOk);
  EXPECT_EQ(Val("R$"), "uno");
}

TEST_F(PrcTest, LoadsFilesFromTheDefaultFolderAndUnloadsThem) {
  uint16_t first = rt::PrcLoad(P("lib.prc"));  // found in the default folder
  ASSERT_EQ(first, 0);
  uint16_t second = rt::PrcLoad(P(kFixtures + "/newer.prc"));  // taken as given
  ASSERT_EQ(second, 1);
  rt::CompiledProc p{};
  ASSERT_TRUE(rt::PrcGet(1, &p));
  EXPECT_EQ(std::string(p.entryNames, p.entryNamesLength), "QUIEN");
  EXPECT_EQ(rt::PrcUnload(0), rt::kStatusOk);  // the later procedure moves down one
  ASSERT_EQ(rt::PrcCount(), 1);
  ASSERT_TRUE(rt::PrcGet(0, &p));
  EXPECT_EQ(std::string(p.entryNames, p.entryNamesLength), "QUIEN");
  EXPECT_EQ(rt::PrcFree(5, rt::kPrcOwner), rt::kStatusInternal);
  EXPECT_EQ(rt::PrcFree(164, rt::kPrcOwner), 164);  // a status passes through

  EXPECT_EQ(rt::PrcLoad(P("missing.prc")), rt::kStatusFileNotFound);
  EXPECT_NE(Incidents().find("missing.prc"), std::string::npos);
  EXPECT_EQ(rt::PrcLoad(P("empty.prc")), rt::kStatusFileNotFound);
  uint16_t body = rt::PrcLoad(P("empty_body.prc"));
  ASSERT_LT(body, rt::kPrcIndexLimit);
  ASSERT_TRUE(rt::PrcGet(body, &p));
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(rt::PrcLoad(P("unclosed.prc")), rt::kStatusSyntaxError);
}

TEST_F(PrcTest, CallPassesArgumentsThroughLocalVars) {
  ASSERT_LT(rt::PrcLoad(P("lib.prc")), rt::kPrcIndexLimit);
  Set("R#=0");
  EXPECT_EQ(rt::PrcCallStmt(P("DOBLE, (21)")), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "42");
  EXPECT_EQ(rt::PrcCallStmt(P("SUMA, (2.5;R#)")), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "44.5");
  // The entry item may be a string expression.
  Set("E$='DOBLE'");
  EXPECT_EQ(rt::PrcCallStmt(P("E$, (4)")), rt::kStatusOk);
  EXPECT_EQ(Val("R#"), "8");
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
}

TEST_F(PrcTest, LocalVarsTakesEachArgumentAsTheKindOfItsNameFromTheFirstNameOn) {
  ASSERT_LT(rt::PrcLoadText(P("DEF_FN TOMA\nLOCALVARS T$,N#,I\nEND")), rt::kPrcIndexLimit);
  struct Case {
    const char* call;
    rt::Status status;
    const char* t;  // T$, N# and I afterwards (numbers as text, "" for 0)
    const char* n;
    const char* i;
  } cases[] = {
      {"TOMA,,0 ('abc';2.5;3)", rt::kStatusOk, "abc", "2.5", "3"},
      // An integer name rounds the number, as its assignment would.
      {"TOMA,,0 ('abc';2.5;2.5)", rt::kStatusOk, "abc", "2.5", "3"},
      // Fewer arguments than names: the first names take them, the others their empty value.
      {"TOMA,,0 ('abcdefgh')", rt::kStatusOk, "abcdefgh", "", ""},
      {"TOMA,,0 ('abc';7)", rt::kStatusOk, "abc", "7", ""},
      {"TOMA,,0 (;7)", rt::kStatusOk, "", "7", ""},
      {"TOMA,,0", rt::kStatusOk, "", "", ""},
      // A number for a text name, a text for a number name: refused as their assignments are,
      // and nothing from the refused name on is stored.
      {"TOMA,,0 (12345678)", rt::kStatusIncompatibleTypes, "-", "-1", "-1"},
      {"TOMA,,0 ('x';'12345678';3)", rt::kStatusIncompatibleTypes, "x", "-1", "-1"},
      {"TOMA,,0 ('x';1;'2')", rt::kStatusIncompatibleTypes, "x", "1", "-1"},
      // An integer name refuses a number beyond 16 bits, as its assignment would.
      {"TOMA,,0 ('x';1;65535.5)", rt::kStatusDataOutBound, "x", "1", "-1"},
  };
  for (const Case& c : cases) {
    Set("T$='-'");
    Set("N#=-1");
    Set("I=-1");
    EXPECT_EQ(rt::PrcCallStmt(P(c.call)), c.status) << c.call;
    EXPECT_EQ(Val("T$"), c.t) << c.call;
    EXPECT_EQ(Val("N#"), c.n) << c.call;
    EXPECT_EQ(Val("I"), c.i) << c.call;
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0) << c.call;
  }
}

TEST_F(PrcTest, CallRefusesMoreArgumentsThanItCanPass) {
  std::string names;
  for (int n = 1; n <= 17; ++n) names += (n > 1 ? ",A" : "A") + std::to_string(n);
  ASSERT_LT(rt::PrcLoadText(P("DEF_FN MUCHOS\nLOCALVARS " + names + "\nEND")), rt::kPrcIndexLimit);
  std::string sixteen;
  for (int n = 1; n <= 16; ++n) sixteen += (n > 1 ? ";" : "") + std::to_string(n);
  for (int n = 1; n <= 17; ++n) Set(("A" + std::to_string(n) + "=-1").c_str());
  EXPECT_EQ(rt::PrcCallStmt(P("MUCHOS,,0 (" + sixteen + ")")), rt::kStatusOk);
  EXPECT_EQ(Val("A16"), "16");
  EXPECT_EQ(Val("A17"), "");
  // A seventeenth argument is refused before anything runs, never dropped.
  Set("A1=-1");
  EXPECT_EQ(rt::PrcCallStmt(P("MUCHOS,,0 (" + sixteen + ";17)")), rt::kStatusSyntaxError);
  EXPECT_EQ(Val("A1"), "-1");
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
}

// EXEC$ inside a call: the arguments evaluated so far for the call around it lie on the argument
// stack while the entry runs; its LOCALVARS must not take them.
TEST_F(PrcTest, EntryRunByExecInsideACallTakesNoArgumentOfThatCall) {
  const rt::FnBuiltinCallFn saved = rt::gCoreDoors.fnBuiltinCall;
  rt::FnBuiltinsInstall();
  ASSERT_LT(rt::PrcLoadText(P("DEF_FN VACIA\nLOCALVARS A$,B#\nVISTON#=B#\nVISTO$='<'+A$+'>'\nEND\n"
                              "DEF_FN PASA\nLOCALVARS P$\nX$=FN$CHNG(P$;'b';EXEC$('VACIA'))\nEND")),
            rt::kPrcIndexLimit);
  Set("VISTO$='-'");
  Set("VISTON#=-1");
  Set("X$=FN$CHNG('abc';'b';EXEC$('VACIA'))");
  EXPECT_EQ(Val("VISTO$"), "<>");
  EXPECT_EQ(Val("VISTON#"), "");
  EXPECT_EQ(Val("X$"), "a<>c");  // the entry's value
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // The same one level down: a CALL's entry whose own call runs an EXEC$.
  Set("VISTO$='-'");
  Set("X$=''");
  EXPECT_EQ(rt::PrcCallStmt(P("PASA,,0 ('xbz')")), rt::kStatusOk);
  EXPECT_EQ(Val("VISTO$"), "<>");
  EXPECT_EQ(Val("X$"), "x<>z");
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  rt::gCoreDoors.fnBuiltinCall = saved;
}

TEST_F(PrcTest, LocalCallDropsTheCalleesVariablesAndZeroKeepsThem) {
  ASSERT_LT(rt::PrcLoad(P("lib.prc")), rt::kPrcIndexLimit);
  Set("R#=0");
  ASSERT_EQ(rt::PrcCallStmt(P("SUMA, (1;2)")), rt::kStatusOk);
  EXPECT_EQ(rt::VarFind(P("TMP$")).index, rt::kVarNoIndex);
  EXPECT_EQ(rt::VarFind(P("A#")).index, rt::kVarNoIndex);
  ASSERT_EQ(rt::PrcCallStmt(P("SUMA,,0 (1;2)")), rt::kStatusOk);
  EXPECT_EQ(Val("TMP$"), "creada");
  EXPECT_EQ(Val("R#"), "3");
}

TEST_F(PrcTest, ArgumentsNotTakenAreAnErrorAndNeverLeftBehind) {
  ASSERT_LT(rt::PrcLoad(P("lib.prc")), rt::kPrcIndexLimit);
  EXPECT_EQ(rt::PrcCallStmt(P("UNO, (1;2)")), rt::kStatusSyntaxError);
  EXPECT_NE(Incidents().find("LOCALVARS"), std::string::npos);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // A call that fails (no such entry) cuts the argument stack back as well.
  rt::ErrIncidentNote(0, rt::kStrEmpty, false);
  EXPECT_EQ(rt::PrcCallStmt(P("NADA, (1;2;3)")), rt::kStatusSyntaxError);
  EXPECT_NE(Incidents().find("NADA"), std::string::npos);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
  // LOCALVARS into something that is no plain variable.
  EXPECT_EQ(rt::PrcLoadText(P("DEF_FN MALO\nLOCALVARS V(\nEND")), 1);
  EXPECT_EQ(rt::PrcCallStmt(P("MALO, (1)")), rt::kStatusIncompatibleTypes);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), 0);
}

TEST_F(PrcTest, NewestDefinitionOfAnEntryWinsAndAFileIsUnloadedAfterItsCall) {
  ASSERT_LT(rt::PrcLoad(P("lib.prc")), rt::kPrcIndexLimit);
  ASSERT_LT(rt::PrcLoad(P("newer.prc")), rt::kPrcIndexLimit);
  Set("QUIEN$=''");
  ASSERT_EQ(rt::PrcCallStmt(P("QUIEN,,0")), rt::kStatusOk);
  EXPECT_EQ(Val("QUIEN$"), "nueva");
  rt::PrcUnload(1);
  ASSERT_EQ(rt::PrcCallStmt(P("QUIEN,,0")), rt::kStatusOk);
  EXPECT_EQ(Val("QUIEN$"), "vieja");
  // With a file: loaded for the call and unloaded after it.
  ASSERT_EQ(rt::PrcCallStmt(P("QUIEN,newer.prc,0")), rt::kStatusOk);
  EXPECT_EQ(Val("QUIEN$"), "nueva");
  EXPECT_EQ(rt::PrcCount(), 1);
  EXPECT_EQ(rt::PrcCallEntry(rt::kStrEmpty, rt::kStrEmpty, 0), rt::kStatusSyntaxError);
}

TEST_F(PrcTest, ProgramRunsStatementFilesThenLibrariesThenItsEntry) {
  Set("RESULT#=0");
  EXPECT_EQ(rt::PrcRunProgram(P("main.prc ; lib.prc , ,init.stm"), nullptr), rt::kStatusOk);
  EXPECT_EQ(Val("RESULT#"), "142");  // 21 doubled plus FROMSTMT# of the statement file
  EXPECT_EQ(rt::PrcCount(), 0);
  // The variables the procedure created are gone; the statement file's stay.
  EXPECT_EQ(rt::VarFind(P("OUT#")).index, rt::kVarNoIndex);
  EXPECT_EQ(Val("FROMSTMT#"), "100");
  // A missing statement file stops before anything is loaded.
  EXPECT_EQ(rt::PrcRunProgram(P("main.prc;lib.prc,,nofile.stm"), nullptr), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::PrcCount(), 0);
  // A missing library stops the program and unloads what was loaded.
  EXPECT_EQ(rt::PrcRunProgram(P("main.prc;lib.prc;nolib.prc"), nullptr), rt::kStatusFileNotFound);
  EXPECT_EQ(rt::PrcCount(), 0);
}

TEST_F(PrcTest, ProgramCallsItsInitAndCanStartAtAnEntry) {
  static int calls = 0;
  calls = 0;
  Set("R#=0");
  EXPECT_EQ(rt::PrcRunProgram(P("lib.prc,DOBLE"), [] { ++calls; }), rt::kStatusOk);
  EXPECT_EQ(calls, 1);
  // DOBLE with no argument: LOCALVARS reads an empty argument as 0.
  EXPECT_EQ(Val("R#"), "");
}

}  // namespace
