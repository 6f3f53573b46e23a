// The common start of the screens' terminal demos: the front end chosen (the terminal when the
// program runs in one, else headless with VN_SCRIPT), the runtime's memory, variables,
// expressions and window layer, and the main window the demo's windows open over.
#pragma once
#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace vndemo {

// False when the variable store cannot start.
inline bool DemoRuntimeStart() {
  plat::FrontEndChooseForProgram();
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return false;
  rt::ExpInit();
  rt::CoreInstall();
  rt::DataInstall();
  rt::ScreensInstall();
  return true;
}

// The main window, maximised and shown, with its caption.
inline plat::Hwnd DemoMainWindow(const char* caption) {
  plat::Hwnd main = rt::WinCreate(rt::StrFromText("Principal"), rt::StrFromText(caption),
                                  plat::WS_CAPTION | plat::WS_SYSMENU, -1, -1, -1, -1, plat::Hmenu{}, nullptr);
  rt::WinStackShow(rt::kWinShowMaximised);
  rt::WinStackShow(-1);
  return main;
}

}  // namespace vndemo
