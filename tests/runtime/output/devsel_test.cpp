// The device selection window driven as a user drives it: the device texts that choices build,
// the fields each device enables, "Lpt Config" for the printer ports only, the free name of
// "DEV", cancels, the nothing-selected message, and batch runs answered from their input lines
// and recorded in the OUTPUT file.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/output/devsel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/render.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/output/serial.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"

namespace {

using vntest::P;
using vntest::S;

constexpr int kDeviceCombo = rt::kIdComboFirst;  // the first combo made: the device list
constexpr int kBaudCombo = rt::kIdComboFirst + 1;
constexpr int kFramingCombo = rt::kIdComboFirst + 2;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file dialog as a test stands it in: what it was asked, and its answer.
std::vector<std::string> gFileAsks;
std::string gFileAnswer;
rt::StrPair _fakeFileSelect(bool save, uint16_t flags) {
  gFileAsks.push_back(std::string(save ? "save " : "open ") + std::to_string(flags));
  return rt::TmpPush(P(gFileAnswer));
}

class DevSelTest : public vntest::ScreenTest {
 protected:
  DevSelTest() : ScreenTest(Folder()) {}

  // A folder of its own for each test: its batch and OUTPUT files and its temporary folder.
  static std::string Folder() {
    std::string tmpl = testing::TempDir() + "/vn_devsel_XXXXXX";
    return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
  }

