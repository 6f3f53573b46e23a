// The report launcher without a database: menu entries and definition records of a small
// parameter file, what reaches the report run (device, layout, conditions, selection, key text,
// progress mode, copies), the limits dialog coming back until it is cancelled, the device
// choice, and the parameter stack and line queue as they were after every way out.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/output/reportlaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/prog.h"
#include "runtime/core/str.h"
#include "runtime/core/stream.h"
#include "runtime/core/sysvar.h"
#include "runtime/output/device.h"
#include "runtime/output/outputdoors.h"
#include "runtime/output/reportrun.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

// One call of the report run as it arrived.
struct Run {
  std::string device, layout, conditions, selection, keyText, mode, copies;
  bool selectionHolds;  // the selection evaluated as a condition at the time of the run
};
std::vector<Run> gRuns;
Status gRunAnswer = kStatusOk;

Status _fakeRun(StrPair device, StrPair layout, StrPair conditions, StrPair selection, StrPair keyText, uint16_t,
                StrPair mode, StrPair copies, DeviceDesc*) {
  uint16_t m = TmpMark(kTmpCurrent);
  const bool holds = ExpEvalCond(selection) == kStatusTrue;
  gRuns.push_back({S(device), S(layout), S(conditions), S(selection), S(keyText), S(mode), S(copies), holds});
  TmpMark(m);
  return gRunAnswer;
}

// The limits dialog, answered from a list: a status per call (122 cancels), the condition of
// the limit fields given.
std::vector<Status> gDialogAnswers;
std::vector<std::string> gDialogTitles;
std::string gDialogCondition;
AcceptResult _fakeDialog(StrPair title, StrPair) {
  gDialogTitles.emplace_back(StrView(title));
  AcceptResult r{0, "'A','B'", gDialogCondition, kStatusCancelled};
  if (!gDialogAnswers.empty()) {
    r.status = gDialogAnswers.front();
    gDialogAnswers.erase(gDialogAnswers.begin());
  }
  return r;
}

std::vector<std::string> gPrompts;
std::string gPromptAnswer;
StrPair _fakePrompt(StrPair deviceText) {
  gPrompts.emplace_back(StrView(deviceText));
  return TmpPush(P(gPromptAnswer));
}

std::vector<std::string> gPrinted;
Status _fakePrintFile(StrPair device, StrPair textFile, StrPair layout) {
  gPrinted.push_back(S(device) + "|" + S(textFile) + "|" + S(layout));
  return kStatusOk;
}

std::vector<std::string> gAcceptEntries;
Status _fakeAcceptEntry(StrPair entry, uint16_t flags, uint16_t slot) {
  gAcceptEntries.push_back(S(entry) + "|" + std::to_string(flags) + "|" + std::to_string(slot));
  return kStatusOk;
}

class ReportLaunchTest : public vntest::ScreenTest {
 protected:
  ReportLaunchTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/reportlaunch") {}

  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    AcceptReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    ReportLaunchReset();
    gReportExecute = &_fakeRun;
    gOutputDoors.reportDevAsk = &_fakePrompt;
    gOutputDoors.reportAcceptEntry = &_fakeAcceptEntry;
    gReportPrintFile = &_fakePrintFile;
    gPrinted.clear();
    gRuns.clear();
    gRunAnswer = kStatusOk;
    gDialogAnswers.clear();
    gDialogTitles.clear();
    gDialogCondition = "NOM$>='A'&&NOM$<='B'";
    gPrompts.clear();
    gPromptAnswer = "PROMPTED.TXT";
    gAcceptEntries.clear();
    ASSERT_EQ(ExpExecStmt(P("NOM$='';WHO$='';RPT$='';DEV$=''")), kStatusOk);
    parms_ = DynStrCount(kSlotModuleParms);
    lines_ = DynStrCount(kSlotFileLines);
  }
  void TearDown() override {
    // Every way out leaves the parameter stack and the line queue as the launch found them.
    EXPECT_EQ(DynStrCount(kSlotModuleParms), parms_);
    EXPECT_EQ(DynStrCount(kSlotFileLines), lines_);
    if (handle_ != 0) StreamClose(handle_);
    VarSysSet(kSysInHnd, 0);
    ReportLaunchReset();
    ProgKindInstall(kProgReport, nullptr);
    ExecStmtInstall(kPrcReport, nullptr);
    AcceptReset();
    ScreenFieldsReset();
    ScreenTest::TearDown();
  }

  static std::string Field(uint16_t n) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(ReportDefField(n, 0));
    TmpMark(m);
    return v;
  }
  // A batch input stream holding the lines, as a replayed command file gives it.
  void Batch(const std::string& lines) {
    const std::string path = testing::TempDir() + "/launch_batch_" + std::to_string(::getpid()) + ".txt";
    std::ofstream(path) << lines;
    handle_ = StreamOpen(P(path), kStreamNoUpdate);
    ASSERT_GT(handle_, 0);
    VarSysSet(kSysInHnd, static_cast<int16_t>(handle_));
  }

  uint16_t parms_ = 0, lines_ = 0, handle_ = 0;
};

