// The registry of operations on the demo company, with the parameters of the sample's registry
// screen (COREG code 02): an operation generates its entry lines and its registry record, is
// generated again over itself and deleted; a generation the server refuses half-way, or one
// naming an account the chart does not hold, leaves what was stored before. Then the screen as
// a user runs it in the built program, and two users generating the same operation at once.
// Every figure is checked with the test's own SELECTs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "programs/accounting/acregistry.h"
#include "runtime/core/err.h"
#include "runtime/core/parm.h"
#include "runtime/screens/screen.h"
#include "support/apprun.h"
#include "support/tmux.h"
#include "programs/accounting/acdemo_fixture.h"

namespace {

using actest::kApp;
using rt::Status;
using vntest::P;
using vntest::S;
using Rows = std::vector<std::string>;

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
// The payments file, which holds the instalments of the registry screen's schedule.
constexpr uint16_t kPaymentsFile = 12;

constexpr char kLines[] =
    "SELECT \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\"::numeric(14,2) FROM entries "
    "WHERE \"DATE\" = '20260401' AND \"ENTRY\" = 101 ORDER BY 1";
constexpr char kRecords[] =
    "SELECT \"OPER\", \"CODE\", rtrim(\"NAME\"), \"BASE\"::numeric(14,2), \"VAT\"::numeric(14,2), \"TOTAL\"::numeric(14,2) "
    "FROM registry WHERE \"DATE\" = '20260401' AND \"ENTRY\" = 101";
constexpr char kAllLines[] =
    "SELECT \"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\"::numeric(14,2) FROM entries "
    "ORDER BY 1, 2, 3";
constexpr char kAccountTotals[] =
    "SELECT \"CODE\", \"CUR_PASSIVE\"::numeric(14,2), \"CUR_ASSETS\"::numeric(14,2) FROM accounts ORDER BY 1";
constexpr char kAccountsFromLines[] =
    "SELECT a.\"CODE\", COALESCE((SELECT SUM(e.\"AMOUNT\") FROM entries e WHERE e.\"PASS_ACC\" = a.\"CODE\"), 0)"
    "::numeric(14,2), COALESCE((SELECT SUM(e.\"AMOUNT\") FROM entries e WHERE e.\"ASSET_ACC\" = a.\"CODE\"), 0)"
    "::numeric(14,2) FROM accounts a ORDER BY 1";

// The purchase of the first supplier but one: its goods and its VAT, both owed to it.
const Rows kPurchaseLines = {"1|COM|60000000|40000002|100.00", "2|COM|47200000|40000002|21.00"};
const Rows kPurchaseRecord = {"COM|2|Papeler\xC3\xAD" "a Mu\xC3\xB1" "oz|100.00|21.00|121.00"};

class AcRegistryDbTest : public actest::AcDemoDbTest {
 protected:
  void SetUp() override {
    // The demo fixture points TEMP at a folder it removes: the run tests of this suite, which
    // make their folders under TEMP, get it back afterwards.
    const char* temp = std::getenv("TEMP");
    hadTemp_ = temp != nullptr;
    if (hadTemp_) temp_ = temp;
    AcDemoDbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(rt::ParmLoad(P(kApp + "/COREG.PPN"), 1, 2), rt::kStatusOk);
    loaded_ = true;
    pg_ = std::make_unique<vntest::PgAdmin>(db_);
  }
  void TearDown() override {
    if (loaded_) rt::ParmUnload();
    pg_.reset();
    AcDemoDbTest::TearDown();
    if (hadTemp_) {
      setenv("TEMP", temp_.c_str(), 1);
    } else {
      unsetenv("TEMP");
    }
  }

  // The screen's fields as a user fills them.
  void Fill(const std::string& oper, const std::string& third, const std::string& base, const std::string& vat) {
    for (const std::string& set : std::vector<std::string>{"_FREG$='20260401'", "_NREG#=101", "_OPER$='" + oper + "'",
                                   "_TER$='" + third + "'", "_BASE#=" + base, "_IVA#=" + vat}) {
      const Result r = Eval(set);
      ASSERT_TRUE(r.status == rt::kExpNumber || r.status == rt::kExpString) << set << ": " << r.status;
    }
  }
  static std::string Key() {
    SetField(actest::kEntries, "DATE", "20260401");
    SetField(actest::kEntries, "ENTRY", "101");
    return ac::AcEntryHeaderKey(rt::kBufCurrent);
  }
  Status Generate(const std::string& oper, const std::string& third, const std::string& base,
                  const std::string& vat, int64_t* lines) {
    Fill(oper, third, base, vat);
    const std::string key = Key();
    return ac::AcRegistryGenerate(P(key), P(key), [](uint16_t n) { return S(rt::ScreenParamStacked(n, 0)); },
                                  lines);
  }
  Rows Totals() { return pg_->Rows(kAccountTotals); }
  Rows TotalsFromLines() { return pg_->Rows(kAccountsFromLines); }

