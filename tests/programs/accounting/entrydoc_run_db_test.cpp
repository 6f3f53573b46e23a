// The journal entry document of the accounting program end to end: the built executable on the
// demo company, the entry window opened by its run command and driven by scripted keys and
// clicks. After each run the entry's lines and the balances the relation updates keep on the
// accounts are read with the test's own SELECTs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr char kOpenEntries[] = "/RUN:'MantMovs COASI;Asientos,1,78,20'";
// The background colours of a field without and with the focus.
constexpr char kFieldBackground[] = "46";
constexpr char kFocusedBackground[] = "43";
constexpr int kSave = 3008;    // SVE on the document toolbar
constexpr int kDelete = 3016;  // DDE

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;

class EntryDocTest : public vntest::DemoCompanyTest {
 protected:
  EntryDocTest() : DemoCompanyTest(kExecutable, Database()) {}

  static std::string Database() { return "vn_entrydoc_" + std::to_string(getpid()); }

  // The entry window driven by the script's lines.
  RunResult Run(const std::string& script) {
    dir_.Write("entry.script", script);
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   kOpenEntries},
                  dir_ / "entry.script");
  }

  static std::vector<std::string> Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The lines of entry n of the date: "line account debit credit text", header first.
  static Rows Lines(const std::string& date, int n) {
    return Select("SELECT coalesce(\"N_LINE\"::text, '-') || ' ' || trim(coalesce(\"ACCOUNT\", '')) || ' ' || "
                  "coalesce(\"DEBIT\", 0)::numeric(14,2) || ' ' || coalesce(\"CREDIT\", 0)::numeric(14,2) || ' ' || "
                  "trim(coalesce(\"TEXT\", '')) FROM journal WHERE \"DATE\" = '" + date + "' AND \"ENTRY\" = " +
                  std::to_string(n) + " ORDER BY \"N_LINE\" NULLS FIRST");
  }
  // "code debit credit" of the accounts' balances the journal keeps.
  // The change from balance a to balance b, "debit credit".
  static std::string Delta(const std::string& a, const std::string& b) {
    return Select("SELECT (split_part('" + b + "', ' ', 1)::numeric - split_part('" + a + "', ' ', 1)::numeric)::numeric(14,2) || ' ' || "
                  "(split_part('" + b + "', ' ', 2)::numeric - split_part('" + a + "', ' ', 2)::numeric)::numeric(14,2)").front();
  }
  static std::string Balance(const std::string& code) {
    const Rows rows = Select("SELECT coalesce(\"CUR_PASSIVE\", 0)::numeric(14,2) || ' ' || "
                             "coalesce(\"CUR_ASSETS\", 0)::numeric(14,2) FROM accounts WHERE \"CODE\" = '" + code + "'");
    return rows.empty() ? "<none>" : rows.front();
  }
};

// Keys that type a header (date as DD/MM/YY, entry number, text) and leave it for the lines.
std::string Header(const std::string& date, int entry, const std::string& text) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\n" +
         (text.empty() ? "" : "TEXT " + text + "\n") + "KEY TAB\n";
}
// Keys that fill a new line and go on to the next one (Tab past the last line field).
std::string Line(const std::string& account, const std::string& debit, const std::string& credit,
                 const std::string& text) {
  std::string keys;
  for (const std::string& v : {account, debit, credit, text}) keys += (v.empty() ? "" : "TEXT " + v + "\n") + "KEY TAB\n";
  return keys;
}
// Keys that open the stored entry: its key typed, then Tab into the lines (the first one).
std::string Reopen(const std::string& date, int entry) {
  return "TEXT " + date + "\nKEY TAB\nTEXT " + std::to_string(entry) + "\nKEY TAB\nKEY TAB\n";
}
const std::string kSaveKeys = "CLICK " + std::to_string(kSave) + "\n";
const std::string kLeave = "KEY ESC\n";

