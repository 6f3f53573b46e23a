// Balance rebuilding and entry renumbering on the demo company (its data as the demo loads
// it), run inside the test with the screen parameters the sample screens give: a period record
// corrupted by hand comes back, a rebuild that the server refuses half-way leaves every period
// record and account total as it was, and a renumbering keeps the registry's rows in step with
// the entries, or changes nothing at all when it fails. Every figure is checked with the
// test's own SELECTs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/proc.h"
#include "programs/accounting/acbalance.h"
#include "programs/accounting/acregen.h"
#include "programs/accounting/acshell.h"
#include "programs/appcontrol/apcompany.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/parm.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datafile_fixture.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/screens/progress.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

using rt::Status;
using rt::dftest::Admin;
using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;

const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kSeed = std::string(VN_SOURCE_DIR) + "/scripts/demo-seed";
const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";

// The totals of the demo data worked out from the entry lines alone, as the demo's own script
// works them out: per month the sums of each account and of each 3-digit group.
constexpr char kPeriodsFromLines[] =
    "WITH sides AS (SELECT \"PASS_ACC\" AS acc, SUBSTR(\"DATE\", 1, 6) || '01' AS month, \"AMOUNT\" AS debit, "
    "0 AS credit FROM entries WHERE \"PASS_ACC\" IS NOT NULL UNION ALL SELECT \"ASSET_ACC\", "
    "SUBSTR(\"DATE\", 1, 6) || '01', 0, \"AMOUNT\" FROM entries WHERE \"ASSET_ACC\" IS NOT NULL), "
    "keyed AS (SELECT acc AS code, acc AS account, month, debit, credit FROM sides UNION ALL "
    "SELECT SUBSTR(acc, 1, 3), acc, month, debit, credit FROM sides) "
    "SELECT rpad(k.code, 8), k.month, SUM(k.debit)::numeric(14,2), SUM(k.credit)::numeric(14,2), MAX(a.\"ACC_ID\") "
    "FROM keyed k LEFT JOIN accounts a ON a.\"CODE\" = k.account GROUP BY k.code, k.month ORDER BY 1, 2";
constexpr char kPeriods[] =
    "SELECT rpad(\"ACC.\", 8), \"DATE\", \"P_EXPIRED\"::numeric(14,2), \"A_EXPIRED\"::numeric(14,2), \"ACC_ID\" "
    "FROM periods ORDER BY 1, 2";
constexpr char kAccountTotals[] =
    "SELECT \"CODE\", \"CUR_PASSIVE\"::numeric(14,2), \"CUR_ASSETS\"::numeric(14,2) FROM accounts ORDER BY 1";
constexpr char kAccountsFromLines[] =
    "SELECT a.\"CODE\", COALESCE((SELECT SUM(e.\"AMOUNT\") FROM entries e WHERE e.\"PASS_ACC\" = a.\"CODE\"), 0)"
    "::numeric(14,2), COALESCE((SELECT SUM(e.\"AMOUNT\") FROM entries e WHERE e.\"ASSET_ACC\" = a.\"CODE\"), 0)"
    "::numeric(14,2) FROM accounts a ORDER BY 1";

// The parameters of the sample's rebuild screen.
constexpr char kFitAccounts[] =
    "X#=AcGetBalance(CODE{8};'99991231';'';5;'');CUR_PASSIVE{8}=_#(1);CUR_ASSETS{8}=_#(2)";

class AcRegenDbTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessStart();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::MsgTablesInstall(&ac::AcMsgTables());
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    char folder[] = "/tmp/acregenXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    const char* temp = std::getenv("TEMP");
    oldTemp_ = temp != nullptr ? temp : "";
    setenv("TEMP", folder_.c_str(), 1);
    db_ = "vn_acregen_" + std::to_string(getpid());
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), rt::kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), rt::kStatusOk);
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    ASSERT_EQ(rt::ApCompanyBuild(P(host_), P(db_), P("postgres"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                 rt::kStrEmpty, rt::kApBuildNoAsk | rt::kApBuildQuiet),
              rt::kStatusOk);
    ASSERT_EQ(std::system((kSeed + " " + host_ + " " + db_).c_str()), 0);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(db_), P("postgres"), rt::kStrEmpty, 0), rt::kStatusOk);
    rt::VarSysSetBits(rt::kSysAuxStat, rt::kAuxStatDbOpen, true);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_TRUE(rt::VarAccumEnsure(P("_#(")));
    ASSERT_EQ(ac::AcStatMoveRegister(), rt::kStatusOk);
    ac::AcNativesRegister();
    admin_ = std::make_unique<Admin>(db_);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    rt::TmpMark(mark_);
    rt::DynStrPopTo(rt::kSlotRelUpdate, 0);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) rt::DataFileCtrlReset(n);
    rt::sqlDisconnectAll();
    admin_.reset();
    Admin("postgres").Run("DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    std::system(("rm -rf " + folder_).c_str());
    if (oldTemp_.empty()) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", oldTemp_.c_str(), 1);
    }
    rt::MsgProgressClose();
    rt::MsgProgressReset();
    rt::MsgTablesInstall(nullptr);
    EXPECT_EQ(rt::DictReset(), rt::kStatusOk);
    RuntimeTest::TearDown();
  }

  // The screen parameters of a rebuild of from..to as the sample screen gives them.
  static ac::AcParamFn RegenParams(const std::string& from, const std::string& to) {
    return [from, to](uint16_t n) -> std::string {
      if (n == rt::kParmCond) return "DATE{10}>='" + from + "' && DATE{10}<='" + to + "'";
      if (n == rt::kParmSet) return kFitAccounts;
      return std::string();
    };
  }
  Status Regen(const std::string& from, const std::string& to) {
    return ac::AcBalanceRegen(P(from), P(to), RegenParams(from, to));
  }
  Status Renumber(const std::string& from, const std::string& to, int64_t first) {
    return ac::AcEntryRenumber(P(from), P(to), first, P("7,9"), P("ENTRY,ENTRY"), 1);
  }

  // Registry rows that repeat each entry line of the first quarter: same date, number and line.
  void RegistryRows() {
    admin_->Run(
        "INSERT INTO regrows (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"AMOUNT\") SELECT \"DATE\", \"ENTRY\", "
        "\"N_LINE\", \"PASS_ACC\", \"AMOUNT\" FROM entries");
  }
  // Entry lines and registry rows side by side: a registry row out of step shows as "~".
  Rows InStep() {
    return admin_->Rows(
        "SELECT e.\"DATE\", e.\"ENTRY\", e.\"N_LINE\", e.\"AMOUNT\", r.\"AMOUNT\" FROM entries e FULL JOIN regrows r "
        "ON r.\"DATE\" = e.\"DATE\" AND r.\"ENTRY\" = e.\"ENTRY\" AND r.\"N_LINE\" = e.\"N_LINE\" "
        "ORDER BY 1, 2, 3, 4");
  }

  std::string host_, db_, folder_, oldTemp_;
  std::unique_ptr<Admin> admin_;
  uint16_t mark_ = 0;
};

