// The file dialog driven headless as a user drives it: the listing of a folder (the way up,
// folders, then the files the filter lets through), going into and up from folders, typed
// names, patterns and filters, the default extension of a save, Esc, the current folder after
// the dialog, the filters and initial names of the kinds, and FILESELECT's dialog form.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/filedlg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/headless.h"
#include "platform/testdir.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exec.h"
#include "runtime/core/prc.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/recloop.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

class FileDlgTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    vntest::RuntimeTest::SetUp();
    // Cell geometry of a terminal, so that a message box keeps the screen it was shown over.
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    options.cellColumns = 80;
    options.cellRows = 24;
    plat::HeadlessStart(options);
    WinStackReset();
    WinCellReset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    dir_.Write("docs/b.txt", "b");
    dir_.Write("docs/A.TXT", "a");
    dir_.Write("docs/informe.pdf", "%PDF");
    dir_.Write("docs/.oculto.txt", "x");
    dir_.Write("docs/zeta/dentro.txt", "z");
    dir_.MakeDir("docs/alfa");
    dir_.Write("otra/x.pdf", "%PDF");
    ASSERT_EQ(chdir((dir_ / "docs").c_str()), 0);
  }
  void TearDown() override {
    gDataDoors.execFileDialog = nullptr;
    ExecStmtInstall(kPrcFileSelect, nullptr);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    WindowTest::TearDown();
  }

  // Runs an open (or save) dialog over the script; the path it answers.
  std::string Run(const std::string& script, bool save = false, const std::string& ext = "",
                  const std::string& initial = "") {
    EXPECT_TRUE(plat::HeadlessScript(script));
    uint16_t m = TmpMark(kTmpCurrent);
    std::string out = S(FileDlgRun(save, P(ext), P(initial), P(kFilter), kStrEmpty));
    TmpMark(m);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u) << "the dialog ended before its script";
    EXPECT_EQ(WinStackTop(), plat::Hwnd{}) << "the dialog is closed";
    return out;
  }

  const std::string kFilter = std::string("Texto (*.txt)\0*.txt\0Todos (*.*)\0*.*\0", 36);
  vntest::TestDir dir_;
  std::string cwd_;
};

// A probe at the end of a script: a name in a folder that does not exist is refused in a message
// box, which keeps the screen of the dialog under it; then Esc.
constexpr char kProbe[] = "CLICK 2000\nKEY END\nTEXT /nada/x\nKEY ENTER\nOK\nKEY ESC";

constexpr size_t kListedColumns = 16;

// The entries of the listing as the screen shows them, in order: the listing's rows lie between
// the folder's row and the name's row.
std::vector<std::string> ListedOn(const std::string& screen) {
  std::vector<std::string> rows;
  size_t at = 0;
  bool inside = false;
  while (at < screen.size()) {
    size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(at, end - at);
    at = end + 1;
    if (line.find("Carpeta:") != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.find("Nombre:") != std::string::npos) break;
    if (!inside) continue;
    // The first columns inside the dialog's frame: the message box of the probe lies further right.
    const size_t frame = line.find('|');
    if (frame == std::string::npos) continue;
    std::string item = line.substr(frame + 1, kListedColumns);
    const size_t a = item.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    item = item.substr(a, item.find_last_not_of(' ') - a + 1);
    if (!item.empty()) rows.push_back(item);
  }
  return rows;
}

struct ListCase {
  const char* what;
  std::string script;  // before the probe
  std::vector<std::string> items;
  std::string folderEnd;  // how the folder shown ends
};

