// The invoices of the sample application printed through its report definition (GALIST.PPN
// code 1, layout GAFACTURA.PDC) by the built program on the demo company, after the invoicing run
// has made them: a PDF document read back as text, one page per invoice, each with its number,
// customer, tax id and totals, checked against the test's own SELECTs over the delivery notes
// the invoicing marked. Then a clerk does the whole day in a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "programs/management/mgdemo.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kExecutable = std::string(VN_BINARY_DIR) + "/programs/management/management";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/management";
using Rows = std::vector<std::string>;

// An amount as SQL gives it ("1234.5", "-3.20") in the printed form: "1.234,50".
std::string Printed(const std::string& sql) {
  const bool negative = !sql.empty() && sql[0] == '-';
  std::string digits = negative ? sql.substr(1) : sql;
  size_t dot = digits.find('.');
  std::string whole = dot == std::string::npos ? digits : digits.substr(0, dot);
  std::string cents = dot == std::string::npos ? "" : digits.substr(dot + 1);
  cents = (cents + "00").substr(0, 2);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i != 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  return (negative ? "-" : "") + grouped + "," + cents;
}

// What one printed page says about its invoice.
struct PrintedInvoice {
  std::string number, series, customer, name, taxId, base, vat, total;
  int lines = 0;
};

// The pages of pdftotext's layout text (pages end with a form feed), read back into invoices.
std::vector<PrintedInvoice> ReadInvoices(const std::string& text) {
  std::vector<PrintedInvoice> out;
  const std::regex header(R"(^FACTURA\s+(\d+)\s+Serie\s+(\S+)\s+Fecha\s+\d\d/\d\d/\d{4}\s*$)");
  const std::regex customer(R"(^Cliente\s+(\S+)\s+(.*\S)\s+NIF\s+(\S+)\s*$)");
  const std::regex line(R"(^\s*\d+\s+Albar\S+\s+\d+\s+.*$)");
  const std::regex total(R"(^\s*(Base imponible|IVA|TOTAL FACTURA)\s+([-\d.,]+)\s*$)");
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\f', from);
    const std::string page = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + 1;
    PrintedInvoice inv;
    bool any = false;
    size_t at = 0;
    while (at < page.size()) {
      size_t nl = page.find('\n', at);
      const std::string row = page.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? page.size() : nl + 1;
      std::smatch m;
      if (std::regex_match(row, m, header)) {
        inv.number = m[1];
        inv.series = m[2];
        any = true;
      } else if (std::regex_match(row, m, customer)) {
        inv.customer = m[1];
        inv.name = m[2];
        inv.taxId = m[3];
      } else if (std::regex_match(row, m, line)) {
        ++inv.lines;
      } else if (std::regex_match(row, m, total)) {
        (m[1] == "Base imponible" ? inv.base : m[1] == "IVA" ? inv.vat : inv.total) = m[2];
      }
    }
    // A page that goes on with the invoice of the page before (its header printed again) adds
    // its lines and totals to it.
    if (any && !out.empty() && out.back().number == inv.number && out.back().series == inv.series) {
      PrintedInvoice& last = out.back();
      last.lines += inv.lines;
      for (auto [to, from] : {std::pair{&last.base, &inv.base}, {&last.vat, &inv.vat}, {&last.total, &inv.total}}) {
        if (!from->empty()) *to = *from;
      }
    } else if (any) {
      out.push_back(inv);
    }
  }
  return out;
}

