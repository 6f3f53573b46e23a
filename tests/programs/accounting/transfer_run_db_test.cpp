// EXPORT and IMPORT run by the accounting program end to end: the built executable started
// headless with /RUN:'PrcExec <file>' on the demo company. The chart of accounts and the entries
// go out in every layout and come back into an empty company, compared row by row
// with the test's own SELECTs; a file with a bad line in the middle and a cancel from the
// progress popup import nothing; two programs importing the same file into one company at the
// same time store every record once and count the other's records as refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr int kRunMs = 120000;

using vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

struct Table {
  int file;
  const char* name;
};
const Table kTables[] = {{8, "accounts"}, {9, "entries"}};

// Layouts as the second argument of the statements (ORed into EXPORT's 260 and IMPORT's 261).
struct Layout {
  const char* name;
  int flags;
  const char* extension;
};
const Layout kLayouts[] = {{"relative", 0, "dat"}, {"sequential", 16, "txt"}, {"delimited", 48, "csv"}};

class TransferRunTest : public vntest::DemoCompanyTest {
 protected:
  TransferRunTest() : DemoCompanyTest(kExecutable, Source()) {}
  static std::string Source() { return "vn_trans_src_" + std::to_string(getpid()); }
  static std::string Target() { return "vn_trans_dst_" + std::to_string(getpid()); }

  void TearDown() override {
    vntest::PgAdmin::DropDatabase(Target());
    DemoCompanyTest::TearDown();
  }

  // An empty company: made by the application-control program, no demo data.
  void MakeEmptyCompany(const std::string& database) {
    vntest::PgAdmin::DropDatabase(database);
    std::filesystem::remove(dir_ / "data/APCOLIST.DAT");
    AppRunResult made = vntest::RunHeadless({std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol",
                                             "/HOST=" + host_, "/DATABASE='" + database + "'", "/USER='postgres'",
                                             "/DPATH=" + kApp},
                                            dir_);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
  }

  // Runs a procedure of these lines on database, its message boxes answered from script.
  AppRunResult RunProc(const std::string& database, const std::string& lines, const std::string& script = "") {
    dir_.Write("work/transfer.prc", lines + "END\r\n");
    dir_.Write("answers.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + database + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/RUN:'PrcExec " + Work("transfer.prc") + "'"},
                  dir_ / "answers.script");
  }

  // Every row of a table as text, numbers without a value read as 0 and texts without one as
  // "", in one order.
  static std::vector<std::string> Rows(const std::string& database, const std::string& table) {
    vntest::PgAdmin db(database, "WIN1252");
    const std::vector<std::string> columns = db.Rows(
        "SELECT CASE WHEN data_type = 'numeric' THEN 'coalesce(\"' || column_name || '\", 0)::text' "
        "ELSE 'coalesce(rtrim(\"' || column_name || '\"::text), '''')' END FROM information_schema.columns "
        "WHERE table_name = '" + table + "' ORDER BY ordinal_position");
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
    return db.Rows("SELECT concat_ws('|', " + list + ") FROM " + table + " ORDER BY 1");
  }
  static std::string One(const std::string& database, const std::string& sql) {
    return vntest::PgAdmin(database, "WIN1252").One(sql);
  }
};

