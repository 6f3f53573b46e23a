// The management program end to end: the built executable started headless on its sample
// application against the private server, on a demo company made as `scripts/demo management`
// makes it (the company creation with the application's dictionary, then its seed). Each run's
// exit status, the message boxes it wrote to standard error, the files it left and the rows the
// test SELECTs afterwards are what is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"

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
    vntest::PgAdmin::DropDatabase(Database());
    // The company list a last creation left in the data folder would refuse the name.
    std::filesystem::remove(dir_ / "data/APCOLIST.DAT");
    RunResult made = vntest::RunHeadless({std::string(VN_BINARY_DIR) + "/programs/appcontrol/appcontrol",
                                          "/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                          "/DPATH=" + kApp},
                                         dir_);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    RunResult seeded = vntest::RunHeadless(
        {std::string(VN_SOURCE_DIR) + "/scripts/demo-seed", host_, Database(), kApp + "/GASEED.SQL"}, dir_);
    ASSERT_EQ(seeded.exitCode, 0) << seeded.errors;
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
  // Ayuda > Acerca de (entry 24, after the ten of Ficheros, the four of Facturación, the one of
  // Listados, the eight of Transferencias and Ayuda), then Ficheros > Salir (entry 9): no to the
  // exit question keeps the program running, yes ends it.
  dir_.Write("menu.script", "MENU 1524\nOK\nMENU 1509\nNO\nMENU 1509\nYES\n");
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

}  // namespace
