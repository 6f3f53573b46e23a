// Two users at once, end to end: processes of the built accounting program run headless on the
// demo company at the same time, each driven by its own script. Some runs are forced into the
// worst order by a session of the test's own that holds a row lock while both programs reach
// it, so that both wait and then go on together; others run in loops with nothing forced. After
// each run the entries, the accounts and the balances are read with the test's own SELECTs:
// nothing stored twice, no line on an account that is gone, every balance the sum of its lines.
// The journal printed while others post entries prints every line committed before it began.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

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
// Runs of a loop started together (each a process of its own).
constexpr int kBatch = 10;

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
std::string DeleteEntryScript(int entry) {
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
  using Started = vntest::StartedApp;

  Started Start(const std::string& name, const char* command, const std::string& script) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    const std::string scriptPath = home + "/script.txt";
    {
      std::ofstream out(scriptPath, std::ios::binary);
      out << script;
    }
    return vntest::StartHeadless({kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                  "/DPATH=" + kApp, command},
                                 home, scriptPath);
  }

  static AppRunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, kRunMs);
  }

  static vntest::PgAdmin Db() { return vntest::PgAdmin(Database(), "WIN1252"); }
  static std::string One(const std::string& sql) { return Db().One(sql); }

  // Waits until n sessions of the company database wait for a lock.
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, kBlockedMs);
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

// Loops with nothing forced -------------------------------------------------------------------------

// 50 pairs of users saving the same new entry at once, ten processes at a time. However the two
// saves of a pair fall, the entry is stored once: the later save is refused as changed data, or
// its user found the entry stored already. Never twice.
TEST_F(ConcurrentRunTest, FiftyPairsSavingTheSameNewEntryNeverStoreItTwice) {
  constexpr int kPairs = 50;
  const std::string bank = std::string(kFreshPrefix) + "4000", client = std::string(kFreshPrefix) + "4001";
  AddAccount(bank);
  AddAccount(client);
  int once = 0, refused = 0, doubled = 0, missing = 0, bothRefused = 0;
  for (int first = 0; first < kPairs; first += kBatch / 2) {
    std::vector<Started> runs;
    for (int pair = first; pair < first + kBatch / 2 && pair < kPairs; ++pair) {
      const std::string script = EntryScript(1000 + pair, client, bank, "2");
      runs.push_back(Start("a" + std::to_string(pair), kOpenEntries, script));
      runs.push_back(Start("b" + std::to_string(pair), kOpenEntries, script));
    }
    for (size_t i = 0; i < runs.size(); i += 2) {
      const AppRunResult a = Finish(runs[i]), b = Finish(runs[i + 1]);
      const int pairRefused = static_cast<int>(Count(a.errors, kChanged) + Count(b.errors, kChanged));
      refused += pairRefused;
      if (pairRefused > 1) ++bothRefused;
    }
  }
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::string stored = Stored(1000 + pair);
    if (stored == "1 2") {
      ++once;
    } else if (stored == "0 0") {
      ++missing;
    } else {
      ++doubled;
    }
  }
  std::printf("same new entry, %d pairs: stored once %d, refused %d, doubled %d, not stored %d\n", kPairs, once, refused,
              doubled, missing);
  EXPECT_EQ(once, kPairs);
  EXPECT_EQ(doubled, 0);
  // A refusal always leaves the other user's entry stored: never both of a pair refused.
  EXPECT_EQ(bothRefused, 0);
  EXPECT_EQ(Balance(client), std::to_string(2 * kPairs) + ".00 0.00");
  EXPECT_EQ(Balance(bank), "0.00 " + std::to_string(2 * kPairs) + ".00");
  EXPECT_EQ(Drift(), 0);
}

