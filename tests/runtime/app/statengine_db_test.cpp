// The relational update engine end to end: procedures run by the accounting program headless on
// the demo company build per-account monthly sums of the entry lines in a work file with
// FILESCAN ACUM, checked against the server's own GROUP BY of the same rows; a long ACUM with
// its progress popup is stopped with Esc and leaves every table as it was; and no work file
// outlives the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "runtime/app/statengine.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/sql.h"
#include "runtime/data/workfile.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using vntest::Count;
using vntest::ReadFile;

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kProcs = std::string(VN_FIXTURES_DIR) + "/prc";

// A sum in cents from a number text as the program or the server writes it ("1.234,50",
// "1234.50", "-7", blanks around).
int64_t Cents(std::string text) {
  std::string digits;
  bool negative = false;
  size_t decimals = 0;
  bool inDecimals = false;
  const size_t lastSep = text.find_last_of(".,");
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') {
      digits += c;
      if (inDecimals) ++decimals;
    }
    if ((c == '.' || c == ',') && i == lastSep && text.size() - i <= 3) inDecimals = true;
  }
  int64_t v = digits.empty() ? 0 : std::stoll(digits);
  for (; decimals < 2; ++decimals) v *= 10;
  return negative ? -v : v;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

using Sums = std::map<std::pair<std::string, std::string>, std::pair<int64_t, int64_t>>;

class StatEngineRunTest : public vntest::DemoCompanyTest {
 protected:
  StatEngineRunTest() : DemoCompanyTest(kExecutable, "vn_statengine_" + std::to_string(getpid())) {}

  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    temp_ = dir_ / "tmp";
    fs::create_directories(temp_);
    const char* old = std::getenv("TEMP");
    if (old != nullptr) oldTemp_ = old;
    setenv("TEMP", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTemp_.empty()) {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", oldTemp_.c_str(), 1);
    }
    DemoCompanyTest::TearDown();
  }

  vntest::AppRunResult Run(const std::string& procedure, const std::string& script) {
    dir_.Write("answers.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + database_ + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/RUN:'PrcExec " + kProcs + "/" + procedure + "'"},
                  dir_ / "answers.script");
  }

  // Every table of the company, whole: what a run that only reads must leave as it was.
  std::string Tables() {
    vntest::PgAdmin db(database_);
    std::string all;
    for (const char* t : {"entries", "accounts", "periods", "journal", "registry", "regrows"}) {
      all += db.One(std::string("SELECT count(*) || ':' || coalesce(md5(string_agg(t::text, ',' ORDER BY "
                                "t::text)), '') FROM ") + t + " t") + ";";
    }
    return all;
  }

  // The same sums as the server makes them from the entry lines.
  Sums ServerSums() {
    vntest::PgAdmin db(database_);
    Sums sums;
    for (const std::string& row : db.Rows(
             "SELECT acc, month, sum(debit), sum(credit) FROM ("
             "SELECT \"PASS_ACC\" AS acc, substr(\"DATE\", 1, 6) AS month, \"AMOUNT\" AS debit, 0 AS credit "
             "FROM entries WHERE \"PASS_ACC\" IS NOT NULL AND \"PASS_ACC\" <> '' UNION ALL "
             "SELECT \"ASSET_ACC\", substr(\"DATE\", 1, 6), 0, \"AMOUNT\" FROM entries "
             "WHERE \"ASSET_ACC\" IS NOT NULL AND \"ASSET_ACC\" <> '') s GROUP BY acc, month")) {
      const std::vector<std::string> cells = Split(row, '|');
      EXPECT_EQ(cells.size(), 4u) << row;
      if (cells.size() != 4) continue;
      sums[{Trim(cells[0]), Trim(cells[1])}] = {Cents(cells[2]), Cents(cells[3])};
    }
    return sums;
  }

  // The sums a run wrote into folder/sums.txt.
  static Sums Built(const std::string& folder) {
    Sums built;
    for (const std::string& record : Split(ReadFile(folder + "/sums.txt"), '#')) {
      const std::vector<std::string> cells = Split(record, '|');
      if (cells.size() != 4) return {};
      built[{Trim(cells[0]), Trim(cells[1])}] = {Cents(cells[2]), Cents(cells[3])};
    }
    return built;
  }

  std::string temp_;
  std::string oldTemp_;
};

