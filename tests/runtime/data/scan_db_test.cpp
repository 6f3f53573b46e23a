// Paged key-range scans and set operations against the private cluster: scans over several
// pages with a key value of three rows split by every page edge, bounds, conditions checked on
// every row, the no-move answer, progress callbacks, a key value larger than a page, the page
// stack, descending pages and relational scans backwards, counts (also of conditions the
// server cannot say), range updates and deletes, failures rolled back and hostile values; the
// next page asked for ahead, statements between pages, and a page ahead that fails.
#include "runtime/data/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlrec.h"

namespace rt {
namespace {

using dftest::Get;
using dftest::kDups;
using dftest::kItems;
using dftest::kNums;
using dftest::Set;
using vntest::P;
using vntest::S;

constexpr int kRows = 1100;  // three rows for each key value 0000 to 0366 (the last has two)

std::vector<std::string> gProgressKeys;
Status _recordProgress(StrPair key) {
  gProgressKeys.push_back(S(key));
  return kStatusOk;
}
Status _cancelAtThird(StrPair key) {
  gProgressKeys.push_back(S(key));
  return gProgressKeys.size() >= 3 ? kStatusCancelled : kStatusOk;
}

class ScanDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    gProgressKeys.clear();
    admin_->Run("INSERT INTO dups SELECT lpad((i / 3)::text, 4, '0'), 'n' || i, i % 7 FROM generate_series(0, " +
                std::to_string(kRows - 1) + ") i");
  }
  // Opens the file positioned before value (a blank record holding only the key value).
  void From(const std::string& value) {
    ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
    if (!value.empty()) {
      ASSERT_EQ(Set(kDups, "GRP", value), kStatusOk);
    }
  }
  // NOTEs of every record a scan hands out; the final status in *last.
  std::vector<std::string> Scan(const std::string& cond, const std::string& bound, Status* last,
                                DataFileProgressFn progress = nullptr) {
    std::vector<std::string> notes;
    Status st = DataFileScanNext(kDups, 0, P(cond), P(bound), progress);
    while (st == kStatusOk) {
      notes.push_back(Get(kDups, "NOTE"));
      st = DataFileScanNext(kDups, kScanAdvance, P(cond), P(bound), progress);
    }
    *last = st;
    return notes;
  }
  std::vector<std::string> Expected(const std::string& where) {
    return admin_->Rows("SELECT \"NOTE\" FROM dups WHERE " + where + " ORDER BY \"GRP\", \"NOTE\"");
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(ScanDbTest, ScansEveryRowOnceAcrossPagesThatSplitAKeyValue) {
  From("");
  Status last = 0;
  std::vector<std::string> notes = Scan("", "", &last);
  EXPECT_EQ(last, kStatusEndOfFile);
  ASSERT_EQ(notes.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(std::set<std::string>(notes.begin(), notes.end()).size(), static_cast<size_t>(kRows));
  // Key order: the value 0170 (rows 510 to 512) lies across the first page's edge.
  for (size_t i = 1; i < notes.size(); ++i) {
    const int a = std::stoi(notes[i - 1].substr(1)) / 3, b = std::stoi(notes[i].substr(1)) / 3;
    ASSERT_LE(a, b) << i;
  }
  EXPECT_EQ(DataFilePageLevel(kDups), 0);
  EXPECT_EQ(DataFileCtrl(kDups)->lastStatus, kStatusEndOfFile);
  // Each page asked once, the second twice as large: 512 rows, then the 590 left.
  EXPECT_EQ(Count(Log(), "LIMIT 512"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "LIMIT 1024"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "LIMIT "), 2u) << Log();
}

TEST_F(ScanDbTest, LaterPagesGrowAndStillRefuseAKeyValueOfAFirstPagesRows) {
  // Extra rows of the value 0200 (three rows already, the 600th to 602nd) or after the last one:
  // a value of 511 rows passes wherever it lies, one of 512 stops the scan after the rows
  // before it, also where it lies whole inside a page of 1024 or 2048 rows.
  struct Case {
    const char* value;
    int extra;
    size_t handedOut;
    Status last;
  } cases[] = {
      {"0200", 508, kRows + 508, kStatusEndOfFile},
      {"0200", 509, 600, kStatusDataOutBound},
      {"0300", 509, 900, kStatusDataOutBound},
      {"9000", 511, kRows + 511, kStatusEndOfFile},
      {"9000", 512, kRows, kStatusDataOutBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " +" + std::to_string(c.extra));
    admin_->Run("DELETE FROM dups WHERE \"NOTE\" LIKE 'x%'");
    admin_->Run("INSERT INTO dups SELECT '" + std::string(c.value) + "', 'x' || i, 1 FROM generate_series(1, " +
                std::to_string(c.extra) + ") i");
    From("");
    Status last = 0;
    std::vector<std::string> notes = Scan("", "", &last);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(notes.size(), c.handedOut);
    EXPECT_EQ(std::set<std::string>(notes.begin(), notes.end()).size(), notes.size()) << "a row handed out twice";
    if (c.last == kStatusEndOfFile) {
      EXPECT_EQ(Sorted(notes), Sorted(admin_->Rows("SELECT \"NOTE\" FROM dups")));
    }
    DataFileClosePage(kDups);
  }
  EXPECT_NE(Count(Log(), "LIMIT 2048"), 0u) << Log();
}

TEST_F(ScanDbTest, ARangeOfExactlyOnePageWithItsLastValueGoingOn) {
  // 0000 to 0170 hold 513 rows: the first page ends inside 0170, the next starts at it.
  From("");
  Status last = 0;
  std::vector<std::string> notes = Scan("", "0170", &last);
  EXPECT_EQ(last, kStatusEndOfFile);
  EXPECT_EQ(Sorted(notes), Sorted(Expected("\"GRP\" <= '0170'")));
  EXPECT_EQ(notes.size(), 513u);
}

TEST_F(ScanDbTest, BoundsAndConditionsSelectTheirRows) {
  From("0100");
  Status last = 0;
  EXPECT_EQ(Scan("AMT{3}==3", "0299", &last),
            Expected("\"GRP\" BETWEEN '0100' AND '0299' AND \"AMT\" = 3"));
  EXPECT_EQ(last, kStatusEndOfFile);
  // A condition the server cannot say is checked on every row.
  ASSERT_EQ(ExpExecStmt(P("LIM#=3")), kStatusOk);
  From("0100");
  EXPECT_EQ(Scan("AMT{3}==LIM#&&NOTE{3}<>''&&LIM#>0", "0299", &last),
            Expected("\"GRP\" BETWEEN '0100' AND '0299' AND \"AMT\" = 3"));
  // A pattern with the value's case differing.
  From("");
  EXPECT_EQ(Scan("NOTE{3}=='N10*'", "", &last), Expected("\"NOTE\" LIKE 'n10%'"));
}

TEST_F(ScanDbTest, AConditionFalseForEveryRowEndsAtOnce) {
  From("");
  EXPECT_EQ(DataFileScanNext(kDups, 0, P("AMT{3}>100"), kStrEmpty, nullptr), kStatusEndOfFile);
  EXPECT_EQ(DataFilePageLevel(kDups), 0);
}

TEST_F(ScanDbTest, WithoutAdvanceAnAcceptedRecordIsTheAnswerAgain) {
  From("0010");
  ASSERT_EQ(DataFileScanNext(kDups, 0, P("AMT{3}==2"), kStrEmpty, nullptr), kStatusOk);
  const std::string first = Get(kDups, "NOTE");
  EXPECT_EQ(DataFileScanNext(kDups, 0, P("AMT{3}==2"), kStrEmpty, nullptr), kStatusOk);
  EXPECT_EQ(Get(kDups, "NOTE"), first);
  ASSERT_EQ(DataFileScanNext(kDups, kScanAdvance, P("AMT{3}==2"), kStrEmpty, nullptr), kStatusOk);
  const std::string second = Get(kDups, "NOTE");
  EXPECT_NE(second, first);
  // A record that no longer fulfils the condition is not handed out again.
  ASSERT_EQ(Set(kDups, "AMT", "5"), kStatusOk);
  ASSERT_EQ(DataFileScanNext(kDups, 0, P("AMT{3}==2"), kStrEmpty, nullptr), kStatusOk);
  EXPECT_EQ(Get(kDups, "AMT"), "2");
  EXPECT_NE(Get(kDups, "NOTE"), second);
  EXPECT_EQ(DataFileClosePage(kDups), kStatusOk);
  EXPECT_EQ(DataFilePageLevel(kDups), 0);
}

TEST_F(ScanDbTest, ProgressSeesEveryKeyAndItsAnswerStopsTheScan) {
  From("0001");
  Status last = 0;
  std::vector<std::string> notes = Scan("", "0002", &last, _recordProgress);
  EXPECT_EQ(notes.size(), 6u);
  // Row 0 is the start; the five rows stepped onto are reported.
  EXPECT_EQ(gProgressKeys, (std::vector<std::string>{"0001", "0001", "0002", "0002", "0002"}));
  gProgressKeys.clear();
  From("");
  notes = Scan("", "", &last, _cancelAtThird);
  EXPECT_EQ(last, kStatusCancelled);
  EXPECT_EQ(notes.size(), 3u);
  EXPECT_EQ(DataFileClosePage(kDups), kStatusOk);
}

TEST_F(ScanDbTest, AKeyValueLargerThanAPageStopsWith168) {
  admin_->Run("INSERT INTO dups SELECT 'BIG', 'b' || i, 1 FROM generate_series(1, 1000) i");
  From("BIG");
  EXPECT_EQ(DataFileScanNext(kDups, 0, kStrEmpty, kStrEmpty, nullptr), kStatusDataOutBound);
  EXPECT_EQ(DataFileClosePage(kDups), kStatusOk);
}

TEST_F(ScanDbTest, ThePageStackHoldsThreePages) {
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(DataFileSelectPage(kDups, 1, P("0010"), P("0011"), 10, kSqlOpGe, kStrEmpty), kStatusOk);
  }
  EXPECT_EQ(DataFilePageLevel(kDups), 3);
  EXPECT_EQ(DataFileSelectPage(kDups, 1, P("0010"), P("0011"), 10, kSqlOpGe, kStrEmpty), kStatusDataOutBound);
  EXPECT_EQ(DataFilePageRows(kDups), 6u);
  // Closing the file releases every page and its result slot.
  ASSERT_EQ(DataFileClose(kDups), kStatusOk);
  EXPECT_EQ(DataFileCtrl(kDups)->pageSlots[0], 0);
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DataFileSelectPage(kDups, 1, P("9999"), kStrEmpty, 10, kSqlOpGe, kStrEmpty), kStatusEndOfFile);
  }
  EXPECT_EQ(DataFilePageLevel(kDups), 0);
}

