// The balance engine against a company database of the private server built from the sample
// dictionary: balances of accounts by period and kind through AcGetBalance called from
// expressions, checked against sums worked out by hand and against the test's own SELECTs.
// The period records deliberately differ from the sums of the lines, so that a whole month read
// from lines (or a partial month read from period records) shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "programs/accounting/acbalance.h"
#include "programs/accounting/acshell.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/number.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile_fixture.h"

namespace {

using rt::Status;
using rt::dftest::Admin;
using vntest::P;
using vntest::S;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

class AcBalanceDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    rt::ExpInit();
    rt::DataFileDoorsInstall();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    char folder[] = "/tmp/acbalanceXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("TEMP", folder_.c_str(), 1);  // the build's incidents file
    db_ = "vn_acbal_" + std::to_string(getpid());
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), rt::kStatusOk);
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    ASSERT_EQ(rt::DictFileCount(), 12);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_TRUE(rt::VarAccumEnsure(P("_#(")));
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    ASSERT_EQ(rt::FnCode(P("AcGetBalance")), 39) << "the code its registration order gives it";
    admin_ = std::make_unique<Admin>(db_);
    Fill();
    Set("FAPE$='20240101'");
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::sqlDisconnectAll();
    admin_.reset();
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    std::system(("rm -rf " + folder_).c_str());
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }

  // Accounts, entry lines (one amount from a passive to an asset account) and period records.
  void Fill() {
    admin_->Run(
        "INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\") VALUES ('43000001', 'Cliente uno', 1), "
        "('43000002', 'Cliente dos', 1), ('57200001', 'Banco', 1), ('70000001', 'Ventas', 70), "
        "('60000009', 'Sin apuntes', 60)");
    admin_->Run(
        "INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\") VALUES "
        "('20231231', 9, 1, 'A', '43000001', '70000001', 500.00),"
        "('20240110', 1, 1, 'A', '43000001', '70000001', 100.00),"
        "('20240215', 2, 1, 'A', '57200001', '43000001', 40.00),"
        "('20240305', 3, 1, 'A', '43000001', '70000001', 25.50),"
        "('20240320', 4, 1, 'A', '57200001', '43000001', 10.00),"
        "('20240331', 5, 1, 'A', '43000001', '70000001', 7.00),"
        "('20240401', 6, 1, 'A', '43000001', '70000001', 3.00),"
        "('20240410', 10, 1, 'A', '43000001', '43000001', 2.00),"
        "('20240410', 12, 1, 'A', '43000001', '70000001', 4.00),"
        "('20240412', 11, 1, 'A', '43000002', '70000001', 9.00),"
        "('20240415', 7, 1, 'A', '57200001', '43000001', 11.00),"
        "('20240416', 8, 1, 'A', '43000001', '70000001', 1000.00)");
    admin_->Run(
        "INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") VALUES "
        "('43000001', '20231201', 16000.00, 16.00, 1),"
        "('43000001', '20240101', 1000.00, 1.00, 1),"
        "('43000001', '20240201', 2000.00, 2.00, 1),"
        "('43000001', '20240301', 4000.00, 4.00, 1),"
        "('43000001', '20240401', 8000.00, 8.00, 1),"
        "('43000002', '20240201', 300.00, 30.00, 1),"
        "('430', '20240101', 1100.00, 11.00, 1),"
        "('430', '20240201', 2200.00, 22.00, 1),"
        "('430', '20240301', 4400.00, 44.00, 1),"
        "('431', '20240201', 50.00, 5.00, 1),"
        "('572', '20240201', 70.00, 7.00, 1),"
        "('700', '20240301', 90.00, 9.00, 70),"
        "('57200001', '20240331', 60.00, 6.00, 1)");  // dated on the last day of its month
  }

  static void Set(const std::string& statement) {
    ASSERT_EQ(rt::ExpExecStmt(P(statement)), rt::kStatusOk) << statement;
  }
  static int64_t Num(const std::string& text) { return rt::NumFromText(P(text)); }
  static int64_t Accum(int16_t n) {
    int64_t v = 0;
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(rt::VarArrayGet(P("_#("), 1, &n), rt::kStatusOk);
    v = vntest::TopNumber();
    rt::TmpMark(m);
    return v;
  }
  static void SetAccum(const char* first, const char* second) {
    ASSERT_EQ(rt::VarArraySet(P("_#("), 1, Num(first)), rt::kStatusOk);
    ASSERT_EQ(rt::VarArraySet(P("_#("), 2, Num(second)), rt::kStatusOk);
  }

  struct Call {
    Status status;
    int64_t total;
    bool pushed;
  };
  // Evaluates an expression that calls the native; the argument stack must have its old depth.
  static Call Eval(const std::string& expr) {
    const uint16_t depth = rt::DynStrCount(rt::kSlotArgs);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Call c{rt::ExpEvaluate(P(expr)), 0, false};
    if (c.status == rt::kExpNumber) {
      c.pushed = true;
      c.total = vntest::TopNumber();
    }
    rt::TmpMark(m);
    EXPECT_EQ(rt::DynStrCount(rt::kSlotArgs), depth) << expr;
    return c;
  }
  // The passive and asset sums of an account from the test's own SELECTs: period records of
  // months m1..m2 of accounts whose code is exactly width long and begins with the account,
  // plus the lines of the line pieces.
  std::pair<int64_t, int64_t> Expected(const std::string& account, const std::string& m1, const std::string& m2,
                                       const std::vector<std::pair<std::string, std::string>>& lineRanges) {
    const size_t width = account.size() <= 3 ? 3 : 8;
    std::string p = admin_->One(
        "SELECT coalesce(sum(\"P_EXPIRED\"), 0) || '|' || coalesce(sum(\"A_EXPIRED\"), 0) FROM periods WHERE "
        "length(rtrim(\"ACC.\")) = " + std::to_string(width) + " AND \"ACC.\" LIKE '" + account + "%' AND \"DATE\" "
        "BETWEEN '" + m1 + "' AND '" + m2 + "'");
    int64_t first = Num(p.substr(0, p.find('|'))), second = Num(p.substr(p.find('|') + 1));
    for (const auto& [low, high] : lineRanges) {
      const std::string range = " AND \"DATE\" BETWEEN '" + low + "' AND '" + high + "'";
      first += Num(admin_->One("SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"PASS_ACC\" = '" + account +
                               "'" + range));
      second += Num(admin_->One("SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"ASSET_ACC\" = '" + account +
                                "'" + range));
    }
    return {first, second};
  }

  std::string host_, db_, folder_;
  std::unique_ptr<Admin> admin_;
  uint16_t mark_ = 0;
};

