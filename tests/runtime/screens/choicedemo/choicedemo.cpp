// A small program on the runtime's window layer, for the terminal test of choice windows: a main
// window asks for a province in a list-box choice window; the pick (or "Ninguna" after Esc) is
// shown in the main window, and any key then ends the program, which prints the pick's number.
// Runs in the terminal when it is one, else headless (VN_SCRIPT).
#include <cstdio>

#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/choice.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace {

constexpr char kProvinces[] =
    "Almer\xED" "a,C\xE1" "diz,C\xF3" "rdoba,Granada,Huelva,Ja\xE9" "n,M\xE1" "laga,Sevilla";

rt::StrPair Lit(const char* text) { return rt::StrFromText(text); }

}  // namespace

int main() {
  plat::FrontEndChooseForProgram();
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 2;
  rt::ScreensInstall();
  plat::Hwnd main = rt::WinCreate(Lit("Principal"), Lit("Provincias"), plat::WS_CAPTION | plat::WS_SYSMENU, -1, -1, -1,
                                  -1, plat::Hmenu{}, nullptr);
  rt::WinStackShow(rt::kWinShowMaximised);
  rt::WinStackShow(-1);
  const rt::CellSize cell = rt::WinCellSize();
  rt::WinLabelCreate(main, cell.height, 2 * cell.width, 40 * cell.width, cell.height,
                     Lit("Elija una provincia y pulse Intro"));
  const uint16_t choice = rt::WinChooseFromList(Lit("Provincia"), Lit(kProvinces), rt::kChooseCreate | rt::kChooseList);
  rt::WinChooseClose();
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  rt::StrPair picked = choice != 0 && choice != rt::kChooseRefused
                           ? rt::StrConcat(Lit("Elegida: "), rt::StrListItem(Lit(kProvinces), ',', choice))
                           : Lit("Ninguna");
  rt::WinLabelCreate(main, 3 * cell.height, 2 * cell.width, 40 * cell.width, cell.height, picked);
  rt::TmpMark(m);
  rt::WinWaitKey();
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("choice=%u\n", static_cast<unsigned>(choice));
  return 0;
}
