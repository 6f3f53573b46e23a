// The relational update engine without a server: STATSTEPS inside an open work file of the
// same file runs nothing and leaves it whole, a run that makes its own work file takes it away
// with its mode, a relational step restores _AUX and the connection switch on every path, and
// StatMove's verbs over a work file.
#include "runtime/app/statengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/coreinstall.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/workfile.h"
#include "support/screentest.h"

namespace rt {
namespace {

namespace fs = std::filesystem;
using vntest::P;
using vntest::S;

// The tests build a dictionary of two files in a temporary folder of their own, then run StatSteps
// directly and StatMove through expression text. Results are read back from the record buffer, the
// system variables and what is left in the folder. The constants are the numbers the dictionary
// gives out in SetUp, so src has to be added before wk. A test that browses opens the work file
// first, fills it with Add, and makes it the current file, because StatMove's text names no file.
constexpr uint16_t kSource = 1;  // ACC A4 (key 1), AMT A6
// A record is 14 bytes: ACC at offset 0, NAME at 4, TOT at 8. The literal offsets in the tests
// below, such as substr(8, 1) for the first character of TOT, depend on this layout.
constexpr uint16_t kWork = 2;    // ACC A4 (key 1), NAME A4 (key 2), TOT A6

class StatEngineTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vnstattestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    const char* old = std::getenv("TEMP");
    if (old != nullptr) oldTemp_ = old;
    setenv("TEMP", dir_.c_str(), 1);
    ExpInit();
    CoreInstall();
    DataInstall();
    ASSERT_EQ(StatMoveRegister(), kStatusOk);
    // DictAddField takes no file number: fields go to the file added last, so each file's fields
    // must follow its own DictAddFile.
    ASSERT_EQ(DictAddFile(0, P("src"), kStrEmpty), kStatusOk);
    ASSERT_EQ(DictAddField(P("ACC"), 4, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("AMT"), 6, 'A'), kStatusOk);
    ASSERT_EQ(DictAddFile(0, P("wk"), kStrEmpty), kStatusOk);
    ASSERT_EQ(DictAddField(P("ACC"), 4, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("NAME"), 4, 'A'), kStatusOk);
    ASSERT_EQ(DictAddField(P("TOT"), 6, 'A'), kStatusOk);
    // A segment is an offset and a length: {0, 4} covers ACC and {4, 4} covers NAME. The order of
    // the DictAddKey calls gives the key numbers.
    KeySegment k1[] = {{0, 4}};
    KeySegment k2[] = {{4, 4}};
    ASSERT_EQ(DictAddKey(kSource, 1, k1), kStatusOk);
    ASSERT_EQ(DictAddKey(kWork, 1, k1), kStatusOk);
    ASSERT_EQ(DictAddKey(kWork, 1, k2), kStatusOk);
    ASSERT_EQ(BufAlloc(kSource), kStatusOk);
    ASSERT_EQ(BufAlloc(kWork), kStatusOk);
  }
  void TearDown() override {
    WorkFileReset();
    // File numbers start at 1, so the count itself is the last valid number.
    for (uint16_t f = 1; f <= DictFileCount(); ++f) DataFileClose(f);
    VarSysSet(kSysUpStat, 0);
    VarSysSet(kSysAux, 0);
    VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, false);
    HookReset();
    EXPECT_EQ(DictReset(), kStatusOk);
    if (oldTemp_.empty()) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", oldTemp_.c_str(), 1);
    }
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    WindowTest::TearDown();
  }
  // Inserts one record, each value padded with blanks to its field width: Add("A", "x", "1")
  // stores "A", three blanks, "x", three blanks, "1" and five blanks. The work file must be open.
  // A failed ASSERT here leaves only this helper, and the calling test goes on.
  static void Add(const char* acc, const char* name, const char* tot) {
    std::string r = acc;
    r.resize(4, ' ');
    std::string n = name;
    n.resize(4, ' ');
    std::string t = tot;
    t.resize(6, ' ');
    BufClear(kWork, kBufBoth);
    ASSERT_EQ(BufPut(kWork, kBufCurrent, P(r + n + t)), kStatusOk);
    ASSERT_EQ(WorkFileInsert(kWork), kStatusOk);
  }
  static std::string Acc() { return S(BufGet(kWork, kBufCurrent)).substr(0, 4); }
  std::string dir_;
  std::string oldTemp_;
};