TEST_F(AcRegenDbTest, ARebuildRestoresPeriodRecordsAndTotalsCorruptedByHand) {
  const Rows periods = admin_->Rows(kPeriods);
  ASSERT_EQ(periods, admin_->Rows(kPeriodsFromLines)) << "the demo's records agree with its lines";
  ASSERT_EQ(admin_->Rows(kAccountTotals), admin_->Rows(kAccountsFromLines));
  admin_->Run("UPDATE periods SET \"P_EXPIRED\" = 999 WHERE \"ACC.\" = '43000001' AND \"DATE\" = '20260101'");
  admin_->Run("DELETE FROM periods WHERE \"ACC.\" = '572' AND \"DATE\" = '20260201'");
  admin_->Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") "
              "VALUES ('70500000', '20260301', 5, 5, 70)");
  admin_->Run("UPDATE accounts SET \"CUR_ASSETS\" = 1 WHERE \"CODE\" = '57200001'");
  ASSERT_NE(admin_->Rows(kPeriods), periods);

  ASSERT_EQ(Regen("20260101", "20260331"), rt::kStatusOk) << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(admin_->Rows(kPeriods), periods);
  EXPECT_EQ(admin_->Rows(kAccountTotals), admin_->Rows(kAccountsFromLines));
  EXPECT_EQ(rt::VarSysGet(rt::kSysAux), 0) << "the module context is put back";
}

TEST_F(AcRegenDbTest, ARebuildOfOneMonthLeavesTheOthersAndRemovesStrayRecords) {
  const Rows periods = admin_->Rows(kPeriods);
  admin_->Run("UPDATE periods SET \"A_EXPIRED\" = 7 WHERE \"ACC.\" = '400' AND \"DATE\" = '20260101'");
  admin_->Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") "
              "VALUES ('76900000', '20260201', 1, 0, 70)");
  const Rows corruptedJanuary = admin_->Rows(std::string(kPeriods).replace(
      std::string(kPeriods).find(" ORDER"), 0, " WHERE \"DATE\" = '20260101'"));
  ASSERT_EQ(Regen("20260201", "20260228"), rt::kStatusOk);
  EXPECT_EQ(admin_->Rows(std::string(kPeriods).replace(std::string(kPeriods).find(" ORDER"), 0,
                                                       " WHERE \"DATE\" = '20260101'")),
            corruptedJanuary)
      << "January is outside the range";
  Rows expected;
  for (const std::string& row : periods) {
    if (row.find("|20260101|") == std::string::npos) expected.push_back(row);
  }
  Rows after;
  for (const std::string& row : admin_->Rows(kPeriods)) {
    if (row.find("|20260101|") == std::string::npos) after.push_back(row);
  }
  EXPECT_EQ(after, expected) << "February rebuilt from its lines, the stray record gone";
  // A range without lines only deletes what the condition selects.
  admin_->Run("INSERT INTO periods (\"ACC.\", \"DATE\", \"P_EXPIRED\", \"A_EXPIRED\", \"ACC_ID\") "
              "VALUES ('43000001', '20270101', 1, 0, 1)");
  ASSERT_EQ(Regen("20270101", "20271231"), rt::kStatusOk);
  EXPECT_EQ(admin_->One("SELECT count(*) FROM periods WHERE \"DATE\" >= '20270101'"), "0");
}

// The server refuses the record of the last account the lines reach (a rule the test adds):
// the records deleted and those written before it come back as they were.
TEST_F(AcRegenDbTest, ARebuildTheServerRefusesHalfWayLeavesEveryRecordAsItWas) {
  admin_->Run("UPDATE periods SET \"P_EXPIRED\" = 999 WHERE \"ACC.\" = '43000001' AND \"DATE\" = '20260101'");
  const Rows periods = admin_->Rows(kPeriods);
  const Rows totals = admin_->Rows(kAccountTotals);
  admin_->Run("ALTER TABLE periods ADD CONSTRAINT no_water CHECK (\"ACC.\" <> '62800000') NOT VALID");
  const Status st = Regen("20260101", "20260331");
  EXPECT_GE(st, rt::kStatusFatal);
  EXPECT_EQ(admin_->Rows(kPeriods), periods);
  EXPECT_EQ(admin_->Rows(kAccountTotals), totals);
  // Once the rule goes the same rebuild runs through.
  admin_->Run("ALTER TABLE periods DROP CONSTRAINT no_water");
  ASSERT_EQ(Regen("20260101", "20260331"), rt::kStatusOk);
  EXPECT_EQ(admin_->Rows(kPeriods), admin_->Rows(kPeriodsFromLines));
}

