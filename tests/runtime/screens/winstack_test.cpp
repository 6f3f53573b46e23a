// The window stack and the message pump, driven headless: which window is on top, enabled and
// focused after windows open and close, the 32-window limit, the waits that end when their
// window closes or the last one does, the key wait, and the placement of top-level windows.
#include "runtime/screens/winstack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/app/appstart.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/msg.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "support/screentest.h"

namespace {

using plat::Hwnd;
using vntest::P;
using vntest::S;

// The creation styles the runtime's window kinds pass.
constexpr uint32_t kStyleMain = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX;  // main, Mant, LnMant
constexpr uint32_t kStyleDialog = 0x80C80080;                                             // MantDlg, Grid, Dialogx...
constexpr uint32_t kStyleChoice = plat::WS_POPUPWINDOW | plat::WS_DLGFRAME | 0x80;
constexpr uint32_t kStyleProgress = plat::WS_DLGFRAME;                                    // the progress popup
constexpr uint32_t kStyleMaximised = 0;                                                   // kind 11

class WinStackTest : public vntest::WindowTest {
 protected:

  // Opens a window and shows it, as its creator would before waiting on it.
  static Hwnd Open(const char* cls, uint32_t style, plat::WndProc proc = nullptr) {
    Hwnd h = rt::WinCreate(P(cls), P(cls), style, 40, 30, 400, 300, plat::Hmenu{}, proc);
    if (h && rt::WinStackTop() == h) rt::WinStackShow(-1);
    return h;
  }
  static void Script(const char* lines) { ASSERT_TRUE(plat::HeadlessScript(lines)); }
};

// Modality ------------------------------------------------------------------------------------------

TEST_F(WinStackTest, OnlyDialogLikeWindowsDisableTheWindowBelow) {
  struct Case {
    const char* kind;
    uint32_t style;
    bool disablesBelow;
  };
  const Case cases[] = {
      {"Mant", kStyleMain, false},          {"MantDlg", kStyleDialog, true},
      {"Choice", kStyleChoice, true},       {"Progress popup", kStyleProgress, false},
      {"Maximised", kStyleMaximised, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Hwnd main = Open("Main", kStyleMain);
    Hwnd child = Open(c.kind, c.style);
    ASSERT_TRUE(child);
    EXPECT_EQ(rt::WinStackTop(), child);
    EXPECT_EQ(plat::IsWindowEnabled(main), !c.disablesBelow);
    // The user cannot close the window below a dialog.
    EXPECT_EQ(plat::DriveClose(main), !c.disablesBelow);
    if (!c.disablesBelow) {
      // The main window went, and the window it owned with it.
      EXPECT_FALSE(plat::IsWindow(child));
      EXPECT_EQ(rt::WinStackCount(), 0);
      // The last window closing ends the program's waits.
      EXPECT_TRUE(plat::DriveQuitQueued());
      EXPECT_TRUE(rt::WinPumpMessages(Hwnd{}));
      continue;
    }
    ASSERT_TRUE(plat::DriveCloseTop());
    EXPECT_FALSE(plat::DriveQuitQueued());  // a window is left
    EXPECT_FALSE(plat::IsWindow(child));
    EXPECT_EQ(rt::WinStackTop(), main);
    EXPECT_TRUE(plat::IsWindowEnabled(main));
    EXPECT_EQ(plat::DriveFocus(), main);
    ASSERT_TRUE(plat::DriveClose(main));
    EXPECT_EQ(rt::WinStackCount(), 0);
    EXPECT_TRUE(rt::WinPumpMessages(Hwnd{}));
  }
}

TEST_F(WinStackTest, NestedDialogsGiveTheInputBackOneLevelAtATime) {
  Hwnd main = Open("Main", kStyleMain);
  Hwnd first = Open("MantDlg", kStyleDialog);
  Hwnd second = Open("Grid", kStyleDialog);
  EXPECT_FALSE(plat::IsWindowEnabled(main));
  EXPECT_FALSE(plat::IsWindowEnabled(first));
  EXPECT_TRUE(plat::IsWindowEnabled(second));

  ASSERT_TRUE(plat::DriveClose(second));
  EXPECT_EQ(rt::WinStackTop(), first);
  EXPECT_TRUE(plat::IsWindowEnabled(first));
  EXPECT_EQ(plat::DriveFocus(), first);
  EXPECT_FALSE(plat::IsWindowEnabled(main));  // still below a dialog

  ASSERT_TRUE(plat::DriveClose(first));
  EXPECT_TRUE(plat::IsWindowEnabled(main));
  EXPECT_EQ(plat::DriveFocus(), main);
}

plat::LRESULT RefuseCreate(Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
  // Plain default handling, so that only the creation itself can give the owner back.
  if (message == plat::WM_CREATE) return -1;
  return plat::DefWindowProc(h, message, w, l);
}

plat::LRESULT RefuseCreateInBase(Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
  if (message == plat::WM_CREATE) return -1;
  return rt::WinStackDefProc(h, message, w, l);
}

TEST_F(WinStackTest, AWindowRefusedBeforeAnyOpenedEndsNoWait) {
  EXPECT_FALSE(rt::WinCreate(P("Refused"), P("x"), kStyleMain, -1, -1, -1, -1, plat::Hmenu{}, &RefuseCreateInBase));
  EXPECT_FALSE(plat::DriveQuitQueued());
}

TEST_F(WinStackTest, AFailedDialogLeavesItsOwnerUsable) {
  Hwnd main = Open("Main", kStyleMain);
  // Refused by its own procedure after the owner had been disabled for it.
  EXPECT_FALSE(rt::WinCreate(P("Refuser"), P("x"), kStyleDialog, -1, -1, -1, -1, plat::Hmenu{}, &RefuseCreate));
  EXPECT_TRUE(plat::IsWindowEnabled(main));
  // A class that cannot be registered fails before the owner is touched.
  EXPECT_FALSE(rt::WinCreate(P(""), P("x"), kStyleDialog, -1, -1, -1, -1, plat::Hmenu{}, nullptr));
  EXPECT_TRUE(plat::IsWindowEnabled(main));
  EXPECT_EQ(rt::WinStackTop(), main);
  EXPECT_EQ(rt::WinStackCount(), 1);
  // The user can still reach it.
  EXPECT_TRUE(plat::DriveClose(main));
  EXPECT_EQ(rt::WinStackCount(), 0);
}

// Stack order ---------------------------------------------------------------------------------------

TEST_F(WinStackTest, SelectingAWindowAgainMovesItToTheTop) {
  Hwnd a = Open("A", kStyleMain);
  Hwnd b = Open("B", kStyleMain);
  Hwnd c = Open("C", kStyleMain);
  EXPECT_EQ(rt::WinStackIndex(a), rt::kWinNoScreenWindow);
  EXPECT_EQ(rt::WinStackPush(a, 5), a);
  EXPECT_EQ(rt::WinStackTop(), a);
  EXPECT_EQ(rt::WinStackCount(), 3);
  EXPECT_EQ(rt::WinStackIndex(a), 5);

  // Closing the selected window makes the one that was on top before it current again.
  ASSERT_TRUE(plat::DestroyWindow(c));  // c owns nothing: only its own entry goes
  EXPECT_EQ(rt::WinStackTop(), a);
  EXPECT_EQ(rt::WinStackCount(), 2);
  rt::WinStackPush(b, 7);
  EXPECT_EQ(rt::WinStackTop(), b);
  EXPECT_EQ(rt::WinStackIndex(b), 7);
  EXPECT_EQ(rt::WinStackIndex(c), rt::kWinNoScreenWindow);
}

TEST_F(WinStackTest, ClosingAWindowBelowTheTopKeepsTheTop) {
  Hwnd a = Open("A", kStyleMain);
  Hwnd b = Open("B", kStyleMain);
  Hwnd c = Open("C", kStyleMain);
  rt::WinStackPush(b, 2);  // order a, c, b
  ASSERT_TRUE(plat::DestroyWindow(c));
  EXPECT_EQ(rt::WinStackTop(), b);
  EXPECT_EQ(rt::WinStackCount(), 2);
  EXPECT_EQ(plat::DriveFocus(), b);
  ASSERT_TRUE(plat::DestroyWindow(b));
  EXPECT_EQ(rt::WinStackTop(), a);
  EXPECT_EQ(plat::DriveFocus(), a);
}

TEST_F(WinStackTest, TheStackHoldsThirtyTwoWindows) {
  std::vector<Hwnd> windows;
  for (int i = 0; i < rt::kWindowStackSize; ++i) windows.push_back(Open(("W" + std::to_string(i)).c_str(), kStyleMain));
  EXPECT_EQ(rt::WinStackCount(), 32);
  Hwnd last = windows.back();

  // A 33rd window opens but is not on the stack; a modal one still disables the top.
  Hwnd extra = rt::WinCreate(P("Extra"), P("x"), kStyleDialog, -1, -1, -1, -1, plat::Hmenu{}, nullptr);
  ASSERT_TRUE(extra);
  EXPECT_TRUE(plat::IsWindow(extra));
  EXPECT_EQ(rt::WinStackTop(), last);
  EXPECT_EQ(rt::WinStackCount(), 32);
  EXPECT_EQ(rt::WinStackIndex(extra), rt::kWinNoScreenWindow);
  EXPECT_FALSE(plat::IsWindowEnabled(last));
  EXPECT_FALSE(rt::WinStackPush(extra, 1));

  // Its closing leaves the stack as it was and gives the top its input back.
  ASSERT_TRUE(plat::DestroyWindow(extra));
  EXPECT_EQ(rt::WinStackTop(), last);
  EXPECT_EQ(rt::WinStackCount(), 32);
  EXPECT_TRUE(plat::IsWindowEnabled(last));

  // A freed slot takes the next window.
  ASSERT_TRUE(plat::DestroyWindow(last));
  Hwnd again = Open("Again", kStyleMain);
  EXPECT_EQ(rt::WinStackTop(), again);
  EXPECT_EQ(rt::WinStackCount(), 32);
}

TEST_F(WinStackTest, EmptyStackAnswers) {
  EXPECT_FALSE(rt::WinStackTop());
  EXPECT_EQ(rt::WinStackIndex(Hwnd{}), rt::kWinNoScreenWindow);
  EXPECT_TRUE(rt::WinStackPop(Hwnd{}));
  EXPECT_TRUE(rt::WinCloseTop());
  rt::WinStackShow(-1);  // nothing to show
  EXPECT_EQ(rt::WinStackCount(), 0);
}

TEST_F(WinStackTest, ShowModeMaximisesTheTopWindow) {
  Hwnd main = Open("Main", kStyleMain);
  rt::WinStackShow(rt::kWinShowMaximised);
  rt::WinStackShow(-1);
  plat::Rect r;
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r, plat::GetWorkArea());
  rt::WinStackShow(2);  // back to its own size
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r.Width(), 400);
  rt::WinStackShow(1);  // show mode normal: no longer maximised when shown
  rt::WinStackShow(-1);
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r.Width(), 400);
}

