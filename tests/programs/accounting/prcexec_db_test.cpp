// Procedures run by the accounting program end to end: the built executable started headless
// with /RUN:'PrcExec <file>' on the sample application against the private server. A procedure
// shows what it did through the files its SYSTEM statements write, its message boxes on standard
// error and the program's exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "platform/testdir.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kProcs = std::string(VN_FIXTURES_DIR) + "/prc";

struct RunResult {
  int exitCode = -1;
  std::string errors;  // standard error: one line per message box
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PrcExecRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kExecutable)) << kExecutable << " is not built";
    const char* host = std::getenv("VN_TEST_PGHOST");
    ASSERT_NE(host, nullptr) << "run through ctest, which starts the private cluster";
    host_ = host;
    dir_.MakeDir("work");
  }

  // Runs `accounting /RUN:'PrcExec <command>'` headless in the test's "work" folder, with the
  // message boxes answered from script.
  RunResult Run(const std::string& command, const std::string& script = "", const std::string& trace = "") {
    std::vector<std::string> args = {kExecutable, "/HOST=" + host_, "/DATABASE='postgres'", "/USER='postgres'",
                                     "/DPATH=" + kApp, "/RUN:'PrcExec " + command + "'"};
    if (!trace.empty()) args.push_back("/TRACE=" + trace);
    dir_.Write("answers.script", script);
    const std::string errPath = dir_ / "stderr.txt";
    int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(errFd, 0);
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir((dir_ / "work").c_str()), 0);
    setenv("VN_HEADLESS", "1", 1);
    setenv("VN_SCRIPT", (dir_ / "answers.script").c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("APPDATA", (dir_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    plat::ProcOptions options;
    options.stdinFromNull = true;
    options.stderrFd = errFd;
    int error = 0;
    plat::ProcHandle child = plat::ProcSpawn(args, options, &error);
    EXPECT_EQ(chdir(cwd), 0);
    ::close(errFd);
    unsetenv("VN_SCRIPT");
    RunResult result;
    EXPECT_TRUE(child.valid()) << "cannot start " << kExecutable << ": " << error;
    if (!child.valid()) return result;
    EXPECT_TRUE(child.Wait(60000)) << "the program did not end";
    result.exitCode = child.ExitCode().value_or(-1);
    result.errors = ReadFile(errPath);
    return result;
  }
  std::string Work(const std::string& name) const { return dir_ / ("work/" + name); }

  vntest::TestDir dir_;
  std::string host_;
};

TEST_F(PrcExecRunTest, RunsAProcedureWithItsLibraryHeadless) {
  RunResult r = Run(kProcs + "/e2e_main.prc;" + kProcs + "/lib.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // CALL into the library, IF/ELSE, both loops, GOSUB and the bracket groups all ran.
  EXPECT_EQ(ReadFile(Work("result.txt")), "if-sub-4\n") << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Hecho 6"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, BuiltInFunctionsWriteTheirResultsWithWrite) {
  RunResult r = Run(kProcs + "/e2e_builtins.prc");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // FN$MIDS, FN$CHNG and FN#SLEN computed the parts; WRITE created the file and appended to it.
  EXPECT_EQ(ReadFile(Work("builtins.txt")), "Conta|saldo deudor|17") << r.errors;
}

TEST_F(PrcExecRunTest, TracesEveryStatementToPrcLog) {
  RunResult r = Run(kProcs + "/e2e_main.prc;" + kProcs + "/lib.prc", "OK\n", "9");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  const std::string log = ReadFile(Work("PrcLog.txt"));
  EXPECT_EQ(log.rfind("1\t R#=0\r\n2\t T$=''\r\n3\t N#=3\r\n4\tCALL DOBLE, (N#)\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("1\tLOCALVARS N#\r\n"), std::string::npos) << log;  // the callee's statements
  EXPECT_NE(log.find("23\tRETURN \r\n18\t T$=T$+'-[I#]'\r\n19\tSYSTEM 'echo [T$] > result.txt'\r\n"), std::string::npos) << log;
}

TEST_F(PrcExecRunTest, AFailingStatementEndsTheRunWithItsStatusAndLine) {
  RunResult r = Run(kProcs + "/e2e_fail.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 148) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("ExecRunTrans CONNECT"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Line: 2 (+ remmarks):"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("CONNECT 'x'"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, ACompileErrorNamesTheOpenerWithoutItsCloser) {
  RunResult r = Run(kProcs + "/unclosed.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 147) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Final (Endif, Loop...): IF in line 1"), std::string::npos) << r.errors;
}

TEST_F(PrcExecRunTest, AMissingProcedureIsReportedByName) {
  RunResult r = Run(kProcs + "/no_such.prc", "OK\n");
  EXPECT_EQ(r.exitCode, 164) << r.errors;
  EXPECT_NE(r.errors.find("no_such.prc"), std::string::npos) << r.errors;
}

}  // namespace
