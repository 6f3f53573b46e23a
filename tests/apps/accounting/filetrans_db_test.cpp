// The FileTrans program as a user meets it in the accounting program, in a terminal: a delimited
// export of the entry concepts built in its dialogs, saved by name and run into a file chosen in
// the file dialog; the saved definition chosen again from Transferencias > Guardadas and run into
// another file; a save while the definitions' folder cannot be written is refused and leaves the
// definition file byte for byte.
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

class FileTransRunTest : public vntest::DemoCompanyTest {
 protected:
  FileTransRunTest() : DemoCompanyTest(kAccounting, Database()) {}
  void SetUp() override {
    DemoCompanyTest::SetUp();
    if (HasFatalFailure()) return;
    dir_.MakeDir("tmp");
  }
  static std::string Database() { return "vn_filetrans_" + std::to_string(getpid()); }
};

class FileTransTerminalTest : public vntest::ProgramTerminalTest<FileTransRunTest> {
 protected:
  // The program, with the definitions' folder read-only for it (and its children) when asked: a
  // read-only bind mount in a mount namespace of its own, which binds the superuser too.
  void Start(const std::string& readOnly = "") {
    std::string run = kAccounting + " /HOST=" + host_ + " \"/DATABASE='" + Database() +
                      "'\" \"/USER='postgres'\" /DPATH=" + kApp;
    if (!readOnly.empty()) {
      run = "unshare -m sh -c 'mount --make-rprivate / && mount --bind " + readOnly + " " + readOnly +
            " && mount -o remount,bind,ro " + readOnly + " && exec " + Escaped(run) + "'";
    }
    Type("cd " + (dir_ / "work") + " && env -u VN_HEADLESS -u VN_SCRIPT HOME=" + dir_.path() + " APPDATA=" +
         (dir_ / "config") + " TMPDIR=" + (dir_ / "tmp") + " " + run + "; echo ended $?");
    Keys({"Enter"});
  }
  static std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  // One key, once the screen has taken the one before.
  void Key(const std::string& key) {
    Keys({key});
    SettledPane();
  }
  // The definition file the program wrote, wherever under the test folder it is.
  std::string DefinitionFile() const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.size() > 9 && name.compare(name.size() - 9, 9, "trans.ppn") == 0) return e.path().string();
    }
    return "";
  }
  // Lines of a file of the test folder.
  size_t Lines(const std::string& relative) const { return vntest::Count(dir_.Read(relative), "\n"); }
  void Quit() {
    Keys({"M-f", "s"});
    ASSERT_TRUE(WaitFor("Desea Cerrar")) << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor("ended 0")) << Pane();
  }
};

TEST_F(FileTransTerminalTest, ADefinitionIsBuiltSavedChosenAgainAndSurvivesAFailedSave) {
  Start();
  ASSERT_TRUE(WaitFor("Transferencias")) << Pane();
  // Transferencias > Exportar delimitada: the file, the bounds (none), the fields (both), no
  // relational updates, saved as "conceptos".
  Keys({"M-t"});
  ASSERT_TRUE(WaitFor("Exportar delimitada")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Fichero a Transfe")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("CODE(L/S)")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Campos")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Actualizaci\xC3\xB3n relacional")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Guardar la definici\xC3\xB3n")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Nombre:")) << Pane();
  Type("conceptos");
  Key("Enter");
  // The file to write, in the folder above, then its name confirmed without appending.
  ASSERT_TRUE(WaitFor("Guardar como")) << Pane();
  Type("../conceptos.csv");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Modo a\xC3\xB1" "adir")) << Pane();
  Key("Enter");
  Key("BSpace");
  Type("0");
  Key("Enter");
  // The run asks its bounds: the whole file.
  ASSERT_TRUE(WaitFor("(Desde)")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Contados")) << Pane();
  const std::string counted = Pane();
  Key("Enter");
  ASSERT_TRUE(WaitGone("Contados")) << Pane();
  ASSERT_TRUE(dir_.Exists("conceptos.csv"));
  const size_t rows = Lines("conceptos.csv");
  EXPECT_GT(rows, 0u);
  EXPECT_NE(counted.find("Contados " + std::to_string(rows) + " registros"), std::string::npos) << counted;
  const std::string definitions = DefinitionFile();
  ASSERT_FALSE(definitions.empty());
  EXPECT_EQ(definitions.rfind(dir_.path(), 0), 0u) << "written beside the run, never in the application";
  const std::string saved = vntest::ReadFile(definitions);
  EXPECT_NE(saved.find(" 0 FD$=\"conceptos\"\r\n"), std::string::npos) << saved;

  // Transferencias > Guardadas: the saved one, run into another file.
  Keys({"M-t"});
  ASSERT_TRUE(WaitFor("Guardadas")) << Pane();
  Keys({"g"});
  ASSERT_TRUE(WaitFor("Transferencias Guarda")) << Pane();
  ASSERT_TRUE(WaitFor("conceptos")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Guardar como")) << Pane();
  Type("../otra vez.csv");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Modo a\xC3\xB1" "adir")) << Pane();
  Key("Enter");
  Key("BSpace");
  Type("0");
  Key("Enter");
  // The run asks its bounds: the whole file.
  ASSERT_TRUE(WaitFor("(Desde)")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Contados")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Transferencias Guarda")) << Pane();
  Key("Escape");
  ASSERT_TRUE(WaitGone("Transferencias Guarda")) << Pane();
  EXPECT_EQ(dir_.Read("otra vez.csv"), dir_.Read("conceptos.csv"));
  Quit();

  // Again with the definitions' folder read-only: the save is refused, the file is as it was.
  Start(std::filesystem::path(definitions).parent_path().string());
  ASSERT_TRUE(WaitFor("Transferencias")) << Pane();
  Keys({"M-t"});
  ASSERT_TRUE(WaitFor("Exportar delimitada")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Fichero a Transfe")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("CODE(L/S)")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Selecci\xC3\xB3n de Campos")) << Pane();
  Key("Enter");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Actualizaci\xC3\xB3n relacional")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Guardar la definici\xC3\xB3n")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Nombre:")) << Pane();
  Type("segunda");
  Key("Enter");
  ASSERT_TRUE(WaitFor("Fichero no encontrado")) << Pane();
  Key("Enter");
  ASSERT_TRUE(WaitFor("Guardar como")) << Pane();
  Key("Escape");
  ASSERT_TRUE(WaitGone("Guardar como")) << Pane();
  EXPECT_EQ(vntest::ReadFile(definitions), saved);
  Quit();
}

}  // namespace