// 50 rounds of an entry posted to a fresh account while another user deletes that account, ten
// processes at a time. Either may win; the loser is refused. Never a line on an account that is
// gone, and every balance is the sum of its lines.
TEST_F(ConcurrentRunTest, FiftyRoundsOfPostingToAnAccountBeingDeletedLeaveNoOrphanLine) {
  constexpr int kRounds = 50;
  const std::string bank = std::string(kFreshPrefix) + "5000";
  AddAccount(bank);
  int posted = 0, deleted = 0, orphaned = 0, neither = 0;
  for (int first = 0; first < kRounds; first += kBatch / 2) {
    std::vector<Started> runs;
    for (int round = first; round < first + kBatch / 2 && round < kRounds; ++round) {
      const std::string fresh = std::string(kFreshPrefix) + std::to_string(6000 + round);
      AddAccount(fresh);
      // Which one starts first changes from round to round.
      if (round % 2 == 0) {
        runs.push_back(Start("d" + std::to_string(round), kOpenAccounts, DeleteAccountScript(fresh)));
        runs.push_back(Start("p" + std::to_string(round), kOpenEntries, EntryScript(2000 + round, fresh, bank, "7")));
      } else {
        runs.push_back(Start("p" + std::to_string(round), kOpenEntries, EntryScript(2000 + round, fresh, bank, "7")));
        runs.push_back(Start("d" + std::to_string(round), kOpenAccounts, DeleteAccountScript(fresh)));
      }
    }
    for (Started& run : runs) Finish(run);
  }
  for (int round = 0; round < kRounds; ++round) {
    // A user whose account was gone before the line was typed is refused there ("Cuenta
    // inexistente"); what that user's keys went on to type is no line on the account.
    const std::string fresh = std::string(kFreshPrefix) + std::to_string(6000 + round);
    const bool stored = One("SELECT count(*) FROM journal WHERE \"ACCOUNT\" = '" + fresh + "'") != "0";
    const bool account = AccountExists(fresh);
    if (stored && account) {
      ++posted;
    } else if (!stored && !account) {
      ++deleted;
    } else if (stored) {
      ++orphaned;
    } else {
      ++neither;
    }
  }
  std::printf("post against delete, %d rounds: entry won %d, delete won %d, orphan lines %d, both refused %d\n",
              kRounds, posted, deleted, orphaned, neither);
  EXPECT_EQ(orphaned, 0);
  EXPECT_EQ(Orphans(), 0);
  EXPECT_EQ(posted + deleted + neither, kRounds);
  EXPECT_EQ(Drift(), 0);
}

// 250 runs on the same two accounts at once, ten at a time: entries debiting the first and
// crediting the second, entries the other way round, and deletes of stored entries (which take
// their lines back last first). No run is broken off with an error box; every balance is the sum
// of its lines.
TEST_F(ConcurrentRunTest, TwoHundredFiftyMixedSavesAndDeletesOnTwoAccountsNeverDeadlock) {
  constexpr int kRuns = 250;
  const std::string x = std::string(kFreshPrefix) + "7000", y = std::string(kFreshPrefix) + "7001";
  AddAccount(x);
  AddAccount(y);
  // The entries that the deletes take: stored with their balances, as a save leaves them.
  {
    vntest::PgAdmin db = Db();
    for (int run = 2; run < kRuns; run += 3) {
      const std::string entry = std::to_string(3000 + run);
      db.Run("INSERT INTO journal (\"DATE\", \"ENTRY\", \"TEXT\") VALUES ('20261217', " + entry + ", 'Para borrar')");
      db.Run("INSERT INTO journal (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"DEBIT\", \"CREDIT\", \"TEXT\") VALUES "
             "('20261217', " + entry + ", 1, '" + x + "', 1, 0, 'Debe'), ('20261217', " + entry + ", 2, '" + y +
             "', 0, 1, 'Haber')");
      db.Run("UPDATE accounts SET \"CUR_PASSIVE\" = \"CUR_PASSIVE\" + 1 WHERE \"CODE\" = '" + x + "'");
      db.Run("UPDATE accounts SET \"CUR_ASSETS\" = \"CUR_ASSETS\" + 1 WHERE \"CODE\" = '" + y + "'");
    }
  }
  ASSERT_EQ(Drift(), 0);
  int failed = 0, refused = 0;
  std::string failures;
  for (int first = 0; first < kRuns; first += kBatch) {
    std::vector<Started> runs;
    for (int run = first; run < first + kBatch && run < kRuns; ++run) {
      std::string script;
      switch (run % 3) {
        case 0: script = EntryScript(3000 + run, x, y, "3"); break;
        case 1: script = EntryScript(3000 + run, y, x, "5"); break;
        default: script = DeleteEntryScript(3000 + run); break;
      }
      runs.push_back(Start("r" + std::to_string(run), kOpenEntries, script));
    }
    for (Started& run : runs) {
      const AppRunResult r = Finish(run);
      refused += static_cast<int>(Count(r.errors, kChanged));
      if (Count(r.errors, "Fatal") != 0 || r.exitCode != 0) {
        ++failed;
        failures += r.errors;
      }
    }
  }
  int saved = 0, erased = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string stored = Stored(3000 + run);
    if (run % 3 != 2 && stored == "1 2") ++saved;
    if (run % 3 == 2 && stored == "0 0") ++erased;
  }
  const int drift = Drift();
  std::printf("mixed saves and deletes, %d runs: saved %d, deleted %d, refused %d, error boxes %d, drift %d\n", kRuns,
              saved, erased, refused, failed, drift);
  EXPECT_EQ(failed, 0) << failures;
  EXPECT_EQ(saved + erased + refused, kRuns);
  EXPECT_EQ(drift, 0);
  EXPECT_EQ(Orphans(), 0);
}

