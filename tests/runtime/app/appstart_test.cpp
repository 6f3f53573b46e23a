// Application start-up and shutdown: the order of the start-up steps and where each failure
// stops it, the dictionary's second try, the message file chosen before the language, _TRACE
// and the start-up log, the exit-status rule of the shutdown, the start-up parameter files and
// language variables, the fonts file, the main menu's file and run.
#include "runtime/app/appstart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/testdir.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/app/ctxstack.h"
#include "runtime/core/prcrun.h"
#include "runtime/data/datadoors.h"
#include "runtime/data/dict.h"
#include "runtime/output/outputdoors.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"

namespace {

using rt::Status;
using rt::StrPair;

using vntest::P;
using vntest::S;
// A folder as the runtime keeps it, with '/' for comparing.
std::string Slashed(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/appstart";
constexpr char kAppId[] = "TTX:Fam";

// What the test hook saw at each call.
struct HookCall {
  uint16_t arg;
  std::string commandLine;
  std::string language;
  std::string appId;
  uint16_t dictFiles;
  uint32_t error;  // the error record
};
std::vector<HookCall> gCalls;
Status gAnswer[4] = {0, 0, 0, 0};  // by phase

Status TestHook(uint16_t arg) {
  HookCall call{arg, S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentCommandLine)),
                S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentLanguage)),
                S(rt::DynStrGet(rt::kSlotIdentity, rt::kIdentAppId)), 0, rt::ErrGet()};
  if ((arg & 0x0F) != 3) call.dictFiles = rt::DictFileCount();
  gCalls.push_back(call);
  return gAnswer[arg & 0x03];
}

std::vector<uint16_t> CallArgs() {
  std::vector<uint16_t> args;
  for (const HookCall& c : gCalls) args.push_back(c.arg);
  return args;
}

int gAboutPrecis = -1;
void TestAbout(int16_t precis) { gAboutPrecis = precis; }


uint16_t gPick = 0;
std::string gChoiceTitle, gChoiceItems;
uint16_t TestChoose(StrPair title, StrPair items) {
  gChoiceTitle = S(title);
  gChoiceItems = S(items);
  return gPick;
}

int gWindowOpened = 0;
plat::Hwnd gMainWindow;
// Stands for the main window: a shown window of the stack.
Status TestMainWindow(StrPair) {
  gWindowOpened++;
  gMainWindow = rt::WinCreate(P("Main"), P("Main"), plat::WS_CAPTION | plat::WS_SYSMENU, 0, 0, 400, 300,
                              plat::Hmenu{}, nullptr);
  if (gMainWindow && rt::WinStackTop() == gMainWindow) rt::WinStackShow(-1);
  return rt::kStatusOk;
}

// Each test runs in a fresh folder: "bin" stands for the executable's folder (the first item
// of the command line), "work" is the current folder.
class AppStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::HeadlessStart();
    rt::WinStackReset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    dir_.MakeDir("bin");
    dir_.MakeDir("work");
    ASSERT_EQ(chdir((dir_ / "work").c_str()), 0);
    gCalls.clear();
    std::fill(std::begin(gAnswer), std::end(gAnswer), rt::kStatusOk);
    gAboutPrecis = -1;
    rt::WinCellReset();
    gPick = 0;
    gWindowOpened = 0;
    rt::gAppAbout = &TestAbout;
    rt::gAppChoose = &TestChoose;
    rt::gAppMainWindowOpen = nullptr;
  }
  void TearDown() override {
    if (rt::MemCreated()) rt::AppEnd(nullptr, 0);
    // Whatever a case left live goes too, so that the next start begins from nothing.
    if (rt::MemCreated()) rt::MemFreeAll(true);
    rt::gAppAbout = nullptr;
    rt::gAppChoose = nullptr;
    rt::gAppMainWindowOpen = nullptr;
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }

  // A new case of a table: everything of the last one gone, the folder emptied.
  void Fresh() {
    TearDown();
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
    SetUp();
  }
  void Fixture(const std::string& name, const std::string& to) const {
    std::filesystem::create_directories(std::filesystem::path(dir_ / to).parent_path());
    std::filesystem::copy_file(kFixtures + "/" + name, dir_ / to,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string Line(const std::string& options) const { return dir_ / "bin/prog " + options; }
  Status Start(const std::string& options, uint16_t flags = rt::kAppStartDict, rt::AppHookFn hook = &TestHook,
               const char* appId = kAppId) {
    line_ = Line(options);
    return rt::AppStart(nullptr, P(line_), P(appId), P("Titulo"), flags, hook);
  }
  static std::string Ident(uint16_t entry) { return S(rt::DynStrGet(rt::kSlotIdentity, entry)); }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }

  vntest::TestDir dir_;
  std::string oldCwd_;
  std::string line_;
};

// The order of the steps -----------------------------------------------------------------------

TEST_F(AppStartTest, RunsTheStepsInOrderAroundTheTwoHookPhases) {
  Fixture("TTDICC.DAT", "bin/TTDICC.DAT");
  ASSERT_EQ(Start("/TRACE=0"), rt::kStatusOk);

  // Flags 2: the hook sees 2 × 16 + phase.
  ASSERT_EQ(CallArgs(), (std::vector<uint16_t>{33, 34}));
  // Phase 1 comes after the command line and before the language, the identity and the
  // dictionary; phase 2 after all of them.
  EXPECT_NE(gCalls[0].commandLine.find("/TRACE=0"), std::string::npos);
  EXPECT_EQ(gCalls[0].language, "");
  EXPECT_EQ(gCalls[0].appId, "");
  EXPECT_EQ(gCalls[0].dictFiles, 0);
  EXPECT_EQ(gCalls[1].language, "ES");
  EXPECT_EQ(gCalls[1].appId, kAppId);
  EXPECT_EQ(gCalls[1].dictFiles, 2);

  EXPECT_EQ(Ident(rt::kIdentTitle), "Titulo");
  EXPECT_EQ(Slashed(Ident(rt::kIdentDefaultFolders)), dir_ / "bin");
  EXPECT_EQ(Slashed(Ident(rt::kIdentHelpFolder)), dir_ / "bin/Help");
  // Entry 0: the locale formats and the month names, NUL-separated, then a blank.
  const std::string locale = Ident(rt::kIdentLocale);
  EXPECT_EQ(locale, S(rt::MsgText("0019")) + std::string(1, '\0') + S(rt::MsgText("0117")) + std::string(1, '\0') + " ");
  EXPECT_EQ(rt::VarSysGet(rt::kSysTrace), 1);  // option TRACE "0" still gives 1
  EXPECT_EQ(rt::ErrGet(), 0u);
  EXPECT_EQ(Boxes(), 0u);
}

// Empties a door and answers what puts it back.
template <typename T>
std::function<void()> EmptyDoor(T& door) {
  const T saved = door;
  door = nullptr;
  return [&door, saved] { door = saved; };
}

// Start-up fills every door of the layers below; one left empty is named, never run past. A door
// of the tables marked optional (the document windows, engines not built yet) is not asked for.
TEST_F(AppStartTest, StartUpFillsEveryDoorAndNamesOneThatIsMissing) {
  ASSERT_EQ(Start("", 0), rt::kStatusOk);
  EXPECT_EQ(rt::AppDoorMissing(), nullptr);
  const struct {
    const char* named;  // null: an optional door
    std::function<std::function<void()>()> empty;
  } cases[] = {
      {"gCoreDoors.expFieldRead", [] { return EmptyDoor(rt::gCoreDoors.expFieldRead); }},
      {"gCoreDoors.prc.popupClose", [] { return EmptyDoor(rt::gCoreDoors.prc.popupClose); }},
      {"gDataDoors.dictCtrlReset", [] { return EmptyDoor(rt::gDataDoors.dictCtrlReset); }},
      {"gDataDoors.transScreens.acceptDialog", [] { return EmptyDoor(rt::gDataDoors.transScreens.acceptDialog); }},
      {"gScreensDoors.fieldChoose", [] { return EmptyDoor(rt::gScreensDoors.fieldChoose); }},
      {"gOutputDoors.reportDevAsk", [] { return EmptyDoor(rt::gOutputDoors.reportDevAsk); }},
      {"gOutputDoors.devSinks[kDevSinkPdf]", [] { return EmptyDoor(rt::gOutputDoors.devSinks[rt::kDevSinkPdf].open); }},
      {"gAppChoose", [] { return EmptyDoor(rt::gAppChoose); }},
      {"gDeviceDoors.write", [] { return EmptyDoor(rt::gDeviceDoors.write); }},
      {nullptr, [] { return EmptyDoor(rt::gDataDoors.relDocLines); }},
      {nullptr, [] { return EmptyDoor(rt::gScreensDoors.movsVerbMove); }},
      {nullptr, [] { return EmptyDoor(rt::gDataDoors.sqlDict.addKey); }},
  };
  for (const auto& c : cases) {
    const std::function<void()> restore = c.empty();
    if (c.named == nullptr) {
      EXPECT_EQ(rt::AppDoorMissing(), nullptr);
    } else {
      EXPECT_STREQ(rt::AppDoorMissing(), c.named);
    }
    restore();
  }
  EXPECT_EQ(rt::AppDoorMissing(), nullptr);
  // The installer of a layer fills its doors again.
  rt::gCoreDoors.prc.popupClose = nullptr;
  rt::CtxStacksInstall();
  EXPECT_EQ(rt::AppDoorMissing(), nullptr);
}

