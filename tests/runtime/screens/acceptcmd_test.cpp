// Accept commands driven headless on a small parameter screen (fixtures/acceptcmd): which
// commands ask a parameter-file dialog and which open an accept screen, the hook slot a screen's
// parameters choose, a replayed line filling, confirming and closing a screen, what the OUTPUT
// file records (one line per confirmed accept, never a password, never the login), the
// PARM_FILE$ file written and read back, and the common ending of process hooks.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/acceptcmd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/render.h"
#include "platform/window.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/prog.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/sqllogin.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

// What the fake process hooks saw: "slot:key" per call, and at each confirm the three field
// values of the screen (or the values of a parameter-file accept's result).
std::vector<std::string> gCalls;
std::vector<std::string> gSeen;

template <int Slot>
Status _fakeHook(uint16_t key) {
  gCalls.push_back(std::to_string(Slot) + ":" + std::to_string(key));
  if (key == kAcceptKeyConfirm) {
    if (const AcceptResult* r = AcceptParmResult(); r != nullptr) {
      gSeen.push_back("result " + r->values);
    } else {
      std::string values;
      for (uint16_t i = 1; i <= 3; ++i) {
        uint16_t m = TmpMark(kTmpCurrent);
        values += (i == 1 ? "" : "|") + vntest::Trim(S(ScreenFieldValue(i)));
        TmpMark(m);
      }
      gSeen.push_back("screen " + values);
    }
  }
  return key == kAcceptKeyClose ? kAcceptAnswerLetClose : kAcceptAnswerClose;
}

std::string _read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AcceptCmdTest : public vntest::ScreenTest {
 protected:
  AcceptCmdTest() : ScreenTest(Folder()) {}
  static std::string Folder() { return testing::TempDir() + "/acceptcmd_" + std::to_string(::getpid()); }

  void SetUp() override {
    // The screen's PARM_FILE$ is written beside it: the fixture is copied to a folder of the test.
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    for (const char* f : {"APARM.PAN", "APARM.PPN"}) {
      std::filesystem::copy_file(std::string(VN_FIXTURES_DIR) + "/acceptcmd/" + f, Folder() + "/" + f);
    }
    // The saved values of the parameter screen: none yet.
    std::ofstream(Folder() + "/APARM.VAL", std::ios::binary).flush();
    ScreenTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    HookRegister(&_fakeHook<4>, 4);
    HookRegister(&_fakeHook<5>, 5);
    HookRegister(&_fakeHook<6>, 6);
    HookRegister(&_fakeHook<7>, 7);
    HookRegister(&_fakeHook<9>, 9);
    gCalls.clear();
    gSeen.clear();
  }
  void TearDown() override {
    if (handle_ != 0) StreamClose(handle_);
    VarSysSet(kSysInHnd, 0);
    AcceptCmdReset();
    AcceptReset();
    gDataDoors.sqlLoginForm = nullptr;
    HookReset();
    MantReset();
    ScreenFieldsReset();
    ScreenTest::TearDown();
    std::filesystem::remove_all(Folder());
  }
  static void Script(const char* lines) { ASSERT_TRUE(plat::HeadlessScript(lines)); }
  // A replay's batch input holding these lines.
  void Batch(const std::string& lines) {
    const std::string path = Folder() + "/batch.txt";
    std::ofstream(path, std::ios::binary) << lines;
    handle_ = StreamOpen(P(path), kStreamNoUpdate);
    ASSERT_GT(handle_, 0);
    ASSERT_LT(handle_, kStreamCount);
    VarSysSet(kSysInHnd, static_cast<int16_t>(handle_));
  }
  // The next batch line nobody took; "" at the end.
  static std::string NextBatchLine() {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string line = S(StreamInputLine());
    TmpMark(m);
    return line;
  }
  // Records into the test's OUTPUT file from now on.
  std::string Record() {
    const std::string path = Folder() + "/rec.txt";
    EXPECT_EQ(CmdLineStore(P("/OUTPUT='" + path + "'")), kStatusOk);
    return path;
  }
  static Status Run(const char* command, uint16_t flags = kAcceptFlagsDispatcher) {
    uint16_t m = TmpMark(kTmpCurrent);
    Status st = AcceptEntryRun(P(command), flags, kAcceptHookChoose);
    TmpMark(m);
    return st;
  }
  static std::string Var(const char* name) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(ExpEvalStr(P(name)));
    TmpMark(m);
    return v;
  }
  static std::string Incidents() { return S(DynStrGet(kSlotRuntime, kRtIncidents)); }
  static void ClearIncidents() { ErrIncidentNote(0, kStrEmpty, false); }

  uint16_t handle_ = 0;
};

