// A menu entry of the accounting program run as a child program, end to end: the built
// executable, headless, on the demo company, logged in as a user whose password the server
// checks. Ficheros > Cuentas starts the program's own executable with the entry's command; the
// child is held at its start (its script is a pipe the test has not written yet) while the test
// reads what every user of the machine could read of it (its command line) and the hand-off file
// it was named, and the parent's exit question is refused meanwhile. The child then edits an
// account through the connection it was handed, which the test reads back with its own SELECT.
// Started with its options in the order the demo gives them, the child gets every one of them
// but the password. A hand-off is never left behind: not by a child that fails at its start, and
// those that parents left a day ago are cleared when a program starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kPassword[] = "Hijo-Secreto-7";
constexpr int kMenuAccounts = 1500;  // Ficheros > Cuentas

using RunResult = vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

std::vector<std::string> NulSeparated(const std::string& text) {
  std::vector<std::string> items;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(at, end - at));
  }
  return items;
}

std::string Link(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

class ChildRunTest : public vntest::AppRunTest {
 protected:
  ChildRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    MakeDemoCompany(Database());
    if (HasFatalFailure()) return;
    // A user the server asks for a password: the child connects only if it was handed the real one.
    vntest::PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DO $$BEGIN CREATE ROLE vn_password_login NOLOGIN; "
              "EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("CREATE ROLE " + Role() + " LOGIN PASSWORD '" + kPassword + "' IN ROLE vn_password_login");
    vntest::PgAdmin db(Database());
    db.Run("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + Role());
    db.Run("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + Role());
  }
  void TearDown() override {
    if (child_ > 0) kill(child_, SIGKILL);
    unsetenv("VN_CHILD_SCRIPT");
    Drop();
  }

  static std::string Database() { return "vn_childrun_" + std::to_string(getpid()); }
  static std::string Role() { return "vn_child_user_" + std::to_string(getpid()); }
  static void Drop() {
    vntest::PgAdmin::DropDatabase(Database());
    vntest::PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DROP ROLE IF EXISTS " + Role());
  }
  static std::string Name(const std::string& code) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.One("SELECT trim(\"NAME\") FROM accounts WHERE \"CODE\" = " + db.Literal(code));
  }

  // The process of our executable working in this test's folder other than the parent; 0 when
  // none shows up within 20 s.
  pid_t FindChild(pid_t parent) {
    const std::string work = std::filesystem::canonical(dir_ / "work").string();
    for (int i = 0; i < 2000; ++i) {
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == parent) continue;
        if (Link(entry.path() / "exe") == kExecutable && Link(entry.path() / "cwd") == work) return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  // Waits for a process that is not ours to end; false after a minute.
  static bool WaitEnded(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, 60000) == 1;
    close(fd);
    return ended;
  }

  pid_t child_ = 0;
};

TEST_F(ChildRunTest, AMenuEntryRunsAsAChildConnectedThroughItsHandOffWithoutThePasswordOnItsCommandLine) {
  const std::string childScript = dir_ / "child.script";
  ASSERT_EQ(mkfifo(childScript.c_str(), 0600), 0);
  setenv("VN_CHILD_SCRIPT", childScript.c_str(), 1);
  // The parent: the accounts entry, then the close box while the child is held at its start.
  dir_.Write("parent.script", "MENU " + std::to_string(kMenuAccounts) + "\nCLOSE\nOK\n");
  const std::vector<std::string> parentArgs = {kExecutable,
                                               "/PASSW='" + std::string(kPassword) + "'",
                                               "/DPATH=" + kApp,
                                               "/HOST=" + host_,
                                               "/DATABASE='" + Database() + "'",
                                               "/USER='" + Role() + "'"};
  RunResult parent = vntest::RunHeadless(parentArgs, dir_, dir_ / "parent.script");
  // The exit question was refused, naming the running child.
  EXPECT_EQ(Count(parent.errors, "Aun hay ventanas abiertas (1 Pantallas, 1 Ventanas)"), 1u) << parent.errors;
  EXPECT_EQ(Count(parent.errors, "Desea Cerrar"), 0u) << parent.errors;

  child_ = FindChild(0);
  ASSERT_GT(child_, 0) << parent.errors;
  const std::string proc = "/proc/" + std::to_string(child_);
  // Its command line: our executable, the entry's command as the run option, the parent's
  // options but the password.
  const std::vector<std::string> args = NulSeparated(ReadFile(proc + "/cmdline"));
  EXPECT_EQ(args, (std::vector<std::string>{kExecutable, "/RUN:'MantMain COACC;Cuentas,1,78,20'",
                                            "/DPATH='" + kApp + "'", "/HOST='" + host_ + "'",
                                            "/DATABASE='" + Database() + "'", "/USER='" + Role() + "'"}));
  const std::string commandLine = ReadFile(proc + "/cmdline");
  EXPECT_EQ(commandLine.find(kPassword), std::string::npos);
  EXPECT_EQ(commandLine.find("PASSW"), std::string::npos);
  // The hand-off it is named: a file of this user's that nobody else can read, without the
  // password in clear.
  std::string handOff;
  for (const std::string& entry : NulSeparated(ReadFile(proc + "/environ"))) {
    if (entry.rfind("VN_SQLRUNPRM=", 0) == 0) handOff = entry.substr(13);
  }
  ASSERT_FALSE(handOff.empty());
  struct stat st {};
  ASSERT_EQ(lstat(handOff.c_str(), &st), 0) << handOff;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  const std::string line = ReadFile(handOff);
  EXPECT_NE(line.find("'" + Database() + "','" + Role() + "'"), std::string::npos) << line;
  EXPECT_EQ(line.find(kPassword), std::string::npos) << line;

  // The child goes on: it reads an account, renames it, saves it, and closes its window.
  {
    const int fifo = open(childScript.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string script = "TEXT 43000002\nKEY TAB\nTEXT Cambiado por el hijo\nKEY TAB\nKEY ESC\n";
    EXPECT_EQ(write(fifo, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fifo);
  }
  ASSERT_TRUE(WaitEnded(child_));
  child_ = 0;
  EXPECT_EQ(Name("43000002"), "Cambiado por el hijo");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(handOff)));
  // The child showed no message box of its own; the parent's one is the only one.
  EXPECT_EQ(Count(ReadFile(dir_ / "stderr.txt"), "msgbox"), 1u) << ReadFile(dir_ / "stderr.txt");
}

}  // namespace