// Period records are monthly: a range that cuts a month would delete or keep the whole month's
// record and write back only part of its lines.
TEST_F(AcRegenDbTest, ARangeThatCutsAMonthOrHasNoConditionIsRefused) {
  const Rows periods = admin_->Rows(kPeriods);
  EXPECT_EQ(Regen("20260115", "20260331"), rt::kStatusDataError);
  EXPECT_EQ(Regen("20260101", "20260330"), rt::kStatusDataError);
  EXPECT_EQ(Regen("", ""), rt::kStatusDataError);
  EXPECT_EQ(Regen("20260101", "2026033"), rt::kStatusDataError);
  EXPECT_EQ(Regen("20260401", "20260331"), rt::kStatusDataError);
  EXPECT_EQ(ac::AcBalanceRegen(P("20260101"), P("20260331"), [](uint16_t) { return std::string(); }),
            rt::kStatusDataError);
  EXPECT_EQ(admin_->Rows(kPeriods), periods);
}

TEST_F(AcRegenDbTest, RenumberingKeepsTheRegistryInStep) {
  // Gaps and a day whose numbers run backwards against the first number.
  admin_->Run("UPDATE entries SET \"ENTRY\" = \"ENTRY\" * 10 + 3");
  admin_->Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
              "\"CONCEPT\") VALUES ('20260228', 5, 1, '62900000', '57200001', 33.00, 'Otro gasto'), "
              "('20260228', 5, 2, '47200000', '57200001', 6.93, 'Otro gasto')");
  RegistryRows();
  const Rows before = InStep();
  ASSERT_EQ(Renumber("20260101", "20260331", 1), rt::kStatusOk) << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  const Rows after = InStep();
  ASSERT_EQ(after.size(), before.size());
  for (const std::string& row : after) EXPECT_EQ(row.find('~'), std::string::npos) << row;
  // Numbers without gaps from 1, one per entry in date and old-number order.
  EXPECT_EQ(admin_->Rows("SELECT DISTINCT \"DATE\", \"ENTRY\" FROM entries ORDER BY 1, 2"),
            (Rows{"20260101|1", "20260115|2", "20260120|3", "20260131|4", "20260205|5", "20260210|6",
                  "20260228|7", "20260228|8", "20260303|9", "20260315|10", "20260320|11", "20260325|12",
                  "20260327|13"}));
  // The lines of an entry stayed together: the added entry (old number 5) is the first of its day.
  EXPECT_EQ(admin_->Rows("SELECT \"ENTRY\", \"N_LINE\" FROM entries WHERE \"CONCEPT\" = 'Otro gasto' ORDER BY 2"),
            (Rows{"7|1", "7|2"}));
  EXPECT_EQ(admin_->Rows("SELECT \"ENTRY\", \"N_LINE\" FROM entries WHERE \"DATE\" = '20260228' AND \"CONCEPT\" "
                         "<> 'Otro gasto' ORDER BY 2"),
            (Rows{"8|1", "8|2", "8|3"}));
  EXPECT_TRUE(rt::VarSysTest(rt::kSysUpStat, rt::kUpStatRelUpdates));
}