  void SetUp() override {
    ScreenTest::SetUp();
    rt::ExpInit();
    rt::AcceptReset();
    rt::CoreInstall();
    rt::DataInstall();
    rt::ScreensInstall();
    rt::WinComboReset();
    rt::DevSelReset();
    gFileAsks.clear();
    gFileAnswer.clear();
    temp_ = folder_ + "/tmp";
    std::filesystem::create_directories(temp_);
    const char* before = ::getenv("TMPDIR");
    savedTmp_ = before != nullptr ? before : "";
    hadTmp_ = before != nullptr;
    ::setenv("TMPDIR", temp_.c_str(), 1);
    ASSERT_EQ(rt::CmdLineStore(P("prog")), rt::kStatusOk);
  }
  void TearDown() override {
    if (handle_ != 0) rt::StreamClose(handle_);
    rt::VarSysSet(rt::kSysInHnd, 0);
    if (hadTmp_) {
      ::setenv("TMPDIR", savedTmp_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    rt::DevSelReset();
    rt::WinComboReset();
    rt::AcceptReset();
    rt::ScreenFieldsReset();
    ScreenTest::TearDown();
    std::filesystem::remove_all(folder_);
  }

  // The user's choice with the keys and clicks of the script, as DevAsk answers it.
  static std::string Ask(const std::string& script, const std::string& given = "") {
    EXPECT_TRUE(plat::HeadlessScript(script)) << script;
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    std::string answer = S(rt::DevAsk(P(given)));
    rt::TmpMark(m);
    return answer;
  }
  // A batch input stream holding the lines, as a replayed command file gives it.
  void Batch(const std::string& lines) {
    const std::string path = folder_ + "/batch.txt";
    std::ofstream(path) << lines;
    handle_ = rt::StreamOpen(P(path), rt::kStreamNoUpdate);
    ASSERT_GT(handle_, 0);
    rt::VarSysSet(rt::kSysInHnd, static_cast<int16_t>(handle_));
  }
  static bool Enabled(int id) {
    plat::Hwnd h = plat::DriveFind(id);
    return h && plat::IsWindowEnabled(h);
  }

  std::string temp_;
  std::string savedTmp_;
  bool hadTmp_ = false;
  uint16_t handle_ = 0;
};

// Device texts ---------------------------------------------------------------------------------------

TEST_F(DevSelTest, TheChoicesBuildTheDeviceText) {
  struct Case {
    const char* what;
    const char* script;
    const char* given;  // the device text the window is asked with
    const char* answer;
  };
  const Case cases[] = {
      {"the first device, chosen as the window opens", "CLICK 3100", "", "CON"},
      {"the options given fill their edits", "CLICK 3100", " /LP:66 /WD:132 /ST:2", "CON /LP:66 /WD:132 /ST:2"},
      {"a serial port with its speed, framing and lines",
       "PICK 3500 10\nPICK 3501 2\nPICK 3502 3\nCLICK 2500\nTEXT 66\nCLICK 3100", "", "COM2:2400,O,7,1 /LP:66"},
      {"a serial port without settings takes the first of each", "PICK 3500 9\nCLICK 3100", "",
       "COM1:9600,N,8,1"},
      {"a printer port with its width", "PICK 3500 1\nCLICK 2501\nTEXT 132\nCLICK 3100", "", "LPT1 /WD:132"},
      {"the fields a device disables give no option", "PICK 3500 12\nCLICK 3100", " /LP:66", "WINPRN"},
      {"a double click on a device is Ok", "PICK 3500 6 DOUBLE", "", "LPT6"},
      {"Enter in the device list is Ok", "PICK 3500 2\nKEY ENTER", "", "LPT2"},
      {"Esc is a cancel", "PICK 3500 1\nKEY ESC", " /LP:66", ""},
      {"closing the window is a cancel", "PICK 3500 1\nCLOSE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ask(c.script, c.given), c.answer);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    // The window is gone with its combo boxes, and the next one gets the same ids.
    EXPECT_FALSE(plat::DriveFind(kDeviceCombo));
    EXPECT_EQ(rt::WinComboHandle(0), plat::Hwnd{});
  }
}

TEST_F(DevSelTest, ATextOrPdfFileToViewIsANewTemporaryFile) {
  for (const char* ext : {"TXT", "PDF"}) {
    SCOPED_TRACE(ext);
    const std::string item = std::string(ext) == "TXT" ? "8" : "7";
    const std::string answer = Ask("PICK 3500 " + item + "\nCLICK 2500\nTEXT 60\nCLICK 3100");
    const std::string suffix = std::string(".") + ext + " /LP:60 /VW:S";
    ASSERT_GT(answer.size(), suffix.size());
    EXPECT_EQ(answer.substr(answer.size() - suffix.size()), suffix);
    // The name is a new file of this user's temporary folder, readable by the user alone, and
    // it is the whole device part of the text.
    const std::string file = answer.substr(0, answer.size() - suffix.size() + 4);
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(temp_));
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(S(rt::DevTextName(P(answer))), file);
    rt::TmpMark(m);
  }
  // Two choices never share a file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_), std::filesystem::directory_iterator{}), 2);
}

TEST_F(DevSelTest, ATextOrPdfFileNotToViewIsAskedInTheFileDialog) {
  // The view letter cleared: the file dialog asks where to save.
  const std::string clearView = "CLICK 2503\nKEY END\nKEY BACK\n";
  // Without the file dialog the choice is a cancel.
  EXPECT_EQ(Ask("PICK 3500 8\n" + clearView + "CLICK 3100"), "");
  rt::gOutputDoors.devFileSelect = &_fakeFileSelect;
  gFileAnswer = "/srv/listados/diario.txt";
  EXPECT_EQ(Ask("PICK 3500 8\n" + clearView + "CLICK 2500\nTEXT 66\nCLICK 3100"), "/srv/listados/diario.txt /LP:66");
  gFileAnswer = "informe.pdf";
  EXPECT_EQ(Ask("PICK 3500 7\n" + clearView + "CLICK 3100"), "informe.pdf");
  // A cancelled dialog cancels the choice, options and all.
  gFileAnswer = "";
  EXPECT_EQ(Ask("PICK 3500 7\n" + clearView + "CLICK 2500\nTEXT 66\nCLICK 3100"), "");
  const std::vector<std::string> asked = {"save 136", "save 135", "save 135"};  // kinds 8 and 7, folder kept
  EXPECT_EQ(gFileAsks, asked);
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

// The free device name --------------------------------------------------------------------------------

TEST_F(DevSelTest, DevAsksAFreeNameAndAnEmptyNameShowsTheWindowAgain) {
  // The name dialog's Ok has the id of the window's own. An empty name, or Esc in the name
  // dialog, shows the window again, where the user chooses anew or cancels.
  EXPECT_EQ(Ask("PICK 3500 11\nCLICK 3100\nCLICK 3100\nPICK 3500 3\nCLICK 3100"), "LPT3");
  EXPECT_EQ(Ask("PICK 3500 11\nCLICK 3100\nKEY ESC\nKEY ESC"), "");
  // The name as typed, options and all.
  EXPECT_EQ(Ask("PICK 3500 11\nCLICK 3100\nTEXT diario.txt /LP:66\nCLICK 3100"), "diario.txt /LP:66");
  // The name dialog opens with the last name given, as accept dialogs keep their values.
  EXPECT_EQ(Ask("PICK 3500 11\nCLICK 3100\nCLICK 3100"), "diario.txt /LP:66");
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
}

TEST_F(DevSelTest, AfterAnyChoiceTheNameWinprnIsTheDrawnPrinter) {
  EXPECT_EQ(rt::DevClassify(P("WINPRN")), rt::kDevTextFile);
  EXPECT_EQ(Ask("KEY ESC"), "");
  EXPECT_EQ(rt::DevClassify(P("WINPRN")), rt::kDevGdiPrinter);
}

// The window ----------------------------------------------------------------------------------------

TEST_F(DevSelTest, EachDeviceEnablesItsFieldsAndLptConfigOnlyThePrinterPorts) {
  struct Case {
    int item;
    bool baud, framing, lines, width, step, view, lpt;
  };
  const Case cases[] = {
      {0, false, false, true, true, true, false, false},   // CON
      {1, false, false, true, true, true, false, true},    // LPT1
      {6, false, false, true, true, true, false, true},    // LPT6
      {7, false, false, true, true, true, true, false},    // PDF
      {8, false, false, true, true, true, true, false},    // TXT
      {9, true, true, true, true, true, false, false},     // COM1:
      {10, true, true, true, true, true, false, false},    // COM2:
      {11, false, false, false, false, false, false, false},  // DEV
      {12, false, false, false, false, false, false, false},  // WINPRN
  };
  plat::Hwnd h = rt::_devSelectWinDraw(P(" /LP:66"));
  ASSERT_TRUE(h);
  rt::WinStackShow(-1);
  // As it opens: CON chosen and focused, its fields enabled, the view letter S, the lines given.
  EXPECT_EQ(plat::DriveFocus(), plat::DriveFind(kDeviceCombo));
  EXPECT_EQ(plat::SendMessage(plat::DriveFind(kDeviceCombo), plat::CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(plat::DriveText(rt::kIdDevSelView), "S");
  EXPECT_EQ(plat::DriveText(rt::kIdDevSelLines), "66");
  EXPECT_FALSE(Enabled(kBaudCombo));
  EXPECT_FALSE(Enabled(rt::kIdLptConfig));
  EXPECT_TRUE(Enabled(rt::kIdDevSelStep));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(plat::DrivePickId(kDeviceCombo, c.item));
    EXPECT_EQ(Enabled(kBaudCombo), c.baud);
    EXPECT_EQ(Enabled(kFramingCombo), c.framing);
    EXPECT_EQ(Enabled(rt::kIdDevSelLines), c.lines);
    EXPECT_EQ(Enabled(rt::kIdDevSelWidth), c.width);
    EXPECT_EQ(Enabled(rt::kIdDevSelStep), c.step);
    EXPECT_EQ(Enabled(rt::kIdDevSelView), c.view);
    EXPECT_EQ(Enabled(rt::kIdLptConfig), c.lpt);
  }
}

TEST_F(DevSelTest, OkWithNothingSelectedSaysSoAndTheWindowStays) {
  plat::Hwnd h = rt::_devSelectWinDraw(rt::kStrEmpty);
  ASSERT_TRUE(h);
  rt::WinStackShow(-1);
  plat::SendMessage(plat::DriveFind(kDeviceCombo), plat::CB_SETCURSEL, static_cast<plat::WPARAM>(-1), 0);
  plat::DriveAnswer(plat::IDOK);
  ASSERT_TRUE(plat::DriveClickId(rt::kIdOk));
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::HeadlessMessageBoxes()[0].text, "No se ha seleccionado nada");
  EXPECT_TRUE(plat::IsWindow(h));
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtDeviceSelection)), "");
  // Choosing one then is taken.
  ASSERT_TRUE(plat::DrivePickId(kDeviceCombo, 3));
  ASSERT_TRUE(plat::DriveClickId(rt::kIdOk));
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtDeviceSelection)), "LPT3");
  EXPECT_FALSE(plat::IsWindow(h));
}