TEST_F(FileDlgTest, ListingShowsTheWayUpFoldersFirstThenTheFilteredFiles) {
  const std::string top = dir_.path().substr(dir_.path().rfind('/'));
  const std::vector<ListCase> cases = {
      {"start, dot names left out", "", {"[..]", "[alfa]", "[zeta]", "A.TXT", "b.txt"}, "/docs"},
      {"into a folder from the list", "KEY TAB\nKEY DOWN\nKEY DOWN\nKEY ENTER", {"[..]", "dentro.txt"}, "/docs/zeta"},
      {"up by Backspace", "KEY TAB\nKEY BACK", {"[..]", "[docs]", "[otra]"}, top},
      {"up through the way up", "KEY TAB\nKEY ENTER", {"[..]", "[docs]", "[otra]"}, top},
      {"a typed folder", "TEXT ../otra\nKEY ENTER", {"[..]"}, "/otra"},
      {"a typed Windows-form folder", "TEXT ..\\OTRA\nKEY ENTER", {"[..]"}, "/otra"},
      {"the other filter", "PICK 3500 1", {"[..]", "[alfa]", "[zeta]", "A.TXT", "b.txt", "informe.pdf"}, "/docs"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir((dir_ / "docs").c_str()), 0);
    const size_t boxes = plat::HeadlessMessageBoxes().size();
    EXPECT_EQ(Run(c.script + (c.script.empty() ? "" : "\n") + kProbe), "");
    ASSERT_EQ(plat::HeadlessMessageBoxes().size(), boxes + 1);
    const std::string screen = plat::HeadlessMessageBoxes().back().screen;
    EXPECT_EQ(ListedOn(screen), c.items) << screen;
    const size_t row = screen.find("Carpeta:");
    ASSERT_NE(row, std::string::npos);
    const std::string folderLine = screen.substr(row, screen.find('\n', row) - row);
    EXPECT_NE(folderLine.find(c.folderEnd + " "), std::string::npos) << folderLine;
  }
}

// What a user gets back: a path, and the current folder the dialog leaves.
struct AnswerCase {
  const char* what;
  bool save;
  std::string script;
  std::string path;    // below the test folder; "" for a cancel
  std::string folder;  // the current folder afterwards, below the test folder
};

TEST_F(FileDlgTest, AnswersThePathTheUserChoseOrNothing) {
  const std::vector<AnswerCase> cases = {
      {"a file picked in the list", false, "KEY TAB\nKEY END\nKEY ENTER", "docs/b.txt", "docs"},
      {"a file double-clicked", false, "PICK 3350 3 DOUBLE", "docs/A.TXT", "docs"},
      {"a file picked, then Ok", false, "PICK 3350 4\nCLICK 3100", "docs/b.txt", "docs"},
      {"a typed name", false, "TEXT b.txt\nKEY ENTER", "docs/b.txt", "docs"},
      {"a typed name in another case", false, "TEXT B.Txt\nKEY ENTER", "docs/b.txt", "docs"},
      {"a typed name in a file below", false, "TEXT zeta/dentro.txt\nKEY ENTER", "docs/zeta/dentro.txt", "docs/zeta"},
      {"a pattern, then a file of it", false, "TEXT *.pdf\nKEY ENTER\nKEY TAB\nKEY END\nKEY ENTER", "docs/informe.pdf",
       "docs"},
      {"a new name saved gets the extension", true, "TEXT nuevo\nKEY ENTER", "docs/nuevo.PDF", "docs"},
      {"a saved name with its own extension", true, "TEXT nuevo.txt\nKEY ENTER", "docs/nuevo.txt", "docs"},
      {"blanks and accents, in another folder", true,
       "TEXT ../otra/informe de a\xF1o \xFAltimo\nKEY ENTER", "otra/informe de a\xF1o \xFAltimo.PDF", "otra"},
      {"blanks around a name are not part of it", true, "TEXT   nuevo.txt  \nKEY ENTER", "docs/nuevo.txt", "docs"},
      {"into a folder, then a file there", false, "KEY TAB\nKEY DOWN\nKEY DOWN\nKEY ENTER\nKEY DOWN\nKEY ENTER",
       "docs/zeta/dentro.txt", "docs/zeta"},
      {"Esc in the name", false, "TEXT b.txt\nKEY ESC", "", "docs"},
      {"Esc in the list after going up", false, "KEY TAB\nKEY BACK\nKEY ESC", "", "docs"},
      {"the Cancel button", true, "TEXT nuevo\nCLICK 3102", "", "docs"},
      {"the close box", false, "CLOSE", "", "docs"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir((dir_ / "docs").c_str()), 0);
    EXPECT_EQ(Run(c.script, c.save, "PDF"), c.path.empty() ? "" : dir_ / c.path);
    EXPECT_EQ(plat::DirCurrent(), dir_ / c.folder);
  }
}