// Routing and hook slots --------------------------------------------------------------------------

TEST_F(AcceptCmdTest, FewItemsOrFlagsEightAskTheParameterFileAndOtherCommandsOpenTheScreen) {
  struct Case {
    const char* command;
    uint16_t flags;  // the caller's; 0 takes item 7
    const char* seen;
  };
  const Case cases[] = {
      {"APARM,02", kAcceptFlagsDispatcher, "result 'A1','B2'"},
      {"APARM.PPN;Limites,02", kAcceptFlagsDispatcher, "result 'A1','B2'"},  // its extension given
      // Three items are a parameter-file accept whatever item 7 would say.
      {"APARM,02,40", kAcceptFlagsDispatcher, "result 'A1','B2'"},
      {"APARM,02,40,10,0,-1,8", 0, "result 'A1','B2'"},
      {"APARM,05,40,10", kAcceptFlagsDispatcher, "screen A1|B2|"},
      {"APARM,05,40,10,0,-1,0", 0, "screen A1|B2|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    gCalls.clear();
    gSeen.clear();
    Batch("'A1','B2'\n");
    EXPECT_EQ(Run(c.command, c.flags), kStatusOk) << Incidents();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], c.seen);
    // The screen took its one line and is gone with its window record.
    EXPECT_EQ(NextBatchLine(), "");
    EXPECT_FALSE(WinStackTop());
    EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
    StreamClose(handle_);
    handle_ = 0;
  }
}

TEST_F(AcceptCmdTest, TheScreensParametersChooseTheHookFromAcceptPrcDownToParmFile) {
  struct Case {
    const char* command;
    const char* calls;  // the hook slots called with the confirm, then the close
  };
  const Case cases[] = {
      {"APARM,05,40,10", "9:25 9:28"},  // ACCEPT_PRC% over STEPS$ and PARM_FILE$
      {"APARM,06,40,10", "7:25 7:28"},  // STEPS$ over PRCNAME$
      {"APARM,07,40,10", "6:25 6:28"},  // PRCNAME$ over DOCNAME$
      {"APARM,08,40,10", "5:25 5:28"},  // DOCNAME$ over PARM_FILE$
      {"APARM,09,40,10", "4:25 4:28"},  // PARM_FILE$
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    gCalls.clear();
    Batch("'x','',''\n");
    EXPECT_EQ(Run(c.command), kStatusOk) << Incidents();
    std::string calls;
    for (const std::string& s : gCalls) calls += (calls.empty() ? "" : " ") + s;
    EXPECT_EQ(calls, c.calls);
    StreamClose(handle_);
    handle_ = 0;
  }
  // A slot the caller gives wins over the screen's parameters.
  gCalls.clear();
  Batch("'x','',''\n");
  EXPECT_EQ(AcceptEntryRun(P("APARM,05,40,10"), kAcceptFlagsScreen, 6), kStatusOk);
  ASSERT_FALSE(gCalls.empty());
  EXPECT_EQ(gCalls[0], "6:25");
}

