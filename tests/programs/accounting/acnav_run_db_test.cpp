// The navigation window of the entries end to end: the built program on the demo company, an
// entry's lines browsed and written one at a time by scripted keys, each run checked by SELECT:
// the line orders, the lines kept or deleted, and the account totals and period records against
// the sums of the lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc.h"

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenNavigation[] = "/RUN:'LnNavMain COAPU;Asientos,2,78,20'";

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;

// Accounts whose totals are not the sums of their lines; empty when all are.
constexpr char kTotalsOff[] = R"SQL(
SELECT 'account ' || c."CODE" FROM accounts c
 WHERE coalesce(c."CUR_PASSIVE", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "PASS_ACC" = c."CODE"), 0)
    OR coalesce(c."CUR_ASSETS", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" = c."CODE"), 0)
)SQL";

class NavRunTest : public vntest::DemoCompanyTest {
 protected:
  NavRunTest() : DemoCompanyTest(kExecutable, Database()) {}
  static std::string Database() { return "vn_acnav_" + std::to_string(getpid()); }

  RunResult Run(const std::string& script) {
    dir_.Write("nav.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   kOpenNavigation},
                  dir_ / "nav.script");
  }
  // The same window over the registry's screen, whose document events go to slot 17.
  RunResult RunTyped(const std::string& script) {
    dir_.Write("typed.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/RUN:'LnNavMain COAPU;Asientos tipo,4,78,20'"},
                  dir_ / "typed.script");
  }
  static Rows Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // "order debit credit amount concept" of the lines of an entry, in key order.
  static Rows Lines(const std::string& date, int entry) {
    return Select("SELECT \"N_LINE\" || ' ' || rtrim(coalesce(\"PASS_ACC\", '')) || ' ' || "
                  "rtrim(coalesce(\"ASSET_ACC\", '')) || ' ' || \"AMOUNT\" || ' ' || rtrim(coalesce(\"CONCEPT\", '')) "
                  "FROM entries WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " + std::to_string(entry) +
                  " ORDER BY \"N_LINE\" NULLS FIRST, \"CONCEPT\"");
  }
};

// The keys that open an entry: its date and number, then Enter loads its lines.
std::string Open(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}

std::string OpenTyped(const std::string& date, int entry) { return Open(date, entry); }

// Keys that fill the line fields of the current row (debit, credit, amount, concept).
std::string Fill(const std::string& debit, const std::string& credit, const std::string& amount,
                 const std::string& text) {
  return "TEXT " + debit + "\nKEY TAB\nTEXT " + credit + "\nKEY TAB\nTEXT " + amount + "\nKEY TAB\nTEXT " + text +
         "\n";
}
// Leaves the window, answering whatever it asks on the way out.
const std::string kLeave = "KEY ESC\nYES\nKEY ESC\nYES\nKEY ESC\nYES\n";

const std::string kFirstDate = "20260120";  // entry 3 of the demo: two lines on 43000001
// Moves down to line 2 of an entry opened with Open.
const std::string kToLine2 = "KEY DOWN\n";