// The entry of the issue: three lines entered, saved; reopened, one line changed and one
// deleted, saved again. The lines and the balances are read after each run.
TEST_F(EntryDocTest, AnEntryIsEnteredReopenedChangedAndALineDeleted) {
  const std::string before[] = {Balance("43000001"), Balance("70000000"), Balance("47700000")};
  RunResult r = Run(Header("17/12/26", 900, "Venta de prueba") + Line("43000001", "121", "", "Factura 7") +
                    Line("70000000", "", "100", "Venta") + Line("47700000", "", "21", "IVA") + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Lines("20261217", 900), (Rows{"-  0.00 0.00 Venta de prueba", "1 43000001 121.00 0.00 Factura 7",
                                         "2 70000000 0.00 100.00 Venta", "3 47700000 0.00 21.00 IVA"}));
  EXPECT_EQ(Delta(before[0], Balance("43000001")), "121.00 0.00");
  EXPECT_EQ(Delta(before[1], Balance("70000000")), "0.00 100.00");
  EXPECT_EQ(Delta(before[2], Balance("47700000")), "0.00 21.00");

  // Line 2 gets a credit of 121 (Down to it, two Tabs to its credit), line 3 is deleted after the
  // question that a delete asks.
  r = Run(Reopen("17/12/26", 900) + "KEY DOWN\nKEY TAB\nKEY TAB\nTEXT 121\nKEY TAB\nKEY DOWN\nCLICK 3010\nYES\n" +
          kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261217", 900), (Rows{"-  0.00 0.00 Venta de prueba", "1 43000001 121.00 0.00 Factura 7",
                                         "2 70000000 0.00 121.00 Venta"}));
  EXPECT_EQ(Delta(before[0], Balance("43000001")), "121.00 0.00");
  EXPECT_EQ(Delta(before[1], Balance("70000000")), "0.00 121.00");
  EXPECT_EQ(Delta(before[2], Balance("47700000")), "0.00 0.00");
}


