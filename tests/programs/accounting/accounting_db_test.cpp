// The accounting program end to end: the built executable started headless on the sample
// application against the private server, through the default-folder rules (the executable's
// folder, then DPATH). Each run's exit status, the message boxes it wrote to standard error and
// the files it left in its current folder are what is checked.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/accounting";

using RunResult = vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

// One database per run of this suite, so that nothing of another suite is touched.
class AccountingRunTest : public vntest::AppRunTest {
 protected:
  AccountingRunTest() : AppRunTest(kExecutable) {}

  static void SetUpTestSuite() {
    const std::string info = vntest::TestPgConnInfo();
    if (info.empty()) return;
    PGconn* conn = PQconnectdb(info.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
    PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + Database()).c_str()));
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + Database() + " TEMPLATE template0").c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
  }
  static void TearDownTestSuite() {
    const char* host = std::getenv("VN_TEST_PGHOST");
    if (host == nullptr) return;
    PGconn* conn = PQconnectdb(vntest::TestPgConnInfo().c_str());
    if (PQstatus(conn) == CONNECTION_OK) PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + Database()).c_str()));
    PQfinish(conn);
  }
  static std::string Database() { return "vn_acstart_" + std::to_string(getpid()); }

  // The connection options as a user types them: values that are lower-case names quoted, since
  // an unquoted option value is read upper-cased.
  std::vector<std::string> Connection(const std::string& database) const {
    return {"/HOST=" + host_, "/DATABASE='" + database + "'", "/USER='postgres'"};
  }

  // Runs the program headless in the test's "work" folder, standard error captured, with no
  // answers scripted.
  RunResult Run(std::vector<std::string> args) { return RunApp(std::move(args)); }

  // A copy of the sample application to change for one case.
  std::string AppCopy() const {
    const std::string copy = dir_ / "app";
    std::filesystem::copy(kApp, copy, std::filesystem::copy_options::recursive);
    return copy;
  }
};

TEST_F(AccountingRunTest, StartsLogsInRunsTheRunCommandAndEndsWithZero) {
  std::vector<std::string> args = Connection(Database());
  args.insert(args.end(), {"/DPATH=" + kApp, "/TRACE=5", "/RUN:'LnManMain x'"});
  RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  // _TRACE bit 4 logs the login of phase 2 (never its password) to "<AP>log.txt".
  const std::string log = ReadFile(Work("COlog.txt"));
  EXPECT_NE(log.find("dbname = '" + Database() + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("user = 'postgres' 0"), std::string::npos) << log;
}

TEST_F(AccountingRunTest, TheMainMenuOpensAndTheProgramEndsFromItsExitEntry) {
  std::vector<std::string> args = Connection(Database());
  args.push_back("/DPATH=" + kApp);
  // Ayuda > Acerca de (entry 21, after the nine of Ficheros and the eleven of Listados), then
  // Ficheros > Salir (entry 8): no to the exit question keeps the program running, yes ends it.
  const std::string script = dir_ / "menu.txt";
  std::ofstream(script) << "MENU 1521\nOK\nMENU 1508\nNO\nMENU 1508\nYES\n";
  RunResult r = RunApp(args, script);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 3u) << r.errors;
  EXPECT_NE(r.errors.find("Acerca de | vn4gl (2017)"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Version 2.20 (ES"), std::string::npos) << r.errors;
  EXPECT_EQ(Count(r.errors, "Desea Cerrar la aplicacion?"), 2u) << r.errors;
}

TEST_F(AccountingRunTest, WithoutAMenuFileTheStartEndsWithAStatusBox) {
  const std::string app = AppCopy();
  std::filesystem::remove(app + "/COMENU.PMT");
  std::vector<std::string> args = Connection(Database());
  args.push_back("/DPATH=" + app);
  RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 163) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("no main menu file"), std::string::npos) << r.errors;
}

TEST_F(AccountingRunTest, AMissingDictionaryEndsTheStartInTheMessageFilesWords) {
  // The message file of the current folder is chosen at the first lookup.
  std::filesystem::copy_file(kFixtures + "/VN_LANG_EN.MSJ", Work("VN_LANG_EN.MSJ"));
  std::vector<std::string> args = Connection(Database());
  args.push_back("/DPATH=" + (dir_ / "empty"));
  RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 164) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Fatal-EN | "), std::string::npos) << r.errors;   // the box's caption
  EXPECT_NE(r.errors.find("CODICC.DAT"), std::string::npos) << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("COlog.txt")));  // phase 2 never logged in
}

TEST_F(AccountingRunTest, AFailedLoginEndsTheStartBeforeAnyParameterFile) {
  const std::string app = AppCopy();
  // A fixed-parameter file that would fail if it ran.
  std::ofstream(app + "/COCLCFIX.DAT", std::ios::binary) << "VNC1#=(1\r\n";
  std::vector<std::string> args = Connection("vn_no_such_database");
  args.push_back("/DPATH=" + app);
  RunResult r = Run(args);
  // The failed line is said, then the login form opens; with no more input it is cancelled,
  // and the start ends there.
  EXPECT_EQ(r.exitCode, 122) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 2u) << r.errors;
  EXPECT_NE(r.errors.find("vn_no_such_database"), std::string::npos) << r.errors;
  EXPECT_LT(r.errors.find("vn_no_such_database"), r.errors.find("Cancelado")) << r.errors;
  EXPECT_EQ(r.errors.find("VNC1"), std::string::npos) << r.errors;  // the parameter file never ran

  // Logged in, the same file runs and its failure ends the start.
  args = Connection(Database());
  args.push_back("/DPATH=" + app);
  r = Run(args);
  EXPECT_EQ(r.exitCode, 129) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
}

TEST_F(AccountingRunTest, TheFixedParameterFileMustExist) {
  const std::string app = AppCopy();
  std::filesystem::remove(app + "/COCLCFIX.DAT");
  std::vector<std::string> args = Connection(Database());
  args.push_back("/DPATH=" + app);
  RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 164) << r.errors;
  EXPECT_NE(r.errors.find("COCLCFIX.DAT"), std::string::npos) << r.errors;
}

TEST_F(AccountingRunTest, TheStartupLogStopsTheProgramQuietly) {
  std::vector<std::string> args = Connection(Database());
  args.insert(args.end(), {"/DPATH=" + kApp, "/TRACE=273"});
  RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 121) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(ReadFile(Work("log.txt")), "ES\r\n");
}

}  // namespace
