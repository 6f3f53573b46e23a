// The record loop against the private cluster: a walk over the items file (FILELOCATE in its
// first and next texts) that copies each item the filter lets through into another file. What
// the loop answers and counts, and what the database holds afterwards, read with the test's own
// SELECT: all written, none, up to an update that refuses a record, and nothing at all after a
// cancel or a failing write, which take back the whole walk.
#include "runtime/data/recloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/var.h"

namespace rt {
namespace {

using dftest::kDups;
using dftest::kItems;
using dftest::kNums;
using vntest::P;
using vntest::S;

constexpr char kFirst[] = "FILELOCATE('TOP';1)==0";
constexpr char kNext[] = "FILELOCATE('NXT';1)";
constexpr char kCopy[] = "VAL{4}=QTY{1};NAME{4}=CODE{1};1";

std::vector<std::string> gSteps;  // texts the progress step was given
std::vector<uint16_t> gRecords;   // files the record hook was called with
size_t gCancelAt = 0;             // the progress step answers 122 at this call (0: never)

Status _step(uint64_t total, uint64_t units, StrPair text) {
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(units, 0u);
  gSteps.push_back(S(text));
  return gSteps.size() == gCancelAt ? kStatusCancelled : kStatusOk;
}
Status _record(uint16_t file) {
  gRecords.push_back(file);
  return kStatusOk;
}

class RecLoopDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    FnBuiltinsInstall();
    BufExpDoorsInstall();
    gSteps.clear();
    gRecords.clear();
    gCancelAt = 0;
    admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b'), ('C', 3, 'c'), ('D', 4, 'd'), ('E', 5, 'e')");
    ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    ASSERT_EQ(DataFileOpen(kNums, 1), kStatusOk);
    ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  }
  // The copies the loop left, "value name" each in value order.
  std::vector<std::string> Copies() { return admin_->Rows("SELECT \"VAL\" || ' ' || \"NAME\" FROM nums ORDER BY 1"); }
};

struct LoopCase {
  const char* name;
  const char* filter;
  const char* update;
  Status result;
  int64_t count;
  std::vector<std::string> copies;
};

TEST_F(RecLoopDbTest, TheLoopWritesWhatTheFilterAndTheUpdateLetThrough) {
  const LoopCase cases[] = {
      {"every item", "", kCopy, kStatusOk, 5, {"1 A", "2 B", "3 C", "4 D", "5 E"}},
      {"a filter that skips one", "QTY{1}<>2", kCopy, kStatusOk, 4, {"1 A", "3 C", "4 D", "5 E"}},
      {"a filter false for every item", "QTY{1}>100", kCopy, kStatusOk, 0, {}},
      // 127 from the third item ends the walk; what came before it stays, counted.
      {"an update that refuses the third item", "", "VAL{4}=QTY{1};NAME{4}=CODE{1};QTY{1}<>3", kStatusOk, 2,
       {"1 A", "2 B"}},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("DELETE FROM nums");
    gSteps.clear();
    gRecords.clear();
    int64_t count = -1;
    EXPECT_EQ(ExecRecordLoop(kNums, P(kFirst), P(c.filter), P(c.update), P(kNext), P("NONE"), &count, &_record, &_step),
              c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Copies(), c.copies);
    EXPECT_EQ(gRecords, std::vector<uint16_t>(static_cast<size_t>(c.count), kNums));
  }
}

TEST_F(RecLoopDbTest, EveryRecordReachedStepsTheProgressWithTheKeyOfTheWrittenFile) {
  int64_t count = 0;
  EXPECT_EQ(ExecRecordLoop(kNums, P(kFirst), P("QTY{1}<>2"), P(kCopy), P(kNext), P("NONE"), &count, nullptr, &_step),
            kStatusOk);
  // Skipped records step too; the key shown is the written file's current one.
  ASSERT_EQ(gSteps.size(), 5u);
  EXPECT_EQ(gSteps[0].find_first_not_of(' '), gSteps[0].find('1'));
  EXPECT_EQ(gSteps[0].substr(gSteps[0].find_first_not_of(' ')), "1");
  EXPECT_EQ(gSteps[4].substr(gSteps[4].find_first_not_of(' ')), "5");
}

TEST_F(RecLoopDbTest, ACancelTakesBackEveryRecordTheLoopWrote) {
  gCancelAt = 3;
  int64_t count = -1;
  EXPECT_EQ(ExecRecordLoop(kNums, P(kFirst), P(""), P(kCopy), P(kNext), P("NONE"), &count, &_record, &_step),
            kStatusCancelled);
  EXPECT_EQ(gRecords.size(), 3u);  // three were written before the user cancelled
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Copies(), std::vector<std::string>{});
  EXPECT_EQ(sqlTransDepth(), 0);
  // The connection goes on working afterwards.
  admin_->Run("DELETE FROM nums");
  EXPECT_EQ(ExecRecordLoop(kNums, P(kFirst), P(""), P(kCopy), P(kNext), P("NONE"), &count, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(count, 5);
}

TEST_F(RecLoopDbTest, AFailingWriteEndsTheLoopWithItsStatusAndKeepsNothing) {
  // dups refuses a negative amount: the third item's copy fails on the server.
  int64_t count = -1;
  Status st = ExecRecordLoop(kDups, P(kFirst), P(""), P("GRP{3}=CODE{1};NOTE{3}='x';AMT{3}=2-QTY{1};1"), P(kNext),
                             P("NONE"), &count, nullptr, &_step);
  EXPECT_GE(st, kStatusFatal);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups"), "0");
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(gSteps.size(), 2u);  // the failing record is not stepped
}

TEST_F(RecLoopDbTest, WithoutAFileTheLoopOnlyEvaluates) {
  ASSERT_EQ(ExpExecStmt(P("N#=0")), kStatusOk);
  int64_t count = -1;
  EXPECT_EQ(ExecRecordLoop(0, P(kFirst), P("QTY{1}>2"), P("N#=N#+QTY{1}"), P(kNext), P(""), &count, nullptr, nullptr),
            kStatusOk);
  EXPECT_EQ(count, 3);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpEvalStr(P("N#"))), "12");
  TmpMark(m);
  EXPECT_EQ(Copies(), std::vector<std::string>{});
  // A first text that does not position on a record runs nothing.
  EXPECT_EQ(ExecRecordLoop(0, P("0"), P(""), P("N#=99"), P(kNext), P(""), &count, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(count, 0);
}

TEST_F(RecLoopDbTest, OneRecordsUpdateAnswersByItsCondition) {
  ASSERT_EQ(DataFileReadKey(kItems, 1, P("A     "), 0), kStatusOk);
  struct Case {
    uint16_t file;
    const char* update;
    Status result;
    const char* copies;
  };
  const Case cases[] = {
      {kNums, kCopy, kStatusOk, "1"},
      {kNums, "VAL{4}=9;0", kStatusNoData, "1"},    // false with a file: No hay datos, nothing written
      {kNums, "1+'x'", kStatusIncompatibleTypes, "1"},  // an error comes back as it is
      {0, "0", kStatusOk, "1"},                         // without a file nothing is written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    EXPECT_EQ(ExecRecordApply(c.file, P(c.update), P("NONE")), c.result);
    EXPECT_EQ(admin_->One("SELECT count(*) FROM nums"), c.copies);
  }
}

}  // namespace
}  // namespace rt