// A save that fails half-way (the server refuses the third line by a CHECK the test adds) leaves
// the stored entry and the balances exactly as they were, and the window keeps the document:
// its line changed again to a value the server takes is then saved.
TEST_F(EntryDocTest, ASaveThatFailsHalfWayLeavesTheEntryAsItWas) {
  RunResult r = Run(Header("17/12/26", 901, "Compra") + Line("60000000", "500", "", "Mercaderia") +
                    Line("47200000", "105", "", "IVA") + Line("40000001", "", "605", "Proveedor") + kSaveKeys + kLeave);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  const Rows stored = Lines("20261217", 901);
  ASSERT_EQ(stored.size(), 4u);
  const std::string balances[] = {Balance("60000000"), Balance("47200000"), Balance("40000001")};
  {
    vntest::PgAdmin db(Database());
    db.Run("ALTER TABLE journal ADD CONSTRAINT credit_limit CHECK (\"CREDIT\" IS NULL OR \"CREDIT\" < 1000)");
  }
  // Line 3's credit becomes 5000: lines 1 and 2 are written again before the server refuses it.
  const std::string toLine3Credit = Reopen("17/12/26", 901) + "KEY DOWN\nKEY DOWN\nKEY TAB\nKEY TAB\n";
  r = Run(toLine3Credit + "TEXT 5000\nKEY TAB\n" + kSaveKeys + "OK\n" + kLeave + "YES\n" + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 2u) << r.errors;  // the failure, then the loss asked
  EXPECT_EQ(Lines("20261217", 901), stored);
  EXPECT_EQ(Balance("60000000"), balances[0]);
  EXPECT_EQ(Balance("47200000"), balances[1]);
  EXPECT_EQ(Balance("40000001"), balances[2]);

  // The same change, refused, then the credit typed again as 605.5 and saved from the window.
  r = Run(toLine3Credit + "TEXT 5000\nKEY TAB\n" + kSaveKeys + "OK\nKEY SHIFT+TAB\nTEXT 605.5\nKEY TAB\n" + kSaveKeys +
          kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_EQ(Lines("20261217", 901), (Rows{"-  0.00 0.00 Compra", "1 60000000 500.00 0.00 Mercaderia",
                                         "2 47200000 105.00 0.00 IVA", "3 40000001 0.00 605.50 Proveedor"}));
  EXPECT_EQ(Delta(balances[2], Balance("40000001")), "0.00 0.50");
  EXPECT_EQ(Balance("60000000"), balances[0]);
}

// An entry of more lines than the window holds (MAXLIN% 100) is shown for consultation only: a
// line deleted and a save, or the delete of the entry, write nothing, and no line is lost.
TEST_F(EntryDocTest, AnEntryLongerThanTheGridLosesNoLine) {
  {
    vntest::PgAdmin db(Database());
    db.Run("INSERT INTO journal (\"DATE\", \"ENTRY\", \"TEXT\") VALUES ('20261218', 902, 'Largo')");
    db.Run("INSERT INTO journal (\"DATE\", \"ENTRY\", \"N_LINE\", \"ACCOUNT\", \"DEBIT\", \"TEXT\") "
           "SELECT '20261218', 902, n, '57000001', 1, 'Linea ' || n FROM generate_series(1, 105) AS n");
  }
  const std::string balance = Balance("57000001");
  struct Case {
    const char* what;
    std::string keys;
    const char* message;  // the box that refuses
  } cases[] = {
      {"a line deleted and saved", "KEY DOWN\nCLICK 3010\nYES\n" + kSaveKeys, "Grabaci"},
      {"the entry deleted", "CLICK " + std::to_string(kDelete) + "\n", "Grabaci"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Run(Reopen("18/12/26", 902) + c.keys + "OK\n" + kLeave + kLeave);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(Select("SELECT count(*) || ' ' || sum(\"DEBIT\") FROM journal WHERE \"ENTRY\" = 902 AND \"N_LINE\" IS NOT NULL")
                  .front(),
              "105 105.00");
    EXPECT_EQ(Select("SELECT max(\"N_LINE\") FROM journal WHERE \"ENTRY\" = 902").front(), "105");
    EXPECT_EQ(Balance("57000001"), balance);
  }
}

// The delete of an entry asks first; Yes removes header and lines and takes their amounts back
// out of the balances, No keeps everything.
TEST_F(EntryDocTest, DeletingAnEntryAsksAndYesTakesItsAmountsBack) {
  struct Case {
    const char* answer;
    size_t rows;
    const char* delta;  // of 43000003's balance from before the entry
  } cases[] = {{"NO", 3, "50.00 0.00"}, {"YES", 0, "0.00 0.00"}};
  const std::string before = Balance("43000003");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    RunResult r = Run(Header("19/12/26", 903, "Cobro") + Line("43000003", "50", "", "Cliente") +
                      Line("57200001", "", "50", "Banco") + kSaveKeys + Reopen("19/12/26", 903) + "CLICK " +
                      std::to_string(kDelete) + "\n" + c.answer + "\n" + kLeave + (std::string(c.answer) == "NO" ? kLeave : "") +
                      kLeave);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find("Anular Registro(s)? -> " + std::string(c.answer)), std::string::npos) << r.errors;
    EXPECT_EQ(Lines("20261219", 903).size(), c.rows);
    EXPECT_EQ(Delta(before, Balance("43000003")), c.delta);
    // The second case enters the entry anew: the first one's is removed first.
    vntest::PgAdmin(Database()).Run("DELETE FROM journal WHERE \"ENTRY\" = 903");
    vntest::PgAdmin(Database()).Run("UPDATE accounts SET \"CUR_PASSIVE\" = split_part('" + before +
                                    "', ' ', 1)::numeric WHERE \"CODE\" = '43000003'");
  }
}

