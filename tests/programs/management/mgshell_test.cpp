// The business-administration program's shell in process: its message table byte for byte, the
// command dispatcher by program kind, the hook's phases (the slots of phase 1 and what answers
// in them, the natives and their codes 34 to 43, a failed login that ends phase 2 before the
// parameter files, phase 3 closing a progress popup) and the seam that links the parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "programs/accounting/acpaysched.h"
#include "programs/management/mgnatives.h"
#include "programs/management/mginvoice.h"
#include "programs/management/mgshell.h"
#include "runtime/app/appstart.h"
#include "runtime/app/statengine.h"
#include "runtime/app/sysprogress.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtext_runtime.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/var.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docfind.h"
#include "runtime/screens/fieldhelp.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using rt::StrPair;

using vntest::P;
using vntest::S;

class MgShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::HeadlessStart();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    rt::MsgTablesInstall(&mg::MgMsgTables());
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    ASSERT_EQ(rt::CmdLineStore(P("management")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(mg::kMgAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_.path())), rt::kStatusOk);
    mg::MgShellLinkParts();
  }
  void TearDown() override {
    // Everything of this case goes, so that the next one starts from nothing.
    mg::MgShellLinkParts();
    rt::SysProgressClose();
    rt::VarStoreFree();
    if (rt::MemCreated()) rt::MemFreeAll(true);
    rt::MsgFileForget();
    rt::MsgTablesInstall(nullptr);
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }
  static std::string Incidents() { return S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)); }
  static void ClearIncidents() { rt::ErrIncidentNote(0, rt::kStrEmpty, false); }
  // The status of an expression, its value dropped.
  static Status Eval(const std::string& expr) {
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    Status st = rt::ExpEvaluate(P(expr));
    rt::TmpMark(m);
    return st;
  }

  vntest::TestDir dir_;
  std::string oldCwd_;
};

// The message table ---------------------------------------------------------------------------------

TEST_F(MgShellTest, TheProgramsMessagesAreItsOwnByteForByte) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"1001", "N\xBA de Factura existente. Cambie el N\xFAmero"},
      {"1002", "Datos en Registro no encontrados"},
      {"1003", "Datos redundantes. %s registros identicos. \xBF" "Confirmar Anulaci\xF3n?"},
      {"1010",
       "Facturaci\xF3n general,Facturaci\xF3n semanal,Facturaci\xF3n quincenal,Facturaci\xF3n mensual,"
       "Facturaci\xF3n trimestral"},
      {"1011", "N\xBA" "FACTURA,SERIE,CLIENTE"},
      {"1012", "ALBARA_VENTAS,REGISTRO,VENCIMIENTOS"},
      {"1004", ""},  // codes between are not the program's
      {"1013", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(S(rt::MsgText(c.code)), c.text);
  }
  // The runtime's own texts stay where they were.
  EXPECT_EQ(mg::MgMsgTables().tables[2], rt::kMsgRuntimeTable3);
  EXPECT_EQ(mg::MgMsgTables().errorNames, rt::kMsgRuntimeTables.errorNames);
  EXPECT_EQ(S(rt::MsgText("0005")), S(rt::StrFromText("Proceso Completado Satisfactoriamente")));
}

// The command dispatcher ------------------------------------------------------------------------------

TEST_F(MgShellTest, DispatchesByProgramKind) {
  rt::ProgSetDispatcher(&mg::MgCommandDispatch);
  struct Case {
    const char* command;
    Status expected;
    std::string incidents;
  } cases[] = {
      {"MantMain CLIENTES", rt::kStatusFileNotFound, "CLIENTES.PAN"},  // a maintenance window of no screen
      {"LnManMain NADA", rt::kStatusFileNotFound, "NADA.PAN"},         // the lines window of no screen
      // No window of the program's own for the navigation and document kinds: the runtime's
      // dispatcher answers them as it answers every kind it does not run itself.
      {"LnNavMain NADA", rt::kStatusDataError, S(rt::MsgText("0031"))},
      {"MantMovs NADA", rt::kStatusDataError, S(rt::MsgText("0031"))},
      {"Menu z", rt::kStatusDataError, S(rt::MsgText("0031"))},
      {"ExpEval Q#=3", rt::kStatusOk, ""},  // the runtime runs it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ClearIncidents();
    EXPECT_EQ(rt::ProgRun(P(c.command), &rt::ProgDispatch), c.expected);
    EXPECT_EQ(Incidents(), c.incidents);
  }
  EXPECT_EQ(rt::ExpEvalNum(P("Q#")), 300);
}