// Waiting -------------------------------------------------------------------------------------------

TEST_F(WinStackTest, ClosingTheLastWindowEndsTheWait) {
  Hwnd main = Open("Main", kStyleMain);
  Open("MantDlg", kStyleDialog);
  Script("CLOSE\nCLOSE\nKEY ENTER");
  rt::WinRunUntilClosed(Hwnd{});
  EXPECT_FALSE(plat::IsWindow(main));
  EXPECT_EQ(rt::WinStackCount(), 0);
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);  // the wait ended at the last window
  EXPECT_FALSE(plat::DriveQuitQueued());     // and the queue was drained
}

TEST_F(WinStackTest, WaitingOnADialogEndsWhenItClosesWhileOthersStay) {
  Hwnd main = Open("Main", kStyleMain);
  Hwnd dialog = Open("MantDlg", kStyleDialog);
  Script("CLOSE\nCLOSE");
  rt::WinRunUntilClosed(dialog);
  EXPECT_FALSE(plat::IsWindow(dialog));
  EXPECT_TRUE(plat::IsWindow(main));
  EXPECT_EQ(rt::WinStackTop(), main);
  EXPECT_TRUE(plat::IsWindowEnabled(main));
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
}

Hwnd gOpened;
plat::LRESULT OpensOnF2(Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
  if (message == plat::WM_KEYDOWN && w == plat::VK_F1 + 1) {
    gOpened = rt::WinCreate(P("Beside"), P("x"), kStyleMain, -1, -1, 200, 100, plat::Hmenu{}, nullptr);
    return 0;
  }
  return rt::WinStackDefProc(h, message, w, l);
}

