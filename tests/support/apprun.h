// Running a built program end to end against the private server: started headless in the
// "work" folder of a test folder, its standard error captured, its key and configuration files
// kept inside the test folder.
// Header only, because it starts the child through the platform library, which the support
// library does not link.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "platform/testdir.h"
#include "support/pgtest.h"

namespace vntest {

struct AppRunResult {
  int exitCode = -1;
  std::string errors;  // standard error: one line per message box
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How often `what` stands in `text`, overlapping ones included.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A program started in the background: home/work is its current folder, its standard error goes
// to home/stderr.txt, and it inherits: headless; its message boxes answered from the file
// scriptPath, or none scripted when that is empty; its home and configuration folders inside home.
struct StartedApp {
  plat::ProcHandle proc;
  std::string errPath;
};

inline StartedApp StartHeadless(const std::vector<std::string>& argv, const std::string& home,
                                const std::string& scriptPath = "") {
  StartedApp run;
  run.errPath = home + "/stderr.txt";
  const int errFd = ::open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(errFd, 0);
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(chdir((home + "/work").c_str()), 0);
  setenv("VN_HEADLESS", "1", 1);
  if (scriptPath.empty()) {
    unsetenv("VN_SCRIPT");
  } else {
    setenv("VN_SCRIPT", scriptPath.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("APPDATA", (home + "/config").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  plat::ProcOptions options;
  options.stdinFromNull = true;
  options.stderrFd = errFd;
  int error = 0;
  run.proc = plat::ProcSpawn(argv, options, &error);
  EXPECT_EQ(chdir(cwd), 0);
  ::close(errFd);
  unsetenv("VN_SCRIPT");
  EXPECT_TRUE(run.proc.valid()) << "cannot start " << argv.front() << ": " << error;
  return run;
}

// Waits up to timeoutMs for a started program to end; its exit code and standard error.
inline AppRunResult FinishHeadless(StartedApp& run, int timeoutMs = 60000) {
  AppRunResult result;
  if (!run.proc.valid()) return result;
  EXPECT_TRUE(run.proc.Wait(timeoutMs)) << "the program did not end";
  result.exitCode = run.proc.ExitCode().value_or(-1);
  result.errors = ReadFile(run.errPath);
  return result;
}

// Runs argv (the executable first) as StartHeadless does with dir as its home, and waits up to a
// minute for it to end.
inline AppRunResult RunHeadless(const std::vector<std::string>& argv, const TestDir& dir,
                                const std::string& scriptPath = "") {
  StartedApp run = StartHeadless(argv, dir.path(), scriptPath);
  return FinishHeadless(run);
}

// Waits up to timeoutMs until n sessions of the database wait for a lock: the moment a test that
// forces an interleaving holds a row lock until every program it started is blocked on it.
inline bool WaitSessionsBlocked(const std::string& database, int n, int timeoutMs = 10000) {
  PgAdmin db("postgres");
  const std::string query = "SELECT count(*) FROM pg_stat_activity WHERE datname = " + db.Literal(database) +
                            " AND wait_event_type = 'Lock'";
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (std::stoi(db.One(query)) >= n) return true;
    usleep(20000);
  }
  return false;
}

// A test folder with an empty "work" folder for runs of one built program, and the socket folder
// of the private server that ctest started.
class AppRunTest : public ::testing::Test {
 protected:
  explicit AppRunTest(std::string executable) : executable_(std::move(executable)) {}

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(executable_)) << executable_ << " is not built";
    host_ = vntest::TestPgHost();
    ASSERT_FALSE(host_.empty());
    dir_.MakeDir("work");
  }

  // Runs the program with these arguments (see RunHeadless).
  AppRunResult RunApp(std::vector<std::string> args, const std::string& scriptPath = "") {
    args.insert(args.begin(), executable_);
    return RunHeadless(args, dir_, scriptPath);
  }
  // A file the run left in its current folder.
  std::string Work(const std::string& name) const { return dir_ / ("work/" + name); }

  // The accounting demo company in this database, made as the demo makes it: the
  // application-control program creates it (the company list a last creation left in the data
  // folder would refuse the name, so it goes first), then the demo data are loaded.
  void MakeDemoCompany(const std::string& database) {
    const std::string source = VN_SOURCE_DIR;
    std::filesystem::remove(dir_ / "data/APCOLIST.DAT");
    AppRunResult made =
        RunHeadless({std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol", "/HOST=" + host_,
                     "/DATABASE='" + database + "'", "/USER='postgres'", "/DPATH=" + source + "/apps/accounting"},
                    dir_);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    AppRunResult seeded = RunHeadless({source + "/scripts/demo-seed", host_, database}, dir_);
    ASSERT_EQ(seeded.exitCode, 0) << seeded.errors;
  }

  const std::string executable_;
  TestDir dir_;
  std::string host_;
};

// A run of one built program on a demo company of its own in database, made anew before each
// test and dropped after it.
class DemoCompanyTest : public AppRunTest {
 protected:
  DemoCompanyTest(std::string executable, std::string database)
      : AppRunTest(std::move(executable)), database_(std::move(database)) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    PgAdmin::DropDatabase(database_);
    MakeDemoCompany(database_);
  }
  void TearDown() override { PgAdmin::DropDatabase(database_); }

  const std::string database_;
};

}  // namespace vntest