// Entries ------------------------------------------------------------------------------------------

TEST_F(ReportLaunchTest, EntryTextsChooseARecordAnAcceptScreenOrADeviceAndLayout) {
  struct Case {
    const char* entry;
    Status status;
    const char* device;  // of the one run, "" for none
    const char* layout;
    const char* prompted;  // what the device choice was asked with, "-" when not asked
  };
  const Case cases[] = {
      // Record 1 of the parameter file, in any case of its extension and with a title.
      {"INF.PPN,1", kStatusOk, "LPT1 /LP:66", "INF.PDC", "-"},
      {"inf.ppn;Ventas,1", kStatusOk, "LPT1 /LP:66", "INF.PDC", "-"},
      // A third item makes it no record entry; its number second item is refused.
      {"INF.PPN,1,4", kStatusSyntaxError, "", "", "-"},
      {"A,5", kStatusSyntaxError, "", "", "-"},
      // A device and a layout, with ":" read as ",".
      {"LPT1,INF.PDC", kStatusOk, "LPT1", "INF.PDC", "-"},
      {"LPT1:INF.PDC", kStatusOk, "LPT1", "INF.PDC", "-"},
      {"'LP'+'T2',INF.PDC", kStatusOk, "LPT2", "INF.PDC", "-"},
      // A layout alone: the device is asked, with the options given.
      {"INF.PDC", kStatusOk, "PROMPTED.TXT", "INF.PDC", ""},
      {"A,0", kStatusOk, "A", "0", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    gRuns.clear();
    gPrompts.clear();
    EXPECT_EQ(ReportEntryRun(P(c.entry)), c.status);
    if (*c.device == '\0') {
      EXPECT_TRUE(gRuns.empty());
      continue;
    }
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gRuns[0].device, c.device);
    EXPECT_EQ(gRuns[0].layout, c.layout);
    if (std::string(c.prompted) == "-") {
      EXPECT_TRUE(gPrompts.empty());
    } else {
      ASSERT_EQ(gPrompts.size(), 1u);
      EXPECT_EQ(gPrompts[0], c.prompted);
    }
  }
  // Five items: an accept screen whose process launches the report.
  EXPECT_EQ(ReportEntryRun(P("INFSEL,1,40,10,8")), kStatusOk);
  ASSERT_EQ(gAcceptEntries.size(), 1u);
  EXPECT_EQ(gAcceptEntries[0], "INFSEL,1,40,10,8|82|5");
}

TEST_F(ReportLaunchTest, TheProgramKindReportRunsTheEntry) {
  ReportLaunchInstall();
  EXPECT_EQ(gReportExecute, &ReportExecute);
  gReportExecute = &_fakeRun;
  EXPECT_EQ(ProgRun(P("Report INF.PPN,1"), &ProgDispatch), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].layout, "INF.PDC");
}

