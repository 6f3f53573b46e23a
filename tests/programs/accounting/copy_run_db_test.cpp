// The Copy and Reorg programs run by the accounting program end to end: the built executable
// started headless with /RUN:'Copy <mode>' or /RUN:'Reorg' on the demo company, its dialogs
// answered from a script. Every table is backed up; rows are changed and deleted; one table is
// restored and compared row by row with its state at backup time by the test's own SELECTs; a
// file cut short restores nothing; backups killed with SIGKILL at many moments never leave a
// short file under a table's name; Reorg makes dropped and older key indexes again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kEndLine[] = "\\.\n";

using vntest::AppRunResult;
using vntest::ReadFile;

class CopyRunTest : public vntest::DemoCompanyTest {
 protected:
  CopyRunTest() : DemoCompanyTest(kExecutable, Database()) {}
  static std::string Database() { return "vn_copy_" + std::to_string(getpid()); }

  std::vector<std::string> Args(const std::string& command) {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
            "/RUN:'" + command + "'"};
  }
  AppRunResult Run(const std::string& command, const std::string& script) {
    dir_.Write("answers.script", script);
    return RunApp(Args(command), dir_ / "answers.script");
  }
  vntest::PgAdmin Db() { return vntest::PgAdmin(Database(), "WIN1252"); }
  // Every row of a table as text, in one order.
  std::vector<std::string> Rows(const std::string& table) {
    return Db().Rows("SELECT t::text FROM \"" + table + "\" t ORDER BY 1");
  }
  std::vector<std::string> Tables() {
    return Db().Rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1");
  }
  // Rows of a backup file: its lines before the end line.
  static long FileRows(const std::string& text) { return std::count(text.begin(), text.end(), '\n') - 1; }
};

TEST_F(CopyRunTest, EveryTableIsBackedUpAndOneRestoredToItsRowsAtBackupTime) {
  const std::string folder = dir_ / "copias/hoy";
  dir_.MakeDir("copias");
  std::map<std::string, std::vector<std::string>> atBackup;
  for (const std::string& t : Tables()) atBackup[t] = Rows(t);
  ASSERT_FALSE(atBackup["entries"].empty());
  ASSERT_FALSE(atBackup["accounts"].empty());

  // The folder is typed in the folder dialog (a new one, made by the program); the completion
  // message is answered.
  AppRunResult backup = Run("Copy 0", "TEXT " + folder + "\nKEY ENTER\nOK\n");
  ASSERT_EQ(backup.exitCode, 0) << backup.errors;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << backup.errors;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, Tables()) << "one file per table, named as the table, nothing else";
  for (const std::string& t : Tables()) {
    const std::string text = ReadFile(folder + "/" + t);
    ASSERT_GE(text.size(), 3u) << t;
    EXPECT_EQ(text.substr(text.size() - 3), kEndLine) << t;
    EXPECT_EQ(FileRows(text), static_cast<long>(atBackup[t].size())) << t;
  }

  // Changes after the backup: rows changed, deleted and added in two tables.
  vntest::PgAdmin db = Db();
  db.Run("UPDATE entries SET \"AMOUNT\" = \"AMOUNT\" + 1");
  db.Run("DELETE FROM entries WHERE ctid IN (SELECT ctid FROM entries LIMIT 3)");
  db.Run("UPDATE accounts SET \"NAME\" = 'cambiada'");
  const std::vector<std::string> accountsChanged = Rows("accounts");
  ASSERT_NE(Rows("entries"), atBackup["entries"]);

  // The entries restored from their file, chosen in the open dialog.
  AppRunResult restore = Run("Copy 1", "TEXT " + folder + "/entries\nKEY ENTER\nOK\n");
  ASSERT_EQ(restore.exitCode, 0) << restore.errors;
  EXPECT_EQ(Rows("entries"), atBackup["entries"]);
  EXPECT_EQ(Rows("accounts"), accountsChanged) << "only the table chosen is restored";

  // A file cut short restores nothing, and says so.
  const std::string whole = ReadFile(folder + "/accounts");
  for (size_t keep : {whole.size() - 3, whole.size() / 2}) {
    SCOPED_TRACE(keep);
    std::ofstream(folder + "/accounts", std::ios::binary | std::ios::trunc) << whole.substr(0, keep);
    AppRunResult cut = Run("Copy 1", "TEXT " + folder + "/accounts\nKEY ENTER\nOK\nOK\n");
    EXPECT_NE(cut.exitCode, 0) << cut.errors;
    EXPECT_NE(cut.errors.find("incompleto"), std::string::npos) << cut.errors;
    EXPECT_EQ(Rows("accounts"), accountsChanged);
  }
  // A file named after no table is refused.
  std::ofstream(folder + "/sin_tabla", std::ios::binary) << whole;
  AppRunResult stray = Run("Copy 1", "TEXT " + folder + "/sin_tabla\nKEY ENTER\nOK\nOK\n");
  EXPECT_NE(stray.exitCode, 0) << stray.errors;
  EXPECT_NE(stray.errors.find("sin_tabla"), std::string::npos) << stray.errors;
  EXPECT_EQ(Rows("accounts"), accountsChanged);
}