TEST_F(AcceptCmdTest, AScreenWithoutAHookIsRefusedAndLeavesNoWindow) {
  ClearIncidents();
  EXPECT_EQ(Run("APARM,10,40,10"), kStatusDataError);
  EXPECT_NE(Incidents().find("ACCEPT_PRC%"), std::string::npos) << Incidents();
  EXPECT_FALSE(WinStackTop());
  EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
  // An empty slot is no hook either.
  HookRegister(nullptr, 9);
  EXPECT_EQ(Run("APARM,05,40,10"), kStatusDataError);
  EXPECT_TRUE(gCalls.empty());
}

// Parameter-file accepts ----------------------------------------------------------------------------

TEST_F(AcceptCmdTest, AParameterFileAcceptNeedsItsListAndItsHookAndACancelCallsNone) {
  const uint16_t depth = DynStrCount(kSlotModuleParms);
  struct Case {
    const char* command;
    const char* script;
    Status status;
    const char* incident;
  };
  const Case cases[] = {
      {"APARM,03", "", kStatusDataError, "ACBOUND$"},
      {"APARM,04", "TEXT A1\nKEY ENTER\nKEY ENTER\n", kStatusDataError, "ACCEPT_PRC%"},
      {"APARM,02", "KEY ESC\n", kStatusOk, ""},
      {"NOFILE,02", "", kStatusFileNotFound, "NOFILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ClearIncidents();
    if (c.script[0] != 0) Script(c.script);
    EXPECT_EQ(Run(c.command), c.status);
    if (c.incident[0] != 0) {
      EXPECT_NE(Incidents().find(c.incident), std::string::npos) << Incidents();
    }
    EXPECT_TRUE(gCalls.empty());
    // The parameter lines go as they came.
    EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);
  }
  // Typed and confirmed, the hook gets the confirm with the dialog's result; its targets are set.
  Script("TEXT 100\nKEY ENTER\nTEXT 200\nKEY ENTER\n");
  EXPECT_EQ(Run("APARM,02"), kStatusOk);
  EXPECT_EQ(gCalls, std::vector<std::string>{"9:25"});
  EXPECT_EQ(gSeen, std::vector<std::string>{"result '100','200'"});
  EXPECT_EQ(Var("APDESDE$"), "100");
  EXPECT_EQ(Var("APHASTA$"), "200");
  EXPECT_EQ(AcceptParmResult(), nullptr);
}

TEST_F(AcceptCmdTest, AReplayedParameterFileAcceptTakesOneLineAndFillsNoOtherWindow) {
  // A screen of the caller's is open below: the line after the dialog's is not its business.
  plat::Hwnd caller{};
  ASSERT_EQ(MantWindowShow(P("APARM,10,40,10"), kAcceptFlagsScreen, &caller), kStatusOk);
  Batch("'1','2'\n'caller','',''\n");
  EXPECT_EQ(Run("APARM,02"), kStatusOk);
  EXPECT_EQ(gSeen, std::vector<std::string>{"result '1','2'"});
  EXPECT_TRUE(plat::IsWindow(caller));
  EXPECT_EQ(WinStackTop(), caller);
  EXPECT_EQ(vntest::Trim(S(ScreenFieldValue(1))), "");
  EXPECT_EQ(NextBatchLine(), "'caller','',''");
}

// Replay and recording --------------------------------------------------------------------------------

TEST_F(AcceptCmdTest, AReplayedScreenIsFilledConfirmedClosedAndRecordedOnceWithoutItsPassword) {
  const std::string rec = Record();
  Batch("'Ana','secreto','dice \"hola\"'\n'siguiente'\n");
  EXPECT_EQ(Run("APARM,05,40,10"), kStatusOk) << Incidents();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"9:25", "9:28"}));
  // The hook saw the password typed; the recording does not hold it.
  EXPECT_EQ(gSeen, std::vector<std::string>{"screen Ana|secreto|dice \"hola\""});
  EXPECT_EQ(_read(rec), "'Ana','','dice \"hola\"'\r\n");
  EXPECT_FALSE(WinStackTop());
  EXPECT_EQ(NextBatchLine(), "'siguiente'");
}

