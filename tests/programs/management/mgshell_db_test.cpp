// The management program end to end: the built executable started headless on its sample
// application against the private server, on a demo company made as `scripts/demo management`
// makes it (the company creation with the application's dictionary, then its seed): first headless
// with scripted keys, then in a terminal as a user starts it and drives it from the main menu.
// Each run's exit status, the message boxes it wrote to standard error, the files it left, the
// rows the test SELECTs afterwards and the screens the terminal showed are what is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "programs/management/mgdemo.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/management/management";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/management";
constexpr char kOpenNotes[] = "/RUN:'LnManMain GAALB;Albaranes de venta,1,78,20'";
constexpr char kOpenCustomers[] = "/RUN:'MantMain GACLI;Clientes,1,78,20'";
constexpr int kNew = 3001;   // Nuevo on the maintenance toolbar
constexpr int kSave = 3008;  // Grabar on the maintenance and document toolbars

using RunResult = vntest::AppRunResult;
using Rows = std::vector<std::string>;
using vntest::Count;
using vntest::ReadFile;

class MgRunTest : public vntest::AppRunTest {
 protected:
  MgRunTest() : AppRunTest(kExecutable) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    vntest::MgDemoCompanyMake(dir_, host_, Database());
  }
  void TearDown() override { vntest::PgAdmin::DropDatabase(Database()); }

  static std::string Database() { return "vn_mgrun_" + std::to_string(getpid()); }

  // The connection options as a user types them (lower-case values quoted), on an application
  // folder (the sample's, or a changed copy).
  std::vector<std::string> Connection(const std::string& app = kApp) const {
    return {"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + app};
  }
  // The program opened on one window by a run command, driven by the script's lines.
  RunResult Drive(const std::string& run, const std::string& script) {
    dir_.Write("run.script", script);
    std::vector<std::string> args = Connection();
    args.push_back(run);
    return RunApp(args, dir_ / "run.script");
  }
  // A copy of the sample application to change for one case.
  std::string AppCopy() const {
    const std::string copy = dir_ / "app";
    std::filesystem::copy(kApp, copy, std::filesystem::copy_options::recursive);
    return copy;
  }
  static Rows Select(const std::string& sql) {
    vntest::PgAdmin db(Database(), "WIN1252");
    return db.Rows(sql);
  }
  // The lines of delivery note n: "line date customer item text qty price rate amount".
  static Rows NoteLines(int n) {
    return Select(
        "SELECT \"N_LINE\" || ' ' || \"DATE\" || ' ' || trim(\"CUSTOMER\") || ' ' || trim(\"ITEM\") || ' ' || "
        "trim(\"TEXT\") || ' ' || \"QTY\" || ' ' || \"PRICE\" || ' ' || \"VAT_RATE\" || ' ' || \"AMOUNT\" || ' ' || "
        "coalesce(\"INVOICE\"::text, '-') FROM albara_ventas WHERE \"NUMBER\" = " +
        std::to_string(n) + " ORDER BY \"N_LINE\"");
  }
};

// Keys that type a note's header and go on into its first line.
std::string NoteHeader(int number, const std::string& date, const std::string& customer) {
  return "TEXT " + std::to_string(number) + "\nKEY TAB\nTEXT " + date + "\nKEY TAB\nTEXT " + customer + "\nKEY TAB\n";
}
// Keys that fill a line (item, text, quantity, price, VAT rate) and go on to the next one.
std::string NoteLine(const std::string& item, const std::string& text, const std::string& qty,
                     const std::string& price, const std::string& rate) {
  std::string keys;
  for (const std::string& v : {item, text, qty, price, rate}) keys += "TEXT " + v + "\nKEY TAB\n";
  return keys;
}
const std::string kSaveKeys = "CLICK " + std::to_string(kSave) + "\n";

// Start-up -----------------------------------------------------------------------------------------

TEST_F(MgRunTest, StartsLogsInRunsTheRunCommandAndEndsWithZero) {
  std::vector<std::string> args = Connection();
  args.insert(args.end(), {"/TRACE=5", "/RUN:'ExpEval Q#=1'"});
  RunResult r = RunApp(args);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  // _TRACE bit 4 logs the login of phase 2 (never its password) to "<AP>log.txt".
  const std::string log = ReadFile(Work("GAlog.txt"));
  EXPECT_NE(log.find("dbname = '" + Database() + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("user = 'postgres' 0"), std::string::npos) << log;
}

TEST_F(MgRunTest, AMissingFixedParameterFileEndsTheStart) {
  const std::string app = AppCopy();
  std::filesystem::remove(app + "/GACLCFIX.DAT");
  std::vector<std::string> args = Connection(app);
  args.push_back("/RUN:'ExpEval Q#=1'");
  RunResult r = RunApp(args);
  EXPECT_EQ(r.exitCode, 164) << r.errors;
  ASSERT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_NE(r.errors.find("GACLCFIX.DAT"), std::string::npos) << r.errors;
}

TEST_F(MgRunTest, TheFixedParameterFileRunsAfterTheLoginAndItsFailureEndsTheStart) {
  const std::string app = AppCopy();
  std::ofstream(app + "/GACLCFIX.DAT", std::ios::binary) << "_DX=2\r\nVNC1#=(1\r\n";
  // Not logged in, the start ends at the login and the file never runs: no word of it.
  std::vector<std::string> args = {"/HOST=" + host_, "/DATABASE='vn_no_such_database'", "/USER='postgres'",
                                   "/DPATH=" + app};
  RunResult r = RunApp(args);
  EXPECT_EQ(r.exitCode, 122) << r.errors;
  EXPECT_EQ(r.errors.find("VNC1"), std::string::npos) << r.errors;
  // Logged in, it runs and its broken line ends the start.
  args = Connection(app);
  args.push_back("/RUN:'ExpEval Q#=1'");
  r = RunApp(args);
  EXPECT_EQ(r.exitCode, 129) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
}

TEST_F(MgRunTest, TheMainMenuOpensAndTheProgramEndsFromItsExitEntry) {
  // Ayuda > Acerca de (entry 26, after the ten of Ficheros, the five of FacturaciÃ³n, the two of
  // Listados, the eight of Transferencias and Ayuda), then Ficheros > Salir (entry 9): no to the
  // exit question keeps the program running, yes ends it.
  dir_.Write("menu.script", "MENU 1526\nOK\nMENU 1509\nNO\nMENU 1509\nYES\n");
  RunResult r = RunApp(Connection(), dir_ / "menu.script");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 3u) << r.errors;
  EXPECT_NE(r.errors.find("Acerca de | "), std::string::npos) << r.errors;
  EXPECT_EQ(Count(r.errors, "Desea Cerrar la aplicacion?"), 2u) << r.errors;
}