TEST_F(ScanDbTest, DescendingPagesAndRelationalScansBackwards) {
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  ASSERT_EQ(DataFileSelectPage(kDups, 1, P("0300"), kStrEmpty, 1000, kSqlOpLt, P("AMT{3}<>1")), kStatusOk);
  const uint32_t rows = DataFilePageRows(kDups);
  EXPECT_EQ(std::to_string(rows), admin_->One("SELECT COUNT(*) FROM dups WHERE \"GRP\" < '0300' AND \"AMT\" <> 1"));
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(DataFilePageValue(kDups, 0, 1)), "0299");
  EXPECT_EQ(S(DataFilePageValue(kDups, rows - 1, 1)), "0000");
  TmpMark(m);
  ASSERT_EQ(DataFileLoadPageRow(kDups, kLoadBoth, rows - 1), kStatusOk);
  EXPECT_EQ(Get(kDups, "GRP"), "0000");
  EXPECT_EQ(DataFileClosePage(kDups), kStatusOk);
  // A relational scan walks back from the last record over pages of moves, each row once.
  ASSERT_EQ(DataFileOpen(kDups, kOpenRelational | 1), kStatusOk);
  ASSERT_EQ(DataFileMove(kDups, kMoveLast), kStatusOk);
  std::vector<std::string> notes;
  Status st = DataFileScanNext(kDups, kMovePrevious, P("AMT{3}>=4"), kStrEmpty, nullptr);
  while (st == kStatusOk) {
    notes.push_back(Get(kDups, "NOTE"));
    st = DataFileScanNext(kDups, kScanAdvance | kMovePrevious, P("AMT{3}>=4"), kStrEmpty, nullptr);
  }
  EXPECT_EQ(st, kStatusOtherKey);
  EXPECT_EQ(Sorted(notes), Sorted(Expected("\"AMT\" >= 4")));
  EXPECT_EQ(std::set<std::string>(notes.begin(), notes.end()).size(), notes.size());
  // With a bound: going back stops before it.
  ASSERT_EQ(DataFileMove(kDups, kMoveLast), kStatusOk);
  notes.clear();
  st = DataFileScanNext(kDups, kMovePrevious, kStrEmpty, P("0360"), nullptr);
  while (st == kStatusOk) {
    notes.push_back(Get(kDups, "NOTE"));
    st = DataFileScanNext(kDups, kScanAdvance | kMovePrevious, kStrEmpty, P("0360"), nullptr);
  }
  // The server applies the bound: no previous record within it.
  EXPECT_EQ(st, kStatusOtherKey);
  EXPECT_EQ(Sorted(notes), Sorted(Expected("\"GRP\" >= '0360'")));
}

