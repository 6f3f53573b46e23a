// Two users at once, end to end: processes of the built accounting program run headless on the
// demo company at the same time, each driven by its own script. Some runs are forced into the
// worst order by a session of the test's own that holds a row lock while both programs reach
// it, so that both wait and then go on together; others run in loops with nothing forced. After
// each run the entries, the accounts and the balances are read with the test's own SELECTs:
// nothing stored twice, no line on an account that is gone, every balance the sum of its lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COASI;Asientos,1,78,20'";
constexpr char kOpenAccounts[] = "/RUN:'MantMain COACC;Cuentas,1'";
constexpr char kSaveClick[] = "CLICK 3008\n";    // SVE on the document toolbar
constexpr char kDeleteEntry[] = "CLICK 3016\n";  // DDE
constexpr char kDeleteClick[] = "CLICK 3010\n";  // DEL on the maintenance toolbar
// The refusal of a write whose data another user changed meanwhile ("Datos Cambiados.
// Grabación canceleda", item 7 of message 0023).
constexpr char kChanged[] = "Datos Cambiados";
// Fresh accounts of these tests: none of the demo company's codes begins so.
constexpr char kFreshPrefix[] = "5729";
// How long a run or a wait for a lock may take before the test gives up on it.
constexpr int kRunMs = 120000;
constexpr int kBlockedMs = 60000;

using vntest::AppRunResult;
using vntest::Count;
using vntest::ReadFile;

// Keys that type a new entry's header and two lines, one debit and one credit, then save it.
// The answers after them cover both ends: the refusal's OK, and the loss asked on leaving it.
std::string EntryScript(int entry, const std::string& debitAccount, const std::string& creditAccount,
                        const std::string& amount) {
  std::string keys = "TEXT 17/12/26\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nTEXT Concurrente\nKEY TAB\n";
  keys += "TEXT " + debitAccount + "\nKEY TAB\nTEXT " + amount + "\nKEY TAB\nKEY TAB\nTEXT Debe\nKEY TAB\n";
  keys += "TEXT " + creditAccount + "\nKEY TAB\nKEY TAB\nTEXT " + amount + "\nKEY TAB\nTEXT Haber\nKEY TAB\n";
  return keys + kSaveClick + "KEY ESC\nKEY ESC\nOK\nYES\n";
}
// Keys that open a stored entry and delete it.
[[maybe_unused]] std::string DeleteEntryScript(int entry) {
  return "TEXT 17/12/26\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n" + kDeleteEntry +
         "KEY ESC\nKEY ESC\nYES\nOK\nYES\n";
}
// Keys that read an account in the accounts window and delete it.
std::string DeleteAccountScript(const std::string& code) {
  return "TEXT " + code + "\nKEY TAB\n" + std::string(kDeleteClick) + "KEY ESC\nKEY ESC\nYES\nOK\nYES\n";
}

class ConcurrentRunTest : public vntest::DemoCompanyTest {
 protected:
  ConcurrentRunTest() : DemoCompanyTest(kExecutable, Database()) {}

  static std::string Database() { return "vn_concurrent_" + std::to_string(getpid()); }

  // A run started and not waited for: the program in a folder of its own (its working folder,
  // home and configuration), its standard error in that folder.
  struct Started {
    plat::ProcHandle proc;
    std::string errPath;
  };

