// The accounting reports on the demo company. First the built program as a user runs it: a
// replayed command file (/INPUT) starts a report of COLIST.PPN and answers the limits dialog and
// the device with its next lines; the dialog comes back after the report, and its second answer
// selects nothing: after the "No hay datos" box the dialog, asked once more, finds the replay out
// of lines, which ends the run. Then long runs inside the test,
// where the user's Esc reaches the progress popup while the report prints, and the dialog when
// it comes back. Every figure is checked against the test's own SELECTs.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "platform/proc.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/scan.h"
#include "runtime/data/sql.h"
#include "runtime/output/devsel.h"
#include "runtime/output/outputinstall.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/progress.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/require.h"
#include "support/rttest.h"
#include "support/testprinter.h"
#include "support/tmux.h"

namespace {

using rt::kStatusOk;
using vntest::Count;
using vntest::P;
using vntest::ReadFile;
using Lines = std::vector<std::string>;

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/accounting/reports/";
constexpr char kNoData[] = "No hay datos";

// The lines of a report file (CR LF ends), from Windows-1252 as they are.
Lines SplitLines(const std::string& text) {
  Lines out;
  size_t from = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}
// An amount as the layouts print it ("1.234,50") as cents.
int64_t Cents(std::string text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int64_t v = digits.empty() ? 0 : std::stoll(digits);
  return text.find('-') != std::string::npos ? -v : v;
}
// SQL's sum (numeric text "1234.50") as cents.
int64_t SqlCents(const std::string& text) { return Cents(text.find('.') == std::string::npos ? text + "00" : text); }
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Adds entry lines dated from `from` on, `perDay` lines a day, two lines an entry.
void AddEntries(vntest::PgAdmin& db, int count, const char* from, int perDay) {
  db.Run("INSERT INTO entries (\"DATE\", \"ENTRY\", \"N_LINE\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", "
         "\"CONCEPT\", \"DOC\") SELECT to_char(date '" + std::string(from) + "' + (i / " + std::to_string(perDay) +
         "), 'YYYYMMDD'), 1000 + i / 2, 1 + i % 2, 'VEN', '43000001', '70000000', 100 + (i % 97) + (i % 7) / 4.0, "
         "'Venta ' || i, 'F' || i FROM generate_series(0, " + std::to_string(count - 1) + ") i");
}

// The built program ------------------------------------------------------------------------------

class ReportRunTest : public vntest::DemoCompanyTest {
 protected:
  ReportRunTest() : DemoCompanyTest(kAccounting, Database()) {}

  static std::string Database() { return "vn_reportrun_" + std::to_string(getpid()); }

