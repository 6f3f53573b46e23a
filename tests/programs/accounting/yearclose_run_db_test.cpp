// The closing of the year as a user runs it: the built accounting program on the demo company,
// its closing screen (COPRO code 03) filled from a replayed command file, or reached from the
// main menu in a terminal. A program killed while it writes the closing entries leaves the
// company as it was, and the next run closes the year; two closings at once close it once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

using Rows = std::vector<std::string>;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";

// The closing screen's fields: the dates, the result account, the three concepts and the gates
// of amortization, stocks, taxes, regularisation, closing and opening.
constexpr char kCloseValues[] =
    "'20261231','20270101','12900000','Regularizacion','Cierre','Apertura',0,0,0,1,1,1";

// A line of 15 December between the bank and a client, with the totals the relation updates
// would have written: the closing of the bank then updates a period record that exists, which a
// session of the test can hold locked.
constexpr char kDecemberLine[] =
    "INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", \"CONCEPT\") "
    "VALUES ('20261215', 50, 1, '57200001', '43000001', 100, 'Cobro');"
    "INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") VALUES "
    "('57200001', '20261201', 100, 0, 1), ('572', '20261201', 100, 0, 1), ('43000001', '20261201', 0, 100, 1), "
    "('430', '20261201', 0, 100, 1);"
    "UPDATE accounts SET \"CUR_PASSIVE\" = \"CUR_PASSIVE\" + 100 WHERE \"CODE\" = '57200001';"
    "UPDATE accounts SET \"CUR_ASSETS\" = \"CUR_ASSETS\" + 100 WHERE \"CODE\" = '43000001'";
constexpr char kBankDecember[] =
    "SELECT * FROM periods WHERE \"ACC.\" = '57200001' AND \"DATE\" = '20261201' FOR UPDATE";

class YearCloseRunTest : public vntest::DemoCompanyTest {
 protected:
  YearCloseRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  static std::string Database() { return "vn_yearcloserun_" + std::to_string(getpid()); }

  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    vntest::PgAdmin(Database()).Run(kDecemberLine);
    dir_.MakeDir("data");
    dir_.Write("data/COPARINI.DAT", "FAPE$='20260101'\r\n");
  }

  std::vector<std::string> Args() const {
    return {kAccounting, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
            "/INPUT=in.txt", "/RUN:'ExpEval 1'"};
  }
  // A run of the closing screen in a home of its own (its folder, command file and answers),
  // started and not waited for; its data folder is the test's.
  using Started = vntest::StartedApp;
  Started Start(const std::string& name,
                const std::string& input = std::string("AcceptRun COPRO,03,64,18\n") + kCloseValues + "\n") {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    // Every run's data folder (beside its working folder) is the company's one.
    if (!std::filesystem::exists(home + "/data")) std::filesystem::create_directory_symlink(dir_ / "data", home + "/data");
    dir_.Write(name + "/work/in.txt", input);
    dir_.Write(name + "/script.txt", "OK\nOK\nOK\n");
    return vntest::StartHeadless(Args(), home, home + "/script.txt");
  }
  static vntest::AppRunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, 120000);
  }
  // Waits until n sessions of the company database wait for a lock.
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, 30000);
  }
  // The three tables whole, and the initial-parameter file.
  Rows Company() {
    vntest::PgAdmin db(Database());
    Rows all;
    for (const char* table : {"entries", "periods", "accounts"}) {
      Rows rows = db.Rows(std::string("SELECT t::text FROM ") + table + " t ORDER BY 1");
      all.insert(all.end(), rows.begin(), rows.end());
    }
    all.push_back(vntest::ReadFile(dir_ / "data/COPARINI.DAT"));
    return all;
  }
  std::string Closings() {
    return vntest::PgAdmin(Database()).One(
        "SELECT count(*) FILTER (WHERE \"TYPE\" = 'CIE') || '/' || count(*) FILTER (WHERE \"TYPE\" = 'APE') FROM "
        "entries");
  }
};

// The closing screen run whole: the final message says it is done, the lines are there and
// the new fiscal start is in the initial-parameter file.
TEST_F(YearCloseRunTest, TheClosingScreenClosesTheYear) {
  Started run = Start("a");
  vntest::AppRunResult r = Finish(run);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Proceso Completado Satisfactoriamente"), std::string::npos) << r.errors;
  EXPECT_NE(Closings(), "0/0");
  EXPECT_NE(vntest::ReadFile(dir_ / "data/COPARINI.DAT").find("FAPE$='20270101'"), std::string::npos);
}

