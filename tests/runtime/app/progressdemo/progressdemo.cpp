// A small program on the runtime, for the terminal test of the long-statement popup: a window
// that runs "SELECT pg_sleep(seconds)" on the private server each time F5 is pressed, with the
// programs' callback in hook slot 23, and says when the statement has ended. Esc ends the
// program, printing how many statements ran. Arguments: the server's socket folder and the
// seconds to sleep. Runs in the terminal when it is one, else headless.
#include <cstdio>
#include <string>

#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/app/sysprogress.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"

namespace {

std::string gSleep = "2";
int gRuns = 0;
plat::Hwnd gState;

rt::StrPair Lit(const std::string& text) { return rt::StrMake(text.data(), static_cast<uint16_t>(text.size())); }

plat::LRESULT DemoProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KEYDOWN && wParam == plat::VK_F1 + 4) {
    plat::SetWindowText(gState, "Consultando...");
    const std::string sql = "SELECT pg_sleep(" + gSleep + ")";
    const rt::Status s = rt::sqlExec(Lit(sql), rt::kSqlSlotAny, nullptr);
    ++gRuns;
    plat::SetWindowText(gState, s == rt::kStatusOk ? "Consulta terminada " + std::to_string(gRuns) : "Consulta fallida");
    return 0;
  }
  if (message == plat::WM_KEYDOWN && wParam == plat::VK_ESCAPE) {
    rt::WinDestroy(h);
    return 0;
  }
  return rt::WinStackDefProc(h, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  plat::FrontEndChooseForProgram();
  if (argc < 2) return 2;
  if (argc > 2) gSleep = argv[2];
  rt::MemSetLimits(512, rt::kMemKeep);
  if (rt::VarStoreInit() != rt::kStatusOk) return 2;
  rt::ScreensInstall();
  if (rt::sqlConnect(Lit(argv[1]), Lit("postgres"), Lit("postgres"), Lit(""), 0) != rt::kStatusOk) return 3;
  rt::HookRegister<rt::kHookSqlProgress>(&rt::SysProgressHook);
  const rt::CellSize cell = rt::WinCellSize();
  const plat::Hwnd window = rt::WinCreate(Lit("Demo"), Lit("Consultas"), plat::WS_CAPTION | plat::WS_SYSMENU, 0, 0,
                                          60 * cell.width, 12 * cell.height, plat::Hmenu{}, &DemoProc);
  if (!window) return 4;
  rt::WinStackShow(-1);
  gState = rt::WinLabelCreate(window, 2 * cell.height, 2 * cell.width, 40 * cell.width, cell.height,
                              Lit("F5 consulta, Esc sale"));
  plat::SetFocus(window);
  rt::WinRunUntilClosed(plat::Hwnd{});
  rt::sqlDisconnectAll();
  plat::WinSystemReset();  // gives the terminal back
  rt::VarStoreFree();
  std::printf("runs=%d\n", gRuns);
  return 0;
}