TEST_F(WinStackTest, WaitingOnAWindowEndsWhenAHandlerOpensAnotherOnTop) {
  gOpened = Hwnd{};
  Hwnd main = Open("Opener", kStyleMain, &OpensOnF2);
  Script("KEY F2\nCLOSE");
  rt::WinRunUntilClosed(main);
  ASSERT_TRUE(gOpened);
  EXPECT_EQ(rt::WinStackTop(), gOpened);
  EXPECT_TRUE(plat::IsWindow(main));
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
}

TEST_F(WinStackTest, AQuitPostedElsewhereEndsTheWait) {
  Hwnd main = Open("Main", kStyleMain);
  Hwnd dialog = Open("MantDlg", kStyleDialog);
  Script("CLOSE");
  rt::WinPostQuit(main);
  rt::WinRunUntilClosed(dialog);
  EXPECT_TRUE(plat::IsWindow(dialog));
  EXPECT_FALSE(plat::DriveQuitQueued());
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
  // The pump itself reports the quit, and an empty stack.
  rt::WinPostQuit(dialog);
  EXPECT_TRUE(rt::WinPumpMessages(Hwnd{}));
  EXPECT_FALSE(rt::WinPumpMessages(Hwnd{}));
  rt::WinStackReset();
  EXPECT_TRUE(rt::WinPumpMessages(Hwnd{}));
}