TEST_F(TransferRunTest, EveryLayoutExportsAndImportsIntoAnEmptyCompanyRowForRow) {
  std::string exports;
  for (const Table& t : kTables) {
    exports += "_CURFIL=" + std::to_string(t.file) + "\r\n";
    for (const Layout& l : kLayouts) {
      exports += "EXPORT '" + std::string(t.name) + "." + l.extension + "'," + std::to_string(l.flags) + "\r\n";
    }
    exports += "EXPORT '" + std::string(t.name) + ".lst',16400\r\n";
  }
  exports += "SYSTEM 'echo [_STAT] [_COUNT] > done.txt'\r\n";
  AppRunResult out = RunProc(Source(), exports);
  ASSERT_EQ(out.exitCode, 0) << out.errors;
  for (const Table& t : kTables) {
    ASSERT_FALSE(Rows(Source(), t.name).empty()) << t.name;
    // The listing starts with its titles and the rules under them.
    const std::string listing = ReadFile(Work(std::string(t.name) + ".lst"));
    const size_t rules = listing.find("\r\n");
    ASSERT_NE(rules, std::string::npos) << t.name;
    EXPECT_EQ(listing.substr(rules + 2, 1), "=") << listing.substr(0, 300);
  }

  MakeEmptyCompany(Target());
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    std::string imports;
    for (const Table& t : kTables) {
      imports += "_CURFIL=" + std::to_string(t.file) + "\r\n";
      imports += "IMPORT '" + std::string(t.name) + "." + l.extension + "'," + std::to_string(l.flags) + "\r\n";
    }
    AppRunResult in = RunProc(Target(), imports);
    ASSERT_EQ(in.exitCode, 0) << in.errors;
    for (const Table& t : kTables) EXPECT_EQ(Rows(Target(), t.name), Rows(Source(), t.name)) << t.name;
    vntest::PgAdmin(Target(), "WIN1252").Run("DELETE FROM accounts; DELETE FROM entries");
  }
}

TEST_F(TransferRunTest, ABadLineInTheMiddleEndsTheProcedureAndImportsNothing) {
  const std::string before = One(Source(), "SELECT count(*) FROM accounts");
  dir_.Write("work/bad.csv",
             "\"77000001\",\"Primera\",1,0,0\r\n\"77000002\",\"Mala\",123,0,0\r\n\"77000003\",\"Tercera\",1,0,0\r\n");
  AppRunResult r = RunProc(Source(), "_CURFIL=8\r\nIMPORT 'bad.csv',48\r\nSYSTEM 'echo after > after.txt'\r\n", "OK\n");
  EXPECT_NE(r.exitCode, 0) << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("after.txt")));
  EXPECT_EQ(One(Source(), "SELECT count(*) FROM accounts"), before);
  EXPECT_NE(r.errors.find("line 2 of bad.csv"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("nothing imported"), std::string::npos) << r.errors;
}