TEST_F(AcceptCmdTest, AScreenTheUserConfirmsIsRecordedOnceAndACancelledOneNotAtAll) {
  const std::string rec = Record();
  Script("TEXT Ana\nCLICK 3100\n");
  EXPECT_EQ(Run("APARM,05,40,10"), kStatusOk);
  Script("TEXT Eva\nKEY ESC\n");
  EXPECT_EQ(Run("APARM,05,40,10"), kStatusOk);
  EXPECT_EQ(_read(rec), "'Ana','',''\r\n");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"9:25", "9:28", "9:21", "9:28"}));
  // ON_CONFIRM$ ran for the confirm; ON_CANCEL$ for the cancel only, not for the close after the
  // confirm.
  EXPECT_EQ(ExpEvalInt(P("APCONF#")), 1);
  EXPECT_EQ(ExpEvalInt(P("APCANC#")), 1);
}

TEST_F(AcceptCmdTest, ADialogIsRecordedOnceFromItsCollectionWithoutPasswordsAndTheLoginNever) {
  const std::string rec = Record();
  Script("TEXT 100\nKEY ENTER\nTEXT 200\nKEY ENTER\n");
  EXPECT_EQ(Run("APARM,02"), kStatusOk);
  ASSERT_NE(gDataDoors.sqlLoginForm, nullptr);
  Script("TEXT pepe\nKEY ENTER\nTEXT Clave-Secreta\nKEY ENTER\n");
  StrPair values{};
  EXPECT_EQ(gDataDoors.sqlLoginForm(P("Conexion"), P("'Usuario:':'A10':LGUSR$,'Clave:':'P20':LGPWD$"), &values), kStatusOk);
  // A password field of a dialog is recorded empty.
  Script("TEXT pepa\nKEY ENTER\nTEXT Otra-Clave\nKEY ENTER\n");
  AcceptResult r = AcceptDialogRun(P("Acceso"), P("'Usuario:':'A8':USR$,'Clave:':'P12':PWD$"));
  EXPECT_EQ(r.status, kStatusOk);
  const std::string recorded = _read(rec);
  EXPECT_EQ(recorded, "'100','200'\r\n'pepa',''\r\n");
  EXPECT_EQ(recorded.find("Otra-Clave"), std::string::npos);
  EXPECT_EQ(recorded.find("Clave-Secreta"), std::string::npos);
  EXPECT_EQ(recorded.find("pepe"), std::string::npos);
}

TEST_F(AcceptCmdTest, AValueNoRecordedLineCanHoldKeepsTheScreenOpenUnrecorded) {
  const std::string rec = Record();
  Script("TEXT a'b\"c\nCLICK 3100\nOK\nKEY ESC\n");
  EXPECT_EQ(Run("APARM,05,40,10"), kStatusOk);
  EXPECT_EQ(_read(rec), "");
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("comillas"), std::string::npos);
  // The confirm was refused: the hook never saw it, only the cancel and the close.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"9:21", "9:28"}));
}

// The parameter screens' hook and the PARM_FILE$ file -----------------------------------------------

