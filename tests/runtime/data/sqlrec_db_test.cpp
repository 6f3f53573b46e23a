// SQL record statements against the private cluster: the count check before a change by key,
// an empty set list, the multi-read of a repeated key value, and cursors: the row equal to the
// old record, a cursor inside an outer transaction, and a failing cursor that leaves the
// connection clean.
#include "runtime/data/sqlrec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile_fixture.h"

namespace rt {
namespace {

using dftest::Get;
using dftest::kDups;
using dftest::kItems;
using dftest::Set;
using vntest::P;

class SqlRecDbTest : public dftest::DataFileDbTest {
 protected:
  void LoadDups() { admin_->Run("INSERT INTO dups VALUES ('G', 'one', 1), ('G', 'two', 2), ('H', 'x', 9)"); }
  // The old record (and the current one) as the row of dups with that note.
  void Position(const std::string& grp, const std::string& note, const std::string& amt) {
    BufClear(kDups, 0);
    Set(kDups, "GRP", grp);
    Set(kDups, "NOTE", note);
    Set(kDups, "AMT", amt);
    BufCopy(kDups, kBufCopyToOld);
  }
};

TEST_F(SqlRecDbTest, ChangesByKeyCheckThatTheKeyIsUnique) {
  LoadDups();
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  const std::string g = "G   ";
  EXPECT_EQ(sqlUpdateByKey(kDups, 1, P(g), P("\"AMT\" = 5"), false), kStatusIndexCmdError);
  EXPECT_EQ(sqlDeleteByKey(kDups, 1, P(g), false), kStatusIndexCmdError);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups WHERE \"AMT\" = 5 OR \"GRP\" <> 'G'"), "1");
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups"), "3");
  // Trusted: every row of the value would change, so the layer refuses after the fact.
  EXPECT_EQ(sqlUpdateByKey(kDups, 1, P(g), P("\"AMT\" = 5"), true), kStatusIndexCmdError);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups WHERE \"AMT\" = 5"), "0");
  EXPECT_EQ(sqlUpdateByKey(kDups, 1, P(std::string("H   ")), P("\"AMT\" = 5"), false), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"AMT\" FROM dups WHERE \"GRP\" = 'H'"), "5");
  EXPECT_EQ(sqlDeleteByKey(kDups, 1, P(std::string("Z   ")), false), kStatusEndOfFile);
  // An empty set list sends nothing.
  ClearLog();
  int64_t rows = -1;
  EXPECT_EQ(sqlUpdate(kDups, kStrEmpty, P("TRUE"), &rows), kStatusOk);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(Count(Log(), "UPDATE"), 0u);
}

TEST_F(SqlRecDbTest, MultiReadHoldsTheRowsOfARepeatedValue) {
  LoadDups();
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  DataFileCtrlBlock* b = DataFileCtrl(kDups);
  EXPECT_TRUE(sqlKeyRepeated(kDups, 1, P(std::string("G   "))));
  EXPECT_FALSE(sqlKeyRepeated(kDups, 1, P(std::string("H   "))));
  EXPECT_FALSE(sqlKeyRepeated(kDups, 1, kStrEmpty));
  EXPECT_EQ(sqlMultiRead(kDups, P(std::string("H   ")), 0), kStatusInternal);
  EXPECT_EQ(dftest::Incidents(), "sqlMultiRead: key=H   ");
  EXPECT_EQ(b->multiSlot, -1);
  ASSERT_EQ(sqlMultiRead(kDups, P(std::string("G   ")), kMoveBack), kStatusOk);
  EXPECT_GT(b->multiSlot, 0);
  EXPECT_EQ(b->multiRow, 1);
  EXPECT_FALSE(sqlKeyRepeated(kDups, 1, P(std::string("G   "))));  // while it is active
  EXPECT_EQ(sqlMultiReadNext(kDups, kMovePrevious), kStatusOk);
  EXPECT_EQ(b->multiRow, 0);
  const int16_t slot = b->multiSlot;
  EXPECT_EQ(sqlMultiReadNext(kDups, kMovePrevious), kStatusOtherKey);
  EXPECT_EQ(b->multiSlot, -1);
  EXPECT_EQ(b->multiRow, -1);
  EXPECT_EQ(sqlSlot(static_cast<uint16_t>(slot)).result, nullptr);
  // Finding the row of the old record.
  Position("G", "two", "2");
  ASSERT_EQ(sqlMultiReadFind(kDups), kStatusOk);
  EXPECT_EQ(b->multiRow, 1);  // ordered by GRP, NOTE, AMT: "one" then "two"
  Position("G", "nine", "2");
  EXPECT_EQ(sqlMultiReadFind(kDups), kStatusEndOfFile);
  EXPECT_EQ(b->multiSlot, -1);
  EXPECT_EQ(Get(kDups, "NOTE", kBufOld), "nine");
}