  std::unique_ptr<vntest::PgAdmin> pg_;
  bool loaded_ = false;
  bool hadTemp_ = false;
  std::string temp_;
};

TEST_F(AcRegistryDbTest, AnOperationIsGeneratedRegeneratedOverItselfAndDeleted) {
  const Rows before = pg_->Rows(kAllLines);
  int64_t lines = 0;
  ASSERT_EQ(Generate("COM", "40000002", "100", "21", &lines), rt::kStatusOk)
      << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(pg_->Rows(kLines), kPurchaseLines);
  EXPECT_EQ(pg_->Rows(kRecords), kPurchaseRecord);
  EXPECT_EQ(Totals(), TotalsFromLines());

  // Edited into a sale without VAT to another client: one line, the record replaced.
  ASSERT_EQ(Generate("VEN", "43000002", "250.50", "0", &lines), rt::kStatusOk)
      << S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents));
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(pg_->Rows(kLines), Rows({"1|VEN|43000002|70000000|250.50"}));
  EXPECT_EQ(pg_->Rows(kRecords), Rows({"VEN|2|Comercial Pe\xC3\xB1""a|250.50|0.00|250.50"}));
  EXPECT_EQ(Totals(), TotalsFromLines());

  // Without a third party the operation's own account is the third party's.
  ASSERT_EQ(Generate("GAS", "", "80", "16.80", &lines), rt::kStatusOk);
  EXPECT_EQ(pg_->Rows(kLines), Rows({"1|GAS|62900000|41000001|80.00", "2|GAS|47200000|41000001|16.80"}));
  EXPECT_EQ(pg_->One("SELECT count(*) FROM registry WHERE \"DATE\" = '20260401'"), "1");

  pg_->Run("INSERT INTO regrows (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"AMOUNT\") VALUES "
           "('20260401', 101, 1, '62900000', 80)");
  // Its schedule, and another entry's of the same day.
  pg_->Run("INSERT INTO payments (\"DATE\", \"ENTRY\", \"N_LINE\", \"DUE\", \"AMOUNT\") VALUES "
           "('20260401', 101, 1, '20260501', 50), ('20260401', 101, 2, '20260601', 46.80), "
           "('20260401', 102, 1, '20260501', 9)");
  ASSERT_EQ(ac::AcRegistryEntryErase(P(Key()), rt::kStrEmpty, kPaymentsFile), rt::kStatusOk);
  EXPECT_EQ(pg_->Rows(kLines), Rows());
  EXPECT_EQ(pg_->Rows(kRecords), Rows());
  EXPECT_EQ(pg_->One("SELECT count(*) FROM regrows"), "0");
  EXPECT_EQ(pg_->Rows("SELECT \"ENTRY\", \"N_LINE\" FROM payments ORDER BY 1, 2"), Rows({"102|1"}));
  EXPECT_EQ(pg_->Rows(kAllLines), before) << "the other entries are untouched";
  EXPECT_EQ(Totals(), TotalsFromLines());
}

