// The document window on a small screen without a data file: the events and their parameters
// looked up under the event's prefix first, and the verbs that need no records (print mode,
// the delete of a document never stored, a save of no lines, the window's close).
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/docscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/scrwin.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

const std::string kFixtures = std::string(VN_FIXTURES_DIR) + "/docwin";

// What the process hook saw on each call: the event number in _AUX, the argument, and the
// module name the event's parameters are looked up under.
struct Call {
  int16_t aux;
  uint16_t argument;
  std::string module;
  bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
Status gAnswer = kStatusOk;

Status RecordingHook(uint16_t argument) {
  const int16_t aux = VarSysGet(kSysAux);
  const uint16_t m = TmpMark(kTmpCurrent);
  const std::string module = S(StrListItem(DynStrGet(kSlotRuntime, kRtModuleNames), ',', static_cast<uint16_t>(aux)));
  TmpMark(m);
  gCalls.push_back({aux, argument, module});
  return gAnswer;
}

class DocWinTest : public vntest::ScreenTest {
 protected:
  DocWinTest() : ScreenTest(kFixtures) {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    MantReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    GridResetAll();
    GridWinResetAll();
    MovsReset();
    HookRegister<kHookVarAccess>(&ScreenFieldVarHook);
    HookRegister(&RecordingHook, 4);
    gCalls.clear();
    gAnswer = kStatusOk;
    ASSERT_EQ(MovsWindowShow(P("DOCEV;Documento,1,40,12"), &window_), kStatusOk)
        << S(DynStrGet(kSlotRuntime, kRtIncidents));
    plat::DrivePump();
  }
  void TearDown() override {
    GridResetAll();
    GridWinResetAll();
    MovsReset();
    HookRegister(nullptr, 4);
    HookRegister<kHookVarAccess>(nullptr);
    MantReset();
    ScreenFieldsReset();
    ScreenTest::TearDown();
  }
  static uint16_t Flags() { return FlagBits(WinRecordAt(kWinRecCurrent)->flags); }
  static const GridRecord* Grid() { return GridSlotGet(static_cast<int16_t>(WinRecordAt(kWinRecCurrent)->gridSlot)); }
  static size_t Boxes() { return plat::HeadlessMessageBoxes().size(); }

  plat::Hwnd window_{};
};

TEST_F(DocWinTest, TheWindowHasItsLinesGridAndStartsANewDocumentInTheKeyFields) {
  const GridRecord* g = Grid();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->maxRows, 3);  // MAXLIN%
  EXPECT_EQ(g->columnCount, 2);
  EXPECT_EQ(g->rowCount, 0);
  EXPECT_EQ(VarSysGet(kSysDocSt), 0);
  // INIT ran the plain PRCNAME$ with its argument, as event 1.
  EXPECT_EQ(gCalls, (std::vector<Call>{{kMovsInit, 1, "INIT"}}));
}

TEST_F(DocWinTest, AWindowNarrowerThanItsGridIsWidenedToItInPlace) {
  const GridRecord* g = Grid();
  ASSERT_NE(g, nullptr);
  const ListViewSlot* lv = ListViewSlotGet(g->listView);
  ASSERT_NE(lv, nullptr);
  plat::Rect view{}, frame{};
  ASSERT_TRUE(plat::GetWindowRect(lv->window, &view));
  ASSERT_TRUE(plat::GetWindowRect(window_, &frame));
  const int32_t viewWidth = view.right - view.left;
  EXPECT_GE(frame.right - frame.left, viewWidth);  // opened wide enough
  // Narrower than the grid: widened, same place and height.
  ASSERT_TRUE(plat::MoveWindow(window_, frame.left, frame.top, viewWidth / 2, frame.bottom - frame.top));
  MovsLinsWindowFit();
  plat::Rect fitted{};
  ASSERT_TRUE(plat::GetWindowRect(window_, &fitted));
  EXPECT_EQ(fitted.right - fitted.left, viewWidth + WinCellSize().width * 6 / 5);
  EXPECT_EQ(fitted.left, frame.left);
  EXPECT_EQ(fitted.top, frame.top);
  EXPECT_EQ(fitted.bottom - fitted.top, frame.bottom - frame.top);
  // Wide enough already: left as it is.
  ASSERT_TRUE(plat::MoveWindow(window_, frame.left, frame.top, viewWidth * 2, frame.bottom - frame.top));
  MovsLinsWindowFit();
  ASSERT_TRUE(plat::GetWindowRect(window_, &fitted));
  EXPECT_EQ(fitted.right - fitted.left, viewWidth * 2);
}