// A line inserted before line 2 takes order 2 and the line that held it moves to 3; its amounts
// reach the totals.
TEST_F(NavRunTest, ALineInsertedInTheMiddleRenumbersTheRest) {
  RunResult r = Run(Open("20/01/26", 3) + kToLine2 + "KEY F9\n" + Fill("43000001", "47700000", "5", "Nueva") +
                    "KEY DOWN\nYES\n" + kLeave);
  EXPECT_EQ(Lines(kFirstDate, 3), (Rows{"1 43000001 70000000 1500.00 Nuestra factura A-0001",
                                        "2 43000001 47700000 5.00 Nueva",
                                        "3 43000001 47700000 315.00 Nuestra factura A-0001"}))
      << r.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// A line's credit account must be in the chart as its debit account is: an unknown one is
// refused in its line with its code and nothing reaches the entry or the totals; typed over, the
// line is written with it.
TEST_F(NavRunTest, AnUnknownCreditAccountIsRefusedInItsLine) {
  std::string back;
  for (int i = 0; i < 8; ++i) back += "KEY BACK\n";
  RunResult r = Run(Open("20/01/26", 3) + kToLine2 + "KEY F9\nTEXT 43000001\nKEY TAB\nTEXT 79999999\nKEY TAB\nOK\n" +
                    back + "TEXT 47700000\nKEY TAB\nTEXT 6\nKEY TAB\nTEXT Corregida\nKEY DOWN\nYES\n" + kLeave);
  EXPECT_NE(r.errors.find("Cuenta inexistente: 79999999 -> OK"), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("Clave no encontrada"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines(kFirstDate, 3), (Rows{"1 43000001 70000000 1500.00 Nuestra factura A-0001",
                                        "2 43000001 47700000 6.00 Corregida",
                                        "3 43000001 47700000 315.00 Nuestra factura A-0001"}))
      << r.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// Deleting a stored line asks first: No keeps it, Yes deletes it with its amounts.
TEST_F(NavRunTest, DeletingALineAsksFirst) {
  const Rows before = Lines(kFirstDate, 3);
  RunResult r = Run(Open("20/01/26", 3) + kToLine2 + "KEY F8\nNO\n" + kLeave);
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> NO"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines(kFirstDate, 3), before);
  r = Run(Open("20/01/26", 3) + kToLine2 + "KEY F8\nYES\n" + kLeave);
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines(kFirstDate, 3), (Rows{"1 43000001 70000000 1500.00 Nuestra factura A-0001"}));
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// The mode changes only while the cursor is in the key fields.
TEST_F(NavRunTest, TheModeChangesOnlyInTheKeyFields) {
  RunResult r = Run(Open("20/01/26", 3) + "CLICK 3015\nOK\n" + kLeave);
  EXPECT_NE(r.errors.find("Solo disponible en Busqueda"), std::string::npos) << r.errors;
}

// A line whose key another record shares is given an order of its own when it is written: the
// entry's lines come out numbered 1 to 3, each kept.
TEST_F(NavRunTest, ASharedLineKeyIsRepairedWhenTheLineIsWritten) {
  vntest::PgAdmin db(Database(), "WIN1252");
  db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", \"CONCEPT\") "
         "VALUES ('" + kFirstDate + "', 3, 2, '43000001', '47700000', 0, 'Duplicada')");
  RunResult r = Run(Open("20/01/26", 3) + kToLine2 + "KEY TAB\nKEY TAB\nKEY TAB\nTEXT Cambiada\nKEY DOWN\nYES\n" + kLeave);
  const Rows orders = Select("SELECT \"N_LINE\" FROM entries WHERE \"DATE\" = '" + kFirstDate +
                             "' AND \"ENTRY\" = 3 ORDER BY 1");
  EXPECT_EQ(orders, (Rows{"1", "2", "3"})) << r.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// A brand-new entry typed into the empty grid: three lines, each written as the cursor leaves
// it, numbered 1 to 3 in the order typed, and their amounts in the totals.
TEST_F(NavRunTest, ANewEntryTypedIntoTheEmptyGridIsStoredAndNumbered) {
  RunResult r = Run(Open("21/12/26", 950) + Fill("60000000", "40000001", "100", "Compra uno") + "KEY TAB\nKEY TAB\nYES\n" +
                    Fill("47200000", "40000001", "21", "IVA") + "KEY TAB\nKEY TAB\nYES\n" +
                    Fill("62600000", "57200001", "3", "Comision") + "KEY TAB\nKEY TAB\nYES\n" + kLeave);
  EXPECT_EQ(Lines("20261221", 950), (Rows{"1 60000000 40000001 100.00 Compra uno", "2 47200000 40000001 21.00 IVA",
                                          "3 62600000 57200001 3.00 Comision"}))
      << r.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// Typed entries (lines with an operation TYPE) in the entries window of the registry (the screen
// whose document events go to slot 17): inserting is allowed only before a typed entry's second
// line, deleting a line of one deletes the whole entry after "Delete Full Entry?", with its
// registry records and rows; plain entries keep the window's own insert and delete.
TEST_F(NavRunTest, TypedEntriesAreInsertedIntoAndDeletedWhole) {
  constexpr char kTyped[] = "20260115";  // entry 2, two COM lines
  constexpr char kPlain[] = "20260131";  // entry 4, one line without a type
  {
    vntest::PgAdmin db(Database(), "WIN1252");
    db.Run("INSERT INTO registry (\"DATE\", \"ENTRY\", \"OPER\", \"CODE\", \"NAME\", \"BASE\", \"VAT\", \"TOTAL\") "
           "VALUES ('20260115', 2, 'COM', 1, 'Proveedor', 2000, 420, 2420)");
    db.Run("INSERT INTO regrows (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"AMOUNT\", \"VAT_RATE\") "
           "VALUES ('20260115', 2, 1, '47200000', 420, 21)");
  }
  const Rows typed = Lines(kTyped, 2);
  ASSERT_EQ(typed.size(), 2u);
  const Rows plain = Lines(kPlain, 4);
  const std::string registryRows = "SELECT (SELECT count(*) FROM registry WHERE \"DATE\" = '20260115' AND \"ENTRY\" = 2) "
                                   "|| ' ' || (SELECT count(*) FROM regrows WHERE \"DATE\" = '20260115' AND \"ENTRY\" = 2)";
  struct Case {
    const char* name;
    std::string script;
    const char* asked;     // the message shown or asked, "" none
    const char* unasked;   // a message that must not show
    Rows typedAfter;       // entry 2's lines afterwards
    const char* regAfter;  // its registry records and rows
    Rows plainAfter;       // entry 4's lines afterwards
  };
  const Case cases[] = {
      {"insert at a typed entry's second line", OpenTyped("15/01/26", 2) + kToLine2 + "KEY F9\nOK\n" + kLeave,
       "Asiento Predefinido. Inserci", "Anular Registro", typed, "1 1", plain},
      {"delete in a typed entry answered No", OpenTyped("15/01/26", 2) + kToLine2 + "KEY F8\nNO\n" + kLeave,
       "Delete Full Entry? -> NO", "Anular Registro", typed, "1 1", plain},
      {"delete in a plain entry", OpenTyped("31/01/26", 4) + "KEY F8\nNO\n" + kLeave, "Anular Registro(s)? -> NO",
       "Delete Full Entry", typed, "1 1", plain},
      {"delete in a typed entry answered Yes", OpenTyped("15/01/26", 2) + kToLine2 + "KEY F8\nYES\n" + kLeave,
       "Delete Full Entry? -> YES", "Anular Registro", Rows{}, "0 0", plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTyped(c.script);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find(c.asked), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find(c.unasked), std::string::npos) << r.errors;
    EXPECT_EQ(Lines(kTyped, 2), c.typedAfter) << r.errors;
    EXPECT_EQ(Select(registryRows), Rows{c.regAfter});
    EXPECT_EQ(Lines(kPlain, 4), c.plainAfter);
    EXPECT_EQ(Select(kTotalsOff), Rows{});
  }
}

// Inserting before a typed entry's first line is the window's own insert.
TEST_F(NavRunTest, ALineInsertedBeforeATypedEntrysFirstLineIsWritten) {
  const RunResult r = RunTyped(OpenTyped("15/01/26", 2) + "KEY F9\n" + Fill("62600000", "40000001", "1", "Nueva") +
                               "KEY DOWN\nYES\n" + kLeave);
  EXPECT_EQ(r.errors.find("Asiento Predefinido"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20260115", 2), (Rows{"1 62600000 40000001 1.00 Nueva", "2 60000000 40000001 2000.00 Su factura 2026/014",
                                        "3 47200000 40000001 420.00 Su factura 2026/014"}))
      << r.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// Two users at once ---------------------------------------------------------------------------------

class NavConcurrentLongTest : public NavRunTest {
 protected:
  // A run started and not waited for, in a folder of its own, its standard error kept there.
  using Started = vntest::StartedApp;
  Started Begin(const std::string& name, const std::string& script) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    const std::string scriptPath = home + "/script.txt";
    std::ofstream(scriptPath, std::ios::binary) << script;
    return vntest::StartHeadless({kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                  "/DPATH=" + kApp, kOpenNavigation},
                                 home, scriptPath);
  }
  static RunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, 120000);
  }
  // Waits until n sessions of the company's database wait for a lock.
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, 60000);
  }
  // Line 2 of entry 3 given a new amount and written, answering every question with Yes and OK.
  static std::string Change(const std::string& amount) {
    return Open("20/01/26", 3) + kToLine2 + "KEY TAB\nKEY TAB\nTEXT " + amount + "\nKEY UP\nYES\nOK\n" + kLeave + "OK\n";
  }
};