// The customers' maintenance ------------------------------------------------------------------------------

TEST_F(MgRunTest, ACustomerTypedInItsMaintenanceIsStored) {
  RunResult r = Drive(kOpenCustomers, "CLICK " + std::to_string(kNew) +
                                          "\nTEXT 000011\nKEY TAB\nTEXT Frutas O'Neill S.L.\nKEY TAB\n"
                                          "TEXT B46999999\nKEY TAB\nTEXT Calle Xativa 4\nKEY TAB\n"
                                          "TEXT Valencia\nKEY TAB\n" +
                                          kSaveKeys + "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(Select("SELECT trim(\"NAME\") || '|' || trim(\"TAXID\") || '|' || trim(\"ADDRESS\") || '|' || "
                   "trim(\"CITY\") FROM clientes WHERE \"CODE\" = '000011'"),
            Rows{"Frutas O'Neill S.L.|B46999999|Calle Xativa 4|Valencia"});
  EXPECT_EQ(Select("SELECT count(*) FROM clientes"), Rows{"11"});
}

// The delivery notes' document window ----------------------------------------------------------------

TEST_F(MgRunTest, ADeliveryNoteOfThreeLinesIsStoredWithItsAmounts) {
  RunResult r = Drive(kOpenNotes, NoteHeader(31, "02/02/26", "000003") +
                                      NoteLine("ARR001", "Arroz bomba 1 kg", "10", "3,20", "4") +
                                      NoteLine("VIN075", "Vino tinto Utiel", "6", "5,80", "21") +
                                      NoteLine("LIM001", "Lejia 2 l", "2,5", "1.234,56", "21") + kSaveKeys +
                                      "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  EXPECT_EQ(NoteLines(31), (Rows{"1 20260202 000003 ARR001 Arroz bomba 1 kg 10.00 3.20 4.00 32.00 -",
                                 "2 20260202 000003 VIN075 Vino tinto Utiel 6.00 5.80 21.00 34.80 -",
                                 "3 20260202 000003 LIM001 Lejia 2 l 2.50 1234.56 21.00 3086.40 -"}));
  // The seed's notes are as they were.
  EXPECT_EQ(Select("SELECT count(*) FROM albara_ventas WHERE \"NUMBER\" <> 31"), Rows{"90"});
}

TEST_F(MgRunTest, TheLinesWindowStaysOpenAfterASaveAndAfterARefusal) {
  // A first note saved, then a header whose customer does not exist (refused with its box), then
  // a second note: all in one window, which only the last Esc closes.
  RunResult r = Drive(kOpenNotes, NoteHeader(32, "03/02/26", "000001") +
                                      NoteLine("AGU015", "Agua mineral", "24", "0,45", "10") + kSaveKeys +
                                      "TEXT 33\nKEY TAB\nTEXT 03/02/26\nKEY TAB\nTEXT 999999\nKEY TAB\nOK\n" +
                                      "KEY ESC\nYES\n" + NoteHeader(34, "04/02/26", "000002") +
                                      NoteLine("CAF001", "Cafe molido", "3", "3,60", "10") + kSaveKeys + "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Cliente inexistente: 999999"), std::string::npos) << r.errors;
  EXPECT_EQ(NoteLines(32), Rows{"1 20260203 000001 AGU015 Agua mineral 24.00 0.45 10.00 10.80 -"});
  EXPECT_EQ(NoteLines(33), Rows{});
  EXPECT_EQ(NoteLines(34), Rows{"1 20260204 000002 CAF001 Cafe molido 3.00 3.60 10.00 10.80 -"});
}

TEST_F(MgRunTest, ALineOfAnUnknownItemIsRefusedAndNothingOfTheNoteStored) {
  RunResult r = Drive(kOpenNotes, NoteHeader(35, "05/02/26", "000004") +
                                      NoteLine("ARR001", "Arroz", "1", "3,20", "4") +
                                      "TEXT NOEXISTE\nKEY TAB\nOK\nKEY ESC\nYES\nKEY ESC\nYES\nKEY ESC\n");
  EXPECT_NE(r.errors.find("inexistente: NOEXISTE"), std::string::npos) << r.errors;
  EXPECT_EQ(NoteLines(35), Rows{});
}