// The program killed while it waits, in the closing entries, for a period record a session of
// the test holds: nothing of the closing stays. The next run closes the year; one more is
// refused and writes nothing.
TEST_F(YearCloseRunTest, AProgramKilledDuringTheClosingEntriesLeavesTheCompanyAsItWas) {
  const Rows company = Company();
  {
    vntest::PgAdmin lock(Database());
    lock.Run("BEGIN");
    lock.Run(kBankDecember);
    Started run = Start("a");
    ASSERT_TRUE(WaitBlocked(1)) << "the closing reaches the bank's December";
    // The regularisation went before, in the same piece of work: the server holds its lines.
    EXPECT_EQ(run.proc.Kill(SIGKILL), 0);
    vntest::AppRunResult r = Finish(run);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    lock.Run("COMMIT");
  }
  EXPECT_EQ(Company(), company);

  Started again = Start("b");
  vntest::AppRunResult r = Finish(again);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Proceso Completado Satisfactoriamente"), std::string::npos) << r.errors;
  const std::string closed = Closings();
  EXPECT_NE(closed, "0/0");
  EXPECT_NE(vntest::ReadFile(dir_ / "data/COPARINI.DAT").find("FAPE$='20270101'"), std::string::npos);

  // The initial-parameter file put back as a user might restore it: the year is still closed.
  dir_.Write("data/COPARINI.DAT", "FAPE$='20260101'\r\n");
  const Rows before = Company();
  Started third = Start("c");
  r = Finish(third);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("20261231 99999/1"), std::string::npos) << "the box names the closing lines: " << r.errors;
  EXPECT_EQ(Company(), before);
}

// Rounds of two closings started at once, one of them waiting for the other's tables: one
// closes the year, the other finds its lines and is refused; nothing is doubled or lost. Then
// the reopening (COPRO code 04) gives back the company for the next round.
TEST_F(YearCloseRunTest, TwoClosingsAtOnceCloseTheYearOnce) {
  const Rows company = Company();
  int closedRuns = 0, refused = 0;
  for (int round = 0; round < 4; ++round) {
    Started a = Start("a");
    Started b = Start("b");
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      if (r.errors.find("Proceso Completado Satisfactoriamente") != std::string::npos) {
        ++closedRuns;
      } else {
        EXPECT_NE(r.errors.find("99999/1"), std::string::npos) << r.errors;
        ++refused;
      }
    }
    ASSERT_EQ(closedRuns, round + 1) << "round " << round;
    const std::string once = Closings();
    vntest::PgAdmin db(Database());
    EXPECT_EQ(db.One("SELECT count(*) FROM entries WHERE \"TYPE\" = 'CIE'"),
              db.One("SELECT count(DISTINCT \"ASSET_ACC\") FROM entries WHERE \"TYPE\" = 'CIE'"))
        << "one closing line an account";
    Started reopening = Start("u", "AcceptRun COPRO,04,64,10\n'20261231'\n");
    vntest::AppRunResult undo = Finish(reopening);
    EXPECT_EQ(undo.exitCode, 0) << undo.errors;
    ASSERT_EQ(Company(), company) << "round " << round << " (" << once << ")";
  }
  std::printf("closing pairs: %d closed, %d refused\n", closedRuns, refused);
}

