// The entry window of the accounting program's menu (Ficheros > Asientos) end to end: the built
// executable on the demo company, entries typed by scripted keys into the entries file, where
// the balance engine, the journal and the trial balance read them. After each run the test's
// own SELECTs check that every account's totals and every period record are the sums of the
// lines, and two users typing entries at once lose and double nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/apprun.h"
#include "platform/proc.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COAPU;Asientos,1,78,20'";
constexpr int kSave = 3008;  // SVE on the document toolbar
constexpr int kDeleteLine = 3010;
constexpr int kDelete = 3016;  // DDE
constexpr int kImport = 3014;  // IMP

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;

// Rows where the accounts' totals or the period records differ from the sums of the entry
// lines: an account whose CUR_PASSIVE or CUR_ASSETS is not the sum of its lines on that side;
// a month of an account or of a 3-digit group whose record is missing, or whose sums are not
// those of its lines. Empty when everything is consistent.
constexpr char kInconsistent[] = R"SQL(
WITH lines AS (
  SELECT "PASS_ACC" AS acc, substr("DATE", 1, 6) || '01' AS month, "AMOUNT" AS p, 0 AS a FROM entries
  UNION ALL
  SELECT "ASSET_ACC", substr("DATE", 1, 6) || '01', 0, "AMOUNT" FROM entries
), keyed AS (
  SELECT acc AS code, month, p, a FROM lines
  UNION ALL
  SELECT substr(acc, 1, 3), month, p, a FROM lines
), sums AS (
  SELECT code, month, sum(p) AS p, sum(a) AS a FROM keyed GROUP BY code, month
)
SELECT 'account ' || c."CODE" FROM accounts c
 WHERE coalesce(c."CUR_PASSIVE", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "PASS_ACC" = c."CODE"), 0)
    OR coalesce(c."CUR_ASSETS", 0) <> coalesce((SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" = c."CODE"), 0)
UNION ALL
SELECT 'period ' || s.code || ' ' || s.month FROM sums s
  LEFT JOIN periods r ON rtrim(r."ACC.") = s.code AND r."DATE" = s.month
 WHERE r."DATE" IS NULL OR coalesce(r."P_EXPIRED", 0) <> s.p OR coalesce(r."A_EXPIRED", 0) <> s.a
UNION ALL
SELECT 'record ' || rtrim(r."ACC.") || ' ' || r."DATE" FROM periods r
 WHERE NOT EXISTS (SELECT 1 FROM sums s WHERE s.code = rtrim(r."ACC.") AND s.month = r."DATE")
   AND (coalesce(r."P_EXPIRED", 0) <> 0 OR coalesce(r."A_EXPIRED", 0) <> 0)
UNION ALL
SELECT 'doubled ' || rtrim("ACC.") || ' ' || "DATE" FROM periods GROUP BY rtrim("ACC."), "DATE" HAVING count(*) > 1
)SQL";

class EntryLinesTest : public vntest::DemoCompanyTest {
 protected:
  EntryLinesTest() : DemoCompanyTest(kExecutable, Database()) {}

  static std::string Database() { return "vn_entrylines_" + std::to_string(getpid()); }

  std::vector<std::string> Args() const {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp, kOpenEntries};
  }
  // The entry window driven by the script's lines.
  RunResult Run(const std::string& script, const std::string& name = "entry.script") {
    dir_.Write(name, script);
    return RunApp(Args(), dir_ / name);
  }
  static Rows Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The lines of entry n of the date: "line debit-account credit-account amount concept doc".
  static Rows Lines(const std::string& date, int n) {
    return Select("SELECT \"N_LINE\" || ' ' || rtrim(coalesce(\"PASS_ACC\", '')) || ' ' || "
                  "rtrim(coalesce(\"ASSET_ACC\", '')) || ' ' || \"AMOUNT\" || ' ' || rtrim(coalesce(\"CONCEPT\", '')) || "
                  "' ' || rtrim(coalesce(\"DOC\", '')) FROM entries WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " +
                  std::to_string(n) + " ORDER BY \"N_LINE\" NULLS FIRST");
  }
  static Rows Inconsistent() { return Select(kInconsistent); }

  // A run started and not waited for: the program in a folder of its own (its working folder,
  // home and configuration), its standard error in that folder.
  using Started = vntest::StartedApp;
  Started Start(const std::string& name, const std::string& script) {
    const std::string home = dir_ / name;
    std::filesystem::create_directories(home + "/work");
    const std::string scriptPath = home + "/script.txt";
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::vector<std::string> args = Args();
    args.insert(args.begin(), kExecutable);
    return vntest::StartHeadless(args, home, scriptPath);
  }
  static RunResult Finish(Started& run) {
    return vntest::FinishHeadless(run, kRunMs);
  }
  // Waits until n sessions of the company database wait for a lock.
  static bool WaitBlocked(int n) {
    return vntest::WaitSessionsBlocked(Database(), n, kBlockedMs);
  }
  static constexpr int kRunMs = 120000;
  static constexpr int kBlockedMs = 60000;
};