// A line's account must be in the chart of accounts: an unknown one is refused where it is
// typed, in one box that says why, the cursor stays on it, and the account typed over it is the
// one saved.
TEST_F(EntryDocTest, AnUnknownAccountIsRefusedInItsLine) {
  std::string erase;
  for (int i = 0; i < 8; ++i) erase += "KEY BACK\n";
  RunResult r = Run(Header("20/12/26", 904, "Cuenta") + "TEXT 99999999\nKEY TAB\nOK\n" + erase +
                    "TEXT 57000001\nKEY TAB\nTEXT 10\nKEY TAB\nKEY TAB\nTEXT Caja\nKEY TAB\n" + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("Cuenta inexistente -> OK"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261220", 904), (Rows{"-  0.00 0.00 Cuenta", "1 57000001 10.00 0.00 Caja"}));
}


// A date and the amounts of an entry are stored as typed or refused where they are typed: an
// impossible date and an amount that is no number show their message, the cursor stays, and
// what is typed over them is saved; a four-digit year and a thousands point are taken whole.
TEST_F(EntryDocTest, DatesAndAmountsAreStoredAsTypedOrRefusedWhereTyped) {
  auto erase = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "KEY BACK\n";
    return keys;
  };
  RunResult r = Run("TEXT 31/02/26\nKEY TAB\nOK\n" + erase(8) + Header("18/12/2026", 912, "Tal cual") +
                    Line("57000001", "1.234,56", "", "Caja") + "TEXT 43000001\nKEY TAB\nKEY TAB\nTEXT 1e5\nKEY TAB\nOK\n" +
                    erase(3) + "TEXT 1234,56\nKEY TAB\nTEXT Cliente\nKEY TAB\n" + kSaveKeys + kLeave);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 2u) << r.errors;
  EXPECT_NE(r.errors.find("Fecha incorrecta: 31/02/26 -> OK"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("incorrecto: 1e5 -> OK"), std::string::npos) << r.errors;
  EXPECT_EQ(Lines("20261218", 912), (Rows{"-  0.00 0.00 Tal cual", "1 57000001 1234.56 0.00 Caja",
                                         "2 43000001 0.00 1234.56 Cliente"}));
  EXPECT_EQ(Select("SELECT count(*) FROM journal WHERE \"ENTRY\" = 912")[0], "3");
}

// Esc asks before an entry's changes are lost, and only then: a stored entry opened and left
// as it was goes without a question; a changed one asks, No keeps it in the window, Yes drops
// the changes. Nothing is written either way.
TEST_F(EntryDocTest, EscAsksOnlyWhenTheEntryChanged) {
  RunResult r = Run(Header("17/12/26", 905, "Sin cambios") + Line("57000001", "5", "", "Caja") + kSaveKeys + kLeave);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  const Rows stored = Lines("20261217", 905);
  struct Case {
    const char* what;
    std::string keys;
    size_t questions;
  } cases[] = {
      {"opened and left", "TEXT 17/12/26\nKEY TAB\nTEXT 905\nKEY TAB\n" + kLeave + kLeave, 0},
      {"its text changed", Reopen("17/12/26", 905) + "KEY SHIFT+TAB\nTEXT Otro\nKEY TAB\n" + kLeave + "NO\n" + kLeave +
                               "YES\n" + kLeave, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = Run(c.keys);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "Posible perdida de datos"), c.questions) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), c.questions) << r.errors;
    EXPECT_EQ(Lines("20261217", 905), stored);
  }
}

// In the terminal ------------------------------------------------------------------------------------

// The real program in a terminal of 80 by 24, started with the journal window's run command (the
// menu's Asientos opens the entries file's window): an entry typed and saved with Ctrl+End, then
// opened again; the program ends when the window closes.
class EntryDocTerminalTest : public vntest::ProgramTerminalTest<EntryDocTest> {
 protected:
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("entrydoc", name); }
  // The program started in the pane as a user starts it, in a terminal of tmux's own kind, so
  // that Ctrl+End reaches it as a key.
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT TERM=tmux-256color HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + " \"" + kOpenEntries + "\"; echo ended $?");
    Keys({"Enter"});
  }
  // The cells of the field that follows a label on its row: the first run of cells drawn on the
  // background colour after the label; 0 when there is none.
  int FieldCells(const std::string& label, const std::string& colour) {
    int row = 0;
    int column = 0;
    if (!term_->Locate(label, &row, &column)) return -1;
    const std::vector<std::string> styles = term_->RowStyles(row);
    size_t c = static_cast<size_t>(column) + label.size();
    while (c < styles.size() && vntest::StyleBackground(styles[c]) != colour) ++c;
    return c < styles.size() ? term_->BackgroundRun(row, static_cast<int>(c), colour) : 0;
  }
};