// From the fiscal start (1 January) to 15 April: period records of January to March (7000 and
// 7) and the lines of 1 to 15 April: passive 3 + 2 + 4, asset 11 + 2 (the line of 10 April has
// the account on both sides and counts on both).
TEST_F(AcBalanceDbTest, BalanceByKindFromPeriodRecordsAndLines) {
  const int64_t first = Num("7009"), second = Num("20");
  const auto [selFirst, selSecond] = Expected("43000001", "20240101", "20240331", {{"20240401", "20240415"}});
  ASSERT_EQ(selFirst, first);
  ASSERT_EQ(selSecond, second);
  const int64_t totals[] = {first - second, second - first, first - second, 0, first, second};
  for (int kind = 1; kind <= 6; ++kind) {
    SetAccum("-1", "-1");
    Call c = Eval("AcGetBalance('43000001';'20240415';'';" + std::to_string(kind) + ")");
    ASSERT_EQ(c.status, rt::kExpNumber) << kind;
    EXPECT_EQ(c.total, totals[kind - 1]) << "kind " << kind;
    EXPECT_EQ(Accum(1), first);
    EXPECT_EQ(Accum(2), second);
  }
  // Without a kind, or with kind 0: kind 1.
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240415')").total, first - second);
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240415';'';0)").total, first - second);
  // Sales have only the asset side (April's lines 3 + 4 + 9): kind 3 adds nothing, kind 4 does.
  EXPECT_EQ(Eval("AcGetBalance('70000001';'20240415';'';3)").total, 0);
  EXPECT_EQ(Eval("AcGetBalance('70000001';'20240415';'';4)").total, Num("16"));
}

TEST_F(AcBalanceDbTest, PiecesOfARangeTakeLinesOrPeriodRecords) {
  struct Case {
    const char *from, *to;
    const char *first, *second;  // worked out by hand from the fixture
  };
  const Case cases[] = {
      {"20240301", "20240331", "4000", "4"},     // the March record only, none of its lines
      {"20240305", "20240320", "25.5", "10"},    // lines of 5 to 20 March, once
      {"20240305", "20240331", "32.5", "10"},    // lines to the month's end, the 31st included
      {"20240115", "20240310", "2025.5", "2"},   // lines, February's record, lines
      {"20231215", "20240110", "600", "0"},      // across the year: lines of both months
      {"20240101", "20240415", "7009", "20"},
      {"20240416", "20240416", "1000", "0"},
  };
  for (const Case& c : cases) {
    Call call = Eval(std::string("AcGetBalance('43000001';'") + c.to + "';'';5;'" + c.from + "')");
    ASSERT_EQ(call.status, rt::kExpNumber);
    EXPECT_EQ(Accum(1), Num(c.first)) << c.from << ".." << c.to;
    EXPECT_EQ(Accum(2), Num(c.second)) << c.from << ".." << c.to;
    EXPECT_EQ(call.total, Num(c.first));
  }
}

TEST_F(AcBalanceDbTest, FiscalStartComesFromFapeAndMovesBackAcrossYears) {
  Set("FAPE$='20250101'");
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240415';'';5)").total, Num("7009")) << "from 1 January 2024";
  // The last day of 2023 belongs to the fiscal year 2023: December's record, no lines.
  Set("FAPE$='20240101'");
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20231231';'';5)").total, Num("16000"));
  EXPECT_EQ(Accum(2), Num("16"));
}