// Two users change the same line of one entry at once, 50 times: every round the line is the one
// of a save that was taken whole, a save over a line the other changed since it was read is
// refused, no line is lost or doubled, and the totals are the sums of the lines at the end.
TEST_F(NavConcurrentLongTest, TwoUsersSavingTheSameEntryLoseAndDoubleNothing) {
  constexpr int kRounds = 50;
  int refused = 0, lost = 0, doubled = 0, foreign = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = std::to_string(1000 + 2 * round), b = std::to_string(1001 + 2 * round);
    Started ra = Begin("a" + std::to_string(round), Change(a));
    Started rb = Begin("b" + std::to_string(round), Change(b));
    const RunResult fa = Finish(ra), fb = Finish(rb);
    refused += (fa.errors.find("Datos Cambiados. Grabaci") != std::string::npos) +
               (fb.errors.find("Datos Cambiados. Grabaci") != std::string::npos);
    const Rows lines = Select("SELECT \"N_LINE\" || ' ' || \"AMOUNT\" FROM entries WHERE \"DATE\" = '" + kFirstDate +
                              "' AND \"ENTRY\" = 3 ORDER BY \"N_LINE\"");
    if (lines.size() < 2) ++lost;
    if (lines.size() > 2) ++doubled;
    if (lines.size() == 2 && lines[1] != "2 " + a + ".00" && lines[1] != "2 " + b + ".00") ++foreign;
  }
  std::printf("same entry line: rounds %d, lost %d, doubled %d, neither save %d, refused %d\n", kRounds, lost, doubled,
              foreign, refused);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(foreign, 0);
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// The interleaving forced: another session holds line 2 locked while both users, who have both read
// it, write it; when it lets go, one write is taken and the other is refused ("Datos Cambiados"),
// and the totals hold.
TEST_F(NavConcurrentLongTest, AWriteWaitingForALockedLineTakesTurns) {
  vntest::PgAdmin holder(Database(), "WIN1252");
  holder.Run("BEGIN");
  holder.Run("SELECT * FROM entries WHERE \"DATE\" = '" + kFirstDate + "' AND \"ENTRY\" = 3 AND \"N_LINE\" = 2 FOR UPDATE");
  Started ra = Begin("la", Change("2222"));
  Started rb = Begin("lb", Change("3333"));
  // Both have read the line and wait for it in their writes.
  ASSERT_TRUE(WaitBlocked(2));
  holder.Run("COMMIT");
  const RunResult fa = Finish(ra), fb = Finish(rb);
  const int refused = (fa.errors.find("Datos Cambiados. Grabaci") != std::string::npos) +
                      (fb.errors.find("Datos Cambiados. Grabaci") != std::string::npos);
  const Rows line = Select("SELECT \"AMOUNT\" FROM entries WHERE \"DATE\" = '" + kFirstDate +
                           "' AND \"ENTRY\" = 3 AND \"N_LINE\" = 2");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_TRUE(line[0] == "2222.00" || line[0] == "3333.00") << line[0];
  std::printf("locked line: refused %d of 2\n", refused);
  EXPECT_EQ(refused, 1) << fa.errors << fb.errors;
  EXPECT_EQ(Select(kTotalsOff), Rows{});
}