class InvoicePrintTest : public vntest::AppRunTest {
 protected:
  InvoicePrintTest() : AppRunTest(kExecutable) {}
  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    vntest::MgDemoCompanyMake(dir_, host_, Database());
  }
  void TearDown() override { vntest::PgAdmin::DropDatabase(Database()); }
  static std::string Database() { return "vn_mgprint_" + std::to_string(getpid()); }
  static vntest::PgAdmin Db() { return vntest::PgAdmin(Database(), "WIN1252"); }

  // One replayed command file: its first line the command, the others the answers.
  vntest::AppRunResult Replay(const std::string& lines, const std::string& script = "") {
    dir_.Write("work/in.txt", lines);
    std::string path;
    if (!script.empty()) {
      dir_.Write("script.txt", script);
      path = dir_ / "script.txt";
    }
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                  path);
  }
  // The text of a PDF document, laid out as printed, in the single-byte letters of the names.
  std::string PdfText(const std::string& path) {
    std::string text;
    int code = -1;
    EXPECT_EQ(plat::ProcRunCapture({"pdftotext", "-layout", "-enc", "Latin1", path, "-"}, text, &code), 0);
    EXPECT_EQ(code, 0);
    return text;
  }
  // Invoice n of series A26 as the test works it out from the notes it was made of: number,
  // series, customer, the customer's name and tax id, base, VAT, total and its count of notes.
  static PrintedInvoice Expected(int n) {
    vntest::PgAdmin db = Db();
    const std::string where = " WHERE \"INVOICE\" = " + std::to_string(n) + " AND \"INV_SERIES\" = 'A26'";
    PrintedInvoice inv;
    inv.number = std::to_string(n);
    inv.series = "A26";
    inv.customer = db.One("SELECT DISTINCT trim(\"CUSTOMER\") FROM albara_ventas" + where);
    inv.name = db.One("SELECT trim(\"NAME\") FROM clientes WHERE \"CODE\" = '" + inv.customer + "'");
    inv.taxId = db.One("SELECT trim(\"TAXID\") FROM clientes WHERE \"CODE\" = '" + inv.customer + "'");
    inv.base = Printed(db.One("SELECT sum(\"AMOUNT\") FROM albara_ventas" + where));
    inv.vat = Printed(db.One("SELECT sum(round(\"AMOUNT\" * \"VAT_RATE\" / 100, 2)) FROM albara_ventas" + where));
    inv.total = Printed(
        db.One("SELECT sum(\"AMOUNT\" + round(\"AMOUNT\" * \"VAT_RATE\" / 100, 2)) FROM albara_ventas" + where));
    inv.lines = std::stoi(db.One("SELECT count(DISTINCT \"NUMBER\") FROM albara_ventas" + where));
    return inv;
  }
  static void ExpectSame(const PrintedInvoice& got, const PrintedInvoice& want) {
    SCOPED_TRACE("invoice " + want.number);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.series, want.series);
    EXPECT_EQ(got.customer, want.customer);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.taxId, want.taxId);
    EXPECT_EQ(got.base, want.base);
    EXPECT_EQ(got.vat, want.vat);
    EXPECT_EQ(got.total, want.total);
    EXPECT_EQ(got.lines, want.lines);
  }
};

TEST(InvoicePrintAmounts, SqlAmountsReadAsPrinted) {
  const struct {
    const char* sql;
    const char* printed;
  } cases[] = {{"0", "0,00"}, {"3.2", "3,20"}, {"1234.56", "1.234,56"}, {"1234567.8", "1.234.567,80"},
               {"-45.10", "-45,10"}, {"100", "100,00"}};
  for (const auto& c : cases) EXPECT_EQ(Printed(c.sql), c.printed) << c.sql;
}