// What the server or the chart refuses at any step leaves the stored operation, its record and
// every total as they were.
TEST_F(AcRegistryDbTest, ARegenerationRefusedHalfWayLeavesTheOldEntry) {
  int64_t lines = 0;
  ASSERT_EQ(Generate("COM", "40000002", "100", "21", &lines), rt::kStatusOk);
  const Rows totals = Totals();
  struct Case {
    const char* name;
    const char* constraint;  // added to the table before, dropped after
    const char* oper;
    const char* third;
    const char* base;
    const char* vat;
    Status expected;
    const char* incidents;  // a text the refusal names
  };
  const Case cases[] = {
      {"the second line refused", "ALTER TABLE entries ADD CONSTRAINT t CHECK (\"AMOUNT\" <> 13) NOT VALID", "COM",
       "40000002", "300", "13", rt::kStatusSqlError, ""},
      {"the registry record refused", "ALTER TABLE registry ADD CONSTRAINT t CHECK (\"TOTAL\" < 1000) NOT VALID",
       "VEN", "43000001", "900", "189", rt::kStatusSqlError, ""},
      {"an unknown third party", nullptr, "COM", "40000099", "300", "63", rt::kStatusBadData, "40000099"},
      {"an unknown operation", nullptr, "XXX", "40000002", "300", "63", rt::kStatusNoData, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table;
    if (c.constraint != nullptr) {
      pg_->Run(c.constraint);
      table = std::string(c.constraint).substr(12, std::string(c.constraint).find(' ', 12) - 12);
    }
    rt::ErrIncidentNote(rt::kStatusOk, rt::kStrEmpty, false);
    EXPECT_EQ(Generate(c.oper, c.third, c.base, c.vat, &lines), c.expected);
    EXPECT_EQ(lines, 0);
    EXPECT_NE(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)).find(c.incidents), std::string::npos);
    if (!table.empty()) pg_->Run("ALTER TABLE " + table + " DROP CONSTRAINT t");
    EXPECT_EQ(pg_->Rows(kLines), kPurchaseLines);
    EXPECT_EQ(pg_->Rows(kRecords), kPurchaseRecord);
    EXPECT_EQ(Totals(), totals);
  }
  EXPECT_EQ(pg_->One("SELECT count(*) FROM entries WHERE \"PASS_ACC\" = '40000099' OR \"ASSET_ACC\" = '40000099'"),
            "0");
}

// The screen as a user runs it: the menu's registry window of the built program, filled from a
// replayed command file and confirmed; with no operation, the question deletes the entry.
class AcRegistryRunTest : public vntest::DemoCompanyTest {
 protected:
  AcRegistryRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  static std::string Database() { return "vn_acregrun_" + std::to_string(getpid()); }
  static std::string Values(const std::string& oper, const std::string& third, const std::string& base,
                            const std::string& vat) {
    return "'20260401','101','" + oper + "','" + third + "','" + base + "','" + vat + "'";
  }
  std::vector<std::string> Args() const {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
            "/INPUT=in.txt", "/RUN:'ExpEval 1'"};
  }
  vntest::AppRunResult Accept(const std::string& values, const std::string& answers = "") {
    dir_.Write("work/in.txt", "AcceptRun COREG,02,70,14\n" + values + "\n");
    std::string script;
    if (!answers.empty()) {
      dir_.Write("script.txt", answers);
      script = dir_ / "script.txt";
    }
    return RunApp(Args(), script);
  }
};

TEST_F(AcRegistryRunTest, TheRegistryScreenGeneratesRegeneratesAndDeletesAnOperation) {
  vntest::PgAdmin db(Database());
  vntest::AppRunResult r = Accept(Values("COM", "40000002", "100.00", "21.00"));
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
  EXPECT_EQ(db.Rows(kRecords), kPurchaseRecord);
  EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));

  r = Accept(Values("VEN", "43000002", "250.50", "0"));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(db.Rows(kLines), Rows({"1|VEN|43000002|70000000|250.50"}));
  EXPECT_EQ(db.One("SELECT count(*) FROM registry WHERE \"DATE\" = '20260401'"), "1");

  // An unknown third party: refused with the account named, the sale kept.
  r = Accept(Values("VEN", "43000099", "10", "0"), "OK\n");
  EXPECT_NE(r.errors.find("43000099"), std::string::npos) << r.errors;
  EXPECT_EQ(db.Rows(kLines), Rows({"1|VEN|43000002|70000000|250.50"}));

  // No operation: "Delete Full Entry?" answered No keeps it, Yes deletes it.
  r = Accept(Values("", "", "0", "0"), "NO\n");
  EXPECT_NE(r.errors.find("Delete Full Entry?"), std::string::npos) << r.errors;
  EXPECT_EQ(db.Rows(kLines).size(), 1u);
  r = Accept(Values("", "", "0", "0"), "YES\n");
  EXPECT_EQ(db.Rows(kLines), Rows());
  EXPECT_EQ(db.Rows(kRecords), Rows());
  EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
}