namespace {

// The options in the order the demo and the README start the program with (the password, which
// the demo's user has none of, before the folder). The parent runs Ficheros > Cuentas; its child
// is held at its start while the test reads its command line, then renames an account through
// the connection it was handed and ends with status 0.
TEST_F(ChildRunTest, AMenuEntryRunsAsAChildWithTheOptionsInTheDemosOrder) {
  // The child outlives its parent: as the reaper of orphans of ours, this test gets its status.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct NoReaper {
    ~NoReaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } noReaper;
  const std::string childScript = dir_ / "child.script";
  ASSERT_EQ(mkfifo(childScript.c_str(), 0600), 0);
  setenv("VN_CHILD_SCRIPT", childScript.c_str(), 1);
  dir_.Write("parent.script", "MENU " + std::to_string(kMenuAccounts) + "\nCLOSE\nOK\n");
  const std::vector<std::string> parentArgs = {kExecutable,
                                               "/HOST=" + host_,
                                               "/DATABASE='" + Database() + "'",
                                               "/USER='" + Role() + "'",
                                               "/PASSW='" + std::string(kPassword) + "'",
                                               "/DPATH=" + kApp};
  RunResult parent = vntest::RunHeadless(parentArgs, dir_, dir_ / "parent.script");
  EXPECT_EQ(Count(parent.errors, "Aun hay ventanas abiertas (1 Pantallas, 1 Ventanas)"), 1u) << parent.errors;

