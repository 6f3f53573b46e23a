// The accounting program's shell: the entry's run, the command dispatcher and the application
// hook: the hook slots, the natives and the log-in of the program's phases.
#include <cstring>

#include "programs/accounting/acshell.h"

#include "programs/accounting/acnav.h"
#include "programs/accounting/acpaysched.h"
#include "programs/accounting/acregen.h"
#include "programs/accounting/acregistry.h"
#include "programs/accounting/acyearclose.h"

#include "runtime/app/apprun.h"
#include "runtime/app/appstart.h"
#include "runtime/app/sysprogress.h"
#include "runtime/core/apppath.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docfind.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/screens/mant.h"

namespace ac {

namespace {

using rt::_lit;


// The help folder: the template formatted with the lower-case language code (identity entry 7).
Status _helpFolderSet(StrPair templ) {
  // The mark taken here bounds the language copy and the formatted path; both are released before
  // the return, whether or not the format worked.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  // Lower-casing works on a copy, so the identity entry keeps its own case.
  StrPair language = rt::StrCase(rt::StrCopy(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentLanguage)), 0);
  StrPair folder = rt::StrFormat(0xFFFF, templ, {language});
  // A failed format comes back as a status carried in the string pair itself. It is tested first,
  // so that a status is never stored as the folder's path.
  Status s = rt::StrIsStatus(folder) ? rt::StrStatus(folder)
                                     : rt::DynStrSet(rt::kSlotIdentity, rt::kIdentHelpFolder, folder);
  rt::TmpMark(m);
  return s;
}

// Phase 1 has no status of its own: AcAppHook answers kStatusOk after it, whatever the calls here
// return.
void _installPhase() {
  rt::AppCommonControlsInit();
  rt::HookRegister<4>(&rt::HookParmProcess);
  rt::HookRegister<5>(&rt::HookReportProcess);
  rt::HookRegister<6>(&rt::HookCommandProcess);
  rt::HookRegister<7>(&AcStatStepsHook);
  rt::HookRegister<rt::kHookFieldHelp>(&rt::AppFieldHelp);
  rt::HookRegister<rt::kHookSqlProgress>(&rt::SysProgressHook);
  // The fast-find list of the entries window (FND), as the management program has it.
  rt::HookRegister<rt::kMovsFastFindSlot>(&rt::MovsFastFindHook);
  rt::HookRegister<10>(&AcYearCloseProcess);
  rt::HookRegister<11>(&AcYearReopenProcess);
  rt::HookRegister<12>(&AcWindowsAcceptProcess);
  rt::HookRegister<13>(&AcRegistryOperDev);
  // The process is given the key but not the slot, so slots 13 and 14 behave alike.
  rt::HookRegister<14>(&AcRegistryOperDev);
  rt::HookRegister<15>(&AcRenumberProcess);
  rt::HookRegister<16>(&AcBalanceRegenProcess);
  rt::HookRegister<rt::kHookDocEvent>(&AcRegistryDocHook);
  rt::VarAccumEnsure(_lit("_#("));
  // Function codes follow registration order from 34, and StatMove heads kAcNativeNames. It is
  // therefore registered here, before the natives of phase 2: StatMove takes 34, StGetList 35 and,
  // when all succeed, PayDate$, the thirteenth, 34 + 12 = 46.
  AcStatMoveRegister();
  rt::ExecLayersRegister();
}

Status _setupPhase() {
  // PayDate$ is last in kAcNativeNames, so these natives must go before it; swapping the two calls
  // would shift their codes.
  AcNativesRegister();
  AcPayDateRegister();
  {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    // The status is not tested: a help folder that could not be set does not stop the log-in.
    _helpFolderSet(rt::AppPathJoin(_lit("Help"), rt::kAppPathDefault));
    rt::TmpMark(m);
  }
  // The start-up line is a temporary (it holds the protected password): gone when the login is.
  uint16_t m = rt::TmpMark(rt::kTmpCurrent);
  Status s = rt::sqlLogin(rt::sqlStartupLine(), 0);
  rt::TmpMark(m);
  // A refused log-in ends the phase here, before any parameter file is run.
  if (s != rt::kStatusOk) return s;
  return rt::AppParamFilesRun(_lit(kAcParamFiles));
}

}  // namespace

int AcMain(std::string& commandLine) {
  return rt::AppProgramRun(commandLine, {kAcTmpPool, &AcMsgTables(), &AcCommandDispatch, kAcGridColumns,
                                         kAcGridRows, kAcAppId, kAcTitle, kAcStartFlags, &AcAppHook});
}

Status AcCommandDispatch(uint32_t code, StrPair rest) {
  switch (rt::ProgCodeKind(code)) {
    case rt::kProgMantMain:
      return rt::MantWindow(rest, kAcMantWindowFlags);
    case rt::kProgMantMovs:
      return rt::MovsWindow(rest);
    // Answered here so that this kind does not fall through to the runtime's dispatcher.
    case rt::kProgLnManMain:
      return rt::kStatusOk;
    case rt::kProgLnNavMain:
      return NavWindowRun(rest);
    default:
      return rt::ProgDispatch(code, rest);
  }
}

Status AcAppHook(uint16_t phaseAndFlags) {
  // The flag bits are masked off first, so a phase that arrives with flags set still matches its
  // case.
  switch (phaseAndFlags & rt::kAppHookPhaseMask) {
    case rt::kAppHookInstall:
      _installPhase();
      return rt::kStatusOk;
    case rt::kAppHookSetup:
      return _setupPhase();
    case rt::kAppHookShutdown:
      rt::sqlDisconnect();
      return rt::kStatusOk;
    default:
      return rt::kStatusOk;
  }
}

}  // namespace ac