// A purchase asked with its schedule: the instalment dialog proposes the total in three
// months, the schedule window is confirmed, and both the schedule and the entry are stored; the
// same operation again shows the stored schedule, which is confirmed unchanged.
TEST_F(AcRegistryRunTest, APurchaseWithItsScheduleStoresBoth) {
  vntest::PgAdmin db(Database());
  const std::string payments =
      "SELECT \"N_LINE\", \"DUE\", \"AMOUNT\"::numeric(14,2) FROM payments WHERE \"DATE\" = '20260401' AND "
      "\"ENTRY\" = 101 ORDER BY 1";
  const Rows schedule = {"1|20260501|40.33", "2|20260601|40.33", "3|20260701|40.34"};
  vntest::AppRunResult r = Accept(Values("COM", "40000002", "100.00", "21.00") + ",'1'\n'20260501','3','','1'",
                                  "CLICK 3100\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(db.Rows(payments), schedule);
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
  r = Accept(Values("COM", "40000002", "100.00", "21.00") + ",'1'", "CLICK 3100\n");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(db.Rows(payments), schedule);
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
}

const char kPayments[] =
    "SELECT \"N_LINE\", \"DUE\", \"AMOUNT\"::numeric(14,2) FROM payments WHERE \"DATE\" = '20260401' AND "
    "\"ENTRY\" = 101 ORDER BY 1";
const Rows kSchedule = {"1|20260501|40.33", "2|20260601|40.33", "3|20260701|40.34"};
// The purchase asked with its schedule, and the instalment dialog's answers: from 1 May, three
// instalments a month apart.
const std::string kWithSchedule = ",'1'\n'20260501','3','','1'";

// An operation deleted from the registry window ("Delete Full Entry?" answered Yes) takes its
// payment schedule with its lines and its record: no instalment is left of an entry that is
// gone; No keeps them all.
TEST_F(AcRegistryRunTest, ADeletedOperationTakesItsSchedule) {
  vntest::PgAdmin db(Database());
  vntest::AppRunResult r = Accept(Values("COM", "40000002", "100.00", "21.00") + kWithSchedule, "CLICK 3100\n");
  ASSERT_EQ(r.errors, "");
  ASSERT_EQ(db.Rows(kPayments), kSchedule);
  // Another entry's schedule, which the deletion leaves alone.
  db.Run("INSERT INTO payments (\"DATE\", \"ENTRY\", \"N_LINE\", \"DUE\", \"AMOUNT\") VALUES "
         "('20260401', 102, 1, '20260601', 50)");
  r = Accept(Values("", "", "0", "0"), "NO\n");
  EXPECT_EQ(db.Rows(kPayments), kSchedule);
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
  r = Accept(Values("", "", "0", "0"), "YES\n");
  EXPECT_NE(r.errors.find("Delete Full Entry?"), std::string::npos) << r.errors;
  EXPECT_EQ(db.Rows(kLines), Rows());
  EXPECT_EQ(db.Rows(kRecords), Rows());
  EXPECT_EQ(db.Rows(kPayments), Rows()) << "no instalment outlives its entry";
  EXPECT_EQ(db.One("SELECT count(*) FROM payments"), "1");
  EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
}

// A schedule confirmed for an operation whose generation is then refused is not stored: the
// schedule and the entry go in together or not at all. Each case refuses the generation at
// another step after the schedule window was confirmed.
TEST_F(AcRegistryRunTest, AScheduleOfARefusedOperationIsNotStored) {
  vntest::PgAdmin db(Database());
  struct Case {
    const char* name;
    const char* constraint;  // added to the entries before the run, dropped after
    const char* third;
    const char* vat;
    const char* named;  // what the refusal names
  };
  const Case cases[] = {
      {"the second line refused by the server", "CHECK (\"AMOUNT\" <> 13)", "40000002", "13", "Error"},
      {"an unknown third party", nullptr, "40000099", "21.00", "40000099"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.constraint != nullptr) db.Run(std::string("ALTER TABLE entries ADD CONSTRAINT t ") + c.constraint);
    const vntest::AppRunResult r =
        Accept(Values("COM", c.third, "100.00", c.vat) + kWithSchedule, "CLICK 3100\nOK\nOK\n");
    if (c.constraint != nullptr) db.Run("ALTER TABLE entries DROP CONSTRAINT t");
    EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
    EXPECT_EQ(db.Rows(kLines), Rows());
    EXPECT_EQ(db.Rows(kRecords), Rows());
    EXPECT_EQ(db.Rows(kPayments), Rows()) << r.errors;
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
  }
  // The same purchase accepted: both are stored.
  const vntest::AppRunResult r = Accept(Values("COM", "40000002", "100.00", "21.00") + kWithSchedule, "CLICK 3100\n");
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(db.Rows(kPayments), kSchedule);
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
}

// Two users generating the same operation at once, each its own version of it, round after
// round: after each round exactly one version is stored whole (its lines and its one record),
// never a mix, never none, never both; and the totals are the sums of the lines.
class AcRegistryConcurrentTest : public AcRegistryRunTest {
 protected:
  using Started = vntest::StartedApp;
  Started Start(const std::string& name, const std::string& values, const std::string& script = "OK\nOK\nOK\n") {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    dir_.Write(name + "/work/in.txt", "AcceptRun COREG,02,70,14\n" + values + "\n");
    dir_.Write(name + "/script.txt", script);
    std::vector<std::string> argv = Args();
    argv.insert(argv.begin(), kAccounting);
    return vntest::StartHeadless(argv, home, home + "/script.txt");
  }
  static vntest::AppRunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, 60000);
  }
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, 10000);
  }
};