// A note the invoicing has marked with its invoice opens for consultation only: a change saved or
// the note deleted is refused with the box that says so, and its stored rows stay as the invoice
// took them. A note not invoiced yet takes the same keys.
TEST_F(MgRunTest, AnInvoicedNoteIsNeitherChangedNorDeleted) {
  {
    vntest::PgAdmin db(Database());
    db.Run("UPDATE albara_ventas SET \"INVOICE\" = 7, \"INV_SERIES\" = 'A26' WHERE \"NUMBER\" IN (4, 5)");
  }
  struct Case {
    const char* what;
    int note;
    bool invoiced;
    std::string keys;  // after the note's number
  };
  // From the date field: customer, then the first line's item, text and quantity.
  // Refused, the box is acknowledged; the question before a delete is not asked then.
  const std::string change = "KEY TAB\nKEY TAB\nKEY TAB\nKEY TAB\nTEXT 99\nKEY TAB\n" + kSaveKeys;
  const std::string erase = "CLICK 3016\n";
  const std::vector<Case> cases = {
      {"quantity changed", 4, true, change + "OK\n"},
      {"deleted", 5, true, erase + "OK\n"},
      {"quantity changed, not invoiced", 6, false, change},
      {"deleted, not invoiced", 7, false, erase + "YES\n"},
  };
  const std::string rows = "SELECT \"N_LINE\" || ' ' || \"QTY\" || ' ' || \"AMOUNT\" || ' ' || coalesce(\"INVOICE\"::text, '-') "
                           "FROM albara_ventas WHERE \"NUMBER\" = ";
  for (const Case& c : cases) {
    const Rows before = Select(rows + std::to_string(c.note) + " ORDER BY 1");
    ASSERT_FALSE(before.empty()) << c.what;
    RunResult r = Drive(kOpenNotes, "TEXT " + std::to_string(c.note) + "\nKEY TAB\n" + c.keys +
                                        "KEY ESC\nYES\nKEY ESC\nYES\nKEY ESC\n");
    EXPECT_EQ(r.exitCode, 0) << c.what << r.errors;
    const Rows after = Select(rows + std::to_string(c.note) + " ORDER BY 1");
    if (c.invoiced) {
      EXPECT_NE(r.errors.find("Datos Cambiados. Grabaci"), std::string::npos) << c.what << r.errors;
      EXPECT_EQ(r.errors.find("Anular Registro"), std::string::npos) << c.what << r.errors;
      EXPECT_EQ(after, before) << c.what;
    } else {
      EXPECT_EQ(r.errors.find("Datos Cambiados. Grabaci"), std::string::npos) << c.what << r.errors;
      EXPECT_NE(after, before) << c.what;
    }
  }
}

// The item typed on a line fills the line's text, price and VAT rate from the items file (the
// rate of the item's VAT code), and the amount follows; each filled value may still be typed
// over. A blank item fills nothing.
TEST_F(MgRunTest, ALinesItemFillsItsTextPriceAndRateThatStayEditable) {
  struct Case {
    const char* what;
    std::string keys;  // item, text, quantity, price, rate: an empty value is passed with Tab
    std::string stored;
  };
  const auto line = [](const std::string& item, const std::string& text, const std::string& qty,
                       const std::string& price, const std::string& rate) {
    std::string keys;
    for (const std::string& v : {item, text, qty, price, rate}) keys += (v.empty() ? "" : "TEXT " + v + "\n") + "KEY TAB\n";
    return keys;
  };
  const std::vector<Case> cases = {
      {"all filled", line("ARR001", "", "10", "", ""), "ARR001 Arroz bomba 1 kg 10.00 3.20 4.00 32.00"},
      {"text and price typed over", line("VIN075", "Vino de la casa", "2", "5", ""),
       "VIN075 Vino de la casa 2.00 5.00 21.00 10.00"},
      {"rate typed over", line("CAF001", "", "3", "", "21"), "CAF001 Caf\xE9 molido 250 g 3.00 3.60 21.00 10.80"},
      {"quantity before the price is changed", line("DET003", "", "2", "8", ""),
       "DET003 Detergente 3 kg 2.00 8.00 21.00 16.00"},
      {"no item: the typed values", line("", "Portes", "1", "12", "21"), " Portes 1.00 12.00 21.00 12.00"},
  };
  std::string keys;
  for (size_t i = 0; i < cases.size(); ++i) {
    keys += NoteHeader(41 + static_cast<int>(i), "06/02/26", "000002") + cases[i].keys + kSaveKeys;
  }
  RunResult r = Drive(kOpenNotes, keys + "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int note = 41 + static_cast<int>(i);
    EXPECT_EQ(Select("SELECT coalesce(trim(\"ITEM\"), '') || ' ' || coalesce(trim(\"TEXT\"), '') || ' ' || \"QTY\" || ' ' || \"PRICE\" || ' ' || "
                     "\"VAT_RATE\" || ' ' || \"AMOUNT\" "
                     "FROM albara_ventas WHERE \"NUMBER\" = " + std::to_string(note)),
              Rows{cases[i].stored})
        << cases[i].what;
  }
}

