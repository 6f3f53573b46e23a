// The invoicing screen of the sample application (GAFAC code 01) run by the built program on the
// demo company, its values given as a user's recorded input: every January note accepted, the
// notes of three days asked one by one, and a header the server refuses half-way. Figures are
// checked with the test's own SELECTs against the notes' lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs/management/mgdemo.h"
#include "support/apprun.h"
#include "support/pgtest.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/management/management";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/management";
using Rows = std::vector<std::string>;

// Each invoice header: number, series, customer, base, VAT, total.
constexpr char kHeaders[] =
    "SELECT \"NUMBER\", trim(\"SERIES\"), trim(\"CUSTOMER\"), \"BASE\", \"VAT\", \"TOTAL\" FROM facturas "
    "WHERE COALESCE(\"N_LINE\", 0) = 0 ORDER BY 1";
// The same figures from the delivery notes' lines marked with each invoice, each line's VAT in
// cents.
constexpr char kFromNotes[] =
    "SELECT \"INVOICE\", trim(\"INV_SERIES\"), trim(min(\"CUSTOMER\")), sum(\"AMOUNT\"), "
    "sum(round(\"AMOUNT\" * \"VAT_RATE\" / 100, 2)), sum(\"AMOUNT\" + round(\"AMOUNT\" * \"VAT_RATE\" / 100, 2)) "
    "FROM albara_ventas WHERE COALESCE(\"INVOICE\", 0) <> 0 GROUP BY 1, 2 ORDER BY 1";
constexpr char kRegistry[] =
    "SELECT \"NUMBER\", trim(\"SERIES\"), trim(\"CUSTOMER\"), \"BASE\", \"VAT\", \"TOTAL\" FROM registro ORDER BY 1";

class MgInvoiceAppTest : public vntest::AppRunTest {
 protected:
  MgInvoiceAppTest() : AppRunTest(kExecutable) {}
  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    vntest::MgDemoCompanyMake(dir_, host_, Database());
  }
  void TearDown() override { vntest::PgAdmin::DropDatabase(Database()); }
  static std::string Database() { return "vn_mginvapp_" + std::to_string(getpid()); }

  // The invoicing screen with these values (from, to, series, first number, ask), its answers
  // to message boxes and clicks in the script.
  vntest::AppRunResult Invoice(const std::string& values, const std::string& script = "") {
    dir_.Write("work/in.txt", "AcceptRun GAFAC;Facturar albaranes,01,78,20\n" + values + "\n");
    std::string path;
    if (!script.empty()) {
      dir_.Write("script.txt", script);
      path = dir_ / "script.txt";
    }
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                  path);
  }
  static vntest::PgAdmin Db() { return vntest::PgAdmin(Database(), "WIN1252"); }
};

TEST_F(MgInvoiceAppTest, EveryNoteOfTheMonthAcceptedGivesAnInvoicePerCustomerWithItsNotesTotals) {
  // Invoice 2 of the series exists: the numbers pass it.
  Db().Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"CUSTOMER\", \"BASE\", \"VAT\", \"TOTAL\") "
           "VALUES (2, 'A26', 1, '000099', 1, 0, 1)");
  vntest::AppRunResult r = Invoice("'20260101','20260131','A26','1','0',''", "OK\n");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // The run's end is told in one box, which says that it went well.
  EXPECT_EQ(vntest::Count(r.errors, "msgbox"), 1u) << r.errors;
  EXPECT_EQ(vntest::Count(r.errors, "Proceso Completado Satisfactoriamente -> OK"), 1u) << r.errors;
  vntest::PgAdmin db = Db();
  EXPECT_EQ(db.One("SELECT count(*) FROM albara_ventas WHERE COALESCE(\"INVOICE\", 0) = 0"), "0");
  const Rows headers = db.Rows(kHeaders);
  ASSERT_EQ(headers.size(), 10u);
  EXPECT_EQ(headers.front().substr(0, 6), "1|A26|");
  EXPECT_EQ(headers[1].substr(0, 6), "3|A26|");
  EXPECT_EQ(headers.back().substr(0, 7), "11|A26|");
  EXPECT_EQ(headers, db.Rows(kFromNotes));
  EXPECT_EQ(db.Rows(kRegistry), headers);
  // Each header is stored with a blank line number, as the invoices' document window reads it.
  EXPECT_EQ(db.One("SELECT count(*) FROM facturas WHERE \"N_LINE\" IS NULL"), "10");
  EXPECT_EQ(db.One("SELECT count(*) FROM vencimientos"), "10");
  // Every invoice line is one delivery note, with the note's base.
  EXPECT_EQ(db.One("SELECT count(*) FROM facturas WHERE \"N_LINE\" > 0 AND \"CUSTOMER\" <> '000099'"), "30");
}

// Asked: the notes of 1 to 3 January come one by one, by customer: note 3 (000002) skipped,
// note 2 (000005) confirmed, note 1 (000008) cancelled. Only 000005's invoice is written.
TEST_F(MgInvoiceAppTest, AskedNotesAreSkippedConfirmedOrCancelled) {
  vntest::AppRunResult r = Invoice("'20260101','20260103','A26','1','1',''",
                                   "WAIT\nCLICK 3001\nWAIT\nCLICK 3002\nWAIT\nCLICK 3000\nOK\n");
  EXPECT_NE(r.errors.find("Cancelado por el usuario"), std::string::npos) << r.errors;
  vntest::PgAdmin db = Db();
  EXPECT_EQ(db.Rows("SELECT DISTINCT \"NUMBER\", COALESCE(\"INVOICE\", 0) FROM albara_ventas WHERE \"NUMBER\" <= 3 "
                    "ORDER BY 1"),
            Rows({"1|0", "2|1", "3|0"}));
  EXPECT_EQ(db.Rows(kHeaders), db.Rows(kFromNotes));
  EXPECT_EQ(db.One("SELECT count(*) FROM registro"), "1");
}

// The server refuses the header of 000005's invoice: the run stops there; the invoices of the
// customers before it stay, nothing of 000005's is left and its notes are not marked.
TEST_F(MgInvoiceAppTest, AHeaderRefusedHalfWayLeavesNothingOfItsInvoice) {
  Db().Run("ALTER TABLE facturas ADD CONSTRAINT no_header_000005 CHECK (COALESCE(\"N_LINE\", 0) > 0 OR "
           "\"CUSTOMER\" <> '000005')");
  vntest::AppRunResult r = Invoice("'20260101','20260131','A26','1','0',''", "OK\n");
  EXPECT_NE(r.errors.find("msgbox"), std::string::npos) << r.errors;
  vntest::PgAdmin db = Db();
  EXPECT_EQ(db.Rows("SELECT DISTINCT trim(\"CUSTOMER\") FROM facturas ORDER BY 1"), Rows({"000001", "000002", "000003", "000004"}));
  EXPECT_EQ(db.One("SELECT count(*) FROM albara_ventas WHERE \"CUSTOMER\" = '000005' AND "
                   "COALESCE(\"INVOICE\", 0) <> 0"),
            "0");
  EXPECT_EQ(db.Rows(kHeaders), db.Rows(kFromNotes));
  EXPECT_EQ(db.One("SELECT count(*) FROM registro"), "4");
}

}  // namespace
