// Relation updates against a company database of the private cluster: a line written with its
// relation-update lines moves the quantity of its item (inserting, rewriting to another item,
// deleting), over SQL and as 4GL; a missing item is created; hostile values stay values; a
// cascade refuses with 7 while lines exist and deletes them with their reversals; a failure
// half-way rolls everything back; FILEREL reads, creates and deletes through the evaluator.
#include "runtime/data/relation.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/number.h"
#include "runtime/data/scan.h"

namespace rt {
namespace {

using dftest::Get;
using dftest::kItems;
using dftest::kLines;
using dftest::KeyOf;
using dftest::Set;
using vntest::P;

// Relation 1 of a line: its item, by the first six characters of ITEM.
constexpr char kLineToItem[] = "1R1K1=FN$MIDS(ITEM{2};1;6)";

class RelationDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    ASSERT_EQ(DictAddRelation(kLines, P(kLineToItem)), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("RT:test")), kStatusOk);
    ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentDefaultFolders, P(VN_FIXTURES_DIR "/relation")), kStatusOk);
    admin_->Run("INSERT INTO items VALUES ('A1', 10, 'a'), ('B2', 20, 'b'), ('C3', 0, 'c')");
    ASSERT_TRUE(VarSysTest(kSysUpStat, kUpStatRelUpdates));
  }
  void TearDown() override {
    DynStrPopTo(kSlotRelUpdate, 0);
    DataFileDbTest::TearDown();
  }
  // Fills the line record (both parts blank first).
  void Line(const char* ser, int num, int lin, const char* item) {
    BufClear(kLines, 0);
    ASSERT_EQ(Set(kLines, "SER", ser), kStatusOk);
    ASSERT_EQ(Set(kLines, "NUM", std::to_string(num)), kStatusOk);
    ASSERT_EQ(Set(kLines, "LIN", std::to_string(lin)), kStatusOk);
    ASSERT_EQ(Set(kLines, "ITEM", item), kStatusOk);
  }
  // The key value of document ser/num (the first two segments of key 1).
  std::string DocKey(const char* ser, int num) {
    Line(ser, num, 0, "");
    return KeyOf(kLines, 1).substr(0, 8);
  }
  void AddLines(const char* ser, int num, const std::vector<const char*>& items) {
    int lin = 1;
    for (const char* item : items) {
      Line(ser, num, lin++, item);
      ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk)
          << dftest::Incidents();
    }
  }
  std::vector<std::string> Items() { return admin_->Rows("SELECT \"CODE\", \"QTY\", \"TEXT\" FROM items ORDER BY 1"); }
  std::vector<std::string> Lines() {
    return admin_->Rows("SELECT \"SER\", \"NUM\", \"LIN\", \"ITEM\" FROM lines ORDER BY 1, 2, 3");
  }
};

TEST_F(RelationDbTest, WriteMovesTheRelatedQuantityOnInsertRewriteAndDelete) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  Line("AA", 1, 1, "A1");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\", \"TEXT\" FROM items WHERE \"CODE\" = 'A1'"), "11|AA");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|1|1|A1"}));
  EXPECT_EQ(VarSysGet(kSysSgn), 0);
  EXPECT_FALSE(VarSysTest(kSysUpStat, kUpStatSqlLines));

  // Rewriting the line to another item takes the old item's share back and gives it to the new.
  ASSERT_EQ(DataFileReadKey(kLines, 1, P(KeyOf(kLines, 1)), 0), kStatusOk);
  ASSERT_EQ(Set(kLines, "ITEM", "B2"), kStatusOk);
  ASSERT_EQ(DataFileWrite(kWriteUpdate, kLines, kStrEmpty, kStrEmpty), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|10|AA", "B2|21|AA", "C3|0|c"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|1|1|B2"}));

  // A second insert of the same key is refused with 5 and changes nothing.
  Line("AA", 1, 1, "C3");
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusKeyExists);
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|10|AA", "B2|21|AA", "C3|0|c"}));

  // Deleting it takes its share back.
  ASSERT_EQ(DataFileReadKey(kLines, 1, P(KeyOf(kLines, 1)), 0), kStatusOk);
  ASSERT_EQ(DataFileWrite(kWriteDelete, kLines, kStrEmpty, kStrEmpty), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'B2'"), "20");
  EXPECT_TRUE(Lines().empty());
  // Deleting it again finds no row, fails and takes nothing back.
  EXPECT_NE(DataFileWrite(kWriteDelete, kLines, kStrEmpty, kStrEmpty), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'B2'"), "20");
}

TEST_F(RelationDbTest, MissingRelatedRecordIsCreatedAndValuesStayValues) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  // SER goes into the item's TEXT through a [..] group: a quote cannot end the literal.
  Line("'x", 7, 1, "Z9");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(VarSysGet(kSysRelRes), kRelResCreated);
  EXPECT_EQ(admin_->One("SELECT \"QTY\", \"TEXT\" FROM items WHERE \"CODE\" = 'Z9'"), "1|'x");
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), "4");
}