// A line moved out of an entry by one user while another saves a line of the same entry.
class NavMoveConcurrentLongTest : public NavConcurrentLongTest {
 protected:
  static constexpr char kDate[] = "20260610";
  static constexpr int kFrom = 500;
  // Entry 500 of kDate with five lines "Linea 1" to "Linea 5" (amount n each), the totals made
  // the sums of the lines again.
  static void Reset() {
    vntest::PgAdmin db(Database(), "WIN1252");
    db.Run(std::string("DELETE FROM entries WHERE \"DATE\" = '") + kDate + "'");
    for (int n = 1; n <= 5; ++n) {
      db.Run(std::string("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
                         "\"CONCEPT\") VALUES ('") + kDate + "', " + std::to_string(kFrom) + ", " + std::to_string(n) +
             ", '43000001', '70000000', " + std::to_string(n) + ", 'Linea " + std::to_string(n) + "')");
    }
    db.Run("UPDATE accounts c SET \"CUR_PASSIVE\" = coalesce((SELECT sum(\"AMOUNT\") FROM entries WHERE \"PASS_ACC\" = "
           "c.\"CODE\"), 0), \"CUR_ASSETS\" = coalesce((SELECT sum(\"AMOUNT\") FROM entries WHERE \"ASSET_ACC\" = "
           "c.\"CODE\"), 0)");
  }
  // A procedure run that reads line 2 of the entry and types entry number to for it.
  Started Move(const std::string& name, int to) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    std::ofstream(home + "/move.prc", std::ios::binary)
        << "L$='8,9,10'\r\nFILESELECT L$\r\n_CURFIL=9\r\nDATE{9}='" << kDate << "'\r\nENTRY{9}=" << kFrom
        << "\r\nN_LINE{9}=2\r\nS#=FILEFIND(KEY$(9;1);9;1)\r\nN#=AcGetEntryNum('" << kDate << "';'" << to
        << "')\r\nSYSTEM 'echo [S#] [N#] > move.txt'\r\nFILESELECT 'RESTORE'\r\nEND\r\n";
    return vntest::StartHeadless({kExecutable, "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                  "/DPATH=" + kApp, "/RUN:'PrcExec " + home + "/move.prc'"},
                                 home);
  }
  // The navigation window run that gives line 3 of the entry a new amount and writes it.
  Started Save(const std::string& name, int amount) {
    return Begin(name, Open("10/06/26", kFrom) + "KEY DOWN\nKEY DOWN\nKEY TAB\nKEY TAB\nTEXT " + std::to_string(amount) +
                           "\nKEY UP\nYES\nOK\n" + kLeave + "OK\n");
  }
  // What a round left, added to the counts.
  struct Counts {
    int moved = 0, moveRefused = 0, saved = 0, saveRefused = 0, lost = 0, doubled = 0, duplicateOrders = 0, gaps = 0;
  };
  void Tally(Started& mover, Started& saver, int to, int amount, Counts* n) {
    const RunResult fm = Finish(mover), fs = Finish(saver);
    const std::string outcome = vntest::ReadFile(dir_ / ("m" + std::to_string(to)) + "/work/move.txt");
    if (outcome.find(" " + std::to_string(to)) != std::string::npos) {
      ++n->moved;
      EXPECT_EQ(Select(std::string("SELECT \"N_LINE\" || ' ' || rtrim(\"CONCEPT\") FROM entries WHERE \"DATE\" = '") +
                       kDate + "' AND \"ENTRY\" = " + std::to_string(to)),
                Rows{"1 Linea 2"});
    } else {
      ++n->moveRefused;
      EXPECT_NE(fm.errors.find("Datos Cambiados"), std::string::npos) << outcome << fm.errors;
    }
    n->saveRefused += fs.errors.find("Datos Cambiados. Grabaci") != std::string::npos;
    n->saved += static_cast<int>(Select(std::string("SELECT 1 FROM entries WHERE \"DATE\" = '") + kDate +
                                        "' AND \"AMOUNT\" = " + std::to_string(amount)).size());
    const Rows all = Select(std::string("SELECT rtrim(\"CONCEPT\") FROM entries WHERE \"DATE\" = '") + kDate + "' ORDER BY 1");
    const Rows expected = {"Linea 1", "Linea 2", "Linea 3", "Linea 4", "Linea 5"};
    n->lost += all.size() < expected.size();
    n->doubled += all.size() > expected.size();
    EXPECT_EQ(all, expected) << fm.errors << fs.errors;
    const Rows orders = Select(std::string("SELECT \"N_LINE\" FROM entries WHERE \"DATE\" = '") + kDate +
                               "' AND \"ENTRY\" = " + std::to_string(kFrom) + " ORDER BY 1");
    for (size_t i = 1; i < orders.size(); ++i) n->duplicateOrders += orders[i] == orders[i - 1];
    for (size_t i = 0; i < orders.size(); ++i) n->gaps += orders[i] != std::to_string(i + 1);
    EXPECT_EQ(Select(kTotalsOff), Rows{}) << to;
  }
  static void Expect(const char* what, int rounds, const Counts& n) {
    std::printf("%s: rounds %d, moved %d, move refused %d, saved %d, save refused %d, lost %d, doubled %d, "
                "duplicate orders %d, orders out of place %d\n",
                what, rounds, n.moved, n.moveRefused, n.saved, n.saveRefused, n.lost, n.doubled, n.duplicateOrders,
                n.gaps);
    EXPECT_GT(n.moved, 0);
    EXPECT_EQ(n.moved + n.moveRefused, rounds);
    EXPECT_EQ(n.lost, 0);
    EXPECT_EQ(n.doubled, 0);
    EXPECT_EQ(n.duplicateOrders, 0);
    EXPECT_EQ(n.gaps, 0);
  }
};