TEST_F(FileDlgTest, ANameInAMissingFolderIsRefusedAndTheDialogStays) {
  EXPECT_EQ(Run("TEXT nada/x.txt\nKEY ENTER\nOK\nKEY BACK\nKEY BACK\nKEY BACK\nKEY BACK\nKEY BACK\nKEY BACK\n"
                "KEY BACK\nKEY BACK\nKEY BACK\nKEY BACK\nTEXT b.txt\nKEY ENTER"),
            dir_ / "docs/b.txt");
  ASSERT_FALSE(plat::HeadlessMessageBoxes().empty());
  EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find("/docs/nada"), std::string::npos);
}

TEST_F(FileDlgTest, AnInitialPatternFiltersAndAnInitialFolderIsWhereItStarts) {
  EXPECT_EQ(Run("KEY TAB\nKEY END\nKEY ENTER", false, "", "*.PDF"), dir_ / "docs/informe.pdf");
  ASSERT_EQ(chdir((dir_ / "docs").c_str()), 0);
  EXPECT_EQ(Run("KEY TAB\nKEY END\nKEY ENTER", false, "", "..\\otra\\*.pdf"), dir_ / "otra/x.pdf");
}

// The folder dialog: only folders listed, the folder shown or a typed one is the answer, and the
// current folder stays where it was.
TEST_F(FileDlgTest, TheFolderDialogListsFoldersAndAnswersOne) {
  const std::vector<AnswerCase> cases = {
      {"Enter at once: the start folder", false, "KEY ENTER", "docs/zeta", ""},
      {"Ok at once", false, "CLICK 3100", "docs/zeta", ""},
      {"up in the list, then Ok", false, "KEY TAB\nKEY BACK\nCLICK 3100", "docs", ""},
      {"into another folder from the list", false, "KEY TAB\nKEY BACK\nKEY DOWN\nKEY ENTER\nCLICK 3100",
       "docs/alfa", ""},
      {"a typed folder that exists is entered", false, "TEXT ../alfa\nKEY ENTER\nKEY ENTER", "docs/alfa", ""},
      {"a typed new folder in one entered", false, "TEXT ..\nKEY ENTER\nTEXT alfa/otra\nKEY ENTER", "docs/alfa/otra", ""},
      {"a typed new folder", false, "TEXT ../nueva\nKEY ENTER", "docs/nueva", ""},
      {"Esc", false, "KEY ESC", "", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir((dir_ / "otra").c_str()), 0);
    EXPECT_TRUE(plat::HeadlessScript(c.script));
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(FileDlgFolder(P(dir_ / "docs/zeta"), P("Carpeta de las copias"))), c.path.empty() ? "" : dir_ / c.path);
    TmpMark(m);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(WinStackTop(), plat::Hwnd{});
    EXPECT_EQ(plat::DirCurrent(), dir_ / "otra");
  }
  // No file is listed, and a name under a folder that does not exist is refused.
  ASSERT_TRUE(plat::HeadlessScript(std::string("KEY TAB\nKEY BACK\n") + kProbe));
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(FileDlgFolder(P(dir_ / "docs/zeta"), kStrEmpty)), "");
  TmpMark(m);
  ASSERT_FALSE(plat::HeadlessMessageBoxes().empty());
  EXPECT_EQ(ListedOn(plat::HeadlessMessageBoxes().back().screen), (std::vector<std::string>{"[..]", "[alfa]", "[zeta]"}));
}

// The filter text and initial name of each kind, with and without the product's prefix.
std::string F(const std::string& description, const std::string& pattern) {
  return description + '\0' + pattern + '\0';
}

struct KindCase {
  uint16_t flags;
  std::string filter;
  std::string initial;
};

