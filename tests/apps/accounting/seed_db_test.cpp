// The demo company's data, loaded as the demo loads it: the company made by the
// application-control program's company creation, then the data script run over it. What the
// server then holds is checked with the test's own SELECTs: the chart of accounts, the company
// record, the entries, and the account totals and monthly period records that must agree with
// the entries (some worked out by hand).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kAppControl = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kSeed = std::string(VN_SOURCE_DIR) + "/scripts/demo-seed";
const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kBalances = std::string(VN_FIXTURES_DIR) + "/accounting/seed_balance.prc";

using Rows = std::vector<std::string>;

class DemoSeedTest : public vntest::AppRunTest {
 protected:
  DemoSeedTest() : AppRunTest(kAppControl) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    vntest::AppRunResult made =
        RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    vntest::AppRunResult seeded = Seed();
    ASSERT_EQ(seeded.exitCode, 0) << seeded.errors;
  }
  void TearDown() override { Drop(); }

  static std::string Database() { return "vn_seed_" + std::to_string(getpid()); }
  static void Drop() {
    vntest::PgAdmin::DropDatabase(Database());
  }
  vntest::AppRunResult Seed() { return vntest::RunHeadless({kSeed, host_, Database()}, dir_); }
};

TEST_F(DemoSeedTest, TheChartOfAccountsAndTheCompanyAreThere) {
  vntest::PgAdmin db(Database(), "WIN1252");
  EXPECT_GE(std::stoi(db.One("SELECT count(*) FROM accounts")), 30);
  EXPECT_EQ(db.Rows("SELECT \"CODE\" FROM accounts WHERE \"CODE\" !~ '^[0-9]{8}$'"), Rows{});
  // The names arrive as the characters they are, not as the bytes of another encoding.
  EXPECT_EQ(db.Rows("SELECT rtrim(\"NAME\") FROM accounts WHERE \"CODE\" IN ('40000002', '64000000') ORDER BY 1"),
            (Rows{"Papeler\xED" "a Mu\xF1oz", "Sueldos y salarios"}));
  EXPECT_EQ(db.Rows("SELECT \"ID\", \"FISCAL_START\", \"PREFIX.1\" FROM company"), Rows{"1|20260101|430"});
  // Every account that a small table names exists.
  EXPECT_EQ(db.Rows("SELECT \"ACCOUNT\" FROM vatrates WHERE \"ACCOUNT\" NOT IN (SELECT \"CODE\" FROM accounts) "
                    "UNION ALL SELECT \"ACCOUNT\" FROM banks WHERE \"ACCOUNT\" NOT IN (SELECT \"CODE\" FROM accounts) "
                    "UNION ALL SELECT \"PASS_ACC\" FROM operations WHERE \"PASS_ACC\" NOT IN (SELECT \"CODE\" FROM accounts) "
                    "UNION ALL SELECT \"ASSET_ACC\" FROM operations WHERE \"ASSET_ACC\" NOT IN (SELECT \"CODE\" FROM accounts)"),
            Rows{});
  EXPECT_EQ(db.Rows("SELECT \"VAT_CODE\" FROM operations WHERE \"VAT_CODE\" NOT IN (SELECT \"CODE\" FROM vatrates)"),
            Rows{});
  for (const char* table : {"concepts", "operations", "vatrates", "banks"}) {
    EXPECT_NE(db.One(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
}

TEST_F(DemoSeedTest, EntriesAreOfTheFiscalYearAndNameExistingAccounts) {
  vntest::PgAdmin db(Database());
  EXPECT_GE(std::stoi(db.One("SELECT count(*) FROM entries")), 10);
  EXPECT_EQ(db.Rows("SELECT \"DATE\" FROM entries WHERE \"DATE\" < '20260101' OR \"DATE\" > '20261231'"), Rows{});
  EXPECT_EQ(db.Rows("SELECT \"PASS_ACC\" FROM entries WHERE \"PASS_ACC\" NOT IN (SELECT \"CODE\" FROM accounts) "
                    "UNION ALL SELECT \"ASSET_ACC\" FROM entries WHERE \"ASSET_ACC\" NOT IN (SELECT \"CODE\" FROM accounts)"),
            Rows{});
  // Debits and credits of the whole year are equal.
  EXPECT_EQ(db.One("SELECT (SELECT sum(\"AMOUNT\") FROM entries WHERE \"PASS_ACC\" IS NOT NULL) = "
                   "(SELECT sum(\"AMOUNT\") FROM entries WHERE \"ASSET_ACC\" IS NOT NULL)"),
            "t");
}

TEST_F(DemoSeedTest, AccountTotalsAgreeWithTheEntries) {
  vntest::PgAdmin db(Database());
  // Every account against the sums of its lines.
  EXPECT_EQ(db.Rows("SELECT a.\"CODE\" FROM accounts a WHERE a.\"CUR_PASSIVE\" <> "
                    "(SELECT coalesce(sum(e.\"AMOUNT\"), 0) FROM entries e WHERE e.\"PASS_ACC\" = a.\"CODE\") "
                    "OR a.\"CUR_ASSETS\" <> "
                    "(SELECT coalesce(sum(e.\"AMOUNT\"), 0) FROM entries e WHERE e.\"ASSET_ACC\" = a.\"CODE\")"),
            Rows{});
  // Worked out by hand: the bank took the capital and a collection and paid six times; the
  // first client and supplier are settled; an account without lines stays at zero.
  EXPECT_EQ(db.Rows("SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts "
                    "WHERE \"CODE\" IN ('57200001', '43000001', '40000001', '70000000', '11200000') ORDER BY 1"),
            (Rows{"11200000|0.00|0.00", "40000001|2420.00|2420.00", "43000001|1815.00|1815.00",
                  "57200001|31815.00|6200.50", "70000000|0.00|2400.00"}));
}

TEST_F(DemoSeedTest, PeriodRecordsHoldEachMonthOfEachAccountAndGroup) {
  vntest::PgAdmin db(Database());
  // The sums of one side of the lines of a month, per account and per 3-digit group.
  const std::string sides =
      "SELECT \"PASS_ACC\" AS acc, substr(\"DATE\", 1, 6) AS month, \"AMOUNT\" AS debit, 0 AS credit FROM entries "
      "WHERE \"PASS_ACC\" IS NOT NULL UNION ALL "
      "SELECT \"ASSET_ACC\", substr(\"DATE\", 1, 6), 0, \"AMOUNT\" FROM entries WHERE \"ASSET_ACC\" IS NOT NULL";
  const std::string expected = "SELECT acc AS code, month || '01' AS date, sum(debit) AS debit, sum(credit) AS credit "
                               "FROM (" + sides + ") s GROUP BY 1, 2 UNION ALL "
                               "SELECT substr(acc, 1, 3), month || '01', sum(debit), sum(credit) "
                               "FROM (" + sides + ") s GROUP BY 1, 2";
  const std::string stored = "SELECT rtrim(\"ACC.\"), \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\" FROM periods";
  EXPECT_EQ(db.Rows("(" + stored + ") EXCEPT (" + expected + ")"), Rows{});
  EXPECT_EQ(db.Rows("(" + expected + ") EXCEPT (" + stored + ")"), Rows{});
  // By hand: the bank in March (a transfer to the cash box and a fee), and its group in February
  // (a collection in; rent with its VAT and a payroll out).
  EXPECT_EQ(db.Rows("SELECT rtrim(\"ACC.\"), \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\" FROM periods "
                    "WHERE (\"ACC.\" = '57200001' AND \"DATE\" = '20260301') OR (\"ACC.\" = '572' AND \"DATE\" = '20260201') "
                    "ORDER BY 1"),
            (Rows{"572|20260201|1815.00|3468.00", "57200001|20260301|0.00|312.50"}));
  // A group record carries the account type of its accounts.
  EXPECT_EQ(db.One("SELECT \"ACC_ID\" FROM periods WHERE \"ACC.\" = '700' AND \"DATE\" = '20260101'"), "70");
}

// The program's balance engine reads whole months from the period records and the rest from the
// lines: its balances (written by a procedure, one "account|date|balance;" each) must be those
// of the lines alone, for accounts and for groups.
TEST_F(DemoSeedTest, TheProgramsBalancesAreThoseOfTheLines) {
  vntest::AppRunResult r = vntest::RunHeadless(
      {kAccounting, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
       "/RUN:'PrcExec " + kBalances + "'"},
      dir_);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  vntest::PgAdmin db(Database());
  std::stringstream written(vntest::ReadFile(Work("balances.txt")));
  std::string item;
  size_t checked = 0;
  while (std::getline(written, item, ';')) {
    SCOPED_TRACE(item);
    const size_t bar1 = item.find('|'), bar2 = item.rfind('|');
    ASSERT_NE(bar1, bar2);
    const std::string account = item.substr(0, bar1), date = item.substr(bar1 + 1, bar2 - bar1 - 1);
    auto on = [&](const char* column) { return "CASE WHEN substr(\"" + std::string(column) + "\", 1, " +
                                               std::to_string(account.size()) + ") = '" + account +
                                               "' THEN \"AMOUNT\" ELSE 0 END"; };
    const std::string lines = db.One("SELECT coalesce(sum(" + on("PASS_ACC") + " - " + on("ASSET_ACC") +
                                     "), 0) FROM entries WHERE \"DATE\" BETWEEN '20260101' AND '" + date + "'");
    EXPECT_DOUBLE_EQ(std::stod(item.substr(bar2 + 1)), std::stod(lines));
    ++checked;
  }
  EXPECT_EQ(checked, vntest::Count(vntest::ReadFile(kBalances), "AcGetBalance(")) << "a balance was not written";
}

TEST_F(DemoSeedTest, ASecondLoadIsRefusedAndChangesNothing) {
  vntest::PgAdmin db(Database());
  const std::string totals =
      "SELECT (SELECT count(*) FROM accounts) || '/' || (SELECT count(*) FROM entries) || '/' || "
      "(SELECT count(*) FROM periods) || '/' || (SELECT sum(\"CUR_PASSIVE\") FROM accounts)";
  const std::string before = db.One(totals);
  vntest::AppRunResult again = Seed();
  EXPECT_NE(again.exitCode, 0) << again.errors;
  EXPECT_EQ(db.One(totals), before);
}

}  // namespace
