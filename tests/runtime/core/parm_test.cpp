// Module parameters: module file names, parameter variable names by band and module, the line
// layouts of the parameter-file kinds, the readers into slots and the line queue, the parameter
// stack kept balanced, and the module context round trip.
#include "support/rttest.h"
#include "runtime/core/parm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

using vntest::P;
using vntest::S;


std::string Fixture(const char* name) { return std::string(VN_FIXTURES_DIR) + "/parm/" + name; }

std::vector<std::string> Entries(uint16_t slot) {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < DynStrCount(slot); ++i) out.push_back(S(DynStrGet(slot, i)));
  return out;
}

void Queue(std::initializer_list<const char*> lines) {
  for (const char* line : lines) ASSERT_EQ(DynStrPush(kSlotFileLines, P(line)), kStatusOk);
}

using ParmTest = vntest::RuntimeTest;

// Module kinds ---------------------------------------------------------------------------

TEST_F(ParmTest, ModuleFileTakesTheExtensionOfItsKind) {
  struct Case {
    uint16_t kind;
    const char* file;
  };
  const Case cases[] = {
      {kModulePpn, "CLIENTES.PPN"}, {kModuleScreen, "CLIENTES.PAN"}, {kModuleDat, "CLIENTES.DAT"},
      {kModuleDat2, "CLIENTES.DAT"}, {kModulePdc, "CLIENTES.PDC"},   {kModuleAppSelect, "CLIENTES.VNA"},
      {kModuleMenu, "CLIENTES.PMT"}, {kModulePdi, "CLIENTES.PDI"},   {kModuleHelp, "CLIENTES.HLP"},
      {kModuleCfg, "CLIENTES.CFG"},  {0, "CLIENTES"},                {15, "CLIENTES"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(ParmModuleFile(P("CLIENTES"), c.kind)), c.file) << "kind " << c.kind;
  }
}

// Parameter variable names -------------------------------------------------------------------

struct VarNameCase {
  uint16_t n;
  const char* name;  // "" for a number that names nothing
};

// The edges of every band, the starts that name nothing and numbers past each list.
const VarNameCase kVarNames[] = {
    {0, ""},
    {kParmModules, "MODULES$"},      {kParmStatMsg, "STATMSG$"},       {10, ""},
    {kParmScreenSize, "SCREENSIZE$"}, {kParmHelp, "HELP$"},            {kParmVoidMode, "VOIDMODE%"},
    {30, ""},                        {kParmNumCab, "NUMCAB$"},         {kParmMaxLin, "MAXLIN%"},
    {49, ""},                        {50, ""},                         {kParmFd, "FD$"},
    {kParmWindows, "WINDOWS$"},      {kParmIk3, "IK$(3)"},             {68, ""},
    {70, ""},                        {kParmAtEnd, "ATEND$"},           {kParmCond, "COND$"},
    {kParmTitle, "TITLE$"},          {kParmWd, "WD"},                  {82, ""},
    {90, ""},                        {kParmDevice, "DEVICE$"},         {kParmSteps, "STEPS$"},
    {kParmPrcName, "PRCNAME$"},      {100, ""},                        {kParmAcceptPrc, "ACCEPT_PRC%"},
    {kParmRdCond, "RD_COND$"},       {kParmStruct, "STRUCT$"},         {117, ""},
    {0xFFFF, ""},
};

TEST_F(ParmTest, VarNameWithoutModuleIsTheBareName) {
  VarSysSet(kSysAux, 0);
  ASSERT_EQ(ParmModuleSet(kParmKeepModule, P("MENU1,CLIENTES")), kStatusOk);
  for (const VarNameCase& c : kVarNames) EXPECT_EQ(S(ParmVarName(c.n)), c.name) << "n " << c.n;
}

TEST_F(ParmTest, VarNameIsPrefixedWithTheCurrentModule) {
  ASSERT_EQ(ParmModuleSet(2, P("MENU1,CLIENTES")), kStatusOk);
  for (const VarNameCase& c : kVarNames) {
    std::string expected = *c.name ? std::string("CLIENTES.") + c.name : "";
    EXPECT_EQ(S(ParmVarName(c.n)), expected) << "n " << c.n;
  }
  VarSysSet(kSysAux, 1);
  EXPECT_EQ(S(ParmVarName(kParmCond)), "MENU1.COND$");
}

