// The Copy program as a user meets it in the accounting program, in a terminal: Transferencias >
// Copia de seguridad opens the folder dialog, which lists only folders; the backup of a company
// with a table of a million rows shows the progress popup, and Esc stops it there, leaving no file
// under that table's name and the tables before it whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/apprun.h"
#include "support/pgtest.h"
#include "support/tmux.h"

namespace {

const std::string kAccounting = std::string(VN_BINARY_DIR) + "/programs/accounting/accounting";
const std::string kApp = std::string(VN_SOURCE_DIR) + "/apps/accounting";
constexpr int kBigRows = 1000000;

class CopyRunTest : public vntest::DemoCompanyTest {
 protected:
  CopyRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.MakeDir("tmp");
    dir_.MakeDir("copias/antiguas");
    dir_.Write("copias/nota.txt", "no es una carpeta");
    // A table of a million rows, named so that it comes in the middle of the backup.
    vntest::PgAdmin db(Database(), "WIN1252");
    db.Run("CREATE TABLE grande (n int PRIMARY KEY, texto varchar(60))");
    db.Run("INSERT INTO grande SELECT g, 'fila ' || g FROM generate_series(1, " + std::to_string(kBigRows) + ") g");
  }
  static std::string Database() { return "vn_copyterm_" + std::to_string(getpid()); }
};

class CopyTerminalTest : public vntest::ProgramTerminalTest<CopyRunTest> {
 protected:
  void Start() {
    const std::string run = kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
                            "'\" \"/USER='postgres'\" /DPATH=" + kApp;
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " TMPDIR=" + (dir_ / "tmp") + " " + run + "; echo ended $?");
    Keys({"Enter"});
  }
  void Key(const std::string& key) {
    Keys({key});
    SettledPane();
  }
  std::vector<std::string> Names(const std::string& relative) const { return dir_.Names(relative); }
};

TEST_F(CopyTerminalTest, TheFolderDialogThenABackupStoppedWithEscInTheBigTable) {
  Start();
  ASSERT_TRUE(WaitFor("Transferencias")) << Pane();
  Keys({"M-t"});
  ASSERT_TRUE(WaitFor("Copia de seguridad")) << Pane();
  Keys({"c"});
  ASSERT_TRUE(WaitFor("Carpeta de las copias de seguridad")) << Pane();
  ASSERT_TRUE(WaitFor("Carpeta:")) << Pane();
  // A folder typed into the name is entered: its folders are listed, never its files.
  Type(dir_ / "copias");
  Key("Enter");
  const std::string dialog = SettledPane();
  EXPECT_NE(dialog.find("[antiguas]"), std::string::npos) << dialog;
  EXPECT_EQ(dialog.find("nota.txt"), std::string::npos) << dialog;
  // A new folder in it is the answer; the backup starts.
  Type("hoy");
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("grande")) << Pane();
  const std::string popup = SettledPane();
  EXPECT_NE(popup.find("Cancelar"), std::string::npos) << popup;
  Keys({"Escape"});
  ASSERT_TRUE(WaitGone("Cancelar")) << Pane();
  const std::vector<std::string> files = Names("copias/hoy");
  EXPECT_TRUE(std::find(files.begin(), files.end(), "grande") == files.end()) << "stopped in the big table";
  for (const std::string& name : files) EXPECT_NE(name[0], '.') << "no temporary is left: " << name;
  // The tables before it are whole.
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    const std::string text = dir_.Read("copias/hoy/" + name);
    ASSERT_GE(text.size(), 3u) << name;
    EXPECT_EQ(text.substr(text.size() - 3), "\\.\n") << name;
  }
  Keys({"M-f", "s"});
  ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("ended 0")) << Pane();
}

}  // namespace
