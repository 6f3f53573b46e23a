// The long-statement popup driven through hook slot 23's events with a clock of the test's own:
// nothing for a statement under a second, "0016" once for a longer one, closed when the answer
// comes; the popup stays off the window stack and leaves the windows under it as they were, the
// focus included; the pumping callback runs queued messages and leaves a quit for the loop.
#include "runtime/app/sysprogress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/hook.h"
#include "runtime/data/sql.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"

namespace rt {
namespace {

using plat::Hwnd;
using vntest::P;

constexpr uint32_t kStyleMain = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX;
constexpr uint32_t kStyleDialog = 0x80C80080;  // a dialog-like window: disables the one below

uint64_t gClockMs = 0;

class SysProgressTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    options.cellColumns = 80;
    options.cellRows = 24;
    plat::HeadlessStart(options);
    WinStackReset();
    WinCellReset();
    gClockMs = 5000;
    gSysProgressClock = [] { return gClockMs; };
  }
  void TearDown() override {
    SysProgressReset();
    plat::WinSystemReset();
    WinStackReset();
    WinCellReset();
    RuntimeTest::TearDown();
  }
  static Hwnd Open(const char* cls, uint32_t style) {
    Hwnd h = WinCreate(P(cls), P(cls), style, 40, 30, 400, 300, plat::Hmenu{}, nullptr);
    if (h && WinStackTop() == h) WinStackShow(-1);
    return h;
  }
  // Waits of a statement, each after ms more on the clock.
  static void Wait(uint64_t ms) {
    gClockMs += ms;
    EXPECT_EQ(SysProgressHook(kSqlProgressWait), kStatusOk);
  }
  static bool ScreenShows(const std::string& text) { return plat::DriveScreen().find(text) != std::string::npos; }
};

TEST_F(SysProgressTest, OnlyAStatementLongerThanASecondShowsThePopupOnce) {
  struct Case {
    uint64_t runsMs;
    bool shown;
  };
  for (const Case c : {Case{500, false}, Case{1000, false}, Case{1050, true}, Case{4000, true}}) {
    SCOPED_TRACE(c.runsMs);
    EXPECT_EQ(SysProgressHook(kSqlProgressStart), kStatusOk);
    Hwnd first;
    bool seen = false;
    for (uint64_t at = 50; at <= c.runsMs; at += 50) {
      Wait(50);
      if (SysProgressShown()) {
        // One popup for the whole statement, not a new one at every wait.
        if (!seen) first = SysProgressWindow();
        EXPECT_EQ(SysProgressWindow(), first);
        seen = true;
      }
    }
    EXPECT_EQ(seen, c.shown);
    if (seen) {
      EXPECT_TRUE(ScreenShows("Proceso en progreso.....")) << plat::DriveScreen();
    }
    EXPECT_EQ(SysProgressHook(kSqlProgressDone), kStatusOk);
    EXPECT_FALSE(SysProgressShown());
    EXPECT_FALSE(plat::IsWindow(first));
    EXPECT_FALSE(ScreenShows("Proceso en progreso"));
  }
}

// A statement that starts after a long one times itself from its own start.
TEST_F(SysProgressTest, EachStatementIsTimedFromItsOwnStart) {
  SysProgressHook(kSqlProgressStart);
  Wait(3000);
  SysProgressHook(kSqlProgressDone);
  gClockMs += 10000;
  SysProgressHook(kSqlProgressStart);
  Wait(600);
  EXPECT_FALSE(SysProgressShown());
  Wait(600);
  EXPECT_TRUE(SysProgressShown());
  SysProgressHook(kSqlProgressDone);
}