// Line layouts --------------------------------------------------------------------------------

TEST_F(ParmTest, LineKindAndContentFollowTheLayoutOfEachKind) {
  struct Case {
    uint16_t kind;
    const char* line;
    int16_t code;
    const char* content;
  };
  const Case cases[] = {
      {0, "01 A:1", 0, "01 A:1"},      // kind 0: no code field
      {1, "01 A:1", 1, "A:1"},
      {1, " 2 y", 2, "y"},              // a blank in the code field reads as '0'
      {1, "   x", 0, "x"},              // an all-blank code field is code 0
      {1, "02", 2, ""},                 // a line that ends before its content
      {1, "7", 7, ""},                  // a short code field reads what it holds
      {1, "", 0, ""},
      {2, "x12Hola.", 12, "Hola"},      // kind 2: code from column 1, last character dropped
      {2, "x 5ab", 5, "a"},
      {2, "x12.", 12, ""},
      {2, "x1", 1, ""},
      {3, "0123 x", 123, "x"},
      {3, "  12 abc", 12, "abc"},
      {4, "07Texto", 7, "Texto"},      // kind 4: content right after the code
      {4, "7", 7, ""},
      {5, "99 z", 0, "99 z"},          // kind 5: no code field
      {6, "00042 rest", 42, "00042 rest"},  // kind 6: the code is part of the content
      {6, "  3", 3, "  3"},
      {7, "01 A:1", 0, "01 A:1"},      // a kind above 6 reads as kind 0
      {0xFFFF, "02 B", 0, "02 B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParmLineKind(c.kind, P(c.line)), c.code) << "kind " << c.kind << " '" << c.line << "'";
    EXPECT_EQ(S(ParmLineContent(c.kind, P(c.line))), c.content) << "kind " << c.kind << " '" << c.line << "'";
  }
}

TEST_F(ParmTest, LayoutOfAnUnknownKindIsThatOfKindZero) {
  ParmLayout k0 = ParmLineLayout(0);
  ParmLayout k9 = ParmLineLayout(9);
  EXPECT_EQ(k9.codeColumn, k0.codeColumn);
  EXPECT_EQ(k9.codeWidth, 0);
  EXPECT_EQ(k9.contentColumn, 0);
  EXPECT_EQ(k9.trailing, 0);
  ParmLayout k2 = ParmLineLayout(2);
  EXPECT_EQ(k2.codeColumn, 1);
  EXPECT_EQ(k2.codeWidth, 2);
  EXPECT_EQ(k2.contentColumn, 3);
  EXPECT_EQ(k2.trailing, 1);
}

// Readers ----------------------------------------------------------------------------------------

TEST_F(ParmTest, ReadLinesPushesTheContentOfEveryLineWithTheCode) {
  std::string file = Fixture("kind1.ppn");
  ASSERT_EQ(DynStrPush(kSlotSaved, P("before")), kStatusOk);
  EXPECT_EQ(ParmReadLinesTo(P(file), 1, 2, kSlotSaved), 3);
  EXPECT_EQ(Entries(kSlotSaved), (std::vector<std::string>{"before", "B:2", "y", "C:3"}));
  EXPECT_EQ(DynStrCount(kSlotFileLines), 0);

  EXPECT_EQ(ParmReadLines(P(file), 1, 3), 1);
  // Windows-1252 bytes come through as they are.
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"TITLE$:'Selecci\xF3n'"}));

  EXPECT_EQ(ParmReadLines(P(Fixture("help.hlp")), 3, 123), 2);
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"TITLE$:'Selecci\xF3n'", "x", "y"}));
}

TEST_F(ParmTest, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  EXPECT_EQ(ParmReadLines(P(Fixture("marked.ppn")), 1, 1), 1);
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"A:1"}));
}