int gTicks = 0;
plat::LRESULT CountsUserMessages(Hwnd h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
  if (message == plat::WM_USER) ++gTicks;
  return rt::WinStackDefProc(h, message, w, l);
}

TEST_F(WinStackTest, WaitKeyAnswersTheKeyNumberOfTheDriversKey) {
  gTicks = 0;
  Hwnd main = Open("Counter", kStyleMain, &CountsUserMessages);
  Script("KEY F3\nKEY LEFT\nKEY ESC\nKEY PGDN\nKEY F12");
  plat::PostMessage(main, plat::WM_USER, 0, 0);
  EXPECT_EQ(rt::WinWaitKey(), 13);
  EXPECT_EQ(gTicks, 1);  // what came before the key was run
  EXPECT_EQ(rt::WinWaitKey(), rt::kWinKeyNone);
  EXPECT_EQ(rt::WinWaitKey(), 3);
  EXPECT_EQ(rt::WinWaitKey(), 29);
  EXPECT_EQ(rt::WinWaitKey(), rt::kWinKeyNone);

  Script("KEY ENTER");
  rt::WinPostQuit(main);
  EXPECT_EQ(rt::WinWaitKey(), rt::kWinWaitQuit);
  EXPECT_EQ(plat::HeadlessInputLeft(), 1u);
  // Translated characters of the key just read may still wait; once they are run, with the
  // script empty nothing can arrive any more.
  EXPECT_EQ(rt::WinWaitKey(), 0);
  plat::DrivePump();
  EXPECT_EQ(rt::WinWaitKey(), rt::kWinWaitQuit);
}

// Doors of the core -----------------------------------------------------------------------------------

TEST_F(WinStackTest, TheLayerServesTheCoresDoors) {
  rt::WinLayerInstall();
  Hwnd main = Open("Main", kStyleMain);
  EXPECT_EQ(rt::gCoreDoors.msgBoxOwner(), main);
  Script("CLOSE");
  rt::WinRunUntilClosed(Hwnd{});
  EXPECT_FALSE(plat::IsWindow(main));
  EXPECT_FALSE(rt::gCoreDoors.msgBoxOwner());
}

TEST_F(WinStackTest, InstanceAndCommandLine) {
  int instance = 0;
  static int hookCalls;
  hookCalls = 0;
  rt::StrPair line = P("prog \"a b\"  \"c\"  \"d\"  \"e\"");
  const auto hook = [](void*) -> rt::Status {
    ++hookCalls;
    return rt::kStatusOk;
  };
  EXPECT_EQ(rt::AppInstanceSet(&instance, &line, hook), rt::kStatusOk);
  EXPECT_EQ(rt::AppInstance(), &instance);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentCommandLine)), "prog \"a b\" \"c\" \"d\" \"e\"");

  // The hook's status is the answer; no command line leaves entry 1 alone.
  EXPECT_EQ(rt::AppInstanceSet(nullptr, nullptr, [](void*) -> rt::Status { return rt::kStatusDataError; }),
            rt::kStatusDataError);
  EXPECT_EQ(rt::AppInstance(), nullptr);
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentCommandLine)), "prog \"a b\" \"c\" \"d\" \"e\"");
}

