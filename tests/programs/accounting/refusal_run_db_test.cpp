// What the accounting program tells its user when the server refuses a save, end to end: the
// built executable on the demo company, headless, driven by scripted keys, while the test plays
// the other user or the administrator from a session of its own (a row lock held, a right taken
// away, a balance at the top of its field, the program's session ended). The box must say in the
// user's terms what failed, never show the statement; the statement and the server's code must
// be in the program's log; nothing of the refused save may stay.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenAccounts[] = "/RUN:'MantMain COACC;Cuentas,1'";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COASI;Asientos,1,78,20'";

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;
using vntest::ReadFile;

// The sentences of the boxes (UTF-8, as the headless run writes them on standard error).
const std::string kBusy = "Otro usuario está modificando este registro. Inténtelo de nuevo.";
const std::string kLost = "El servidor ha cerrado la conexión. La operación no se ha completado.";
const std::string kTooLarge = "Un valor es demasiado grande para su campo.";
const std::string kNoRightToChange = "No tiene permiso para modificar estos datos.";

class RefusalRunTest : public vntest::DemoCompanyTest {
 protected:
  RefusalRunTest() : DemoCompanyTest(kExecutable, Database()) {}

  static std::string Database() { return "vn_refusal_" + std::to_string(getpid()); }
  static std::string Clerk() { return "vn_refusal_clerk_" + std::to_string(getpid()); }

  void TearDown() override {
    DemoCompanyTest::TearDown();
    vntest::PgAdmin().Run("DROP ROLE IF EXISTS " + Clerk());
  }

  // A run of the program as user, opening command, driven by the script's lines.
  RunResult Run(const std::string& command, const std::string& script, const std::string& user = "postgres") {
    dir_.Write("refusal.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='" + user + "'", "/DPATH=" + kApp,
                   command},
                  dir_ / "refusal.script");
  }
  std::string Log() const { return ReadFile(Work("COlog.txt")); }

  static std::string One(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.One(sql);
  }
  static std::string Name(const std::string& code) {
    return One("SELECT trim(\"NAME\") FROM accounts WHERE \"CODE\" = '" + code + "'");
  }

  // Checks the one failure box of a run: its sentence and place, no statement on it, and the
  // statement with the server's code in the program's log.
  void ExpectRefusal(const RunResult& r, const std::string& said, const std::string& state,
                     const std::string& statementStart) {
    EXPECT_EQ(Count(r.errors, "| Error "), 1u) << r.errors;
    EXPECT_NE(r.errors.find("| Error SQLERROR(SQLEXEC): " + said), std::string::npos) << r.errors;
    // Neither a statement nor the relation update that sent it (FILEREL, which holds SQL).
    for (const char* sql : {"UPDATE", "INSERT", "SELECT", "WHERE", "\"accounts\"", "FILEREL", "COALESCE"}) {
      EXPECT_EQ(r.errors.find(sql), std::string::npos) << r.errors;
    }
    const std::string log = Log();
    const size_t code = log.find("SQLSTATE " + state + "\r\n" + statementStart);
    EXPECT_NE(code, std::string::npos) << log;
  }
};

// Keys of the accounts window: account read by its code, its name typed and the field left, which
// saves it.
std::string Rename(const std::string& code, const std::string& name) {
  return "TEXT " + code + "\nKEY TAB\nTEXT " + name + "\nKEY TAB\n";
}