// In the terminal ------------------------------------------------------------------------------------

// The journal printed while entries are posted -----------------------------------------------------

// Rows enough for the journal to walk several pages of the entries file, each page's statement
// sent while the page before it is printed; and postings of whole entries by other users at the
// same time, into the dates the later pages hold.
class JournalWhilePostingLongTest : public ConcurrentRunTest {
 protected:
  static constexpr int kSeeded = 6000;  // two lines an entry, 100 entries a day from 1 July
  static constexpr char kOpenEntryLines[] = "/RUN:'MantMovs COAPU;Asientos,1,78,20'";

  // Keys of a new entry of two lines (a sale and its VAT) on 17/12/26 in the entry lines window.
  static std::string PostScript(int entry) {
    return "TEXT 17/12/26\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nTEXT P-" + std::to_string(entry) +
           "\nKEY TAB\nTEXT 43000001\nKEY TAB\nTEXT 70000000\nKEY TAB\nTEXT 3\nKEY TAB\nTEXT Venta " +
           std::to_string(entry) + "\nKEY TAB\nTEXT 43000001\nKEY TAB\nTEXT 47700000\nKEY TAB\nTEXT 1\nKEY TAB\n"
           "TEXT IVA " + std::to_string(entry) + "\nKEY TAB\nCLICK 3008\nKEY ESC\nKEY ESC\nOK\nYES\n";
  }
  // The journal of the year to DIARIO.TXT, then limits that select nothing (told once, in one box).
  Started StartJournal(const std::string& name) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    std::ofstream(home + "/work/in.txt", std::ios::binary)
        << "Report COLIST.PPN,2\n'20260101','20261231'\nDIARIO.TXT /LP:66\n'2','1'\n";
    std::ofstream(home + "/ok.script", std::ios::binary) << "OK\n";
    return vntest::StartHeadless({kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                  "/DPATH=" + kApp, "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                                 home, home + "/ok.script");
  }
  // "date entry concept" of every entry line, as the journal prints its lines and as stored.
  static std::vector<std::string> Printed(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(path));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.size() < 61 || l[2] != '/' || l[5] != '/' || l[10] != ' ') continue;
      std::string text = l.substr(37, 24);
      text.erase(text.find_last_not_of(' ') + 1);
      std::string entry = l.substr(11, 7);
      entry.erase(0, entry.find_first_not_of(' '));
      out.push_back(l.substr(6, 4) + l.substr(3, 2) + l.substr(0, 2) + " " + entry + " " + text);
    }
    return out;
  }
  static std::vector<std::string> Committed() {
    return Db().Rows("SELECT \"DATE\" || ' ' || \"ENTRY\" || ' ' || rtrim(left(coalesce(\"CONCEPT\", ''), 24)) "
                     "FROM entries WHERE \"DATE\" BETWEEN '20260101' AND '20261231'");
  }
};