TEST_F(AcceptCmdTest, ParmFileWritesTheListedFieldsAndTheNextOpeningReadsThemBack) {
  HookRegister(&HookParmProcess, 4);
  const std::string file = Folder() + "/APARM.VAL";
  std::ofstream(file, std::ios::binary) << "OTRA#=7\r\n";
  // The variables the fields show; a run that reads the file back sets them again.
  // Values with either quote kind and a password that is not listed.
  Script("TEXT O'Brien\nKEY TAB\nTEXT clave\nKEY TAB\nTEXT dice \"hola\"\nCLICK 3100\n");
  EXPECT_EQ(Run("APARM,01,40,10"), kStatusOk) << Incidents();
  const std::string written = _read(file);
  EXPECT_EQ(written.find("clave"), std::string::npos) << written;
  EXPECT_NE(written.find("OTRA#=7"), std::string::npos) << written;  // its other statements stay
  ASSERT_EQ(ExpExecStmt(P("APCLI$='';APNOTE$=''")), kStatusOk);
  // Opened again, the screen shows what was saved before the user types anything.
  Script("CLICK 3100\n");
  plat::Hwnd h{};
  ASSERT_EQ(AcceptScreenRun(P("APARM,01,40,10"), kAcceptFlagsDispatcher, kAcceptHookChoose, &h), kStatusOk);
  EXPECT_EQ(vntest::Trim(S(ScreenFieldValue(1))), "O'Brien");
  EXPECT_EQ(vntest::Trim(S(ScreenFieldValue(2))), "");
  EXPECT_EQ(vntest::Trim(S(ScreenFieldValue(3))), "dice \"hola\"");
  WinRunUntilClosed(h);
  EXPECT_EQ(_read(file), written);
}

// An accept screen names its keys on its frame's bottom edge, as every dialog does: Enter goes
// on to the next field (and confirms from the last), Esc cancels.
TEST_F(AcceptCmdTest, AnAcceptScreenShowsItsKeysOnItsFrame) {
  Script("CLICK 3100\n");
  plat::Hwnd h{};
  ASSERT_EQ(AcceptScreenRun(P("APARM,01,40,10"), kAcceptFlagsDispatcher, kAcceptHookChoose, &h), kStatusOk);
  EXPECT_EQ(plat::RenderKeyHint(h), "Enter Siguiente  Esc Cancelar");
  WinRunUntilClosed(h);
}

// An accept screen is titled with the name its parameters give it (WINNAME$), which tells the
// user what it is for; without one it keeps the general caption of data entry.
TEST_F(AcceptCmdTest, AnAcceptScreenIsTitledWithItsWinname) {
  struct Case {
    const char* command;
    const char* title;
  } cases[] = {{"APARM,05,40,10", "Cierre de prueba"}, {"APARM,01,40,10", "Captura de Datos"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Script("CLICK 3100\n");
    plat::Hwnd h{};
    ASSERT_EQ(AcceptScreenRun(P(c.command), kAcceptFlagsDispatcher, kAcceptHookChoose, &h), kStatusOk);
    EXPECT_EQ(plat::GetWindowText(h), c.title);
    WinRunUntilClosed(h);
  }
}

TEST_F(AcceptCmdTest, AValueWithBothQuoteKindsAbortsTheParmFileWriteAndLeavesTheFile) {
  HookRegister(&HookParmProcess, 4);
  const std::string file = Folder() + "/APARM.VAL";
  const std::string before = "APCLI$='Antes'\r\n";
  std::ofstream(file, std::ios::binary) << before;
  Script("TEXT a'b\"c\nCLICK 3100\nOK\nKEY ESC\n");
  EXPECT_EQ(Run("APARM,01,40,10"), kStatusOk);
  EXPECT_EQ(_read(file), before);
  // The refusal was said to the user.
  bool said = false;
  for (const plat::MsgBoxRecord& box : plat::HeadlessMessageBoxes()) said = said || !box.text.empty();
  EXPECT_TRUE(said);
}

TEST_F(AcceptCmdTest, TheCommandHookStoresTheConditionAndRunsTheStepsOnConfirmOnly) {
  HookRegister(&HookCommandProcess, 6);
  // The steps are command expressions: here two variables holding the commands.
  ASSERT_EQ(ExpExecStmt(P("APSTEP#=0;APSTEP1$='ExpEval APSTEP#=APSTEP#+1';APSTEP2$='ExpEval APSTEP#=APSTEP#*10'")),
            kStatusOk);
  ASSERT_EQ(DynStrSet(kSlotRuntime, kRtScreenCommand, P("before")), kStatusOk);
  // Cancelled: nothing runs and the window closes.
  Script("KEY ESC\n");
  EXPECT_EQ(Run("APARM,11,40,10"), kStatusOk) << Incidents();
  EXPECT_EQ(Var("APSTEP#"), "");
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtScreenCommand)), "before");
  // Confirmed: COND$ becomes the runtime's condition and STEPS$ runs its commands in order.
  Batch("'x','',''\n");
  EXPECT_EQ(Run("APARM,11,40,10"), kStatusOk) << Incidents();
  EXPECT_EQ(Var("APSTEP#"), "10");
  EXPECT_EQ(S(DynStrGet(kSlotRuntime, kRtScreenCommand)), "APCLI$>='A'");
}