// Texts -------------------------------------------------------------------------------------------------

TEST_F(WinStackTest, CaptionAndItemTexts) {
  Hwnd main = Open("Main", kStyleMain);
  rt::WinSetText(main, P("Selecci\xF3n de Campos"));
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(S(rt::WinText(main, -1)), "Selecci\xF3n de Campos");
  EXPECT_EQ(S(rt::WinText(main, 8)), "Selecci");
  rt::StrPair none = rt::WinText(Hwnd{}, -1);
  EXPECT_TRUE(rt::StrIsStatus(none));
  EXPECT_EQ(none.len, rt::kStatusDataError);
  rt::TmpMark(m);

  Hwnd label = rt::WinLabelCreate(main, 20, 10, 80, 16, P("Cuenta"));
  ASSERT_TRUE(label);
  EXPECT_EQ(plat::GetWindowText(label), "Cuenta");
  EXPECT_EQ(plat::GetParent(label), main);
  Hwnd edit = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0, 80, 16, main, 2000);
  rt::WinItemTextSet(2000, P("430000"));
  EXPECT_EQ(plat::GetWindowText(edit), "430000");
  EXPECT_EQ(rt::WinDestroy(label), 0);
  EXPECT_EQ(rt::WinDestroy(label), 0xFFFF);
}

TEST_F(WinStackTest, CentredTextLayout) {
  Hwnd main = Open("Main", kStyleMain);
  plat::Size client = rt::WinClientSize(main);
  std::vector<rt::WinTextLine> lines = rt::WinCentredTextLayout(main, P("Procesando\r\nespere"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Procesando");
  EXPECT_EQ(lines[1].text, "espere");
  int top = (client.cy - 2 * 16) / 2;
  EXPECT_EQ(lines[0].rect, (plat::Rect{0, top, client.cx, top + 16}));
  EXPECT_EQ(lines[1].rect, (plat::Rect{0, top + 16, client.cx, top + 32}));

  // Painted, the same lines stand over a grey fill, each centred, where every front end draws them.
  rt::WinPaintCentredText(main, P("Procesando\r\nespere"));
  std::vector<plat::PaintOp> ops = plat::GetPaintOps(main);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, plat::PaintOp::Kind::kFill);
  EXPECT_EQ(ops[1].text, "Procesando");
  EXPECT_EQ(ops[2].text, "espere");
  EXPECT_EQ(ops[1].align, 1);
}

// Placement -----------------------------------------------------------------------------------------------

TEST_F(WinStackTest, SizesAreFitIntoTheWorkArea) {
  struct Case {
    plat::Size in;
    plat::Size out;
  };
  const plat::Size work{1024, 736};
  const Case cases[] = {
      {{400, 300}, {400, 300}},    // fits
      {{400, 900}, {424, 736}},    // too tall: room for the vertical bar
      {{1100, 300}, {1024, 324}},  // too wide
      {{1100, 900}, {1024, 760}},  // both: each direction cut once
      {{1010, 900}, {1024, 760}},  // the vertical bar's room makes it too wide
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::WinSizeFit(c.in, work), c.out) << c.in.cx << "x" << c.in.cy;
  }
  EXPECT_EQ(rt::WinCentredPos(400, 300), (plat::Point{312, 218}));
  EXPECT_EQ(rt::WinCentredPos(2000, 300), (plat::Point{0, 218}));
  EXPECT_EQ(rt::WinPosFit(plat::Point{900, 600}, 400, 300), (plat::Point{624, 436}));
  EXPECT_EQ(rt::WinPosFit(plat::Point{10, 20}, 400, 300), (plat::Point{10, 20}));
  EXPECT_EQ(rt::WinClientSize(Hwnd{}), (plat::Size{1024, 736}));
}

