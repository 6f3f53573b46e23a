// Procedures run by the accounting program end to end: the built executable started headless
// with /RUN:'PrcExec <file>' on the sample application against the private server. A procedure
// shows what it did through the files its SYSTEM statements write, its message boxes on standard
// error and the program's exit status.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/apprun.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kProcs = std::string(VN_FIXTURES_DIR) + "/prc";

using RunResult = vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

class PrcExecRunTest : public vntest::AppRunTest {
 protected:
  PrcExecRunTest() : AppRunTest(kExecutable) {}

  // Runs `accounting /RUN:'PrcExec <command>'` headless in the test's "work" folder, with the
  // message boxes answered from script.
  RunResult Run(const std::string& command, const std::string& script = "", const std::string& trace = "") {
    std::vector<std::string> args = {"/HOST=" + host_, "/DATABASE='postgres'", "/USER='postgres'",
                                     "/DPATH=" + kApp, "/RUN:'PrcExec " + command + "'"};
    if (!trace.empty()) args.push_back("/TRACE=" + trace);
    dir_.Write("answers.script", script);
    return RunApp(std::move(args), dir_ / "answers.script");
  }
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