// Backups killed with SIGKILL at moments spread over the run: whatever stands under a table's
// name is that table whole (its end line and every row); the rest are hidden temporaries.
TEST_F(CopyRunTest, ABackupKilledAtAnyMomentLeavesNoShortFileUnderATableName) {
  constexpr int kRounds = 8;
  vntest::PgAdmin db = Db();
  db.Run("CREATE TABLE grande (n int PRIMARY KEY, texto varchar(60))");
  db.Run("INSERT INTO grande SELECT g, repeat('x', 50) || g FROM generate_series(1, 400000) g");
  std::map<std::string, long> counts;
  for (const std::string& t : Tables()) counts[t] = std::stol(db.One("SELECT count(*) FROM \"" + t + "\""));
  int whole = 0, temporaries = 0, shortFiles = 0, killedInTime = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string folder = dir_ / ("muertas/" + std::to_string(round));
    std::filesystem::create_directories(folder);
    dir_.Write("answers.script", "TEXT " + folder + "\nKEY ENTER\nKEY ENTER\nOK\n");
    setenv("VN_HEADLESS", "1", 1);
    setenv("VN_SCRIPT", (dir_ / "answers.script").c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
    plat::ProcOptions options;
    options.stdinFromNull = true;
    int error = 0;
    std::vector<std::string> argv = Args("Copy 0");
    argv.insert(argv.begin(), kExecutable);
    plat::ProcHandle child = plat::ProcSpawn(argv, options, &error);
    EXPECT_EQ(chdir(cwd), 0);
    unsetenv("VN_SCRIPT");
    ASSERT_TRUE(child.valid()) << error;
    // Killed once the big table's rows are arriving, a little later each round.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool arriving = false;
    while (!arriving && child.Running() && std::chrono::steady_clock::now() < until) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Under whatever name the program writes it.
        if ((name == "grande" || name.rfind(".grande", 0) == 0) && std::filesystem::file_size(e.path()) > 0) {
          arriving = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 40));
    if (child.Running()) ++killedInTime;
    child.Kill(SIGKILL);
    ASSERT_TRUE(child.Wait(10000));
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.') {
        ++temporaries;
        continue;
      }
      ASSERT_TRUE(counts.count(name)) << name << " is no table";
      const std::string text = ReadFile(e.path().string());
      const bool ended = text.size() >= 3 && text.substr(text.size() - 3) == kEndLine;
      if (ended && FileRows(text) == counts[name]) {
        ++whole;
      } else {
        ++shortFiles;
        ADD_FAILURE() << name << " stands short: " << text.size() << " bytes";
      }
    }
  }
  std::cout << "kill rounds " << kRounds << ", killed while copying " << killedInTime << ", whole files " << whole
            << ", temporaries " << temporaries << ", short files " << shortFiles << "\n";
  EXPECT_GT(killedInTime, 0) << "no round was killed half-way";
}