TEST_F(DocWinTest, AnEventTakesItsOwnParametersFirstAndPutsTheModuleContextBack) {
  gCalls.clear();
  VarSysSet(kSysAux, 0);
  struct Case {
    uint16_t event;
    std::vector<Call> calls;
  } cases[] = {
      {kMovsSave, {{kMovsSave, 2, "SAVE"}}},      // SAVE.PRCNAME$ over PRCNAME$
      {kMovsCheck, {{kMovsCheck, 1, "CHECK"}}},   // the plain PRCNAME$
      {kMovsLoad, {}},                            // LOAD.USR_COND$ is false: nothing runs
      {kMovsDelete, {{kMovsDelete, 1, "DELETE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    gCalls.clear();
    EXPECT_EQ(MovsEventRun(c.event), kStatusOk);
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(VarSysGet(kSysAux), 0);
  }
  // The hook's status is the event's.
  gAnswer = kStatusNoData;
  EXPECT_EQ(MovsEventRun(kMovsSave), kStatusNoData);
  EXPECT_EQ(MovsEventRun(9), kStatusDataError);
}

// A slot that holds a handler taking a text has no process handler: the event answers as for an
// empty slot and never calls that handler with a key in place of its text.
TEST_F(DocWinTest, AnEventNeverRunsATextHandlerAsAProcessHandler) {
  static int textCalls;
  textCalls = 0;
  gCalls.clear();
  ASSERT_EQ(HookTextInstall([](StrPair) -> Status { return static_cast<Status>(++textCalls); }, 4), 4);
  EXPECT_EQ(MovsEventRun(kMovsCheck), kStatusFeatureRemoved);
  EXPECT_EQ(textCalls, 0);
  EXPECT_TRUE(gCalls.empty());
  HookRegister(&RecordingHook, 4);
  gCalls.clear();
  EXPECT_EQ(MovsEventRun(kMovsCheck), kStatusOk);
  EXPECT_EQ(gCalls, (std::vector<Call>{{kMovsCheck, 1, "CHECK"}}));
}

TEST_F(DocWinTest, PrintModeTogglesAndShowsInTheModeText) {
  const KeyCode prn = KeyCodeMake(kActVerb, kMovsVerbPrn);
  auto mode = [] {
    const uint16_t m = TmpMark(kTmpCurrent);
    std::string text = S(MovsModeText(kGridModeDocument, Flags()));
    TmpMark(m);
    return text;
  };
  const std::string off = mode();
  EXPECT_EQ(MovsAction(prn), kStatusOk);
  EXPECT_EQ(Flags() & kDocFlagPrint, kDocFlagPrint);
  EXPECT_NE(mode(), off);
  EXPECT_EQ(MovsAction(prn), kStatusOk);
  EXPECT_EQ(Flags() & kDocFlagPrint, 0);
  EXPECT_EQ(mode(), off);
}

TEST_F(DocWinTest, VerbsOnADocumentNeverStoredWriteNothingAndAskNothing) {
  const size_t boxes = Boxes();
  gCalls.clear();
  // DDE of a new document: nothing, no question, no event.
  EXPECT_EQ(MovsAction(KeyCodeMake(kActVerb, kMovsVerbDde)), kStatusOk);
  EXPECT_EQ(Boxes(), boxes);
  EXPECT_TRUE(gCalls.empty());
  // SVE without lines says "No hay datos", then runs SAVE and starts a new document.
  EXPECT_EQ(MovsAction(KeyCodeMake(kActVerb, kMantVerbSve)), kStatusOk);
  ASSERT_EQ(Boxes(), boxes + 1);
  EXPECT_NE(plat::HeadlessMessageBoxes().back().text.find("No hay datos"), std::string::npos)
      << plat::HeadlessMessageBoxes().back().text;
  EXPECT_EQ(gCalls, (std::vector<Call>{{kMovsSave, 2, "SAVE"}}));
  EXPECT_EQ(WinRecordAt(kWinRecCurrent)->recordState, kMantSearch);
  // A SAVE event that fails keeps the window as it is: no new document.
  gAnswer = kStatusDataError;
  WinRecordAt(kWinRecCurrent)->recordState = kMantEdit;
  WinRecordAt(kWinRecCurrent)->flags |= static_cast<WinRecFlag>(kDocFlagExists);
  EXPECT_EQ(MovsAction(KeyCodeMake(kActVerb, kMantVerbSve)), kStatusDataError);
  EXPECT_EQ(WinRecordAt(kWinRecCurrent)->recordState, kMantEdit);
  EXPECT_EQ(Flags() & kDocFlagExists, kDocFlagExists);
}

// The print door's arguments on each call.
std::vector<std::string> gPrinted;
Status RecordingPrint(StrPair doc, StrPair docSets, StrPair key) {
  gPrinted.push_back(S(doc) + "|" + S(docSets) + "|" + vntest::Trim(S(key)));
  return kStatusOk;
}

TEST_F(DocWinTest, OnlyASaveInPrintModePrintsTheDocumentByDocAndDocsets) {
  gScreensDoors.movsDocPrint = &RecordingPrint;
  gPrinted.clear();
  const KeyCode save = KeyCodeMake(kActVerb, kMantVerbSve);
  plat::DriveAnswer(plat::IDOK);
  EXPECT_EQ(MovsAction(save), kStatusOk);
  EXPECT_TRUE(gPrinted.empty());
  EXPECT_EQ(MovsAction(KeyCodeMake(kActVerb, kMovsVerbPrn)), kStatusOk);
  plat::DriveAnswer(plat::IDOK);
  EXPECT_EQ(MovsAction(save), kStatusOk);
  EXPECT_EQ(gPrinted, (std::vector<std::string>{"'DOCU.TXT','DOCU.PDC'|11|"}));
  // A new document keeps the print mode.
  EXPECT_EQ(Flags() & kDocFlagPrint, kDocFlagPrint);
  // Without a printer the save says nothing was printed.
  gScreensDoors.movsDocPrint = nullptr;
  plat::DriveAnswer(plat::IDOK);
  EXPECT_EQ(MovsAction(save), kStatusFeatureRemoved);
}

TEST_F(DocWinTest, ClosingTheWindowDropsItsGrid) {
  ASSERT_EQ(GridCurrentNumber(), 0);
  EXPECT_EQ(MovsAction(kActWindowClose), 4);
  EXPECT_EQ(GridCurrentNumber(), -1);
  EXPECT_EQ(WinRecordAt(kWinRecCurrent), nullptr);
}

}  // namespace