TEST_F(AcRegenDbTest, ARenumberingTheServerRefusesChangesNoNumberInAnyFile) {
  RegistryRows();
  const Rows entries = admin_->Rows("SELECT \"DATE\", \"ENTRY\", \"N_LINE\" FROM entries ORDER BY 1, 2, 3");
  const Rows regrows = admin_->Rows("SELECT \"DATE\", \"ENTRY\", \"N_LINE\" FROM regrows ORDER BY 1, 2, 3");
  // The registry takes no number above 105: the renumbering from 100 fails at its sixth entry.
  admin_->Run("ALTER TABLE regrows ADD CONSTRAINT small CHECK (\"ENTRY\" <= 105)");
  EXPECT_GE(Renumber("20260101", "20260331", 100), rt::kStatusFatal);
  EXPECT_EQ(admin_->Rows("SELECT \"DATE\", \"ENTRY\", \"N_LINE\" FROM entries ORDER BY 1, 2, 3"), entries);
  EXPECT_EQ(admin_->Rows("SELECT \"DATE\", \"ENTRY\", \"N_LINE\" FROM regrows ORDER BY 1, 2, 3"), regrows);
  EXPECT_TRUE(rt::VarSysTest(rt::kSysUpStat, rt::kUpStatRelUpdates)) << "relation updates are on again";
}

// The same processes as a user runs them: the menu's accept screens of the built program,
// filled from a replayed command file and confirmed.
class AcRegenRunTest : public vntest::DemoCompanyTest {
 protected:
  AcRegenRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  static std::string Database() { return "vn_acregenrun_" + std::to_string(getpid()); }
  // The screen filled from a replayed command file and confirmed; the box that ends it answered.
  vntest::AppRunResult Accept(const std::string& screen, const std::string& values) {
    dir_.Write("work/in.txt", "AcceptRun COPRO," + screen + ",64,10\n" + values + "\n");
    dir_.Write("answers.script", "OK\n");
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                  dir_ / "answers.script");
  }
};

// What a finished process tells the user: the completion box, answered Ok.
constexpr char kDone[] = "Proceso Completado Satisfactoriamente -> OK";

// Two users at once: each process of the built program runs one of the screens from a replayed
// command file of its own, its message boxes answered by a script. Started and not waited for.
class AcRegenConcurrentTest : public AcRegenRunTest {
 protected:
  using Started = vntest::StartedApp;
  Started Start(const std::string& name, const std::string& screen, const std::string& values) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    dir_.Write(name + "/work/in.txt", "AcceptRun COPRO," + screen + ",64,10\n" + values + "\n");
    dir_.Write(name + "/script.txt", "OK\nOK\nOK\n");
    return vntest::StartHeadless({kAccounting, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                  "/DPATH=" + kApp, "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                                 home, home + "/script.txt");
  }
  static vntest::AppRunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, 60000);
  }
  // Waits until n sessions of the company database wait for a lock.
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, 10000);
  }
};

// Both rebuilds reach a period record that a session of the test holds locked, wait, and go on
// together once it is released; then rounds of two rebuilds of overlapping months with nothing
// forced. After each round every period record and total is the sum of its lines: a rebuild
// that lost the race is refused whole, never half applied, and nothing is counted twice.
TEST_F(AcRegenConcurrentTest, TwoRebuildsAtOnceNeverLoseOrDoubleABalance) {
  vntest::PgAdmin db(Database());
  const Rows periods = db.Rows(kPeriods);
  int refused = 0, done = 0;
  {
    vntest::PgAdmin lock(Database());
    lock.Run("BEGIN");
    lock.Run("SELECT * FROM periods WHERE \"ACC.\" = '572' AND \"DATE\" = '20260201' FOR UPDATE");
    Started a = Start("a", "01", "'20260101','20260331'");
    Started b = Start("b", "01", "'20260201','20260228'");
    EXPECT_TRUE(WaitBlocked(2)) << "both rebuilds wait for the locked record";
    lock.Run("COMMIT");
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.find(kDone) != std::string::npos ? done : refused) += 1;
    }
    EXPECT_EQ(db.Rows(kPeriods), periods);
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
  }
  for (int round = 0; round < 10; ++round) {
    Started a = Start("a", "01", "'20260101','20260331'");
    Started b = Start("b", "01", round % 2 == 0 ? "'20260201','20260228'" : "'20260101','20260331'");
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.find(kDone) != std::string::npos ? done : refused) += 1;
    }
    ASSERT_EQ(db.Rows(kPeriods), periods) << "round " << round;
    ASSERT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines)) << "round " << round;
  }
  EXPECT_GE(done, 11) << "at least one rebuild of each pair went through";
  std::printf("rebuild pairs: %d done, %d refused\n", done, refused);
}