TEST_F(RelationDbTest, ANegativeValueAfterAMinusUpdatesOnlyTheRelatedRecord) {
  // "-" followed by a negative number would read as a comment and take the WHERE with it.
  ASSERT_EQ(RelUpdateRelated(kItems, 1, P("A1"), 0, P("'\"TEXT\" = '+\"'z'\"+', \"QTY\" = \"QTY\" -[-5]'")), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|15|z", "B2|20|b", "C3|0|c"}));
}

TEST_F(RelationDbTest, NoneAndBlankKeysWriteWithoutLines) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  Line("AA", 2, 1, "A1");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, P(kRelOptionNone), kStrEmpty), kStatusOk);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|2|1|A1"}));
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'A1'"), "10");
  // The no-lines flag likewise.
  Line("AA", 2, 2, "A1");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteNoLines, kLines, kStrEmpty, kStrEmpty), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'A1'"), "10");
  // A record whose key 1 is blank is neither written nor updates anything: 0.
  BufClear(kLines, 0);
  ASSERT_EQ(Set(kLines, "ITEM", "A1"), kStatusOk);
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'A1'"), "10");
  // A compare text that reads alike on a blank record counts the record as empty too.
  Line("AA", 2, 3, "A1");
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, P("FN$MIDS(ITEM{2};9;2)")), kStatusOk);
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, P("ITEM{2}")), kStatusOk);
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'A1'"), "11");
}

TEST_F(RelationDbTest, FourGlLinesReadAndRewriteTheRelatedRecord) {
  // Without the SQL switch the lines of RELUP.DAT run as 4GL: FILEREL reads the item, the
  // assignment changes it and it is rewritten.
  VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, false);
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  Line("BB", 1, 1, "A1");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\", \"TEXT\" FROM items WHERE \"CODE\" = 'A1'"), "11|a");
  EXPECT_EQ(Get(kItems, "QTY"), "11");
  // A missing item is created by the line (flags 4) with the assignment applied.
  Line("BB", 1, 2, "Q7");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(VarSysGet(kSysRelRes), kRelResCreated);
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'Q7'"), "1");
  // And the reversal takes it back.
  ASSERT_EQ(DataFileReadKey(kLines, 1, P(KeyOf(kLines, 1)), 0), kStatusOk);
  ASSERT_EQ(DataFileWrite(kWriteDelete, kLines, kStrEmpty, kStrEmpty), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'Q7'"), "0");
}