TEST_F(ScanDbTest, CountsOfRangesAndConditions) {
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  int64_t n = -1;
  EXPECT_EQ(DataFileCount(kDups, 1, kStrEmpty, kStrEmpty, kStrEmpty, &n), kStatusOk);
  EXPECT_EQ(n, kRows);
  EXPECT_EQ(DataFileCount(kDups, 1, P("0100"), P("0199"), P("AMT{3}>=5"), &n), kStatusOk);
  EXPECT_EQ(std::to_string(n),
            admin_->One("SELECT COUNT(*) FROM dups WHERE \"GRP\" BETWEEN '0100' AND '0199' AND \"AMT\" >= 5"));
  // A condition the server cannot say is counted row by row; the file keeps its record.
  ASSERT_EQ(Set(kDups, "NOTE", "mine"), kStatusOk);
  ASSERT_EQ(ExpExecStmt(P("LIM#=5")), kStatusOk);
  const int64_t exact = n;
  EXPECT_EQ(DataFileCount(kDups, 1, P("0100"), P("0199"), P("AMT{3}>=LIM#&&LIM#>0"), &n), kStatusOk);
  EXPECT_EQ(n, exact);
  EXPECT_EQ(DataFileCount(kDups, 1, P("0100"), P("0199"), P("AMT{3}>=5&&AMT{3}+0<6"), &n), kStatusOk);
  EXPECT_EQ(std::to_string(n),
            admin_->One("SELECT COUNT(*) FROM dups WHERE \"GRP\" BETWEEN '0100' AND '0199' AND \"AMT\" = 5"));
  EXPECT_EQ(Get(kDups, "NOTE"), "mine");
  EXPECT_EQ(DataFilePageLevel(kDups), 0);
  EXPECT_EQ(sqlTransDepth(), 0);
}