TEST_F(RefusalRunTest, AnAccountAnotherUserHoldsIsRefusedAsBeingChanged) {
  // The company waits half a second for a lock, not for ever. Rounds of real runs: in every other
  // one the other user holds the account while the program saves a new name. A held round must
  // be refused with the sentence and store nothing; a free round must store its name.
  vntest::PgAdmin().Run("ALTER DATABASE " + Database() + " SET lock_timeout = '500ms'");
  constexpr int kRounds = 10;
  int refused = 0, saved = 0, lost = 0, wrong = 0;
  std::string stored = "Comercial Pe\xF1" "a";
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool held = round % 2 == 1;
    const std::string name = "Nombre " + std::to_string(round);
    vntest::PgAdmin other(Database());
    if (held) {
      other.Run("BEGIN");
      other.Run("SELECT * FROM accounts WHERE \"CODE\" = '43000002' FOR UPDATE");
    }
    std::filesystem::remove(Work("COlog.txt"));
    RunResult r = Run(kOpenAccounts, Rename("43000002", name) + (held ? "OK\nKEY ESC\nYES\n" : "") + "KEY ESC\n");
    if (held) other.Run("ROLLBACK");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const std::string now = Name("43000002");
    if (held) {
      // The save's first step locks the stored account, and that is where it waits.
      ExpectRefusal(r, kBusy + "\\nFichero: accounts", "55P03", "SELECT * FROM ONLY \"accounts\"");
      refused += Count(r.errors, kBusy) == 1 ? 1 : 0;
      wrong += now != stored ? 1 : 0;
    } else {
      EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
      saved += now == name ? 1 : 0;
      lost += now != name ? 1 : 0;
      stored = now;
    }
  }
  EXPECT_EQ(refused, kRounds / 2);
  EXPECT_EQ(saved, kRounds / 2);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(wrong, 0);
  std::printf("[ rounds ] %d: refused %d, saved %d, lost %d, stored while held %d\n", kRounds, refused, saved, lost,
              wrong);
}

TEST_F(RefusalRunTest, AnEntryThatWouldOverflowABalanceIsRefusedAsTooLargeForItsField) {
  // The account's debit balance is at the top of what its field holds.
  vntest::PgAdmin(Database())
      .Run("UPDATE accounts SET \"CUR_PASSIVE\" = 99999999999999.00 WHERE \"CODE\" = '43000001'");
  const std::string keys = "TEXT 17/12/26\nKEY TAB\nTEXT 950\nKEY TAB\nTEXT Venta grande\nKEY TAB\n"
                           "TEXT 43000001\nKEY TAB\nTEXT 121\nKEY TAB\nKEY TAB\nTEXT Factura\nKEY TAB\n"
                           "TEXT 70000000\nKEY TAB\nKEY TAB\nTEXT 121\nKEY TAB\nTEXT Venta\nKEY TAB\n"
                           "CLICK 3008\nOK\nKEY ESC\nYES\n";
  RunResult r = Run(kOpenEntries, keys);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // Two fields of the account change in one statement: the file is named, not the field.
  ExpectRefusal(r, kTooLarge + "\\nFichero: accounts", "22003", "UPDATE");
  EXPECT_EQ(One("SELECT count(*) FROM journal WHERE \"ENTRY\" = 950"), "0");
  EXPECT_EQ(One("SELECT \"CUR_PASSIVE\" FROM accounts WHERE \"CODE\" = '43000001'"), "99999999999999.00");
}

