// The screen device headless: a report on "CON" goes to a private temporary file and is shown
// whole in the report window only once it is finished; the buttons set _CUREDFLD, Esc and the
// close box leave it; the window lies inside the main window (or the work area without one);
// a write that fails is a failure; output over the limit is refused; the file goes with the
// window.
#include "runtime/output/screendev.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/cellgrid.h"
#include "platform/headless.h"
#include "platform/render.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"

namespace {

using plat::Hwnd;
using vntest::P;

class ScreenDevTest : public vntest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    rt::ExpInit();
    std::string tmpl = "/tmp/vn_screendev_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The device's files go to the folder TEMP names.
    plat::EnvSet("TEMP", dir_);
    rt::DevSinksReset();
    rt::ScreenDevInstall();
  }
  void TearDown() override {
    rt::ScreenDevReset();
    rt::DevSinksReset();
    plat::EnvUnset("TEMP");
    std::filesystem::remove_all(dir_);
    WindowTest::TearDown();
  }

  // The files in the temporary folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().string());
    return out;
  }

  // A main window of columns x rows cells on the stack.
  static Hwnd MainWindow(int columns, int rows) {
    const rt::CellSize cell = rt::WinCellSize();
    plat::Size frame = rt::WinFrameSize(plat::Size{columns * cell.width, rows * cell.height}, 0, false);
    Hwnd h = rt::WinCreate(P("Principal"), P("Principal"), plat::WS_CAPTION | plat::WS_SYSMENU, 16, 32, frame.cx,
                           frame.cy, plat::Hmenu{}, nullptr);
    EXPECT_TRUE(h);
    rt::WinStackShow(-1);
    return h;
  }

  // Destroys the main window and drops the WM_QUIT its leaving the stack posted, so that the
  // next case starts with an empty queue.
  static void CloseMain(Hwnd main) {
    if (main) plat::DestroyWindow(main);
    plat::Msg msg;
    while (plat::PeekMessage(&msg, Hwnd{}, 0, 0, plat::PM_REMOVE)) {
    }
  }

  // A device on the screen with 200 numbered lines written to it; the text written.
  std::string Write200(rt::DeviceDesc* d) {
    std::string all;
    for (int i = 1; i <= 200; ++i) {
      const std::string line = "L\xEDnea " + std::to_string(i) + " del informe\r\n";
      all += line;
      EXPECT_EQ(rt::DevWrite(d, P(line)), rt::kStatusOk);
    }
    return all;
  }

  std::string dir_;
};