// The hook's phases -------------------------------------------------------------------------------------

TEST_F(MgShellTest, PhaseOneFillsTheSlotsOfTheProgram) {
  EXPECT_EQ(mg::MgAppHook(33), rt::kStatusOk);
  EXPECT_EQ(rt::HookProcessGet(4), &rt::HookParmProcess);
  EXPECT_EQ(rt::HookProcessGet(5), &rt::HookReportProcess);
  EXPECT_EQ(rt::HookProcessGet(6), &rt::HookCommandProcess);
  // The STATSTEPS runner is the accounting program's.
  EXPECT_EQ(rt::HookProcessGet(7), &ac::AcStatStepsHook);
  EXPECT_EQ(rt::HookProcessGet(11), &mg::MgPayScheduleHook);
  EXPECT_EQ(rt::HookGet<rt::kHookFieldHelp>(), &rt::AppFieldHelp);
  EXPECT_EQ(rt::HookGet<rt::kHookSqlProgress>(), &rt::SysProgressHook);
  EXPECT_EQ(rt::HookGet<rt::kHookRelSteps>(), &rt::StatRelHook);
  // Slots the accounting program fills and this one does not stay empty.
  for (uint16_t slot : {9, 13, 14, 15, 16}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(rt::HookProcessGet(slot), nullptr);
  }
  EXPECT_EQ(rt::HookGet<rt::kHookDocEvent>(), nullptr);

  // The document screens' fast-find list is the runtime's; the invoicing run in slot 10 and the
  // registry actions reached by a document's "12:..." call (a word without an action is refused
  // with 163).
  EXPECT_EQ(rt::HookProcessGet(8), &rt::MovsFastFindHook);
  EXPECT_EQ(rt::HookProcessGet(10), &mg::MgInvoiceHook);
  EXPECT_EQ(rt::ExpHookCall(P("12:Other")), rt::kStatusDataError);
  EXPECT_NE(rt::ExecChainGet(0), nullptr);  // the statement layers
  // The integrity report is linked: called outside a DEVICE statement it has nowhere to print.
  EXPECT_EQ(Eval("IntegrityReport('';'';1;2)"), rt::kStatusFileNotInit);
}

Status gSeen = 0;
Status OwnInvoice(uint16_t key) { return gSeen = static_cast<Status>(1000 + key); }
Status OwnRegistry(StrPair text) {
  gSeen = static_cast<Status>(2000 + text.len);
  return rt::kStatusOk;
}
Status OwnFastFind(uint16_t key) { return gSeen = static_cast<Status>(3000 + key); }
Status OwnIntegrity(const rt::FnArgKinds&) { return gSeen = 4000; }
Status OwnIntegrityRegister() { return rt::FnRegister(P("IntegrityReport"), &OwnIntegrity); }

TEST_F(MgShellTest, ThePartsSetInOnePlaceAreTheOnesPhaseOneRegisters) {
  mg::MgShellParts() = mg::MgParts{&OwnFastFind, &OwnInvoice, &OwnRegistry, &OwnIntegrityRegister};
  ASSERT_EQ(mg::MgAppHook(33), rt::kStatusOk);
  EXPECT_EQ(rt::HookProcessGet(8), &OwnFastFind);
  EXPECT_EQ(rt::HookProcessGet(10), &OwnInvoice);
  EXPECT_EQ(rt::ExpHookCall(P("12:Payments VENCIMIENTOS")), rt::kStatusOk);
  EXPECT_EQ(gSeen, 2000 + 21);  // the text after "12:" reached the handler
  EXPECT_EQ(rt::FnCode(P("IntegrityReport")), rt::kFnNativeFirst + 1);
  EXPECT_EQ(Eval("IntegrityReport('';'';1;2)"), 4000);
}