TEST_F(ScanDbTest, RangeUpdatesAndDeletes) {
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  const std::string before = admin_->One("SELECT COUNT(*) FROM dups WHERE \"GRP\" BETWEEN '0010' AND '0019' AND \"AMT\" = 0");
  int64_t rows = -1;
  ASSERT_EQ(DataFileUpdateWhere(kDups, 1, P("0010"), P("0019"), P("AMT{3}==0"), P("AMT{3}=6;NOTE{3}='z'"), true, &rows),
            kStatusOk)
      << dftest::Incidents();
  EXPECT_EQ(std::to_string(rows), before);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"NOTE\" = 'z'"), before);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"NOTE\" = 'z' AND (\"AMT\" <> 6 OR \"GRP\" NOT BETWEEN '0010' AND '0019')"), "0");
  // A set list as the application wrote it.
  ASSERT_EQ(DataFileUpdateWhere(kDups, 1, P("0020"), P("0020"), kStrEmpty, P("\"AMT\" = \"AMT\" + 1"), false, &rows),
            kStatusOk);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(DataFileUpdateWhere(kDups, 1, P("0020"), P("0020"), kStrEmpty, P("\"AMT\" = 1; DELETE FROM dups"), false,
                                &rows),
            kStatusSyntaxError);
  // A dollar-quoted text hides a quote from the check, so that the ";" after it would end the
  // statement; a "$" inside a name is no such text.
  const std::string all = admin_->One("SELECT COUNT(*) FROM dups");
  EXPECT_EQ(DataFileUpdateWhere(kDups, 1, P("0020"), P("0020"), kStrEmpty,
                                P("\"NOTE\" = $$'$$; DELETE FROM dups; SELECT '"), false, &rows),
            kStatusSyntaxError);
  EXPECT_EQ(DataFileUpdateWhere(kDups, 1, P("0020"), P("0020"), kStrEmpty,
                                P("\"NOTE\" = $q$x$q$ || '$$; DELETE FROM dups; SELECT $$'"), false, &rows),
            kStatusSyntaxError);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups"), all);
  EXPECT_EQ(sqlTransDepth(), 0);
  // Deletes of a key value with a condition.
  ASSERT_EQ(DataFileDeleteWhere(kDups, 1, P("0005"), P("AMT{3}>=3"), &rows), kStatusOk);
  EXPECT_EQ(rows, 1);  // n15, n16 and n17 hold 1, 2 and 3
  EXPECT_EQ(admin_->Rows("SELECT \"NOTE\" FROM dups WHERE \"GRP\" = '0005' ORDER BY 1"),
            (std::vector<std::string>{"n15", "n16"}));
  ASSERT_EQ(DataFileDeleteWhere(kDups, 1, kStrEmpty, P("NOTE{3}=='n2*'"), &rows), kStatusOk);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"NOTE\" LIKE 'n2%'"), "0");
  const std::string left = admin_->One("SELECT COUNT(*) FROM dups");
  // Neither a key value nor a condition, a condition the server cannot say exactly, a
  // hostile value: nothing goes.
  EXPECT_EQ(DataFileDeleteWhere(kDups, 1, kStrEmpty, kStrEmpty, &rows), kStatusDataError);
  ASSERT_EQ(ExpExecStmt(P("LIM#=1")), kStatusOk);
  EXPECT_EQ(DataFileDeleteWhere(kDups, 1, kStrEmpty, P("AMT{3}>=0&&LIM#>0"), &rows), kStatusSyntaxError);
  EXPECT_EQ(DataFileDeleteWhere(kDups, 1, kStrEmpty, P("NOTE{3}<>''||LIM#>0"), &rows), kStatusSyntaxError);
  ASSERT_EQ(VarAssign(P("V$"), P("n1' OR '1'='1")), kStatusOk);
  EXPECT_EQ(DataFileDeleteWhere(kDups, 1, kStrEmpty, P("NOTE{3}==V$"), &rows), kStatusOk);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(DataFileUpdateWhere(kDups, 1, kStrEmpty, kStrEmpty, kStrEmpty, P("NOTE{3}='all'"), true, &rows),
            kStatusDataError);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups"), left);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"NOTE\" = 'all'"), "0");
}

