// The application-control program run end to end: where its connection comes from, why it
// refuses a run, what it leaves of its incidents file, and how a terminal shows what it says.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/tmux.h"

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
  EXPECT_EQ(r.errors.find("incidencias"), std::string::npos) << r.errors;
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

// Where the files give no connection that the server takes, the administrator's login form asks
// (server, user, password), again after each refusal; the server that connected is remembered
// without the password. A connection given on the command line is taken as it is, never asked for.
TEST_F(AppControlRunTest, WithoutAWorkingConnectionTheAdministratorLoginFormAsks) {
  const std::string password = "Clave-Admin-19";
  const std::string noServer = "/tmp/vn-no-such-server";
  auto fill = [&](const std::string& server) {
    return "TEXT " + server + "\nKEY TAB\nTEXT postgres\nKEY TAB\nTEXT " + password + "\nCLICK 3100\n";
  };
  const struct {
    const char* what;
    const char* file;  // a connection file in the working folder, or none
    std::string content;
    std::vector<std::string> args;  // beside /DATABASE and /DPATH
    std::string script;
    bool created;
    int refusals;  // message boxes of a refused login; -1: not counted (a form left without
                   // input says so in a box of its own)
    const char* why;  // on standard error when not created
  } cases[] = {
      {"no connection file", nullptr, "", {}, fill(host_), true, 0, ""},
      {"a parameter file the server refuses, then a wrong server typed", "sqlparams.dat",
       "sqlhost:'" + noServer + "'\r\nuser:'postgres'\r\npassw:''\r\n", {}, fill(noServer) + "OK\n" + fill(host_),
       true, 1, ""},
      {"the form cancelled", nullptr, "", {}, "KEY ESC\n", false, 0, "no dio ninguna"},
      {"the form without an answer", nullptr, "", {}, "", false, -1, "no hay servidor"},
      {"a command-line connection is never asked for", nullptr, "", {"/HOST=" + noServer, "/USER='postgres'"},
       fill(host_), false, 0, "incidencias"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "work");
    fs::remove_all(dir_ / "data");
    fs::remove_all(dir_ / "tmp");
    dir_.MakeDir("work");
    dir_.MakeDir("tmp");
    if (c.file != nullptr) dir_.Write(std::string("work/") + c.file, c.content);
    dir_.Write("login.script", c.script);
    std::vector<std::string> args = {"/DATABASE='" + Database() + "'", "/DPATH=" + kApps};
    args.insert(args.end(), c.args.begin(), c.args.end());
    vntest::AppRunResult r = RunApp(args, dir_ / "login.script");
    if (c.refusals >= 0) {
      EXPECT_EQ(vntest::Count(r.errors, "msgbox"), static_cast<size_t>(c.refusals)) << r.errors;
    }
    EXPECT_EQ(r.errors.find(password), std::string::npos) << r.errors;
    if (c.created) {
      EXPECT_EQ(r.exitCode, 0) << r.errors;
      const std::string remembered = vntest::ReadFile(Work("sqladmprm.dat"));
      EXPECT_EQ(remembered.find("'" + host_ + "'"), 0u) << remembered;
      EXPECT_EQ(remembered.find(password), std::string::npos) << remembered;
    } else {
      EXPECT_NE(r.exitCode, 0);
      EXPECT_NE(r.errors.find(c.why), std::string::npos) << r.errors;
      EXPECT_FALSE(fs::exists(Work("sqladmprm.dat")));
    }
    Drop();
  }
}

TEST_F(AppControlRunTest, EveryRefusalSaysWhy) {
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"/HOST=" + host_, "/DATABASE='" + std::string(64, 'd') + "'", "/USER='postgres'"}, "tiene 64 bytes"},
      {{"/HOST=" + host_, "/DATABASE='a,b'", "/USER='postgres'"}, "coma"},
      {{"/DATABASE='" + Database() + "'", "/DPATH=" + kApps}, "no hay servidor"},
      {{"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + (dir_ / "tmp")},
       "no hay diccionario"},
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
  EXPECT_NE(r.errors.find("incidencias guardadas en " + left.front()), std::string::npos) << r.errors;
}

// In a terminal ------------------------------------------------------------------------------------

class AppControlTerminalTest : public vntest::ProgramTerminalTest<AppControlRunTest> {};

// The full screen would hide anything written beside it: a refusal and a result are shown in a
// message box that waits for the user, and are written out once the terminal is given back.
TEST_F(AppControlTerminalTest, ARefusalAndAResultShowInABoxAndStayWrittenAfterTheRun) {
  const struct {
    std::string database;
    const char* box;
    const char* line;
    const char* exit;
  } cases[] = {
      {"a,b", "lleva una coma", "appcontrol: el nombre de la base de datos lleva una coma", "salida=163"},
      {Database(), "Proceso Completado Satisfactoriamente",
       "appcontrol: estado 0: Proceso Completado Satisfactoriamente", "salida=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    Type("clear; cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " " +
         kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + c.database + "'\" \"/USER='postgres'\" /DPATH=" +
         kApps + "; echo salida=$?");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor(c.box)) << Pane();
    EXPECT_EQ(Pane().find("appcontrol: "), std::string::npos) << "the box waits for the user\n" << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor(c.exit)) << Pane();
    EXPECT_NE(Pane().find(c.line), std::string::npos) << Pane();
  }
}

}  // namespace