TEST_F(WinStackTest, PlacingTheTopWindow) {
  Hwnd main = Open("Main", kStyleMain);
  plat::Rect r;
  rt::WinPlace(0, 0, 400, 300);
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r, (plat::Rect{312, 218, 712, 518}));
  EXPECT_FALSE(plat::IsScrollBarShown(main, plat::SB_VERT));

  plat::SetWindowPos(main, plat::HWND_TOP, 900, 600, 400, 300, plat::SWP_NOZORDER);
  rt::WinPlace(rt::kWinPlaceKeep, 0, 400, 300);  // kept, but moved back into the work area
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r, (plat::Rect{624, 436, 1024, 736}));

  // Content taller than the work area: cut, with a vertical bar over the rest.
  rt::WinPlace(0, 0, 400, 900);
  ASSERT_TRUE(plat::GetWindowRect(main, &r));
  EXPECT_EQ(r, (plat::Rect{312, 0, 736, 736}));
  EXPECT_TRUE(plat::IsScrollBarShown(main, plat::SB_VERT));
  EXPECT_FALSE(plat::IsScrollBarShown(main, plat::SB_HORZ));
  plat::ScrollInfo info;
  info.mask = plat::SIF_RANGE;
  ASSERT_TRUE(plat::GetScrollInfo(main, plat::SB_VERT, &info));
  EXPECT_EQ(info.max, 900 - 736);

  // Back to a size that fits: no bar is left over.
  rt::WinPlace(0, 0, 400, 300);
  EXPECT_FALSE(plat::IsScrollBarShown(main, plat::SB_VERT));
}

TEST_F(WinStackTest, TheFrameHoldsTheWholeClientSize) {
  for (uint16_t kind : {0, 5}) {
    uint32_t style = kind == 5 ? kStyleChoice : kStyleMain;
    plat::Size frame = rt::WinFrameSize(plat::Size{640, 384}, kind, false);
    Hwnd h = rt::WinCreate(P(kind == 5 ? "K5" : "K0"), P("x"), style, 0, 0, frame.cx, frame.cy, plat::Hmenu{},
                           nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(rt::WinClientSize(h), (plat::Size{640, 384})) << kind;
    plat::DestroyWindow(h);
  }
  // Width kWinPlaceKeep sizes the window around its client area.
  Hwnd main = Open("Main", kStyleMain);
  plat::Size client = rt::WinClientSize(main);
  rt::WinPlace(0, 0, rt::kWinPlaceKeep, 0);
  EXPECT_EQ(rt::WinClientSize(main), client);
}

TEST_F(WinStackTest, NewWindowPositions) {
  // No window: centred on the 80 x 24 grid of 8 x 16 cells, cascaded when started with /RUN.
  rt::AppSetScreenSize(80, 24, 0, 0, 0);
  rt::VarSysSet(rt::kSysScrStat, 0);
  EXPECT_EQ(rt::WinNewPos(0), (plat::Point{192, 176}));
  rt::VarSysSet(rt::kSysScrStat, rt::kScrStatRun);
  EXPECT_EQ(rt::WinNewPos(0), (plat::Point{292, 236}));
  rt::VarSysSet(rt::kSysScrStat, 0);

  // Over a window: cascaded from it.
  Hwnd main = Open("Main", kStyleMain);
  plat::SetWindowPos(main, plat::HWND_TOP, 50, 40, 600, 400, plat::SWP_NOZORDER);
  EXPECT_EQ(rt::WinNewPos(0), (plat::Point{150, 100}));

  // Beside the focused field: just below it, no lower than _WMAXROW rows under the window's top.
  Hwnd edit = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD | plat::WS_VISIBLE, 16, 200, 80, 16, main, 2000);
  plat::SetFocus(edit);
  plat::Point field = rt::WinPosGet(edit);
  EXPECT_EQ(rt::WinNewPos(rt::kWinNewPosBesideFocus), (plat::Point{field.x, field.y + 16}));
  rt::VarSysSet(rt::kSysWMaxRow, 5);
  EXPECT_EQ(rt::WinNewPos(rt::kWinNewPosBesideFocus), (plat::Point{field.x, 40 + 5 * 16}));
  rt::VarSysSet(rt::kSysWMaxRow, 0);
}

}  // namespace