TEST_F(AcceptCmdTest, HookEndingsFollowTheKeyAndTheStatus) {
  struct Case {
    uint16_t key;
    Status status;
    Status exitRestore;
    Status parmHook;  // HookParmProcess with no PARM_FILE$ to write
  };
  const Case cases[] = {
      {kAcceptKeyConfirm, kStatusOk, kStatusOk, kAcceptAnswerWritten},
      {kAcceptKeyConfirm, 5, 5, kAcceptAnswerWritten},
      {kAcceptKeyClose, kStatusOk, kAcceptAnswerLetClose, kAcceptAnswerLetClose},
      {kAcceptKeyClose, 7, kAcceptAnswerLetClose, kAcceptAnswerLetClose},
      {kAcceptKeyCancel, kStatusOk, kAcceptAnswerClose, kAcceptAnswerClose},
      {30, kStatusOk, kAcceptAnswerClose, kAcceptAnswerClose},
      // A failure passes whatever the key.
      {kAcceptKeyClose, kStatusFileNotFound, kStatusFileNotFound, kAcceptAnswerLetClose},
      {kAcceptKeyCancel, kStatusBadData, kStatusBadData, kAcceptAnswerClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.status));
    EXPECT_EQ(ScreenExitRestore(c.key, c.status, 0), c.exitRestore);
    EXPECT_EQ(HookParmProcess(c.key), c.parmHook);
  }
}

TEST_F(AcceptCmdTest, ACloseWithFlagSixteenClosesTheCurrentWindowRecordOnlyWhenItMayClose) {
  plat::Hwnd h{};
  // Opened as the dispatcher opens it: the open files are saved, to be put back at the close.
  ASSERT_EQ(MantWindowShow(P("APARM,10,40,10"), kAcceptFlagsDispatcher, &h), kStatusOk);
  ASSERT_NE(WinRecordAt(kWinRecCurrent), nullptr);
  EXPECT_EQ(ScreenExitRestore(kAcceptKeyConfirm, kStatusOk, kExitRestoreFiles), kStatusOk);
  EXPECT_EQ(ScreenExitRestore(kAcceptKeyCancel, kStatusOk, kExitRestoreFiles), kAcceptAnswerClose);
  ASSERT_NE(WinRecordAt(kWinRecCurrent), nullptr);
  EXPECT_EQ(ScreenExitRestore(kAcceptKeyClose, kStatusOk, kExitRestoreFiles), kAcceptAnswerLetClose);
  EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
}

// MantAux ----------------------------------------------------------------------------------------------

TEST_F(AcceptCmdTest, MantAuxPushesAndPopsTheScreensParametersAndWritesItsFile) {
  plat::Hwnd h{};
  ASSERT_EQ(MantWindowShow(P("APARM,01,40,10"), kAcceptFlagsScreen, &h), kStatusOk);
  const uint16_t depth = DynStrCount(kSlotModuleParms);
  EXPECT_EQ(ProgRun(P("MantAux 1,1"), &ProgDispatch), kStatusOk);
  ASSERT_EQ(DynStrCount(kSlotModuleParms), depth + 1);
  EXPECT_NE(S(DynStrTop(kSlotModuleParms)).find("PARM_FILE_WRITE$"), std::string::npos);
  EXPECT_EQ(ProgRun(P("MantAux 1,0"), &ProgDispatch), kStatusOk);
  EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);
  for (const char* bad : {"MantAux 2", "MantAux x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ProgRun(P(bad), &ProgDispatch), kStatusDataError);
    EXPECT_EQ(DynStrCount(kSlotModuleParms), depth);
  }
  // 0 writes the screen's PARM_FILE$ from its fields.
  ASSERT_EQ(ScreenFieldSet(kRefreshLoad, 1, P("Luis")), kStatusOk);
  EXPECT_EQ(ProgRun(P("MantAux 0"), &ProgDispatch), kStatusOk);
  EXPECT_NE(_read(Folder() + "/APARM.VAL").find("APCLI$='Luis"), std::string::npos) << _read(Folder() + "/APARM.VAL");
}

