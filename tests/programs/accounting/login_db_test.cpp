// The login of the accounting program end to end, headless and in the terminal: a run that has no
// connection data (no connection options, no "sqlparams.dat", no remembered line) asks with the
// login form; a refused password is said and the form comes again; the line that connected is
// remembered, its password protected, and the next run connects from it without asking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kPassword[] = "Clave-de-Prueba-73";
constexpr char kWrongPassword[] = "clave-equivocada";

using RunResult = vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

// A database and a role of its own that logs in with a password (a member of vn_password_login,
// which the private server does not trust).
class LoginRunTest : public vntest::AppRunTest {
 protected:
  LoginRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    vntest::PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    // Other suites make the group at the same moment: either way it exists afterwards.
    admin.Run("DO $$BEGIN CREATE ROLE vn_password_login NOLOGIN; "
              "EXCEPTION WHEN duplicate_object OR unique_violation THEN END$$");
    admin.Run("DROP DATABASE IF EXISTS " + Database() + " WITH (FORCE)");
    admin.Run("DROP ROLE IF EXISTS " + Role());
    admin.Run("CREATE ROLE " + Role() + " LOGIN PASSWORD '" + kPassword + "' IN ROLE vn_password_login");
    admin.Run("CREATE DATABASE " + Database() + " OWNER " + Role() + " TEMPLATE template0");
  }
  void TearDown() override {
    vntest::PgAdmin admin;
    PQsetNoticeProcessor(admin.conn(), [](void*, const char*) {}, nullptr);
    admin.Run("DROP DATABASE IF EXISTS " + Database() + " WITH (FORCE)");
    admin.Run("DROP ROLE IF EXISTS " + Role());
  }
  static std::string Database() { return "vn_login_" + std::to_string(getpid()); }
  static std::string Role() { return "vn_login_user_" + std::to_string(getpid()); }

  // A run with no connection option: only the application folder, the trace of the login
  // (_TRACE bit 4 writes each attempt, never its password, to "COlog.txt") and a harmless
  // command, with the form filled from script.
  RunResult Run(const std::string& script) {
    dir_.Write("login.script", script);
    return RunApp({"/DPATH=" + kApp, "/TRACE=5", "/RUN:'LnManMain x'"}, dir_ / "login.script");
  }

  // The script of one filling of the form: every field typed over its default, "Recordar"
  // answered, then Ok.
  std::string FormFill(const std::string& password, const std::string& remember) const {
    return "TEXT " + host_ + "\nKEY TAB\nTEXT " + Database() + "\nKEY TAB\nTEXT " + Role() + "\nKEY TAB\nTEXT " +
           password + "\nKEY TAB\nTEXT " + remember + "\nCLICK 3100\n";
  }
};