// A note typed as a clerk types it: a quantity with thousands and one decimal, a price with
// more decimals than the column keeps (rounded to it), a line deleted and another inserted
// between two. The lines are stored as the grid shows them, numbered in order, each amount
// worked out from its own quantity and price.
TEST_F(MgRunTest, ANoteWhoseLinesAreDeletedAndInsertedIsStoredAsShown) {
  RunResult r = Drive(kOpenNotes, NoteHeader(39, "02/02/26", "000003") +
                                      NoteLine("ARR001", "Arroz", "1.000,5", "3,456", "4") +
                                      NoteLine("VIN075", "Vino", "6", "5,80", "21") +
                                      NoteLine("DET003", "Detergente", "2", "1,5", "21") + "KEY UP\nKEY UP\nKEY F8\nYES\n" +
                                      "KEY F9\n" + NoteLine("AGU015", "Agua", "24", "0,45", "10") + kSaveKeys + "KEY ESC\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("Anular Registro(s)? -> YES"), std::string::npos) << r.errors;
  EXPECT_EQ(NoteLines(39), (Rows{"1 20260202 000003 ARR001 Arroz 1000.50 3.46 4.00 3461.73 -",
                                 "2 20260202 000003 AGU015 Agua 24.00 0.45 10.00 10.80 -",
                                 "3 20260202 000003 DET003 Detergente 2.00 1.50 21.00 3.00 -"}));
}

// The payment schedule of hook slot 11 -----------------------------------------------------------------

// FacturaciÃ³n > Vencimientos de factura: the accept screen GAVTO (its process is slot 11) asks an
// invoice's number, series and the amount to split; confirmed, the schedule window of its
// WINDOWS$ runs over the payments file under the invoice's key. With no instalments stored, the
// dialog proposes them (first date, count, days between), the last taking the rounding's rest;
// confirmed, they are stored. Run again, the stored ones are shown, and kept as they were.
TEST_F(MgRunTest, AnInvoicesInstalmentsAreProposedAndStoredFromItsAcceptScreen) {
  const auto schedule = [&](const std::string& values, const std::string& dialog) {
    dir_.Write("work/in.txt", "AcceptRun GAVTO,01,64,10\n" + values + "\n" + dialog);
    dir_.Write("grid.script", "CLICK 3100\n");
    std::vector<std::string> args = Connection();
    args.insert(args.end(), {"/INPUT=in.txt", "/RUN:'ExpEval 1'"});
    return RunApp(args, dir_ / "grid.script");
  };
  const std::string instalments = "SELECT \"N_LINE\" || ' ' || \"DUE\" || ' ' || \"AMOUNT\" FROM vencimientos "
                                  "WHERE \"NUMBER\" = 7 AND \"SERIES\" = 'A26' ORDER BY \"N_LINE\"";
  RunResult r = schedule("'7','A26','100'", "'20260301','3','30','0'\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
  const Rows stored{"1 20260301 33.33", "2 20260331 33.33", "3 20260430 33.34"};
  EXPECT_EQ(Select(instalments), stored);
  // Another invoice's schedule is its own: the key is the number right-aligned and the series.
  r = schedule("'70','A26','50'", "'20260315','1','0','0'\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Select("SELECT count(*) FROM vencimientos WHERE \"NUMBER\" = 70"), Rows{"1"});
  // Run again on invoice 7: no dialog (its instalments are read), confirmed as shown.
  r = schedule("'7','A26','999'", "");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(Select(instalments), stored);
}

// Tab past the last instalment opens a new grid row that shows only its proposed date: confirmed,
// that row is no instalment (it has no amount) and is not stored. The stored rows keep the
// invoice's customer (read from the invoice), whether they were proposed or read and kept.
TEST_F(MgRunTest, AScheduleStoresOnlyRowsWithAnAmountAndKeepsTheInvoicesCustomer) {
  vntest::PgAdmin db(Database(), "WIN1252");
  db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"CUSTOMER\", \"BASE\", \"VAT\", \"TOTAL\") "
         "VALUES (8, 'A26', 0, '000004', 100, 21, 121), (8, 'A26', 1, '000004', 100, 21, 121)");
  const std::string instalments = "SELECT \"N_LINE\" || ' ' || \"DUE\" || ' ' || \"AMOUNT\" || ' ' || "
                                  "coalesce(trim(\"CUSTOMER\"), '-') FROM vencimientos WHERE \"NUMBER\" = 8 "
                                  "ORDER BY \"N_LINE\"";
  const struct {
    const char* what;
    const char* dialog;  // the proposing dialog's values; none when the stored rows are read
    const char* keys;    // in the grid before Ok
    Rows stored;
  } cases[] = {
      {"two proposed, a blank row after them", "'20260301','2','30','0'\n", "KEY DOWN\nKEY TAB\nKEY TAB\nKEY TAB\n",
       {"1 20260301 60.50 000004", "2 20260331 60.50 000004"}},
      {"the stored ones read, a blank row after them", "", "KEY DOWN\nKEY TAB\nKEY TAB\nKEY TAB\n",
       {"1 20260301 60.50 000004", "2 20260331 60.50 000004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("work/in.txt", std::string("AcceptRun GAVTO,01,64,10\n'8','A26','121'\n") + c.dialog);
    dir_.Write("grid.script", std::string(c.keys) + "CLICK 3100\n");
    std::vector<std::string> args = Connection();
    args.insert(args.end(), {"/INPUT=in.txt", "/RUN:'ExpEval 1'"});
    RunResult r = RunApp(args, dir_ / "grid.script");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 0u) << r.errors;
    EXPECT_EQ(Select(instalments), c.stored);
  }
}

// Users at the same time ---------------------------------------------------------------------------

// Two users confirm the same invoice's schedule at once (its two stored instalments read, a blank
// row opened after them) while a psql session holds those instalments' rows: both wait, then go
// on together once it lets go. Afterwards the invoice has its two instalments once, with its
// customer: none lost, none doubled; a user refused is told so in a box.
TEST_F(MgRunTest, TheSameScheduleConfirmedByTwoUsersAtOnceKeepsItsInstalmentsOnce) {
  vntest::PgAdmin db(Database(), "WIN1252");
  db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"CUSTOMER\", \"BASE\", \"VAT\", \"TOTAL\") "
         "VALUES (8, 'A26', NULL, '000004', 100, 21, 121)");
  db.Run("INSERT INTO vencimientos (\"NUMBER\", \"SERIES\", \"N_LINE\", \"DUE\", \"AMOUNT\", \"CUSTOMER\") VALUES "
         "(8, 'A26', 1, '20260301', 60.50, '000004'), (8, 'A26', 2, '20260331', 60.50, '000004')");
  const Rows stored{"1 20260301 60.50 000004", "2 20260331 60.50 000004"};
  const std::string instalments = "SELECT \"N_LINE\" || ' ' || \"DUE\" || ' ' || \"AMOUNT\" || ' ' || "
                                  "coalesce(trim(\"CUSTOMER\"), '-') FROM vencimientos WHERE \"NUMBER\" = 8 "
                                  "ORDER BY \"N_LINE\"";
  const auto start = [&](const std::string& who) {
    const std::string home = dir_ / who;
    std::filesystem::create_directories(home + "/work");
    std::ofstream(home + "/work/in.txt", std::ios::binary) << "AcceptRun GAVTO,01,64,10\n'8','A26','121'\n";
    std::ofstream(home + "/script.txt", std::ios::binary) << "KEY DOWN\nKEY TAB\nKEY TAB\nKEY TAB\nCLICK 3100\nOK\n";
    std::vector<std::string> args = Connection();
    args.insert(args.begin(), kExecutable);
    args.insert(args.end(), {"/INPUT=in.txt", "/RUN:'ExpEval 1'"});
    return vntest::StartHeadless(args, home, home + "/script.txt");
  };
  int lost = 0, doubled = 0, refused = 0;
  const auto tally = [&](const RunResult& a, const RunResult& b) {
    EXPECT_EQ(a.exitCode, 0) << a.errors;
    EXPECT_EQ(b.exitCode, 0) << b.errors;
    refused += static_cast<int>(Count(a.errors, "msgbox") + Count(b.errors, "msgbox"));
    const Rows now = Select(instalments);
    if (now.size() < stored.size()) ++lost;
    if (now.size() > stored.size()) ++doubled;
    EXPECT_EQ(now, stored) << a.errors << b.errors;
  };
  {
    vntest::PgAdmin holder(Database());
    holder.Run("BEGIN");
    holder.Run("SELECT * FROM vencimientos WHERE \"NUMBER\" = 8 FOR UPDATE");
    std::vector<vntest::StartedApp> runs;
    for (const char* who : {"first", "second"}) runs.push_back(start(who));
    const bool blocked = vntest::WaitSessionsBlocked(Database(), 2, 60000);
    holder.Run("COMMIT");
    const RunResult a = vntest::FinishHeadless(runs[0], 120000), b = vntest::FinishHeadless(runs[1], 120000);
    EXPECT_TRUE(blocked) << "both confirmations never waited together";
    tally(a, b);
  }
  // Then rounds of the two at once without the lock, however they fall.
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<vntest::StartedApp> runs;
    for (const char* who : {"a", "b"}) runs.push_back(start(who + std::to_string(round)));
    const RunResult a = vntest::FinishHeadless(runs[0], 120000), b = vntest::FinishHeadless(runs[1], 120000);
    tally(a, b);
  }
  std::printf("same schedule by two users, %d rounds (the first under a row lock): lost %d, doubled %d, refused %d\n",
              kRounds + 1, lost, doubled, refused);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
}