  Started Start(const std::string& name, const char* command, const std::string& script) {
    Started run;
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    const std::string scriptPath = home + "/script.txt";
    {
      std::ofstream out(scriptPath, std::ios::binary);
      out << script;
    }
    run.errPath = home + "/stderr.txt";
    const int errFd = ::open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(errFd, 0);
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir((home + "/work").c_str()), 0);
    setenv("VN_HEADLESS", "1", 1);
    setenv("VN_SCRIPT", scriptPath.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("APPDATA", (home + "/config").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    plat::ProcOptions options;
    options.stdinFromNull = true;
    options.stderrFd = errFd;
    int error = 0;
    run.proc = plat::ProcSpawn({kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                "/DPATH=" + kApp, command},
                               options, &error);
    EXPECT_EQ(chdir(cwd), 0);
    ::close(errFd);
    unsetenv("VN_SCRIPT");
    EXPECT_TRUE(run.proc.valid()) << "cannot start " << kExecutable << ": " << error;
    return run;
  }

  static AppRunResult Finish(Started& run) {
    AppRunResult result;
    if (!run.proc.valid()) return result;
    EXPECT_TRUE(run.proc.Wait(kRunMs)) << "the program did not end";
    result.exitCode = run.proc.ExitCode().value_or(-1);
    result.errors = ReadFile(run.errPath);
    return result;
  }

  static vntest::PgAdmin Db() { return vntest::PgAdmin(Database(), "WIN1252"); }
  static std::string One(const std::string& sql) { return Db().One(sql); }

  // Waits until n sessions of the company database wait for a lock.
  static bool WaitBlocked(int n) {
    vntest::PgAdmin db("postgres");
    const std::string query = "SELECT count(*) FROM pg_stat_activity WHERE datname = " + db.Literal(Database()) +
                              " AND wait_event_type = 'Lock'";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBlockedMs);
    while (std::chrono::steady_clock::now() < until) {
      if (std::stoi(db.One(query)) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // A fresh account of the chart, with no balance.
  static void AddAccount(const std::string& code) {
    Db().Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\", \"CUR_PASSIVE\", \"CUR_ASSETS\") VALUES ('" + code +
             "', 'Cuenta de prueba', 1, 0, 0)");
  }
  static bool AccountExists(const std::string& code) {
    return One("SELECT count(*) FROM accounts WHERE \"CODE\" = '" + code + "'") == "1";
  }
  // "debit credit" of an account's balance as the relation updates keep it.
  static std::string Balance(const std::string& code) {
    return One("SELECT coalesce(\"CUR_PASSIVE\", 0)::numeric(14,2) || ' ' || coalesce(\"CUR_ASSETS\", 0)::numeric(14,2) "
               "FROM accounts WHERE \"CODE\" = '" + code + "'");
  }
  // Header rows and lines stored for an entry of 17/12/26: "headers lines".
  static std::string Stored(int entry) {
    return One("SELECT count(*) FILTER (WHERE \"N_LINE\" IS NULL) || ' ' || count(*) FILTER (WHERE \"N_LINE\" IS NOT NULL) "
               "FROM journal WHERE \"DATE\" = '20261217' AND \"ENTRY\" = " + std::to_string(entry));
  }
  // Lines that name an account the chart does not hold.
  static int Orphans() {
    return std::stoi(One("SELECT count(*) FROM journal j WHERE j.\"N_LINE\" IS NOT NULL AND j.\"ACCOUNT\" IS NOT NULL "
                         "AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.\"CODE\" = j.\"ACCOUNT\")"));
  }
  // Fresh accounts whose balance is not the sum of their lines.
  static int Drift() {
    return std::stoi(One(
        "SELECT count(*) FROM accounts a CROSS JOIN LATERAL (SELECT coalesce(sum(j.\"DEBIT\"), 0) AS debit, "
        "coalesce(sum(j.\"CREDIT\"), 0) AS credit FROM journal j WHERE j.\"ACCOUNT\" = a.\"CODE\" AND "
        "j.\"N_LINE\" IS NOT NULL) s WHERE a.\"CODE\" LIKE '" + std::string(kFreshPrefix) + "%' AND "
        "(coalesce(a.\"CUR_PASSIVE\", 0) <> s.debit OR coalesce(a.\"CUR_ASSETS\", 0) <> s.credit)"));
  }
};

// A session of the test's own holding row locks of the accounts until it ends (a user in psql
// with SELECT ... FOR UPDATE open).
class LockHolder {
 public:
  LockHolder(const std::string& database, const std::vector<std::string>& codes) : db_(database, "WIN1252") {
    db_.Run("BEGIN");
    for (const std::string& code : codes) db_.Run("SELECT 1 FROM accounts WHERE \"CODE\" = '" + code + "' FOR UPDATE");
  }
  void Release() { db_.Run("COMMIT"); }

 private:
  vntest::PgAdmin db_;
};

// Forced interleavings -------------------------------------------------------------------------------

// Two users save the same new entry at once: both wait on an account another session holds,
// then go on together. One entry is stored, once; the other user is told the data changed.
TEST_F(ConcurrentRunTest, TheSameNewEntrySavedByTwoUsersIsStoredOnce) {
  const std::string bank = std::string(kFreshPrefix) + "0000", client = std::string(kFreshPrefix) + "0001";
  AddAccount(bank);
  AddAccount(client);
  LockHolder holder(Database(), {client});
  const std::string script = EntryScript(800, client, bank, "10");
  Started first = Start("first", kOpenEntries, script);
  Started second = Start("second", kOpenEntries, script);
  const bool blocked = WaitBlocked(2);
  holder.Release();
  const AppRunResult a = Finish(first), b = Finish(second);
  ASSERT_TRUE(blocked) << "both saves never waited together";
  EXPECT_EQ(a.exitCode, 0) << a.errors;
  EXPECT_EQ(b.exitCode, 0) << b.errors;
  // The one that waited is refused, then asked before its typed entry is dropped; the other
  // saved without a word.
  const AppRunResult& refused = Count(a.errors, kChanged) != 0 ? a : b;
  const AppRunResult& saved = &refused == &a ? b : a;
  EXPECT_EQ(Count(refused.errors, kChanged), 1u) << refused.errors;
  EXPECT_EQ(Count(refused.errors, "msgbox"), 2u) << refused.errors;
  EXPECT_EQ(Count(saved.errors, "msgbox"), 0u) << saved.errors;
  EXPECT_EQ(Stored(800), "1 2");
  EXPECT_EQ(Balance(client), "10.00 0.00");
  EXPECT_EQ(Balance(bank), "0.00 10.00");
  EXPECT_EQ(Drift(), 0);
}

// An entry posted to a fresh account while another user deletes that account, both waiting on
// the account another session holds. Whichever goes first wins and the other is refused: the
// delete, when the entry went first, finds the account changed; the entry, when the delete went
// first, is refused naming the account, and nothing of it stays. Never a line on no account.
TEST_F(ConcurrentRunTest, AnEntryOnAnAccountDeletedMeanwhileIsRefusedNamingTheAccount) {
  struct Case {
    const char* what;
    bool deleteFirst;
    const char* stored;       // header rows and lines of the entry
    bool accountLeft;
    const char* entryBox;     // in the entry's run: what its refusal says ("" none)
    const char* accountBox;   // in the delete's run
  } cases[] = {
      {"the delete first", true, "0 0", false, ": Clave no encontrada", ""},
      {"the entry first", false, "1 2", true, "", kChanged},
  };
  int entry = 810;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bank = std::string(kFreshPrefix) + "1" + std::to_string(entry);
    const std::string fresh = std::string(kFreshPrefix) + "2" + std::to_string(entry);
    AddAccount(bank);
    AddAccount(fresh);
    LockHolder holder(Database(), {fresh});
    Started del, post;
    if (c.deleteFirst) {
      del = Start("delete" + std::to_string(entry), kOpenAccounts, DeleteAccountScript(fresh));
      ASSERT_TRUE(WaitBlocked(1));
      post = Start("post" + std::to_string(entry), kOpenEntries, EntryScript(entry, fresh, bank, "5"));
    } else {
      post = Start("post" + std::to_string(entry), kOpenEntries, EntryScript(entry, fresh, bank, "5"));
      ASSERT_TRUE(WaitBlocked(1));
      del = Start("delete" + std::to_string(entry), kOpenAccounts, DeleteAccountScript(fresh));
    }
    const bool blocked = WaitBlocked(2);
    holder.Release();
    const AppRunResult d = Finish(del), p = Finish(post);
    ASSERT_TRUE(blocked) << "the entry and the delete never waited together";
    EXPECT_EQ(d.exitCode, 0) << d.errors;
    EXPECT_EQ(p.exitCode, 0) << p.errors;
    EXPECT_EQ(Stored(entry), c.stored);
    EXPECT_EQ(AccountExists(fresh), c.accountLeft);
    if (*c.entryBox != '\0') {
      EXPECT_NE(p.errors.find(fresh + c.entryBox), std::string::npos) << p.errors;
    } else {
      EXPECT_EQ(Count(p.errors, "msgbox"), 0u) << p.errors;
    }
    if (*c.accountBox != '\0') {
      EXPECT_NE(d.errors.find(c.accountBox), std::string::npos) << d.errors;
    } else {
      EXPECT_EQ(Count(d.errors, "msgbox"), 1u) << d.errors;  // only the delete's question
    }
    EXPECT_EQ(Balance(bank), c.deleteFirst ? "0.00 0.00" : "0.00 5.00");
    EXPECT_EQ(Orphans(), 0);
    EXPECT_EQ(Drift(), 0);
    ++entry;
  }
}

// Two entries on the same two accounts in crossing order (one debits the first and credits the
// second, the other the reverse), both waiting on the accounts another session holds, then
// going on together: both are saved, neither is broken off as a deadlock.
TEST_F(ConcurrentRunTest, EntriesCrossingTheSameAccountsAreBothSaved) {
  const std::string x = std::string(kFreshPrefix) + "3000", y = std::string(kFreshPrefix) + "3001";
  AddAccount(x);
  AddAccount(y);
  LockHolder holder(Database(), {x, y});
  Started first = Start("first", kOpenEntries, EntryScript(820, x, y, "3"));
  Started second = Start("second", kOpenEntries, EntryScript(821, y, x, "4"));
  const bool blocked = WaitBlocked(2);
  holder.Release();
  const AppRunResult a = Finish(first), b = Finish(second);
  ASSERT_TRUE(blocked) << "the two saves never waited together";
  EXPECT_EQ(Count(a.errors, "msgbox"), 0u) << a.errors;
  EXPECT_EQ(Count(b.errors, "msgbox"), 0u) << b.errors;
  EXPECT_EQ(Stored(820), "1 2");
  EXPECT_EQ(Stored(821), "1 2");
  EXPECT_EQ(Balance(x), "3.00 4.00");
  EXPECT_EQ(Balance(y), "4.00 3.00");
  EXPECT_EQ(Drift(), 0);
}

}  // namespace
