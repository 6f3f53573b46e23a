// A small program on the runtime, for the terminal test of the main window: the main window with
// the menu bar of a menu file; a chosen entry's command is shown in the window instead of being
// run, the help entries open their boxes, and the Exit entry ends the program after the exit
// question, printing the last command shown. Runs in the terminal when it is one, else headless.
#include <cstdio>
#include <string>

#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/app/appinstall.h"
#include "runtime/app/appmain.h"
#include "runtime/app/appstart.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/mem.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/output/outputinstall.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace {

std::string gLast = "ninguna";
plat::Hwnd gShown;

rt::StrPair Lit(const char* text) { return rt::StrFromText(text); }

rt::Status ShowCommand(uint32_t code, rt::StrPair rest) {
  if (rt::ProgCodeKind(code) == rt::kProgHelp) return rt::ProgDispatch(code, rest);
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  gLast = std::string(rt::StrView(rt::StrListItem(Lit(rt::kProgKinds), ',', rt::ProgCodeKind(code)))) + " " +
          std::string(rt::StrView(rest));
  rt::TmpMark(m);
  plat::SetWindowText(gShown, "Elegida: " + gLast);
  return rt::kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
  plat::FrontEndChooseForProgram();
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 2;
  const std::string folder = argc > 1 ? argv[1] : ".";
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, rt::StrMake(folder.data(), static_cast<uint16_t>(folder.size())));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentTitle, Lit("Contabilidad"));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, Lit("CO"));
  rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, Lit("ES"));
  rt::CoreInstall();
  rt::DataInstall();
  rt::ScreensInstall();
  rt::OutputInstall();
  rt::AppInstall();
  rt::ProgSetDispatcher(&ShowCommand);
  if (rt::gAppMainWindowOpen(Lit("DEMO")) != rt::kStatusOk) return 3;
  const plat::Hwnd main = rt::AppMainWindow();
  // The caption's date and folder change from run to run; the demo shows a fixed one.
  plat::SetWindowText(main, "Contabilidad");
  const rt::CellSize cell = rt::WinCellSize();
  gShown = rt::WinLabelCreate(main, 2 * cell.height, 2 * cell.width, 50 * cell.width, cell.height, Lit("Elija en el men\xFA"));
  rt::WinRunUntilClosed(plat::Hwnd{});
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("last=%s\n", gLast.c_str());
  return 0;
}