TEST_F(StatEngineRunTest, AcumBuildsTheMonthlySumsOfEveryAccountAsTheServersGroupBy) {
  const std::string before = Tables();
  vntest::AppRunResult r = Run("acum_monthly.prc", "OK\n");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  // Both ACUM runs ended well and the walk of the work file reached its end.
  EXPECT_EQ(ReadFile(Work("status.txt")), "0 0 2\n") << r.errors;
  Sums built;
  const std::string text = ReadFile(Work("sums.txt"));
  for (const std::string& record : Split(text, '#')) {
    const std::vector<std::string> cells = Split(record, '|');
    ASSERT_EQ(cells.size(), 4u) << record;
    const auto key = std::make_pair(Trim(cells[0]), Trim(cells[1]));
    EXPECT_EQ(built.count(key), 0u) << "one record per account and month: " << record;
    built[key] = {Cents(cells[2]), Cents(cells[3])};
  }
  const Sums server = ServerSums();
  ASSERT_GT(server.size(), 5u);
  EXPECT_EQ(built, server) << text;
  // Read in key order: the walk came out sorted by account, then month.
  std::vector<std::string> keys;
  for (const std::string& record : Split(text, '#')) keys.push_back(record.substr(0, record.find('|', 9)));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << text;
  EXPECT_EQ(Tables(), before);
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
}

// An ACUM over a range without records stores 127 in _STAT and lets the procedure go on; an
// EXPSET runs its expression once on every record of its range.
TEST_F(StatEngineRunTest, AcumOverAnEmptyRangeSaysSoAndExpSetVisitsEveryRecord) {
  vntest::AppRunResult r = Run("acum_empty.prc", "OK\n");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  const std::string lines = vntest::PgAdmin(database_).One("SELECT count(*) FROM entries");
  EXPECT_EQ(ReadFile(Work("expset.txt")), "127 0 " + lines + "\n") << r.errors;
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
}

TEST_F(StatEngineRunTest, EscInTheProgressPopupStopsALongAcumAndTheDatabaseStaysAsItWas) {
  vntest::PgAdmin(database_).Run(
      "INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
      "\"CONCEPT\", \"DOC\") SELECT to_char(date '2026-07-01' + (i / 400), 'YYYYMMDD'), 5000 + i / 2, 1 + i % 2, "
      "'VEN', CASE WHEN i % 2 = 0 THEN '43000001' END, CASE WHEN i % 2 = 1 THEN '70000000' END, "
      "100 + i % 97, 'Venta ' || i, 'F' || i FROM generate_series(0, 39999) i");
  const std::string before = Tables();
  vntest::AppRunResult r = Run("acum_cancel.prc", "KEY ESC\nOK\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Cancelado por el usuario"), std::string::npos) << r.errors;
  // The rest of the procedure never ran.
  EXPECT_FALSE(fs::exists(Work("after.txt")));
  EXPECT_EQ(Tables(), before);
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
}

// The same long ACUM in a terminal of 80 by 24, as a user starts it from the shell: the popup
// with its caption and Cancel button is up while the run goes on, Esc stops it, the program
// says so, and every table is as it was.
class StatEngineTerminalTest : public vntest::TmuxTest<StatEngineRunTest> {
 protected:
  void SetUp() override {
    StatEngineRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<StatEngineRunTest>::SetUp();
  }
  // The terminal goes first, then the run's folder, TEMP and database.
  void TearDown() override {
    vntest::TmuxTest<StatEngineRunTest>::TearDown();
    StatEngineRunTest::TearDown();
  }
};

TEST_F(StatEngineTerminalTest, TheProgressPopupOfALongAcumIsShownAndEscStopsIt) {
  vntest::PgAdmin(database_).Run(
      "INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
      "\"CONCEPT\", \"DOC\") SELECT to_char(date '2026-07-01' + (i / 400), 'YYYYMMDD'), 5000 + i / 4, 1 + i % 4, "
      "'VEN', '43000001', '70000000', 100 + i % 97, 'Venta ' || i, 'F' || i FROM generate_series(0, 199999) i");
  const std::string before = Tables();
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TEMP=" + temp_ + " HOME=" + dir_.path() +
       " APPDATA=" + (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + database_ +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + " \"/RUN:'PrcExec " + kProcs + "/acum_cancel.prc'\"; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Proceso en progreso.....")) << Pane();
  EXPECT_TRUE(WaitFor("[Cancelar]")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Cancelado por el usuario")) << Pane();
  EXPECT_EQ(Pane().find("Proceso en progreso"), std::string::npos) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  EXPECT_FALSE(fs::exists(Work("after.txt")));
  EXPECT_EQ(Tables(), before);
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
}