TEST_F(ScreenDevTest, AFinishedReportIsShownWholeAndItsPrivateFileGoesWithTheWindow) {
  Hwnd main = MainWindow(78, 20);
  rt::DeviceDesc d = rt::DevOpen(P("CON /LP:66 /WD:80"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  const std::string written = Write200(&d);
  // Nothing is shown while the report prints; its file is the user's alone.
  EXPECT_FALSE(rt::ReportWinHandle());
  const std::vector<std::string> files = TempFiles();
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(lstat(files[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Finished: all 200 lines in the text box, the window on top of the disabled main window.
  ASSERT_EQ(rt::ScreenDevLoad(&d), rt::kStatusOk);
  Hwnd window = rt::ReportWinHandle();
  ASSERT_TRUE(window);
  EXPECT_EQ(plat::GetWindowText(window), "ReportWin");
  EXPECT_EQ(plat::GetWindowText(rt::ReportWinText()), written);
  EXPECT_EQ(plat::SendMessage(rt::ReportWinText(), plat::EM_GETLINECOUNT, 0, 0), 201);
  EXPECT_EQ(plat::DriveFocus(), rt::ReportWinText());
  EXPECT_EQ(rt::WinStackTop(), window);
  EXPECT_FALSE(plat::IsWindowEnabled(main));
  // The one button is "Cancelar": it answers 0 and closes the window.
  rt::VarSysSet(rt::kSysCurEdFld, 9);
  EXPECT_EQ(plat::GetDlgItemText(window, rt::kReportWinButtonFirst), "Cancelar");
  EXPECT_FALSE(plat::GetDlgItem(window, rt::kReportWinButtonFirst + 1));
  ASSERT_TRUE(plat::DriveClickId(rt::kReportWinButtonFirst));
  EXPECT_FALSE(plat::IsWindow(window));
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurEdFld), 0);
  EXPECT_EQ(rt::WinStackTop(), main);
  EXPECT_TRUE(plat::IsWindowEnabled(main));
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ScreenDevTest, TheButtonPressedIsTheAnswerAndEscOrTheCloseBoxLeaveItAsItWas) {
  // A click on "Cancelar" follows Esc and the close box: the window must be gone before it, so
  // the click is left over and the answer stays as it was.
  struct Case {
    const char* captions;  // identity entry 9; empty: message "0020"
    const char* input;
    int16_t answer;
    size_t left;  // input items never delivered
  };
  const Case cases[] = {
      {"", "CLICK 3000", 0, 0},
      {"Ver,Imprimir,Salir", "CLICK 3001", 1, 0},
      {"Ver,Imprimir,Salir", "CLICK 3002", 2, 0},
      {"", "KEY DOWN\nKEY PGDN\nKEY ESC\nCLICK 3000", 7, 1},
      {"Ver,Imprimir", "CLOSE\nCLICK 3000", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.captions) + " / " + c.input);
    // Each case on a fresh window system: no input left over from the case before.
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    Hwnd main = MainWindow(78, 20);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentButtonCaptions, P(c.captions)), rt::kStatusOk);
    rt::VarSysSet(rt::kSysCurEdFld, 7);
    rt::DeviceDesc d = rt::DevOpen(P("CON"));
    ASSERT_EQ(d.status, rt::kStatusOk);
    Write200(&d);
    ASSERT_TRUE(plat::HeadlessScript(c.input));
    const size_t given = plat::HeadlessInputLeft();
    // The caller waits in DevFinish until the window is closed.
    EXPECT_EQ(rt::DevFinish(&d), rt::kStatusOk);
    EXPECT_EQ(plat::HeadlessInputLeft(), c.left) << given;
    EXPECT_FALSE(rt::ReportWinHandle());
    EXPECT_EQ(rt::VarSysGet(rt::kSysCurEdFld), c.answer);
    EXPECT_EQ(rt::WinStackTop(), main);
    EXPECT_TRUE(plat::IsWindowEnabled(main));
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    EXPECT_TRUE(TempFiles().empty());
    CloseMain(main);
  }
}

TEST_F(ScreenDevTest, TheWindowLiesInsideTheMainWindowOrTheWorkAreaWithoutOne) {
  plat::HeadlessOptions options;
  options.echoToStderr = false;
  options.cellColumns = 80;
  options.cellRows = 24;
  plat::HeadlessStart(options);
  struct Case {
    const char* what;
    int columns, rows;  // of the main window's client area; 0: no main window
    const char* device;
  };
  const Case cases[] = {
      {"132 columns on a small main window", 60, 15, "CON /WD:132 /LP:66"},
      {"80 columns on a main window as wide as the terminal", 78, 20, "CON /WD:80 /LP:66"},
      {"a short report on a large main window", 78, 20, "CON /WD:20 /LP:5"},
      {"no window on the stack: a batch run", 0, 0, "CON /WD:132 /LP:66"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hwnd main = c.columns != 0 ? MainWindow(c.columns, c.rows) : Hwnd{};
    rt::DeviceDesc d = rt::DevOpen(P(c.device));
    ASSERT_EQ(d.status, rt::kStatusOk);
    ASSERT_EQ(rt::DevWrite(&d, P("uno\r\ndos\r\n")), rt::kStatusOk);
    ASSERT_EQ(rt::ScreenDevLoad(&d), rt::kStatusOk);
    Hwnd window = rt::ReportWinHandle();
    ASSERT_TRUE(window);
    plat::Rect area = plat::GetWorkArea();
    if (main) {
      plat::Rect client;
      plat::GetClientRect(main, &client);
      plat::Point origin{0, 0};
      plat::ClientToScreen(main, &origin);
      area = plat::Rect{origin.x, origin.y, origin.x + client.Width(), origin.y + client.Height()};
    }
    plat::Rect r;
    ASSERT_TRUE(plat::GetWindowRect(window, &r));
    EXPECT_GT(r.Width(), 0);
    EXPECT_GT(r.Height(), 0);
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.right, area.right);
    EXPECT_LE(r.bottom, area.bottom);
    // The text box fills the window below the button row, and the window can be closed.
    plat::Rect box;
    ASSERT_TRUE(plat::GetWindowRect(rt::ReportWinText(), &box));
    EXPECT_GT(box.Height(), 0);
    EXPECT_NE(plat::DriveScreen().find("uno"), std::string::npos) << plat::DriveScreen();
    ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(rt::WinStackTop(), main);
    EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
    CloseMain(main);
  }
}