TEST_F(ReportLaunchTest, ARecordHandsItsConditionsProgressModeAndCopiesToTheRun) {
  ASSERT_EQ(ReportEntryRun(P("INF.PPN,1")), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].conditions, ",,0,");
  EXPECT_EQ(gRuns[0].mode, "NONE");
  EXPECT_EQ(gRuns[0].copies, "1");
  // Without ACBOUND$ there is no dialog and a single run.
  EXPECT_TRUE(gDialogTitles.empty());
}

TEST_F(ReportLaunchTest, SetRunsBeforeTheLaunchAndConditionGroupsEnterAsLiterals) {
  // WHO$ holds an apostrophe: the [..] group of COND$ inserts it as one literal.
  ASSERT_EQ(ExpExecStmt(P("WHO$=\"D'ANGELO\";NOM$=\"D'ANGELO\"")), kStatusOk);
  ASSERT_EQ(ReportEntryRun(P("INF.PPN,5")), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].layout, "SET.PDC");  // DOCNAME$ read the variable SET$ had just set
  EXPECT_EQ(gRuns[0].device, "SET.TXT");
  EXPECT_EQ(gRuns[0].selection, "NOM$==\"D'ANGELO\"");
  EXPECT_TRUE(gRuns[0].selectionHolds);
}

// Definition fields -----------------------------------------------------------------------------

TEST_F(ReportLaunchTest, DefinitionFieldsAreProcessedForTheirUse) {
  ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 1), kStatusOk);
  EXPECT_EQ(Field(kParmDevice), "LPT1 /LP:66");  // LPT1,LP:66 opens LPT1 with 66 lines a page
  EXPECT_EQ(Field(kParmDocSets), ",,0,");
  EXPECT_EQ(Field(kParmIndex), "");
  ASSERT_EQ(ParmUnload(), kStatusOk);
  ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 5), kStatusOk);
  ASSERT_EQ(ExpExecStmt(P("RPT$='X.PDC'")), kStatusOk);
  EXPECT_EQ(Field(kParmDocName), "X.PDC");  // a string expression is evaluated
  EXPECT_EQ(Field(kParmSet), "RPT$='SET.PDC';DEV$='SET.TXT'");
  ASSERT_EQ(ParmUnload(), kStatusOk);
}

TEST_F(ReportLaunchTest, LimitItemsTakeASingleItemAsTheLayoutAndEvaluateStringItems) {
  struct Case {
    const char* text;
    const char* device;
    const char* layout;
  };
  const Case cases[] = {
      {"INF.PDC", "", "INF.PDC"},
      {"LPT1 /LP:66, INF.PDC ", "LPT1 /LP:66", "INF.PDC"},
      {"'A'+'.TXT','INF'+'.PDC'", "A.TXT", "INF.PDC"},
      // The FILE option names the data-file set and is no part of the layout.
      {"LPT1,INF.PDC /FILE=8", "LPT1", "INF.PDC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ReportLimitGet(P(c.text), 1)), c.device);
    EXPECT_EQ(S(ReportLimitGet(P(c.text), 2)), c.layout);
    TmpMark(m);
  }
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ReportLimitGet(P("LPT1,INF.PDC /FILE=8"), 3)), "8");
  EXPECT_EQ(StrStatus(ReportLimitGet(P("LPT1,INF.PDC"), 4)), kStatusDataError);
  TmpMark(m);
}

// The limits loop -----------------------------------------------------------------------------------