// Two renumberings at once from different first numbers: the entries end numbered from one of
// them, without gaps, and the registry rows still match their entries line for line.
TEST_F(AcRegenConcurrentTest, TwoRenumberingsAtOnceLeaveOneNumberingInBothFiles) {
  vntest::PgAdmin db(Database());
  db.Run("INSERT INTO regrows (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"AMOUNT\") SELECT \"DATE\", "
         "\"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"AMOUNT\" FROM entries");
  const std::string lines = db.One("SELECT count(*) FROM entries");
  int refused = 0, done = 0;
  for (int round = 0; round < 6; ++round) {
    Started a = Start("a", "02", "'20260101','20260331','1'");
    Started b = Start("b", "02", "'20260101','20260331','201'");
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.find(kDone) != std::string::npos ? done : refused) += 1;
    }
    const std::string range = db.One("SELECT min(\"ENTRY\") || '-' || max(\"ENTRY\") FROM entries");
    EXPECT_TRUE(range == "1-12" || range == "201-212") << "round " << round << ": " << range;
    EXPECT_EQ(db.One("SELECT count(DISTINCT (\"DATE\", \"ENTRY\")) FROM entries"), "12") << "round " << round;
    EXPECT_EQ(db.One("SELECT count(*) FROM regrows r JOIN entries e ON r.\"DATE\" = e.\"DATE\" AND r.\"ENTRY\" = "
                     "e.\"ENTRY\" AND r.\"N_LINE\" = e.\"N_LINE\" AND r.\"AMOUNT\" = e.\"AMOUNT\""),
              lines)
        << "round " << round;
  }
  EXPECT_GE(done, 6);
  std::printf("renumbering pairs: %d done, %d refused\n", done, refused);
}

TEST_F(AcRegenRunTest, TheRebuildScreenRestoresARecordCorruptedByHand) {
  vntest::PgAdmin db(Database());
  const Rows periods = db.Rows(kPeriods);
  db.Run("UPDATE periods SET \"P_EXPIRED\" = 1 WHERE \"ACC.\" = '57200001' AND \"DATE\" = '20260201'");
  db.Run("UPDATE accounts SET \"CUR_PASSIVE\" = 1 WHERE \"CODE\" = '57200001'");
  vntest::AppRunResult r = Accept("01", "'20260201','20260228'");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find(kDone), std::string::npos) << r.errors;
  EXPECT_EQ(db.Rows(kPeriods), periods);
  EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
}

// The rebuild screen typed as a user types it: its dates in the entry window's form, with a
// two-digit and a four-digit year, reach the rebuild as the dates it reads (YYYYMMDD).
TEST_F(AcRegenRunTest, TheRebuildScreenTakesItsDatesAsTheEntryWindowDoes) {
  vntest::PgAdmin db(Database());
  const Rows periods = db.Rows(kPeriods);
  db.Run("UPDATE periods SET \"P_EXPIRED\" = 1 WHERE \"ACC.\" = '57200001' AND \"DATE\" = '20260201'");
  db.Run("UPDATE accounts SET \"CUR_PASSIVE\" = 1 WHERE \"CODE\" = '57200001'");
  dir_.Write("keys.script", "TEXT 1/2/26\nKEY TAB\nTEXT 28/02/2026\nKEY ENTER\n");
  vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                   "/DPATH=" + kApp, "/RUN:'AcceptRun COPRO,01,64,10'"},
                                  dir_ / "keys.script");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(db.Rows(kPeriods), periods) << r.errors;
  EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines)) << r.errors;
}

