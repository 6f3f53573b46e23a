// Conditions to SQL against a table of the private cluster: for every condition of a table
// (every operator, patterns, nesting of && and ||, typed values, variables, arithmetic), the
// rows the scan's SQL filter lets through hold every row the 4GL condition accepts; the exact
// selections of set operations give exactly the expected rows; hostile values select nothing.
#include "runtime/data/cond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "datafile_fixture.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"

namespace rt {
namespace {

using dftest::Get;
using dftest::kItems;
using vntest::P;
using vntest::S;

class CondDbTest : public dftest::DataFileDbTest {
 protected:
  void SetUp() override {
    DataFileDbTest::SetUp();
    ExpInit();
    admin_->Run(
        "INSERT INTO items VALUES ('A', 1, 'alpha'), ('AB', NULL, 'x'), ('B', 0, NULL), ('GAR1', -3, 'garlic'),"
        " ('gar2', 5, 'Gar'), ('Z', 100, 'it''s'), ('5%', 2, '50%_'), ('Q\\', 7, 'back\\'), ('C', -1, ''),"
        " ('x''y', 12, 'O''Brien')");
  }
  std::string Sql(const std::string& cond, uint16_t mode, bool* exact) {
    uint16_t m = TmpMark(kTmpCurrent);
    StrPair p = DataFileCondTranslate(kItems, P(cond), mode, exact);
    EXPECT_FALSE(StrIsStatus(p)) << cond << ": " << dftest::Incidents();
    std::string out = StrIsStatus(p) ? std::string() : S(p);
    TmpMark(m);
    return out;
  }
  std::set<std::string> ServerRows(const std::string& sql) {
    std::vector<std::string> rows =
        admin_->Rows("SELECT \"CODE\" FROM items" + (sql.empty() ? std::string() : " WHERE " + sql));
    return std::set<std::string>(rows.begin(), rows.end());
  }
  // Codes (or another field) of the records for which the 4GL condition is true, read by the
  // data-file layer.
  std::set<std::string> LocalRows(const std::string& cond, const char* field = "CODE") {
    std::set<std::string> out;
    EXPECT_EQ(DataFileOpen(kItems, 1), kStatusOk);
    Status st = DataFileMove(kItems, kMoveFirst);
    while (st == kStatusOk) {
      Status c = ExpEvalCond(P(cond));
      EXPECT_LT(c, kStatusCancelled) << cond;
      if (c == kStatusTrue) out.insert(Get(kItems, field));
      st = DataFileMove(kItems, kMoveNext);
    }
    EXPECT_EQ(st, kStatusEndOfFile);
    return out;
  }
};

TEST_F(CondDbTest, TheScanFilterKeepsEveryRowTheConditionAccepts) {
  ASSERT_EQ(ExpExecStmt(P("LIM#=2")), kStatusOk);
  const char* conds[] = {
      "QTY{1}==0", "QTY{1}==5", "QTY{1}>0", "QTY{1}>-2", "QTY{1}<1", "QTY{1}<-2", "QTY{1}>=0", "QTY{1}<=0",
      "QTY{1}<>0", "QTY{1}<>5", "QTY{1}=='5'", "QTY{1}>LIM#*2", "QTY{1}>=-1&&QTY{1}<=5",
      "CODE{1}=='A'", "CODE{1}=='A     '", "CODE{1}==''", "CODE{1}>'B'", "CODE{1}>='B'", "CODE{1}<'B'",
      "CODE{1}<='B     '", "CODE{1}<>'A     '", "CODE{1}<>'A'", "TEXT{1}==''", "TEXT{1}>''",
      "CODE{1}=='GAR*'", "CODE{1}=='ga*'", "TEXT{1}=='*AR*'", "TEXT{1}=='*%_'", "CODE{1}=='Q\\*'",
      "CODE{1}=='A*'||QTY{1}>50", "(CODE{1}=='A*'||QTY{1}>50)&&TEXT{1}<>''",
      "CODE{1}=='B'||CODE{1}=='C'&&QTY{1}<0", "QTY{1}>1&&CODE{1}=='Z'||CODE{1}=='A'",
      "QTY{1}==1@@QTY{1}==1", "QTY{1}==1@QTY{1}>0", "QTY{1}>0&QTY{1}<10",
      "LIM#>0&&CODE{1}=='A'", "LIM#>5||CODE{1}=='A'", "QTY{1}+1>2&&CODE{1}<'Z'", "QTY{1}>QTY{1}-1",
      "CODE{1}=='x''y'", "TEXT{1}==\"O'Brien\"",
  };
  for (const char* cond : conds) {
    bool exact = false;
    const std::string sql = Sql(cond, kCondForScan, &exact);
    const std::set<std::string> server = ServerRows(sql);
    const std::set<std::string> local = LocalRows(cond);
    EXPECT_TRUE(std::includes(server.begin(), server.end(), local.begin(), local.end()))
        << cond << " -> " << sql << ": the filter drops a row the condition accepts";
  }
}

TEST_F(CondDbTest, ExactSelectionsGiveExactlyTheRowsTheConditionAccepts) {
  // Texts compare as the record holds them: padded with blanks to the field's length (CODE 6,
  // TEXT 30), the shorter text first.
  const std::string blank30(30, ' ');
  struct Case {
    std::string cond;
    std::set<std::string> rows;
  } cases[] = {
      {"QTY{1}==0", {"AB", "B"}},
      {"QTY{1}>=5", {"gar2", "Z", "Q\\", "x'y"}},
      {"QTY{1}<0", {"GAR1", "C"}},
      {"QTY{1}<>0&&QTY{1}<5", {"A", "GAR1", "5%", "C"}},
      {"CODE{1}=='gar*'", {"GAR1", "gar2"}},
      {"TEXT{1}=='*%_*'", {"5%"}},
      {"TEXT{1}=='" + blank30 + "'", {"B", "C"}},
      {"TEXT{1}==''", {}},
      {"CODE{1}>'Q'&&CODE{1}<=\"x'y\"", {"Q\\", "Z", "gar2"}},
      {"CODE{1}>'Q'&&CODE{1}<=\"x'y   \"", {"Q\\", "Z", "gar2", "x'y"}},
      {"CODE{1}>'B'", {"GAR1", "gar2", "Z", "Q\\", "C", "x'y", "B"}},
      {"CODE{1}=='A     '||CODE{1}=='B     '&&QTY{1}<1", {"B"}},
      {"CODE{1}=='A'", {}},
      {"TEXT{1}==\"O'Brien" + std::string(23, ' ') + "\"||TEXT{1}==\"it's" + std::string(26, ' ') + "\"",
       {"x'y", "Z"}},
  };
  for (const Case& c : cases) {
    bool exact = false;
    const std::string sql = Sql(c.cond, kCondForSet, &exact);
    EXPECT_TRUE(exact) << c.cond;
    EXPECT_EQ(ServerRows(sql), c.rows) << c.cond << " -> " << sql;
    // The same rows as the 4GL's own evaluation of each record.
    EXPECT_EQ(LocalRows(c.cond), c.rows) << c.cond;
  }
}

TEST_F(CondDbTest, ACountIsTheSameWhetherTheServerOrTheRecordsDecide) {
  // A term the server cannot say (a variable) makes the count go record by record; the text
  // comparison must count the same rows either way.
  ASSERT_EQ(ExpExecStmt(P("Z$='z'")), kStatusOk);
  for (const char* cond : {"CODE{1}>'B'", "CODE{1}<='B'", "CODE{1}>='B     '", "CODE{1}<>'B'", "TEXT{1}>''"}) {
    int64_t server = -1, records = -1;
    ASSERT_EQ(DataFileCount(kItems, 1, kStrEmpty, kStrEmpty, P(cond), &server), kStatusOk) << cond;
    const std::string both = std::string(cond) + "&&Z$=='z'";
    ASSERT_EQ(DataFileCount(kItems, 1, kStrEmpty, kStrEmpty, P(both), &records), kStatusOk) << both;
    EXPECT_EQ(server, records) << cond;
    EXPECT_EQ(server, static_cast<int64_t>(LocalRows(cond).size())) << cond;
  }
}

// QTYs of the records a range scan of the whole file hands out for the condition.
std::set<std::string> ScanRows(const std::string& cond) {
  std::set<std::string> out;
  EXPECT_EQ(DataFileOpen(kItems, 1), kStatusOk);
  Status st = DataFileScanNext(kItems, 0, P(cond), kStrEmpty, nullptr);
  while (st == kStatusOk) {
    out.insert(Get(kItems, "QTY"));
    st = DataFileScanNext(kItems, kScanAdvance, P(cond), kStrEmpty, nullptr);
  }
  EXPECT_EQ(st, kStatusEndOfFile) << cond;
  return out;
}

TEST_F(CondDbTest, TextComparisonsSelectTheSameRowsWhetherTheServerOrTheRecordsDecide) {
  // Texts as a table made elsewhere may hold them: with and without trailing blanks (which the
  // record pads alike), a character below the blank after the text, blank and NULL columns.
  // QTY tells the rows apart. CODE is A6 (the key), TEXT A30.
  admin_->Run("DELETE FROM items");
  admin_->Run("INSERT INTO items VALUES ('AB', 1, 'x'), ('AC', 2, 'x  '), ('AB' || chr(9), 3, 'x' || chr(9)), "
              "('A', 4, NULL), ('ABC', 5, ''), ('B', 6, '   '), ('ab', 7, 'X'), ('AB' || chr(9) || 'C', 8, 'xy'), "
              "('AD', 9, 'AB'), ('AE', 10, 'AB  '), ('AF', 11, 'AB' || chr(9))");
  const char* ops[] = {"==", "<>", "<", "<=", ">", ">="};
  const char* values[] = {"'AB'", "'AB '", "'AB    '", "'AB     '", "'A'", "''", "'AB*'", "'ab*'", "'*B*'"};
  const char* fields[] = {"CODE{1}", "TEXT{1}"};
  std::vector<std::string> conds;
  for (const char* f : fields) {
    for (const char* op : ops) {
      for (const char* v : values) {
        // A "*" is a pattern only after "==".
        if (std::string(v).find('*') != std::string::npos && std::string(op) != "==") continue;
        conds.push_back(std::string(f) + op + v);
      }
    }
  }
  conds.push_back("CODE{1}>='AB'&&TEXT{1}<>'x'");
  conds.push_back("CODE{1}<'AB '||TEXT{1}==''");
  for (const std::string& cond : conds) {
    const std::set<std::string> records = LocalRows(cond, "QTY");
    // The server alone, by the scan's filter and by the selection of a set operation.
    for (uint16_t mode : {kCondForScan, kCondForSet}) {
      bool exact = false;
      const std::string sql = Sql(cond, mode, &exact);
      if (!exact) continue;
      std::vector<std::string> rows =
          admin_->Rows("SELECT \"QTY\" FROM items" + (sql.empty() ? std::string() : " WHERE " + sql));
      EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), records) << cond << " -> " << sql;
    }
    // A scan, whose server filter must keep every row the records accept, and a count.
    EXPECT_EQ(ScanRows(cond), records) << cond;
    int64_t count = -1;
    EXPECT_EQ(DataFileCount(kItems, 1, kStrEmpty, kStrEmpty, P(cond), &count), kStatusOk) << cond;
    EXPECT_EQ(count, static_cast<int64_t>(records.size())) << cond;
  }
}

TEST_F(CondDbTest, HostileValuesCannotChangeTheStatement) {
  const char* values[] = {"x' OR '1'='1", "x'; DELETE FROM items; --", "\\' OR 1=1 --", "A\" OR \"CODE\" <> \"",
                          "') OR ('a'='a"};
  for (const char* v : values) {
    ASSERT_EQ(VarAssign(P("V$"), P(v)), kStatusOk);
    for (const char* cond : {"CODE{1}==V$", "TEXT{1}==V$+'*'", "CODE{1}>=V$&&CODE{1}<=V$"}) {
      bool exact = false;
      const std::string sql = Sql(cond, kCondForSet, &exact);
      EXPECT_TRUE(ServerRows(sql).empty()) << cond << " with " << v << " -> " << sql;
    }
  }
  EXPECT_EQ(admin_->One("SELECT COUNT(*) FROM items"), "10");
}

}  // namespace
}  // namespace rt