// Two programs restore the entries from the same file at the same time. Each round both are
// started while a session of the test's own holds the table, so that both have read the file and
// wait to write; the session lets go and they go on together. The table then holds the file's
// rows once each: none lost, none doubled, and neither program refused.
TEST_F(CopyRunTest, TwoRestoresAtOnceLeaveTheFilesRowsOnce) {
  constexpr int kRounds = 5;
  const std::string folder = dir_ / "copias";
  dir_.MakeDir("copias");
  ASSERT_EQ(Run("Copy 0", "TEXT " + folder + "\nKEY ENTER\nKEY ENTER\nOK\n").exitCode, 0);
  const std::vector<std::string> atBackup = Rows("entries");
  ASSERT_FALSE(atBackup.empty());
  int doubled = 0, lost = 0, refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Db().Run("DELETE FROM entries WHERE ctid IN (SELECT ctid FROM entries LIMIT 2)");
    vntest::PgAdmin holder(Database(), "WIN1252");
    holder.Run("BEGIN");
    holder.Run("LOCK TABLE entries IN SHARE ROW EXCLUSIVE MODE");
    std::vector<std::pair<plat::ProcHandle, std::string>> runs;
    for (const char* who : {"first", "second"}) {
      const std::string home = dir_ / (std::string(who) + std::to_string(round));
      std::filesystem::create_directories(home + "/work");
      std::ofstream(home + "/answers.script", std::ios::binary) << "TEXT " << folder << "/entries\nKEY ENTER\nOK\nOK\n";
      char cwd[4096];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      ASSERT_EQ(chdir((home + "/work").c_str()), 0);
      setenv("VN_HEADLESS", "1", 1);
      setenv("VN_SCRIPT", (home + "/answers.script").c_str(), 1);
      setenv("HOME", home.c_str(), 1);
      plat::ProcOptions options;
      options.stdinFromNull = true;
      int error = 0;
      std::vector<std::string> argv = Args("Copy 1");
      argv.insert(argv.begin(), kExecutable);
      plat::ProcHandle proc = plat::ProcSpawn(argv, options, &error);
      EXPECT_EQ(chdir(cwd), 0);
      unsetenv("VN_SCRIPT");
      ASSERT_TRUE(proc.valid()) << error;
      runs.emplace_back(std::move(proc), home);
    }
    // Both wait for the table.
    vntest::PgAdmin watcher("postgres");
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = " +
                                watcher.Literal(Database()) + " AND wait_event_type = 'Lock'";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::stoi(watcher.One(waiting)) < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(watcher.One(waiting), "2");
    holder.Run("COMMIT");
    for (auto& [proc, home] : runs) {
      ASSERT_TRUE(proc.Wait(60000));
      if (proc.ExitCode().value_or(-1) != 0) ++refused;
    }
    const std::vector<std::string> now = Rows("entries");
    for (const std::string& row : atBackup) {
      const auto have = std::count(now.begin(), now.end(), row), want = std::count(atBackup.begin(), atBackup.end(), row);
      if (have > want) doubled += static_cast<int>(have - want);
      if (have < want) lost += static_cast<int>(want - have);
    }
    EXPECT_EQ(now, atBackup);
  }
  std::cout << "restore rounds " << kRounds << ": lost " << lost << ", doubled " << doubled << ", refused " << refused
            << "\n";
  EXPECT_EQ(lost + doubled + refused, 0);
}

// Reorg of the entries' file on a company whose key indexes were dropped or made in an older
// form: the indexes are there afterwards, as the company creation makes them, and the rows are
// the same.
TEST_F(CopyRunTest, ReorgMakesDroppedAndOlderKeyIndexesAgain) {
  vntest::PgAdmin db = Db();
  const std::string indexes =
      "SELECT indexname || ' ' || indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename = 'entries' "
      "ORDER BY 1";
  const std::vector<std::string> made = db.Rows(indexes);
  ASSERT_FALSE(made.empty());
  const std::vector<std::string> rows = Rows("entries");
  // The first key index dropped; every other one made again without its NULL order (the older form).
  const std::vector<std::string> names =
      db.Rows("SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND tablename = 'entries' ORDER BY 1");
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string def = db.One("SELECT indexdef FROM pg_indexes WHERE indexname = '" + names[i] + "'");
    db.Run("DROP INDEX \"" + names[i] + "\"");
    if (i == 0) continue;
    std::string older = def;
    for (size_t at; (at = older.find(" NULLS FIRST")) != std::string::npos;) older.erase(at, 12);
    db.Run(older);
  }
  ASSERT_NE(db.Rows(indexes), made);
  const int entriesFile = 9;
  AppRunResult reorg = Run("Reorg", "PICK 3350 " + std::to_string(entriesFile - 1) + "\nKEY ENTER\nOK\n");
  ASSERT_EQ(reorg.exitCode, 0) << reorg.errors;
  EXPECT_EQ(db.Rows(indexes), made);
  EXPECT_EQ(Rows("entries"), rows);
}

}  // namespace