// Rounds of the journal printed while three users post entries: every line committed before the
// journal began is printed, once; nothing is printed that was never committed.
TEST_F(JournalWhilePostingLongTest, EveryLineCommittedBeforeTheJournalBeganIsPrintedOnce) {
  constexpr int kRounds = 10, kPosters = 3;
  Db().Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
           "\"CONCEPT\", \"DOC\") SELECT to_char(date '2026-07-01' + i / 200, 'YYYYMMDD'), 1 + (i % 200) / 2, 1 + i % 2, "
           "'VEN', '43000001', '70000000', 100 + i % 97, 'Venta ' || i, 'F' || i FROM generate_series(0, " +
           std::to_string(kSeeded - 1) + ") i");
  Db().Run("ANALYZE entries");
  int lost = 0, doubled = 0, invented = 0, printedTotal = 0, postedDuring = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Started> posters;
    for (int p = 0; p < kPosters; ++p) {
      const int entry = 2000 + round * kPosters + p;
      posters.push_back(Start("post" + std::to_string(entry), kOpenEntryLines, PostScript(entry)));
    }
    std::vector<std::string> before = Committed();
    Started journal = StartJournal("journal" + std::to_string(round));
    const AppRunResult j = Finish(journal);
    for (Started& p : posters) Finish(p);
    EXPECT_EQ(j.exitCode, 0) << j.errors;
    EXPECT_EQ(Count(j.errors, "No hay datos"), 1u) << j.errors;
    std::vector<std::string> printed = Printed(dir_ / ("journal" + std::to_string(round) + "/work/DIARIO.TXT"));
    std::vector<std::string> after = Committed();
    std::sort(before.begin(), before.end());
    std::sort(printed.begin(), printed.end());
    std::sort(after.begin(), after.end());
    // As multisets: an entry's lines may share date, number and concept; printed more often
    // than stored is a line printed twice.
    std::vector<std::string> missing, extra;
    std::set_difference(before.begin(), before.end(), printed.begin(), printed.end(), std::back_inserter(missing));
    std::set_difference(printed.begin(), printed.end(), after.begin(), after.end(), std::back_inserter(extra));
    lost += static_cast<int>(missing.size());
    for (const std::string& line : extra) {
      if (std::binary_search(after.begin(), after.end(), line)) {
        ++doubled;
      } else {
        ++invented;
      }
    }
    printedTotal += static_cast<int>(printed.size());
    postedDuring += static_cast<int>(after.size() - before.size());
    EXPECT_TRUE(missing.empty()) << missing.front();
    EXPECT_GE(printed.size(), static_cast<size_t>(kSeeded));
  }
  std::printf("journal while posting, %d rounds: lines printed %d, posted meanwhile %d, lost %d, doubled %d, "
              "never committed %d\n",
              kRounds, printedTotal, postedDuring, lost, doubled, invented);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(invented, 0);
}

// The real program in a terminal of 80 by 24, the entry window opened by its run command.
class ConcurrentTerminalTest : public vntest::ProgramTerminalTest<ConcurrentRunTest> {
 protected:
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TERM=tmux-256color HOME=" + dir_.path() +
         " APPDATA=" + (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + " \"" + kOpenEntries + "\"; echo ended $?");
    Keys({"Enter"});
  }
};

// A user types an entry on a fresh account; before it is saved, another user deletes that
// account. The save is refused with a box that names the account, and nothing of the entry is
// written; the user drops it and closes the window.
TEST_F(ConcurrentTerminalTest, AnEntryOnAnAccountDeletedWhileItWasTypedIsRefusedNamingIt) {
  const std::string bank = std::string(kFreshPrefix) + "8000", fresh = std::string(kFreshPrefix) + "8001";
  AddAccount(bank);
  AddAccount(fresh);
  Start();
  ASSERT_TRUE(WaitFor("Concepto")) << Pane();
  Type("17/12/26");
  Keys({"Tab"});
  Type("830");
  Keys({"Tab"});
  Type("Cobro");
  Keys({"Tab"});
  for (const auto& [account, debit, credit, text] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{{fresh, "6", "", "Debe"},
                                                                                   {bank, "", "6", "Haber"}}) {
    Type(account);
    Keys({"Tab"});
    if (!debit.empty()) Type(debit);
    Keys({"Tab"});
    if (!credit.empty()) Type(credit);
    Keys({"Tab"});
    Type(text);
    Keys({"Tab"});
  }
  ASSERT_TRUE(WaitFor("Haber")) << Pane();
  Db().Run("DELETE FROM accounts WHERE \"CODE\" = '" + fresh + "'");
  Keys({"C-End"});
  ASSERT_TRUE(WaitFor("Clave no encontrada")) << Pane();
  const std::string box = SettledPane();
  EXPECT_NE(box.find(fresh), std::string::npos) << box;
  EXPECT_EQ(box.find("SELECT"), std::string::npos) << box;
  EXPECT_EQ(Stored(830), "0 0");
  EXPECT_EQ(Balance(bank), "0.00 0.00");
  EXPECT_EQ(Orphans(), 0);
  // The box closed, the entry is still in the window, as the user typed it.
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Clave no encontrada")) << Pane();
  EXPECT_NE(Pane().find("Haber"), std::string::npos) << Pane();
  // Esc leaves the window (a question about the typed entry answered Yes) and the program.
  for (int i = 0; i < 4 && Pane().find("ended 0") == std::string::npos; ++i) {
    Keys({Pane().find("Posible perdida") != std::string::npos ? "Enter" : "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  EXPECT_EQ(Stored(830), "0 0");
}

}  // namespace