// One user moves line 2 out of an entry (a procedure reads it and types another entry number
// through AcGetEntryNum, the old entry closing the gap) while a second user saves line 3 of the
// same entry in the navigation window, 50 times: after every round each line is there once with
// its text, the old entry's orders run 1 to 4 (or 1 to 5 when the move was refused) without a
// gap or a repeat, and the totals are the sums of the lines; a save or a move over a line the
// other changed meanwhile is refused ("Datos Cambiados") and counted.
TEST_F(NavMoveConcurrentLongTest, MovingALineOutWhileAnotherUserSavesTheEntryLosesNothing) {
  constexpr int kRounds = 50;
  Counts n;
  for (int round = 0; round < kRounds; ++round) {
    Reset();
    const int to = 600 + round;
    Started mover = Move("m" + std::to_string(to), to);
    Started saver = Save("s" + std::to_string(to), 100 + round);
    Tally(mover, saver, to, 100 + round, &n);
  }
  Expect("move out while saving", kRounds, n);
}

// The interleaving forced: another session holds line 3 locked while the move (its line
// written, the lines after it waiting to close the gap) and the save of line 3 both wait for
// it; when it lets go, both finish in turn and nothing is lost, doubled or numbered twice.
TEST_F(NavMoveConcurrentLongTest, AMoveAndASaveWaitingForOneLockedLineTakeTurns) {
  constexpr int kRounds = 5;
  Counts n;
  for (int round = 0; round < kRounds; ++round) {
    Reset();
    const int to = 700 + round;
    vntest::PgAdmin holder(Database(), "WIN1252");
    holder.Run("BEGIN");
    holder.Run(std::string("SELECT * FROM entries WHERE \"DATE\" = '") + kDate + "' AND \"ENTRY\" = " +
               std::to_string(kFrom) + " AND \"N_LINE\" = 3 FOR UPDATE");
    Started mover = Move("m" + std::to_string(to), to);
    Started saver = Save("s" + std::to_string(to), 200 + round);
    ASSERT_TRUE(WaitBlocked(2));
    holder.Run("COMMIT");
    Tally(mover, saver, to, 200 + round, &n);
  }
  Expect("move and save on a locked line", kRounds, n);
}