// Two users build the same sums at the same time, each process in a folder of its own but with
// one temporary folder, while a third session holds row locks on entry lines: every run ends
// well with the server's sums (nothing lost or counted twice), no run waits on the locks, and
// no work file is left.
TEST_F(StatEngineRunTest, RunsAtTheSameTimeKeepTheirWorkFilesApartAndReadPastRowLocks) {
  constexpr int kRounds = 5;
  const Sums server = ServerSums();
  vntest::PgAdmin locker(database_);
  locker.Run("BEGIN");
  locker.Run("SELECT * FROM entries WHERE \"ENTRY\" <= 3 FOR UPDATE");
  int good = 0, refused = 0, wrong = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<plat::ProcHandle> children;
    std::vector<std::string> folders;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    setenv("VN_HEADLESS", "1", 1);
    unsetenv("VN_SCRIPT");
    setenv("HOME", dir_.path().c_str(), 1);
    for (int user = 0; user < 2; ++user) {
      const std::string folder = dir_ / ("user" + std::to_string(round) + "_" + std::to_string(user));
      fs::create_directories(folder);
      folders.push_back(folder);
      ASSERT_EQ(chdir(folder.c_str()), 0);
      plat::ProcOptions options;
      options.stdinFromNull = true;
      int error = 0;
      children.push_back(plat::ProcSpawn({kExecutable, "/HOST=" + host_, "/DATABASE='" + database_ + "'",
                                          "/USER='postgres'", "/DPATH=" + kApp,
                                          "/RUN:'PrcExec " + kProcs + "/acum_monthly.prc'"},
                                         options, &error));
      ASSERT_EQ(chdir(cwd), 0);
      ASSERT_TRUE(children.back().valid()) << error;
    }
    for (size_t i = 0; i < children.size(); ++i) {
      ASSERT_TRUE(children[i].Wait(120000)) << "a run waited";
      if (children[i].ExitCode().value_or(-1) != 0) {
        ++refused;
      } else if (Built(folders[i]) == server) {
        ++good;
      } else {
        ++wrong;
      }
    }
  }
  locker.Run("ROLLBACK");
  EXPECT_EQ(good, 2 * kRounds);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
  std::printf("concurrent ACUM runs: %d rounds of 2, %d right, %d with other sums, %d refused\n", kRounds, good,
              wrong, refused);
}

// STATSTEPS over a screen whose STEPS$ holds a relational step on the entry lines and a
// procedure that reads the work file before the run takes it away: the work file of a
// dictionary file of its own ends with the debit sums per account and month, as the server's
// GROUP BY of the same rows.
TEST_F(StatEngineRunTest, StatStepsRunsTheStepsOfItsScreenIntoAWorkFileItThenDeletes) {
  const std::string app = dir_ / "app";
  fs::copy(kApp, app, fs::copy_options::recursive);
  {
    std::ofstream dicc(app + "/CODICC.DAT", std::ios::app | std::ios::binary);
    dicc << "13 Sumas**00sums\r\n13         8 AACC\r\n13         6 AMONTH\r\n13        16 2DEBIT\r\n"
            "13        16 2CREDIT\r\n";
  }
  {
    std::ofstream rel(app + "/COREL.DAT", std::ios::app | std::ios::binary);
    rel << "43 Sumas por cuenta y mes <0001014\r\n";
  }
  {
    std::ofstream relup(app + "/CORELUP.DAT", std::ios::binary);
    relup << "0901ACC{13}=PASS_ACC{9};MONTH{13}=FN$MIDS(DATE{9};1;6);DEBIT{13}=DEBIT{13}+AMOUNT{9};1\r\n";
  }
  {
    std::ofstream ppn(app + "/COSTAT.PPN", std::ios::binary);
    ppn << "01 RESET$=\"13\"\r\n01 INDEX%=1\r\n01 STEPS$=\"'Perform 9,1','PrcExec " << kProcs
        << "/statsteps_dump.prc'\"\r\n";
  }
  dir_.Write("answers.script", "OK\n");
  vntest::AppRunResult r =
      RunApp({"/HOST=" + host_, "/DATABASE='" + database_ + "'", "/USER='postgres'", "/DPATH=" + app,
              "/RUN:'PrcExec " + kProcs + "/statsteps.prc'"},
             dir_ / "answers.script");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(ReadFile(Work("status.txt")), "ok\n") << r.errors;
  Sums built;
  const std::string text = ReadFile(Work("steps.txt"));
  for (const std::string& record : Split(text, '#')) {
    const std::vector<std::string> cells = Split(record, '|');
    ASSERT_EQ(cells.size(), 3u) << record;
    built[{Trim(cells[0]), Trim(cells[1])}] = {Cents(cells[2]), 0};
  }
  Sums debits;
  for (const auto& [key, sums] : ServerSums()) {
    if (sums.first != 0) debits[key] = {sums.first, 0};
  }
  ASSERT_GT(debits.size(), 3u);
  EXPECT_EQ(built, debits) << text;
  EXPECT_TRUE(fs::is_empty(temp_)) << "work files left behind";
}