// Two users type the same new delivery note and save it while a psql session holds the notes'
// table against writes: both saves wait, then go on together once it lets go. The note is stored
// once; the second user is told the data changed (and asked before the typed note is dropped).
TEST_F(MgRunTest, TheSameNewNoteSavedByTwoUsersAtOnceIsStoredOnce) {
  const std::string script = NoteHeader(400, "09/02/26", "000001") + NoteLine("ARR001", "Arroz", "1", "3,20", "4") +
                             NoteLine("AZU001", "Azucar", "2", "1,35", "10") + kSaveKeys + "KEY ESC\nKEY ESC\nOK\nYES\n";
  vntest::PgAdmin holder(Database());
  holder.Run("BEGIN");
  holder.Run("LOCK TABLE albara_ventas IN EXCLUSIVE MODE");
  std::vector<vntest::StartedApp> runs;
  for (const char* who : {"first", "second"}) {
    const std::string home = dir_ / who;
    std::filesystem::create_directories(home + "/work");
    std::ofstream(home + "/script.txt", std::ios::binary) << script;
    std::vector<std::string> args = Connection();
    args.insert(args.begin(), kExecutable);
    args.push_back(kOpenNotes);
    runs.push_back(vntest::StartHeadless(args, home, home + "/script.txt"));
  }
  const bool blocked = vntest::WaitSessionsBlocked(Database(), 2, 60000);
  holder.Run("COMMIT");
  const RunResult a = vntest::FinishHeadless(runs[0], 120000), b = vntest::FinishHeadless(runs[1], 120000);
  ASSERT_TRUE(blocked) << "both saves never waited together";
  EXPECT_EQ(a.exitCode, 0) << a.errors;
  EXPECT_EQ(b.exitCode, 0) << b.errors;
  EXPECT_EQ(Count(a.errors + b.errors, "Datos Cambiados"), 1u) << a.errors << b.errors;
  const RunResult& saved = Count(a.errors, "Datos Cambiados") == 0 ? a : b;
  EXPECT_EQ(Count(saved.errors, "msgbox"), 0u) << saved.errors;
  EXPECT_EQ(NoteLines(400), (Rows{"1 20260209 000001 ARR001 Arroz 1.00 3.20 4.00 3.20 -",
                                  "2 20260209 000001 AZU001 Azucar 2.00 1.35 10.00 2.70 -"}));
}

// Pairs of users saving the same new delivery note at once, a few processes at a time. However
// the two saves of a pair fall, the note is stored once, its two lines numbered 1 and 2: the later
// save is refused as changed data, or its user found the note stored already (and typed the same
// lines over it). Never its lines twice, never the note lost with both users refused.
class MgConcurrentLongTest : public MgRunTest {};