// An expense account made in the accounts window, and one stored without a type (as accounts
// made there were stored before the window set it), each with a November line and the monthly
// records its relation updates write (the type taken from the account): the closing, run
// without the regularisation, closes both and the opening of the new year leaves them out, as
// it leaves out every expense and income account. The year's expenses stay in their year.
TEST_F(YearCloseRunTest, NewExpenseAccountsAreClosedAndNotOpenedInTheNewYear) {
  const std::string home = dir_ / "accounts";
  std::filesystem::create_directories(home + "/work");
  dir_.Write("accounts/script.txt", "CLICK 3001\nTEXT 62300000\nKEY TAB\nTEXT Reparaciones\nKEY TAB\nKEY ESC\n");
  Started window = vntest::StartHeadless({kAccounting, "/HOST=" + host_, "/DATABASE='" + Database() + "'",
                                          "/USER='postgres'", "/DPATH=" + kApp, "/RUN:'MantMain COACC;Cuentas,1'"},
                                         home, home + "/script.txt");
  vntest::AppRunResult made = Finish(window);
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  vntest::PgAdmin db(Database());
  ASSERT_EQ(db.One("SELECT count(*) FROM accounts WHERE \"CODE\" = '62300000'"), "1");
  db.Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\", \"CUR_PASSIVE\", \"CUR_ASSETS\") "
         "VALUES ('62400000', 'Transportes', NULL, 0, 0)");
  int entry = 51;
  for (const std::string account : {"62300000", "62400000"}) {
    const std::string group = account.substr(0, 3);
    db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
           "\"CONCEPT\") VALUES ('20261110', " + std::to_string(entry++) + ", 1, '" + account +
           "', '57200001', 250, 'Gasto');"
           "INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") VALUES "
           "('" + account + "', '20261101', 250, 0, (SELECT \"ACC_ID\" FROM accounts WHERE \"CODE\" = '" + account +
           "')), ('" + group + "', '20261101', 250, 0, (SELECT MAX(\"ACC_ID\") FROM accounts WHERE "
           "SUBSTR(\"CODE\", 1, 3) = '" + group + "'));"
           "UPDATE accounts SET \"CUR_PASSIVE\" = \"CUR_PASSIVE\" + 250 WHERE \"CODE\" = '" + account + "'");
  }
  // The window stored the type, and the monthly records carry it.
  EXPECT_EQ(db.Rows("SELECT \"ACC.\" || ' ' || COALESCE(\"ACC_ID\"::text, '<null>') FROM periods "
                    "WHERE \"ACC.\" IN ('62300000', '623', '62400000', '624') ORDER BY 1"),
            (Rows{"623 60", "62300000 60", "624 <null>", "62400000 <null>"}));
  // The bank's side of both lines.
  db.Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") VALUES "
         "('57200001', '20261101', 0, 500, 1), ('572', '20261101', 0, 500, 1);"
         "UPDATE accounts SET \"CUR_ASSETS\" = \"CUR_ASSETS\" + 500 WHERE \"CODE\" = '57200001'");
  Started run = Start("a", "AcceptRun COPRO,03,64,18\n'20261231','20270101','12900000','Regularizacion','Cierre',"
                           "'Apertura',0,0,0,0,1,1\n");
  vntest::AppRunResult r = Finish(run);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Proceso Completado Satisfactoriamente"), std::string::npos) << r.errors;
  // The lines of the closing and of the opening that name the accounts: "type date account
  // debit credit".
  EXPECT_EQ(db.Rows("SELECT \"TYPE\" || ' ' || \"DATE\" || ' ' || a || ' ' || "
                    "CASE WHEN \"PASS_ACC\" = a THEN \"AMOUNT\"::text ELSE '-' END || ' ' || "
                    "CASE WHEN \"ASSET_ACC\" = a THEN \"AMOUNT\"::text ELSE '-' END "
                    "FROM entries, unnest(ARRAY['62300000', '62400000']) a "
                    "WHERE \"TYPE\" IN ('CIE', 'APE') AND a IN (\"PASS_ACC\", \"ASSET_ACC\") ORDER BY 1"),
            (Rows{"CIE 20261231 62300000 - 250.00", "CIE 20261231 62400000 - 250.00"}));
  // The bank, a balance account, is opened in the new year.
  EXPECT_EQ(db.One("SELECT count(*) FROM entries WHERE \"TYPE\" = 'APE' AND \"PASS_ACC\" = '57200001'"), "1");
}

// In a terminal --------------------------------------------------------------------------------------

class YearCloseTerminalTest : public vntest::TmuxTest<YearCloseRunTest> {
 protected:
  void SetUp() override {
    YearCloseRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<YearCloseRunTest>::SetUp();
  }
  void TearDown() override {
    vntest::TmuxTest<YearCloseRunTest>::TearDown();
    YearCloseRunTest::TearDown();
  }
};

// Listados > Cierre del ejercicio: the screen and its fields typed; while a session of the test
// holds the bank's December the popup shows the closing entries' step, and once it lets go the
// final message is read and answered.
TEST_F(YearCloseTerminalTest, TheClosingFromTheMenuShowsItsStepsAndItsEnd) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Cierre del ejercicio")) << Pane();
  Keys({"c"});
  ASSERT_TRUE(WaitFor("Concepto de apertura")) << Pane();
  SettledPane();
  vntest::PgAdmin lock(Database());
  lock.Run("BEGIN");
  lock.Run(kBankDecember);
  for (const char* value : {"20261231", "20270101", "12900000", "Regularizacion", "Cierre", "Apertura", "0", "0", "0",
                            "1", "1", "1"}) {
    Type(value);
    Keys({"Tab"});
  }
  ASSERT_TRUE(WaitFor("Step#6. Close Year")) << Pane();
  ASSERT_TRUE(WaitBlocked(1));
  lock.Run("COMMIT");
  ASSERT_TRUE(WaitFor("Proceso Completado Satisfactoriamente")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Proceso Completado Satisfactoriamente")) << Pane();
  EXPECT_NE(Closings(), "0/0");
  EXPECT_NE(vntest::ReadFile(dir_ / "data/COPARINI.DAT").find("FAPE$='20270101'"), std::string::npos);
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"s"});
  SettledPane();
  Keys({"Enter"});
  EXPECT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