TEST_F(ScanDbTest, AFailureRollsBack) {
  ASSERT_EQ(DataFileOpen(kDups, 1), kStatusOk);
  int64_t rows = -1;
  // AMT must not go below 0: the update fails whole, and the connection stays usable.
  EXPECT_EQ(DataFileUpdateWhere(kDups, 1, P("0030"), P("0039"), kStrEmpty, P("AMT{3}=-1"), true, &rows), kStatusSqlError);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(sqlTransDepth(), 0);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"AMT\" < 0"), "0");
  // Inside an open transaction the failure takes the earlier work with it.
  ASSERT_EQ(DataFileTransaction(true), kStatusOk);
  ASSERT_EQ(DataFileDeleteWhere(kDups, 1, P("0040"), kStrEmpty, &rows), kStatusOk);
  EXPECT_EQ(rows, 3);
  Status st = DataFileUpdateWhere(kDups, 1, P("0030"), P("0039"), kStrEmpty, P("AMT{3}=-1"), true, &rows);
  EXPECT_EQ(st, kStatusSqlError);
  EXPECT_EQ(DataFileCommit(st), kStatusSqlError);
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"GRP\" = '0040'"), "3");
  int64_t n = 0;
  EXPECT_EQ(DataFileCount(kDups, 1, kStrEmpty, kStrEmpty, kStrEmpty, &n), kStatusOk);
  EXPECT_EQ(n, kRows);
}