TEST_F(RefusalRunTest, AUserWhoMayOnlyReadIsToldSoWhenSaving) {
  vntest::PgAdmin().Run("DROP ROLE IF EXISTS " + Clerk());
  vntest::PgAdmin().Run("CREATE ROLE " + Clerk() + " LOGIN");
  vntest::PgAdmin(Database()).Run("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + Clerk());
  RunResult r = Run(kOpenAccounts, Rename("43000002", "Otro nombre") + "OK\nKEY ESC\nYES\nKEY ESC\n", Clerk());
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  ExpectRefusal(r, kNoRightToChange + "\\nFichero: accounts", "42501", "SELECT * FROM ONLY \"accounts\"");
  EXPECT_EQ(Name("43000002"), "Comercial Pe\xF1" "a");
  vntest::PgAdmin(Database()).Run("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + Clerk());
}

TEST_F(RefusalRunTest, ASessionEndedByTheServerIsToldAsTheServerClosingTheConnection) {
  // The program's save waits for the account the other user holds; the administrator ends the
  // program's session while it waits.
  vntest::PgAdmin other(Database());
  other.Run("BEGIN");
  other.Run("SELECT * FROM accounts WHERE \"CODE\" = '43000002' FOR UPDATE");
  RunResult r;
  std::thread program(
      [&] { r = Run(kOpenAccounts, Rename("43000002", "Otro nombre") + "OK\nKEY ESC\nYES\nKEY ESC\n"); });
  vntest::PgAdmin admin;
  std::string waiting;
  for (int i = 0; i < 3000 && waiting.empty(); ++i) {
    waiting = admin.One("SELECT pid FROM pg_stat_activity WHERE datname = '" + Database() +
                        "' AND wait_event_type = 'Lock' AND pid <> " + std::to_string(PQbackendPID(other.conn())));
    if (waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(waiting.empty()) << "the program's save never waited";
  if (!waiting.empty()) admin.Run("SELECT pg_terminate_backend(" + waiting + ")");
  program.join();
  other.Run("ROLLBACK");
  EXPECT_NE(r.errors.find("| Error SQLERROR(SQLEXEC): " + kLost), std::string::npos) << r.errors;
  for (const char* sql : {"UPDATE", "WHERE", "\"accounts\""}) {
    EXPECT_EQ(r.errors.find(sql), std::string::npos) << r.errors;
  }
  EXPECT_NE(Log().find("SELECT * FROM ONLY \"accounts\""), std::string::npos) << Log();
  EXPECT_EQ(Name("43000002"), "Comercial Pe\xF1" "a");
}

}  // namespace

namespace {

// In a terminal of 80 by 24, as a user meets it: the accounts window reached from the menu, a
// name typed over an account that another user holds, and the box that the save brings up.
class RefusalTerminalTest : public vntest::ProgramTerminalTest<RefusalRunTest> {
 protected:
  // The program started in the pane as a user starts it, with the demo company's connection.
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
};

TEST_F(RefusalTerminalTest, ASaveOfAnAccountAnotherUserHoldsShowsASentenceAndNoStatement) {
  vntest::PgAdmin().Run("ALTER DATABASE " + Database() + " SET lock_timeout = '500ms'");
  vntest::PgAdmin other(Database());
  other.Run("BEGIN");
  other.Run("SELECT * FROM accounts WHERE \"CODE\" = '43000002' FOR UPDATE");
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Capital social")) << Pane();
  Type("43000002");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Comercial Pe")) << Pane();
  Type("Comercial Sur");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Otro usuario está modificando")) << Pane();
  const std::string pane = ProgramPane();
  EXPECT_NE(pane.find("Fichero: accounts"), std::string::npos) << pane;
  for (const char* sql : {"SELECT", "UPDATE", "WHERE", "FOR UPDATE", "SQLSTATE", "ERROR:"}) {
    EXPECT_EQ(pane.find(sql), std::string::npos) << pane;
  }
  // The save is refused: the status line never says saved, neither under the box nor after it.
  EXPECT_EQ(pane.find("Datos grabados"), std::string::npos) << pane;
  ExpectPane("refusal_run", "busy");
  // The box answered, the window is back with the name as typed, nothing stored.
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Otro usuario")) << Pane();
  EXPECT_EQ(ProgramPane().find("Datos grabados"), std::string::npos) << Pane();
  other.Run("ROLLBACK");
  EXPECT_EQ(Name("43000002"), "Comercial Pe\xF1" "a");
  // Once the other user let go, the same save is taken and the status line says so.
  Type("43000002");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Comercial Pe")) << Pane();
  Type("Comercial Sur");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Datos grabados")) << Pane();
  EXPECT_EQ(Name("43000002"), "Comercial Sur");
  EXPECT_NE(Log().find("SQLSTATE 55P03\r\nSELECT * FROM ONLY \"accounts\""), std::string::npos) << Log();
}

}  // namespace