TEST_F(SysProgressTest, ThePopupLeavesTheWindowStackAndTheFocusAsTheyWere) {
  const Hwnd main = Open("Main", kStyleMain);
  const Hwnd dialog = Open("Dialog", kStyleDialog);
  ASSERT_TRUE(main && dialog);
  const Hwnd edit = plat::CreateWindowEx(0, "EDIT", "abc", plat::WS_CHILD | plat::WS_VISIBLE, 8, 16, 80, 16, dialog, 2000);
  plat::SetFocus(edit);
  ASSERT_EQ(plat::GetFocus(), edit);

  EXPECT_EQ(SysProgressShow(P("Proceso en progreso.....")), 0);
  const Hwnd popup = SysProgressWindow();
  ASSERT_TRUE(popup);
  EXPECT_EQ(WinStackIndex(popup), kWinNoScreenWindow);
  EXPECT_EQ(WinStackCount(), 2);
  EXPECT_EQ(WinStackTop(), dialog);
  EXPECT_EQ(plat::GetFocus(), edit);
  EXPECT_EQ(plat::DriveTop(), popup);  // in front of every window
  // A dialog frame without a caption, centred: the text on the middle row of the screen.
  const uint32_t style = static_cast<uint32_t>(plat::GetWindowLongPtr(popup, plat::GWL_STYLE));
  EXPECT_NE(style & plat::WS_DLGFRAME, 0u);
  EXPECT_NE(style & plat::WS_CAPTION, plat::WS_CAPTION);
  EXPECT_NE(plat::GetWindowLongPtr(popup, plat::GWL_EXSTYLE) & plat::WS_EX_TOPMOST, 0);
  const std::string screen = plat::DriveScreen();
  const size_t at = screen.find("Proceso en progreso.....");
  ASSERT_NE(at, std::string::npos) << screen;
  const size_t lineStart = screen.rfind('\n', at) + 1;
  EXPECT_EQ(static_cast<int>(at - lineStart), (80 - 24) / 2) << screen;

  // Showing again keeps the popup and changes its text.
  EXPECT_EQ(SysProgressShow(P("Otra cosa")), kSysProgressExisted);
  EXPECT_EQ(SysProgressWindow(), popup);
  EXPECT_TRUE(ScreenShows("Otra cosa"));
  EXPECT_FALSE(ScreenShows("Proceso en progreso"));

  SysProgressClose();
  EXPECT_FALSE(plat::IsWindow(popup));
  EXPECT_EQ(WinStackCount(), 2);
  EXPECT_EQ(WinStackTop(), dialog);
  EXPECT_TRUE(plat::IsWindow(dialog));
  EXPECT_FALSE(plat::IsWindowEnabled(main));  // still under its dialog
  EXPECT_TRUE(plat::IsWindowEnabled(dialog));
  EXPECT_EQ(plat::GetFocus(), edit);
  EXPECT_FALSE(plat::DriveQuitQueued());
}

TEST_F(SysProgressTest, TheLinesOfTheTextAreCentredOneUnderTheOther) {
  EXPECT_EQ(SysProgressShow(P("Copiando\r\nla empresa 01")), 0);
  const std::string screen = plat::DriveScreen();
  const size_t first = screen.find("Copiando");
  const size_t second = screen.find("la empresa 01");
  ASSERT_NE(first, std::string::npos) << screen;
  ASSERT_NE(second, std::string::npos) << screen;
  const size_t firstLine = screen.rfind('\n', first) + 1;
  const size_t secondLine = screen.rfind('\n', second) + 1;
  EXPECT_EQ(screen.find('\n', first) + 1, secondLine) << screen;  // the next row
  EXPECT_EQ(first - firstLine, second - secondLine + 2) << screen;  // each centred
}

TEST_F(SysProgressTest, ThePumpRunsQueuedMessagesAndLeavesAQuitForTheLoop) {
  static int posted;
  posted = 0;
  plat::WndClass cls;
  cls.name = "Counter";
  cls.proc = [](Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    if (message == plat::WM_USER) ++posted;
    return plat::DefWindowProc(h, message, w, l);
  };
  ASSERT_TRUE(plat::RegisterClass(cls));
  const Hwnd h = plat::CreateWindowEx(0, "Counter", "", 0, 0, 0, 10, 10, Hwnd{}, 0);
  plat::PostMessage(h, plat::WM_USER, 0, 0);
  plat::PostMessage(h, plat::WM_USER, 0, 0);
  EXPECT_EQ(SysPumpHook(kSqlProgressWait), kStatusOk);
  EXPECT_EQ(posted, 2);
  plat::PostQuitMessage(0);
  plat::PostMessage(h, plat::WM_USER, 0, 0);
  EXPECT_EQ(SysPumpHook(kSqlProgressWait), kStatusOk);
  EXPECT_TRUE(plat::DriveQuitQueued());
}

}  // namespace
}  // namespace rt