TEST_F(AcRegistryConcurrentTest, TwoUsersGeneratingOneOperationLeaveOneVersionWhole) {
  vntest::PgAdmin db(Database());
  const Rows purchase = kPurchaseLines;
  const Rows sale = {"1|VEN|43000002|70000000|250.50"};
  const std::string buy = Values("COM", "40000002", "100.00", "21.00"), sell = Values("VEN", "43000002", "250.50", "0");
  int lost = 0, doubled = 0, mixed = 0, refused = 0, done = 0;
  auto check = [&](int round) {
    const Rows lines = db.Rows(kLines);
    const std::string records = db.One("SELECT count(*) FROM registry WHERE \"DATE\" = '20260401'");
    if (lines.empty() || records == "0") ++lost;
    if (std::stoi(records) > 1) ++doubled;
    if (!lines.empty() && lines != purchase && lines != sale) ++mixed;
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines)) << "round " << round;
  };
  {
    // Forced: the stored operation's record is held by another session while both start; both
    // wait, then go one after the other.
    vntest::AppRunResult first = Accept(buy);
    ASSERT_EQ(first.errors, "");
    vntest::PgAdmin lock(Database());
    lock.Run("BEGIN");
    lock.Run("SELECT * FROM registry WHERE \"DATE\" = '20260401' FOR UPDATE");
    Started a = Start("a", sell);
    Started b = Start("b", buy);
    EXPECT_TRUE(WaitBlocked(2)) << "both generations wait";
    lock.Run("COMMIT");
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.empty() ? done : refused) += 1;
    }
    check(-1);
  }
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    Started a = Start("a", round % 2 == 0 ? buy : sell);
    Started b = Start("b", round % 2 == 0 ? sell : buy);
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.empty() ? done : refused) += 1;
    }
    check(round);
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(mixed, 0);
  std::printf("registry generations: %d done, %d refused; rounds lost %d, doubled %d, mixed %d\n", done, refused,
              lost, doubled, mixed);
}

// Two users confirming the stored schedule of one purchase at once, round after round, each
// also generating the purchase again: the schedule is its three instalments after each round,
// never none and never twice, and the entry is the purchase's.
TEST_F(AcRegistryConcurrentTest, TwoUsersSavingOneScheduleLeaveItWhole) {
  vntest::PgAdmin db(Database());
  const std::string buy = Values("COM", "40000002", "100.00", "21.00") + ",'1'";
  ASSERT_EQ(Accept(buy + "\n'20260501','3','','1'", "CLICK 3100\n").errors, "");
  const std::string payments = "SELECT count(*) || '|' || sum(\"AMOUNT\")::numeric(14,2) FROM payments";
  ASSERT_EQ(db.One(payments), "3|121.00");
  int lost = 0, doubled = 0, refused = 0, done = 0;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    // The first round forced: the stored instalments are held by another session while both
    // users confirm; both wait, then go one after the other.
    std::unique_ptr<vntest::PgAdmin> lock;
    if (round == 0) {
      lock = std::make_unique<vntest::PgAdmin>(Database());
      lock->Run("BEGIN");
      lock->Run("SELECT * FROM payments FOR UPDATE");
    }
    Started a = Start("a", buy, "CLICK 3100\nOK\nOK\n");
    Started b = Start("b", buy, "CLICK 3100\nOK\nOK\n");
    if (lock != nullptr) {
      EXPECT_TRUE(WaitBlocked(2)) << "both saves wait";
      lock->Run("COMMIT");
    }
    for (Started* run : {&a, &b}) {
      vntest::AppRunResult r = Finish(*run);
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      (r.errors.empty() ? done : refused) += 1;
    }
    const std::string now = db.One(payments);
    if (now.rfind("0|", 0) == 0) ++lost;
    if (now != "3|121.00" && now.rfind("0|", 0) != 0) ++doubled;
    EXPECT_EQ(db.Rows(kLines), kPurchaseLines) << "round " << round;
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines)) << "round " << round;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  std::printf("schedule saves: %d done, %d refused; rounds lost %d, doubled %d\n", done, refused, lost, doubled);
}