// January invoiced, then invoices 1 and 2 printed to a PDF document: two pages, each invoice's
// figures those of its notes; invoice 3, outside the range, is not printed. The limits dialog
// comes back after the report; a range that selects nothing ends the run.
TEST_F(InvoicePrintTest, TwoInvoicesPrintedToPdfShowTheirCustomersAndTheirNotesTotals) {
  vntest::AppRunResult run = Replay("AcceptRun GAFAC;Facturar albaranes,01,78,20\n'20260101','20260131','A26','1','0',''\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_EQ(Db().One("SELECT count(*) FROM registro"), "10");
  vntest::AppRunResult printed =
      Replay("Report GALIST.PPN,1\n'1','2','A26'\nFACTURAS.PDF\n'2','1','A26'\n", "OK\n");
  EXPECT_EQ(printed.exitCode, 0) << printed.errors;
  // Told once; the limits asked again find the replay out of lines.
  EXPECT_EQ(vntest::Count(printed.errors, "No hay datos"), 1u) << printed.errors;
  const std::string document = vntest::ReadFile(Work("FACTURAS.PDF"));
  ASSERT_EQ(document.rfind("%PDF", 0), 0u) << document.substr(0, 16) << printed.errors;
  const std::string text = PdfText(Work("FACTURAS.PDF"));
  const std::vector<PrintedInvoice> invoices = ReadInvoices(text);
  ASSERT_EQ(invoices.size(), 2u) << text;
  ExpectSame(invoices[0], Expected(1));
  ExpectSame(invoices[1], Expected(2));
  EXPECT_NE(invoices[0].customer, invoices[1].customer);
}

// Limits that select no invoice line print nothing and end quietly with "No hay datos": numbers
// past the last invoice, a series that has none, a series holding a quote (compared as a value,
// never taken into the server's text), and a range whose first number is above its last.
TEST_F(InvoicePrintTest, LimitsThatSelectNoInvoicePrintNothing) {
  vntest::AppRunResult run = Replay("AcceptRun GAFAC;Facturar albaranes,01,78,20\n'20260101','20260131','A26','1','0',''\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const char* cases[] = {"'11','20','A26'", "'1','10','B26'", "'1','10',\"A'6\"", "'3','2','A26'"};
  for (const char* limits : cases) {
    SCOPED_TRACE(limits);
    std::filesystem::remove(Work("NADA.PDF"));
    // No device line: limits asked again after the box must not take one for their values.
    vntest::AppRunResult printed = Replay("Report GALIST.PPN,1\n" + std::string(limits) + "\n", "OK\n");
    EXPECT_EQ(printed.exitCode, 0) << printed.errors;
    EXPECT_EQ(vntest::Count(printed.errors, "msgbox"), vntest::Count(printed.errors, "No hay datos")) << printed.errors;
    EXPECT_GE(vntest::Count(printed.errors, "No hay datos"), 1u) << printed.errors;
    EXPECT_FALSE(std::filesystem::exists(Work("NADA.PDF")));
  }
}

// An invoice of seventy lines runs over two pages: every line is printed once, and the totals
// under the last one are those of all its lines.
TEST_F(InvoicePrintTest, AnInvoiceLongerThanAPageKeepsEveryLineAndItsTotals) {
  vntest::PgAdmin db = Db();
  db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"BASE\", \"VAT\", \"TOTAL\") "
         "VALUES (50, 'A26', NULL, '20260131', '000004', 0, 0, 0)");
  db.Run("INSERT INTO facturas (\"NUMBER\", \"SERIES\", \"N_LINE\", \"DATE\", \"CUSTOMER\", \"DELNOTE\", \"TEXT\", "
         "\"QTY\", \"PRICE\", \"BASE\", \"VAT\", \"TOTAL\") SELECT 50, 'A26', i, '20260131', '000004', 100 + i, "
         "'Albar\xE1n ' || (100 + i), 1, 10 + i * 1.5, 10 + i * 1.5, round((10 + i * 1.5) * 0.21, 2), "
         "10 + i * 1.5 + round((10 + i * 1.5) * 0.21, 2) FROM generate_series(1, 70) i");
  vntest::AppRunResult printed = Replay("Report GALIST.PPN,1\n'50','50','A26'\nLARGA.PDF\n'2','1','A26'\n", "OK\nOK\n");
  EXPECT_EQ(printed.exitCode, 0) << printed.errors;
  const std::string text = PdfText(Work("LARGA.PDF"));
  EXPECT_EQ(vntest::Count(text, "FACTURA     50 Serie A26"), 2u) << text;
  const std::vector<PrintedInvoice> invoices = ReadInvoices(text);
  ASSERT_EQ(invoices.size(), 1u) << text;
  EXPECT_EQ(invoices[0].lines, 70) << text;
  EXPECT_EQ(invoices[0].name, db.One("SELECT trim(\"NAME\") FROM clientes WHERE \"CODE\" = '000004'"));
  const std::string lines = " FROM facturas WHERE \"NUMBER\" = 50 AND \"N_LINE\" > 0";
  EXPECT_EQ(invoices[0].base, Printed(db.One("SELECT sum(\"BASE\")" + lines)));
  EXPECT_EQ(invoices[0].vat, Printed(db.One("SELECT sum(\"VAT\")" + lines)));
  EXPECT_EQ(invoices[0].total, Printed(db.One("SELECT sum(\"TOTAL\")" + lines)));
  // Each line once, in order.
  size_t from = 0;
  for (int n = 101; n <= 170; ++n) {
    const size_t at = text.find("Albar\xE1n " + std::to_string(n), from);
    ASSERT_NE(at, std::string::npos) << n << text;
    from = at + 1;
  }
  EXPECT_EQ(vntest::Count(text, "Albar\xE1n 1"), 70u);
}

// The clerk's day in a terminal of 80 by 24, started as `scripts/demo management` starts the
// program: a delivery note of three lines typed from Facturación > Albaranes, the notes of
// February invoiced from Facturación > Facturar albaranes without asking, and the invoice printed
// from Listados > Imprimir facturas to a PDF document saved where the clerk types. The document
// read back holds the invoice of the note, its customer and its totals as the server sums them.
class InvoiceDayTerminalTest : public vntest::ProgramTerminalTest<InvoicePrintTest> {
 protected:
  void SetUp() override {
    ProgramTerminalTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.MakeDir("tmp");
    dir_.MakeDir("informes");
  }
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("management_print", name); }
  // A window that may cover the main window's caption (the accept screens) and may show the test
  // folder's random name, which is compared as a name of its length.
  void ExpectScreen(const std::string& name) {
    std::string pane = SettledPane();
    const size_t lineEnd = pane.find('\n');
    if (const size_t bar = pane.find('|'); bar < lineEnd) {
      pane.replace(0, lineEnd, pane.substr(0, bar + 1) + " <date, company and folder>");
    }
    const std::string folder = dir_.path();
    std::string shown = "/tmp/<test-folder>";
    shown.resize(folder.size(), '-');
    for (size_t at = pane.find(folder); at != std::string::npos; at = pane.find(folder, at + 1)) {
      pane.replace(at, folder.size(), shown);
    }
    EXPECT_EQ(pane, vntest::PaneFixture("management_print", name + ".txt", pane)) << name;
  }
  // Each value typed into the current field, then the key that leaves it.
  void Fill(const std::vector<std::string>& values, const char* key = "Tab") {
    for (const std::string& v : values) {
      Type(v);
      Keys({key});
    }
  }
  // Each key once the window has taken the one before.
  void Settled(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      Keys({key});
      SettledPane();
    }
  }
};

