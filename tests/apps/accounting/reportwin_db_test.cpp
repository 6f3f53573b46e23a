// The report window as a user meets it: the accounting program in a terminal prints the chart of
// accounts of the demo company on the screen ("CON") from the Listados menu; the finished report
// appears in the report window inside the main window, scrolls with the keys a user tries
// (PgDn, Down, End, Home), and Esc takes the user back to the limits dialog and then
// to the menu. Also headless: the same report replayed from a command file and closed by its
// button, with no temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";

class ReportWinRunTest : public vntest::DemoCompanyTest {
 protected:
  ReportWinRunTest() : DemoCompanyTest(kAccounting, Database()) {}

  void SetUp() override {
    DemoCompanyTest::SetUp();
    dir_.MakeDir("tmp");
  }

  static std::string Database() { return "vn_reportwin_" + std::to_string(getpid()); }

  // Files the device left in the run's temporary folder.
  std::vector<std::string> TempLeft() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "tmp")) out.push_back(e.path().string());
    return out;
  }
};

TEST_F(ReportWinRunTest, AReplayedReportOnTheScreenIsClosedByItsButtonAndLeavesNoFile) {
  // The chart on CON, its window closed with "Cancelar", then limits that select nothing: the
  // "No hay datos" box is told once, and the limits asked again find the replay out of lines.
  dir_.Write("work/in.txt", "Report COLIST.PPN,1\n'','99999999'\nCON\n'2','1'\n");
  dir_.Write("run.script", "CLICK 3000\nOK\n");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  setenv("TEMP", (dir_ / "tmp").c_str(), 1);
  vntest::AppRunResult r = RunApp({"/HOST=" + host_, "/DATABASE='" + Database() + "'", "/USER='postgres'",
                                   "/DPATH=" + kApp, "/INPUT=in.txt", "/RUN:'ExpEval 1'"},
                                  dir_ / "run.script");
  unsetenv("TMPDIR");
  unsetenv("TEMP");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(vntest::Count(r.errors, "No hay datos"), 1u) << r.errors;
  EXPECT_EQ(r.errors.find("148"), std::string::npos) << r.errors;
  EXPECT_TRUE(TempLeft().empty());
}

class ReportWinTerminalTest : public vntest::ProgramTerminalTest<ReportWinRunTest> {
 protected:

  void ExpectPane(const std::string& name) { ProgramTerminalTest::ExpectPane("reportwin", name); }
  void Start(const std::string& settings = "") { StartProgram(kAccounting, kApp, settings); }
};

TEST_F(ReportWinTerminalTest, TheChartPrintedOnTheScreenScrollsAndEscTakesTheUserBack) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  // Listados > Plan de cuentas: the limits dialog with the whole range.
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Plan de cuentas")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
  Keys({"Enter", "Enter"});
  // The device selection window offers the screen first; Enter walks its three page fields
  // (lines, width, line step) and then takes the choice.
  ASSERT_TRUE(WaitFor("Mostrar")) << Pane();
  ExpectPane("device");
  Keys({"Enter", "Enter", "Enter", "Enter"});
  // The finished report in its window: the header and the first accounts, the button above.
  ASSERT_TRUE(WaitFor("PLAN DE CUENTAS")) << Pane();
  ASSERT_TRUE(WaitFor("Cancelar")) << Pane();
  ExpectPane("report");
  // The window's keys on its bottom edge.
  EXPECT_NE(Pane().find("Flechas RePag AvPag Mover  Esc Cerrar"), std::string::npos) << Pane();
  EXPECT_TRUE(TempLeft().size() == 1) << "the report's file while it is shown";
  // A page down, a line down, the end, the top again.
  Keys({"NPage"});
  ASSERT_TRUE(WaitGone("PLAN DE CUENTAS")) << Pane();
  ExpectPane("pagedown");
  Keys({"Down"});
  ExpectPane("linedown");
  Keys({"End"});
  ASSERT_TRUE(WaitGone("43000001")) << Pane();
  ExpectPane("end");
  Keys({"Home"});
  ASSERT_TRUE(WaitFor("PLAN DE CUENTAS")) << Pane();
  ExpectPane("report");
  // Esc closes the window: the limits dialog is back, and a second Esc leaves it.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("PLAN DE CUENTAS")) << Pane();
  ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
  EXPECT_TRUE(TempLeft().empty());
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Desde cuenta")) << Pane();
  // Ficheros > Salir ends the program.
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

// A text report to be shown, in a terminal whose viewer ends at once without opening anything
// (as a desktop opener does with no desktop): a box names the file that holds the report, and
// the program goes on.
TEST_F(ReportWinTerminalTest, AReportWhoseViewerOpensNothingIsToldWithItsFile) {
  dir_.Write("no-desktop.sh", "#!/bin/sh\nexit 3\n");
  ASSERT_EQ(::chmod((dir_ / "no-desktop.sh").c_str(), 0700), 0);
  Start("VN_VIEWER_TEXT=" + (dir_ / "no-desktop.sh") + " ");
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  Keys({"M-l"});
  ASSERT_TRUE(WaitFor("Plan de cuentas")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
  Keys({"Enter", "Enter"});
  ASSERT_TRUE(WaitFor("Mostrar")) << Pane();
  // TXT, with the view letter S it offers.
  Keys(std::vector<std::string>(8, "Down"));
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("No se ha podido abrir un visor")) << Pane();
  const std::vector<std::string> left = TempLeft();
  ASSERT_EQ(left.size(), 1u);
  const std::string file = std::filesystem::path(left[0]).filename().string();
  EXPECT_NE(Pane().find(file), std::string::npos) << file << "\n" << Pane();
  EXPECT_NE(vntest::ReadFile(left[0]).find("10000000 Capital social"), std::string::npos);
  // Its Enter takes the user back to the limits dialog, and the program ends well.
  Keys({"Enter"});
  ASSERT_TRUE(WaitGone("No se ha podido abrir un visor")) << Pane();
  ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Desde cuenta")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
