// The accounting program's shell in process: its message table byte for byte, the command
// dispatcher by program kind, the hook's phases (the slots of phase 1, the natives and their
// codes, a failed login that ends phase 2 before the parameter files, phase 3).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "programs/accounting/acpaysched.h"
#include "programs/accounting/acregen.h"
#include "programs/accounting/acregistry.h"
#include "programs/accounting/acyearclose.h"
#include "programs/accounting/acshell.h"
#include "runtime/core/apppath.h"
#include "runtime/app/appstart.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/exp.h"
#include "runtime/core/fn.h"
#include "runtime/core/hook.h"
#include "runtime/output/reportlaunch.h"
#include "runtime/screens/acceptcmd.h"
#include "runtime/screens/docfind.h"
#include "runtime/screens/fieldhelp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgtext_runtime.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqllogin.h"
#include "support/rttest.h"

namespace {

using rt::Status;

using vntest::P;
using vntest::S;

class AcShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::HeadlessStart();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    rt::MsgTablesInstall(&ac::AcMsgTables());
    ASSERT_EQ(rt::VarStoreInit(), rt::kStatusOk);
    rt::ExpInit();
    ASSERT_EQ(rt::CmdLineStore(P("accounting")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentAppId, P(ac::kAcAppId)), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentLanguage, P("ES")), rt::kStatusOk);
    ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentDefaultFolders, P(dir_.path())), rt::kStatusOk);
  }
  void TearDown() override {
    // Everything of this case goes, so that the next one starts from nothing.
    rt::VarStoreFree();
    if (rt::MemCreated()) rt::MemFreeAll(true);
    rt::MsgFileForget();
    rt::MsgTablesInstall(nullptr);
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }
  static std::string Incidents() { return S(rt::DynStrGet(rt::kSlotRuntime, rt::kRtIncidents)); }
  static void ClearIncidents() { rt::ErrIncidentNote(0, rt::kStrEmpty, false); }

  vntest::TestDir dir_;
  std::string oldCwd_;
};

// The message table ---------------------------------------------------------------------------------

TEST_F(AcShellTest, TheProgramsMessagesAreItsOwnByteForByte) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"1001", "Delete Full Entry?"},
      {"1002", "Asiento Predefinido. Inserci\xF3n no permitida"},
      {"1003", "Asiento existente. \xBF" "Continuar?"},
      {"1011", ";%-15s   %10s   %10s   %10s"},
      {"1012", "'(%s)';_#(%s)=%s"},
      {"1020",
       "CODE,CUR_PASSIVE,CUR_ASSETS,DATE,ENTRY,TYPE,PASS_ACC,ASSET_ACC,AMOUNT,ACC.,DATE,P_EXPIRED,A_EXPIRED,"
       "ACC_ID{%s},CHK#(PASS_ACC{}>'0';-VNC1#;VNC1#),ACCOUNT.%s{3},'.,CODE{6}, ,SUBACC{6},_,SUBACC{6}'"},
      {"1004", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(S(rt::MsgText(c.code)), c.text);
  }
  // The runtime's own texts stay where they were.
  EXPECT_EQ(ac::AcMsgTables().tables[2], rt::kMsgRuntimeTable3);
  EXPECT_EQ(ac::AcMsgTables().errorNames, rt::kMsgRuntimeTables.errorNames);
  EXPECT_EQ(ac::kAcMsgTable[0], '\t');
}

// The command dispatcher ------------------------------------------------------------------------------

