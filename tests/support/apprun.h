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

// Runs argv (the executable first) with dir/work as its current folder and waits up to a minute
// for it to end. Standard error goes to dir/stderr.txt. The child inherits: headless; its message
// boxes answered from the file scriptPath, or none scripted when that is empty; its home and
// configuration folders inside dir.
inline AppRunResult RunHeadless(const std::vector<std::string>& argv, const TestDir& dir,
                                const std::string& scriptPath = "") {
  AppRunResult result;
  const std::string errPath = dir / "stderr.txt";
  int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(errFd, 0);
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(chdir((dir / "work").c_str()), 0);
  setenv("VN_HEADLESS", "1", 1);
  if (scriptPath.empty()) {
    unsetenv("VN_SCRIPT");
  } else {
    setenv("VN_SCRIPT", scriptPath.c_str(), 1);
  }
  setenv("HOME", dir.path().c_str(), 1);
  setenv("APPDATA", (dir / "config").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  plat::ProcOptions options;
  options.stdinFromNull = true;
  options.stderrFd = errFd;
  int error = 0;
  plat::ProcHandle child = plat::ProcSpawn(argv, options, &error);
  EXPECT_EQ(chdir(cwd), 0);
  ::close(errFd);
  unsetenv("VN_SCRIPT");
  EXPECT_TRUE(child.valid()) << "cannot start " << argv.front() << ": " << error;
  if (!child.valid()) return result;
  EXPECT_TRUE(child.Wait(60000)) << "the program did not end";
  result.exitCode = child.ExitCode().value_or(-1);
  result.errors = ReadFile(errPath);
  return result;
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