TEST_F(DevSelTest, TabMovesThroughTheEnabledFieldsAndPastTheLastIsOk) {
  plat::Hwnd h = rt::_devSelectWinDraw(rt::kStrEmpty);
  ASSERT_TRUE(h);
  rt::WinStackShow(-1);
  ASSERT_TRUE(plat::DrivePickId(kDeviceCombo, 10));  // COM2: every field but the view letter
  const int order[] = {kBaudCombo, kFramingCombo, rt::kIdDevSelLines, rt::kIdDevSelWidth, rt::kIdDevSelStep};
  for (int id : order) {
    ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
    EXPECT_EQ(plat::DriveFocus(), plat::DriveFind(id)) << id;
  }
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB, plat::kModShift));
  EXPECT_EQ(plat::DriveFocus(), plat::DriveFind(rt::kIdDevSelWidth));
  ASSERT_TRUE(plat::DriveType("80"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_RETURN));
  ASSERT_TRUE(plat::DriveKey(plat::VK_RETURN));  // from the last enabled field: Ok
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtDeviceSelection)), "COM2:9600,N,8,1 /WD:80");
}

TEST_F(DevSelTest, ItsKeysAreOnTheBottomEdgeAndDoWhatTheySay) {
  plat::Hwnd h = rt::_devSelectWinDraw(rt::kStrEmpty);
  ASSERT_TRUE(h);
  rt::WinStackShow(-1);
  // The keys as every other window shows them: Enter takes, Esc gives up; the whole line fits
  // the bottom edge between its corners.
  plat::Rect r{};
  ASSERT_TRUE(plat::GetWindowRect(h, &r));
  const int columns = r.Width() / std::max(1, rt::WinCellSize().width);
  const std::string hint = plat::RenderKeyHint(h);
  EXPECT_NE(hint.find("Enter Elegir"), std::string::npos) << hint << " in " << columns;
  EXPECT_NE(hint.find("Esc Cancelar"), std::string::npos) << hint;
  EXPECT_LE(static_cast<int>(hint.size()) + 6, columns) << hint;
  // Enter in the device list takes the device, as the line says (Esc as a cancel is in the
  // table of choices above).
  ASSERT_TRUE(plat::DriveKey(plat::VK_RETURN));
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtDeviceSelection)).substr(0, 3), "CON");
}