TEST_F(AcShellTest, DispatchesByProgramKind) {
  rt::ProgSetDispatcher(&ac::AcCommandDispatch);
  struct Case {
    const char* command;
    Status expected;
    std::string incidents;
  } cases[] = {
      {"MantMain CLIENTES", rt::kStatusFileNotFound, "CLIENTES.PAN"},  // a maintenance window of no screen
      {"MantMovs NADA", rt::kStatusFileNotFound, "NADA.PAN"},          // a document window of no screen
      {"LnManMain x", rt::kStatusOk, ""},                              // nothing runs
      {"LnNavMain NADA", rt::kStatusFileNotFound, "NADA.PAN"},         // a navigation window of no screen
      {"Menu z", rt::kStatusDataError, S(rt::MsgText("0031"))},        // the runtime's "not defined"
      {"ExpEval Q#=3", rt::kStatusOk, ""},                             // the runtime runs it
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

TEST_F(AcShellTest, PhaseOneFillsTheSlotsInstallsTheAccumulatorAndStatMove) {
  EXPECT_EQ(ac::AcAppHook(33), rt::kStatusOk);
  // Slot 4 is the runtime's parameter-screen hook: a close request may proceed.
  EXPECT_EQ(rt::HookProcessGet(4), &rt::HookParmProcess);
  // Slots 5 and 6 are the runtime's report and command screens' hooks.
  EXPECT_EQ(rt::HookProcessGet(5), &rt::HookReportProcess);
  EXPECT_EQ(rt::HookProcessGet(6), &rt::HookCommandProcess);
  // The renumbering and the balance rebuild.
  EXPECT_EQ(rt::HookProcessGet(15), &ac::AcRenumberProcess);
  EXPECT_EQ(rt::HookProcessGet(16), &ac::AcBalanceRegenProcess);
  // The year's closing and its undo.
  EXPECT_EQ(rt::HookProcessGet(10), &ac::AcYearCloseProcess);
  EXPECT_EQ(rt::HookProcessGet(11), &ac::AcYearReopenProcess);
  // The WINDOWS$ accept and the registry of operations.
  EXPECT_EQ(rt::HookProcessGet(12), &ac::AcWindowsAcceptProcess);
  EXPECT_EQ(rt::HookProcessGet(13), &ac::AcRegistryOperDev);
  // The STATSTEPS runner.
  EXPECT_EQ(rt::HookProcessGet(7), &ac::AcStatStepsHook);
  EXPECT_EQ(rt::HookProcessGet(13), rt::HookProcessGet(14));  // one handler for both
  // The document-event routine of the typed entries window, and the fast-find list of the
  // entries window.
  EXPECT_EQ(rt::HookGet<rt::kHookDocEvent>(), &ac::AcRegistryDocHook);
  EXPECT_EQ(rt::HookProcessGet(rt::kMovsFastFindSlot), &rt::MovsFastFindHook);
  // Field help is the runtime's own.
  EXPECT_EQ(rt::HookGet<rt::kHookFieldHelp>(), &rt::AppFieldHelp);
  // The SQL progress callback never abandons a statement.
  auto progress = rt::HookGet<rt::kHookSqlProgress>();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress(2), rt::kStatusOk);

  const rt::VarRef accum = rt::VarFind(P("_#("));
  ASSERT_NE(accum.index, rt::kVarNoIndex);
  const rt::ArrayDesc* desc = rt::VarArrayDescOf(accum.index);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->count, 257u);
  EXPECT_EQ(rt::FnCode(P("StatMove")), rt::kFnNativeFirst);
  EXPECT_NE(rt::ExecChainGet(0), nullptr);  // the statement layers
}