TEST_F(ReportLaunchTest, TheLimitsDialogComesBackAfterEachReportUntilCancelled) {
  gDialogAnswers = {kStatusOk, kStatusOk, kStatusCancelled};
  ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 2), kStatusOk);
  EXPECT_EQ(ReportLaunch(P("TXT.TXT"), P("INF.PDC"), P(""), P(""), P(""), 0, nullptr, &_fakeDialog, &_fakePrompt),
            kStatusCancelled);
  EXPECT_EQ(gRuns.size(), 2u);
  ASSERT_EQ(gDialogTitles.size(), 3u);
  EXPECT_EQ(gDialogTitles[0], "Captura de Limites de Informe");
  // The dialog's condition is the selection.
  EXPECT_EQ(gRuns[0].selection, "NOM$>='A'&&NOM$<='B'");
  // Once: no dialog, one run.
  gRuns.clear();
  gDialogTitles.clear();
  EXPECT_EQ(ReportLaunch(P("TXT.TXT"), P("INF.PDC"), P(""), P(""), P(""), kReportOnce, nullptr, &_fakeDialog,
                         &_fakePrompt),
            kStatusOk);
  EXPECT_EQ(gRuns.size(), 1u);
  EXPECT_TRUE(gDialogTitles.empty());
  ASSERT_EQ(ParmUnload(), kStatusOk);
  // Launched from its record, the user's Esc in the limits dialog is a quiet end.
  gRuns.clear();
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));
  EXPECT_EQ(ReportEntryRun(P("INF.PPN,7")), kStatusOk);
  EXPECT_TRUE(gRuns.empty());
}

TEST_F(ReportLaunchTest, ASelectionLongerThanATextIsRefusedAndNothingIsPrinted) {
  // The limits the user gave and the caller's extra condition are joined into one selection; one
  // that a text cannot hold must stop the run, never reach it cut to a few of its bytes (which
  // would print other records than the ones asked for).
  struct Case {
    size_t dialog, extra;  // lengths of the two conditions
  };
  const Case cases[] = {{70000, 0}, {40000, 30000}, {65000, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + "+" + std::to_string(c.extra));
    gRuns.clear();
    gDialogAnswers = {kStatusOk};
    gDialogCondition = "NOM$>='" + std::string(c.dialog - 8, 'A') + "'";
    const std::string extra = c.extra == 0 ? std::string() : "NOM$<>'" + std::string(c.extra - 8, 'B') + "'";
    ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 2), kStatusOk);
    EXPECT_EQ(ReportLaunch(P("TXT.TXT"), P("INF.PDC"), P(""), P(""), P(extra), 0, nullptr, &_fakeDialog,
                           &_fakePrompt),
              kStatusStringTooLong);
    ASSERT_EQ(ParmUnload(), kStatusOk);
    EXPECT_TRUE(gRuns.empty());
  }
}

TEST_F(ReportLaunchTest, AKeyLimitWithAnApostropheReachesTheRunAsDataAndTheConditionAsALiteral) {
  // The values come as the user typed them in the dialog (here replayed from a batch line).
  Batch("\"D'ANGELO\",\"D'ANGELO\"\n");
  ASSERT_TRUE(plat::HeadlessScript("KEY ESC"));
  ASSERT_EQ(ExpExecStmt(P("NOM$=\"D'ANGELO\"")), kStatusOk);
  ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 2), kStatusOk);
  EXPECT_EQ(ReportLaunch(P("TXT.TXT"), P("INF.PDC"), P(""), P(""), P(""), 0, nullptr, &AcceptDialogRun,
                         &_fakePrompt),
            kStatusCancelled);  // the dialog's second showing is cancelled: no more batch lines, Esc
  ASSERT_EQ(ParmUnload(), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].selection, "NOM$>=\"D'ANGELO\"&&NOM$<=\"D'ANGELO\"");
  EXPECT_TRUE(gRuns[0].selectionHolds);
  EXPECT_EQ(gRuns[0].keyText, "");  // no data file current: no positioning, no key text
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ReportLimitText(true, 0)), "D'ANGELO");
  EXPECT_EQ(S(ReportLimitText(false, 0)), "D'ANGELO");
  TmpMark(m);
}

// Devices ----------------------------------------------------------------------------------------