TEST_F(MgConcurrentLongTest, TwentyPairsSavingTheSameNewNoteNeverStoreItTwice) {
  constexpr int kPairs = 20, kBatch = 6;
  const std::string leave = "KEY ESC\nKEY ESC\nOK\nYES\n";  // the refusal's OK, the loss asked on leaving
  int once = 0, refused = 0, doubled = 0, missing = 0, bothRefused = 0;
  for (int first = 0; first < kPairs; first += kBatch / 2) {
    std::vector<vntest::StartedApp> runs;
    for (int pair = first; pair < first + kBatch / 2 && pair < kPairs; ++pair) {
      const std::string script = NoteHeader(500 + pair, "10/02/26", "000001") +
                                 NoteLine("ARR001", "Arroz", "1", "3,20", "4") +
                                 NoteLine("AZU001", "Azucar", "2", "1,35", "10") + kSaveKeys + leave;
      for (const char* who : {"a", "b"}) {
        const std::string home = dir_ / (who + std::to_string(pair));
        std::filesystem::create_directories(home + "/work");
        std::ofstream(home + "/script.txt", std::ios::binary) << script;
        std::vector<std::string> args = Connection();
        args.insert(args.begin(), kExecutable);
        args.push_back(kOpenNotes);
        runs.push_back(vntest::StartHeadless(args, home, home + "/script.txt"));
      }
    }
    for (size_t i = 0; i < runs.size(); i += 2) {
      const RunResult a = vntest::FinishHeadless(runs[i], 120000), b = vntest::FinishHeadless(runs[i + 1], 120000);
      EXPECT_EQ(a.exitCode, 0) << a.errors;
      EXPECT_EQ(b.exitCode, 0) << b.errors;
      const int pairRefused = static_cast<int>(Count(a.errors, "Datos Cambiados") + Count(b.errors, "Datos Cambiados"));
      refused += pairRefused;
      if (pairRefused > 1) ++bothRefused;
    }
  }
  for (int pair = 0; pair < kPairs; ++pair) {
    const Rows lines = Select("SELECT \"N_LINE\" || ' ' || trim(\"CUSTOMER\") || ' ' || trim(\"ITEM\") FROM albara_ventas "
                              "WHERE \"NUMBER\" = " + std::to_string(500 + pair) + " ORDER BY \"N_LINE\"");
    if (lines == Rows{"1 000001 ARR001", "2 000001 AZU001"}) {
      ++once;
    } else if (lines.empty()) {
      ++missing;
    } else {
      ++doubled;
      std::string shown;
      for (const std::string& l : lines) shown += " [" + l + "]";
      std::printf("note %d:%s\n", 500 + pair, shown.c_str());
    }
  }
  std::printf("same new delivery note, %d pairs: stored once %d, refused %d, doubled or changed %d, not stored %d\n",
              kPairs, once, refused, doubled, missing);
  EXPECT_EQ(once, kPairs);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(bothRefused, 0);
}

// A clerk changes a delivery note (the first line's quantity) while the invoicing takes it, a psql
// session holding the note's rows locked until both wait behind it; each round puts one or the
// other first in the queue, on a note of its own (the only note of its day, the invoicing's
// period). Whatever the order: the note is invoiced once, the invoice holds the figures its note
// keeps, and the clerk's change is either stored before the invoice took the note or refused
// (told "Datos Cambiados"); never stored unseen by the invoice, never lost untold.
TEST_F(MgConcurrentLongTest, AClerkChangingANoteWhileItIsInvoicedNeverLeavesTheInvoiceStale) {
  constexpr int kRounds = 8;
  int changed = 0, refusedClerk = 0, invoiced = 0, leftByInvoicing = 0, lost = 0, doubled = 0, stale = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int note = 1 + round;
    const std::string day = "202601" + std::string(note < 10 ? "0" : "") + std::to_string(note);
    ASSERT_EQ(Select("SELECT count(DISTINCT \"NUMBER\") FROM albara_ventas WHERE \"DATE\" = '" + day + "'"), Rows{"1"});
    const Rows before = Select("SELECT \"QTY\" FROM albara_ventas WHERE \"NUMBER\" = " + std::to_string(note) +
                               " AND \"N_LINE\" = 1");
    ASSERT_EQ(before.size(), 1u);
    const std::string clerkHome = dir_ / ("clerk" + std::to_string(round));
    const std::string invoicingHome = dir_ / ("invoicing" + std::to_string(round));
    for (const std::string& home : {clerkHome, invoicingHome}) std::filesystem::create_directories(home + "/work");
    // From the date field: customer, then the first line's item, text and quantity; a refusal's
    // box acknowledged, then the window closed whatever was left in it.
    std::ofstream(clerkHome + "/script.txt", std::ios::binary)
        << "TEXT " << note << "\nKEY TAB\nKEY TAB\nKEY TAB\nKEY TAB\nKEY TAB\nTEXT 77\nKEY TAB\n" << kSaveKeys
        << "KEY ESC\nOK\nYES\nKEY ESC\nYES\nKEY ESC\n";
    std::ofstream(invoicingHome + "/work/in.txt", std::ios::binary)
        << "AcceptRun GAFAC;Facturar albaranes,01,78,20\n'" << day << "','" << day << "','A26','1','0',''\n";
    std::ofstream(invoicingHome + "/script.txt", std::ios::binary) << "OK\n";
    std::vector<std::string> clerkArgs = Connection(), invoicingArgs = Connection();
    clerkArgs.insert(clerkArgs.begin(), kExecutable);
    clerkArgs.push_back(kOpenNotes);
    invoicingArgs.insert(invoicingArgs.begin(), kExecutable);
    invoicingArgs.insert(invoicingArgs.end(), {"/INPUT=in.txt", "/RUN:'ExpEval 1'"});
    vntest::PgAdmin holder(Database());
    holder.Run("BEGIN");
    holder.Run("SELECT 1 FROM albara_ventas WHERE \"NUMBER\" = " + std::to_string(note) + " FOR UPDATE");
    const bool clerkFirst = round % 2 == 0;
    vntest::StartedApp clerk, invoicing;
    if (clerkFirst) clerk = vntest::StartHeadless(clerkArgs, clerkHome, clerkHome + "/script.txt");
    if (!clerkFirst) invoicing = vntest::StartHeadless(invoicingArgs, invoicingHome, invoicingHome + "/script.txt");
    const bool firstWaits = vntest::WaitSessionsBlocked(Database(), 1, 60000);
    if (clerkFirst) invoicing = vntest::StartHeadless(invoicingArgs, invoicingHome, invoicingHome + "/script.txt");
    if (!clerkFirst) clerk = vntest::StartHeadless(clerkArgs, clerkHome, clerkHome + "/script.txt");
    const bool bothWait = vntest::WaitSessionsBlocked(Database(), 2, 60000);
    holder.Run("COMMIT");
    const RunResult c = vntest::FinishHeadless(clerk, 120000), i = vntest::FinishHeadless(invoicing, 120000);
    EXPECT_TRUE(firstWaits && bothWait) << "round " << round << ": the two never waited together";
    EXPECT_EQ(c.exitCode, 0) << c.errors;
    EXPECT_EQ(i.exitCode, 0) << i.errors;
    const std::string n = std::to_string(note);
    const Rows qty = Select("SELECT \"QTY\" FROM albara_ventas WHERE \"NUMBER\" = " + n + " AND \"N_LINE\" = 1");
    const bool clerkRefused = Count(c.errors, "Datos Cambiados") > 0;
    const bool clerkStored = qty == Rows{"77.00"};
    if (clerkStored) ++changed;
    if (clerkRefused) ++refusedClerk;
    if (clerkStored == clerkRefused || (!clerkStored && qty != before)) ++lost;
    // The invoice lines that took the note, and the note's own figures as its rows now hold them.
    const Rows lines = Select("SELECT \"BASE\" || ' ' || \"VAT\" FROM facturas WHERE \"DELNOTE\" = " + n + " AND \"N_LINE\" > 0");
    const Rows marks = Select("SELECT DISTINCT coalesce(\"INVOICE\", 0) FROM albara_ventas WHERE \"NUMBER\" = " + n);
    if (lines.size() > 1) ++doubled;
    if (lines.empty()) {
      ++leftByInvoicing;
      if (marks != Rows{"0"}) ++stale;
    } else {
      ++invoiced;
      const Rows figures = Select("SELECT sum(\"AMOUNT\") || ' ' || sum(round(\"AMOUNT\" * \"VAT_RATE\" / 100, 2)) "
                                  "FROM albara_ventas WHERE \"NUMBER\" = " + n);
      if (lines.front() != figures.front() || marks.size() != 1 || marks.front() == "0") {
        ++stale;
        std::printf("round %d (%s first): invoice line %s, note %s, marks %zu\n", round, clerkFirst ? "clerk" : "invoicing",
                    lines.front().c_str(), figures.front().c_str(), marks.size());
      }
    }
  }
  std::printf("clerk changing a note being invoiced, %d rounds under a row lock: change stored %d, clerk refused %d, "
              "invoiced %d, left by the invoicing %d; lost %d, doubled %d, invoice stale %d\n",
              kRounds, changed, refusedClerk, invoiced, leftByInvoicing, lost, doubled, stale);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(stale, 0);
}