TEST_F(RelationDbTest, CascadeCheckRefusesWithSevenAndChangesNothing) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  AddLines("AA", 1, {"A1", "B2"});
  const std::vector<std::string> items = Items(), lines = Lines();
  const std::string doc = DocKey("AA", 1);
  // Asked again and again: no page and no transaction is left behind.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DataFileDeleteCascade(kLines, 1, P(doc), kStrEmpty, kStrEmpty, kCascadeCheck), kStatusRecordsExist)
        << dftest::Incidents();
    EXPECT_EQ(DataFilePageLevel(kLines), 0);
    EXPECT_EQ(sqlTransDepth(), 0);
  }
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Lines(), lines);
  // A document without lines: 2.
  EXPECT_EQ(DataFileDeleteCascade(kLines, 1, P(DocKey("AA", 9)), kStrEmpty, kStrEmpty, kCascadeCheck),
            kStatusEndOfFile);
}

TEST_F(RelationDbTest, CascadeReversesEachLineLastFirstThenDeletesThemAtOnce) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  AddLines("AA", 1, {"A1", "B2", "A1"});
  AddLines("AA", 2, {"A1"});
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|13|AA", "B2|21|AA", "C3|0|c"}));
  ClearLog();
  ASSERT_EQ(DataFileDeleteCascade(kLines, 1, P(DocKey("AA", 1)), kStrEmpty, kStrEmpty, 0), kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|11|AA", "B2|20|AA", "C3|0|c"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|2|1|A1"}));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "DELETE"), 1u) << log;
  // The reversals ran before the one DELETE.
  EXPECT_LT(log.rfind("UPDATE"), log.find("DELETE")) << log;
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(DataFilePageLevel(kLines), 0);
}

// Another user, on a connection of its own, who adds a line to a document (with its item's
// share) at the moment the cascade of that document starts taking its lines back.
dftest::Admin* gOtherUser = nullptr;
bool gOtherWrote = false;
Status OtherUserWritesALine(uint16_t event) {
  if (event == kSqlProgressStart && VarSysGet(kSysSgn) == -1 && !gOtherWrote) {
    gOtherWrote = true;
    gOtherUser->Run("BEGIN");
    gOtherUser->Run("INSERT INTO lines VALUES ('AA', 1, 9, 'C3')");
    gOtherUser->Run("UPDATE items SET \"QTY\" = \"QTY\" + 1, \"TEXT\" = 'AA' WHERE \"CODE\" = 'C3'");
    gOtherUser->Run("COMMIT");
  }
  return kStatusOk;
}

TEST_F(RelationDbTest, CascadeDeletesExactlyTheLinesItTookBack) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  AddLines("AA", 1, {"A1", "B2", "A1"});
  dftest::Admin other(db_);
  gOtherUser = &other;
  gOtherWrote = false;
  HookRegister<kHookSqlProgress>(&OtherUserWritesALine);
  const Status st = DataFileDeleteCascade(kLines, 1, P(DocKey("AA", 1)), kStrEmpty, kStrEmpty, 0);
  HookRegister<kHookSqlProgress>(nullptr);
  gOtherUser = nullptr;
  ASSERT_TRUE(gOtherWrote) << "the other user's line was never written";
  ASSERT_EQ(st, kStatusOk) << dftest::Incidents();
  // The three lines read were taken back and deleted; the line committed meanwhile stays with
  // the share its writer gave its item.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|1|9|C3"}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"A1|10|AA", "B2|20|AA", "C3|1|AA"}));
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(RelationDbTest, FailureHalfWayLeavesEveryTableAsItWas) {
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  AddLines("AA", 1, {"A1", "C3", "B2"});
  // C3 now holds 1; taking 2 back from it breaks the rule that no quantity is negative, so the
  // second reversal fails after the third has already been applied.
  admin_->Run("UPDATE items SET \"QTY\" = 0 WHERE \"CODE\" = 'C3'");
  admin_->Run("ALTER TABLE items ADD CHECK (\"QTY\" >= 0)");
  const std::vector<std::string> items = Items(), lines = Lines();
  EXPECT_EQ(DataFileDeleteCascade(kLines, 1, P(DocKey("AA", 1)), kStrEmpty, kStrEmpty, 0), kStatusSqlError);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(sqlTransDepth(), 0);

  // A write whose second line fails: neither the record nor the first line's update stays.
  Line("AA", 3, 1, "A1");
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, P("1"), kStrEmpty), kStatusSqlError);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(VarSysGet(kSysSgn), 0);
  EXPECT_FALSE(VarSysTest(kSysUpStat, kUpStatSqlLines));

  // Inside a transaction the caller opened, the failure rolls the caller's work back too and the
  // caller's commit reports it.
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  Line("AA", 4, 1, "B2");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk);
  Line("AA", 4, 2, "A1");
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, P("1"), kStrEmpty), kStatusSqlError);
  EXPECT_EQ(DataFileCommit(kStatusOk), kStatusSqlError);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Lines(), lines);
}