// Work-file mode ------------------------------------------------------------------------------------

TEST_F(StatEngineTest, StepsOnAWorkFileThatIsOpenAlreadyRunNothingAndLeaveItWhole) {
  // End of file is the expected answer for a new work file, which holds no record yet.
  ASSERT_EQ(WorkFileTemp(kWork, kWorkFileMode), kStatusEndOfFile);
  VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
  Add("A", "x", "1");
  // The path is taken while the work file is open, so that its removal can be checked at the end.
  const std::string records = WorkFilePath(kWork, false);
  EXPECT_EQ(StatSteps(kWork, P("'ExpEval X#=7'")), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("X#")), 0) << "the steps ran";
  EXPECT_TRUE(WorkFileIsOpen(kWork));
  EXPECT_EQ(WorkFileRecords(kWork), 1);
  EXPECT_TRUE(fs::exists(records));
  EXPECT_TRUE(VarSysTest(kSysUpStat, kUpStatStepsRunning));
  EXPECT_EQ(WorkFileTemp(kWork, 0), kStatusOk);
  EXPECT_FALSE(fs::exists(records));
}

TEST_F(StatEngineTest, StepsThatMakeTheirWorkFileRunAndTakeItAwayWithTheMode) {
  // The second step reads what the first one stored, so 8 shows that both ran, and in order.
  EXPECT_EQ(StatSteps(kWork, P("'ExpEval X#=7','ExpEval Y#=X#+1'")), kStatusOk);
  EXPECT_EQ(ExpEvalInt(P("Y#")), 8);
  EXPECT_FALSE(WorkFileIsOpen(kWork));
  EXPECT_FALSE(VarSysTest(kSysUpStat, kUpStatStepsRunning));
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(VarSysGet(kSysCurFil), 0);
}

// A relational step whose relation options select no line: 163, and _AUX and the connection
// switch as they were before the step, the work file gone.
TEST_F(StatEngineTest, ARelationalStepWithoutRelationLinesRestoresAuxAndTheConnectionSwitch) {
  // A value other than 0 tells a restored _AUX from one that was merely cleared.
  VarSysSet(kSysAux, 5);
  VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, true);
  EXPECT_EQ(StatSteps(kWork, P("'Perform 1,1'")), kStatusDataError);
  EXPECT_EQ(VarSysGet(kSysAux), 5);
  EXPECT_TRUE(VarSysTest(kSysAuxStat, kAuxStatDbOpen));
  EXPECT_FALSE(WorkFileIsOpen(kWork));
  EXPECT_FALSE(VarSysTest(kSysUpStat, kUpStatStepsRunning));
  EXPECT_EQ(DataFileCtrl(kSource)->openMode, 0) << "the step closes the file it opened";
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(StatEngineTest, AnEmptyStepListIsRefusedAndTheWorkFileGoes) {
  EXPECT_EQ(StatSteps(kWork, kStrEmpty), kStatusDataError);
  EXPECT_FALSE(WorkFileIsOpen(kWork));
  EXPECT_TRUE(fs::is_empty(dir_));
}

// StatMove -----------------------------------------------------------------------------------------------