TEST_F(TransferRunTest, ACancelFromTheProgressPopupImportsNothing) {
  const std::string before = One(Source(), "SELECT count(*) FROM accounts");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\"78" + std::to_string(100000 + i) + "\",\"Cuenta\",1,0,0\r\n";
  dir_.Write("work/many.csv", text);
  AppRunResult r = RunProc(Source(), "_CURFIL=8\r\nIMPORT 'many.csv',48,1\r\nSYSTEM 'echo [_STAT] > stat.txt'\r\n",
                           "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(ReadFile(Work("stat.txt")), "122\n") << r.errors;
  EXPECT_EQ(One(Source(), "SELECT count(*) FROM accounts"), before);
}

// Two programs import the same file into one company at once. Each round: both are started
// while a session of the test's own holds the accounts table, so that both read the whole file
// and then wait to write; the session lets go and they go on together.
TEST_F(TransferRunTest, TwoImportsAtOnceStoreEveryRecordOnce) {
  constexpr int kRounds = 3;
  constexpr int kLines = 200;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string prefix = "79" + std::to_string(round);
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "\"" + prefix + std::to_string(10000 + i) + "\",\"Doble\",1,0,0\r\n";
    std::vector<std::pair<plat::ProcHandle, std::string>> runs;
    vntest::PgAdmin holder(Source(), "WIN1252");
    holder.Run("BEGIN");
    holder.Run("LOCK TABLE accounts IN SHARE ROW EXCLUSIVE MODE");
    for (const char* who : {"first", "second"}) {
      const std::string home = dir_ / (std::string(who) + std::to_string(round));
      std::filesystem::create_directories(home + "/work");
      std::ofstream(home + "/work/same.csv", std::ios::binary) << text;
      std::ofstream(home + "/work/transfer.prc", std::ios::binary)
          << "_CURFIL=8\r\nIMPORT 'same.csv',48\r\nSYSTEM 'echo [_STAT] [_COUNT] > done.txt'\r\nEND\r\n";
      const std::string errPath = home + "/stderr.txt";
      const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      char cwd[4096];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      ASSERT_EQ(chdir((home + "/work").c_str()), 0);
      setenv("VN_HEADLESS", "1", 1);
      unsetenv("VN_SCRIPT");
      setenv("HOME", home.c_str(), 1);
      setenv("APPDATA", (home + "/config").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      plat::ProcOptions options;
      options.stdinFromNull = true;
      options.stderrFd = errFd;
      int error = 0;
      plat::ProcHandle proc = plat::ProcSpawn({kExecutable, "/HOST=" + host_, "/DATABASE='" + Source() + "'",
                                               "/USER='postgres'", "/DPATH=" + kApp,
                                               "/RUN:'PrcExec " + home + "/work/transfer.prc'"},
                                              options, &error);
      EXPECT_EQ(chdir(cwd), 0);
      ::close(errFd);
      ASSERT_TRUE(proc.valid()) << error;
      runs.emplace_back(std::move(proc), home);
    }
    // Both wait: one for the table, the other behind it.
    vntest::PgAdmin watcher("postgres");
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = " + watcher.Literal(Source()) +
                                " AND wait_event_type = 'Lock'";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::stoi(watcher.One(waiting)) < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(watcher.One(waiting), "2");
    holder.Run("COMMIT");
    int stored = 0;
    std::vector<std::string> results;
    for (auto& [proc, home] : runs) {
      ASSERT_TRUE(proc.Wait(kRunMs));
      EXPECT_EQ(proc.ExitCode().value_or(-1), 0) << ReadFile(home + "/stderr.txt");
      results.push_back(ReadFile(home + "/work/done.txt"));
      const std::string done = results.back();
      stored += std::stoi(done.substr(done.find(' ') + 1));
    }
    // Nothing lost, nothing doubled: one program stored every record, the other none (each of
    // its records refused as existing, and its import answered "nothing transferred").
    EXPECT_EQ(One(Source(), "SELECT count(*) FROM accounts WHERE \"CODE\" LIKE '" + prefix + "%'"),
              std::to_string(kLines));
    EXPECT_EQ(One(Source(), "SELECT count(DISTINCT \"CODE\") FROM accounts WHERE \"CODE\" LIKE '" + prefix + "%'"),
              std::to_string(kLines));
    EXPECT_EQ(stored, kLines) << results[0] << results[1];
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"0 " + std::to_string(kLines) + "\n", "127 0\n"}));
  }
}