class NavTerminalTest : public vntest::ProgramTerminalTest<NavRunTest> {
 protected:
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TERM=tmux-256color HOME=" + dir_.path() +
         " APPDATA=" + (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
};

// From the menu: an entry opened, a line deleted after the question (Enter alone keeps it), a
// line inserted, each screen as the user sees it.
TEST_F(NavTerminalTest, AnEntryIsEditedLineByLineFromTheMenu) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("neas de asientos")) << Pane();
  Keys({"l"});
  ASSERT_TRUE(WaitFor("Concepto")) << Pane();
  Type("20/01/26");
  Keys({"Tab"});
  Type("3");
  Keys({"Tab", "Tab"});
  ASSERT_TRUE(WaitFor("Nuestra factura")) << Pane();
  ExpectPane("acnav", "opened");
  Keys({"Down", "F8"});
  ASSERT_TRUE(WaitFor("Anular Registro")) << Pane();
  ExpectPane("acnav", "delete-asked");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Anular Registro")) << Pane();
  EXPECT_EQ(Lines(kFirstDate, 3).size(), 2u);
  Keys({"F9"});
  Type("43000001");
  Keys({"Tab"});
  Type("47700000");
  Keys({"Tab"});
  Type("7");
  Keys({"Tab"});
  Type("Insertada");
  Keys({"Down"});
  ASSERT_TRUE(WaitFor("Confirmar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Confirmar")) << Pane();
  EXPECT_EQ(Lines(kFirstDate, 3), (Rows{"1 43000001 70000000 1500.00 Nuestra factura A-0001",
                                        "2 43000001 47700000 7.00 Insertada",
                                        "3 43000001 47700000 315.00 Nuestra factura A-0001"}));
  EXPECT_EQ(Select(kTotalsOff), Rows{});
  ExpectPane("acnav", "inserted");
}

