// SQL record statements against the private cluster: the count check before a change by key,
// an empty set list, the multi-read of a repeated key value, and cursors: the row equal to the
// old record, a cursor inside an outer transaction, and a failing cursor that leaves the
// connection clean.
#include "runtime/data/sqlrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/hook.h"
#include "runtime/data/scan.h"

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

// Values apart from the text ---------------------------------------------------------------------

// Field values that a statement pasting them into its text would break or change: quotes,
// backslashes, control bytes, bytes 0x80-0xFF (those Windows-1252 leaves undefined included),
// SQL-looking text, and texts filling their fields (items: CODE A6 key, TEXT A30; dups: GRP A4
// repeated key, NOTE A20).
struct ValueCase {
  const char* name;
  std::string code;
  std::string text;
};
const std::vector<ValueCase> kValueCases = {
    {"quotes", "O'B\"", "it's \"quoted\" ''twice'' '"},
    {"backslashes", "a\\b\\", "C:\\dir\\x\\' \\\\ E'\\x27"},
    {"control bytes", "\x01\t\x1B\x7F", "line\r\nnext\ttab\x1B[0m\x1F"},
    {"high bytes", "\xF1\xE9\x80\xFF", "A\xF1o \x80\x81\x8D\x8F\x90\x9D\xA0\xFF"},
    {"SQL-looking", "D$1;", "'); DROP TABLE t; -- $$x$$ /*"},
    {"full fields", "Z'\\\xFFZ\"", "'\"\\\x01\xFF" "abcdefghijklmnopqrstuvwxy"},
};