// A work read in this process on the demo company: a record missing from the work file of the
// accounts is pre-loaded from the database, unless VIRTUAL says the work file stands alone.
class StatWorkReadTest : public vntest::DemoCompanyTest {
 protected:
  StatWorkReadTest() : DemoCompanyTest(kExecutable, "vn_statread_" + std::to_string(getpid())) {}
  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    setenv("TEMP", (dir_ / "work").c_str(), 1);
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    const std::string app = kApp, prefix = "CO", host = host_, db = database_, user = "postgres";
    ASSERT_EQ(rt::DictLoad(rt::StrPair{app.data(), static_cast<uint16_t>(app.size())}, rt::StrPair{"CO", 2},
                           rt::kStrEmpty),
              rt::kStatusOk);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), rt::kStatusOk);
    ASSERT_EQ(rt::sqlConnect(rt::StrPair{host.data(), static_cast<uint16_t>(host.size())},
                             rt::StrPair{db.data(), static_cast<uint16_t>(db.size())},
                             rt::StrPair{user.data(), static_cast<uint16_t>(user.size())}, rt::kStrEmpty, 0),
              rt::kStatusOk);
  }
  void TearDown() override {
    rt::WorkFileReset();
    rt::VarSysSet(rt::kSysUpStat, 0);
    rt::sqlDisconnectAll();
    rt::DictReset();
    if (rt::MemCreated()) rt::VarStoreFree();
    unsetenv("TEMP");
    DemoCompanyTest::TearDown();
  }
  static std::string Current(uint16_t file) { return std::string(rt::StrView(rt::BufGet(file, rt::kBufCurrent))); }
};

TEST_F(StatWorkReadTest, AMissingWorkRecordStartsAsTheDatabaseRecordUnlessVirtual) {
  constexpr uint16_t kAccounts = 8;
  const std::string account = "43000001";
  const std::string name = Trim(vntest::PgAdmin(database_, "WIN1252").One("SELECT \"NAME\" FROM accounts WHERE \"CODE\" = '" +
                                                               account + "'"));
  ASSERT_FALSE(name.empty());
  ASSERT_EQ(rt::WorkFileTemp(kAccounts, rt::kWorkFileMode), rt::kStatusEndOfFile);
  const rt::StrPair value{account.data(), static_cast<uint16_t>(account.size())};
  // Not in the work file (2), but the buffer holds the account as the server has it.
  EXPECT_EQ(rt::StatWorkRead(kAccounts, 1, value, rt::kWorkFileKeyPrepare), rt::kStatusEndOfFile);
  EXPECT_EQ(Current(kAccounts).substr(0, 8), account);
  EXPECT_EQ(Trim(Current(kAccounts).substr(8, 40)), name);
  EXPECT_EQ(rt::WorkFileInsert(kAccounts), rt::kStatusOk);
  EXPECT_EQ(rt::StatWorkRead(kAccounts, 1, value, 0), rt::kStatusOk);
  EXPECT_EQ(rt::WorkFileRecords(kAccounts), 1);
  // With VIRTUAL a missing record starts blank with its key only.
  rt::VarSysSetBits(rt::kSysUpStat, rt::kUpStatVirtual, true);
  const std::string other = "57000001";
  EXPECT_EQ(rt::StatWorkRead(kAccounts, 1, rt::StrPair{other.data(), 8}, rt::kWorkFileKeyPrepare),
            rt::kStatusEndOfFile);
  EXPECT_EQ(Trim(Current(kAccounts)), other);
  EXPECT_EQ(rt::WorkFileTemp(kAccounts, 0), rt::kStatusOk);
}

}  // namespace