// One user deleting a purchase from the registry window while another generates it with its
// schedule, round after round: each round ends with the purchase whole (its lines, its record
// and its three instalments) or with none of it, never an entry without its schedule, nor
// instalments of an entry that is gone. The first rounds are forced: the stored record is held
// from another session until both wait, the deletion on the record and the generation on the
// schedule the deletion took first; the rest run free from an empty entry.
TEST_F(AcRegistryConcurrentTest, ADeletionAndAGenerationWithItsScheduleLeaveAllOrNothing) {
  vntest::PgAdmin db(Database());
  const std::string buy = Values("COM", "40000002", "100.00", "21.00") + ",'1'";
  const std::string erase = Values("", "", "0", "0");
  const std::string schedule = "SELECT count(*) || '|' || COALESCE(sum(\"AMOUNT\"), 0)::numeric(14,2) FROM payments";
  const std::string records = "SELECT count(*) FROM registry WHERE \"DATE\" = '20260401'";
  int whole = 0, none = 0, lost = 0, doubled = 0, refused = 0, done = 0;
  auto check = [&](int round) {
    const Rows lines = db.Rows(kLines);
    const std::string pays = db.One(schedule), recs = db.One(records);
    if (lines == kPurchaseLines && recs == "1" && pays == "3|121.00") {
      ++whole;
    } else if (lines.empty() && recs == "0" && pays == "0|0.00") {
      ++none;
    } else if (std::stoi(recs) > 1 || std::stoi(pays.substr(0, pays.find('|'))) > 3) {
      ++doubled;
    } else {
      ++lost;
      ADD_FAILURE() << "round " << round << ": lines " << lines.size() << ", records " << recs << ", schedule " << pays;
    }
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines)) << "round " << round;
  };
  auto finish = [&](Started& run) {
    vntest::AppRunResult r = Finish(run);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    (r.errors.find("Delete Full Entry?") != std::string::npos || r.errors.empty() ? done : refused) += 1;
  };
  constexpr int kForced = 3, kFree = 8;
  for (int round = 0; round < kForced; ++round) {
    if (db.One(records) == "0") {
      ASSERT_EQ(Accept(buy + "\n'20260501','3','','1'", "CLICK 3100\n").errors, "");
    }
    vntest::PgAdmin lock(Database());
    lock.Run("BEGIN");
    lock.Run("SELECT * FROM registry WHERE \"DATE\" = '20260401' FOR UPDATE");
    Started a = Start("a", erase, "YES\nOK\n");
    EXPECT_TRUE(WaitBlocked(1)) << "the deletion waits";
    Started b = Start("b", buy, "CLICK 3100\nOK\nOK\n");
    EXPECT_TRUE(WaitBlocked(2)) << "the generation waits";
    lock.Run("COMMIT");
    finish(a);
    finish(b);
    check(round);
  }
  for (int round = 0; round < kFree; ++round) {
    if (db.One(records) != "0") {
      ASSERT_EQ(Accept(erase, "YES\n").exitCode, 0);
    }
    Started a = Start("a", buy + "\n'20260501','3','','1'", "CLICK 3100\nOK\nOK\n");
    Started b = Start("b", erase, "YES\nOK\n");
    finish(a);
    finish(b);
    check(kForced + round);
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(whole + none, kForced + kFree);
  std::printf("deletions against generations with a schedule: %d runs done, %d refused; rounds whole %d, none %d, "
              "lost %d, doubled %d\n", done, refused, whole, none, lost, doubled);
}