// Keys of a whole new entry of two lines on 17/12/26, saved; the answers after them cover a
// refusal's OK and the loss asked on leaving it.
std::string EntryScript(int entry, const std::string& amount) {
  return "TEXT 17/12/26\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nTEXT C-" + std::to_string(entry) +
         "\nKEY TAB\nTEXT 43000001\nKEY TAB\nTEXT 70000000\nKEY TAB\nTEXT " + amount +
         "\nKEY TAB\nTEXT Venta\nKEY TAB\nTEXT 43000001\nKEY TAB\nTEXT 47700000\nKEY TAB\nTEXT 1\nKEY TAB\n"
         "TEXT IVA\nKEY TAB\nCLICK 3008\nKEY ESC\nKEY ESC\nOK\nYES\n";
}

// Keys that type the header (date as DD/MM/YY, entry number, document) and go on to the lines.
std::string Header(const std::string& date, int entry, const std::string& doc) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\n" +
         (doc.empty() ? "" : "TEXT " + doc + "\n") + "KEY TAB\n";
}
// Keys that fill a new line and go on to the next one (Tab past the last line field).
std::string Line(const std::string& debit, const std::string& credit, const std::string& amount,
                 const std::string& text) {
  std::string keys;
  for (const std::string& v : {debit, credit, amount, text}) keys += (v.empty() ? "" : "TEXT " + v + "\n") + "KEY TAB\n";
  return keys;
}
std::string Reopen(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}
const std::string kSaveKeys = "CLICK " + std::to_string(kSave) + "\n";
const std::string kLeave = "KEY ESC\n";

TEST_F(EntryLinesTest, TheDemoDataIsConsistent) {
  EXPECT_EQ(Inconsistent(), Rows{});
  EXPECT_EQ(Select("SELECT count(*) FROM entries")[0], "19");
}

