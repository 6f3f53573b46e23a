// The accounts maintenance of the accounting program end to end: the built executable on the
// demo company (made by the company creation, then loaded with the demo data), first headless
// with scripted keys and clicks, then in a terminal as a user drives it from the main menu, and
// the main menu itself at two terminal sizes: its keys, the accounts window and the About box.
// What a session did is checked with the test's own SELECTs on the company database; what a
// window showed, through the maintenance command log (_TRACE 0x40) and the message boxes.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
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
constexpr char kOpenAccounts[] = "/RUN:'MantMain COACC;Cuentas,1'";

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;
using vntest::ReadFile;

// A demo company of its own for every test, made as the demo makes it.
class MantRunTest : public vntest::AppRunTest {
 protected:
  MantRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    MakeCompany();
  }
  void TearDown() override { Drop(); }

  // The company as the demo makes it, anew: the company list the last creation left in the data
  // folder beside the working folder would refuse the name as one already made.
  void MakeCompany() {
    Drop();
    MakeDemoCompany(Database());
    if (HasFatalFailure()) return;
    made_ = AllAccounts();
    ASSERT_EQ(made_.size(), 35u);
  }

  static std::string Database() { return "vn_mantrun_" + std::to_string(getpid()); }
  static void Drop() {
    vntest::PgAdmin::DropDatabase(Database());
  }

  // The connection options as a user types them (lower-case values quoted).
  std::vector<std::string> Connection() const {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp};
  }

  // The accounts maintenance opened by the run command, driven by the script's lines, with the
  // maintenance command log on.
  RunResult Maintain(const std::string& script) {
    dir_.Write("mant.script", script);
    std::vector<std::string> args = Connection();
    args.insert(args.end(), {"/TRACE=64", kOpenAccounts});
    return RunApp(args, dir_ / "mant.script");
  }

  // An account's name as stored, "<none>" when the account is not there.
  static std::string Name(const std::string& code) {
    vntest::PgAdmin db(Database(), "WIN1252");
    const Rows rows = db.Rows("SELECT trim(\"NAME\") FROM accounts WHERE \"CODE\" = " + db.Literal(code));
    return rows.empty() ? "<none>" : rows.front();
  }
  static int Accounts() {
    vntest::PgAdmin db(Database());
    return std::stoi(db.One("SELECT count(*) FROM accounts"));
  }
  // The accounts as the demo made them, "code name" each.
  static Rows AllAccounts() {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows("SELECT \"CODE\" || ' ' || trim(\"NAME\") FROM accounts ORDER BY 1");
  }
  // The accounts that are not as the demo made them: renamed or new.
  Rows Changed() const {
    Rows out;
    for (const std::string& row : AllAccounts()) {
      if (std::find(made_.begin(), made_.end(), row) == made_.end()) out.push_back(row);
    }
    return out;
  }

  // The maintenance command log: "Cmd:<verb> ... Key:<code>" for every toolbar verb run.
  std::vector<std::pair<std::string, std::string>> Commands() const {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string log = ReadFile(Work("COlog.txt"));
    for (size_t at = log.find(" Cmd:"); at != std::string::npos; at = log.find(" Cmd:", at + 1)) {
      const size_t verbEnd = log.find(' ', at + 5);
      const size_t key = log.find(" Key:<", at);
      if (verbEnd == std::string::npos || key == std::string::npos) break;
      const size_t keyEnd = log.find('>', key);
      out.emplace_back(log.substr(at + 5, verbEnd - at - 5), log.substr(key + 6, keyEnd - key - 6));
    }
    return out;
  }

  Rows made_;  // the accounts as the demo made them
};

// Reading, finding and walking --------------------------------------------------------------------------

