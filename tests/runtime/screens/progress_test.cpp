// The progress popup driven headless: how work units become bar positions, the ways a user
// cancels and how long the cancel lasts, the text line, the window itself (caption, button,
// sizes, in pixels and as a terminal of 80 by 24 shows it), its place beside the window stack,
// WINOPEN "PROGRESS" with WINPROG, and the pumping callback of long copies.
#include "runtime/screens/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/exec.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"
#include "support/tmux.h"

namespace {

using plat::Hwnd;
using rt::kStatusCancelled;
using rt::kStatusOk;
using rt::kStrEmpty;
using rt::MsgProgressGet;
using vntest::P;

class ProgressTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    Start(plat::HeadlessOptions{});
  }
  void TearDown() override {
    rt::MsgProgressReset();
    plat::WinClockSetReal();
    plat::WinSystemReset();
    rt::WinStackReset();
    rt::WinCellReset();
    RuntimeTest::TearDown();
  }
  static void Start(plat::HeadlessOptions options) {
    rt::MsgProgressReset();
    options.echoToStderr = false;
    plat::HeadlessStart(options);
    rt::WinStackReset();
    rt::WinCellReset();
  }
  // A window of the runtime on the stack, as the work's own window.
  static Hwnd OpenWindow(const char* name) {
    Hwnd h = rt::WinCreate(P(name), P(name), plat::WS_CAPTION | plat::WS_SYSMENU, 40, 30, 400, 300, plat::Hmenu{},
                           nullptr);
    rt::WinStackShow(-1);
    return h;
  }
  static Hwnd Popup() { return MsgProgressGet().popup; }
  static Hwnd Cancel() { return plat::GetDlgItem(Popup(), rt::kProgressCancelId); }
  static int BarPos() { return static_cast<int>(plat::SendMessage(MsgProgressGet().child, plat::PBM_GETPOS, 0, 0)); }
  static int BarMax() {
    return static_cast<int>(plat::SendMessage(MsgProgressGet().child, plat::PBM_GETRANGE, 0, 0));
  }
  static plat::Rect Rect(Hwnd h) {
    plat::Rect r;
    EXPECT_TRUE(plat::GetWindowRect(h, &r));
    return r;
  }
};

// The bar ---------------------------------------------------------------------------------------

struct BarCase {
  const char* name;
  int64_t scale;  // MsgProgressScaleSet before the first step; -1 none
  uint64_t total;
  std::vector<uint64_t> units;  // one step each
  uint16_t range;
  int64_t unitsPerPosition;
  int64_t position;
};

TEST_F(ProgressTest, WorkUnitsBecomeBarPositions) {
  const BarCase cases[] = {
      // The range is halved until it fits 16 bits, the units per position doubling each time.
      {"large total, one position of units", -1, 200000, {4}, 50000, 4, 1},
      {"large total, units carried to the next step", -1, 200000, {1, 1, 1, 1}, 50000, 4, 1},
      {"a half position rounds up and is owed back", -1, 200000, {2, 2}, 50000, 4, 1},
      {"large total, eight positions at once", -1, 200000, {32}, 50000, 4, 8},
      {"just fits", -1, 65535, {7}, 65535, 0, 7},
      {"one past the limit", -1, 65536, {2, 2}, 32768, 2, 2},
      {"no units is one step", -1, 1000, {0, 0, 0}, 1000, 0, 3},
      {"units are positions", -1, 1000, {10, 5}, 1000, 0, 15},
      {"scale set by the caller", 10, 1000, {5, 5, 5}, 1000, 10, 2},
      {"scale set by the caller, whole positions", 10, 1000, {20, 30}, 1000, 10, 5},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    rt::MsgProgressClose();
    ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
    if (c.scale >= 0) rt::MsgProgressScaleSet(c.scale);
    for (uint64_t u : c.units) EXPECT_EQ(rt::MsgProgressStep(c.total, u, kStrEmpty), kStatusOk);
    EXPECT_EQ(MsgProgressGet().range, c.range);
    EXPECT_EQ(MsgProgressGet().unitsPerPosition, c.unitsPerPosition);
    EXPECT_EQ(MsgProgressGet().position, c.position);
    // What the bar control itself was told.
    EXPECT_EQ(BarMax(), c.range);
    EXPECT_EQ(BarPos(), c.position);
  }
}

