// The record loop against the private cluster: a walk over the items file (FILELOCATE in its
// first and next texts) that copies each item the filter lets through into another file. What
// the loop answers and counts, and what the database holds afterwards, read with the test's own
// SELECT: all written, none, up to an update that refuses a record, and nothing at all after a
// cancel or a failing write, which take back the whole walk. Then the record statements of
// procedures (RC_INSERT, RC_WRITE, RC_DELETE, RC_UPDATE, FILESELECT's file list) over a file
// whose writes move a related total.
#include "runtime/data/recloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/prc.h"
#include "runtime/core/var.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"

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

// The record statements --------------------------------------------------------------------------

// Relation 1 of a line: its item, by the first six characters of ITEM; its relation-update
// lines (the relation fixtures) add one to the item's QTY per line, and option 1 adds a line
// that fails on the server.
constexpr char kLineToItem[] = "1R1K1=FN$MIDS(ITEM{2};1;6)";

class RecordStmtDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    ASSERT_EQ(DictAddRelation(dftest::kLines, P(kLineToItem)), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("RT:test")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(VN_FIXTURES_DIR "/relation")), kStatusOk);
    admin_->Run("INSERT INTO items VALUES ('A1', 0, 'a'), ('B2', 0, 'b')");
  }
  void TearDown() override {
    DynStrPopTo(kSlotRelUpdate, 0);
    for (uint16_t code : {kPrcRcInsert, kPrcRcDelete, kPrcRcWrite, kPrcRcUpdate, kPrcFileSelect}) {
      ExecStmtInstall(code, nullptr);
    }
    DataFileDbTest::TearDown();
  }
  // Runs statement code with texts as its arguments (a text that reads as a number is one).
  static Status Stmt(uint16_t code, std::vector<std::string> texts) {
    ExecArgs a{};
    a.count = static_cast<uint16_t>(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const bool number = !texts[i].empty() && texts[i].find_first_not_of("0123456789.") == std::string::npos;
      a.kinds[i] = number ? 0 : 1;
      a.ints[i] = number ? static_cast<int16_t>(std::stoi(texts[i])) : 0;
      a.texts[i] = TmpPush(P(texts[i]));
    }
    ExecStmtFn body = ExecStmtGet(code);
    EXPECT_NE(body, nullptr);
    return body != nullptr ? body(a) : kStatusInternal;
  }
  void Line(const char* ser, int num, int lin, const char* item) {
    BufClear(dftest::kLines, 0);
    ASSERT_EQ(dftest::Set(dftest::kLines, "SER", ser), kStatusOk);
    ASSERT_EQ(dftest::Set(dftest::kLines, "NUM", std::to_string(num)), kStatusOk);
    ASSERT_EQ(dftest::Set(dftest::kLines, "LIN", std::to_string(lin)), kStatusOk);
    ASSERT_EQ(dftest::Set(dftest::kLines, "ITEM", item), kStatusOk);
  }
  std::vector<std::string> Items() { return admin_->Rows("SELECT \"CODE\" || ' ' || \"QTY\" FROM items ORDER BY 1"); }
  std::vector<std::string> Lines() {
    return admin_->Rows("SELECT \"NUM\" || ' ' || \"LIN\" || ' ' || \"ITEM\" FROM lines ORDER BY \"NUM\", \"LIN\", \"SER\"");
  }
};