TEST_F(AppStartTest, ChoosesTheFirstMessageFileBeforeAnyLanguageIsSet) {
  Fixture("VN_LANG_FR.MSJ", "work/VN_LANG_FR.MSJ");
  Fixture("VN_LANG_EN.MSJ", "work/VN_LANG_EN.MSJ");
  ASSERT_EQ(Start("", 0), rt::kStatusOk);
  EXPECT_EQ(Ident(rt::kIdentLanguage), "ES");
  // The file was chosen at the first lookup, as the first listed, and stays for the run.
  EXPECT_EQ(S(rt::MsgText("0013")), "Error-EN");
}

struct ShortCase {
  const char* name;
  Status phase1, phase2;
  const char* dict;      // where TTDICC.DAT lies, relative to the test folder ("" none)
  uint16_t flags;
  const char* options;
  Status expected;
  std::vector<uint16_t> calls;
  size_t boxes;
};

TEST_F(AppStartTest, StopsAtTheFirstFailingStep) {
  const ShortCase cases[] = {
      {"phase 1 fails", 147, 0, "bin", 2, "", 147, {33}, 1},
      {"phase 1 stops quietly", 121, 0, "bin", 2, "", 121, {33}, 0},
      {"no dictionary anywhere", 0, 0, "", 2, "/DPATH=NOWHERE", 164, {33}, 1},
      {"a missing dictionary accepted", 0, 0, "", 6, "/DPATH=NOWHERE", 0, {97, 98}, 0},
      {"short name too short: phase 2 decides", 0, 0, "bin", 2, "/APNAME=X", 0, {33, 34}, 0},
      {"short name too short, phase 2 fails", 0, 162, "bin", 2, "/APNAME=X", 162, {33, 34}, 1},
      {"phase 2 fails", 0, 162, "bin", 2, "", 162, {33, 34}, 1},
      {"phase 2 stops quietly", 0, 121, "bin", 2, "", 121, {33, 34}, 0},
      {"no dictionary wanted", 0, 0, "", 0, "", 0, {1, 2}, 0},
      {"identifier unchanged under flag 8", 0, 0, "", 8, "", 0, {129, 130}, 0},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (*c.dict != 0) Fixture("TTDICC.DAT", std::string(c.dict) + "/TTDICC.DAT");
    gAnswer[1] = c.phase1;
    gAnswer[2] = c.phase2;
    EXPECT_EQ(Start(c.options, c.flags), c.expected);
    EXPECT_EQ(CallArgs(), c.calls);
    EXPECT_EQ(Boxes(), c.boxes);
  }
}

TEST_F(AppStartTest, AFailingPhaseOneSkipsTheIdentityAndEverythingAfter) {
  Fixture("TTDICC.DAT", "bin/TTDICC.DAT");
  gAnswer[1] = 147;
  EXPECT_EQ(Start("/TRACE=273"), 147);
  EXPECT_EQ(Ident(rt::kIdentAppId), "");
  EXPECT_EQ(Ident(rt::kIdentLanguage), "");
  EXPECT_EQ(rt::DictFileCount(), 0);
  EXPECT_FALSE(dir_.Exists("work/log.txt"));  // the start-up log did not run either
}