class ValuesDbTest : public SqlRecDbTest {
 protected:
  // Sends every kind of statement of a record of items and of dups with the case's values, and
  // checks through the test's own connection what reached the tables and what came back.
  void RunEveryStatement(const ValueCase& c) {
    SCOPED_TRACE(c.name);
    const std::string text2 = c.text.substr(0, 20);
    const std::string changed = "!" + c.text.substr(0, 29);
    // Insert, read by key, count, page read, lock, update and delete of a unique key value.
    ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    BufClear(kItems, 0);
    Set(kItems, "CODE", c.code);
    Set(kItems, "QTY", "7");
    Set(kItems, "TEXT", c.text);
    const std::string key = dftest::KeyOf(kItems, 1);
    ASSERT_EQ(DataFileInsert(kItems), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(admin_->Rows("SELECT \"CODE\", \"QTY\", \"TEXT\" FROM items"),
              std::vector<std::string>{c.code + "|7|" + c.text});
    BufClear(kItems, 0);
    ASSERT_EQ(DataFileReadKey(kItems, 1, P(key), 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(Get(kItems, "CODE"), c.code);
    EXPECT_EQ(Get(kItems, "TEXT"), c.text);
    int64_t count = 0;
    EXPECT_EQ(DataFileCount(kItems, 1, P(key), P(key), kStrEmpty, &count), kStatusOk);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(DataFileSelectPage(kItems, 1, P(key), P(key), 10, kSqlOpGe, kStrEmpty), kStatusOk);
    EXPECT_EQ(DataFilePageRows(kItems), 1u);
    {
      TmpScope scope;
      EXPECT_EQ(vntest::S(DataFilePageValue(kItems, 0, 3)), c.text);
    }
    DataFileClosePage(kItems);
    int64_t locked = 0;
    EXPECT_EQ(DataFileLockRows(kItems, 1, P(key), &locked), kStatusOk);
    EXPECT_EQ(locked, 1);
    Set(kItems, "TEXT", changed);
    ASSERT_EQ(DataFileUpdate(kItems, 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(admin_->Rows("SELECT \"CODE\", \"TEXT\" FROM items"), std::vector<std::string>{c.code + "|" + changed});
    ASSERT_EQ(DataFileReadKey(kItems, 1, P(key), 0), kStatusOk);
    ASSERT_EQ(DataFileDelete(kItems, 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), "0");
    // A repeated key value: the multi-read, and a cursor's update and delete of one row.
    ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
    const std::string grp = c.code.substr(0, 4);
    for (const char* amt : {"1", "2"}) {
      BufClear(kDups, 0);
      Set(kDups, "GRP", grp);
      Set(kDups, "NOTE", text2);
      Set(kDups, "AMT", amt);
      ASSERT_EQ(DataFileInsert(kDups), kStatusOk) << dftest::Incidents();
    }
    const std::string dupKey = dftest::KeyOf(kDups, 1);
    EXPECT_TRUE(sqlKeyRepeated(kDups, 1, P(dupKey)));
    ASSERT_EQ(sqlMultiRead(kDups, P(dupKey), 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(sqlRowCount(DataFileCtrl(kDups)->multiSlot), 2u);
    sqlMultiReadEnd(kDups);
    Position(grp, text2, "2");
    Set(kDups, "AMT", "20");
    ASSERT_EQ(DataFileUpdate(kDups, 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(admin_->Rows("SELECT \"GRP\", \"NOTE\", \"AMT\" FROM dups ORDER BY 3"),
              (std::vector<std::string>{grp + "|" + text2 + "|1", grp + "|" + text2 + "|20"}));
    Position(grp, text2, "1");
    ASSERT_EQ(DataFileDelete(kDups, 0), kStatusOk) << dftest::Incidents();
    EXPECT_EQ(admin_->Rows("SELECT \"AMT\" FROM dups"), std::vector<std::string>{"20"});
    admin_->Run("DELETE FROM dups");
  }
};

TEST_F(ValuesDbTest, FieldValuesReachTheTablesAsThemselvesThroughEveryStatement) {
  for (const ValueCase& c : kValueCases) RunEveryStatement(c);
}

// The statement text the server receives holds no value of a record: the log shows each
// statement's text, then " -- " and its values, so a value pasted into the text would appear
// before that mark.
TEST_F(ValuesDbTest, NoValueIsPastedIntoAStatementText) {
  for (const ValueCase& c : kValueCases) {
    ClearLog();
    RunEveryStatement(c);
    std::istringstream lines(Log());
    std::string line;
    size_t statements = 0, withValues = 0;
    while (std::getline(lines, line)) {
      const size_t mark = line.find(" -- $1 = '");
      const std::string text = line.substr(0, mark);
      EXPECT_EQ(text.find(c.text.substr(0, 10)), std::string::npos) << c.name << ": " << line;
      EXPECT_EQ(text.find(c.code.substr(0, 3)), std::string::npos) << c.name << ": " << line;
      ++statements;
      if (mark != std::string::npos) ++withValues;
    }
    // The values are there, after the text, one statement a line.
    EXPECT_GT(withValues, 0u) << c.name;
    EXPECT_GT(statements, withValues) << c.name;  // BEGIN, COMMIT and the like carry none
  }
}

int gProgressCalls = 0;
Status CountProgress(uint16_t) {
  ++gProgressCalls;
  return kStatusOk;
}

// Statements prepared on the runtime's own connection.
int64_t PreparedOnConnection() {
  int64_t n = -1;
  EXPECT_EQ(sqlCountRowsStatus(P(std::string("SELECT count(*) FROM pg_prepared_statements;")), &n), kStatusOk);
  return n;
}

TEST_F(ValuesDbTest, ReadsArePreparedOncePerFormAndSurviveATableChangingItsColumns) {
  admin_->Run("INSERT INTO items SELECT 'C' || lpad(i::text, 3, '0'), i, 't' || i FROM generate_series(1, 60) i");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  // Sixty moves forward: one form of statement, prepared once.
  ASSERT_EQ(DataFileMove(kItems, kMoveFirst), kStatusOk);
  int moves = 0;
  while (DataFileMove(kItems, kMoveNext) == kStatusOk) ++moves;
  EXPECT_EQ(moves, 59);
  const int64_t prepared = PreparedOnConnection();
  EXPECT_GE(prepared, 1);
  EXPECT_LE(prepared, 3);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C010  ")), 0), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C020  ")), 0), kStatusOk);
  EXPECT_EQ(Get(kItems, "TEXT"), "t20");
  const int64_t withKeyReads = PreparedOnConnection();
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C030  ")), 0), kStatusOk);
  EXPECT_EQ(PreparedOnConnection(), withKeyReads);
  // Another user adds a column: the read prepared before is prepared again and runs.
  admin_->Run("ALTER TABLE items ADD COLUMN extra integer");
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C040  ")), 0), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Get(kItems, "TEXT"), "t40");
  // Inside a transaction the failure stands (the transaction is rolled back); the next read,
  // outside it, runs again.
  admin_->Run("ALTER TABLE items ADD COLUMN other integer");
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  EXPECT_EQ(DataFileReadKey(kItems, 1, P(std::string("C041  ")), 0), kStatusSqlError);
  EXPECT_EQ(sqlTransCommit(), kStatusSqlError);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C041  ")), 0), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Get(kItems, "TEXT"), "t41");
  // A read prepared inside a transaction that is rolled back stays prepared.
  ASSERT_EQ(sqlTransBegin(), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C042  ")), 0), kStatusOk);
  EXPECT_EQ(sqlTransRollback(), kStatusOk);
  ASSERT_EQ(DataFileReadKey(kItems, 1, P(std::string("C043  ")), 0), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Get(kItems, "TEXT"), "t43");
  // The same through the progress callback, as the programs send every statement.
  gProgressCalls = 0;
  HookRegister<kHookSqlProgress>(&CountProgress);
  admin_->Run("ALTER TABLE items ADD COLUMN third integer");
  const Status changed = DataFileReadKey(kItems, 1, P(std::string("C044  ")), 0);
  const Status moved = DataFileMove(kItems, kMovePrevious);
  const std::string previous = Get(kItems, "TEXT");
  HookRegister<kHookSqlProgress>(nullptr);
  EXPECT_EQ(changed, kStatusOk) << dftest::Incidents();
  EXPECT_EQ(moved, kStatusOk) << dftest::Incidents();
  EXPECT_EQ(previous, "t43");
  EXPECT_GT(gProgressCalls, 0);
}

TEST_F(ValuesDbTest, AConnectionKeepsABoundedNumberOfPreparedReads) {
  admin_->Run("INSERT INTO items SELECT 'C' || lpad(i::text, 3, '0'), i, 't' || i FROM generate_series(1, 150) i");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  // 150 conditions, 150 forms of the read: each still finds its row.
  for (int i = 1; i <= 150; ++i) {
    const std::string condition = "\"QTY\" = " + std::to_string(i);
    ASSERT_EQ(sqlReadOne(kItems, 1, kStrEmpty, kMoveNext, P(condition), kStrEmpty), kStatusOk) << i;
    ASSERT_EQ(DataFileLoadRow(kItems, kLoadBoth, 0, kSqlSlotAny), kStatusOk);
    ASSERT_EQ(Get(kItems, "TEXT"), "t" + std::to_string(i));
  }
  const int64_t prepared = PreparedOnConnection();
  EXPECT_GE(prepared, 1);
  EXPECT_LE(prepared, 100);
}

// Whole-key seeks ------------------------------------------------------------------------------

// A file of four key fields, K1 A2, K2 N4, K3 A3, K4 N3, and ID N6 telling the rows apart. Keys:
// 1 all four, 2 K1 K2, 3 K1 K2 K3, 4 K2 alone, 5 K1 alone (ordered by the first three fields).
constexpr uint16_t kQuad = 5;
constexpr uint16_t kQuadKeys = 5;

class SeekDbTest : public SqlRecDbTest {
 protected:
  void SetUp() override {
    SqlRecDbTest::SetUp();
    ASSERT_EQ(DictAddFile(0, P("quad"), kStrEmpty), kStatusOk);
    const std::pair<const char*, uint16_t> fields[] = {{"K1", 2}, {"K2", 4}, {"K3", 3}, {"K4", 3}, {"ID", 6}};
    const char types[] = "ANANN";
    for (size_t i = 0; i < 5; ++i) ASSERT_EQ(DictAddField(P(fields[i].first), fields[i].second, types[i]), kStatusOk);
    KeySegment all[] = {{0, 2}, {2, 4}, {6, 3}, {9, 3}};
    ASSERT_EQ(DictAddKey(kQuad, 4, all), kStatusOk);
    ASSERT_EQ(DictAddKey(kQuad, 2, all), kStatusOk);
    ASSERT_EQ(DictAddKey(kQuad, 3, all), kStatusOk);
    ASSERT_EQ(DictAddKey(kQuad, 1, &all[1]), kStatusOk);
    ASSERT_EQ(DictAddKey(kQuad, 1, all), kStatusOk);
    ASSERT_EQ(BufAlloc(kQuad), kStatusOk);
    admin_->Run("CREATE TABLE quad (\"K1\" varchar(2), \"K2\" numeric(4), \"K3\" varchar(3), \"K4\" numeric(3), "
                "\"ID\" numeric(6))");
    admin_->Run("CREATE INDEX quad_k1 ON quad (\"K1\" NULLS FIRST, \"K2\" NULLS FIRST, \"K3\" NULLS FIRST, "
                "\"K4\" NULLS FIRST)");
  }
  // 1,500 rows: 500 for each first key value (NULL, a, b), so that pages of 512 cross them, and
  // blank (NULL) values in every key field.
  void Fill() {
    admin_->Run("INSERT INTO quad SELECT (ARRAY[NULL, 'a', 'b'])[i / 500 + 1], "
                "CASE WHEN i % 97 = 0 THEN NULL ELSE i % 500 / 20 END, (ARRAY[NULL, 'x', 'y'])[i % 3 + 1], "
                "CASE WHEN i % 11 = 0 THEN NULL ELSE i % 7 END, i FROM generate_series(0, 1499) i");
    admin_->Run("ANALYZE quad");
  }
  // The key value of a record of these fields ("" leaves a field blank).
  static std::string KeyValue(uint16_t key, const std::string& k1, const std::string& k2, const std::string& k3,
                              const std::string& k4) {
    BufClear(kQuad, 0);
    Set(kQuad, "K1", k1);
    Set(kQuad, "K2", k2);
    Set(kQuad, "K3", k3);
    Set(kQuad, "K4", k4);
    return dftest::KeyOf(kQuad, key);
  }
  // The rows (IDs, sorted) a statement's WHERE text selects.
  std::vector<std::string> Ids(const std::string& where) {
    std::vector<std::string> ids =
        admin_->Rows("SELECT \"ID\" FROM quad" + (where.empty() ? std::string() : " WHERE " + where));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The rows of a page of the layer from value towards bound.
  std::vector<std::string> PageIds(uint16_t key, const std::string& value, const std::string& bound, uint16_t op) {
    std::vector<std::string> ids;
    Status st = DataFileSelectPage(kQuad, key, P(value), P(bound), 2000, op, kStrEmpty);
    EXPECT_TRUE(st == kStatusOk || st == kStatusEndOfFile) << st;
    if (st != kStatusOk) return ids;
    for (uint32_t r = 0; r < DataFilePageRows(kQuad); ++r) {
      uint16_t m = TmpMark(kTmpCurrent);
      ids.push_back(vntest::S(DataFilePageValue(kQuad, r, 5)));
      TmpMark(m);
    }
    DataFileClosePage(kQuad);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(SeekDbTest, RangesSelectTheRowsOfTheirKeyChainsWhateverTheSeek) {
  Fill();
  ASSERT_EQ(DataFileOpen(kQuad, 1), kStatusOk);
  struct From {
    const char *k1, *k2, *k3, *k4;
  } froms[] = {
      {"a", "7", "x", "3"}, {"a", "7", "x", ""}, {"a", "", "y", "2"}, {"", "3", "x", "1"}, {"", "", "", ""},
      {"b", "24", "y", "6"}, {"a", "0", "", "0"}, {"b", "12", "x", "5"}, {"c", "1", "x", "1"},
  };
  const uint16_t ops[] = {kSqlOpGt, kSqlOpGe, kSqlOpLt, kSqlOpLe};
  int seeks = 0;
  for (uint16_t key = 1; key <= kQuadKeys; ++key) {
    for (const From& f : froms) {
      const std::string value = KeyValue(key, f.k1, f.k2, f.k3, f.k4);
      // No bound, an open one after the value's first field, one in the same first value and
      // one two first values on.
      const std::string bounds[] = {"", value.substr(0, key == 4 ? 4 : 2) + kSqlBoundOpen,
                                    KeyValue(key, f.k1, "20", "y", "6"), KeyValue(key, "b", "5", "x", "4")};
      for (const std::string& bound : bounds) {
        for (uint16_t op : ops) {
          const std::string& from = value;
          const std::string& to = bound;
          uint16_t m = TmpMark(kTmpCurrent);
          const std::string where = vntest::S(sqlRangeWhere(kQuad, key, P(from), P(to), kStrEmpty, op));
          TmpMark(m);
          const std::string label = "key " + std::to_string(key) + " op " + std::to_string(op) + " from [" + from +
                                    "] to [" + to + "]: " + where;
          seeks += where.find("ROW(") != std::string::npos;
          // What the key's lexicographic chains alone select: the rows from the value on, and
          // those up to the bound (an open bound: those of the value's first field).
          m = TmpMark(kTmpCurrent);
          const std::string fromChain = vntest::S(sqlKeyWhere(P(from), kQuad, key, op));
          const bool open = !to.empty() && to.back() == kSqlBoundOpen;
          const std::string toChain =
              open ? vntest::S(sqlKeyWhere(P(to.substr(0, to.size() - 1)), kQuad, key, kSqlOpEq))
                   : vntest::S(sqlRangeWhere(kQuad, key, kStrEmpty, P(to), kStrEmpty, op));
          const std::string chains = vntest::S(sqlCombineWhere(P(fromChain), 1, P(toChain)));
          TmpMark(m);
          const std::vector<std::string> expected = Ids(chains);
          EXPECT_EQ(Ids(where), expected) << label << "\nchains: " << chains;
          EXPECT_EQ(PageIds(key, from, to, op), expected) << label;
        }
      }
    }
  }
  EXPECT_GT(seeks, 50) << "the table must exercise the seek";
}

TEST_F(SeekDbTest, ScansCrossingFirstKeyValuesMeetEveryRowOnceInKeyOrder) {
  Fill();
  for (uint16_t key = 1; key <= kQuadKeys; ++key) {
    uint16_t order[kSqlOrderFieldsMax] = {};
    const uint16_t n = sqlOrderFields(kQuad, key, order);
    const char* names[] = {"", "K1", "K2", "K3", "K4", "ID"};
    std::string tuple, orderBy;
    for (uint16_t i = 0; i < n; ++i) {
      tuple += std::string(i > 0 ? " || '|' || " : "") + "coalesce(\"" + names[order[i]] + "\"::text, '')";
    }
    uint16_t m = TmpMark(kTmpCurrent);
    orderBy = vntest::S(sqlOrderBy(kQuad, key, false));
    TmpMark(m);
    const std::vector<std::string> expected = admin_->Rows("SELECT " + tuple + " FROM quad ORDER BY " + orderBy);
    ASSERT_EQ(DataFileOpen(kQuad, 1), kStatusOk);
    DataFileSetKey(kQuad, static_cast<int16_t>(key));
    std::vector<std::string> met, ids;
    Status st = DataFileScanNext(kQuad, 0, kStrEmpty, kStrEmpty, nullptr);
    while (st == kStatusOk) {
      std::string t;
      for (uint16_t i = 0; i < n; ++i) t += (i > 0 ? "|" : "") + Get(kQuad, names[order[i]]);
      met.push_back(t);
      ids.push_back(Get(kQuad, "ID"));
      st = DataFileScanNext(kQuad, kScanAdvance, kStrEmpty, kStrEmpty, nullptr);
    }
    EXPECT_EQ(st, kStatusEndOfFile) << "key " << key;
    EXPECT_EQ(met, expected) << "key " << key;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "key " << key << ": a row met twice";
    EXPECT_EQ(ids.size(), 1500u) << "key " << key;
    DataFileClose(kQuad);
  }
}

TEST_F(SeekDbTest, APageDeepInsideOneFirstKeyValueEntersTheIndexAtItsKey) {
  // 30,000 rows of one first key value; a page from row 25,000 on.
  admin_->Run("INSERT INTO quad SELECT 'm', i / 100, 'x', i % 100, i FROM generate_series(0, 29999) i");
  admin_->Run("ANALYZE quad");
  ASSERT_EQ(DataFileOpen(kQuad, 1), kStatusOk);
  // Near the end of the file too, where few rows are left: still the index in key order, never
  // every row from the value on gathered and sorted.
  for (const char* k2 : {"250", "299"}) {
  const std::string value = KeyValue(1, "m", k2, "x", "0");
  const int first = std::stoi(k2) * 100;
  for (uint16_t op : {kSqlOpGe, kSqlOpGt}) {
    uint16_t m = TmpMark(kTmpCurrent);
    const std::string where = vntest::S(sqlRangeWhere(kQuad, 1, P(value), kStrEmpty, kStrEmpty, op));
    const std::string order = vntest::S(sqlOrderBy(kQuad, 1, false));
    TmpMark(m);
    std::string plan;
    for (const std::string& line : admin_->Rows("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) SELECT * FROM "
                                                "quad WHERE " + where + " ORDER BY " + order + " LIMIT 512")) {
      plan += line + "\n";
    }
    // One range of the key's index, entered at the value: no sort, and no earlier row of the
    // first key value read and thrown away.
    EXPECT_NE(plan.find("Index Scan using quad_k1 on quad"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Bitmap"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Rows Removed by Filter"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Index Cond: (ROW("), std::string::npos) << plan;
    const int rows = std::min(512, 30000 - first - (op == kSqlOpGt ? 1 : 0));
    EXPECT_NE(plan.find("on quad (actual rows=" + std::to_string(rows) + " "), std::string::npos) << plan;
    const std::vector<std::string> ids =
        admin_->Rows("SELECT \"ID\" FROM quad WHERE " + where + " ORDER BY " + order + " LIMIT 2");
    const int at = first + (op == kSqlOpGt ? 1 : 0);
    EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(at), std::to_string(at + 1)}));
  }
  }
}

// The page read as the layer sends it, its values apart from its text, is planned with those
// values: the same single range of the key's index entered at the value, no sort.
TEST_F(SeekDbTest, ThePageReadAsSentEntersTheIndexAtItsKey) {
  admin_->Run("INSERT INTO quad SELECT 'm', i / 100, 'x', i % 100, i FROM generate_series(0, 29999) i");
  admin_->Run("ANALYZE quad");
  ASSERT_EQ(DataFileOpen(kQuad, 1), kStatusOk);
  const std::string value = KeyValue(1, "m", "250", "x", "0");
  ClearLog();
  ASSERT_EQ(DataFileSelectPage(kQuad, 1, P(value), kStrEmpty, 512, kSqlOpGe, kStrEmpty), kStatusOk);
  EXPECT_EQ(DataFilePageRows(kQuad), 512u);
  DataFileClosePage(kQuad);
  std::string sent;
  std::istringstream lines(Log());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("SELECT * FROM \"quad\"", 0) == 0) sent = line;
  }
  if (!sent.empty() && sent.back() == '\r') sent.pop_back();
  const size_t mark = sent.find("; -- $1 = ");
  ASSERT_NE(mark, std::string::npos) << sent;
  const std::string text = sent.substr(0, mark);
  EXPECT_EQ(text.find("'m'"), std::string::npos) << text;
  EXPECT_NE(text.find("ROW(\"K1\",\"K2\",\"K3\",\"K4\") >= ROW($1,$2,$3,$4)"), std::string::npos) << text;
  std::vector<std::string> values;
  const std::regex item(R"(\$\d+ = ('(?:[^']|'')*'))");
  const std::string shown = sent.substr(mark + 4);
  for (std::sregex_iterator it(shown.begin(), shown.end(), item), end; it != end; ++it) values.push_back((*it)[1]);
  ASSERT_EQ(values, (std::vector<std::string>{"'m'", "'250'", "'x'", "'0'"})) << sent;
  admin_->Run("PREPARE page AS " + text);
  std::string plan;
  for (const std::string& line : admin_->Rows("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) EXECUTE page(" +
                                              values[0] + "," + values[1] + "," + values[2] + "," + values[3] + ")")) {
    plan += line + "\n";
  }
  EXPECT_NE(plan.find("Index Scan using quad_k1 on quad"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Bitmap"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("Rows Removed by Filter"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Index Cond: (ROW("), std::string::npos) << plan;
  EXPECT_NE(plan.find("on quad (actual rows=512 "), std::string::npos) << plan;
  admin_->Run("DEALLOCATE page");
}

}  // namespace
}  // namespace rt