// Lines that update their item without creating it (the application "NC"): a line whose item
// another user deleted meanwhile reaches no record. The write fails naming the item, and
// neither the line nor anything else of the write stays; a line whose item is there is written.
TEST_F(RelationDbTest, AnUpdateThatReachesNoRecordFailsTheWholeWriteNamingIt) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("NC:test")), kStatusOk);
  ASSERT_EQ(RelUpdateLoad(kLines, kStrEmpty), kStatusOk);
  const std::vector<std::string> items = Items();
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  Line("AA", 5, 1, "B2");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk) << dftest::Incidents();
  Line("AA", 5, 2, "Q7");
  EXPECT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusReadError);
  EXPECT_NE(dftest::Incidents().find("items Q7: Clave no encontrada"), std::string::npos) << dftest::Incidents();
  EXPECT_EQ(DataFileCommit(kStatusReadError), kStatusReadError);
  EXPECT_EQ(Items(), items);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(sqlTransDepth(), 0);
  // Its item there, the line moves it.
  Line("AA", 6, 1, "C3");
  ASSERT_EQ(DataFileWrite(kWriteInsert | kWriteCompare, kLines, kStrEmpty, kStrEmpty), kStatusOk) << dftest::Incidents();
  EXPECT_EQ(admin_->One("SELECT \"QTY\" FROM items WHERE \"CODE\" = 'C3'"), "1");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"AA|6|1|C3"}));
}

// Another user who holds item B2 and, once this connection waits for B2, asks for A1, which this
// connection holds: the server breaks the crossing off as a deadlock, on this connection, whose
// wait began first and whose deadlock check comes first.
dftest::Admin* gCrossing = nullptr;
bool gCrossingSent = false;
Status CrossTheWait(uint16_t event) {
  if (event == kSqlProgressWait && gCrossing != nullptr && !gCrossingSent) {
    gCrossingSent = true;
    PQsendQuery(gCrossing->conn(), "UPDATE items SET \"QTY\" = \"QTY\" + 100 WHERE \"CODE\" = 'A1'");
  }
  return kStatusOk;
}