TEST_F(AppStartTest, TheApnameOptionNamesTheApplicationAndItsDictionary) {
  Fixture("TTDICC.DAT", "bin/QQDICC.DAT");
  ASSERT_EQ(Start("/APNAME=QQ"), rt::kStatusOk);
  EXPECT_EQ(Ident(rt::kIdentAppId), "QQ");
  EXPECT_EQ(S(rt::AppShortName()), "QQ");
  EXPECT_EQ(rt::DictFileCount(), 2);
}

// The dictionary's second try ---------------------------------------------------------------------

TEST_F(AppStartTest, TriesTheDictionaryAgainFromDpath) {
  Fixture("TTDICC.DAT", "data/TTDICC.DAT");
  ASSERT_EQ(Start("/DPATH='" + (dir_ / "data") + "'"), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(Slashed(Ident(rt::kIdentDefaultFolders)), dir_ / "data");
  // The mended first failure is not left for phase 2 to report as its own cause.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].error, 0u);
}

TEST_F(AppStartTest, TriesTheDictionaryAgainFromAppsBesideTheCurrentFolder) {
  Fixture("TTDICC.DAT", "APPS/TTDICC.DAT");
  ASSERT_EQ(Start(""), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(Slashed(Ident(rt::kIdentDefaultFolders)), dir_ / "APPS");
}

TEST_F(AppStartTest, ASecondTryStartsFromAnEmptyDictionary) {
  // The copy beside the executable defines a file and then fails on a bad field line.
  Fixture("BADDICC.DAT", "bin/TTDICC.DAT");
  Fixture("TTDICC.DAT", "data/TTDICC.DAT");
  ASSERT_EQ(Start("/DPATH='" + (dir_ / "data") + "'"), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(S(rt::DictFileName(1, rt::kDictNameLogical)), "cuentas");
  EXPECT_EQ(S(rt::DictFileName(2, rt::kDictNameLogical)), "asientos");
}

TEST_F(AppStartTest, ASecondFailureEndsTheStartWithTheDictionaryStatus) {
  Fixture("BADDICC.DAT", "bin/TTDICC.DAT");
  Status s = Start("/DPATH='" + (dir_ / "empty") + "'");
  EXPECT_EQ(s, rt::kStatusFileNotFound);
  EXPECT_EQ(CallArgs(), (std::vector<uint16_t>{33}));
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("TTDICC.DAT"), std::string::npos);
}

// _TRACE and the start-up log ---------------------------------------------------------------------

TEST_F(AppStartTest, TheStartupLogWritesTheLanguageAndStopsQuietly) {
  Fixture("TTDICC.DAT", "bin/TTDICC.DAT");
  dir_.Write("work/log.txt", "an old log that must go\r\n");
  EXPECT_EQ(Start("/TRACE=273"), rt::kStatusQuiet);  // 0x111
  EXPECT_EQ(rt::VarSysGet(rt::kSysTrace), 0x111);
  EXPECT_EQ(dir_.Read("work/log.txt"), "ES\r\n");
  EXPECT_EQ(CallArgs(), (std::vector<uint16_t>{33}));  // phase 2 never ran
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(AppStartTest, TheStartupLogPassesAFailingDictionaryOn) {
  Status s = Start("/TRACE=257 /DPATH=NOWHERE");  // 0x101: the About box, not the log
  EXPECT_EQ(s, rt::kStatusFileNotFound);
  EXPECT_EQ(gAboutPrecis, 2);
  EXPECT_EQ(CallArgs(), (std::vector<uint16_t>{33}));
}

TEST_F(AppStartTest, TraceBitsDecideBetweenAboutBoxAndLog) {
  struct Case {
    const char* trace;
    int16_t traceValue;
    Status expected;
    int about;
    bool log;
  } cases[] = {
      {"0", 1, 0, -1, false},
      {"256", 0x101, 0, 2, false},  // 0x100 or-ed with 1
      {"257", 0x101, 0, 2, false},
      {"273", 0x111, 121, -1, true},
      {"17", 0x11, 0, -1, false},  // without 0x100 nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    Fresh();
    Fixture("TTDICC.DAT", "bin/TTDICC.DAT");
    EXPECT_EQ(Start(std::string("/TRACE=") + c.trace), c.expected);
    EXPECT_EQ(rt::VarSysGet(rt::kSysTrace), c.traceValue);
    EXPECT_EQ(gAboutPrecis, c.about);
    EXPECT_EQ(dir_.Exists("work/log.txt"), c.log);
  }
}

// Shutdown -------------------------------------------------------------------------------------------

TEST_F(AppStartTest, EndAnswersTheExitStatusByItsRule) {
  struct Case {
    const char* name;
    Status status;
    Status phase3;
    uint16_t leakOwner;  // a block left live by this owner (0: none)
    Status expected;
  } cases[] = {
      {"an outcome below 128", 5, 0, 0, 0},
      {"a fatal status", 147, 0, 0, 147},
      {"122 is below 128", 122, 0, 0, 0},
      {"the status wins over phase 3", 147, 162, 0, 147},
      {"phase 3 fails", 0, 162, 0, 162},
      {"phase 3 answers an outcome", 0, 5, 0, 0},
      {"a block left live by a module", 0, 0, 20, 0},
      {"a block left live by a high owner", 0, 0, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(Start("", 0), rt::kStatusOk);
    if (c.leakOwner != 0) {
      ASSERT_NE(rt::MemAlloc(c.leakOwner, 16), nullptr);
    }
    gCalls.clear();
    gAnswer[3] = c.phase3;
    EXPECT_EQ(rt::AppEnd(&TestHook, c.status), c.expected);
    EXPECT_EQ(CallArgs(), (std::vector<uint16_t>{3}));
  }
}

// Start-up parameter files and language variables ---------------------------------------------------

class AppFilesTest : public AppStartTest {
 protected:
  void SetUp() override {
    AppStartTest::SetUp();
    ASSERT_EQ(Start("/DPATH='" + (dir_ / "data") + "'", 0, nullptr), rt::kStatusOk);
    ASSERT_EQ(rt::AppFoldersInit(2), rt::kStatusOk);  // the default folder is "data"
  }
  static int64_t Num(const char* name) { return rt::ExpEvalNum(P(name)) / 100; }
  static std::string Str(const char* name) { return S(rt::ExpEvalStr(P(name))); }
};

TEST_F(AppFilesTest, RunsTheParameterFilesInOrderUntilOneFails) {
  dir_.Write("data/ONE.DAT", "A#=1\r\nB#=A#+1\r\n");
  dir_.Write("data/TWO.DAT", "C#=B#*10\r\n");
  EXPECT_EQ(rt::AppParamFilesRun(P("MISSING.DAT,ONE.DAT,TWO.DAT;1")), rt::kStatusOk);
  EXPECT_EQ(Num("C#"), 20);

  EXPECT_EQ(rt::AppParamFilesRun(P("ONE.DAT,GONE.DAT;1,TWO.DAT")), rt::kStatusFileNotFound);
}

TEST_F(AppFilesTest, AConnectionValueCannotLeadAParameterFileElsewhere) {
  // A socket folder as the host: its separators must not reach the file name.
  dir_.Write("data/P._tmp_x___.DB.DAT", "HIT#=7\r\n");
  ASSERT_EQ(rt::DynStrSet(rt::kSlotIdentity, rt::kIdentConnection, P("/tmp/x/..,DB,USER,PW")), rt::kStatusOk);
  EXPECT_EQ(rt::AppParamFilesRun(P("P.%DATABASE_HOST%.%DATABASE_DBNAME%.DAT;1")), rt::kStatusOk);
  EXPECT_EQ(Num("HIT#"), 7);
}

TEST_F(AppFilesTest, LanguageVariablesTakeMessageTexts) {
  dir_.Write("data/TTLANGVARS.DAT", "TITLE$=0014\r\nA$;_AUXSTAT=5=0012\r\n\r\nWARN$=0012\r\n");
  rt::VarSysSet(rt::kSysAuxStat, 0);
  // The bad name in the middle fails its line only; the result is the last line's.
  EXPECT_EQ(rt::LangVarsLoad(), rt::kStatusOk);
  EXPECT_EQ(Str("TITLE$"), S(rt::MsgText("0014")));
  EXPECT_EQ(Str("WARN$"), S(rt::MsgText("0012")));
  EXPECT_EQ(rt::VarSysGet(rt::kSysAuxStat), 0);  // nothing of the bad line ran as a statement
}

TEST_F(AppFilesTest, LanguageVariablesEndWithTheLastLinesStatus) {
  dir_.Write("data/TTLANGVARS.DAT", "OK$=0014\r\nNOT A NAME=0012");
  EXPECT_EQ(rt::LangVarsLoad(), rt::kStatusVarNameError);
  EXPECT_EQ(Str("OK$"), S(rt::MsgText("0014")));
  // A missing file is no error, and neither is the end of a file without a last line end.
  std::filesystem::remove(dir_ / "data/TTLANGVARS.DAT");
  EXPECT_EQ(rt::LangVarsLoad(), rt::kStatusOk);
  dir_.Write("data/TTLANGVARS.DAT", "LAST$=0013");
  EXPECT_EQ(rt::LangVarsLoad(), rt::kStatusOk);
  EXPECT_EQ(Str("LAST$"), S(rt::MsgText("0013")));
}

TEST_F(AppFilesTest, ParameterFilesEndWithTheLanguageVariables) {
  dir_.Write("data/ONE.DAT", "A#=1\r\n");
  dir_.Write("data/TTLANGVARS.DAT", "L$=0014\r\n");
  EXPECT_EQ(rt::AppParamFilesRun(P("ONE.DAT;1")), rt::kStatusOk);
  EXPECT_EQ(Str("L$"), S(rt::MsgText("0014")));
}

// Fonts ---------------------------------------------------------------------------------------------------

TEST_F(AppFilesTest, FontsLoadAddsTheFirstLine) {
  Fixture("VNFONT.PPN", "work/VNFONT.PPN");
  EXPECT_EQ(rt::FontsLoad(), rt::kStatusOk);
  ASSERT_EQ(rt::WinFontTable().current, 0);
  const rt::FontEntry& e = rt::WinFontTable().entries[0];
  EXPECT_EQ(e.height, 16);
  EXPECT_EQ(e.width, 8);
  EXPECT_EQ(e.weight, rt::kFontWeightBold);
  EXPECT_STREQ(e.face.data(), "Courier New");
  EXPECT_EQ(rt::WinCellSize(), (rt::CellSize{8, 16}));  // the font in use sizes the cells

  std::filesystem::remove(dir_ / "work/VNFONT.PPN");
  rt::WinCellReset();
  EXPECT_EQ(rt::FontsLoad(), rt::kStatusOk);  // no file: nothing changes
  EXPECT_EQ(rt::WinFontTable().current, rt::kFontNone);
}

TEST_F(AppFilesTest, FontSetMovesTheChosenLineFrontWithoutAStaleTail) {
  // Trailing blank lines make the old file longer than the rewritten one.
  dir_.Write("work/VNFONT.PPN", "16;8;BOLD;Courier\r\n12;6;;Lucida\r\n10;5;;Small\r\n\r\n\r\n\r\n");
  gPick = 3;
  EXPECT_EQ(rt::FontSet(), rt::kStatusOk);
  EXPECT_EQ(gChoiceTitle, "Font");
  EXPECT_EQ(gChoiceItems.substr(0, 32), "16;8;BOLD;Courier,12;6;;Lucida,1");
  EXPECT_EQ(dir_.Read("work/VNFONT.PPN"), "10;5;;Small\r\n16;8;BOLD;Courier\r\n12;6;;Lucida");

  gPick = 0;  // nothing chosen: nothing changes
  EXPECT_EQ(rt::FontSet(), rt::kStatusOk);
  EXPECT_EQ(dir_.Read("work/VNFONT.PPN"), "10;5;;Small\r\n16;8;BOLD;Courier\r\n12;6;;Lucida");

  rt::gAppChoose = nullptr;  // no choice window to ask with
  EXPECT_EQ(rt::FontSet(), rt::kStatusFeatureRemoved);
}

// The main menu -------------------------------------------------------------------------------------------

TEST_F(AppFilesTest, FindsTheMenuFileByItsTwoExtensions) {
  EXPECT_EQ(S(rt::AppMenuFileFind(P("OTHER"))), "OTHER");
  EXPECT_EQ(S(rt::AppMenuFileFind(rt::kStrEmpty)), "");
  dir_.Write("data/TTMENU.PPN", "x\r\n");
  EXPECT_EQ(S(rt::AppMenuFileFind(rt::kStrEmpty)), "TTMENU");
  std::filesystem::remove(dir_ / "data/TTMENU.PPN");
  dir_.Write("data/TTMENU.PMT", "x\r\n");
  EXPECT_EQ(S(rt::AppMenuFileFind(rt::kStrEmpty)), "TTMENU");
}

TEST_F(AppFilesTest, MainMenuRunNeedsAMenuOrARunCommand) {
  EXPECT_EQ(rt::AppMainMenuRun(rt::kStrEmpty), rt::kStatusDataError);
  ASSERT_EQ(Boxes(), 1u);
}

TEST_F(AppFilesTest, MainMenuRunOpensTheMainWindowAndWaits) {
  // Without a main window behind the door the menu cannot open: that is said, not waited for.
  rt::gAppMainWindowOpen = nullptr;
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusFeatureRemoved);
  ASSERT_EQ(Boxes(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("main menu window not available"), std::string::npos);

  // The main window stands open until the user closes it; the run waits for that.
  rt::gAppMainWindowOpen = &TestMainWindow;
  plat::HeadlessScript("CLOSE\n");
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusOk);
  EXPECT_EQ(gWindowOpened, 1);
  EXPECT_FALSE(plat::IsWindow(gMainWindow));
  EXPECT_TRUE(rt::VarSysTest(rt::kSysScrStat, rt::kScrStatMainWindow));
}

TEST_F(AppFilesTest, AHeadlessRunWhoseScriptRunsOutBeforeTheMainWindowClosesFails) {
  rt::gAppMainWindowOpen = &TestMainWindow;
  plat::HeadlessScript("");
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusScreenEnvironment);
  EXPECT_TRUE(plat::IsWindow(gMainWindow));
}

class AppMenuRunTest : public AppStartTest {
 protected:
  Status StartWith(const std::string& options) {
    Status s = Start(options, 0, nullptr);
    if (s == rt::kStatusOk) s = rt::AppFoldersInit(1);
    return s;
  }
  static int64_t Num(const char* name) { return rt::ExpEvalNum(P(name)) / 100; }
};

TEST_F(AppMenuRunTest, TheRunCommandRunsInsteadOfTheMenu) {
  rt::gAppMainWindowOpen = &TestMainWindow;
  ASSERT_EQ(StartWith("/RUN:'ExpEval R#=4'"), rt::kStatusOk);
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusOk);
  EXPECT_EQ(Num("R#"), 4);
  EXPECT_EQ(gWindowOpened, 0);
  EXPECT_TRUE(rt::VarSysTest(rt::kSysScrStat, rt::kScrStatRun));
}

TEST_F(AppMenuRunTest, TheCommandFileReplaysUntilTheFirstFailure) {
  rt::gAppMainWindowOpen = &TestMainWindow;
  dir_.Write("work/cmds.txt", "ExpEval A#=1\r\n\r\nExpEval B#=A#+1\r\nNoSuchKind x\r\nExpEval C#=9\r\n");
  ASSERT_EQ(StartWith("/INPUT='" + (dir_ / "work/cmds.txt") + "' /OUTPUT=out.txt"), rt::kStatusOk);
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusDataError);
  EXPECT_EQ(Num("A#"), 1);
  EXPECT_EQ(Num("B#"), 2);
  EXPECT_EQ(Num("C#"), 0);
  EXPECT_EQ(rt::VarSysGet(rt::kSysInHnd), 0);
  EXPECT_EQ(rt::VarSysGet(rt::kSysOutHnd), 1);
  EXPECT_EQ(gWindowOpened, 0);  // a failed replay opens no window
  EXPECT_EQ(Boxes(), 1u);
}

TEST_F(AppMenuRunTest, AMissingCommandFileIsSkippedAndNeverCreated) {
  rt::gAppMainWindowOpen = &TestMainWindow;
  ASSERT_EQ(StartWith("/INPUT='" + (dir_ / "work/none.txt") + "'"), rt::kStatusOk);
  plat::HeadlessScript("CLOSE\n");
  EXPECT_EQ(rt::AppMainMenuRun(P("TTMENU")), rt::kStatusOk);
  EXPECT_EQ(gWindowOpened, 1);
  EXPECT_FALSE(dir_.Exists("work/none.txt"));
}

}  // namespace