// The entries window of typed entries as a user walks it, on a small screen of its own
// (tests/fixtures/actyped) whose lines show their TYPE and end with the amount; its registry
// window (a maintenance window of the same fixture) says so when the cursor leaves its field. Leaving a typed line whose type was changed
// opens the registry window instead of writing the line; leaving one only looked at, one whose
// concept changed, or a plain line, writes it as any line; F2 on the amount fills it with the
// entry's open difference, signed by the line's side.
class AcRegistryTypedRunTest : public AcRegistryRunTest {
 protected:
  vntest::AppRunResult Walk(const std::string& script) {
    dir_.Write("typed.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                   "/DPATH=" + std::string(VN_FIXTURES_DIR) + "/actyped," + kApp,
                   "/RUN:'LnNavMain COTIP;Asientos tipo,1,78,20'"},
                  dir_ / "typed.script");
  }
  static Rows Lines(const std::string& date, int entry) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows("SELECT \"N_LINE\", rtrim(\"TYPE\"), rtrim(\"PASS_ACC\"), \"AMOUNT\", rtrim(\"CONCEPT\") FROM entries "
                   "WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " + std::to_string(entry) + " ORDER BY \"N_LINE\"");
  }
  // A line as Lines gives it with its column n (0: the order, 3: the amount, 4: the concept)
  // replaced.
  static std::string With(const std::string& line, size_t n, const std::string& value) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t bar = line.find('|', from);
      parts.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    parts.at(n) = value;
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "|") + parts[i];
    return out;
  }
};

std::string OpenEntry(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}
// From a line's order to its concept, or to its amount.
const std::string kToConcept = "KEY TAB\nKEY TAB\nKEY TAB\nKEY TAB\n";
const std::string kToAmount = kToConcept + "KEY TAB\n";
// What the user does in the registry window: leaves its field (it says "Ventana de registro")
// and closes it.
const std::string kInRegistry = "KEY TAB\nOK\nKEY ESC\n";
const std::string kLeaveTyped = "KEY ESC\nYES\nKEY ESC\nYES\nKEY ESC\nYES\n";

TEST_F(AcRegistryTypedRunTest, AChangedTypedLineOpensTheRegistryWindow) {
  {
    vntest::PgAdmin db(Database(), "WIN1252");
    // A line of the plain entry with only a credit account: its side is the credit.
    db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"ASSET_ACC\", \"AMOUNT\", \"CONCEPT\") "
           "VALUES ('20260131', 4, 2, '57200001', 0, 'Sin debe')");
  }
  ASSERT_EQ(Lines("20260115", 2).size(), 2u);
  ASSERT_EQ(Lines("20260131", 4).size(), 2u);
  struct Case {
    const char* name;
    std::string script;
    bool registry;      // the registry window opened
    const char* date;   // the entry walked
    int entry;
    int line;           // its line written (index), -1 none
    size_t column;      // the column of Lines changed in it
    const char* value;  // and its value
  };
  const Case cases[] = {
      {"a typed line only looked at, then one whose concept changed",
       OpenEntry("15/01/26", 2) + "KEY DOWN\n" + kToConcept + "TEXT Otra\nKEY UP\nYES\n" + kLeaveTyped, false,
       "20260115", 2, 1, 4, "Otra"},
      {"a typed line whose type changed",
       OpenEntry("15/01/26", 2) + "KEY TAB\nTEXT VEN\nKEY DOWN\n" + kInRegistry + kLeaveTyped, true, "20260115", 2, -1,
       0, ""},
      {"a plain line whose concept changed",
       OpenEntry("31/01/26", 4) + kToConcept + "TEXT Cambiada\nKEY DOWN\nYES\n" + kLeaveTyped, false, "20260131", 4, 0, 4,
       "Cambiada"},
      {"F2 on the amount of a debit line", OpenEntry("15/01/26", 2) + kToAmount + "KEY F2\nKEY DOWN\nYES\n" + kLeaveTyped,
       false, "20260115", 2, 0, 3, "-12.50"},
      {"F2 on the amount of a credit line",
       OpenEntry("31/01/26", 4) + "KEY DOWN\n" + kToAmount + "KEY F2\nKEY UP\nYES\n" + kLeaveTyped, false, "20260131", 4,
       1, 3, "12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows expected = Lines(c.date, c.entry);
    if (c.line >= 0) expected[static_cast<size_t>(c.line)] = With(expected[static_cast<size_t>(c.line)], c.column, c.value);
    const vntest::AppRunResult r = Walk(c.script);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors.find("Ventana de registro -> OK") != std::string::npos, c.registry) << r.errors;
    EXPECT_EQ(Lines(c.date, c.entry), expected) << r.errors;
    // The registry window stands in for the question of a changed line.
    EXPECT_EQ(r.errors.find("Confirmar") == std::string::npos, c.registry) << r.errors;
    vntest::PgAdmin db(Database(), "WIN1252");
    EXPECT_EQ(db.Rows(kAccountTotals), db.Rows(kAccountsFromLines));
  }
}