TEST_F(RecordStmtDbTest, InsertRewriteAndDeleteKeepTheRelatedTotalsEqualToTheLines) {
  ASSERT_EQ(Stmt(kPrcFileSelect, {"1;1,2;1"}), kStatusOk) << dftest::Incidents();
  // The file by number, then the current file (argument empty or 0).
  Line("AA", 1, 1, "A1");
  EXPECT_EQ(Stmt(kPrcRcInsert, {"2"}), kStatusOk) << dftest::Incidents();
  VarSysSet(kSysCurFil, dftest::kLines);
  Line("AA", 1, 2, "A1");
  EXPECT_EQ(Stmt(kPrcRcInsert, {""}), kStatusOk) << dftest::Incidents();
  Line("AA", 1, 3, "B2");
  EXPECT_EQ(Stmt(kPrcRcInsert, {"0"}), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1 2", "B2 1"}));
  // Line 2 moves to the other item: its share goes with it.
  ASSERT_EQ(DataFileReadKey(dftest::kLines, 1, P(dftest::KeyOf(dftest::kLines, 1).substr(0, 8) + "  2"), 0),
            kStatusOk);
  ASSERT_EQ(dftest::Set(dftest::kLines, "ITEM", "B2"), kStatusOk);
  EXPECT_EQ(Stmt(kPrcRcWrite, {"2"}), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1 1", "B2 2"}));
  // Line 1 goes, and its share with it.
  ASSERT_EQ(DataFileReadKey(dftest::kLines, 1, P(dftest::KeyOf(dftest::kLines, 1).substr(0, 8) + "  1"), 0),
            kStatusOk);
  EXPECT_EQ(Stmt(kPrcRcDelete, {"2"}), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"1 2 B2", "1 3 B2"}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1 0", "B2 2"}));
  // The totals are the lines' counts, by the test's own count of them.
  EXPECT_EQ(admin_->Rows("SELECT i.\"CODE\" FROM items i WHERE i.\"QTY\" <> "
                         "(SELECT count(*) FROM lines l WHERE l.\"ITEM\" = i.\"CODE\")"),
            std::vector<std::string>{});
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(RecordStmtDbTest, AStatementOnAFileThatIsNotOpenIs168WithTheFileNumber) {
  Line("AA", 1, 1, "A1");
  for (uint16_t code : {kPrcRcInsert, kPrcRcWrite, kPrcRcDelete, kPrcRcUpdate}) {
    SCOPED_TRACE(code);
    ErrSet(2, 0, 0, 0);
    ErrIncidentNote(0, kStrEmpty, false);
    EXPECT_EQ(Stmt(code, {"2"}), kStatusDataOutBound);
    EXPECT_NE(dftest::Incidents().find("file 2 is not open"), std::string::npos) << dftest::Incidents();
  }
  // No file named and none current: the same, with file 0.
  VarSysSet(kSysCurFil, 0);
  EXPECT_EQ(Stmt(kPrcRcInsert, {""}), kStatusDataOutBound);
  EXPECT_NE(dftest::Incidents().find("file 0 is not open"), std::string::npos) << dftest::Incidents();
  EXPECT_EQ(Lines(), std::vector<std::string>{});
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1 0", "B2 0"}));
}

TEST_F(RecordStmtDbTest, AFailingRelationStepTakesTheWholeWriteBack) {
  ASSERT_EQ(DataFileOpen(dftest::kLines, 1), kStatusOk);
  Line("AA", 1, 1, "A1");
  ASSERT_EQ(Stmt(kPrcRcInsert, {"2"}), kStatusOk);
  const std::vector<std::string> items = Items(), lines = Lines();
  // Option 1 adds a relation-update line that the server refuses: neither the record nor the
  // first line's update stays.
  Line("AA", 1, 2, "A1");
  EXPECT_EQ(Stmt(kPrcRcInsert, {"2,1"}), kStatusSqlError);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(sqlTransDepth(), 0);
  // The connection goes on: the same line without the option is written.
  EXPECT_EQ(Stmt(kPrcRcInsert, {"2"}), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1 2", "B2 0"}));
}

TEST_F(RecordStmtDbTest, RcUpdateSetsTheRangeAndCountsItsRowsInStat) {
  admin_->Run("INSERT INTO lines VALUES ('AA', 1, 1, 'A1'), ('AA', 1, 2, 'A1'), ('AB', 1, 1, 'A1')");
  ASSERT_EQ(DataFileOpen(dftest::kLines, 1), kStatusOk);
  // No key limit; the condition takes the lines of series AA but line 2.
  EXPECT_EQ(Stmt(kPrcRcUpdate, {"2", "1", "", "", "SER{2}=='AA'&&LIN{2}<>2", "ITEM{2}='B2'"}), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(VarSysGet(kSysStat), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"1 1 B2", "1 1 A1", "1 2 A1"}));
}

TEST_F(RecordStmtDbTest, FileselectOpensTheListedFilesOnly) {
  ASSERT_EQ(DataFileOpen(dftest::kNums, 1), kStatusOk);
  EXPECT_EQ(Stmt(kPrcFileSelect, {"Items;1,lines"}), kStatusOk) << dftest::Incidents();
  EXPECT_NE(DataFileCtrl(dftest::kItems)->openMode, 0);
  EXPECT_NE(DataFileCtrl(dftest::kLines)->openMode, 0);
  EXPECT_EQ(DataFileCtrl(dftest::kNums)->openMode, 0);
  EXPECT_EQ(VarSysGet(kSysCurFil), dftest::kLines);  // the last one listed becomes current
  EXPECT_EQ(Stmt(kPrcFileSelect, {"RESTORE"}), kStatusOk);
  EXPECT_EQ(DataFileCtrl(dftest::kLines)->openMode, 0);
  // A file the dictionary does not hold is refused.
  EXPECT_GE(Stmt(kPrcFileSelect, {"nosuch"}), kStatusFatal);
}

}  // namespace
}  // namespace rt