TEST_F(ProgressTest, WorkOfUnknownSizeCyclesFromOneTo200) {
  ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
  std::vector<int64_t> seen;
  for (int i = 0; i < 450; ++i) {
    ASSERT_EQ(rt::MsgProgressStep(0, 0, kStrEmpty), kStatusOk);
    seen.push_back(MsgProgressGet().position);
  }
  EXPECT_EQ(MsgProgressGet().range, rt::kProgressWrapRange);
  EXPECT_EQ(BarMax(), 200);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[199], 200);
  EXPECT_EQ(seen[200], 1);  // past 200 it starts again at 1, never at 0
  EXPECT_EQ(seen[399], 200);
  EXPECT_EQ(seen[449], 50);
  for (int64_t p : seen) ASSERT_TRUE(p >= 1 && p <= 200) << p;
}

// Cancelling --------------------------------------------------------------------------------------

TEST_F(ProgressTest, EscOrCancelMakesTheNextStepAndEveryPollAnswer122UntilClosed) {
  struct Way {
    const char* name;
    void (*act)();
  };
  const Way ways[] = {
      {"Esc on the Cancel button, which has the focus", [] { EXPECT_TRUE(plat::DriveKey(plat::VK_ESCAPE)); }},
      {"Esc on the popup itself",
       [] {
         plat::SetFocus(Popup());
         EXPECT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
       }},
      {"a click on Cancel", [] { EXPECT_TRUE(plat::DriveClickId(rt::kProgressCancelId)); }},
      {"Space on Cancel", [] { EXPECT_TRUE(plat::DriveKey(plat::VK_SPACE)); }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(rt::MsgProgressStep(1000, 1, kStrEmpty), kStatusOk);
    EXPECT_EQ(plat::GetFocus(), Cancel());
    EXPECT_EQ(rt::MsgProgressPoll(), kStatusOk);
    w.act();
    EXPECT_EQ(rt::MsgProgressStep(1000, 1, kStrEmpty), kStatusCancelled);
    EXPECT_EQ(rt::MsgProgressPoll(), kStatusCancelled);
    EXPECT_EQ(rt::MsgProgressText(P("sigue")), kStatusCancelled);
    EXPECT_EQ(rt::MsgProgressClose(), kStatusOk);
    EXPECT_FALSE(plat::IsWindow(Popup()));
    // A new popup starts without the old cancel.
    EXPECT_EQ(rt::MsgProgressPoll(), kStatusOk);
    EXPECT_EQ(rt::MsgProgressStep(1000, 1, kStrEmpty), kStatusOk);
    rt::MsgProgressClose();
  }
}

TEST_F(ProgressTest, ScriptedInputReachesThePopupWhileTheWorkPolls) {
  // A headless run's script: the user presses Esc while the work is busy, with no wait between.
  ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));
  EXPECT_EQ(rt::MsgProgressStep(0, 0, kStrEmpty), kStatusCancelled);
  EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
}

TEST_F(ProgressTest, AQuitForTheWaitingLoopStaysQueued) {
  ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
  plat::PostMessage(Hwnd{}, plat::WM_QUIT, 0, 0);
  EXPECT_EQ(rt::MsgProgressPoll(), kStatusOk);
  EXPECT_TRUE(plat::DriveQuitQueued());
}

// The window ---------------------------------------------------------------------------------------

TEST_F(ProgressTest, ThePopupIsCaptionedWithItsCancelButtonAndSizedByItsWidth) {
  struct Size {
    uint16_t asked, width;
  };
  const plat::WinMetrics m = plat::WinMetricsGet();
  const plat::Rect screen = plat::GetWorkArea();
  for (Size s : {Size{0, 400}, Size{0xFFFF, 400}, Size{200, 200}}) {
    SCOPED_TRACE(s.asked);
    ASSERT_EQ(rt::MsgProgressStart(s.asked, 100), kStatusOk);
    EXPECT_EQ(plat::GetWindowText(Popup()), "Proceso en progreso.....");
    EXPECT_EQ(plat::GetWindowText(Cancel()), "Cancelar");
    EXPECT_EQ(plat::GetClassName(MsgProgressGet().child), "msctls_progress32");
    const plat::Rect outer = Rect(Popup());
    EXPECT_EQ(outer.Width(), s.width + 40 + m.dlgFrameWidth);
    EXPECT_EQ(outer.Height(), 90 + m.dlgFrameWidth);
    EXPECT_EQ(outer.left, (screen.Width() - s.width - 40) / 2);
    EXPECT_EQ(outer.top, (screen.Height() - 90) / 2);
    plat::Point bar{0, 0}, button{0, 0};
    plat::ClientToScreen(MsgProgressGet().child, &bar);
    plat::ClientToScreen(Cancel(), &button);
    plat::Point client{0, 0};
    plat::ClientToScreen(Popup(), &client);
    EXPECT_EQ(bar.x - client.x, 20);
    EXPECT_EQ(bar.y - client.y, 10);
    EXPECT_EQ(Rect(MsgProgressGet().child).Width(), s.width);
    EXPECT_EQ(Rect(MsgProgressGet().child).Height(), 17);
    // 70 wide with its right edge 20 from the bar's end, grown to the left for its bracketed
    // caption of 10 cells.
    const int buttonWidth = std::max(70, 10 * m.cellWidth);
    EXPECT_EQ(Rect(Cancel()).Width(), buttonWidth);
    EXPECT_EQ(button.x - client.x + buttonWidth, s.width + 20);
    EXPECT_EQ(button.y - client.y, 35);
    EXPECT_EQ(Rect(Cancel()).Height(), 20);
    EXPECT_EQ(rt::MsgProgressStart(300, 100), kStatusOk);  // one is open: nothing changes
    EXPECT_EQ(Rect(MsgProgressGet().child).Width(), s.width);
    rt::MsgProgressClose();
  }
}