TEST_F(FileDlgTest, KindsGiveTheirFiltersAndInitialNames) {
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentAppId, P("COVN:CONTA")), kStatusOk);
  const std::string all = F("Todos (*.*)", "*.*");
  const std::vector<KindCase> cases = {
      {1, F("Ficheros de Estructura (*.DAT)", "*.DAT") + all, "??DICC.DAT"},
      {1 | kFileDlgPrefix, F("Ficheros de Estructura (*.DAT)", "*.DAT") + all, "CODICC.DAT"},
      {2, F("Ficheros de Pantalla (*.PAN)", "*.PAN") + all, "*.PAN"},
      {2 | kFileDlgPrefix, F("Ficheros de Pantalla (*.PAN)", "*.PAN") + all, "CO*.PAN"},
      {3, F("Ficheros de Plantilla de Impresi\xF3n (*.PDC)", "*.PDC") + all, "*.PDC"},
      {4, F("Ficheros de Procedimientos (*.PRX)", "*.PRX") + all, "*.PRX"},
      {5, F("Ficheros de Selecci\xF3n de Aplicaci\xF3n (*.VNA)", "*.VNA") + all, "*.VNA"},
      {6, F("Ficheros de Men\xFA (*.PPN)", "*.PPN") + all, "??MENU.PPN"},
      {6 | kFileDlgPrefix, F("Ficheros de Men\xFA (*.PPN)", "*.PPN") + all, "COMENU.PPN"},
      {7 | 0x80, F("Ficheros PDF (*.PDF)", "*.PDF") + all, "*.PDF"},
      {8, F("Ficheros de Texto (*.TXT)", "*.TXT") + all, "*.TXT"},
      {9, all, "*"},
      {9 | kFileDlgPrefix, all, "CO*"},
      {10, F("Ficheros de Estructura (*.DAT)", "*.DAT") + all, "*.DAT"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.flags);
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(FileDlgFilter(c.flags & kFileDlgKindMask)), c.filter);
    EXPECT_EQ(S(FileDlgInitialName(c.flags)), c.initial);
    TmpMark(m);
  }
}

TEST_F(FileDlgTest, SelectRestoresTheCurrentFolderOnlyWhenAsked) {
  for (const uint16_t flags : {uint16_t{8}, uint16_t{8 | kFileDlgRestoreFolder}}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(chdir((dir_ / "docs").c_str()), 0);
    ASSERT_TRUE(plat::HeadlessScript("TEXT ../otra/nota\nKEY ENTER"));
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(FileDlgSelect(true, flags)), dir_ / "otra/nota.TXT");
    TmpMark(m);
    EXPECT_EQ(plat::DirCurrent(), dir_ / ((flags & kFileDlgRestoreFolder) ? "docs" : "otra"));
  }
}

// FILESELECT with a kind: the chosen name replaces the top of string stack 30; a cancel leaves
// the stack and answers the cancel.
TEST_F(FileDlgTest, FileSelectPutsTheChosenNameOnTopOfTheSavedStack) {
  CoreInstall();
  DataInstall();
  ScreensInstall();
  ExecStmtFn fileSelect = ExecStmtGet(kPrcFileSelect);
  ASSERT_NE(fileSelect, nullptr);
  ASSERT_EQ(DynStrPush(kSlotSaved, P("abajo")), kStatusOk);
  ASSERT_EQ(DynStrPush(kSlotSaved, P("arriba")), kStatusOk);
  ExecArgs args{};
  args.count = 2;
  args.kinds[0] = 0;
  args.ints[0] = 8;
  args.texts[0] = P("8");
  args.kinds[1] = 0;
  args.ints[1] = 0x80;
  args.texts[1] = P("128");
  ASSERT_TRUE(plat::HeadlessScript("TEXT b\nKEY ENTER"));
  EXPECT_EQ(fileSelect(args), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotSaved), 2);
  EXPECT_EQ(S(DynStrTop(kSlotSaved)), dir_ / "docs/b");  // an open dialog adds no extension
  EXPECT_EQ(S(DynStrGet(kSlotSaved, 0)), "abajo");
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));
  EXPECT_EQ(fileSelect(args), kStatusCancelled);
  EXPECT_EQ(S(DynStrTop(kSlotSaved)), dir_ / "docs/b");
  EXPECT_EQ(plat::DirCurrent(), dir_ / "docs");
  ASSERT_EQ(DynStrClear(kSlotSaved), kStatusOk);
  ASSERT_TRUE(plat::HeadlessScript("TEXT b.txt\nKEY ENTER"));
  EXPECT_EQ(fileSelect(args), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotSaved), 0) << "nothing is stored on an empty stack";
}

}  // namespace