TEST_F(StatEngineTest, StatMoveBrowsesTheWorkFileOfTheCurrentFile) {
  ASSERT_EQ(WorkFileTemp(kWork, kWorkFileMode), kStatusEndOfFile);
  VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
  // Inserted out of order, so that the answers below show key order and not order of insertion.
  for (const char* acc : {"D", "B", "A", "C"}) Add(acc, "n", "0");
  DictSetCurrentFile(kWork);
  struct Case {
    const char* call;
    int16_t answer;
    const char* acc;  // the record in the buffer afterwards; null: not looked at
  };
  // The cases share one position, so their order matters: TOP gives A, the bare call B, NEXT C. A
  // start value that exists answers 0; 'BB' does not, so the answer is 1 with the next higher
  // record, C. BOT with 'C' lands on D, the record after it, and BOT alone answers 2, the end.
  const Case cases[] = {
      {"StatMove('TOP')", 0, "A   "},
      {"StatMove()", 0, "B   "},
      {"StatMove('NEXT')", 0, "C   "},
      {"StatMove('TOP';'B';'INDEX=1')", 0, "B   "},
      {"StatMove('TOP';'BB';'INDEX=1')", 1, "C   "},
      {"StatMove('NXT';'';'';'ACC{2}==\"D   \"')", 0, "D   "},
      {"StatMove('NXT')", 2, nullptr},
      {"StatMove('TOP')", 0, "A   "},
      {"StatMove('BOT';'C')", 0, "D   "},
      {"StatMove('TOP')", 0, "A   "},
      {"StatMove('BOT')", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(ExpEvalInt(P(c.call)), c.answer);
    if (c.acc != nullptr) {
      EXPECT_EQ(Acc(), c.acc);
    }
    EXPECT_EQ(DataFileCtrl(kWork)->lastStatus, c.answer);
  }
  // Verbs without a meaning here, and a number where a text belongs.
  for (const char* call : {"StatMove('PRV')", "StatMove('FND')", "StatMove('DEL')"}) {
    SCOPED_TRACE(call);
    // The mark is put back after each call, so temporaries left by a refused expression do not
    // pile up.
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(ExpEvaluate(P(call)), kStatusSyntaxError);
    TmpMark(m);
  }
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(ExpEvaluate(P("StatMove(5)")), kStatusIncompatibleTypes);
  TmpMark(m);
}

TEST_F(StatEngineTest, SaveAppliesAnExpressionToTheRecordsOfAPrefixOnlyInWorkFileMode) {
  ASSERT_EQ(WorkFileTemp(kWork, kWorkFileMode), kStatusEndOfFile);
  Add("AA", "n", "1");
  Add("AB", "n", "2");
  Add("B", "n", "3");
  DictSetCurrentFile(kWork);
  // Mode off: nothing changes.
  EXPECT_EQ(ExpEvalInt(P("StatMove('SVE';'A';'TOT{2}=\"9\"')")), 0);
  // The work file was open for the first SVE too; this bit is the only thing that differs for the
  // second.
  VarSysSetBits(kSysUpStat, kUpStatStepsRunning, true);
  std::vector<std::string> tots;
  for (Status st = WorkFileMove(kWork, kWorkFileFirst); st == kStatusOk; st = WorkFileMove(kWork, kWorkFileNext)) {
    tots.push_back(S(BufGet(kWork, kBufCurrent)).substr(8, 1));
  }
  EXPECT_EQ(tots, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ExpEvalInt(P("StatMove('SVE';'A';'TOT{2}=\"9\"')")), 0);
  // A prefix that matches no record is no error: the answer is 0 and no TOT becomes 7.
  EXPECT_EQ(ExpEvalInt(P("StatMove('SVE';'Z';'TOT{2}=\"7\"')")), 0);
  tots.clear();
  // The walk starts again from the first record: AA and AB carry the new value, while B, outside
  // the prefix, keeps its 3.
  for (Status st = WorkFileMove(kWork, kWorkFileFirst); st == kStatusOk; st = WorkFileMove(kWork, kWorkFileNext)) {
    tots.push_back(S(BufGet(kWork, kBufCurrent)).substr(8, 1));
  }
  EXPECT_EQ(tots, (std::vector<std::string>{"9", "9", "3"}));
}

}  // namespace
}  // namespace rt