// In a terminal -------------------------------------------------------------------------------------

// The real program in a terminal of 80 by 24, started as a user starts it (as scripts/demo
// management does, without a run command): the main window and its menu bar come first.
class MgTerminalTest : public vntest::ProgramTerminalTest<MgRunTest> {
 protected:
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
         "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
  // Each value typed into the current field, then Tab.
  void Fill(const std::vector<std::string>& values) {
    for (const std::string& v : values) {
      Type(v);
      Keys({"Tab"});
    }
  }
  // Ficheros > Salir, answered Yes: the program ends with 0.
  void Leave() {
    Keys({"M-f"});
    ASSERT_TRUE(WaitFor("Salir")) << Pane();
    Keys({"s"});
    ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  }
};

TEST_F(MgTerminalTest, AClerkEntersADeliveryNoteOfThreeLinesFromTheMenu) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n  Listados  Transferencias  Ayuda")) << Pane();
  ExpectPane("management_run", "main");
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  ExpectPane("management_run", "billing_menu");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Importe")) << Pane();
  Fill({"31", "02/02/26", "000003"});
  ASSERT_TRUE(WaitFor("Supermercados Sol de Levante")) << Pane();
  Fill({"ARR001", "Arroz bomba 1 kg", "10", "3,20", "4"});
  Fill({"VIN075", "Vino Utiel 75 cl", "6", "5,80", "21"});
  Fill({"DET003", "Detergente 3 kg", "2,5", "1.234,56", "21"});
  ASSERT_TRUE(WaitFor("4 / 4")) << Pane();
  ExpectPane("management_run", "note_typed");
  Keys({"C-g"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  // Saved, the window waits for the next note: the one just saved opens again by its number.
  Fill({"31"});
  ASSERT_TRUE(WaitFor("3.086,40")) << Pane();
  ExpectPane("management_run", "note_reopened");
  // Esc empties the window for a new note; Esc again closes it.
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Importe")) << Pane();
  ASSERT_NO_FATAL_FAILURE(Leave());
  EXPECT_EQ(NoteLines(31), (Rows{"1 20260202 000003 ARR001 Arroz bomba 1 kg 10.00 3.20 4.00 32.00 -",
                                 "2 20260202 000003 VIN075 Vino Utiel 75 cl 6.00 5.80 21.00 34.80 -",
                                 "3 20260202 000003 DET003 Detergente 3 kg 2.50 1234.56 21.00 3086.40 -"}));
}

// A clerk types only the item and the quantity of each line: the item's description, price and
// VAT rate appear in the line as the item is left, and the amount as the quantity is.
TEST_F(MgTerminalTest, AClerkTypesOnlyTheItemAndQuantityAndTheLineIsFilled) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n")) << Pane();
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Importe")) << Pane();
  Fill({"36", "02/02/26", "000003"});
  ASSERT_TRUE(WaitFor("Supermercados Sol de Levante")) << Pane();
  Fill({"ARR001"});
  ASSERT_TRUE(WaitFor("Arroz bomba 1 kg")) << Pane();
  Keys({"Tab"});
  Fill({"10"});
  Keys({"Tab", "Tab"});
  Fill({"VIN075"});
  ASSERT_TRUE(WaitFor("Vino Utiel 75 cl")) << Pane();
  Keys({"Tab"});
  Fill({"6"});
  Keys({"Tab", "Tab"});
  ASSERT_TRUE(WaitFor("3 / 3")) << Pane();
  ExpectPane("management_run", "note_filled");
  Keys({"C-g"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Importe")) << Pane();
  ASSERT_NO_FATAL_FAILURE(Leave());
  EXPECT_EQ(NoteLines(36), (Rows{"1 20260202 000003 ARR001 Arroz bomba 1 kg 10.00 3.20 4.00 32.00 -",
                                 "2 20260202 000003 VIN075 Vino Utiel 75 cl 6.00 5.80 21.00 34.80 -"}));
}

// A note already invoiced opens in a terminal for consultation only, as its status line says; a
// quantity typed over and saved is refused in a box, and the note stays as it was stored.
TEST_F(MgTerminalTest, AClerkOpensAnInvoicedNoteAndHisChangeIsRefused) {
  vntest::PgAdmin(Database()).Run("UPDATE albara_ventas SET \"INVOICE\" = 3, \"INV_SERIES\" = 'A26' WHERE \"NUMBER\" = 2");
  const Rows before = NoteLines(2);
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n")) << Pane();
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Importe")) << Pane();
  Fill({"2"});
  ASSERT_TRUE(WaitFor("Solo Consulta")) << Pane();
  ExpectPane("management_run", "note_invoiced");
  Keys({"Tab", "Tab", "Tab", "Tab"});
  Fill({"9"});
  Keys({"C-g"});
  ASSERT_TRUE(WaitFor("Grabaci\xC3\xB3n canceleda")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Grabaci\xC3\xB3n canceleda")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Importe")) << Pane();
  ASSERT_NO_FATAL_FAILURE(Leave());
  EXPECT_EQ(NoteLines(2), before);
}

// An invoice as the invoicing stores it (its header with the totals, its lines) shown by
// FacturaciÃ³n > Facturas: the header's fields and totals under the lines, each line's base in
// the grid, for consultation only.
TEST_F(MgTerminalTest, AClerkLooksUpAnInvoiceWithItsLinesAndTotals) {
  {
    vntest::PgAdmin db(Database(), "WIN1252");
    db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"NAME\", \"BASE\", \"VAT\", "
           "\"TOTAL\") VALUES (1, 'A26', NULL, '20260131', '000005', 'Cafeter\xED" "a El Cruce', 1396.70, 145.57, 1542.27)");
    db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"DELNOTE\", \"TEXT\", \"QTY\", "
           "\"PRICE\", \"VAT_RATE\", \"BASE\", \"VAT\", \"TOTAL\") VALUES "
           "(1, 'A26', 1, '20260131', '000005', 2, 'Aceite de oliva 5 l', 5, 29.90, 10, 149.50, 14.95, 164.45), "
           "(1, 'A26', 2, '20260131', '000005', 14, 'Detergente 3 kg', 140, 8.91, 10, 1247.20, 130.62, 1377.82)");
  }
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n")) << Pane();
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("Total factura")) << Pane();
  Fill({"1", "A26"});
  ASSERT_TRUE(WaitFor("1.542,27")) << Pane();
  ExpectPane("management_run", "invoice_shown");
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Total factura")) << Pane();
  ASSERT_NO_FATAL_FAILURE(Leave());
  // Looked at, nothing of it changed.
  EXPECT_EQ(Select("SELECT count(*) || ' ' || sum(\"BASE\") FROM facturas"), Rows{"3 2793.40"});
}

