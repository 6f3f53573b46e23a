// The application-control program run end to end: where its connection comes from, why it
// refuses a run, and what it leaves of its incidents file.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol";
const std::string kApps = std::string(VN_SOURCE_DIR) + "/apps/accounting";

namespace fs = std::filesystem;

// Each run's temporary folder (where an incidents file would be left) is the test's own.
class AppControlRunTest : public vntest::AppRunTest {
 protected:
  AppControlRunTest() : AppRunTest(kExecutable) {}
  void SetUp() override {
    AppRunTest::SetUp();
    dir_.MakeDir("tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("TEMP");
    Drop();
  }
  std::string Database() const { return "vn_apctl_" + std::to_string(getpid()); }
  void Drop() const {
    PGconn* conn = PQconnectdb(vntest::TestPgConnInfo().c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
      PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
      PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + Database() + " WITH (FORCE)").c_str()));
    }
    PQfinish(conn);
  }
  std::vector<std::string> LeftInTemp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "tmp")) names.push_back(entry.path().string());
    return names;
  }
};

TEST_F(AppControlRunTest, ACleanCreationLeavesNoIncidentsFile) {
  vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                   "/DPATH=" + kApps});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(LeftInTemp(), std::vector<std::string>{}) << r.errors;
  EXPECT_EQ(r.errors.find("incidents"), std::string::npos) << r.errors;
}

// Without a server on the command line the program connects as the others do, from the
// parameter file or from the remembered administrator line, so no password need be typed there.
TEST_F(AppControlRunTest, TheConnectionComesFromTheFilesWhenTheCommandLineGivesNone) {
  const struct {
    const char* file;
    std::string content;
  } cases[] = {
      {"sqlparams.dat", "sqlhost:'" + host_ + "'\r\nuser:'postgres'\r\npassw:''\r\n"},
      {"sqladmprm.dat", "'" + host_ + "','postgres','postgres',''\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "work");
    fs::remove_all(dir_ / "data");  // the company list of the case before
    dir_.MakeDir("work");
    dir_.Write(std::string("work/") + c.file, c.content);
    vntest::AppRunResult r = RunApp({"/DATABASE='" + Database() + "'", "/DPATH=" + kApps});
    EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.errors;
    Drop();
  }
}

TEST_F(AppControlRunTest, EveryRefusalSaysWhy) {
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"/HOST=" + host_, "/DATABASE='" + std::string(64, 'd') + "'", "/USER='postgres'"}, "64 bytes long"},
      {{"/HOST=" + host_, "/DATABASE='a,b'", "/USER='postgres'"}, "comma"},
      {{"/DATABASE='" + Database() + "'", "/DPATH=" + kApps}, "no server"},
      {{"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + (dir_ / "tmp")},
       "no dictionary"},
  };
  for (const auto& c : cases) {
    vntest::AppRunResult r = RunApp(c.args);
    EXPECT_NE(r.exitCode, 0) << c.why;
    EXPECT_NE(r.errors.find(c.why), std::string::npos) << r.errors;
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>{}) << c.why;
  }
}

TEST_F(AppControlRunTest, AFailedCreationKeepsItsIncidentsFileAndSaysWhere) {
  vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'",
                                   "/USER='vn_no_such_role'", "/DPATH=" + kApps});
  EXPECT_NE(r.exitCode, 0);
  const std::vector<std::string> left = LeftInTemp();
  ASSERT_EQ(left.size(), 1u) << r.errors;
  EXPECT_NE(r.errors.find("incidents kept in " + left.front()), std::string::npos) << r.errors;
}

}  // namespace
