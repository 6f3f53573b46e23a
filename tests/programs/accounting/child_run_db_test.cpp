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
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc.h"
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

// Parents started at the same moment, each with its options in the demo's order, each running
// the accounts entry whose child renames an account of its own: every child connects through its
// own hand-off and succeeds, no rename is lost or lands on another account, and no hand-off is
// left in the temporary folder.
TEST_F(ChildRunTest, ParentsStartedTogetherEachHandTheirOwnChildTheConnection) {
  constexpr int kRounds = 10;
  const std::vector<std::string> accounts = {"43000001", "43000002", "43000003"};
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct NoReaper {
    ~NoReaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } noReaper;
  dir_.MakeDir("tmp");
  dir_.Write("parent.script", "MENU " + std::to_string(kMenuAccounts) + "\n");
  const std::vector<std::string> args = {kExecutable,
                                         "/HOST=" + host_,
                                         "/DATABASE='" + Database() + "'",
                                         "/USER='" + Role() + "'",
                                         "/PASSW='" + std::string(kPassword) + "'",
                                         "/DPATH=" + kApp};
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
  int succeeded = 0, refused = 0, lost = 0, misplaced = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<plat::ProcHandle> parents;
    for (size_t p = 0; p < accounts.size(); ++p) {
      const std::string name = "Ronda " + std::to_string(round) + " padre " + std::to_string(p);
      const std::string script = "child" + std::to_string(p) + ".script";
      dir_.Write(script, "TEXT " + accounts[p] + "\nKEY TAB\nTEXT " + name + "\nKEY TAB\nKEY ESC\n");
      const std::string errors = dir_ / ("stderr" + std::to_string(p) + ".txt");
      const int errFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(errFd, 0);
      plat::ProcOptions options;
      options.stdinFromNull = true;
      options.stderrFd = errFd;
      options.environment = {"VN_HEADLESS=1",
                             "VN_SCRIPT=" + (dir_ / "parent.script"),
                             "VN_CHILD_SCRIPT=" + (dir_ / script),
                             "HOME=" + dir_.path(),
                             "APPDATA=" + (dir_ / "config"),
                             "XDG_CONFIG_HOME=" + (dir_ / "config"),
                             "TMPDIR=" + (dir_ / "tmp")};
      parents.push_back(plat::ProcSpawn(args, options));
      close(errFd);
      ASSERT_TRUE(parents.back().valid());
    }
    for (plat::ProcHandle& parent : parents) ASSERT_TRUE(parent.Wait(60000));
    // Every child is an orphan of ours now; each one's status is taken as it ends.
    int children = 0;
    for (int waited = 0; children < static_cast<int>(accounts.size()) && waited < 6000; ++waited) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        ++children;
        (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? succeeded : refused) += 1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_EQ(children, static_cast<int>(accounts.size())) << "round " << round;
    for (size_t p = 0; p < accounts.size(); ++p) {
      const std::string name = Name(accounts[p]);
      if (name.rfind("Ronda " + std::to_string(round) + " ", 0) != 0) {
        ++lost;
      } else if (name != "Ronda " + std::to_string(round) + " padre " + std::to_string(p)) {
        ++misplaced;
      }
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
  const int runs = kRounds * static_cast<int>(accounts.size());
  std::printf("%d children of parents started %zu at a time: %d succeeded, %d refused, %d renames lost, "
              "%d on another account\n",
              runs, accounts.size(), succeeded, refused, lost, misplaced);
  EXPECT_EQ(succeeded, runs) << ReadFile(dir_ / "stderr0.txt");
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(dir_.Names("tmp"), std::vector<std::string>{});
  vntest::PgAdmin db(Database());
  EXPECT_EQ(db.One("SELECT count(*) FROM accounts WHERE \"CODE\" IN ('43000001', '43000002', '43000003')"), "3");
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