// Devices that do not open ----------------------------------------------------------------------------

// A report run as the real one starts: it opens the device it is given, and here writes one line.
std::vector<std::string> gRunDevices;
rt::Status _openingRun(rt::StrPair device, rt::StrPair, rt::StrPair, rt::StrPair, rt::StrPair, uint16_t, rt::StrPair,
                       rt::StrPair, rt::DeviceDesc*) {
  gRunDevices.push_back(S(device));
  rt::DeviceDesc d = rt::DevOpen(device);
  if (d.status != rt::kStatusOk) return d.status;
  rt::Status st = rt::DevWrite(&d, P("informe\r\n"));
  rt::DevClose(&d);
  return st;
}

TEST_F(DevSelTest, ADeviceThatDoesNotOpenIsToldAndTheWindowComesBack) {
  rt::SerialInstall();
  rt::gReportExecute = &_openingRun;
  gRunDevices.clear();
  const std::string map = folder_ + "/ports.map";
  const std::string notAPort = folder_ + "/no_es_un_puerto";
  std::ofstream(notAPort) << "x";
  ::setenv("VN_PORT_MAP", map.c_str(), 1);
  ::setenv("VN_PORT_COM1", notAPort.c_str(), 1);
  const std::string good = folder_ + "/bueno.txt";
  // LPT1, which no map leads anywhere; COM1:, whose node is no port; then a file named under DEV.
  ASSERT_TRUE(plat::HeadlessScript("PICK 3500 1\nCLICK 3100\nOK\nPICK 3500 9\nCLICK 3100\nOK\n"
                                   "PICK 3500 11\nCLICK 3100\nTEXT " + good + "\nCLICK 3100"));
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  const rt::Status st = rt::ReportRunOnDevice(rt::kStrEmpty, P("INF.PDC"), rt::kStrEmpty, rt::kStrEmpty, rt::kStrEmpty,
                                              0, nullptr, &rt::DevAsk);
  rt::TmpMark(m);
  ::unsetenv("VN_PORT_MAP");
  ::unsetenv("VN_PORT_COM1");
  rt::SerialReset();
  rt::DevSinksReset();
  rt::ReportLaunchReset();
  // The report ran on the third choice; the program goes on.
  EXPECT_EQ(st, rt::kStatusOk);
  const std::vector<std::string> devices = {"LPT1", "COM1:9600,N,8,1", good};
  EXPECT_EQ(gRunDevices, devices);
  EXPECT_EQ(ReadAll(good), "informe\r\n");
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  // Each refusal said which device and why, while the window was closed, before it came back.
  const auto& boxes = plat::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "No se puede abrir el dispositivo LPT1: el puerto no est\xE1 asignado; as\xEDgnelo en el "
                           "fichero " + std::filesystem::path(map).lexically_normal().string());
  EXPECT_EQ(boxes[1].text, "No se puede abrir el dispositivo COM1:9600,N,8,1: " + notAPort + ": no es un puerto serie");
  EXPECT_FALSE(plat::DriveFind(kDeviceCombo));
  EXPECT_FALSE(std::filesystem::exists("LPT1"));
}