TEST_F(ParmTest, ReadLinesWithoutAMatchOrFileLeavesTheSlotAndRecordsNothing) {
  Queue({"q"});
  EXPECT_EQ(ParmReadLines(P(Fixture("kind1.ppn")), 1, 9), kParmNone);
  EXPECT_EQ(ParmReadLines(P(Fixture("empty.txt")), 0, 0), kParmNone);
  EXPECT_EQ(ParmReadLines(P(Fixture("missing.ppn")), 1, 1), kParmNone);
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"q"}));
  // A missing parameter file is an ordinary answer, not an error to report.
  EXPECT_EQ(ErrGet(), 0u);
  EXPECT_EQ(DynStrGet(kSlotRuntime, kRtIncidents).len, 0);
  EXPECT_FALSE(std::ifstream(Fixture("missing.ppn")).good()) << "the reader must not create the file";
}

TEST_F(ParmTest, BareNamesAreFoundAlongTheDefaultFoldersInAnyCase) {
  std::string folders = std::string("/nonexistent/vn_parm,") + VN_FIXTURES_DIR + "/parm";
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(folders)), kStatusOk);
  // The file on disk is "clientes.pan"; the application names it in capitals.
  StrPair name = ParmModuleFile(P("CLIENTES"), kModuleScreen);
  EXPECT_EQ(ParmReadLines(name, 1, 2), 1);
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"FD$:CLIENTES{}"}));
  // A name with a folder part is opened as given and never searched for.
  EXPECT_EQ(ParmReadLines(P("NOWHERE\\CLIENTES.PAN"), 1, 2), kParmNone);
  // A full name is resolved without regard to case too.
  std::string upper = std::string(VN_FIXTURES_DIR) + "/parm/KIND1.PPN";
  EXPECT_EQ(ParmReadLinesTo(P(upper), 1, 1, kSlotSaved), 1);
}

// Fills the string slots (through slot 30) until exactly room bytes of text are left.
void FillSlotsLeaving(uint16_t room) {
  // Big pieces first, so that the entry limit is never what stops the filling.
  for (uint16_t size : {1000, 100, 10}) {
    std::string chunk(size, 'z');
    while (DynStrPush(kSlotSaved, P(chunk)) == kStatusOk) {
    }
  }
  // Give back the last piece and refill its room with one-byte entries, so that bytes can be
  // freed one at a time.
  ASSERT_EQ(DynStrPop(kSlotSaved), kStatusOk);
  uint16_t ones = 0;
  while (DynStrPush(kSlotSaved, P("1")) == kStatusOk) ++ones;
  ASSERT_GE(ones, room);
  for (uint16_t i = 0; i < room; ++i) ASSERT_EQ(DynStrPop(kSlotSaved), kStatusOk);
  ErrSet(2, 0, 0, 0);
}

TEST_F(ParmTest, AReaderThatRunsOutOfRoomLeavesTheSlotAsItWas) {
  Queue({"q"});
  FillSlotsLeaving(5);  // "B:2" and "y" fit, "C:3" does not
  uint16_t saved = DynStrCount(kSlotSaved);
  uint16_t top = TmpMark(kTmpCurrent);
  EXPECT_EQ(ParmReadLines(P(Fixture("kind1.ppn")), 1, 2), kParmNone);
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"q"}));
  EXPECT_EQ(DynStrCount(kSlotSaved), saved);
  EXPECT_EQ(TmpMark(kTmpCurrent), top) << "the line that could not be pushed is not left on the stack";
  EXPECT_EQ(ErrGet() & 0xFFFF, kStatusLoadStrError);  // the failed push stays recorded
}

// The parameter stack ---------------------------------------------------------------------------

TEST_F(ParmTest, LoadJoinsTheLinesAndValuesAreReadFromTheTop) {
  uint16_t depth = DynStrCount(kSlotModuleParms);
  ASSERT_EQ(ParmLoad(P(Fixture("two.prm")), 0, 0), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth + 1);
  EXPECT_EQ(S(DynStrTop(kSlotModuleParms)), "A:1:B:2");
  EXPECT_EQ(S(ParmValue(P("B"))), "2");
  EXPECT_EQ(S(ParmValue(P("A"))), "1");
  EXPECT_EQ(S(ParmValue(P("C"))), "");

  ASSERT_EQ(ParmLoad(P(Fixture("kind1.ppn")), 1, 3), kStatusOk);
  EXPECT_EQ(S(ParmValue(P("TITLE$"))), "Selecci\xF3n");  // quoted: unquoted, case kept
  EXPECT_EQ(S(ParmValue(P("A"))), "") << "only the top text is read";
  EXPECT_EQ(ParmUnload(), kStatusOk);
  EXPECT_EQ(S(ParmValue(P("A"))), "1");
  EXPECT_EQ(ParmUnload(), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);
}