TEST_F(MantRunTest, AnAccountTypedIsReadAndItsEditedNameSaved) {
  RunResult r = Maintain("TEXT 43000002\nKEY TAB\nTEXT Cliente dos editado\nKEY TAB\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Changed(), Rows{"43000002 Cliente dos editado"});
  EXPECT_EQ(Accounts(), 35);
}

TEST_F(MantRunTest, TheFindDialogFindsAnAccountByTheStartOfItsName) {
  // The dialog has a field for each field of an account that the window shows (code, name and
  // type), the name second; Enter in the last one finds. The account found is then edited, so
  // that the save says which one the window showed.
  RunResult r = Maintain("CLICK 3007\nKEY TAB\nTEXT Banco*\nKEY ENTER\nKEY ENTER\n"
                         "TEXT Banco principal\nKEY TAB\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Changed(), Rows{"57200001 Banco principal"});
}

TEST_F(MantRunTest, TheToolbarWalksFromTheFirstAccountToTheLastAndBack) {
  // Next from the opening shows the second account, so the window opened on the first; the walk
  // ends on the second again, whose name is then saved.
  RunResult r = Maintain("CLICK 3005\nCLICK 3006\nCLICK 3003\nCLICK 3002\nCLICK 3005\n"
                         "TEXT Reserva legal editada\nKEY TAB\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  using Step = std::pair<std::string, std::string>;
  const std::vector<Step> walked = Commands();
  const std::vector<Step> expected = {{"NXT", "11200000"}, {"BOT", "76900000"}, {"PRV", "70500000"},
                                      {"TOP", "10000000"}, {"NXT", "11200000"}};
  ASSERT_GE(walked.size(), expected.size()) << ReadFile(Work("COlog.txt"));
  EXPECT_EQ(std::vector<Step>(walked.begin(), walked.begin() + expected.size()), expected)
      << ReadFile(Work("COlog.txt"));
  EXPECT_EQ(Changed(), Rows{"11200000 Reserva legal editada"});
}

// F1 in a field shows that field's help text from the screen's help file; nothing changes.
TEST_F(MantRunTest, F1ShowsTheHelpOfTheFieldWithTheFocus) {
  RunResult r = Maintain("KEY F1\nOK\nKEY TAB\nKEY F1\nOK\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 2u) << r.errors;
  EXPECT_NE(r.errors.find("msgbox [OK information] C\xC3\xB3" "digo de cuenta | El c\xC3\xB3" "digo de la cuenta"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("msgbox [OK information] Nombre | El nombre con el que"), std::string::npos) << r.errors;
  EXPECT_EQ(Changed(), Rows{});
}

// New accounts and deleting ----------------------------------------------------------------------------

TEST_F(MantRunTest, NewTakesATypedCodeAndNameAsANewAccount) {
  RunResult r = Maintain("CLICK 3001\nTEXT 43000004\nKEY TAB\nTEXT Cliente cuatro\nKEY TAB\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Changed(), Rows{"43000004 Cliente cuatro"});
  EXPECT_EQ(Accounts(), 36);
}

// An account's type as stored ("<null>" when it has none), "<none>" when the account is not there.
std::string StoredType(const std::string& database, const std::string& code) {
  vntest::PgAdmin db(database);
  const Rows rows =
      db.Rows("SELECT COALESCE(\"ACC_ID\"::text, '<null>') FROM accounts WHERE \"CODE\" = " + db.Literal(code));
  return rows.empty() ? "<none>" : rows.front();
}

// The type is read-only in the window, so the window itself gives a new account the type its
// code's first digit implies: 60 for the expenses of group 6, 70 for the income of group 7, 1
// for the rest; whether the account is made with Nuevo, or after a typed code was not found.
// The closing tells balance accounts from the year's results by that type. An account read and
// saved again keeps its type, also a balance type other than 1: the window types only the
// records it makes, so that reading or walking never writes a record the user did not change
// (an account stored without a type is judged by its code where the type counts).
TEST_F(MantRunTest, AnAccountSavedGetsTheTypeItsCodeImplies) {
  struct Case {
    const char* what;
    const char* script;
    const char* code;
    const char* type;
  } cases[] = {
      {"expense, Nuevo", "CLICK 3001\nTEXT 62300000\nKEY TAB\nTEXT Gasto nuevo\nKEY TAB\nKEY ESC\n", "62300000", "60"},
      {"income, Nuevo", "CLICK 3001\nTEXT 75900000\nKEY TAB\nTEXT Ingreso nuevo\nKEY TAB\nKEY ESC\n", "75900000",
       "70"},
      {"balance, Nuevo", "CLICK 3001\nTEXT 43000009\nKEY TAB\nTEXT Cliente nueve\nKEY TAB\nKEY ESC\n", "43000009",
       "1"},
      {"expense, after a code not found",
       "TEXT 62700000\nKEY TAB\nOK\nCLICK 3001\nTEXT 62700000\nKEY TAB\nTEXT Otro gasto\nKEY TAB\nKEY ESC\nKEY ESC\n",
       "62700000", "60"},
      {"balance, code typed again under Nuevo",
       "CLICK 3001\nTEXT 62500000\nKEY TAB\nKEY SHIFT+TAB\nTEXT 43000008\nKEY TAB\nTEXT Cliente ocho\nKEY TAB\n"
       "KEY ESC\n",
       "43000008", "1"},
      {"balance type kept on a rename", "TEXT 47200000\nKEY TAB\nTEXT IVA soportado\nKEY TAB\nKEY ESC\n", "47200000",
       "7"},
      {"expense read and renamed", "TEXT 62100000\nKEY TAB\nTEXT Arrendamientos\nKEY TAB\nKEY ESC\n", "62100000", "60"},
      {"expense stored without a type, read and left", "TEXT 62600000\nKEY TAB\nKEY ESC\nKEY ESC\n", "62600000",
       "<null>"},
      {"expense stored without a type, read and saved",
       "TEXT 62600000\nKEY TAB\nTEXT Servicios bancarios\nKEY TAB\nKEY ESC\n", "62600000", "<null>"},
  };
  vntest::PgAdmin(Database()).Run("UPDATE accounts SET \"ACC_ID\" = 7 WHERE \"CODE\" = '47200000';"
                                  "UPDATE accounts SET \"ACC_ID\" = NULL WHERE \"CODE\" = '62600000'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Maintain(c.script);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(StoredType(Database(), c.code), c.type) << r.errors;
    // Neither the window emptied after a save nor a record read holds a change of the window's
    // own: leaving asks nothing.
    EXPECT_EQ(Count(r.errors, "Posible perdida"), 0u) << r.errors;
  }
  // Nothing else changed type: the demo's accounts keep theirs, and those made are the ones typed.
  vntest::PgAdmin db(Database());
  EXPECT_EQ(db.Rows("SELECT \"CODE\" || ' ' || COALESCE(\"ACC_ID\"::text, '<null>') FROM accounts "
                    "WHERE \"CODE\" IN ('43000009', '62300000', '62500000', '62700000', '75900000', '43000008') "
                    "OR \"ACC_ID\" IS NULL OR (\"ACC_ID\" = 60) <> (\"CODE\" LIKE '6%') "
                    "OR (\"ACC_ID\" = 70) <> (\"CODE\" LIKE '7%') ORDER BY 1"),
            (Rows{"43000008 1", "43000009 1", "62300000 60", "62600000 <null>", "62700000 60", "75900000 70"}));
}

TEST_F(MantRunTest, DeleteAsksAndOnlyYesDeletesTheAccountRead) {
  struct Case {
    const char* answer;
    const char* name;  // after the run
    int accounts;
  } cases[] = {
      {"NO", "Otros ingresos financieros", 35},
      {"YES", "<none>", 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // No entry line names 76900000.
    RunResult r = Maintain(std::string("TEXT 76900000\nKEY TAB\nCLICK 3010\n") + c.answer + "\nKEY ESC\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
    EXPECT_NE(r.errors.find("Anular Registro(s)? -> " + std::string(c.answer)), std::string::npos) << r.errors;
    EXPECT_EQ(Name("76900000"), c.name);
    EXPECT_EQ(Accounts(), c.accounts);
    EXPECT_EQ(Changed(), Rows{});
  }
}

// Entry lines name 43000002: deleting it would leave them naming no account. The delete is
// refused with the status box of data that still exists, and nothing changes.
// Until the delete checks for entry lines this test fails: the account is deleted.
TEST_F(MantRunTest, AnAccountThatEntryLinesNameIsNotDeleted) {
  RunResult r = Maintain("TEXT 43000002\nKEY TAB\nCLICK 3010\nYES\nOK\nKEY ESC\nKEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Datos Existentes"), std::string::npos) << r.errors;
  EXPECT_EQ(Name("43000002"), "Comercial Pe\xF1" "a");
  EXPECT_EQ(Accounts(), 35);
  vntest::PgAdmin db(Database());
  EXPECT_EQ(db.One("SELECT count(*) FROM entries WHERE \"PASS_ACC\" = '43000002'"), "2");
}

// A key read that finds nothing shows empty fields, and the buffer holds nothing else: neither
// Nuevo nor a save writes the record read before under the new key, nor the empty record the
// window shows; the account then made with Nuevo holds what was typed and nothing of the record
// read before.
TEST_F(MantRunTest, AReadThatMissesLeavesNothingOfTheRecordReadBefore) {
  struct Case {
    const char* after;  // what the user does once "Fin de fichero" is answered
    Rows changed;
  } cases[] = {
      {"CLICK 3001\n", {}},
      {"CLICK 3008\n", {}},
      {"CLICK 3001\nTEXT 99000000\nKEY TAB\nTEXT Cuenta nueva\nKEY TAB\n", {"99000000 Cuenta nueva"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    if (!Changed().empty()) MakeCompany();
    RunResult r = Maintain(std::string("TEXT 46500000\nKEY TAB\nKEY ESC\nTEXT 99000000\nKEY TAB\nOK\n") + c.after +
                           "KEY ESC\nKEY ESC\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "Fin de fichero"), 1u) << r.errors;
    EXPECT_EQ(Changed(), c.changed) << r.errors;
    vntest::PgAdmin db(Database());
    EXPECT_EQ(db.One("SELECT count(*) FROM accounts WHERE \"CODE\" = '99000000' AND (\"CUR_PASSIVE\" <> 0 OR \"CUR_ASSETS\" <> 0)"), "0");
  }
}

// Leaving --------------------------------------------------------------------------------------------

TEST_F(MantRunTest, EscAfterAChangeAsksAndOnlyNoKeepsTheChange) {
  struct Case {
    const char* answer;
    Rows renamed;  // after the rest of the script: Tab in the name field saves what it holds
  } cases[] = {
      {"YES", {}},
      {"NO", {"43000001 Cambio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    if (!Changed().empty()) MakeCompany();
    ASSERT_EQ(Changed(), Rows{});
    // Shift+Tab keeps the typed name in the record without saving it; going back to the code
    // would give the change up, which No declines. Then Esc asks.
    RunResult r = Maintain(std::string("TEXT 43000001\nKEY TAB\nTEXT Cambio\nKEY SHIFT+TAB\nNO\nKEY ESC\n") +
                           c.answer + "\nKEY TAB\nKEY ESC\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "Posible perdida de datos"), 2u) << r.errors;
    EXPECT_EQ(Changed(), c.renamed);
  }
}

// In the terminal ------------------------------------------------------------------------------------

// The real program in a terminal of 80 by 24, started as a user starts it, without a run command:
// the main window and its menu bar come first.
class MantTerminalTest : public vntest::TmuxTest<MantRunTest> {
 protected:
  void SetUp() override {
    MantRunTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    vntest::TmuxTest<MantRunTest>::SetUp();
  }
  void TearDown() override {
    vntest::TmuxTest<MantRunTest>::TearDown();
    MantRunTest::TearDown();
  }

  // The settled pane against its fixture. The caption line holds the date, the company database
  // and the working folder, which change from run to run: it is compared up to its first bar,
  // and the database is looked for in it.
  void ExpectPane(const std::string& name) {
    std::string pane = SettledPane();
    const size_t lineEnd = pane.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << pane;
    const std::string caption = pane.substr(0, lineEnd);
    EXPECT_NE(caption.find(Database()), std::string::npos) << caption;
    const size_t bar = caption.find('|');
    ASSERT_NE(bar, std::string::npos) << caption;
    pane.replace(0, lineEnd, caption.substr(0, bar + 1) + " <date, company and folder>");
    EXPECT_EQ(pane, vntest::PaneFixture("mant_run", name + ".txt", pane)) << name;
  }
  // The program started in the pane as a user starts it, with the demo company's connection;
  // the shell says how it ended.
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
  // The code and the name as shown: the text after each label, up to a run of blanks.
  std::string Shown() {
    const std::string pane = Pane();
    auto field = [&](const std::string& label) {
      size_t at = pane.find(label);
      if (at == std::string::npos) return std::string("<none>");
      at = pane.find_first_not_of(' ', at + label.size());
      return pane.substr(at, pane.find("  ", at) - at);
    };
    return field("C\xC3\xB3" "digo") + " " + field("Nombre");
  }
  // The cells of the field that shows the text are drawn in a field's colours over its whole
  // width and the cell after it is not.
  void ExpectFieldExtent(const std::string& text, size_t width) {
    const std::string pane = Pane();
    const size_t at = pane.find(text);
    ASSERT_NE(at, std::string::npos) << pane;
    const int row = static_cast<int>(std::count(pane.begin(), pane.begin() + static_cast<long>(at), '\n'));
    const size_t lineStart = pane.rfind('\n', at) + 1;
    // The column in cells: the line's characters before the text (the frame is 3 bytes a cell).
    size_t column = 0;
    for (size_t i = lineStart; i < at; ++i) {
      if ((static_cast<unsigned char>(pane[i]) & 0xC0) != 0x80) ++column;
    }
    const std::vector<std::string> styles = term_->RowStyles(row);
    ASSERT_GT(styles.size(), column + width) << pane;
    for (size_t c = column; c < column + width; ++c) {
      EXPECT_TRUE(vntest::StyleHas(styles[c], "46")) << "cell " << c << ": " << styles[c];
    }
    EXPECT_FALSE(vntest::StyleHas(styles[column + width], "46")) << styles[column + width];
  }

  // The program started, Ficheros > Cuentas, Ctrl+N, the code and the name typed, Ctrl+G.
  void AddAccount(const std::string& code, const std::string& name) {
    Start();
    ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
    Keys({"M-f"});
    ASSERT_TRUE(WaitFor("Salir")) << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("Capital social")) << Pane();
    Keys({"C-n"});
    ASSERT_TRUE(WaitGone("Capital social")) << Pane();
    Type(code);
    Keys({"Tab"});
    Type(name);
    // The name must be on the screen before the save, or its going could be read before it came.
    ASSERT_TRUE(WaitFor(name)) << Pane();
    Keys({"C-g"});
    ASSERT_TRUE(WaitGone(name)) << Pane();
  }
};

// A new account made with the keys alone: Ctrl+N empties the window for it, the code and the
// name typed, Ctrl+G saves it.
TEST_F(MantTerminalTest, AUserAddsAnAccountWithTheKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(AddAccount("99000001", "Cuenta nueva"));
  EXPECT_EQ(Name("99000001"), "Cuenta nueva");
  EXPECT_EQ(Changed(), Rows{"99000001 Cuenta nueva"});
  // Two Esc, one at a time (Esc and a key at once read as Alt with the key).
  Keys({"Escape"});
  SettledPane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("C\xC3\xB3" "digo")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// A new expense account typed as a user types it, saved with Ctrl+G: read again by its code, the
// window shows the type it was stored with, 60, in the read-only Tipo.
TEST_F(MantTerminalTest, ANewExpenseAccountShowsItsTypeOnceSaved) {
  ASSERT_NO_FATAL_FAILURE(AddAccount("62300000", "Reparaciones"));
  EXPECT_EQ(StoredType(Database(), "62300000"), "60");
  // The window waits for the next new account; Esc takes it to the key, which reads.
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("Busqueda")) << Pane();
  Type("62300000");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Reparaciones")) << Pane();
  const std::string pane = SettledPane();
  EXPECT_EQ(Shown(), "62300000 Reparaciones");
  const size_t label = pane.find("Tipo");
  ASSERT_NE(label, std::string::npos) << pane;
  const size_t value = pane.find_first_not_of(' ', label + 4);
  EXPECT_EQ(pane.substr(value, pane.find(' ', value) - value), "60") << pane;
  Keys({"Escape"});
  SettledPane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("C\xC3\xB3" "digo")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

TEST_F(MantTerminalTest, AUserMaintainsAnAccountFromTheMenuAndLeavesTheProgram) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  ExpectPane("main");
  // The keys of the menu bar on the window's bottom edge, and those of an open menu.
  EXPECT_NE(Pane().find("F10 Men\xC3\xBA  Alt+Letra Elegir"), std::string::npos) << Pane();
  // Ficheros > Cuentas: the accounts window on the first account, the cursor in its code.
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  ExpectPane("menu");
  EXPECT_NE(Pane().find("Flechas Mover  Enter Elegir  Esc Cerrar"), std::string::npos) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Capital social")) << Pane();
  ExpectPane("opened");
  EXPECT_EQ(Shown(), "10000000 Capital social");
  // The window's keys on its bottom edge: every verb of the toolbar that has one.
  EXPECT_NE(Pane().find("F1 Ayuda  ^N Nuevo  ^G Grabar  F6 Buscar  F8 Borrar  Esc Salir"), std::string::npos)
      << Pane();
  // Each field shows its whole width, also the name, which takes no input while the cursor is in
  // the code: the field's colours from its first cell to the last of its edit (38 cells, in
  // which its 40 characters scroll), none after it.
  ExpectFieldExtent("Capital social", 38);
  // A code typed over the one shown, Tab reads its account.
  Type("43000002");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Comercial Pe")) << Pane();
  ExpectPane("read");
  // The name typed over the one shown, Tab past the last field saves it; the window is emptied
  // for the next code.
  Type("Comercial Sur");
  Keys({"Tab"});
  ASSERT_TRUE(WaitGone("Comercial Sur")) << Pane();
  ExpectPane("saved");
  EXPECT_EQ(Name("43000002"), "Comercial Sur");
  EXPECT_EQ(Changed(), Rows{"43000002 Comercial Sur"});
  // PgDn and PgUp walk from the account saved.
  Keys({"NPage"});
  ASSERT_TRUE(WaitFor("43000003")) << Pane();
  EXPECT_EQ(Shown(), "43000003 Hosteler\xC3\xAD" "a del Norte");
  ExpectPane("next");
  Keys({"PPage"});
  ASSERT_TRUE(WaitFor("43000002")) << Pane();
  EXPECT_EQ(Shown(), "43000002 Comercial Sur");
  Keys({"PPage"});
  ASSERT_TRUE(WaitFor("43000001")) << Pane();
  EXPECT_EQ(Shown(), "43000001 Distribuciones Ib\xC3\xA1\xC3\xB1" "ez, S.L.");
  // F6 finds through a dialog over the fields the window shows, under the window's own labels:
  // the name's start and a star, Enter through the fields to the last.
  Keys({"F6"});
  ASSERT_TRUE(WaitFor("Tipo:")) << Pane();
  EXPECT_EQ(Pane().find("CUR_"), std::string::npos) << Pane();
  // The dialog's keys on its bottom edge.
  EXPECT_NE(Pane().find("Enter Siguiente  F1 Ayuda  Esc Cancelar"), std::string::npos) << Pane();
  Keys({"Tab"});
  Type("Banco*");
  ASSERT_TRUE(WaitFor("Nombre:Banco*")) << Pane();
  ExpectPane("find");
  Keys({"Enter", "Enter"});
  ASSERT_TRUE(WaitGone("Tipo:")) << Pane();
  ASSERT_TRUE(WaitFor("Banco Ejemplo")) << Pane();
  EXPECT_EQ(Shown(), "57200001 Banco Ejemplo, c/c");
  // Esc on an unchanged account empties the window for a code, a second Esc closes it; the main
  // window is as it was.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Banco Ejemplo")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("C\xC3\xB3" "digo")) << Pane();
  ExpectPane("main");
  // Ficheros > Salir asks first; yes ends the program and gives the terminal back.
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  ExpectPane("exit");
  // The question's keys on its bottom edge.
  EXPECT_NE(Pane().find("Enter Elegir  Tab Cambiar  S/N"), std::string::npos) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  Type("echo usable");
  Keys({"Enter"});
  EXPECT_TRUE(WaitFor("\nusable")) << Pane();
  // Nothing but the one name changed.
  EXPECT_EQ(Changed(), Rows{"43000002 Comercial Sur"});
  EXPECT_EQ(Accounts(), 35);
}

// The delete question defaults to No: a user who reads it and presses Enter keeps the account;
// only a chosen Yes deletes it.
TEST_F(MantTerminalTest, EnterOnTheDeleteQuestionKeepsTheAccount) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Capital social")) << Pane();
  // No entry line names 76900000, so nothing but the answer stops its delete.
  Type("76900000");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Otros ingresos financieros")) << Pane();
  Keys({"F8"});
  ASSERT_TRUE(WaitFor("Anular Registro")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Anular Registro")) << Pane();
  EXPECT_EQ(Name("76900000"), "Otros ingresos financieros");
  // Yes chosen with its letter deletes it.
  Type("76900000");
  Keys({"Tab"});
  ASSERT_TRUE(WaitFor("Otros ingresos financieros")) << Pane();
  Keys({"F8"});
  ASSERT_TRUE(WaitFor("Anular Registro")) << Pane();
  Keys({"Left", "Enter"});
  ASSERT_TRUE(WaitGone("Anular Registro")) << Pane();
  EXPECT_EQ(Name("76900000"), "<none>");
  EXPECT_EQ(Accounts(), 34);
}

// The main window's menu at both terminal sizes, every way a user reaches it: Alt+letter, F10
// and the arrows open and move through the menus, Esc closes an open menu, Enter starts the
// accounts maintenance and Esc closes it again, the About box comes from Ayuda, and Salir ends
// the program after its exit question. Nothing of the company changes.
class MainMenuTerminalTest : public MantTerminalTest, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  std::pair<int, int> TerminalSize() const override { return GetParam(); }

  // The settled pane against its fixture for this size. A caption that names the date, the
  // company database and the working folder (the main window's, and at 120 by 40 the accounts
  // window's inside it) changes from run to run: each such line is compared up to its first bar.
  void ExpectPane(const std::string& name) {
    const std::string pane = SettledPane();
    const size_t firstEnd = pane.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << pane;
    EXPECT_NE(pane.substr(0, firstEnd).find(Database()), std::string::npos) << pane;
    std::string shown;
    for (size_t at = 0; at < pane.size();) {
      size_t end = pane.find('\n', at);
      if (end == std::string::npos) end = pane.size();
      const std::string line = pane.substr(at, end - at);
      const size_t bar = line.find('|');
      shown += bar == std::string::npos ? line : line.substr(0, bar + 1) + " <date, company and folder>";
      if (end < pane.size()) shown += '\n';
      at = end + 1;
    }
    const auto [cols, rows] = GetParam();
    const std::string file = name + "-" + std::to_string(cols) + "x" + std::to_string(rows) + ".txt";
    EXPECT_EQ(shown, vntest::PaneFixture("menu_run", file, shown)) << name;
  }
};

TEST_P(MainMenuTerminalTest, AUserReachesTheAccountsAndTheAboutBoxFromTheMenuAndLeavesTheProgram) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  ExpectPane("main");
  // Alt+F opens Ficheros; Esc closes it without running anything.
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  ExpectPane("files");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Salir")) << Pane();
  ExpectPane("main");
  // Alt+Y opens Ayuda; Left goes over to Listados, Left again to Ficheros, whose first entry
  // Enter starts: the accounts window on the first account.
  Keys({"M-y"});
  ASSERT_TRUE(WaitFor("Acerca de")) << Pane();
  ExpectPane("help");
  Keys({"Left"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"Left"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  ASSERT_TRUE(WaitGone("Acerca de")) << Pane();
  ExpectPane("files");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Capital social")) << Pane();
  ExpectPane("accounts");
  EXPECT_EQ(Shown(), "10000000 Capital social");
  // Esc on the account as it was read closes the window; the main window is as it was.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("C\xC3\xB3" "digo")) << Pane();
  ExpectPane("main");
  // F10 opens the bar's first menu, Right the next ones, Down lights Acerca de and Enter shows
  // the About box over the main window. Its folder lines name this run's folders, so the box is
  // checked by its lines rather than against a fixture.
  Keys({"F10"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"Right"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"Right"});
  ASSERT_TRUE(WaitFor("Acerca de")) << Pane();
  ASSERT_TRUE(WaitGone("Salir")) << Pane();
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("Version 2.20")) << Pane();
  const std::string about = SettledPane();
  EXPECT_NE(about.find("Ficheros  Listados  Ayuda"), std::string::npos) << about;  // over the main window
  // The box's lines stand right of its information mark.
  for (const char* line : {"\xE2\x94\x80 Acerca de \xE2\x94\x80", "\xE2\x94\x82 (i) vn4gl (2017) ",
                           "\xE2\x94\x82     Halvenor ", "\xE2\x94\x82     Version 2.20 (ES 2 1700) ",
                           "\xE2\x94\x82     Ejecutable:/", "\xE2\x94\x82     Carpeta Def:/",
                           "\xE2\x94\x82     Carpeta Comun:", "[ Aceptar ]"}) {
    EXPECT_NE(about.find(line), std::string::npos) << line << " in\n" << about;
  }
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Version 2.20")) << Pane();
  ExpectPane("main");
  // Up from the first entry goes round to Salir, which asks first; yes ends the program and
  // gives the terminal back.
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"Up", "Enter"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  ExpectPane("exit");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  Type("echo usable");
  Keys({"Enter"});
  EXPECT_TRUE(WaitFor("\nusable")) << Pane();
  EXPECT_EQ(Changed(), Rows{});
  EXPECT_EQ(Accounts(), 35);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainMenuTerminalTest,
                         ::testing::Values(std::make_pair(80, 24), std::make_pair(120, 40)), [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