TEST_F(MgShellTest, NativesTakeCodes34To43InTheOrderOfThePhases) {
  ASSERT_EQ(mg::MgAppHook(33), rt::kStatusOk);
  ASSERT_EQ(mg::MgNativesRegister(&mg::MgPayDateRegister), rt::kStatusOk);
  uint16_t code = rt::kFnNativeFirst;
  EXPECT_EQ(code, 34);
  for (const char* name : mg::kMgPhaseOneNatives) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rt::FnCode(P(name)), code++);
  }
  for (const char* name : mg::kMgNativeNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rt::FnCode(P(name)), code++);
  }
  EXPECT_EQ(code, 44);  // StatMove 34 to Mod 43
  // PayDate$ is the payment schedules' own, which checks its arguments (147), where the
  // stand-in used without them answers 163.
  EXPECT_EQ(Eval("PayDate$()"), rt::kStatusSyntaxError);
  // StatMove is the runtime's own engine: it refuses a call without a verb, never as missing.
  EXPECT_NE(Eval("StatMove()"), rt::kStatusFeatureRemoved);
}

TEST_F(MgShellTest, AFailedLoginEndsPhaseTwoBeforeTheParameterFiles) {
  dir_.Write("GACLCFIX.DAT", "MARK#=1\r\n");
  ASSERT_EQ(mg::MgAppHook(33), rt::kStatusOk);
  // No connection on the command line and no "sqlparams.dat": the login cannot succeed.
  EXPECT_EQ(mg::MgAppHook(34), rt::kStatusSqlError);
  EXPECT_EQ(rt::ExpEvalNum(P("MARK#")), 0);
  // The natives were registered before the login, the help folder set.
  EXPECT_EQ(rt::FnCode(P("Mod")), 43);
  std::string help = S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentHelpFolder));
  std::replace(help.begin(), help.end(), '\\', '/');
  EXPECT_EQ(help, dir_ / "Help");
}

Status TakenVatGet(const rt::FnArgKinds&) { return rt::kStatusOk; }

TEST_F(MgShellTest, ANativeNameTakenEndsPhaseTwoWithItsStatusBeforeTheLogin) {
  dir_.Write("GACLCFIX.DAT", "MARK#=1\r\n");
  ASSERT_EQ(mg::MgAppHook(33), rt::kStatusOk);
  // Another "VAT$" is there already: the first group stops at it and the phase ends with it.
  const Status taken = rt::FnRegister(P("VAT$"), &TakenVatGet);
  ASSERT_EQ(taken, rt::kStatusOk);
  const Status again = rt::FnRegister(P("VAT$"), &TakenVatGet);
  ASSERT_NE(again, rt::kStatusOk);
  EXPECT_EQ(mg::MgAppHook(34), again);
  EXPECT_EQ(rt::FnCode(P("AUTONUM")), 0);  // the rest of the group was not registered
  EXPECT_EQ(S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentHelpFolder)), "");  // nothing after it ran
}

TEST_F(MgShellTest, PhaseThreeClosesAProgressPopupLeftOpen) {
  ASSERT_EQ(rt::SysProgressShow(P("0016 Proceso en progreso.....")), 0);
  ASSERT_TRUE(rt::SysProgressShown());
  EXPECT_EQ(mg::MgAppHook(3), rt::kStatusOk);
  EXPECT_FALSE(rt::SysProgressShown());
  // Without a popup, and for unknown phases, nothing happens.
  EXPECT_EQ(mg::MgAppHook(3), rt::kStatusOk);
  EXPECT_EQ(mg::MgAppHook(0), rt::kStatusOk);
  EXPECT_EQ(mg::MgAppHook(7), rt::kStatusOk);
}

}  // namespace