// January invoiced from the menu (Facturación > Facturar albaranes): the run's end is told in a
// box that says it went well. Then invoice 1 looked up in Facturación > Facturas: the invoicing's
// own header fills the header fields and the totals, and the grid holds the invoice's lines (one
// per note), none of them the header.
TEST_F(MgTerminalTest, AnInvoiceMadeFromTheMenuShowsItsHeaderAndTotals) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n")) << Pane();
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("Primer n\xC3\xBAmero")) << Pane();
  for (const char* v : {"20260101", "20260131", "A26", "1", "0"}) {
    Type(v);
    Keys({"Enter"});
  }
  ASSERT_TRUE(WaitFor("Proceso Completado Satisfactoriamente")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Proceso Completado")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Primer n\xC3\xBAmero")) << Pane();
  const Rows header = Select("SELECT to_char(\"TOTAL\", 'FM999G990D00') FROM facturas WHERE \"NUMBER\" = 1 AND "
                             "COALESCE(\"N_LINE\", 0) = 0");
  ASSERT_EQ(header.size(), 1u);
  const Rows lines = Select("SELECT count(*) FROM facturas WHERE \"NUMBER\" = 1 AND \"N_LINE\" > 0");
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(WaitFor("Total factura")) << Pane();
  Fill({"1", "A26"});
  ASSERT_TRUE(WaitFor("Solo Consulta")) << Pane();
  const std::string pane = SettledPane();
  EXPECT_NE(pane.find("Fecha  31-01-26"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Cliente   000001   Ultramarinos Hermanos Vidal"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Total factura"), std::string::npos) << pane;
  std::string total = header.front();
  std::replace(total.begin(), total.end(), '.', ',');
  EXPECT_NE(pane.find("Total factura                 " + total), std::string::npos) << total << "\n" << pane;
  EXPECT_NE(pane.find(" 1 / " + lines.front() + " "), std::string::npos) << pane;
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Total factura")) << Pane();
  ASSERT_NO_FATAL_FAILURE(Leave());
}

}  // namespace