TEST_F(LoginRunTest, TheFormAsksAgainAfterARefusalAndTheRememberedLineLogsInNextTime) {
  // The refusal is one message box, answered; then the form again with the right password.
  RunResult r = Run(FormFill(kWrongPassword, "S") + "OK\n" + FormFill(kPassword, "S"));
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_EQ(r.errors.find(kPassword), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find(kWrongPassword), std::string::npos) << r.errors;
  // Both attempts were made as the role, the first refused (162), the second connected.
  const std::string attempts = ReadFile(Work("COlog.txt"));
  const std::string as = "user = '" + Role() + "' ";
  const size_t refused = attempts.find(as + "162");
  const size_t connected = attempts.find(as + "0");
  EXPECT_NE(refused, std::string::npos) << attempts;
  EXPECT_NE(connected, std::string::npos) << attempts;
  EXPECT_LT(refused, connected) << attempts;
  EXPECT_EQ(attempts.find(kPassword), std::string::npos) << attempts;

  // The remembered line: this user's alone, its password not in clear.
  struct stat st {};
  ASSERT_EQ(stat(Work("sqlusrprm.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string remembered = ReadFile(Work("sqlusrprm.dat"));
  EXPECT_NE(remembered.find(Role()), std::string::npos) << remembered;
  EXPECT_NE(remembered.find(Database()), std::string::npos) << remembered;
  EXPECT_EQ(remembered.find(kPassword), std::string::npos) << remembered;
  EXPECT_EQ(remembered.find(kWrongPassword), std::string::npos) << remembered;

  // Nothing scripted: a form shown now would be cancelled and end the start with 122.
  std::filesystem::remove(Work("COlog.txt"));
  r = Run("");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_NE(ReadFile(Work("COlog.txt")).find(as + "0"), std::string::npos) << ReadFile(Work("COlog.txt"));
}

// A program that is not started for a command (no RUN) asks with the form even when a line is
// remembered: the form offers its server, database and user, and the password is typed again.
TEST_F(LoginRunTest, TheFormOffersTheRememberedLineButThePasswordIsTypedAgain) {
  ASSERT_EQ(Run(FormFill(kPassword, "S")).exitCode, 0);
  // The password is typed after whatever its field offers (END leaves the field's text
  // unselected), so an offered password would spoil it.
  dir_.Write("again.script", std::string("KEY TAB\nKEY TAB\nKEY TAB\nKEY END\nTEXT ") + kPassword + "\nCLICK 3100\n");
  std::filesystem::remove(Work("COlog.txt"));
  RunResult r = RunApp({"/DPATH=" + kApp, "/TRACE=5"}, dir_ / "again.script");
  // Logged in; then the program ends for want of a main menu, as any start without one does.
  EXPECT_EQ(Count(r.errors, "SQLCONNECT"), 0u) << r.errors;
  EXPECT_NE(ReadFile(Work("COlog.txt")).find("user = '" + Role() + "' 0"), std::string::npos) << r.errors;
}

TEST_F(LoginRunTest, WithoutConnectionDataTheFormIsShownAndCancellingItEndsTheStart) {
  RunResult r = Run("KEY ESC\n");
  EXPECT_EQ(r.exitCode, 122) << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("sqlusrprm.dat")));
}

TEST_F(LoginRunTest, ALoginNotToBeRememberedLeavesNoRememberedLine) {
  RunResult r = Run(FormFill(kPassword, "N"));
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_FALSE(std::filesystem::exists(Work("sqlusrprm.dat")));
  // Without it the next run asks again.
  r = Run("KEY ESC\n");
  EXPECT_EQ(r.exitCode, 122) << r.errors;
}

// In the terminal ---------------------------------------------------------------------------

class LoginTerminalTest : public vntest::TmuxTest<LoginRunTest> {
 protected:
  void SetUp() override {
    LoginRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<LoginRunTest>::SetUp();
  }
  void TearDown() override {
    vntest::TmuxTest<LoginRunTest>::TearDown();
    LoginRunTest::TearDown();
  }
  // Fills the open form field by field as a user does, Enter after each; an empty text keeps
  // what the field offers.
  void Fill(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      if (!text.empty()) Type(text);
      Keys({"Enter"});
    }
  }
};

TEST_F(LoginTerminalTest, AUserIsToldWhyThePasswordWasRefusedAndLogsInAtTheSecondTry) {
  // The program in the terminal, not headless, with the folders of this test.
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kExecutable + " /DPATH=" + kApp + " \"/RUN:'LnManMain x'\"; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Acceso a Datos")) << Pane();
  Fill({host_, Database(), Role(), kWrongPassword, "S"});
  // One word of the server's reason: the box wraps its text at words where the width says.
  ASSERT_TRUE(WaitFor("authentication")) << Pane();
  const std::string refused = SettledPane();
  EXPECT_EQ(refused.find(kWrongPassword), std::string::npos) << refused;
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("authentication")) << Pane();
  // The form again, with what was typed (the password as stars only) offered.
  ASSERT_TRUE(WaitFor("Acceso a Datos")) << Pane();
  const std::string again = SettledPane();
  EXPECT_NE(again.find(Database()), std::string::npos) << again;
  EXPECT_EQ(again.find(kWrongPassword), std::string::npos) << again;
  Fill({"", "", "", kPassword, "S"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  EXPECT_NE(ReadFile(Work("sqlusrprm.dat")).find(Role()), std::string::npos);
}

}  // namespace