// Work broken off by crossing writes runs once more; crossed again, it is refused as data that
// changed meanwhile (7), with nothing of the failure left for a box to show. Other failures are
// not run again.
TEST_F(RelationDbTest, WorkBrokenOffByCrossingWritesIsRunOnceMore) {
  ASSERT_EQ(sqlExecText(P("SET deadlock_timeout = '300ms'")), kStatusOk);
  struct Case {
    const char* what;
    int crossed;           // attempts that another user crosses
    const char* statement;  // the work's second statement
    Status result;
    int attempts;
    const char* items;     // A1 and B2 after it: QTY each
  } cases[] = {
      {"crossed once", 1, "UPDATE ONLY items SET \"QTY\" = \"QTY\" + 1 WHERE \"CODE\" = 'B2'", kStatusOk, 2, "111|31"},
      {"crossed twice", 2, "UPDATE ONLY items SET \"QTY\" = \"QTY\" + 1 WHERE \"CODE\" = 'B2'", kStatusRecordChanged, 2,
       "210|40"},
      {"another failure", 0, "UPDATE ONLY items SET \"NOSUCH\" = 1", kStatusSqlError, 1, "10|20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    admin_->Run("UPDATE items SET \"QTY\" = 10 WHERE \"CODE\" = 'A1'");
    admin_->Run("UPDATE items SET \"QTY\" = 20 WHERE \"CODE\" = 'B2'");
    ErrSet(2, kModNone, kStatusOk, kStatusOk);
    dftest::Admin other(db_);
    other.Run("SET deadlock_timeout = '10s'");
    int attempts = 0;
    HookRegister<kHookSqlProgress>(&CrossTheWait);
    const Status st = DataFileRetryCrossed([&]() {
      const bool crossed = attempts++ < c.crossed;
      if (crossed) {
        other.Run("BEGIN");
        other.Run("UPDATE items SET \"QTY\" = \"QTY\" + 10 WHERE \"CODE\" = 'B2'");
        gCrossing = &other;
        gCrossingSent = false;
      }
      SqlTransaction tx;
      Status done = sqlExecText(P("UPDATE ONLY items SET \"QTY\" = \"QTY\" + 1 WHERE \"CODE\" = 'A1'"));
      if (done == kStatusOk) done = sqlExecText(P(c.statement));
      if (done == kStatusOk) done = tx.Commit();
      if (crossed) {
        // The other user's own statement ends once this work is rolled back; then it commits.
        gCrossing = nullptr;
        while (PGresult* r = PQgetResult(other.conn())) PQclear(r);
        other.Run("COMMIT");
      }
      return done;
    });
    HookRegister<kHookSqlProgress>(nullptr);
    EXPECT_EQ(st, c.result) << dftest::Incidents();
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(admin_->One("SELECT string_agg(\"QTY\"::text, '|' ORDER BY \"CODE\") FROM items WHERE \"CODE\" IN ('A1', 'B2')"),
              c.items);
    EXPECT_EQ(sqlTransDepth(), 0);
    if (c.result == kStatusRecordChanged) {
      EXPECT_EQ(ErrGet(), 0u);
      EXPECT_EQ(dftest::Incidents(), "");
    }
  }
}

TEST_F(RelationDbTest, FileRelReadsCreatesAndDeletesThroughTheEvaluator) {
  auto call = [](const char* text) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status st = ExpEvaluate(P(text));
    int64_t v = st == kExpNumber ? NumTopInt() : -1;
    TmpMark(m);
    return st == kExpNumber ? static_cast<int64_t>(v) : -static_cast<int64_t>(st);
  };
  VarSysSetBits(kSysAuxStat, kAuxStatDbOpen, false);
  Line("CC", 1, 1, "B2");
  EXPECT_EQ(call("FILEREL(2;1;1;0)"), 0);
  EXPECT_EQ(Get(kItems, "TEXT"), "b");
  EXPECT_EQ(Get(kItems, "QTY"), "20");
  EXPECT_EQ(VarSysGet(kSysRelRes), kRelResNone);
  // Missing, without creating: end of file, nothing written.
  Line("CC", 1, 1, "N8");
  EXPECT_EQ(call("FILEREL(2;1;1;0)"), 2);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items"), "3");
  // With flags 4 it is created, the text's assignments applied.
  EXPECT_EQ(call("FILEREL(2;1;1;4;TEXT{1}='new')"), 0) << dftest::Incidents();
  EXPECT_EQ(VarSysGet(kSysRelRes), kRelResCreated);
  EXPECT_EQ(admin_->One("SELECT \"TEXT\" FROM items WHERE \"CODE\" = 'N8'"), "new");
  // Flags 4 and 8 delete the related record.
  EXPECT_EQ(call("FILEREL(2;1;1;12)"), 0);
  EXPECT_EQ(VarSysGet(kSysRelRes), kRelResDeleted);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM items WHERE \"CODE\" = 'N8'"), "0");
  // A relation the dictionary does not have: 163.
  EXPECT_EQ(call("FILEREL(2;2;1;0)"), -static_cast<int64_t>(kStatusDataError));
}

}  // namespace
}  // namespace rt
