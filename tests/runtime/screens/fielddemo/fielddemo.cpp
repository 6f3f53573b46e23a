// A small program on the screens engine alone, for the terminal test of field values: the
// registry screen of the sample application (its folder is the one argument) in a maintenance
// window whose action handler offers the operations to pick from (F4 in the operation field)
// and leaves the rest to the field engine, which moves the cursor, checks ALARM$ and runs
// PERFORM$, UPDFIELDS$ and ASSIGN$ as the user types. Esc closes the window and ends it. Runs
// in the terminal when it is one, else headless (VN_SCRIPT).
#include <string>

#include "fielddemo/registry.h"
#include "platform/termfront.h"
#include "platform/window.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace {

using namespace rt;

StrPair Text(const std::string& s) { return StrPair{s.data(), static_cast<uint16_t>(s.size())}; }

// The runtime as start-up leaves it for a screen: expressions, record fields, the window layer,
// the Spanish formats, the sample dictionary and a record of the registry file.
Status Start(const std::string& app) {
  MemSetLimits(512, kMemKeep);
  Status s = VarStoreInit();
  if (s != kStatusOk) return s;
  ExpInit();
  CoreInstall();
  DataInstall();
  ScreensInstall();
  HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
  AppSetScreenSize(80, 24, 0, 0, 0);
  const std::string nul(1, '\0');
  const std::string locale = std::string(StrView(MsgText("0019"))) + nul + std::string(StrView(MsgText("0117"))) + nul + " ";
  DynStrSet(kSlotIdentity, kIdentLocale, Text(locale));
  DynStrSet(kSlotIdentity, kIdentLanguage, Text("ES"));
  FmtLocaleSet();
  DynStrSet(kSlotIdentity, kIdentDefaultFolders, Text(app));
  DynStrSet(kSlotIdentity, kIdentAppId, Text("CO:Contabilidad"));
  s = DictLoad(Text(app), Text("CO"), kStrEmpty);
  if (s != kStatusOk) return s;
  return BufAlloc(6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  plat::FrontEndChooseForProgram();
  Status s = Start(argv[1]);
  plat::Hwnd h;
  if (s == kStatusOk) {
    h = ScreenWindowCreate(kWinKindMant, 0, Text("Registro"), plat::Hmenu{}, 76, 18, &ScreenWndProc);
    s = h ? ScreenOpen(WinSpecParse(Text("COREG,1,76,18"))) : kStatusWindowsControlError;
  }
  if (s == kStatusOk) s = ScreenSetWin(ScreenCtlFlag::kNone);
  if (s == kStatusOk) s = vndemo::RegistryHandlersSet();
  if (s == kStatusOk) s = ScreenFieldRangeRefresh(kRefreshClearAll, 1, -1);
  if (s == kStatusOk) {
    WinStackShow(-1);
    plat::SetFocus(plat::GetDlgItem(h, kIdFieldBase + 1));
    WinRunUntilClosed(h);
  }
  WinRecordResetAll();
  plat::WinSystemReset();  // gives the terminal back
  return s == kStatusOk ? 0 : 1;
}