  // Runs definition n of COLIST.PPN from a replayed command file: the limits, the device, then
  // limits that select nothing. The one "No hay datos" box is answered; the limits asked again
  // find the replay out of lines, which ends it.
  vntest::AppRunResult Report(int n, const std::string& limits, const std::string& device,
                              const std::string& nothing) {
    dir_.Write("work/in.txt", "Report COLIST.PPN," + std::to_string(n) + "\n" + limits + "\n" + device + "\n" +
                                  nothing + "\n");
    dir_.Write("ok.script", "OK\n");
    return RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'", "/DPATH=" + kApp,
                   "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                  dir_ / "ok.script");
  }
  static void ExpectEndedByNoData(const vntest::AppRunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(Count(r.errors, "msgbox"), 1u) << r.errors;
    EXPECT_EQ(Count(r.errors, kNoData), 1u) << r.errors;
  }
};

TEST_F(ReportRunTest, TheChartTheJournalAndTheTrialBalancePrintAsTheFixturesShow) {
  struct Case {
    int record;
    const char* limits;
    const char* file;
    const char* nothing;
  };
  const Case cases[] = {
      {1, "'','99999999'", "PLAN.TXT", "'2','1'"},
      {2, "'20260101','20260331'", "DIARIO.TXT", "'2','1'"},
      {3, "'','99999999','20260101','20260331'", "SUMAS.TXT", "'2','1','',''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vntest::AppRunResult r = Report(c.record, c.limits, std::string(c.file) + " /LP:66", c.nothing);
    ExpectEndedByNoData(r);
    std::string name = c.file;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ReadFile(Work(c.file)), ReadFile(kFixtures + name.substr(0, name.find('.')) + ".out"));
  }
  // The fixtures agree with the company's own figures: the journal's total and the trial
  // balance's two sums are the sum of the lines.
  vntest::PgAdmin db(Database());
  const int64_t sum = SqlCents(db.One("SELECT sum(\"AMOUNT\") FROM entries"));
  const Lines journal = SplitLines(ReadFile(Work("DIARIO.TXT")));
  const Lines balance = SplitLines(ReadFile(Work("SUMAS.TXT")));
  EXPECT_EQ(Cents(journal[62].substr(5)), sum);
  EXPECT_EQ(Cents(balance[62].substr(35, 13)), sum);
  EXPECT_EQ(Cents(balance[62].substr(48, 13)), sum);
}

// A date limit of the journal left blank leaves that end open: the journal runs from the first
// entry or to the last one, and its header says so ("el inicio", "el final") beside the dates
// given, as a user reads them.
TEST_F(ReportRunTest, AJournalDateLeftBlankRunsFromTheFirstOrToTheLastEntry) {
  vntest::PgAdmin db(Database());
  struct Case {
    const char* limits;
    const char* file;
    const char* where;
    const char* header;  // its blanks runs made one
  };
  const Case cases[] = {
      {"'',''", "ALL.TXT", "true", "Desde el inicio hasta el final"},
      {"'20260301',''", "FROM.TXT", "\"DATE\" >= '20260301'", "Desde 01/03/2026 hasta el final"},
      {"'','20260131'", "TO.TXT", "\"DATE\" <= '20260131'", "Desde el inicio hasta 31/01/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    vntest::AppRunResult r = Report(2, c.limits, std::string(c.file) + " /LP:66", "'2','1'");
    ExpectEndedByNoData(r);
    const Lines lines = SplitLines(ReadFile(Work(c.file)));
    ASSERT_GT(lines.size(), 2u);
    std::string header;
    for (char ch : lines[1]) {
      if (ch != ' ' || (!header.empty() && header.back() != ' ')) header += ch;
    }
    while (!header.empty() && (header.back() == ' ' || header.back() == '\r')) header.pop_back();
    EXPECT_EQ(header, c.header);
    size_t details = 0;
    for (const std::string& l : lines) {
      if (l.size() > 10 && l[2] == '/' && l[5] == '/' && l.compare(6, 2, "20") == 0) ++details;
    }
    EXPECT_EQ(std::to_string(details), db.One(std::string("SELECT count(*) FROM entries WHERE ") + c.where));
  }
}

// The trial balance with its dates left blank sums every entry: the demo company's entries all
// lie in the quarter of the fixture, so it prints the fixture's lines under a header that says
// it runs from the first entry to the last.
TEST_F(ReportRunTest, ATrialBalanceWithItsDatesLeftBlankSumsEveryEntry) {
  vntest::PgAdmin db(Database());
  ASSERT_EQ(db.One("SELECT count(*) FROM entries WHERE \"DATE\" NOT BETWEEN '20260101' AND '20260331'"), "0");
  vntest::AppRunResult r = Report(3, "'','99999999','',''", "OPEN.TXT /LP:66", "'2','1','',''");
  ExpectEndedByNoData(r);
  const Lines printed = SplitLines(ReadFile(Work("OPEN.TXT")));
  const Lines fixture = SplitLines(ReadFile(kFixtures + "sumas.out"));
  ASSERT_EQ(printed.size(), fixture.size());
  EXPECT_EQ(printed[1].substr(0, 31), "Desde el inicio  hasta el final");
  for (size_t i = 2; i < fixture.size(); ++i) EXPECT_EQ(printed[i], fixture[i]) << "line " << i + 1;
}

TEST_F(ReportRunTest, AJournalOverSeveralPagesEndsEachWithItsRunningTotalAndRepeatsTheHeader) {
  vntest::PgAdmin db(Database());
  AddEntries(db, 150, "2026-04-01", 10);
  vntest::AppRunResult r = Report(2, "'20260401','20260430'", "ABRIL.TXT /LP:66", "'2','1'");
  ExpectEndedByNoData(r);
  // The amounts in key order, from the test's own SELECT.
  const Lines amounts = db.Rows("SELECT \"AMOUNT\" FROM entries WHERE \"DATE\" BETWEEN '20260401' AND '20260430' "
                                "ORDER BY \"DATE\", \"ENTRY\", \"N_LINE\"");
  ASSERT_EQ(amounts.size(), 150u);
  const Lines lines = SplitLines(ReadFile(Work("ABRIL.TXT")));
  // 66 lines a page: the header on rows 1 to 5, details on rows 6 to 61 (the footer on row 63
  // ends them two rows above it), and the footer with the sum so far.
  constexpr size_t kPage = 66, kFirstDetail = 5, kLastDetail = 61, kFooter = 62;
  const size_t pages = (150 + (kLastDetail - kFirstDetail) - 1) / (kLastDetail - kFirstDetail);
  ASSERT_EQ(pages, 3u);
  ASSERT_GE(lines.size(), (pages - 1) * kPage + kFooter + 1);
  size_t detail = 0;
  int64_t running = 0;
  for (size_t page = 0; page < pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const size_t top = page * kPage;
    EXPECT_TRUE(StartsWith(lines[top], "LIBRO DIARIO")) << lines[top];
    EXPECT_EQ(lines[top].substr(lines[top].size() - 4), "   " + std::to_string(page + 1));
    EXPECT_TRUE(StartsWith(lines[top + 4], "---------- -------")) << lines[top + 4];
    for (size_t row = top + kFirstDetail; row < top + kLastDetail && detail < amounts.size(); ++row, ++detail) {
      ASSERT_GE(lines[row].size(), 75u) << row;
      EXPECT_EQ(Cents(lines[row].substr(62)), SqlCents(amounts[detail])) << lines[row];
      running += SqlCents(amounts[detail]);
    }
    EXPECT_TRUE(StartsWith(lines[top + kFooter], "Total")) << lines[top + kFooter];
    EXPECT_EQ(Cents(lines[top + kFooter].substr(5)), running);
  }
  EXPECT_EQ(detail, amounts.size());
  EXPECT_EQ(running, SqlCents(db.One("SELECT sum(\"AMOUNT\") FROM entries WHERE \"DATE\" BETWEEN '20260401' AND "
                                     "'20260430'")));
}

TEST_F(ReportRunTest, AKeyLimitHoldingAnApostropheSelectsByIt) {
  vntest::PgAdmin db(Database(), "WIN1252");
  db.Run("INSERT INTO accounts (\"CODE\", \"NAME\", \"ACC_ID\") VALUES ('43000011', 'D''ANGELO', 1), "
         "('43000012', 'D''ANGELO HNOS', 1), ('43000013', 'DAVILA', 1), ('43000014', 'D''ALBA', 1)");
  // The limits as the dialog records them: a value with an apostrophe is quoted with the
  // other quote.
  vntest::AppRunResult r = Report(4, "\"D'ALBA\",\"D'ANGELO\"", "NOMBRES.TXT /LP:66", "'2','1'");
  ExpectEndedByNoData(r);
  Lines details;
  for (const std::string& line : SplitLines(ReadFile(Work("NOMBRES.TXT")))) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') details.push_back(line.substr(0, 21));
  }
  // The names from D'ALBA to D'ANGELO, both included, in name order: neither the longer name
  // after the upper limit nor the names around them.
  const Lines expected = {"43000014 D'ALBA      ", "43000011 D'ANGELO    "};
  EXPECT_EQ(details, expected);
}

TEST_F(ReportRunTest, ADeviceNameWithShellCharactersIsOnlyAFileName) {
  // The text viewer is a recorder of its arguments.
  const std::string viewer = dir_ / "viewer.sh";
  dir_.Write("viewer.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir_ / "viewer.args") +
                              ".tmp\"\nmv \"" + (dir_ / "viewer.args") + ".tmp\" \"" + (dir_ / "viewer.args") + "\"\n");
  ASSERT_EQ(::chmod(viewer.c_str(), 0700), 0);
  setenv("VN_VIEWER_TEXT", viewer.c_str(), 1);
  const std::string name = "a;touch PWNED1;$(touch PWNED2)`touch PWNED3`|b&c.txt";
  vntest::AppRunResult r = Report(1, "'10000000','11999999'", name + " /LP:66 /VW:S", "'2','1'");
  unsetenv("VN_VIEWER_TEXT");
  ExpectEndedByNoData(r);
  // The report is in the file of exactly that name, and nothing ran.
  const std::string report = ReadFile(Work(name));
  EXPECT_NE(report.find("10000000 Capital social"), std::string::npos);
  EXPECT_NE(report.find("11200000 Reserva legal"), std::string::npos);
  for (const char* planted : {"PWNED1", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(std::filesystem::exists(Work(planted))) << planted;
    EXPECT_FALSE(std::filesystem::exists(dir_ / planted)) << planted;
  }
  // The viewer got the file as one argument, once it was complete.
  for (int i = 0; i < 50 && !std::filesystem::exists(dir_ / "viewer.args"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string args = ReadFile(dir_ / "viewer.args");
  EXPECT_EQ(Count(args, "\n"), 1u) << args;
  EXPECT_NE(args.find(name), std::string::npos) << args;
}

TEST_F(ReportRunTest, AChosenDeviceThatDoesNotOpenIsToldAndTheNextChoicePrints) {
  // No port map names LPT1 or COM1:, and ENLACE.TXT is a link that another user left to a file
  // of this one. Each is refused with its reason, and the report is printed on the next choice.
  dir_.Write("victima.txt", "secreto\r\n");
  ASSERT_EQ(::symlink((dir_ / "victima.txt").c_str(), Work("ENLACE.TXT").c_str()), 0);
  dir_.Write("work/in.txt", "Report COLIST.PPN,1\n'','99999999'\nLPT1\nCOM1:9600,N,8,1\nENLACE.TXT\nPLAN.TXT /LP:66\n"
                            "'2','1'\n");
  dir_.Write("ok.script", "OK\nOK\nOK\nOK\n");
  vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                   "/DPATH=" + kApp, "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                                  dir_ / "ok.script");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  const std::string map = dir_ / "config/vn4gl/ports.map";
  const std::string cannot = "No se puede abrir el dispositivo ";
  const std::string unmapped = ": el puerto no est\xC3\xA1 asignado; as\xC3\xADgnelo en el fichero " + map + " -> OK";
  EXPECT_EQ(Count(r.errors, cannot + "LPT1" + unmapped), 1u) << r.errors;
  EXPECT_EQ(Count(r.errors, cannot + "COM1:9600,N,8,1" + unmapped), 1u) << r.errors;
  EXPECT_EQ(Count(r.errors, cannot + "ENLACE.TXT: es un enlace simb\xC3\xB3lico -> OK"), 1u) << r.errors;
  EXPECT_EQ(Count(r.errors, "Indefinido"), 0u) << r.errors;
  // The report, after them, and then the limits that select nothing, told once: the limits
  // asked again find the replay out of lines, which ends it.
  EXPECT_EQ(Count(r.errors, kNoData), 1u) << r.errors;
  EXPECT_EQ(Count(r.errors, "msgbox"), 4u) << r.errors;
  EXPECT_EQ(ReadFile(Work("PLAN.TXT")), ReadFile(kFixtures + "plan.out"));
  struct stat st {};
  ASSERT_EQ(::stat(Work("PLAN.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(dir_ / "victima.txt"), "secreto\r\n");
  EXPECT_FALSE(std::filesystem::exists(Work("LPT1")));
}

// In the terminal ------------------------------------------------------------------------------------

// The real program in a terminal of 80 by 24, started as a user starts it: the report is chosen
// in the menu bar, the limits and the device typed in their dialogs.
class ReportTerminalTest : public vntest::ProgramTerminalTest<ReportRunTest> {
 protected:
  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("accounting/reports", name); }
};

TEST_F(ReportTerminalTest, AUserPrintsTheChartFromTheListadosMenu) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  // Listados > Plan de cuentas: the limits dialog, its fields opening with their defaults.
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  ExpectPane("limits");
  Keys({"Enter", "Enter"});
  // The device selection window, the screen chosen; the user goes down the list to DEV and
  // types the name of a file in the dialog that asks it.
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  ExpectPane("device");
  Keys(std::vector<std::string>(11, "Down"));
  Keys({"Enter"});
  // The window gives way to the name dialog, which has the same title.
  ASSERT_TRUE(WaitGone("Vel.:")) << Pane();
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  ExpectPane("device-name");
  Type("PLAN.TXT /LP:66");
  Keys({"Enter"});
  // The report is printed and the limits dialog comes back for another; Esc ends it.
  ASSERT_TRUE(WaitGone("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  EXPECT_EQ(ReadFile(Work("PLAN.TXT")), ReadFile(kFixtures + "plan.out"));
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta cuenta")) << Pane();
  // Ficheros > Salir, yes: the program ends well.
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// The journal on the screen with both dates left blank: its header says it runs from the first
// entry to the last, where it showed two blanks.
TEST_F(ReportTerminalTest, AJournalWithoutDatesSaysItRunsFromTheFirstEntryToTheLast) {
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " " + kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l", "d"});
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("LIBRO DIARIO")) << Pane();
  EXPECT_TRUE(WaitFor("Desde el inicio  hasta el final")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("LIBRO DIARIO")) << Pane();
  ASSERT_TRUE(WaitFor("Hasta fecha")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta fecha")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// A user picks printer ports that lead nowhere (no port map on this machine): each time the box
// says which device and which file to give it a line in, the device selection window comes
// back, and the screen, picked then, shows the report.
TEST_F(ReportTerminalTest, AUserPicksPortsWithoutAMapIsToldWhyAndPrintsOnTheScreenInstead) {
  // The map file named relative to the program's folder, so that the box reads the same each run.
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT -u VN_PORT_MAP -u VN_PORT_LPT1 -u VN_PORT_COM1 "
       "HOME=" + dir_.path() + " APPDATA=" + (dir_ / "config") + " XDG_CONFIG_HOME=../config TMPDIR=" + (dir_ / "tmp") +
       " TEMP=" + (dir_ / "tmp") + " " + kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
       "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
  dir_.MakeDir("tmp");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  Keys({"Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  // LPT1, the second of the list; Enter in the list takes it.
  Keys({"Down", "Enter"});
  ASSERT_TRUE(WaitFor("No se puede abrir")) << Pane();
  ExpectPane("refused-lpt1");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("No se puede abrir")) << Pane();
  ASSERT_TRUE(WaitFor("Vel.:")) << Pane();
  // COM1:, the tenth, with the first speed and framing.
  Keys(std::vector<std::string>(9, "Down"));
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("No se puede abrir")) << Pane();
  ExpectPane("refused-com1");
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("No se puede abrir")) << Pane();
  ASSERT_TRUE(WaitFor("Vel.:")) << Pane();
  ExpectPane("device");
  // The screen, the first of the list: the report in its window, then back to the limits.
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("PLAN DE CUENTAS")) << Pane();
  ASSERT_TRUE(WaitFor("Capital social")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("PLAN DE CUENTAS")) << Pane();
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  EXPECT_FALSE(std::filesystem::exists(Work("LPT1")));
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta cuenta")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// WINPRN in the device selection window: the print dialog lists the printer that the port map
// names, and the chart reaches that printer as one PDF job titled with the application's title.
TEST_F(ReportTerminalTest, AUserPrintsTheChartOnThePrinterPickedInThePrintDialog) {
  if (const std::string missing = vntest::TestPrinterMissing(); !missing.empty()) VN_SKIP_WITHOUT(missing);
  vntest::TestPrinter printer;
  std::string why;
  ASSERT_TRUE(printer.Start("application/pdf,application/octet-stream", &why)) << why;
  dir_.Write("ports.map", "LPT1=cups:" + printer.uri() + "\n");
  // No CUPS server: the dialog lists the mapped printer only, whatever this machine has.
  Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
       (dir_ / "config") + " CUPS_SERVER=/nonexistent/vn-test-cups.sock VN_PORT_MAP=" + (dir_ / "ports.map") + " " +
       kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() + "'\" \"/USER='postgres'\" /DPATH=" + kApp +
       "; echo ended $?");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Sumas y saldos")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  Keys({"Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Dispositivo")) << Pane();
  // WINPRN, the last of the list, has no settings: Enter takes it.
  Keys(std::vector<std::string>(12, "Down"));
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Imprimir")) << Pane();
  ASSERT_TRUE(WaitFor("LPT1")) << Pane();
  // The printer's port changes from run to run: its list row is compared as a placeholder of
  // the row's width, so that the dialog's frame stays where it was drawn.
  std::string pane = ProgramPane();
  const std::string row = "LPT1 (" + printer.uri() + ")";
  if (const size_t at = pane.find(row); at != std::string::npos) {
    const std::string placeholder = "LPT1 (<printer>)";
    pane.replace(at, row.size(), placeholder + std::string(row.size() - placeholder.size(), ' '));
  }
  EXPECT_EQ(pane, vntest::PaneFixture("accounting/reports", "print-dialog.txt", pane));
  Keys({"Enter"});
  // Printed: the limits dialog is back for another report.
  ASSERT_TRUE(WaitGone("Imprimir")) << Pane();
  ASSERT_TRUE(WaitFor("Hasta cuenta")) << Pane();
  const plat::PrinterJobInfo job = printer.EndedJob(1);
  EXPECT_EQ(job.state, plat::kPrinterJobCompleted);
  EXPECT_EQ(printer.DocumentCount(), 1u);
  const std::string document = printer.Document(1);
  ASSERT_EQ(document.rfind("%PDF", 0), 0u) << document.substr(0, 16);
  dir_.Write("job.pdf", document);
  std::string text;
  int code = -1;
  ASSERT_EQ(plat::ProcRunCapture({"pdftotext", "-layout", dir_ / "job.pdf", "-"}, text, &code), 0);
  EXPECT_NE(text.find("PLAN DE CUENTAS"), std::string::npos) << text;
  EXPECT_NE(text.find("Capital social"), std::string::npos) << text;
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Hasta cuenta")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// Inside the test ------------------------------------------------------------------------------------

// The user: after a second looks at the screen, then presses Esc where the focus is.
struct Seen {
  bool looked = false;
  std::string windows;
  std::string cancelCaption;
};
Seen gSeen;
void _user(plat::Hwnd, uint32_t, uint64_t id, uint64_t) {
  plat::KillTimer(plat::Hwnd{}, id);
  gSeen.looked = true;
  gSeen.windows = plat::DriveDescribe();
  gSeen.cancelCaption = plat::GetWindowText(plat::FindDescendant(plat::DriveTop(), rt::kProgressCancelId));
  plat::PostKeyStroke(plat::DriveFocus(), plat::VK_ESCAPE, 27, 0);
}

// The report run, after which the user presses Esc in the limits dialog when it comes back.
int gRunsDone = 0;
rt::Status gLastRun = 0;
rt::Status _runThenEsc(rt::StrPair device, rt::StrPair layout, rt::StrPair conditions, rt::StrPair selection,
                       rt::StrPair keyText, uint16_t stream, rt::StrPair mode, rt::StrPair copies,
                       rt::DeviceDesc* open) {
  gLastRun = rt::ReportExecute(device, layout, conditions, selection, keyText, stream, mode, copies, open);
  ++gRunsDone;
  EXPECT_TRUE(plat::HeadlessScript("KEY ESC"));
  return gLastRun;
}

class ReportLongTest : public vntest::AppRunTest {
 protected:
  ReportLongTest() : AppRunTest(kAccounting) {}

  void SetUp() override {
    AppRunTest::SetUp();
    if (HasFatalFailure()) return;
    Drop();
    MakeDemoCompany(Database());
    if (HasFatalFailure()) return;
    rt::MemSetLimits(512, rt::kMemKeep);
    ASSERT_EQ(rt::VarStoreInit(), kStatusOk);
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    rt::MsgProgressReset();
    rt::ExpInit();
    rt::CoreInstall();
    rt::DataInstall();
    rt::ScreensInstall();
    rt::OutputInstall();
    rt::gReportExecute = &_runThenEsc;
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(kApp)), kStatusOk);
    ASSERT_EQ(rt::DictLoad(P(kApp), P("CO"), rt::kStrEmpty), kStatusOk);
    for (uint16_t n = 1; n <= rt::DictFileCount(); ++n) ASSERT_EQ(rt::BufAlloc(n), kStatusOk);
    ASSERT_EQ(rt::sqlConnect(P(host_), P(Database()), P("postgres"), rt::kStrEmpty, 0), kStatusOk);
    gSeen = Seen{};
    gRunsDone = 0;
    gLastRun = 0;
    parms_ = rt::DynStrCount(rt::kSlotModuleParms);
  }
  void TearDown() override {
    if (batch_ != 0) rt::StreamClose(batch_);
    rt::VarSysSet(rt::kSysInHnd, 0);
    rt::MsgProgressReset();
    rt::ReportLaunchReset();
    rt::AcceptReset();
    for (uint16_t f = 1; f <= rt::DictFileCount(); ++f) rt::DataFileClose(f);
    rt::sqlDisconnectAll();
    rt::DictReset();
    plat::WinSystemReset();
    rt::WinStackReset();
    if (rt::MemCreated()) rt::VarStoreFree();
    Drop();
  }

  static std::string Database() { return "vn_reportlong_" + std::to_string(getpid()); }
  static void Drop() {
    vntest::PgAdmin::DropDatabase(Database());
  }
  // The lines the dialog and the device choice read, as a replayed command file gives them.
  void Batch(const std::string& lines) {
    dir_.Write("batch.txt", lines);
    batch_ = rt::StreamOpen(P(dir_ / "batch.txt"), rt::kStreamNoUpdate);
    ASSERT_GT(batch_, 0);
    rt::VarSysSet(rt::kSysInHnd, static_cast<int16_t>(batch_));
  }
  // The journal of the second half of the year, to the file out.
  rt::Status Journal(const std::string& out) {
    Batch("'20260701','20261231'\n" + out + " /LP:66\n");
    return rt::ReportEntryRun(P("COLIST.PPN,2"));
  }

  uint16_t batch_ = 0;
  uint16_t parms_ = 0;
};

TEST_F(ReportLongTest, AJournalOfAHundredThousandLinesEndsWithTheTotalsOfTheTable) {
  constexpr int kLines = 100000;
  vntest::PgAdmin db(Database());
  AddEntries(db, kLines, "2026-07-01", 600);
  const std::string out = dir_ / "grande.txt";
  EXPECT_EQ(Journal(out), kStatusOk);  // the report, then Esc in the dialog when it comes back
  EXPECT_EQ(gRunsDone, 1);
  EXPECT_EQ(gLastRun, kStatusOk);
  const Lines lines = SplitLines(ReadFile(out));
  size_t details = 0;
  int64_t sum = 0;
  std::string lastTotal;
  for (const std::string& line : lines) {
    if (line.size() == 75 && line[2] == '/' && line[5] == '/') {
      ++details;
      sum += Cents(line.substr(62));
    } else if (StartsWith(line, "Total")) {
      lastTotal = line;
    }
  }
  const std::string where = " FROM entries WHERE \"DATE\" BETWEEN '20260701' AND '20261231'";
  EXPECT_EQ(details, static_cast<size_t>(std::stoi(db.One("SELECT count(*)" + where))));
  EXPECT_EQ(details, static_cast<size_t>(kLines));
  EXPECT_EQ(sum, SqlCents(db.One("SELECT sum(\"AMOUNT\")" + where)));
  ASSERT_FALSE(lastTotal.empty());
  EXPECT_EQ(Cents(lastTotal.substr(5)), sum);
  // Everything the launch stacked is gone.
  EXPECT_EQ(rt::DynStrCount(rt::kSlotModuleParms), parms_);
  EXPECT_FALSE(rt::MsgProgressActive());
}

TEST_F(ReportLongTest, EscInTheProgressPopupStopsALongReport) {
  constexpr int kLines = 20000;
  constexpr uint32_t kLookAfterMs = 1000;
  vntest::PgAdmin db(Database());
  AddEntries(db, kLines, "2026-07-01", 200);
  const std::string out = dir_ / "parado.txt";
  const int64_t start = plat::ClockMonotonicMs();
  plat::SetTimer(plat::Hwnd{}, 1, kLookAfterMs + 20, &_user);
  const rt::Status st = Journal(out);
  const int64_t tookMs = plat::ClockMonotonicMs() - start;
  // The user saw the popup of a report still printing after a second, and stopped it.
  ASSERT_TRUE(gSeen.looked) << "the report ended after " << tookMs << " ms, before anyone looked";
  EXPECT_NE(gSeen.windows.find("[focus]"), std::string::npos) << gSeen.windows;
  EXPECT_EQ(gSeen.cancelCaption, "Cancelar");
  // A cancelled report is no failure, and the launch ends quietly at the dialog's Esc.
  EXPECT_EQ(gLastRun, kStatusOk);
  EXPECT_EQ(st, kStatusOk);
  EXPECT_EQ(gRunsDone, 1);
  // It stopped halfway: some lines printed, not all, and no grand total.
  const std::string text = ReadFile(out);
  const size_t details = Count(text, "/2026 ");
  EXPECT_GT(details, 0u);
  EXPECT_LT(details, static_cast<size_t>(kLines));
  // The popup is closed, the definition record taken back, and the connection still works.
  EXPECT_FALSE(rt::MsgProgressActive());
  EXPECT_EQ(plat::DriveDescribe().find("Cancelar"), std::string::npos);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotModuleParms), parms_);
  EXPECT_EQ(rt::DataFileMove(9, 0x0F24), kStatusOk);
}

}  // namespace