// From the menu: a brand-new entry typed into the empty grid, line after line, each written as
// the cursor goes on past its last column, and the cursor in the first column of the next row.
TEST_F(NavTerminalTest, ANewEntryIsTypedIntoTheEmptyGridFromTheMenu) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("neas de asientos")) << Pane();
  Keys({"l"});
  ASSERT_TRUE(WaitFor("Concepto")) << Pane();
  Type("21/12/26");
  Keys({"Tab"});
  Type("950");
  Keys({"Tab", "Tab"});
  const std::vector<std::vector<std::string>> lines = {{"60000000", "40000001", "100", "Compra uno"},
                                                       {"47200000", "40000001", "21", "IVA"},
                                                       {"62600000", "57200001", "3", "Comision"}};
  for (size_t n = 0; n < lines.size(); ++n) {
    for (const std::string& v : lines[n]) {
      Type(v);
      Keys({"Tab"});
    }
    Keys({"Tab"});
    ASSERT_TRUE(WaitFor("Confirmar")) << Pane();
    if (n == 1) ExpectPane("acnav", "new-second-written");
    Keys({"Enter"});
    ASSERT_TRUE(WaitGone("Confirmar")) << Pane();
  }
  EXPECT_EQ(Lines("20261221", 950), (Rows{"1 60000000 40000001 100.00 Compra uno", "2 47200000 40000001 21.00 IVA",
                                          "3 62600000 57200001 3.00 Comision"}));
  EXPECT_EQ(Select(kTotalsOff), Rows{});
  ExpectPane("acnav", "new-typed");
}

}  // namespace