TEST_F(ReportLaunchTest, AnEmptyDeviceChoicePrintsNothingAndIsNoFailure) {
  gPromptAnswer = "";
  EXPECT_EQ(ReportEntryRun(P("INF.PDC")), kStatusOk);
  EXPECT_EQ(gPrompts.size(), 1u);
  EXPECT_TRUE(gRuns.empty());
  // Options without a device name still ask for it, and are what it is asked with.
  EXPECT_EQ(ReportRunOnDevice(P(" /LP:66"), P("INF.PDC"), P(""), P(""), P(""), 0, nullptr, &_fakePrompt), kStatusOk);
  ASSERT_EQ(gPrompts.size(), 2u);
  EXPECT_EQ(gPrompts[1], " /LP:66");
  // Without a prompt the screen takes it.
  gPromptAnswer = "X";
  EXPECT_EQ(ReportRunOnDevice(P(" /LP:66"), P("INF.PDC"), P(""), P(""), P(""), 0, nullptr, nullptr), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].device, "CON /LP:66");
}

// Devices that do not open ------------------------------------------------------------------------------

// The run and the text printing as the real ones start: they open the device they are given.
Status _openDevice(StrPair device) {
  DeviceDesc d = DevOpen(device);
  if (d.status != kStatusOk) return d.status;
  const Status st = DevWrite(&d, P("informe\r\n"));
  DevClose(&d);
  return st;
}
Status _openingRun(StrPair device, StrPair, StrPair, StrPair, StrPair, uint16_t, StrPair, StrPair, DeviceDesc*) {
  gRuns.push_back({S(device), "", "", "", "", "", "", false});
  return _openDevice(device);
}
Status _openingPrintFile(StrPair device, StrPair, StrPair) {
  gPrinted.push_back(S(device));
  return _openDevice(device);
}
// The device choice answered from a list, one answer a call.
std::vector<std::string> gChoices;
StrPair _listPrompt(StrPair deviceText) {
  gPrompts.emplace_back(StrView(deviceText));
  std::string answer;
  if (!gChoices.empty()) {
    answer = gChoices.front();
    gChoices.erase(gChoices.begin());
  }
  return TmpPush(P(answer));
}

TEST_F(ReportLaunchTest, AChosenDeviceThatDoesNotOpenIsToldAndChosenAgain) {
  const std::string dir = testing::TempDir() + "/launch_dev_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  ::setenv("VN_PORT_MAP", (dir + "/ports.map").c_str(), 1);
  ASSERT_EQ(::symlink((dir + "/victima").c_str(), (dir + "/enlace.txt").c_str()), 0);
  gReportExecute = &_openingRun;
  gOutputDoors.reportDevAsk = &_listPrompt;
  gReportPrintFile = &_openingPrintFile;
  const std::string refused[] = {"LPT1 /LP:66", dir + "/enlace.txt", dir + "/no_hay/x.txt"};
  const std::string why[] = {
      "No se puede abrir el dispositivo LPT1: el puerto no est\xE1 asignado; as\xEDgnelo en el fichero " +
          std::filesystem::path(dir + "/ports.map").lexically_normal().string(),
      "No se puede abrir el dispositivo " + dir + "/enlace.txt: es un enlace simb\xF3lico",
      "No se puede abrir el dispositivo " + dir + "/no_hay/x.txt: no existe la carpeta",
  };
  // A launch, then the REPORT statement's text printing: each refused choice is told, the
  // choice is asked again, and the one that opens is printed; a cancel there ends quietly.
  for (const bool statement : {false, true}) {
    SCOPED_TRACE(statement ? "REPORT <" : "launch");
    gChoices = {refused[0], refused[1], refused[2], dir + "/bueno.txt"};
    gPrompts.clear();
    const size_t boxes = plat::HeadlessMessageBoxes().size();
    ASSERT_TRUE(plat::HeadlessScript("OK\nOK\nOK"));
    Status st;
    if (statement) {
      ExecArgs args{};
      args.count = 1;
      args.texts[0] = P("<LINES.TXT");
      st = ReportStmt(args);
    } else {
      st = ReportEntryRun(P("INF.PDC"));
    }
    EXPECT_EQ(st, kStatusOk);
    EXPECT_EQ(gPrompts.size(), 4u);
    EXPECT_EQ(plat::HeadlessAnswersLeft(), 0u);
    ASSERT_EQ(plat::HeadlessMessageBoxes().size(), boxes + 3);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(plat::HeadlessMessageBoxes()[boxes + i].text, why[i]);
    // Told already: a later failure box does not repeat it.
    EXPECT_EQ(DynStrGet(kSlotRuntime, kRtIncidents).len, 0);
  }
  EXPECT_EQ(gRuns.size(), 4u);
  EXPECT_EQ(gPrinted.size(), 4u);
  std::ifstream in(dir + "/bueno.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "informe\r\ninforme\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/victima"));
  ::unsetenv("VN_PORT_MAP");
  DevSinksReset();
  std::filesystem::remove_all(dir);
}

TEST_F(ReportLaunchTest, AGivenDeviceThatDoesNotOpenEndsTheRunWithItsStatus) {
  const std::string dir = testing::TempDir() + "/launch_given_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  ::setenv("VN_PORT_MAP", (dir + "/ports.map").c_str(), 1);
  gReportExecute = &_openingRun;
  gOutputDoors.reportDevAsk = &_listPrompt;
  gChoices.clear();
  // The definition's or entry's own device: nobody chose it here, so the status goes back to
  // the caller, whose box says why (the reason is in the incidents text).
  EXPECT_EQ(ReportEntryRun(P("LPT1,INF.PDC")), kStatusDeviceTimeout);
  EXPECT_TRUE(gPrompts.empty());
  EXPECT_TRUE(plat::HeadlessMessageBoxes().empty());
  EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find("No se puede abrir el dispositivo LPT1: "),
            std::string::npos);
  ::unsetenv("VN_PORT_MAP");
  DevSinksReset();
  std::filesystem::remove_all(dir);
}