TEST_F(ScanDbTest, ConditionsThroughTheFindSeam) {
  admin_->Run("INSERT INTO items VALUES ('A', 1, 'a'), ('B', 2, 'b'), ('C', 3, 'c')");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_NE(gDataDoors.dataFileCondSql, nullptr);
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(gDataDoors.dataFileCondSql(kItems, P("QTY{1}>1"))), "\"QTY\" > 1");
  // Without a check of its own the find takes only an exact condition.
  EXPECT_TRUE(StrIsStatus(gDataDoors.dataFileCondSql(kItems, P("QTY{1}>1&&LIM#>0"))));
  TmpMark(m);
  // The find answers the first record that meets the condition, the file's first row included,
  // wherever the file stood before.
  struct Case {
    const char* cond;
    Status st;
    const char* code;
  };
  const Case cases[] = {
      {"QTY{1}>1", kStatusOk, "B"},
      {"QTY{1}>=1", kStatusOk, "A"},
      {"QTY{1}>2", kStatusOk, "C"},
      {"QTY{1}<2", kStatusOk, "A"},
      {"QTY{1}>3", kStatusEndOfFile, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gCoreDoors.fnRecord.fileFind(P(c.cond), kItems, 1, 8), c.st) << c.cond;
    EXPECT_EQ(Get(kItems, "CODE"), c.code) << c.cond;
  }
}

// The next page ahead --------------------------------------------------------------------------
// While a scan hands out a page, the next page's statement is already with the server. The
// rows 0000 to 0170 fill the first page (0170 goes on into the second, from row 510 on).

TEST_F(ScanDbTest, TheNextPageIsAskedForWhileThePageBeforeIsHandedOut) {
  From("");
  ASSERT_EQ(DataFileScanNext(kDups, 0, kStrEmpty, kStrEmpty, nullptr), kStatusOk);
  // Standing on the first row, the server has been given the second page's statement.
  const std::string ours = "SELECT query FROM pg_stat_activity WHERE datname = '" + db_ +
                           "' AND pid <> pg_backend_pid() AND backend_type = 'client backend'";
  std::string query;
  for (int i = 0; i < 100 && query.find("LIMIT 1024") == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    query = admin_->One(ours);
  }
  EXPECT_NE(query.find("LIMIT 1024"), std::string::npos) << query;
  Status last = 0;
  std::vector<std::string> notes{Get(kDups, "NOTE")};
  while ((last = DataFileScanNext(kDups, kScanAdvance, kStrEmpty, kStrEmpty, nullptr)) == kStatusOk) {
    notes.push_back(Get(kDups, "NOTE"));
  }
  EXPECT_EQ(last, kStatusEndOfFile);
  EXPECT_EQ(notes, Expected("TRUE"));
  // Each page in the log once, when it is handed out, as when it was asked for then.
  const std::string log = Log();
  EXPECT_EQ(Count(log, "LIMIT 512"), 1u) << log;
  EXPECT_EQ(Count(log, "LIMIT 1024"), 1u) << log;
  EXPECT_EQ(Count(log, "LIMIT "), 2u) << log;
}