TEST_F(ParmTest, GetReadsTheModulesVariableByNumber) {
  ASSERT_EQ(ParmModuleSet(2, P("MENU1,CLIENTES")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotModuleParms, P("CLIENTES.COND$:activo:COND$:otro:CLIENTES.FD$:'Cli'")), kStatusOk);
  EXPECT_EQ(S(ParmGet(kParmCond)), "ACTIVO");  // a bare value is upper-cased
  EXPECT_EQ(S(ParmGet(kParmFd)), "Cli");
  EXPECT_EQ(S(ParmGet(kParmTitle)), "");
  EXPECT_EQ(S(ParmGet(10)), "");
  VarSysSet(kSysAux, 0);
  EXPECT_EQ(S(ParmGet(kParmCond)), "OTRO");
}

TEST_F(ParmTest, LoadWithoutALineLeavesTheStackAndLoadOrEmptyKeepsItBalanced) {
  ASSERT_EQ(DynStrPush(kSlotModuleParms, P("A:outer")), kStatusOk);
  uint16_t depth = DynStrCount(kSlotModuleParms);

  EXPECT_EQ(ParmLoad(P(Fixture("missing.prm")), 0, 0), kParmNone);
  EXPECT_EQ(ParmLoad(P(Fixture("kind1.ppn")), 1, 9), kParmNone);  // a file without the code
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);

  // Every ParmLoadOrEmpty is matched by one ParmUnload, whatever the file gave.
  EXPECT_EQ(ParmLoadOrEmpty(P(Fixture("two.prm")), 0, 0), kStatusOk);
  EXPECT_EQ(ParmLoadOrEmpty(P(Fixture("missing.prm")), 0, 0), kParmNone);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth + 2);
  EXPECT_EQ(S(DynStrTop(kSlotModuleParms)), "");
  EXPECT_EQ(S(ParmValue(P("A"))), "") << "the empty text hides the outer module's parameters";
  EXPECT_EQ(ParmUnload(), kStatusOk);
  EXPECT_EQ(S(ParmValue(P("A"))), "1");
  EXPECT_EQ(ParmUnload(), kStatusOk);
  EXPECT_EQ(S(ParmValue(P("A"))), "OUTER");
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);
}

TEST_F(ParmTest, LoadOrEmptyStaysBalancedWhenThePushFails) {
  uint16_t depth = DynStrCount(kSlotModuleParms);
  FillSlotsLeaving(5);  // "B:2:y:C:3" needs 9 bytes
  Status status = ParmLoadOrEmpty(P(Fixture("kind1.ppn")), 1, 2);
  EXPECT_GE(status, kStatusFatal) << "a failed push is a failure, not a file without lines";
  EXPECT_NE(status, kParmNone);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth + 1);
  EXPECT_EQ(S(DynStrTop(kSlotModuleParms)), "");
}

// Queue readers ---------------------------------------------------------------------------------

TEST_F(ParmTest, JoinLinesTakesLinesOffTheFrontOfTheQueue) {
  Queue({"a", "b", "c"});
  EXPECT_EQ(S(ParmJoinLines(2, P(", "))), "a, b");
  EXPECT_EQ(Entries(kSlotFileLines), (std::vector<std::string>{"c"}));
  Queue({"d"});
  EXPECT_EQ(S(ParmJoinLines(kParmAllLines, P("-"))), "c-d");
  EXPECT_EQ(DynStrCount(kSlotFileLines), 0);
  EXPECT_EQ(S(ParmJoinLines(3, P("-"))), "");
}

TEST_F(ParmTest, JoinLinesTooLongTakesNothingOff) {
  for (int i = 0; i < 20; ++i) Queue({""});
  std::string sep(4000, ';');  // 19 separators: 76000 bytes
  StrPair joined = ParmJoinLines(kParmAllLines, P(sep));
  EXPECT_TRUE(StrIsStatus(joined));
  EXPECT_EQ(StrStatus(joined), kStatusStringTooLong);
  EXPECT_EQ(DynStrCount(kSlotFileLines), 20);
}