// Every way out ---------------------------------------------------------------------------------------

TEST_F(ReportLaunchTest, AuxiliaryLinesSupplyTheRunsParametersAndAreTakenBackOnEveryWayOut) {
  // Lines of AUX.PPN with code 1 give the progress mode and the copies.
  EXPECT_EQ(ReportEntryRun(P("INF.PPN,4")), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].mode, "PROGRESS");
  EXPECT_EQ(gRuns[0].copies, "2");
  // A file without such lines: no run, 0xFFFF.
  gRuns.clear();
  EXPECT_EQ(ReportEntryRun(P("INF.PPN,3")), kParmNone);
  EXPECT_TRUE(gRuns.empty());
  // A procedure that cannot be loaded: its status, nothing else.
  EXPECT_EQ(ReportEntryRun(P("INF.PPN,6")), kStatusFileNotFound);
  EXPECT_TRUE(gRuns.empty());
  // A failing run's status comes back.
  gRunAnswer = kStatusDeviceIoError;
  EXPECT_EQ(ReportEntryRun(P("INF.PPN,1")), kStatusDeviceIoError);
  // A record that is not in the file.
  EXPECT_NE(ReportEntryRun(P("INF.PPN,9")), kStatusOk);
  // The stack and queue checks of TearDown hold for all of them.
}

TEST_F(ReportLaunchTest, WithoutTheReportRunTheLaunchSaysWhatIsMissing) {
  gReportExecute = nullptr;
  EXPECT_EQ(ReportEntryRun(P("LPT1,INF.PDC")), kStatusFeatureRemoved);
  EXPECT_NE(S(DynStrGet(kSlotRuntime, kRtIncidents)).find("ReportExecute"), std::string::npos);
}

// The statement -------------------------------------------------------------------------------------

TEST_F(ReportLaunchTest, TheReportStatementPassesItsConditionsAndFlagsAndSetsStat) {
  ExecArgs args{};
  args.count = 4;
  args.texts[0] = P("A.TXT,INF.PDC");
  args.texts[1] = P("1,NOM$<>'',0,");
  args.texts[2] = P("");
  args.texts[3] = P("2");
  args.ints[3] = 2;
  args.kinds[3] = 0;
  ASSERT_EQ(ParmLoad(P("INF.PPN"), kModulePpn, 7), kStatusOk);  // ACBOUND$ on the stack
  EXPECT_EQ(ReportStmt(args), kStatusOk);
  ASSERT_EQ(ParmUnload(), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);  // flag 2: no dialog, one run
  EXPECT_EQ(gRuns[0].device, "A.TXT");
  EXPECT_EQ(gRuns[0].conditions, "1,NOM$<>'',0,");
  EXPECT_TRUE(gDialogTitles.empty());
  gRunAnswer = kStatusFileNotFound;
  EXPECT_EQ(ReportStmt(args), kStatusFileNotFound);
  EXPECT_EQ(VarSysGet(kSysStat), kStatusFileNotFound);
}

