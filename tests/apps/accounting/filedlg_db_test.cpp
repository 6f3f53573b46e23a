// The file dialog as a user meets it in the accounting program, in a terminal: the chart of
// accounts printed to PDF without showing it asks where to save the document; a name typed with
// blanks and an accent, in another folder, gets the document there (the extension of PDF
// documents added); Esc in the dialog saves nothing and takes the user back to the limits.
#include <gtest/gtest.h>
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

class FileDlgRunTest : public vntest::DemoCompanyTest {
 protected:
  FileDlgRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.MakeDir("tmp");
    dir_.MakeDir("informes");
  }
  static std::string Database() { return "vn_filedlg_" + std::to_string(getpid()); }
};

class FileDlgTerminalTest : public vntest::ProgramTerminalTest<FileDlgRunTest> {
 protected:
  void Start() {
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " TMPDIR=" + (dir_ / "tmp") + " " + kAccounting + " /HOST=" + host_ + " \"/DATABASE='" +
         Database() + "'\" \"/USER='postgres'\" /DPATH=" + kApp + "; echo ended $?");
    Keys({"Enter"});
  }
  // Listados > Plan de cuentas, the whole range, then PDF without showing it: the file dialog.
  void ChartToPdf() {
    Keys({"M-l"});
    ASSERT_TRUE(WaitFor("Plan de cuentas")) << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
    Keys({"Enter", "Enter"});
    ASSERT_TRUE(WaitFor("Mostrar")) << Pane();
    // PDF is the eighth device; Tab walks the page fields to "Mostrar", which becomes N, and
    // Enter there takes the choice.
    // Each key once the window has taken the one before.
    for (int i = 0; i < 7; ++i) {
      Keys({"Down"});
      SettledPane();
    }
    for (const char* key : {"Tab", "Tab", "Tab", "Tab", "BSpace"}) {
      Keys({key});
      SettledPane();
    }
    Type("N");
    SettledPane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("Guardar como")) << Pane();
  }
  std::vector<std::string> Saved() const { return dir_.Names("informes"); }
  // The pane against a fixture, the test folder's random name shown as a name of its length.
  void ExpectDialog(const std::string& name) {
    std::string pane = ProgramPane();
    const std::string folder = dir_.path();
    std::string shown = "/tmp/<test-folder>";
    shown.resize(folder.size(), '-');
    for (size_t at = pane.find(folder); at != std::string::npos; at = pane.find(folder, at + 1)) {
      pane.replace(at, folder.size(), shown);
    }
    EXPECT_EQ(pane, vntest::PaneFixture("filedlg", name + ".txt", pane)) << name;
  }
};

TEST_F(FileDlgTerminalTest, APdfReportIsSavedWhereTheUserTypedAndEscSavesNothing) {
  Start();
  ASSERT_TRUE(WaitFor("Ficheros  Listados  Ayuda")) << Pane();
  ChartToPdf();
  // The dialog opens in the current folder on the PDF files, folders first.
  ASSERT_TRUE(WaitFor("/work")) << Pane();
  ExpectDialog("save");
  // Esc: nothing is saved, and the user is back where the report was asked.
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Guardar como")) << Pane();
  EXPECT_TRUE(Saved().empty());
  SettledPane();
  ExpectDialog("cancelled");
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Desde cuenta")) << Pane();
  // Again, with a name typed with blanks and an accent in the folder beside this one; the dialog
  // adds the extension of PDF documents.
  ChartToPdf();
  Type("../informes/Plan de cuentas a\xC3\xB1o");
  ExpectDialog("typed");
  Keys({"Enter"});
  // The report goes to the document, and the user is back at the limits for another.
  ASSERT_TRUE(WaitGone("Guardar como")) << Pane();
  for (int i = 0; i < 100 && Saved().empty(); ++i) usleep(100000);
  ASSERT_EQ(Saved(), std::vector<std::string>{"Plan de cuentas a\xF1o.PDF"}) << dir_.Names("work").size();
  EXPECT_EQ(dir_.Read("informes/Plan de cuentas a\xF1o.PDF").substr(0, 5), "%PDF-");
  EXPECT_EQ(dir_.Names("work").size(), 0u) << "nothing is left in the current folder";
  ASSERT_TRUE(WaitFor("Desde cuenta")) << Pane();
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Desde cuenta")) << Pane();
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