TEST_F(ProgressTest, ATerminalOf80By24ShowsTheCaptionTheBarAndTheButton) {
  plat::HeadlessOptions options;
  options.cellColumns = 80;
  options.cellRows = 24;
  Start(options);
  Hwnd main = rt::WinCreate(P("Trabajo"), P("Trabajo"), plat::WS_CAPTION | plat::WS_SYSMENU, -1, -1, -1, -1,
                            plat::Hmenu{}, nullptr);
  ASSERT_TRUE(main);
  rt::WinStackShow(rt::kWinShowMaximised);
  rt::WinStackShow(-1);
  ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(rt::MsgProgressStep(20, 1, kStrEmpty), kStatusOk);
  const std::string screen = plat::DriveScreen(true);
  EXPECT_EQ(screen, vntest::PaneFixture("progress", "half.txt", screen));
  EXPECT_NE(screen.find("Proceso en progreso....."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Cancelar"), std::string::npos) << screen;
  rt::MsgProgressClose();
  EXPECT_EQ(plat::DriveScreen(true).find("Proceso en progreso"), std::string::npos);
}

TEST_F(ProgressTest, TheTextLineShowsTheLastTextAndStepsThenShowTheirText) {
  EXPECT_EQ(rt::MsgProgressText(P("Cuentas")), kStatusOk);
  ASSERT_TRUE(plat::IsWindow(Popup()));
  EXPECT_TRUE(MsgProgressGet().textMode);
  EXPECT_EQ(plat::GetClassName(MsgProgressGet().child), "STATIC");
  EXPECT_EQ(plat::GetWindowText(MsgProgressGet().child), "Cuentas");
  EXPECT_EQ(rt::MsgProgressStep(100, 5, P("43000001")), kStatusOk);
  EXPECT_EQ(plat::GetWindowText(MsgProgressGet().child), "43000001");
  EXPECT_EQ(MsgProgressGet().position, 0);
  EXPECT_EQ(rt::MsgProgressTextStep(7, 7, P("Apuntes")), kStatusOk);
  EXPECT_EQ(plat::GetWindowText(MsgProgressGet().child), "Apuntes");
  rt::MsgProgressClose();
  // A bar that is told a text gives its place to the text line.
  ASSERT_EQ(rt::MsgProgressStep(100, 5, kStrEmpty), kStatusOk);
  EXPECT_EQ(rt::MsgProgressScanText(P("57200001")), kStatusOk);
  EXPECT_EQ(plat::GetClassName(MsgProgressGet().child), "STATIC");
  EXPECT_EQ(plat::GetWindowText(MsgProgressGet().child), "57200001");
  EXPECT_EQ(plat::GetChildren(Popup()).size(), 2u);
  rt::MsgProgressCaption(P("Importando CLIENTES"));
  EXPECT_EQ(plat::GetWindowText(Popup()), "Importando CLIENTES");
}

TEST_F(ProgressTest, ThePopupStaysOffTheWindowStackAndClosingItPopsNoOtherWindow) {
  Hwnd work = OpenWindow("Trabajo");
  Hwnd field = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD | plat::WS_VISIBLE, 8, 8, 80, 16, work, 2000);
  plat::SetFocus(field);
  ASSERT_EQ(rt::MsgProgressStart(0, 10), kStatusOk);
  // Not on the stack, owned by the window on top, which it neither disables nor replaces.
  EXPECT_EQ(rt::WinStackCount(), 1u);
  EXPECT_EQ(rt::WinStackTop(), work);
  EXPECT_EQ(plat::GetOwner(Popup()), work);
  EXPECT_TRUE(plat::IsWindowEnabled(work));
  EXPECT_EQ(plat::DriveTop(), Popup());
  // A window the work opens meanwhile stays on top when the popup closes before it.
  Hwnd later = OpenWindow("Despues");
  EXPECT_EQ(rt::WinStackCount(), 2u);
  EXPECT_EQ(rt::MsgProgressClose(), kStatusOk);
  EXPECT_EQ(rt::WinStackCount(), 2u);
  EXPECT_EQ(rt::WinStackTop(), later);
  EXPECT_TRUE(plat::IsWindow(later));
  rt::WinCloseTop();
  EXPECT_EQ(rt::WinStackTop(), work);
  // Opened and closed with the work's own window on top: the focus goes back where it was.
  plat::SetFocus(field);
  ASSERT_EQ(rt::MsgProgressStart(0, 10), kStatusOk);
  EXPECT_EQ(plat::GetFocus(), Cancel());
  rt::MsgProgressClose();
  EXPECT_EQ(plat::GetFocus(), field);
  EXPECT_EQ(rt::WinStackTop(), work);
}

// WINOPEN "PROGRESS" and WINPROG ---------------------------------------------------------------------

rt::Status WinProg(const std::string& text, bool isText) {
  rt::ExecArgs a{};
  a.count = 1;
  a.kinds[0] = isText ? 1 : 0;
  a.texts[0] = P(text);
  a.ints[0] = isText ? 0 : static_cast<int16_t>(std::stoi(text));
  return rt::ExecStmtGet(rt::kPrcWinProg)(a);
}

TEST_F(ProgressTest, APreparedPopupOpensAtTheFirstWinprogWithItsWidthAndRange) {
  rt::MsgProgressInstall();
  ASSERT_NE(rt::ExecStmtGet(rt::kPrcWinProg), nullptr);
  EXPECT_EQ(rt::gCoreDoors.prc.progressPoll, &rt::MsgProgressPoll);
  rt::MsgProgressPrepare(200, 40);
  EXPECT_TRUE(rt::MsgProgressActive());
  EXPECT_FALSE(plat::IsWindow(Popup()));
  ASSERT_EQ(WinProg("10", false), kStatusOk);
  ASSERT_TRUE(plat::IsWindow(Popup()));
  EXPECT_EQ(Rect(MsgProgressGet().child).Width(), 200);
  EXPECT_EQ(MsgProgressGet().range, 40);
  EXPECT_EQ(BarPos(), 10);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  ASSERT_EQ(WinProg("Asientos", true), kStatusOk);
  EXPECT_EQ(plat::GetWindowText(MsgProgressGet().child), "Asientos");
  // The user cancels: WINPROG leaves 122 in _STAT for the procedure to see.
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  ASSERT_EQ(WinProg("1", false), kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), kStatusCancelled);
  rt::MsgProgressClose();
  EXPECT_FALSE(rt::MsgProgressActive());
  // Closing forgets a prepared popup that never showed.
  rt::MsgProgressPrepare(200, 40);
  rt::MsgProgressClose();
  EXPECT_FALSE(rt::MsgProgressActive());
  rt::ExecStmtInstall(rt::kPrcWinProg, nullptr);
  rt::gCoreDoors.prc.progressPoll = nullptr;
  rt::gCoreDoors.prc.progressActive = nullptr;
  rt::gCoreDoors.prc.progressClose = nullptr;
}