TEST_F(EntryDocTerminalTest, AUserEntersAnEntryInTheJournalWindowAndOpensItAgain) {
  const std::string cash = Balance("57000001");
  Start();
  // The entry window, a new entry, the cursor in the date.
  ASSERT_TRUE(WaitFor("Concepto")) << Pane();
  ExpectPane("opened");
  // Every field shows where it is and how long before the cursor reaches it: the number and the
  // text, empty and without the focus, in a field's colours over their whole edit (5 cells, and
  // 38 in which the text's 40 characters scroll); the date, which has the focus, in the focused
  // field's colours over its 8.
  EXPECT_EQ(FieldCells("Asiento ", kFieldBackground), 5) << Pane();
  EXPECT_EQ(FieldCells("Concepto ", kFieldBackground), 38) << Pane();
  EXPECT_EQ(FieldCells("Fecha ", kFocusedBackground), 8) << Pane();
  // The window's keys on its bottom edge, Ctrl+End past the lines among them.
  EXPECT_NE(Pane().find("F1 Ayuda  ^N Cancelar  ^G Grabar  ^Fin Totales"), std::string::npos) << Pane();
  // The header, then two lines: Tab past a line's text goes on to the next line.
  Type("17/12/26");
  Keys({"Tab"});
  Type("910");
  Keys({"Tab"});
  Type("Cobro en caja");
  Keys({"Tab"});
  for (const auto& [account, debit, credit, text] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"57000001", "75", "", "Caja"}, {"43000001", "", "75", "Cliente"}}) {
    Type(account);
    Keys({"Tab"});
    if (!debit.empty()) Type(debit);
    Keys({"Tab"});
    if (!credit.empty()) Type(credit);
    Keys({"Tab"});
    Type(text);
    Keys({"Tab"});
  }
  ASSERT_TRUE(WaitFor("Cliente")) << Pane();
  ExpectPane("typed");
  // Ctrl+End goes past the lines: the entry is saved and the window waits for the next one.
  Keys({"C-End"});
  ASSERT_TRUE(WaitGone("Cobro en caja")) << Pane();
  ExpectPane("saved");
  EXPECT_EQ(Lines("20261217", 910), (Rows{"-  0.00 0.00 Cobro en caja", "1 57000001 75.00 0.00 Caja",
                                         "2 43000001 0.00 75.00 Cliente"}));
  EXPECT_EQ(Delta(cash, Balance("57000001")), "75.00 0.00");
  // Its key typed again shows it, header and lines, as a stored entry.
  Type("17/12/26");
  Keys({"Tab"});
  Type("910");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Cobro en caja")) << Pane();
  ASSERT_TRUE(WaitFor("Cliente")) << Pane();
  ExpectPane("reopened");
  // Esc twice: the entry left unchanged, then the window closed, which ends the program.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Cobro en caja")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// A date typed with its four-digit year and amounts written as reports print them: an
// impossible date is refused in the date field with its message and the cursor stays there; the
// date retyped and the amounts with their thousands point are stored as typed.
TEST_F(EntryDocTerminalTest, AUserTypesAnImpossibleDateThenADateAndAmountsAsReportsPrintThem) {
  Start();
  ASSERT_TRUE(WaitFor("Concepto")) << Pane();
  Type("31/02/26");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Fecha incorrecta: 31/02/26")) << Pane();
  ExpectPane("date-refused");
  // The box closed, the cursor is still in the date, which holds what was typed.
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Fecha incorrecta")) << Pane();
  Keys({"End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  Type("18/12/2026");
  Keys({"Tab"});
  Type("911");
  Keys({"Tab"});
  Type("Cobro grande");
  Keys({"Tab"});
  for (const auto& [account, debit, credit, text] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"57000001", "1.234,56", "", "Caja"}, {"43000001", "", "1.234,56", "Cliente"}}) {
    Type(account);
    Keys({"Tab"});
    if (!debit.empty()) Type(debit);
    Keys({"Tab"});
    if (!credit.empty()) Type(credit);
    Keys({"Tab"});
    Type(text);
    Keys({"Tab"});
  }
  ASSERT_TRUE(WaitFor("Cliente")) << Pane();
  ExpectPane("typed-as-printed");
  Keys({"C-End"});
  ASSERT_TRUE(WaitGone("Cobro grande")) << Pane();
  EXPECT_EQ(Lines("20261218", 911), (Rows{"-  0.00 0.00 Cobro grande", "1 57000001 1234.56 0.00 Caja",
                                         "2 43000001 0.00 1234.56 Cliente"}));
  EXPECT_EQ(Lines("20201218", 911), Rows{});
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