TEST_F(AcBalanceDbTest, ShortAndPartialAccountsSumTheirGroupsOrAccounts) {
  // Two characters: the 3-character groups 430 and 431, none of the full accounts or lines.
  EXPECT_EQ(Eval("AcGetBalance('43';'20240415';'';5)").total, Num("7750"));
  EXPECT_EQ(Accum(2), Num("82"));
  auto sel = Expected("43", "20240101", "20240331", {});
  EXPECT_EQ(sel.first, Num("7750"));
  // Five characters: the full accounts beginning with them.
  EXPECT_EQ(Eval("AcGetBalance('43000';'20240415';'';5)").total, Num("7300"));
  EXPECT_EQ(Accum(2), Num("37"));
  sel = Expected("43000", "20240101", "20240331", {});
  EXPECT_EQ(sel.first, Num("7300"));
  // A group record's account-type filter of AcPeriodSum: 0 takes types below 50, n type n.
  auto sum = [](const char* account, uint16_t filter) {
    return ac::AcPeriodSum(P(account), P("20240101"), P("20241231"), filter);
  };
  EXPECT_EQ(sum("7", ac::kAcNoTypeFilter).first, Num("90"));
  EXPECT_EQ(sum("7", 0).first, 0);
  EXPECT_EQ(sum("7", 70).first, Num("90"));
  EXPECT_EQ(sum("43", 70).first, 0);
}

TEST_F(AcBalanceDbTest, AccountWithoutEntriesHasAZeroBalance) {
  SetAccum("5", "5");
  Call c = Eval("AcGetBalance('60000009';'20241231')");
  ASSERT_EQ(c.status, rt::kExpNumber) << rt::dftest::Incidents();
  EXPECT_TRUE(c.pushed);
  EXPECT_EQ(c.total, 0);
  EXPECT_EQ(Accum(1), 0);
  EXPECT_EQ(Accum(2), 0);
}

// A period record dated on the 31st of the month before a 30-day month is a whole month's.
TEST_F(AcBalanceDbTest, MonthEndRecordCountsForARangeEndingInTheNextMonth) {
  EXPECT_EQ(Eval("AcGetBalance('57200001';'20240415';'';5)").total, Num("71")) << "60 of March and 11 of April";
  EXPECT_EQ(Accum(2), Num("6"));
}

TEST_F(AcBalanceDbTest, KeySuffixEndsTheLinesOfTheLastDay) {
  // 10 April holds entries 10 (2 on both sides) and 12 (4 passive).
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240410';'';5;'20240410')").total, Num("6"));
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240410';'00010';5;'20240410')").total, Num("2"));
  EXPECT_EQ(Accum(2), Num("2"));
}

TEST_F(AcBalanceDbTest, AccountTextEntersTheQueryAsOneLiteral) {
  Call c = Eval("AcGetBalance(\"43000001' OR '1'='1\";'20240415';'';5)");
  ASSERT_EQ(c.status, rt::kExpNumber);
  EXPECT_EQ(c.total, 0);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM entries"), "12");
}

TEST_F(AcBalanceDbTest, FailuresGiveTheirStatusAndNoResult) {
  SetAccum("5", "5");
  // A kind outside 1 to 6.
  Call c = Eval("AcGetBalance('43000001';'20240415';'';7)");
  EXPECT_EQ(c.status, rt::kStatusDataError);
  EXPECT_EQ(Accum(1), Num("5")) << "nothing stored";
  // Argument counts and types.
  EXPECT_EQ(Eval("AcGetBalance()").status, rt::kStatusSyntaxError);
  EXPECT_EQ(Eval("AcGetBalance('a';'b';'c';1;'d';'e')").status, rt::kStatusSyntaxError);
  EXPECT_EQ(Eval("AcGetBalance(1;'20240415')").status, rt::kStatusIncompatibleTypes);
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240415';'';'x')").status, rt::kStatusIncompatibleTypes);
  // A read that fails ends the sum with its status.
  admin_->Run("ALTER TABLE periods RENAME TO periods_gone");
  const ac::AcBalance s = ac::AcBalanceSum(P("43000001"), P("20240101"), P("20240415"), P(""), ac::kAcNoTypeFilter);
  EXPECT_EQ(s.status, rt::kStatusSqlError);
  c = Eval("AcGetBalance('43000001';'20240415')");
  EXPECT_EQ(c.status, rt::kStatusSqlError);
  EXPECT_EQ(Accum(1), Num("5"));
  // Lines alone still read.
  EXPECT_EQ(Eval("AcGetBalance('43000001';'20240320';'';5;'20240305')").total, Num("25.5"));
}

TEST_F(AcBalanceDbTest, MissingAccumulatorGives149) {
  ASSERT_EQ(rt::VarArrayFreeAll(), rt::kStatusOk);
  Call c = Eval("AcGetBalance('43000001';'20240415')");
  EXPECT_FALSE(c.pushed);
  EXPECT_EQ(c.status, rt::kStatusDimStructError);
}

}  // namespace