TEST_F(SqlRecDbTest, CursorsChangeOnlyTheRowOfTheOldRecord) {
  LoadDups();
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  Position("G", "two", "2");
  Set(kDups, "AMT", "20");
  EXPECT_EQ(sqlCursorEach(kDups, 1, P(std::string("G   ")), kSqlCursorUpdate), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->Rows("SELECT \"NOTE\", \"AMT\" FROM dups WHERE \"GRP\" = 'G' ORDER BY 1"),
            (std::vector<std::string>{"one|1", "two|20"}));
  Position("G", "one", "1");
  EXPECT_EQ(sqlCursorEach(kDups, 1, P(std::string("G   ")), kSqlCursorDelete), kStatusOk);
  EXPECT_EQ(admin_->Rows("SELECT \"NOTE\" FROM dups WHERE \"GRP\" = 'G'"), std::vector<std::string>{"two"});
  // No row equals the old record: nothing changes.
  Position("G", "gone", "1");
  EXPECT_EQ(sqlCursorEach(kDups, 1, P(std::string("G   ")), kSqlCursorDelete), kStatusEndOfFile);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups"), "2");
  EXPECT_EQ(sqlCursorsInUse(), 0);
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(SqlRecDbTest, ACursorDoesNotCommitAnOuterTransaction) {
  LoadDups();
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  Set(kItems, "CODE", "X1");
  ASSERT_EQ(sqlInsert(kItems, P("'X1',1,NULL")), kStatusOk);
  Position("G", "two", "2");
  Set(kDups, "AMT", "20");
  ASSERT_EQ(sqlCursorEach(kDups, 1, P(std::string("G   ")), kSqlCursorUpdate), kStatusOk);
  EXPECT_EQ(sqlTransDepth(), 1);
  // Not visible outside yet, and gone with the rollback.
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), "0");
  EXPECT_EQ(sqlTransRollback(), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), "0");
  EXPECT_EQ(admin_->One("SELECT count(*) FROM dups WHERE \"AMT\" = 20"), "0");
}

TEST_F(SqlRecDbTest, AFailingCursorLeavesTheConnectionClean) {
  LoadDups();
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  Position("G", "two", "2");
  Set(kDups, "AMT", "-3");  // breaks the table's check
  EXPECT_EQ(sqlCursorEach(kDups, 1, P(std::string("G   ")), kSqlCursorUpdate), kStatusSqlError);
  EXPECT_EQ(sqlCursorsInUse(), 0);
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(sqlExecText(P("SELECT 1;")), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"AMT\" FROM dups WHERE \"NOTE\" = 'two'"), "2");
  // A cursor over a table that does not exist: the DECLARE fails and frees its slot.
  admin_->Run("DROP TABLE dups");
  uint16_t slot = 99;
  EXPECT_EQ(sqlCursorOpen(kDups, P(std::string("G   ")), 1, false, &slot), kStatusSqlError);
  EXPECT_EQ(sqlCursorsInUse(), 0);
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(sqlExecText(P("SELECT 1;")), kStatusOk);
}

TEST_F(SqlRecDbTest, ReadsByKeyAndByMoveBits) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b'), ('C', 3, 'c')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  EXPECT_EQ(sqlReadKey(kItems, 1, kStrEmpty, 0), kStatusEndOfFile);
  EXPECT_EQ(sqlReadKey(kItems, 1, P(std::string("B     ")), 0), kStatusOk);
  EXPECT_EQ(sqlReadKey(kItems, 1, P(std::string("BB    ")), 0), kStatusEndOfFile);
  struct Case {
    uint16_t flags;
    const char* from;
    Status status;
    const char* code;
  } cases[] = {
      {kMoveNext, "B     ", 0, "C"},       {kMovePrevious, "B     ", 0, "A"}, {kMoveFirst, "", 0, "A"},
      {kMoveLast, "", 0, "C"},             {kMoveNext, "C     ", 2, ""},     {kMovePrevious, "A     ", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqlReadOne(kItems, 1, P(c.from), c.flags, kStrEmpty, kStrEmpty), c.status) << c.flags << c.from;
    if (c.status == kStatusOk) {
      ASSERT_EQ(DataFileLoadRow(kItems, kLoadBoth, 0, kSqlSlotAny), kStatusOk);
      EXPECT_EQ(Get(kItems, "CODE"), c.code) << c.flags << c.from;
    }
  }
  // The count of a range and of a whole table.
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(sqlCountRows(sqlCountQuery(kItems, 1, P(std::string("A")), P(std::string("B")), kStrEmpty)), 2);
  EXPECT_EQ(sqlCountRows(sqlCountQuery(kItems, 0, kStrEmpty, kStrEmpty, kStrEmpty)), 3);
  TmpMark(m);
}

}  // namespace
}  // namespace rt