TEST_F(ScanDbTest, StatementsBetweenPagesSeeAndAreSeenAsWithoutThePageAhead) {
  admin_->Run("INSERT INTO items VALUES ('A1', 5, 'first'), ('A2', 6, 'second')");
  admin_->Run("INSERT INTO nums SELECT i, 'n' || i FROM generate_series(1, 1500) i");
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  ASSERT_EQ(DataFileOpen(kNums, 1), kStatusOk);
  const std::string added = "INSERT INTO dups VALUES ('0300', 'zz added', 1)";
  // Each runs after the 300th record, on the scan's own connection, while the second page is
  // on its way; a write must be seen by the later page exactly as without the page ahead.
  struct Case {
    const char* name;
    std::function<void()> between;
    bool addsRow;
  } cases[] = {
      {"a record read",
       [] {
         ASSERT_EQ(DataFileReadKey(kItems, 1, P("A2    "), 0), kStatusOk);
         EXPECT_EQ(Get(kItems, "TEXT"), "second");
       },
       false},
      {"a record written to another file",
       [] {
         ASSERT_EQ(Set(kItems, "CODE", "B9"), kStatusOk);
         ASSERT_EQ(Set(kItems, "TEXT", "written"), kStatusOk);
         ASSERT_EQ(DataFileInsert(kItems), kStatusOk);
       },
       false},
      {"a write to the scanned table", [&] { ASSERT_EQ(sqlExecText(P(added)), kStatusOk); }, true},
      {"a transaction committed",
       [&] {
         ASSERT_EQ(sqlTransBegin(), kStatusOk);
         ASSERT_EQ(sqlExecText(P(added)), kStatusOk);
         ASSERT_EQ(sqlTransCommit(), kStatusOk);
       },
       true},
      {"a transaction rolled back",
       [&] {
         ASSERT_EQ(sqlTransBegin(), kStatusOk);
         ASSERT_EQ(sqlExecText(P(added)), kStatusOk);
         ASSERT_EQ(sqlTransRollback(), kStatusOk);
       },
       false},
      {"a statement of the caller's own on the connection",
       [&] {
         PGconn* conn = sqlCurrentConnection();
         ASSERT_NE(conn, nullptr);
         PGresult* r = PQexec(conn, added.c_str());
         EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
         PQclear(r);
       },
       true},
      {"a second scan to its end",
       [] {
         ASSERT_EQ(Set(kNums, "VAL", ""), kStatusOk);
         std::vector<std::string> vals;
         Status st = DataFileScanNext(kNums, 0, kStrEmpty, kStrEmpty, nullptr);
         for (; st == kStatusOk; st = DataFileScanNext(kNums, kScanAdvance, kStrEmpty, kStrEmpty, nullptr)) {
           vals.push_back(Get(kNums, "VAL"));
         }
         EXPECT_EQ(st, kStatusEndOfFile);
         ASSERT_EQ(vals.size(), 1500u);
         EXPECT_EQ(vals.front(), "1");
         EXPECT_EQ(vals.back(), "1500");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("DELETE FROM dups WHERE \"NOTE\" LIKE 'zz%'");
    admin_->Run("DELETE FROM items WHERE \"CODE\" = 'B9'");
    From("");
    std::vector<std::string> notes;
    Status st = DataFileScanNext(kDups, 0, kStrEmpty, kStrEmpty, nullptr);
    for (; st == kStatusOk; st = DataFileScanNext(kDups, kScanAdvance, kStrEmpty, kStrEmpty, nullptr)) {
      notes.push_back(Get(kDups, "NOTE"));
      if (notes.size() == 300) c.between();
    }
    EXPECT_EQ(st, kStatusEndOfFile);
    EXPECT_EQ(notes, Expected("TRUE"));
    EXPECT_EQ(notes.size(), static_cast<size_t>(kRows + (c.addsRow ? 1 : 0)));
  }
}

// The second page's statement fails on the server (a division by zero on its rows only; the
// planner walks the key's index, so the first page never meets them).
class ScanAheadFailureTest : public ScanDbTest {
 protected:
  void SetUp() override {
    ScanDbTest::SetUp();
    admin_->Run("CREATE INDEX dups_k ON dups (\"GRP\" NULLS FIRST, \"NOTE\" NULLS FIRST, \"AMT\" NULLS FIRST)");
    admin_->Run("ANALYZE dups");
    for (const char* set : {"SET enable_seqscan = off", "SET enable_bitmapscan = off", "SET enable_sort = off"}) {
      ASSERT_EQ(sqlExecText(P(set)), kStatusOk);
    }
    VarSysSetBits(kSysAuxStat, kAuxStatNoSqlConditions, true);
  }
  // Hands out n records (all when 0) under the failing condition: their count, the last status.
  size_t Walk(size_t n, Status* last) {
    size_t got = 0;
    Status st = DataFileScanNext(kDups, 0, P(kFailing), kStrEmpty, nullptr);
    while (st == kStatusOk && ++got != n) st = DataFileScanNext(kDups, kScanAdvance, P(kFailing), kStrEmpty, nullptr);
    *last = st;
    return got;
  }
  static constexpr char kFailing[] = "\"AMT\" / CASE WHEN \"GRP\" >= '0200' THEN 0 ELSE 1 END >= 0";
  const std::string added_ = "INSERT INTO dups VALUES ('0300', 'zz added', 1)";
};

TEST_F(ScanAheadFailureTest, TheFailureIsThePagesWhenTheScanWalksOnToIt) {
  From("");
  Status last = 0;
  // The rows before 0170 are handed out; the page from 0170 on fails as it is asked for.
  EXPECT_EQ(Walk(0, &last), 510u);
  EXPECT_EQ(last, kStatusSqlError);
  EXPECT_EQ(sqlLastState(), "22012");
  EXPECT_EQ(Count(Log(), "LIMIT 1024"), 1u) << Log();
  // The connection goes on.
  ASSERT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  EXPECT_EQ(DataFileReadKey(kItems, 1, P("ZZ    "), 0), kStatusEndOfFile);
}

TEST_F(ScanAheadFailureTest, AnAbandonedScanLeavesNoFailureBehind) {
  // After ten records the scan is given up (closed, or left standing), and work goes on in a
  // transaction that commits: the failed page was never asked for, so nothing failed.
  struct Case {
    const char* name;
    bool scanInsideTransaction;
    bool close;
  } cases[] = {
      {"left standing, then a transaction", false, false},
      {"closed, then a transaction", false, true},
      {"inside the transaction, closed", true, true},
      {"inside the transaction, left standing", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    admin_->Run("DELETE FROM dups WHERE \"NOTE\" LIKE 'zz%'");
    ClearLog();
    From("");
    if (c.scanInsideTransaction) {
      ASSERT_EQ(sqlTransBegin(), kStatusOk);
    }
    Status last = 0;
    EXPECT_EQ(Walk(10, &last), 10u);
    EXPECT_EQ(last, kStatusOk);
    if (c.close) {
      EXPECT_EQ(DataFileClosePage(kDups), kStatusOk);
    }
    if (!c.scanInsideTransaction) {
      ASSERT_EQ(sqlTransBegin(), kStatusOk);
    }
    EXPECT_EQ(sqlExecText(P(added_)), kStatusOk);
    EXPECT_FALSE(sqlTransFailed());
    EXPECT_EQ(sqlTransCommit(), kStatusOk);
    EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM dups WHERE \"NOTE\" = 'zz added'"), "1");
    EXPECT_EQ(sqlLastState(), "");
    EXPECT_EQ(Count(Log(), "LIMIT 1024"), 0u) << Log();
    DataFileClosePage(kDups);
  }
}

}  // namespace
}  // namespace rt