// Each process typed as a user types it and confirmed with Enter: a run that ends well says so
// in the completion box, once; one refused shows its refusal instead and says nothing of a
// completion.
TEST_F(AcRegenRunTest, EachProcessSaysWhenItIsDone) {
  vntest::PgAdmin db(Database());
  struct Case {
    const char* name;
    const char* screen;
    const char* keys;
    bool done;
    const char* entries;  // the first and last entry number after the run
  };
  const Case cases[] = {
      {"a rebuild of whole months", "01", "TEXT 1/1/26\nKEY TAB\nTEXT 31/03/26\nKEY ENTER\n", true, "1-12"},
      {"a rebuild that cuts a month", "01", "TEXT 2/1/26\nKEY TAB\nTEXT 31/03/26\nKEY ENTER\n", false, "1-12"},
      {"a renumbering", "02", "TEXT 1/1/26\nKEY TAB\nTEXT 31/03/26\nKEY TAB\nTEXT 301\nKEY ENTER\n", true,
       "301-312"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.Run("UPDATE periods SET \"P_EXPIRED\" = 1 WHERE \"ACC.\" = '57200001' AND \"DATE\" = '20260201'");
    dir_.Write("keys.script", std::string(c.keys) + "OK\n");
    const vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                           "/DPATH=" + kApp, "/RUN:'AcceptRun COPRO," + std::string(c.screen) +
                                           ",64,10'"},
                                          dir_ / "keys.script");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const size_t done = r.errors.find("Proceso Completado");
    EXPECT_EQ(done != std::string::npos, c.done) << r.errors;
    if (c.done) {
      EXPECT_EQ(r.errors.find("Proceso Completado", done + 1), std::string::npos) << r.errors;
    }
    EXPECT_EQ(db.One("SELECT min(\"ENTRY\") || '-' || max(\"ENTRY\") FROM entries"), c.entries);
    if (c.done && std::string(c.screen) == "01") {
      EXPECT_EQ(db.Rows(kPeriods), db.Rows(kPeriodsFromLines));
    }
  }
}

TEST_F(AcRegenRunTest, TheRenumberingScreenNumbersBothFilesFromTheFirstNumber) {
  vntest::PgAdmin db(Database());
  db.Run("INSERT INTO regrows (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"AMOUNT\") SELECT \"DATE\", "
         "\"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"AMOUNT\" FROM entries");
  vntest::AppRunResult r = Accept("02", "'20260101','20260331','101'");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(db.One("SELECT min(\"ENTRY\") || '-' || max(\"ENTRY\") FROM entries"), "101-112");
  EXPECT_EQ(db.One("SELECT count(*) FROM regrows r JOIN entries e ON r.\"DATE\" = e.\"DATE\" AND r.\"ENTRY\" = "
                   "e.\"ENTRY\" AND r.\"N_LINE\" = e.\"N_LINE\" AND r.\"AMOUNT\" = e.\"AMOUNT\""),
            db.One("SELECT count(*) FROM entries"));
}

// In the terminal: the accountant opens Listados > Regenerar saldos, types the first quarter and
// presses Enter; the completion box says the balances were rebuilt, and once it is answered the
// screen has closed, back at the main window.
class AcRegenTerminalTest : public vntest::ProgramTerminalTest<AcRegenRunTest> {};

TEST_F(AcRegenTerminalTest, TheRebuildSaysItIsDoneAndCloses) {
  StartProgram(kAccounting, kApp);
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l", "r"});
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Type("1/1/26");
  Keys({"Tab"});
  Type("31/03/26");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Proceso Completado Satisfactoriamente")) << Pane();
  Keys({"Enter"});
  EXPECT_TRUE(WaitGone("Proceso Completado")) << Pane();
  EXPECT_TRUE(WaitGone("Hasta fecha")) << Pane();
  vntest::PgAdmin db(Database());
  EXPECT_EQ(db.Rows(kPeriods), db.Rows(kPeriodsFromLines));
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
