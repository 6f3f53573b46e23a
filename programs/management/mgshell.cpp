// The business-administration program's shell: the entry's run, the command dispatcher and the
// application hook. The invoicing run, the registry actions, the fast find and the integrity
// report live in modules of their own; the shell reaches them only through the parts set in
// MgShellLinkParts, which a test replaces with its own to see what phase one registers.
#include "programs/management/mgshell.h"

#include "programs/accounting/acpaydate.h"
#include "programs/accounting/acpaysched.h"
#include "programs/management/mgintegrity.h"
#include "programs/management/mginvoice.h"
#include "programs/management/mglines.h"
#include "programs/management/mgnatives.h"
#include "programs/management/mgregistry.h"
#include "runtime/app/apprun.h"
#include "runtime/app/appstart.h"
#include "runtime/app/statengine.h"
#include "runtime/app/sysprogress.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/fn.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docfind.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"

namespace mg {

namespace {

using rt::_lit;

MgParts gParts{};

// The help folder: the template formatted with the lower-case language code (identity entry 7).
Status _helpFolderSet(StrPair templ) {
  rt::TmpScope scope;
  StrPair language = rt::StrCase(rt::StrCopy(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentLanguage)), 0);
  StrPair folder = rt::StrFormat(0xFFFF, templ, {language});
  return rt::StrIsStatus(folder) ? rt::StrStatus(folder)
                                 : rt::DynStrSet(rt::kSlotIdentity, rt::kIdentHelpFolder, folder);
}

void _installPhase() {
  if (gParts.invoice == nullptr) MgShellLinkParts();
  rt::AppCommonControlsInit();
  rt::HookRegister<4>(&rt::HookParmProcess);
  rt::HookRegister<5>(&rt::HookReportProcess);
  rt::HookRegister<6>(&rt::HookCommandProcess);
  rt::HookRegister<7>(&ac::AcStatStepsHook);
  rt::HookRegister<rt::kHookFieldHelp>(&rt::AppFieldHelp);
  rt::HookRegister<rt::kHookSqlProgress>(&rt::SysProgressHook);
  rt::HookRegister<kMgSlotFastFind>(gParts.fastFind);
  rt::HookRegister<kMgSlotInvoice>(gParts.invoice);
  rt::HookRegister<kMgSlotPaySchedule>(&MgPayScheduleHook);
  rt::HookTextInstall(gParts.registry, kMgSlotRegistry);
  MgStatMoveRegister();
  gParts.integrityRegister();
  rt::ExecLayersRegister();
}

Status _setupPhase() {
  Status s = MgNativesRegister(&MgPayDateRegister);
  if (s != rt::kStatusOk) return s;
  _helpFolderSet(rt::AppPathJoin(_lit("Help"), rt::kAppPathDefault));
  {
    // The start-up line is a temporary (it holds the protected password): gone when the login is.
    rt::TmpScope scope;
    s = rt::sqlLogin(rt::sqlStartupLine(), 0);
  }
  if (s != rt::kStatusOk) return s;
  return rt::AppParamFilesRun(_lit(kMgParamFiles));
}

}  // namespace

void MgShellLinkParts() {
  gParts.fastFind = &rt::MovsFastFindHook;  // the document screens' fast-find list
  gParts.invoice = &MgInvoiceHook;
  gParts.registry = &MgRegistryHook;
  gParts.integrityRegister = &MgIntegrityRegister;
}

MgParts& MgShellParts() { return gParts; }

Status MgStatMoveRegister() {
  Status st = rt::FnRegister(_lit(kMgPhaseOneNatives[0]), &rt::StatMove);
  if (st == rt::kStatusOk) rt::HookRegister<rt::kHookRelSteps>(&rt::StatRelHook);
  return st;
}

Status MgPayDateRegister() { return rt::FnRegister(_lit("PayDate$"), &ac::PayDateNative); }

Status MgPayScheduleHook(uint16_t key) {
  Status st = rt::kStatusOk;
  if (key == rt::kAcceptKeyConfirm) {
    std::string window;
    {
      rt::TmpScope scope;
      window = std::string(rt::StrView(rt::ScreenCmdListItem(rt::ScreenParam(rt::kParmWindows, 1), 1)));
    }
    if (!window.empty()) {
      st = ac::PayScheduleRun(StrPair{window.data(), static_cast<uint16_t>(window.size())});
    }
  }
  return rt::ScreenExitRestore(key, st, 0);
}

int MgMain(std::string& commandLine) {
  MgShellLinkParts();
  return rt::AppProgramRun(commandLine, {kMgTmpPool, &MgMsgTables(), &MgCommandDispatch, kMgGridColumns,
                                         kMgGridRows, kMgAppId, kMgTitle, kMgStartFlags, &MgAppHook});
}

Status MgCommandDispatch(uint32_t code, StrPair rest) {
  switch (rt::ProgCodeKind(code)) {
    case rt::kProgMantMain:
      return rt::MantWindow(rest, kMgMantWindowFlags);
    case rt::kProgLnManMain:
      return MgLinesWindow(rest);
    default:
      return rt::ProgDispatch(code, rest);
  }
}

Status MgAppHook(uint16_t phaseAndFlags) {
  switch (phaseAndFlags & rt::kAppHookPhaseMask) {
    case rt::kAppHookInstall:
      _installPhase();
      return rt::kStatusOk;
    case rt::kAppHookSetup:
      return _setupPhase();
    case rt::kAppHookShutdown:
      rt::sqlDisconnect();
      if (rt::SysProgressShown()) rt::SysProgressClose();
      return rt::kStatusOk;
    default:
      return rt::kStatusOk;
  }
}

}  // namespace mg