// In the terminal ----------------------------------------------------------------------------------

// The parameter screen in a terminal, as a user fills it: its captions, the password as stars, the
// Ok button; Enter in the last field confirms, the values listed are saved and the values recorded
// without the password.
class AcceptCmdTerminalTest : public vntest::TmuxTest<> {
 protected:
  void SetUp() override {
    vntest::TmuxTest<>::SetUp();
    folder_ = testing::TempDir() + "/acceptcmd_term_" + std::to_string(::getpid());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const char* f : {"APARM.PAN", "APARM.PPN"}) {
      std::filesystem::copy_file(std::string(VN_FIXTURES_DIR) + "/acceptcmd/" + f, folder_ + "/" + f);
    }
    std::ofstream(folder_ + "/APARM.VAL", std::ios::binary).flush();
  }
  void TearDown() override {
    vntest::TmuxTest<>::TearDown();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

// The cells of the password's edit: one a character.
constexpr int kPasswordCells = 8;

TEST_F(AcceptCmdTerminalTest, AUserFillsTheParameterScreenAndEnterInTheLastFieldSavesIt) {
  Type(std::string(VN_ACCEPTCMDDEMO) + " " + folder_);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Cliente")) << Pane();
  const std::string opened = SettledPane();
  for (const char* shown : {"Captura de Datos", "Cliente", "Clave", "Nota", "Ok"}) {
    EXPECT_NE(opened.find(shown), std::string::npos) << shown << "\n" << opened;
  }
  // Its keys on the frame's bottom edge, and the fields the cursor has not reached yet drawn over
  // their whole width.
  EXPECT_NE(opened.find("Enter Siguiente  Esc Cancelar"), std::string::npos) << opened;
  int row = 0;
  int column = 0;
  ASSERT_TRUE(term_->Locate("Clave", &row, &column)) << opened;
  const std::vector<std::string> styles = term_->RowStyles(row);
  size_t field = static_cast<size_t>(column) + 5;
  while (field < styles.size() && vntest::StyleBackground(styles[field]) != "46") ++field;
  EXPECT_EQ(term_->BackgroundRun(row, static_cast<int>(field), "46"), kPasswordCells) << opened;
  Type("O'Brien");
  ASSERT_TRUE(WaitFor("O'Brien")) << Pane();
  Keys({"Enter"});
  Type("oculta");
  ASSERT_TRUE(WaitFor("******")) << Pane();
  EXPECT_EQ(Pane().find("oculta"), std::string::npos) << Pane();
  Keys({"Enter"});
  Type("urgente");
  ASSERT_TRUE(WaitFor("urgente")) << Pane();
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("recorded=")) << Pane();
  const std::string after = Pane();
  EXPECT_NE(after.find("status=0"), std::string::npos) << after;
  EXPECT_NE(after.find("saved=APCLI$=\"O'Brien"), std::string::npos) << after;
  EXPECT_NE(after.find("APNOTE$='urgente"), std::string::npos) << after;
  EXPECT_NE(after.find("recorded=\"O'Brien\",'','urgente'"), std::string::npos) << after;
  EXPECT_EQ(after.find("oculta"), std::string::npos) << after;
}

}  // namespace