TEST_F(ParmTest, InsertLinesPutsTheFileBeforeTheLinesTakenOff) {
  struct Case {
    uint16_t count;
    const char* file;
    uint16_t answer;
    std::vector<std::string> queue;
  };
  const Case cases[] = {
      {2, "lines.txt", 2, {"f1", "f2", "x", "y"}},  // the file's lines are read next
      {5, "lines.txt", 2, {"f1", "f2", "x", "y"}},  // more than are queued: all of them
      {0, "lines.txt", 2, {"x", "y", "f1", "f2"}},  // nothing taken off: the file goes last
      {1, "lines.txt", 2, {"y", "f1", "f2", "x"}},  // lines beyond count stay in front
      {2, "missing.txt", kParmNone, {"x", "y"}},   // put back also when the file gives no line
      {2, "empty.txt", kParmNone, {"x", "y"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DynStrClear(kSlotFileLines), kStatusOk);
    Queue({"x", "y"});
    EXPECT_EQ(ParmInsertLines(P(Fixture(c.file)), c.count), c.answer) << c.count << " " << c.file;
    EXPECT_EQ(Entries(kSlotFileLines), c.queue) << c.count << " " << c.file;
  }
}

// The module context ---------------------------------------------------------------------------

TEST_F(ParmTest, ModuleContextRoundTrips) {
  // 256: a low byte of 0 must survive as a byte of the text.
  ASSERT_EQ(ParmModuleSet(256, P("MENU1,CLIENTES")), kStatusOk);
  StrPair saved = ParmModuleSave();
  ASSERT_EQ(saved.len, 2 + 14);
  EXPECT_EQ(saved.ptr[0], '\0');
  EXPECT_EQ(saved.ptr[1], '\x01');
  EXPECT_EQ(S(StrPair{saved.ptr + 2, 14}), "MENU1,CLIENTES");
  // Kept in a slot, as callers do: the text moves when the module list is stored.
  ASSERT_EQ(DynStrPush(kSlotScreenSaved, saved), kStatusOk);

  ASSERT_EQ(ParmModuleSet(1, P("OTRO")), kStatusOk);
  EXPECT_EQ(S(ParmVarName(kParmFd)), "OTRO.FD$");
  ASSERT_EQ(ParmModuleRestore(DynStrTop(kSlotScreenSaved)), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), 256);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtModuleNames)), "MENU1,CLIENTES");

  VarSysSet(kSysAux, -1);
  ASSERT_EQ(ParmModuleRestore(ParmModuleSave()), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), -1);
}

TEST_F(ParmTest, ModuleRestoreRefusesAShortContext) {
  ASSERT_EQ(ParmModuleSet(2, P("MENU1,CLIENTES")), kStatusOk);
  EXPECT_EQ(ParmModuleRestore(P("\x05")), kStatusDataError);
  EXPECT_EQ(ParmModuleRestore(kStrEmpty), kStatusDataError);
  EXPECT_EQ(VarSysGet(kSysAux), 2);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtModuleNames)), "MENU1,CLIENTES");
  // Two bytes and no names: module 0 and an empty list.
  EXPECT_EQ(ParmModuleRestore(StrPair{"\0\0", 2}), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), 0);
  EXPECT_EQ(DynStrGet(kSlotRuntime, kRtModuleNames).len, 0);
}

TEST_F(ParmTest, ModuleSetKeepsWhatItIsNotGiven) {
  ASSERT_EQ(ParmModuleSet(2, P("MENU1,CLIENTES")), kStatusOk);
  ASSERT_EQ(ParmModuleSet(kParmKeepModule, kStrEmpty), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), 2);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtModuleNames)), "MENU1,CLIENTES");
  ASSERT_EQ(ParmModuleSet(1, kStrEmpty), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), 1);
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtModuleNames)), "MENU1,CLIENTES");
  ASSERT_EQ(ParmModuleSet(kParmKeepModule, P("A,B")), kStatusOk);
  EXPECT_EQ(VarSysGet(kSysAux), 1);
  EXPECT_EQ(S(ParmVarName(kParmFd)), "A.FD$");
}

}  // namespace
}  // namespace rt