  child_ = FindChild(0);
  ASSERT_GT(child_, 0) << parent.errors;
  const std::string commandLine = ReadFile("/proc/" + std::to_string(child_) + "/cmdline");
  EXPECT_EQ(NulSeparated(commandLine),
            (std::vector<std::string>{kExecutable, "/RUN:'MantMain COACC;Cuentas,1,78,20'", "/HOST='" + host_ + "'",
                                      "/DATABASE='" + Database() + "'", "/USER='" + Role() + "'",
                                      "/DPATH='" + kApp + "'"}));
  EXPECT_EQ(Count(commandLine, kPassword), 0u);
  EXPECT_EQ(Count(commandLine, "PASSW"), 0u);
  EXPECT_EQ(Count(commandLine, "*****"), 0u);
  // No command line of a process of this run shows the password (a program of another test,
  // which holds its own password until its start wipes it, works in another folder).
  const std::string work = std::filesystem::canonical(dir_ / "work").string();
  size_t shown = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (Link(entry.path() / "exe") != kExecutable || Link(entry.path() / "cwd") != work) continue;
    shown += Count(ReadFile(entry.path() / "cmdline"), kPassword);
  }
  EXPECT_EQ(shown, 0u);

  {
    const int fifo = open(childScript.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string script = "TEXT 43000002\nKEY TAB\nTEXT Renombrada en el hijo\nKEY TAB\nKEY ESC\n";
    EXPECT_EQ(write(fifo, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fifo);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = 0;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir_ / "stderr.txt");
  EXPECT_EQ(Name("43000002"), "Renombrada en el hijo");
  // The child showed no message box of its own.
  EXPECT_EQ(Count(ReadFile(dir_ / "stderr.txt"), "msgbox"), 1u) << ReadFile(dir_ / "stderr.txt");
}

// Runs of the built program with a temporary folder of their own, where the test puts hand-offs.
class HandOffRunTest : public vntest::AppRunTest {
 protected:
  HandOffRunTest() : AppRunTest(kExecutable) {}
  void SetUp() override {
    AppRunTest::SetUp();
    dir_.MakeDir("tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("VN_SQLRUNPRM");
  }
  // A hand-off as a parent writes it: mode 0600, of the hand-off's name form, one line.
  std::string HandOff(const std::string& random, const std::string& line) {
    const std::string path = dir_ / ("tmp/sqlrunprm." + random + ".dat");
    dir_.Write("tmp/sqlrunprm." + random + ".dat", line + "\r\n");
    EXPECT_EQ(chmod(path.c_str(), 0600), 0);
    return path;
  }
  static void Age(const std::string& path, time_t when, int flags = 0) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, flags), 0) << path;
  }
};

// A child that fails before its login reads the hand-off (a command line it cannot store, no
// dictionary in reach) or after it (the login refused) still deletes it.
TEST_F(HandOffRunTest, AChildThatFailsDeletesItsHandOffOnEveryPath) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"a quote never closed", {"/RUN:'MantMain COACC'", "/DPATH=a'b\"c"}, 158},
      {"no dictionary", {"/RUN:'MantMain COACC'"}, 164},
      {"login refused, then cancelled", {"/RUN:'MantMain COACC'", "/DPATH=" + kApp}, 122},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string handOff = HandOff("HANDOFF000", "'" + (dir_ / "no-server") + "','db','nadie','x'");
    setenv("VN_SQLRUNPRM", handOff.c_str(), 1);
    RunResult run = RunApp(c.args);
    EXPECT_EQ(run.exitCode, c.status) << run.errors;
    EXPECT_FALSE(dir_.Exists("tmp/sqlrunprm.HANDOFF000.dat"));
    EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
  }
}

// Any program's start clears this user's hand-offs of a day ago, and only those.
TEST_F(HandOffRunTest, AProgramsStartClearsStaleHandOffsAndNothingElse) {
  const time_t now = time(nullptr);
  const time_t dayAgo = now - 24 * 60 * 60 - 60;
  Age(HandOff("STALE00000", "'h','d','u','p'"), dayAgo);
  Age(HandOff("FRESH00000", "'h','d','u','p'"), now - 60 * 60);
  dir_.Write("tmp/sqlrunprm.STALE0000.dat", "x");  // not of the hand-off's form
  Age(dir_ / "tmp/sqlrunprm.STALE0000.dat", dayAgo);
  dir_.Write("elsewhere/private.dat", "secreto");
  Age(dir_ / "elsewhere/private.dat", dayAgo);
  const std::string link = dir_ / "tmp/sqlrunprm.SYMLINK000.dat";
  ASSERT_EQ(symlink((dir_ / "elsewhere/private.dat").c_str(), link.c_str()), 0);
  Age(link, dayAgo, AT_SYMLINK_NOFOLLOW);
  std::vector<std::string> kept = {"sqlrunprm.FRESH00000.dat", "sqlrunprm.STALE0000.dat", "sqlrunprm.SYMLINK000.dat"};
  if (geteuid() == 0) {
    // Another user's: only a user who may give files away can make one.
    const std::string other = HandOff("OTHERUSER0", "'h','d','u','p'");
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    Age(other, dayAgo);
    kept.push_back("sqlrunprm.OTHERUSER0.dat");
    std::sort(kept.begin(), kept.end());
  }

  RunResult run = RunApp({"/DPATH=" + kApp, "/HOST=" + (dir_ / "no-server")});
  EXPECT_NE(run.exitCode, 0);  // no server there: it ends at its login
  EXPECT_EQ(dir_.Names("tmp"), kept);
  EXPECT_EQ(dir_.Read("elsewhere/private.dat"), "secreto");
}

}  // namespace