// In the terminal: the accountant opens Listados > Registro de operaciones, types a purchase
// field by field and confirms it; the window comes back empty for the next one and the entry
// and its record are stored. Each screen is compared as the user sees it.
class AcRegistryTerminalTest : public vntest::ProgramTerminalTest<AcRegistryRunTest> {
 protected:
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("accounting/registry", name); }
};

TEST_F(AcRegistryTerminalTest, APurchaseTypedFromTheMenuIsStored) {
  StartProgram(kAccounting, kApp);
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Registro de operaciones")) << Pane();
  Keys({"o"});
  ASSERT_TRUE(WaitFor("Tercero (cuenta)")) << Pane();
  ExpectPane("empty");
  for (const char* value : {"20260401", "101", "COM", "40000002", "100", "21"}) {
    Type(value);
    Keys({"Enter"});
  }
  ASSERT_TRUE(WaitFor("40000002")) << Pane();
  ExpectPane("typed");
  Keys({"Enter"});
  vntest::PgAdmin db(Database());
  for (int i = 0; i < 250 && db.Rows(kLines).empty(); ++i) usleep(20000);
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines) << Pane();
  EXPECT_EQ(db.Rows(kRecords), kPurchaseRecord);
  ExpectPane("stored");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Tercero (cuenta)")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// In the terminal: a purchase typed with its schedule whose VAT line the server refuses after the
// schedule window was confirmed stores neither; typed again once the server takes it, both are
// stored; deleted with "Delete Full Entry?", its schedule goes with it.
TEST_F(AcRegistryTerminalTest, AScheduleGoesAndStaysWithItsOperation) {
  vntest::PgAdmin db(Database());
  db.Run("ALTER TABLE entries ADD CONSTRAINT t CHECK (\"AMOUNT\" <> 21)");
  StartProgram(kAccounting, kApp);
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  auto purchase = [&] {
    for (const char* value : {"20260401", "101", "COM", "40000002", "100", "21", "1"}) {
      Type(value);
      Keys({"Enter"});
    }
    ASSERT_TRUE(WaitFor("Plazos de pago")) << Pane();
    for (const char* value : {"20260501", "3", "", "1"}) {
      Type(value);
      Keys({"Enter"});
    }
    ASSERT_TRUE(WaitFor("40,33")) << Pane();
    Keys({"C-End"});
    ASSERT_TRUE(WaitGone("40,33")) << Pane();
  };
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Registro de operaciones")) << Pane();
  Keys({"o"});
  ASSERT_TRUE(WaitFor("Tercero (cuenta)")) << Pane();
  purchase();
  ASSERT_TRUE(WaitFor("Aceptar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Aceptar")) << Pane();
  EXPECT_EQ(db.Rows(kPayments), Rows()) << Pane();
  EXPECT_EQ(db.Rows(kLines), Rows());
  db.Run("ALTER TABLE entries DROP CONSTRAINT t");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Tercero (cuenta)")) << Pane();
  Keys({"M-l", "o"});
  ASSERT_TRUE(WaitFor("Tercero (cuenta)")) << Pane();
  purchase();
  for (int i = 0; i < 250 && db.Rows(kLines).empty(); ++i) usleep(20000);
  EXPECT_EQ(db.Rows(kPayments), kSchedule) << Pane();
  EXPECT_EQ(db.Rows(kLines), kPurchaseLines);
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Tercero (cuenta)")) << Pane();
  Keys({"M-l", "o"});
  ASSERT_TRUE(WaitFor("Tercero (cuenta)")) << Pane();
  for (const char* value : {"20260401", "101", "", "", "", "", ""}) {
    Type(value);
    Keys({"Enter"});
  }
  ASSERT_TRUE(WaitFor("Delete Full Entry?")) << Pane();
  Keys({"s"});
  ASSERT_TRUE(WaitGone("Delete Full Entry?")) << Pane();
  for (int i = 0; i < 250 && !db.Rows(kLines).empty(); ++i) usleep(20000);
  EXPECT_EQ(db.Rows(kLines), Rows()) << Pane();
  EXPECT_EQ(db.Rows(kPayments), Rows());
  EXPECT_EQ(db.Rows(kRecords), Rows());
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Tercero (cuenta)")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