// Batch runs ---------------------------------------------------------------------------------------

TEST_F(DevSelTest, ABatchLineIsTheChoiceWithoutAWindowAndIsRecorded) {
  const std::string output = folder_ + "/salida.txt";
  ASSERT_EQ(rt::CmdLineStore(P("prog /OUTPUT='" + output + "'")), rt::kStatusOk);
  // DEV's free name comes from the line after it, as the name dialog reads it.
  Batch("LISTADO.TXT /LP:60\n  COM1:2400,N,8,1  \nDEV\n'diario.txt'\n");
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));  // a window shown would take it
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(S(rt::DevAsk(rt::kStrEmpty)), "LISTADO.TXT /LP:60");
  EXPECT_EQ(S(rt::DevAsk(rt::kStrEmpty)), "COM1:2400,N,8,1");
  EXPECT_EQ(S(rt::DevAsk(rt::kStrEmpty)), "diario.txt");
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
  // At the end of the input the window asks; its cancel is recorded as well.
  EXPECT_EQ(S(rt::DevAsk(rt::kStrEmpty)), "");
  rt::TmpMark(m);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
  // The name dialog records its own line, so the recording replays as the input did.
  EXPECT_EQ(ReadAll(output), "LISTADO.TXT /LP:60\r\nCOM1:2400,N,8,1\r\nDEV\r\n'diario.txt'\r\n\r\n");
}

}  // namespace