// Another user's session inserts one of the file's accounts and holds it uncommitted while the
// program imports the file; it commits only once the program waits for that row. Each round:
// the other user's account stays as written, every other line is stored once, and the program
// counts that one line as refused.
TEST_F(TransferRunTest, AnAccountAnotherUserCommitsDuringTheImportIsRefusedAndTheRestStored) {
  constexpr int kRounds = 3;
  constexpr int kLines = 100;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string prefix = "77" + std::to_string(round);
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "\"" + prefix + std::to_string(10000 + i) + "\",\"Lote\",1,0,0\r\n";
    dir_.Write("work/race.csv", text);
    const std::string taken = prefix + std::to_string(10000 + kLines / 2);
    vntest::PgAdmin holder(Source(), "WIN1252");
    holder.Run("BEGIN");
    holder.Run("INSERT INTO accounts (\"CODE\", \"NAME\") VALUES ('" + taken + "', 'Otro usuario')");
    // Connected here, not in the thread: the run below sets the environment the connection reads.
    vntest::PgAdmin watcher("postgres");
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = " + watcher.Literal(Source()) +
                                " AND wait_event_type = 'Lock'";
    std::thread release([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (watcher.One(waiting) == "0" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(watcher.One(waiting), "1");
      holder.Run("COMMIT");
    });
    AppRunResult r = RunProc(Source(), "_CURFIL=8\r\nIMPORT 'race.csv',48\r\nSYSTEM 'echo [_STAT] [_COUNT] > stat.txt'\r\n");
    release.join();
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(ReadFile(Work("stat.txt")), "0 " + std::to_string(kLines - 1) + "\n") << r.errors;
    EXPECT_EQ(One(Source(), "SELECT count(*) FROM accounts WHERE \"CODE\" LIKE '" + prefix + "%'"),
              std::to_string(kLines));
    EXPECT_EQ(One(Source(), "SELECT count(DISTINCT \"CODE\") FROM accounts WHERE \"CODE\" LIKE '" + prefix + "%'"),
              std::to_string(kLines));
    EXPECT_EQ(One(Source(), "SELECT rtrim(\"NAME\") FROM accounts WHERE \"CODE\" = '" + taken + "'"), "Otro usuario");
  }
}

// In the terminal ------------------------------------------------------------------------------------

// The import as a user meets it in a terminal of 80 by 24. The file is a pipe that the test fills
// a few lines at a time, so that the popup can be read while the import waits for more.
class TransferTerminalTest : public vntest::TmuxTest<TransferRunTest> {
 protected:
  void SetUp() override {
    TransferRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<TransferRunTest>::SetUp();
  }
  void TearDown() override {
    vntest::TmuxTest<TransferRunTest>::TearDown();
    TransferRunTest::TearDown();
  }
};

TEST_F(TransferTerminalTest, TheProgressPopupNamesTheFileAndShowsTheKeyOfTheRecordRead) {
  const std::string feed = Work("feed.csv");
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  // Both ends are held here: the program's open finds a writer at once, and its reading meets
  // the end only when the test lets go.
  const int fd = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto send = [&](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += "\"78" + std::to_string(200000 + i) + "\",\"Tuberia\",1,0,0\r\n";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  dir_.Write("work/transfer.prc",
             "_CURFIL=8\r\nIMPORT 'feed.csv',48,1\r\nSYSTEM 'echo [_STAT] [_COUNT] > stat.txt'\r\nEND\r\n");
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Source() +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + " \"/RUN:'PrcExec " + Work("transfer.prc") + "'\"; echo ended $?");
  Keys({"Enter"});
  send(0, 5);
  ASSERT_TRUE(WaitFor("78200004")) << Pane();
  // The caption in the popup's frame: the message and the file's name.
  const std::string pane = Pane();
  const size_t at = pane.find("Proceso en progreso.....feed.csv");
  ASSERT_NE(at, std::string::npos) << pane;
  const std::string caption = pane.substr(pane.rfind('\n', at) + 1, pane.find('\n', at) - pane.rfind('\n', at) - 1);
  EXPECT_NE(caption.find("\xE2\x94\x80 Proceso en progreso.....feed.csv \xE2\x94\x80"), std::string::npos) << pane;
  // The key below it follows the records as they come.
  send(5, 12);
  ASSERT_TRUE(WaitFor("78200011")) << Pane();
  EXPECT_EQ(Pane().find("78200004"), std::string::npos) << Pane();
  ::close(fd);
  ASSERT_TRUE(term_->WaitFor("ended 0", kRunMs)) << Pane();
  EXPECT_EQ(Pane().find("Proceso en progreso"), std::string::npos) << Pane();
  EXPECT_EQ(ReadFile(Work("stat.txt")), "0 12\n");
  EXPECT_EQ(One(Source(), "SELECT count(*) FROM accounts WHERE \"CODE\" LIKE '782%'"), "12");
}

}  // namespace
