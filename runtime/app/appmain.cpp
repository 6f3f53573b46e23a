// The main window and its action handler. The window carries an empty screen so that the
// screens' action loop reaches its handler like any other window's; the menu bar and the logo
// are its only contents.
#include "runtime/app/appmain.h"

#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "runtime/app/appstart.h"
#include "runtime/core/apphelp.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/menubar.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

AppChildRunFn gAppChildProgramRun = nullptr;
AppChildCountFn gAppChildRunningCount = nullptr;

namespace {

plat::Hwnd gMain;

// The empty screen of the main window, with its window record current.
Status _mainScreenOpen(StrPair menu) {
  Status s = DynStrPush(kSlotModuleParms, kStrEmpty);
  if (s != kStatusOk) return s;
  s = ScreenBuild(nullptr, 0, menu.len != 0 ? menu : _lit("MAIN"), 0, 0);
  DynStrPop(kSlotModuleParms);
  if (s != kStatusOk) return s;
  const auto n = static_cast<uint16_t>(ScreenCounterGet(kScreenCounterScreens) - 1);
  ++ScreenRecordAt(n)->useCount;
  s = WinRecordNew(n, WinStackTop());
  if (s != kStatusOk) ScreenRelease(n);
  return s;
}

Status _entryRun(uint8_t n) {
  TmpScope scope;
  StrPair command = StrCopy(MenuCommandText(n));
  Status s;
  if (StrView(StrTrim(command, kTrimBoth)) == kMainExitCommand) {
    // The close box's way, so that the exit question is asked once, in one place.
    if (gMain) plat::PostMessage(gMain, plat::WM_CLOSE, 0, 0);
    s = kStatusOk;
  } else {
    s = gAppChildProgramRun != nullptr ? gAppChildProgramRun(command) : kStatusFeatureRemoved;
    if (s == kStatusFeatureRemoved) s = ProgRun(command, &ProgDispatch);
  }
  return s;
}

// A menu of the main window may be chosen while another window is in front of it: choosing
// turns to the main window first, as a click on it does, so that its own handler gets the entry
// rather than the handler of the window in front.
plat::LRESULT _mainProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if ((message == plat::WM_COMMAND && plat::HIWORD(wParam) == 0) || message == plat::WM_CLOSE) WinSelectByHandle(h);
  return WinMainProc(h, message, wParam, lParam);
}

Status _close() {
  if (!AppExitCheck()) return 0;
  WinRecordClose(kWinRecCurrent);
  return 1;
}

}  // namespace

Status MainWindowAction(uint16_t code) {
  Status s = kStatusNotHandled;
  switch (KeyCodeAction(code)) {
    case kActCommand: s = _entryRun(KeyCodeSub(code)); break;
    case kActMainClose: s = _close(); break;
    case kActHelp: s = AppHelp(kStrEmpty); break;
    default: break;
  }
  if (s >= kStatusCancelled && s != kStatusNotHandled) {
    MsgBoxStatus(s);
    return kStatusOk;
  }
  return s;
}

bool AppExitCheck() {
  TmpScope scope;
  const uint16_t children = gAppChildRunningCount != nullptr ? gAppChildRunningCount() : 0;
  bool allow;
  if (children != 0) {
    MsgBox(StrFormat(0xFFFF, MsgText(kMsgWindowsOpen), {children, children}), kStrEmpty, kMsgBoxWarning);
    allow = false;
  } else if (VarSysTest(kSysAuxStat, kAuxStatNoExitQuestion)) {
    allow = true;
  } else {
    allow = MsgBoxAsk(StrFormat(0xFFFF, MsgText(kMsgExitQuestion), {0, 0}));
  }
  return allow;
}

plat::Hwnd AppMainWindow() { return plat::IsWindow(gMain) ? gMain : plat::Hwnd{}; }

Status AppMainWindowOpen(StrPair menu) {
  TmpScope scope;
  plat::Hmenu bar = MenuBarLoad(menu);
  // The caption ends with the help site, where the user finds the help pages.
  WinHelpSiteSet(StrTrim(SysGetEnv(_lit(kHelpSiteSetting)), kTrimBoth));
  StrPair caption = WinMainCaption(kStrEmpty);
  // No size of its own: it is shown maximised, and a size from the cell layout would only give
  // it scroll bars over nothing.
  plat::Hwnd h = ScreenWindowCreate(kWinKindMain, 0, caption, bar, 0, 0, &_mainProc);
  if (!h) {
    if (bar) plat::DestroyMenu(bar);
    return kStatusWindowsControlError;
  }
  gMain = h;
  WinStackShow(kWinShowMaximised);
  WinStackShow(-1);
  Status s = _mainScreenOpen(menu);
  // The stack entry knows its screen window from now on, so that turning back to the main
  // window makes its record current again.
  if (s == kStatusOk) WinAdoptCurrent(h);
  if (s == kStatusOk) s = ScreenSetWin(ScreenCtlFlag::kNone);
  if (s == kStatusOk) {
    // A program without a logo picture shows an empty window: not an error of the opening.
    WinLogoShow(h);
    s = ScreenActionSet(&MainWindowAction, nullptr, nullptr);
  }
  if (s != kStatusOk) {
    WinDestroy(h);
    gMain = plat::Hwnd{};
  }
  return s;
}

void AppMainInstall() {
  if (gAppMainWindowOpen == nullptr) gAppMainWindowOpen = &AppMainWindowOpen;
  if (gAppAbout == nullptr) {
    gAppAbout = [](int16_t precis) {
      TmpScope scope;
      AppAbout(StrFormat(8, _lit("%i"), {precis}));
    };
  }
  ProgKindInstall(kProgHelp, [](StrPair rest) -> Status {
    AppHelp(rest);
    return kStatusOk;
  });
}

void AppMainReset() {
  gAppChildProgramRun = nullptr;
  gAppChildRunningCount = nullptr;
  gMain = plat::Hwnd{};
}

}  // namespace rt