// An entry typed, reopened, changed, a line deleted, then the whole entry deleted: the lines are
// in the entries file with the header's fields, and after each run the totals and the period
// records are the sums of the lines.
TEST_F(EntryLinesTest, AnEntryTypedMovesTheTotalsAndPeriodRecordsOfItsLines) {
  RunResult r = Run(Header("17/12/26", 950, "A-0950") + Line("43000001", "70000000", "100", "Venta") +
                    Line("43000001", "47700000", "21", "IVA") + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 950),
            (Rows{"1 43000001 70000000 100.00 Venta A-0950", "2 43000001 47700000 21.00 IVA A-0950"}));
  EXPECT_EQ(Inconsistent(), Rows{});
  // The month had no records: the entry made them, for the accounts and for their groups.
  EXPECT_EQ(Select("SELECT rtrim(\"ACC.\") || ' ' || \"P_EXPIRED\" || ' ' || \"A_EXPIRED\" || ' ' || \"ACC_ID\" FROM "
                   "periods WHERE \"DATE\" = '20261201' ORDER BY 1"),
            (Rows{"430 121.00 0.00 1", "43000001 121.00 0.00 1", "477 0.00 21.00 1", "47700000 0.00 21.00 1",
                  "700 0.00 100.00 70", "70000000 0.00 100.00 70"}));

  // Reopened: line 1's amount becomes 200; deleting line 2 asks first: No keeps it, Yes deletes it.
  r = Run(Reopen("17/12/26", 950) + "KEY TAB\nKEY TAB\nTEXT 200\nKEY TAB\nKEY DOWN\nCLICK " +
          std::to_string(kDeleteLine) + "\nNO\n" + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> NO"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261217", 950),
            (Rows{"1 43000001 70000000 200.00 Venta A-0950", "2 43000001 47700000 21.00 IVA A-0950"}));
  r = Run(Reopen("17/12/26", 950) + "KEY DOWN\nCLICK " + std::to_string(kDeleteLine) + "\nYES\n" + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_EQ(Lines("20261217", 950), (Rows{"1 43000001 70000000 200.00 Venta A-0950"}));
  EXPECT_EQ(Inconsistent(), Rows{});

  // Deleted whole: nothing of it stays in any total.
  r = Run(Reopen("17/12/26", 950) + "CLICK " + std::to_string(kDelete) + "\nYES\n" + kLeave + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261217", 950), Rows{});
  EXPECT_EQ(Inconsistent(), Rows{});
}

// Importar (IMP) copies the lines of another entry, asked by its number, into the entry on the
// screen: the rows land in the grid from the current line on, unsaved, and the save stores them
// under the entry's own header. A line already typed stays before them; a cancelled question
// imports nothing; the entry copied from is left as it was.
TEST_F(EntryLinesTest, AnImportCopiesTheLinesOfAnotherEntry) {
  const std::string import = "CLICK " + std::to_string(kImport) + "\n";
  struct Case {
    const char* what;
    int entry;
    std::string keys;  // after the header, in the first line
    Rows lines;
  };
  const Case cases[] = {
      {"into a new entry", 960, import + "TEXT 6\nKEY ENTER\nWAIT\n",
       {"1 62100000 57200001 800.00 Alquiler del local, febrero D-960",
        "2 47200000 57200001 168.00 Alquiler del local, febrero D-960"}},
      {"after a line typed", 961, Line("43000001", "70000000", "5", "Propia") + import + "TEXT 2\nKEY ENTER\nWAIT\n",
       {"1 43000001 70000000 5.00 Propia D-961", "2 60000000 40000001 2000.00 Su factura 2026/014 D-961",
        "3 47200000 40000001 420.00 Su factura 2026/014 D-961"}},
      // Entry 1 holds the first record of the file.
      {"the file's first entry", 963, import + "TEXT 1\nKEY ENTER\nWAIT\n",
       {"1 57200001 10000000 30000.00 Apertura del ejercicio D-963"}},
      {"the question cancelled", 962, Line("43000001", "70000000", "9", "Sola") + import + "KEY ESC\n",
       {"1 43000001 70000000 9.00 Sola D-962"}},
  };
  const Rows source = Lines("20260210", 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Run(Header("17/12/26", c.entry, "D-" + std::to_string(c.entry)) + c.keys + kSaveKeys + kLeave);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
    EXPECT_EQ(Lines("20261217", c.entry), c.lines) << r.errors;
  }
  EXPECT_EQ(Lines("20260210", 6), source);
  EXPECT_EQ(Inconsistent(), Rows{});
}

// A line on an account the chart does not hold is refused at its field; a save that reaches
// the server with one (the credit side) is refused whole and writes nothing.
TEST_F(EntryLinesTest, AnEntryOnAMissingAccountWritesNothing) {
  const Rows before = Select("SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts ORDER BY 1");
  RunResult r = Run(Header("18/12/26", 951, "") + Line("43000001", "79999999", "5", "Nada") + kSaveKeys + kLeave);
  EXPECT_EQ(Lines("20261218", 951), Rows{});
  EXPECT_EQ(Select("SELECT \"CODE\", \"CUR_PASSIVE\", \"CUR_ASSETS\" FROM accounts ORDER BY 1"), before);
  EXPECT_EQ(Inconsistent(), Rows{});
}

// A line must name a debit and a credit account the chart holds: an unknown one on either side
// is refused in its line with the account named, the cursor stays on it, and the account typed
// over it is the one stored. A line with neither account nor amount is never stored: a header
// saved with only a blank line writes nothing, and a blank line left between two typed ones is
// not written among them.
TEST_F(EntryLinesTest, EveryStoredLineNamesAccountsTheChartHolds) {
  std::string back;
  for (int i = 0; i < 8; ++i) back += "KEY BACK\n";
  struct Case {
    const char* what;
    int entry;
    std::string keys;  // after the header
    std::vector<const char*> refusals;
    Rows lines;
  };
  const Case cases[] = {
      {"unknown debit account", 952,
       "TEXT 43999999\nKEY TAB\nOK\n" + back + "TEXT 43000001\nKEY TAB\nTEXT 70000000\nKEY TAB\nTEXT 5\nKEY TAB\n"
       "TEXT Debe\nKEY TAB\n",
       {"Cuenta inexistente: 43999999 -> OK"},
       {"1 43000001 70000000 5.00 Debe D-952"}},
      {"unknown credit account", 953,
       "TEXT 43000001\nKEY TAB\nTEXT 79999999\nKEY TAB\nOK\n" + back + "TEXT 70000000\nKEY TAB\nTEXT 6\nKEY TAB\n"
           "TEXT Haber\nKEY TAB\n",
       {"Cuenta inexistente: 79999999 -> OK"},
       {"1 43000001 70000000 6.00 Haber D-953"}},
      {"only a blank line", 954, "", {}, {}},
      {"a blank line between two", 955,
       Line("43000001", "70000000", "7", "Uno") + Line("43000001", "47700000", "1", "Dos") + "KEY UP\nCLICK 3009\n",
       {},
       {"1 43000001 70000000 7.00 Uno D-955", "2 43000001 47700000 1.00 Dos D-955"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = "D-" + std::to_string(c.entry);
    RunResult r = Run(Header("21/12/26", c.entry, doc) + c.keys + kSaveKeys + kLeave + "OK\n" + kLeave);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    for (const char* refusal : c.refusals) EXPECT_NE(r.errors.find(refusal), std::string::npos) << r.errors;
    EXPECT_EQ(Lines("20261221", c.entry), c.lines) << r.errors;
  }
  EXPECT_EQ(Select("SELECT count(*) FROM entries WHERE \"PASS_ACC\" IS NULL OR \"ASSET_ACC\" IS NULL OR "
                   "\"AMOUNT\" IS NULL")[0], "0");
  EXPECT_EQ(Inconsistent(), Rows{});
}

// An entry number left empty or typed with letters is refused where it is typed: no line of an
// entry is ever stored without its number. After the refusal of an empty number the user types
// one and the entry is stored under it.
TEST_F(EntryLinesTest, AnEntryIsNeverStoredWithoutANumber) {
  struct Case {
    const char* keys;  // after the date
    const char* stored;
    Rows lines;
    const char* refusal;
  };
  const Case cases[] = {
      {"KEY TAB\nOK\nTEXT 7\nKEY TAB\n", "20261219", {"20261219|7"}, "Falta el n\xC3\xBAmero del asiento"},
      {"TEXT a1b\nKEY TAB\nOK\nKEY ESC\nYES\nKEY ESC\nYES\n", "20261220", {}, "N\xC3\xBAmero incorrecto: a1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string date = std::string(c.stored).substr(6, 2) + "/12/26";
    RunResult r = Run("TEXT " + date + "\nKEY TAB\n" + c.keys + "KEY TAB\n" +
                      Line("43000001", "70000000", "5", "Con numero") + kSaveKeys + kLeave);
    EXPECT_NE(r.errors.find(c.refusal), std::string::npos) << r.errors;
    EXPECT_EQ(Select("SELECT \"DATE\" || '|' || \"ENTRY\" FROM entries WHERE \"DATE\" = '" + std::string(c.stored) + "'"),
              c.lines);
  }
  EXPECT_EQ(Select("SELECT count(*) FROM entries WHERE \"ENTRY\" IS NULL")[0], "0");
  EXPECT_EQ(Inconsistent(), Rows{});
}

// Two users at once -----------------------------------------------------------------------------------

// Pairs of users each typing an entry of their own on the same accounts, both started together;
// December has no period records before, so the first pairs also race to create them. Every
// entry is stored once with its two lines, and every total is the sum of the lines.
TEST_F(EntryLinesTest, TwoUsersTypingEntriesAtOnceLoseAndDoubleNothing) {
  constexpr int kPairs = 12;
  int refused = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    Started a = Start("a" + std::to_string(pair), EntryScript(3000 + 2 * pair, "10"));
    Started b = Start("b" + std::to_string(pair), EntryScript(3001 + 2 * pair, "20"));
    const RunResult ra = Finish(a), rb = Finish(b);
    EXPECT_EQ(ra.exitCode, 0) << ra.errors;
    EXPECT_EQ(rb.exitCode, 0) << rb.errors;
    refused += Count(ra.errors, "msgbox") > 0;
    refused += Count(rb.errors, "msgbox") > 0;
  }
  const int stored = std::stoi(Select("SELECT count(DISTINCT \"ENTRY\") FROM entries WHERE \"ENTRY\" BETWEEN 3000 AND 3999")[0]);
  const int lines = std::stoi(Select("SELECT count(*) FROM entries WHERE \"ENTRY\" BETWEEN 3000 AND 3999")[0]);
  const int doubled = std::stoi(Select("SELECT count(*) FROM (SELECT 1 FROM entries GROUP BY \"DATE\", \"ENTRY\", "
                                       "\"N_LINE\" HAVING count(*) > 1) d")[0]);
  std::printf("entries typed %d, stored %d, lost %d, doubled lines %d, refused %d\n", 2 * kPairs, stored,
              2 * kPairs - stored, doubled, refused);
  EXPECT_EQ(stored, 2 * kPairs);
  EXPECT_EQ(lines, 4 * kPairs);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(Inconsistent(), Rows{});
}

// Both users save at once while a session of the test's own holds the month's period record of
// their accounts' group (a user in psql with SELECT ... FOR UPDATE open): both wait, then go on
// together; the two entries are stored and the sums are whole.
TEST_F(EntryLinesTest, SavesThatWaitTogetherOnAPeriodRecordAreBothKept) {
  ASSERT_EQ(Run(EntryScript(4000, "1")).exitCode, 0);  // the month's records exist from here on
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    vntest::PgAdmin lock(Database(), "WIN1252");
    lock.Run("BEGIN");
    lock.Run("SELECT 1 FROM periods WHERE rtrim(\"ACC.\") = '430' AND \"DATE\" = '20261201' FOR UPDATE");
    Started a = Start("wa" + std::to_string(round), EntryScript(4100 + 2 * round, "3"));
    Started b = Start("wb" + std::to_string(round), EntryScript(4101 + 2 * round, "4"));
    const bool blocked = WaitBlocked(2);
    lock.Run("COMMIT");
    const RunResult ra = Finish(a), rb = Finish(b);
    ASSERT_TRUE(blocked) << "the two saves never waited together";
    EXPECT_EQ(Count(ra.errors, "msgbox"), 0u) << ra.errors;
    EXPECT_EQ(Count(rb.errors, "msgbox"), 0u) << rb.errors;
  }
  EXPECT_EQ(Select("SELECT count(*) FROM entries WHERE \"ENTRY\" BETWEEN 4100 AND 4199")[0], "12");
  EXPECT_EQ(Inconsistent(), Rows{});
}

// Pairs of users typing the same new entry: one of them stores it, the other is refused; never
// both, never neither, and the totals count it once.
TEST_F(EntryLinesTest, TheSameNewEntryTypedByTwoUsersIsStoredOnce) {
  constexpr int kPairs = 8;
  int refused = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    Started a = Start("sa" + std::to_string(pair), EntryScript(5000 + pair, "5"));
    Started b = Start("sb" + std::to_string(pair), EntryScript(5000 + pair, "5"));
    const RunResult ra = Finish(a), rb = Finish(b);
    refused += (ra.errors.find("Datos Cambiados") != std::string::npos) +
               (rb.errors.find("Datos Cambiados") != std::string::npos);
  }
  const std::string lines = Select("SELECT count(*) FROM entries WHERE \"ENTRY\" BETWEEN 5000 AND 5999")[0];
  std::printf("same entry: pairs %d, lines stored %s (of %d), refused %d\n", kPairs, lines.c_str(), 2 * kPairs, refused);
  EXPECT_EQ(lines, std::to_string(2 * kPairs));
  EXPECT_LE(refused, kPairs);
  EXPECT_EQ(Inconsistent(), Rows{});
}

// In the terminal ------------------------------------------------------------------------------------

// The real program in a terminal of 80 by 24, started as a user starts it.
class EntryLinesTerminalTest : public vntest::ProgramTerminalTest<EntryLinesTest> {
 protected:
  // In a terminal of tmux's own kind, so that Ctrl+End reaches the program as a key.
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TERM=tmux-256color HOME=" + dir_.path() +
         " APPDATA=" + (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
  // In the device selection window: DEV, then the file's name in the dialog that asks it.
  void ToFile(const std::string& name) {
    ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
    Keys(std::vector<std::string>(11, "Down"));
    Keys({"Enter"});
    ASSERT_TRUE(WaitGone("Vel.:")) << Pane();
    ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
    Type(name + " /LP:66");
    Keys({"Enter"});
    ASSERT_TRUE(WaitGone("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  }
  // The lines of a printed file that hold text.
  std::vector<std::string> LinesWith(const std::string& file, const std::string& text) {
    std::vector<std::string> out;
    const std::string all = vntest::ReadFile(Work(file));
    size_t from = 0;
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", from)) {
      const std::string line = all.substr(from, at - from);
      if (line.find(text) != std::string::npos) out.push_back(line);
      from = at + 2;
    }
    return out;
  }
};

// A credit account the chart does not hold is refused in its line, in a box that names it, as a
// user sees it; the account typed over it is stored, and the blank line the cursor left at the
// end is not.
TEST_F(EntryLinesTerminalTest, AnUnknownAccountIsRefusedInItsLineWithItsCode) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Asientos")) << Pane();
  Keys({"a"});
  ASSERT_TRUE(WaitFor("Documento")) << Pane();
  Type("22/12/26");
  Keys({"Tab"});
  Type("961");
  Keys({"Tab"});
  Type("T-961");
  Keys({"Tab"});
  Type("43000001");
  Keys({"Tab"});
  Type("79999999");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Cuenta inexistente: 79999999")) << Pane();
  ExpectPane("entrylines", "account-refused");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Cuenta inexistente")) << Pane();
  Keys({"End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  for (const char* v : {"70000000", "30", "Venta corregida"}) {
    Type(v);
    Keys({"Tab"});
  }
  ASSERT_TRUE(WaitFor("2 / 2")) << Pane();
  Keys({"C-End"});
  ASSERT_TRUE(WaitGone("Venta corregida")) << Pane();
  EXPECT_EQ(Lines("20261222", 961), (Rows{"1 43000001 70000000 30.00 Venta corregida T-961"}));
  EXPECT_EQ(Inconsistent(), Rows{});
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Documento")) << Pane();
}

// An entry typed in Ficheros > Asientos is in the journal printed from Listados > Diario, and
// the trial balance of its month (read from the period records) shows its amounts.
TEST_F(EntryLinesTerminalTest, AnEntryTypedFromTheMenuIsInTheJournalAndTheTrialBalance) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Asientos")) << Pane();
  Keys({"a"});
  ASSERT_TRUE(WaitFor("Documento")) << Pane();
  Type("17/12/26");
  Keys({"Tab"});
  Type("960");
  Keys({"Tab"});
  Type("T-960");
  Keys({"Tab"});
  for (const auto& [debit, credit, amount, text] :
       std::vector<std::array<std::string, 4>>{{"43000001", "70000000", "250", "Venta terminal"},
                                               {"43000001", "47700000", "52,50", "IVA terminal"}}) {
    for (const std::string& v : {debit, credit, amount, text}) {
      Type(v);
      Keys({"Tab"});
    }
  }
  ASSERT_TRUE(WaitFor("IVA terminal")) << Pane();
  Keys({"C-End"});
  ASSERT_TRUE(WaitGone("Venta terminal")) << Pane();
  EXPECT_EQ(Lines("20261217", 960), (Rows{"1 43000001 70000000 250.00 Venta terminal T-960",
                                         "2 43000001 47700000 52.50 IVA terminal T-960"}));
  EXPECT_EQ(Inconsistent(), Rows{});
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Documento")) << Pane();

  // Listados > Diario, every date: the entry's lines are printed.
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"d"});
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Enter", "Enter"});
  ToFile("DIARIO.TXT");
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta fecha")) << Pane();
  const std::vector<std::string> journal = LinesWith("DIARIO.TXT", "terminal");
  ASSERT_EQ(journal.size(), 2u) << vntest::ReadFile(Work("DIARIO.TXT"));
  EXPECT_NE(journal[0].find("250,00"), std::string::npos) << journal[0];
  EXPECT_NE(journal[1].find("52,50"), std::string::npos) << journal[1];

  // Listados > Sumas y saldos of December: the month's sums of the three accounts.
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"s"});
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Enter", "Enter"});
  Type("20261201");
  Keys({"Enter"});
  Type("20261231");
  Keys({"Enter"});
  ToFile("SUMAS.TXT");
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta fecha")) << Pane();
  const std::string sums = vntest::ReadFile(Work("SUMAS.TXT"));
  const std::vector<std::string> client = LinesWith("SUMAS.TXT", "43000001");
  const std::vector<std::string> sales = LinesWith("SUMAS.TXT", "70000000");
  const std::vector<std::string> vat = LinesWith("SUMAS.TXT", "47700000");
  ASSERT_EQ(client.size(), 1u) << sums;
  ASSERT_EQ(sales.size(), 1u) << sums;
  ASSERT_EQ(vat.size(), 1u) << sums;
  EXPECT_EQ(client[0].substr(35), "      302,50                     302,50") << sums;
  EXPECT_EQ(sales[0].substr(35), "                   250,00       -250,00") << sums;
  EXPECT_EQ(vat[0].substr(35), "                    52,50        -52,50") << sums;

  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