// A report of many pages read with the page keys: each PgDn shows the next lines of the report
// and moves the bar's thumb, which sits on the bar's last cell only at the end.
TEST_F(ScreenDevTest, PgDnShowsTheNextLinesAndTheThumbFollows) {
  Hwnd main = MainWindow(78, 20);
  rt::DeviceDesc d = rt::DevOpen(P("CON"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  Write200(&d);
  ASSERT_EQ(rt::ScreenDevLoad(&d), rt::kStatusOk);
  const plat::CellRect box = plat::RenderWindowCells(rt::ReportWinText());
  const int bar = box.right - 1;
  // The first text line drawn and the row of the thumb, within the bar's track.
  struct Seen {
    std::string line;
    int thumb = -1;
  };
  auto seen = [&]() {
    plat::CellGrid grid = plat::RenderNewGrid();
    plat::RenderScreen(grid, plat::RenderOverlays{});
    Seen out;
    for (int x = box.left; x < bar; ++x) out.line.push_back(static_cast<char>(grid.At(x, box.top).ch));
    out.line.erase(out.line.find_last_not_of(' ') + 1);
    for (int y = box.top + 1; y < box.bottom - 2; ++y) {
      if (grid.At(bar, y).glyph == plat::Glyph::kBlock) out.thumb = y - box.top;
    }
    return out;
  };
  const Seen top = seen();
  EXPECT_EQ(top.line, "L\xEDnea 1 del informe");
  EXPECT_EQ(top.thumb, 1);
  const int rows = box.bottom - box.top - 1;  // less the horizontal bar
  int lastThumb = top.thumb;
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(plat::DriveKey(plat::VK_NEXT));
    EXPECT_EQ(plat::SendMessage(rt::ReportWinText(), plat::EM_GETFIRSTVISIBLELINE, 0, 0), page * rows);
    const Seen now = seen();
    EXPECT_EQ(now.line, "L\xEDnea " + std::to_string(page * rows + 1) + " del informe");
    EXPECT_GT(now.thumb, lastThumb);
    EXPECT_LT(now.thumb, rows - 2);  // not the last cell before the end
    lastThumb = now.thumb;
  }
  ASSERT_TRUE(plat::DriveKey(plat::VK_END));
  EXPECT_EQ(seen().thumb, rows - 2);
  ASSERT_TRUE(plat::DriveClickId(rt::kReportWinButtonFirst));
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  CloseMain(main);
}

TEST_F(ScreenDevTest, AWriteThatFailsIsAFailure) {
  // The temporary file may not grow past 4096 bytes: the append that would pass it fails.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rt::DeviceDesc d = rt::DevOpen(P("CON"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string line(1000, 'x');
  rt::Status last = rt::kStatusOk;
  for (int i = 0; i < 6 && last == rt::kStatusOk; ++i) last = rt::DevWrite(&d, P(line));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  signal(SIGXFSZ, handler);
  EXPECT_NE(last, rt::kStatusOk);
  EXPECT_EQ(d.status, last);
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ScreenDevTest, OutputOverTheLimitIsNotShown) {
  MainWindow(78, 20);
  rt::DeviceDesc d = rt::DevOpen(P("CON /WD:0"));
  ASSERT_EQ(d.status, rt::kStatusOk);
  const std::string block(0xFFF0, 'r');
  for (uint32_t done = 0; done <= rt::kScreenDevMaxBytes; done += block.size()) {
    ASSERT_EQ(rt::DevSinkWrite(&d, P(block)), rt::kStatusOk);
  }
  EXPECT_EQ(rt::DevFinish(&d), rt::kStatusStringTooLong);
  EXPECT_FALSE(rt::ReportWinHandle());
  EXPECT_EQ(rt::DevClose(&d), rt::kStatusOk);
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace

