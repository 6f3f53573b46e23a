// A session of the accounting program recorded with OUTPUT and replayed with INPUT, end to end
// on the demo company: from the main menu a new account is entered and another one found by the
// find dialog and renamed in the accounts window, then the chart of accounts is printed to a file
// with limits. The replay runs on a fresh demo company from the recording alone, except for the
// keys of the accounts window itself, which a command file does not drive: its find dialog and
// the report's dialogs take their values from the recording. The database and the report come
// out the same; the recording holds no password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kPassword[] = "Clave-Grabada-58";
constexpr char kReport[] = "CUENTAS.TXT";

using Rows = std::vector<std::string>;
using vntest::Count;
using vntest::ReadFile;

// Menu entries: Ficheros > Cuentas, Ficheros > Salir, Listados > Plan de cuentas.
constexpr char kMenuAccounts[] = "MENU 1500\n";
constexpr char kMenuExit[] = "MENU 1508\nYES\n";
constexpr char kMenuChart[] = "MENU 1509\n";
// In the accounts window: a new account typed and saved, then the find verb.
constexpr char kNewAccount[] = "CLICK 3001\nTEXT 43000004\nKEY TAB\nTEXT Cliente cuatro\nKEY TAB\nCLICK 3007\n";
// The find dialog as the user fills it: the name is the second of its three fields (those the
// window shows), Enter in the last finds.
constexpr char kFindTyped[] = "KEY TAB\nTEXT Banco*\nKEY ENTER\nKEY ENTER\n";
// The account found renamed and saved, the window closed.
constexpr char kRename[] = "TEXT Banco principal\nKEY TAB\nKEY ESC\n";
// The chart's limits from 43000000 to the default upper one, then the device: a file. The
// dialog that comes back after the report is left with Esc.
constexpr char kLimitsTyped[] = "TEXT 43000000\nKEY ENTER\nKEY ENTER\n";
// The device: "DEV", the twelfth of the selection window's list, and its name in the dialog
// that follows.
std::string DeviceTyped() {
  std::string keys;
  for (int i = 0; i < 11; ++i) keys += "KEY DOWN\n";
  return keys + "KEY ENTER\nTEXT CUENTAS.TXT /LP:66\nKEY ENTER\n";
}
constexpr char kDialogLeft[] = "KEY ESC\n";
// While the report prints its progress popup takes the user's next key at each poll: keys that
// do nothing anywhere (Ins) stand for the user waiting for the dialog to come back.
std::string Waiting() {
  std::string keys;
  for (int i = 0; i < 300; ++i) keys += "KEY INS\n";
  return keys;
}

class RecordReplayTest : public vntest::AppRunTest {
 protected:
  RecordReplayTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    MakeCompany();
  }
  void TearDown() override { Drop(); }

  void MakeCompany() {
    Drop();
    MakeDemoCompany(Database());
  }
  static std::string Database() { return "vn_replay_" + std::to_string(getpid()); }
  static void Drop() { vntest::PgAdmin::DropDatabase(Database()); }

  // The program from its main menu, with a password given (the private server trusts the
  // socket, so it is accepted and must never be written down) and the option given.
  vntest::AppRunResult Session(const std::string& option, const std::string& script) {
    dir_.Write("session.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                   std::string("/PASSW='") + kPassword + "'", "/DPATH=" + kApp, option},
                  dir_ / "session.script");
  }

  // Everything the session can change, by the test's own SELECTs.
  static Rows Accounts() {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows("SELECT \"CODE\" || ' ' || trim(\"NAME\") || ' ' || coalesce(\"ACC_ID\"::text, '-') || ' ' || "
                   "coalesce(\"CUR_PASSIVE\"::text, '-') || ' ' || coalesce(\"CUR_ASSETS\"::text, '-') "
                   "FROM accounts ORDER BY 1");
  }
  static Rows Entries() {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows("SELECT \"DATE\" || ' ' || \"ENTRY\" || ' ' || \"N_LINE\" || ' ' || \"PASS_ACC\" || ' ' || "
                   "\"ASSET_ACC\" || ' ' || \"AMOUNT\" FROM entries ORDER BY 1");
  }
};

TEST_F(RecordReplayTest, AReplayedSessionLeavesTheSameDatabaseAndReportAndTheRecordingNoPassword) {
  const Rows made = Accounts();
  const Rows entries = Entries();
  ASSERT_EQ(made.size(), 35u);

  // The user's session, recorded.
  vntest::AppRunResult recorded =
      Session("/OUTPUT='rec.txt'", std::string(kMenuAccounts) + kNewAccount + kFindTyped + kRename + kMenuChart +
                                     kLimitsTyped + DeviceTyped() + Waiting() + kDialogLeft + kMenuExit);
  ASSERT_EQ(recorded.exitCode, 0) << recorded.errors;
  EXPECT_EQ(Count(recorded.errors, "msgbox"), 1u) << recorded.errors;  // the exit question
  const Rows after = Accounts();
  const std::string report = ReadFile(Work(kReport));
  const std::string recording = ReadFile(Work("rec.txt"));
  // The session did what the user meant: one account more, one renamed, the chart printed from
  // the lower limit on with the new account in it.
  ASSERT_EQ(after.size(), 36u);
  EXPECT_NE(std::find_if(after.begin(), after.end(), [](const std::string& r) { return r.rfind("43000004 Cliente cuatro", 0) == 0; }),
            after.end());
  EXPECT_NE(std::find_if(after.begin(), after.end(), [](const std::string& r) { return r.rfind("57200001 Banco principal", 0) == 0; }),
            after.end());
  EXPECT_NE(report.find("43000004"), std::string::npos) << report;
  EXPECT_EQ(report.find("10000000"), std::string::npos) << report;
  // One line per command and per confirmed dialog, in the order they ran; no password anywhere.
  EXPECT_EQ(recording,
            "MantMain COACC;Cuentas,1,78,20\r\n"
            "'','Banco*',''\r\n"
            "Report COLIST.PPN;Plan de cuentas,1\r\n"
            "'43000000','99999999'\r\n"
            "DEV\r\n"
            "'CUENTAS.TXT /LP:66'\r\n");
  EXPECT_EQ(recording.find(kPassword), std::string::npos);

  // The replay on a fresh company: the accounts window is driven by its own keys, the dialogs by
  // the recording, the main menu after the replay left from its exit entry.
  std::filesystem::remove(Work(kReport));
  MakeCompany();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Accounts(), made);
  vntest::AppRunResult replayed =
      Session("/INPUT='rec.txt'", std::string(kNewAccount) + kRename + Waiting() + kDialogLeft + kMenuExit);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.errors;
  EXPECT_EQ(Count(replayed.errors, "msgbox"), 1u) << replayed.errors;
  EXPECT_EQ(Accounts(), after);
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(ReadFile(Work(kReport)), report);
}

}  // namespace