TEST_F(AcShellTest, NativesTakeTheirCodesInRegistrationOrder) {
  ASSERT_EQ(ac::AcAppHook(33), rt::kStatusOk);
  ac::AcNativesRegister();
  EXPECT_EQ(ac::AcPayDateRegister(), rt::kStatusOk);
  uint16_t code = rt::kFnNativeFirst;
  for (const char* name : ac::kAcNativeNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rt::FnCode(P(name)), code++);
  }
  EXPECT_EQ(code, 47);  // StatMove 34 to PayDate$ 46
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 0u);

  // The natives built are in their places: each checks its own arguments (147), where a
  // stand-in would answer 148.
  const std::pair<const char*, Status> built[] = {
      {"StGetList()", rt::kStatusSyntaxError},       {"AcGetAccount$('1')", rt::kStatusSyntaxError},
      {"AcGetEntry('1')", rt::kExpNumber},            {"AcGetPerAcum('1')", rt::kStatusSyntaxError},
      {"AcGetPAccount$(1;'2';'3')", rt::kStatusSyntaxError}, {"Import()", rt::kStatusSyntaxError},
      {"AcGetBalance()", rt::kStatusSyntaxError},    {"AcFitEntry()", rt::kStatusSyntaxError},
      {"AcFitEntry('SVE';'INS')", rt::kStatusSyntaxError}, {"AcGetEntryNum()", rt::kStatusSyntaxError},
      {"AcGetEntryNum('1';'2';3;4)", rt::kStatusSyntaxError}};
  for (const auto& [call, status] : built) {
    SCOPED_TRACE(call);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_EQ(rt::ExpEvaluate(P(call)), status);
    rt::TmpMark(m);
  }
  // No native is left to a stand-in: none answers that it is missing.
  for (const char* name : ac::kAcNativeNames) {
    if (std::string_view(name) == "StatMove") continue;
    SCOPED_TRACE(name);
    uint16_t m = rt::TmpMark(rt::kTmpCurrent);
    EXPECT_NE(rt::ExpEvaluate(P(std::string(name) + "()")), rt::kStatusFeatureRemoved);
    rt::TmpMark(m);
  }
}

Status OtherStGetList(const rt::FnArgKinds&) { return rt::kStatusOk; }

TEST_F(AcShellTest, AFailedStGetListLeavesTheAccountingNativesOutButStartsOn) {
  ASSERT_EQ(rt::FnRegister(P("StGetList"), &OtherStGetList), rt::kStatusOk);
  ac::AcNativesRegister();
  EXPECT_EQ(plat::HeadlessMessageBoxes().size(), 1u);  // shown, then dropped
  EXPECT_EQ(rt::FnCode(P("AcFitEntry")), 0);
  EXPECT_EQ(ac::AcPayDateRegister(), rt::kStatusOk);
  EXPECT_EQ(rt::FnCode(P("PayDate$")), rt::kFnNativeFirst + 1);
}

TEST_F(AcShellTest, AFailedLoginEndsPhaseTwoBeforeTheParameterFiles) {
  dir_.Write("COCLCFIX.DAT", "MARK#=1\r\n");
  ASSERT_EQ(ac::AcAppHook(33), rt::kStatusOk);
  // No connection on the command line and no "sqlparams.dat": the login cannot succeed.
  EXPECT_EQ(ac::AcAppHook(34), rt::kStatusSqlError);
  EXPECT_EQ(rt::ExpEvalNum(P("MARK#")), 0);
  // The natives were registered before the login, the help folder set.
  EXPECT_EQ(rt::FnCode(P("PayDate$")), 46);
  std::string help = S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentHelpFolder));
  std::replace(help.begin(), help.end(), '\\', '/');
  EXPECT_EQ(help, dir_ / "Help");
}

TEST_F(AcShellTest, PhaseTwoOfAChildLeavesNoTemporaryBehind) {
  // A child takes its line from the remembered file; the line must not stay on the stack for
  // the life of the process.
  ASSERT_EQ(rt::CmdLineStore(P("accounting /RUN='LnManMain x'")), rt::kStatusOk);
  dir_.Write("sqlusrprm.dat", "'" + (dir_ / "nowhere") + "','db','ana','pw',N\r\n");
  ASSERT_EQ(ac::AcAppHook(33), rt::kStatusOk);
  const uint16_t before = rt::TmpMark(rt::kTmpCurrent);
  EXPECT_EQ(ac::AcAppHook(34), rt::kStatusSqlError);
  EXPECT_EQ(rt::TmpMark(rt::kTmpCurrent), before);
}

TEST_F(AcShellTest, PhaseThreeAndUnknownPhasesAnswerZero) {
  EXPECT_EQ(ac::AcAppHook(3), rt::kStatusOk);
  EXPECT_EQ(ac::AcAppHook(0), rt::kStatusOk);
  EXPECT_EQ(ac::AcAppHook(7), rt::kStatusOk);
}

}  // namespace