TEST_F(InvoiceDayTerminalTest, AClerkEntersANoteInvoicesItAndPrintsTheInvoiceToPdf) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " TMPDIR=" + (dir_ / "tmp") + " " + kExecutable + " /HOST=" + host_ + " \"/DATABASE='" +
       Database() + "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Facturaci\xC3\xB3n  Listados  Transferencias  Ayuda")) << Pane();
  // The note: Facturación > Albaranes.
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Importe")) << Pane();
  Fill({"31", "02/02/26", "000003"});
  ASSERT_TRUE(WaitFor("Supermercados Sol de Levante")) << Pane();
  Fill({"ARR001", "Arroz bomba 1 kg", "10", "3,20", "4"});
  Fill({"VIN075", "Vino Utiel 75 cl", "6", "5,80", "21"});
  Fill({"DET003", "Detergente 3 kg", "2,5", "1.234,56", "21"});
  ASSERT_TRUE(WaitFor("4 / 4")) << Pane();
  ExpectPane("note_typed");
  Keys({"C-g"});
  ASSERT_TRUE(WaitFor("0 / 0")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Importe")) << Pane();
  vntest::PgAdmin db = Db();
  ASSERT_EQ(db.One("SELECT count(*) FROM albara_ventas WHERE \"NUMBER\" = 31"), "3");
  // The invoicing of February: Facturación > Facturar albaranes, every note accepted.
  Keys({"M-a"});
  ASSERT_TRUE(WaitFor("Facturar albaranes")) << Pane();
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("Preguntar")) << Pane();
  Fill({"20260201", "20260228", "A26", "1", "0"}, "Enter");
  for (int i = 0; i < 250 && db.One("SELECT count(*) FROM registro") == "0"; ++i) usleep(20000);
  ASSERT_EQ(db.One("SELECT count(*) FROM registro"), "1") << Pane();
  // Its end is told in a box over the invoicing screen, which stays open for another run.
  ASSERT_TRUE(WaitFor("Proceso Completado Satisfactoriamente")) << Pane();
  ExpectScreen("invoiced");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Proceso Completado")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Preguntar")) << Pane();
  // The invoice printed: Listados > Imprimir facturas, the proposed range, then PDF without
  // showing it (the eighth device; Tab walks the page fields to "Mostrar", which becomes N).
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Imprimir facturas")) << Pane();
  ExpectPane("lists_menu");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Hasta factura")) << Pane();
  ExpectPane("print_limits");
  Keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Mostrar")) << Pane();
  Settled({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Tab", "Tab", "Tab", "Tab", "BSpace"});
  Type("N");
  ExpectPane("device");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Guardar como")) << Pane();
  Type("../informes/factura 1");
  ExpectScreen("save_as");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("Guardar como")) << Pane();
  const std::string saved = dir_ / "informes/factura 1.PDF";
  for (int i = 0; i < 100 && !std::filesystem::exists(saved); ++i) usleep(100000);
  ASSERT_TRUE(WaitFor("Hasta factura")) << Pane();
  ASSERT_EQ(vntest::ReadFile(saved).rfind("%PDF", 0), 0u);
  const std::string text = PdfText(saved);
  const std::vector<PrintedInvoice> invoices = ReadInvoices(text);
  ASSERT_EQ(invoices.size(), 1u) << text;
  ExpectSame(invoices[0], Expected(1));
  EXPECT_EQ(invoices[0].name, "Supermercados Sol de Levante S.L.");
  EXPECT_EQ(invoices[0].lines, 1);
  EXPECT_EQ(invoices[0].base, "3.153,20");
  // Back at the limits; Esc leaves them, and the program ends from its menu.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta factura")) << Pane();
  Keys({"M-f"});
  ASSERT_TRUE(WaitFor("Salir")) << Pane();
  Keys({"s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