// The pumping callback of long copies ------------------------------------------------------------------

TEST_F(ProgressTest, ThePumpingCallbackMovesTheBarAtMostEvery32Ms) {
  plat::WinClockSetManual(5000);
  ASSERT_EQ(rt::MsgProgressStart(0, 0), kStatusOk);
  EXPECT_EQ(rt::MsgProgressPumpCallback(0), kStatusOk);
  plat::WinClockAdvance(31);
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_EQ(MsgProgressGet().position, 0);
  plat::WinClockAdvance(1);
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_EQ(MsgProgressGet().position, 1);
  plat::WinClockAdvance(20);
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_EQ(MsgProgressGet().position, 1);
  plat::WinClockAdvance(12);
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_EQ(MsgProgressGet().position, 2);
  // Event 0 starts the wait again.
  plat::WinClockAdvance(31);
  EXPECT_EQ(rt::MsgProgressPumpCallback(0), kStatusOk);
  plat::WinClockAdvance(31);
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_EQ(MsgProgressGet().position, 2);
  // It pumps, and the copy goes on whatever the user did: it answers 0 even after a cancel.
  ASSERT_TRUE(plat::DriveKey(plat::VK_ESCAPE));
  EXPECT_EQ(rt::MsgProgressPumpCallback(2), kStatusOk);
  EXPECT_TRUE(MsgProgressGet().cancel);
}

}  // namespace