TEST_F(ReportLaunchTest, TheReportStatementPrintsATextFileAfterALessThan) {
  ExecArgs args{};
  args.count = 1;
  // Device and layout before the "<", the text file after it.
  args.texts[0] = P("A.TXT,INF.PDC<LINES.TXT");
  EXPECT_EQ(ReportStmt(args), kStatusOk);
  // Without a device it is asked; a cancelled choice prints nothing.
  args.texts[0] = P("<LINES.TXT");
  EXPECT_EQ(ReportStmt(args), kStatusOk);
  gPromptAnswer = "";
  EXPECT_EQ(ReportStmt(args), kStatusOk);
  const std::vector<std::string> expected = {"A.TXT|LINES.TXT|INF.PDC", "PROMPTED.TXT|LINES.TXT|"};
  EXPECT_EQ(gPrinted, expected);
  EXPECT_EQ(gPrompts.size(), 2u);
  EXPECT_TRUE(gRuns.empty());
}

DeviceDesc gOpenDevice{};
DeviceDesc* gOpenDeviceTop = nullptr;
DeviceDesc* gRunDevice = nullptr;
Status _fakeRunOnDevice(StrPair device, StrPair layout, StrPair conditions, StrPair selection, StrPair keyText,
                        uint16_t stream, StrPair mode, StrPair copies, DeviceDesc* open) {
  gRunDevice = open;
  return _fakeRun(device, layout, conditions, selection, keyText, stream, mode, copies, open);
}

TEST_F(ReportLaunchTest, DocprintRunsTheLayoutOnceOnTheInnermostDeviceWithoutAsking) {
  gReportExecute = &_fakeRunOnDevice;
  gOutputDoors.reportDeviceTop = [] { return gOpenDeviceTop; };
  ExecArgs args{};
  args.count = 4;
  args.texts[0] = P("A.TXT,INF.PDC");
  args.texts[1] = P("1,,,");
  args.texts[2] = P("NOM$<>''");
  args.texts[3] = P("K1");
  // No DEVICE open: the entry's device; then the innermost DEVICE, which the run borrows.
  gOpenDeviceTop = nullptr;
  EXPECT_EQ(DocPrintStmt(args), kStatusOk);
  gOpenDeviceTop = &gOpenDevice;
  gRunAnswer = kStatusNoData;
  EXPECT_EQ(DocPrintStmt(args), kStatusNoData);
  EXPECT_EQ(VarSysGet(kSysStat), kStatusNoData);
  EXPECT_EQ(gRunDevice, &gOpenDevice);
  ASSERT_EQ(gRuns.size(), 2u);
  for (const auto& r : gRuns) {
    EXPECT_EQ(r.device, "A.TXT");
    EXPECT_EQ(r.layout, "INF.PDC");
    EXPECT_EQ(r.conditions, "1,,,");
    EXPECT_EQ(r.selection, "NOM$<>''");
    EXPECT_EQ(r.keyText, "K1");
  }
  // No dialog and no device question, whatever the entry.
  EXPECT_TRUE(gDialogTitles.empty());
  EXPECT_TRUE(gPrompts.empty());
  // Missing arguments are empty texts.
  args.count = 1;
  gRuns.clear();
  gRunAnswer = kStatusOk;
  EXPECT_EQ(DocPrintStmt(args), kStatusOk);
  ASSERT_EQ(gRuns.size(), 1u);
  EXPECT_EQ(gRuns[0].conditions, "");
  EXPECT_EQ(gRuns[0].keyText, "");
}

}  // namespace
