// Runtime context stacks: each stack's limit, FILESTRUCT levels over a loaded dictionary,
// WINOPEN popups on the window stack (headless), window frames, the DEVICE statements through
// a fake device layer, and the end-of-run restore of what a procedure run opened.
#include "runtime/app/appinstall.h"
#include "runtime/app/ctxstack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/coredoors.h"
#include "runtime/core/coreinstall.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/exec.h"
#include "runtime/core/prc.h"
#include "runtime/core/prcrun.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/var.h"
#include "runtime/data/datainstall.h"
#include "runtime/data/dict.h"
#include "runtime/output/outputinstall.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/prctest.h"

namespace {

using vntest::P;

std::string Fixtures() { return std::string(VN_FIXTURES_DIR) + "/ctxstack"; }

class CtxStackTest : public vntest::ProcTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcTest::SetUp());
    rt::CtxStacksReset();
    rt::gCoreDoors.prc = rt::PrcDoors{};
    rt::CoreInstall();
    rt::DataInstall();
    rt::ScreensInstall();
    rt::OutputInstall();
    rt::AppInstall();
    rt::gDeviceDoors = rt::DeviceDoors{};
    rt::WinCellLayoutSize(0, 0, false);
    ASSERT_EQ(rt::DictReset(), rt::kStatusOk);
    // The application's dictionary: one file "clientes" with two fields and a key.
    ASSERT_EQ(rt::DictLoad(P(Fixtures()), P("CS"), rt::kStrEmpty), rt::kStatusOk);
    rt::VarSysSet(rt::kSysCurFil, 1);
    mark_ = rt::TmpMark(rt::kTmpCurrent);
  }
  void TearDown() override {
    while (rt::PopupCount() > 0) rt::PopupClose();
    while (rt::PrcCount() > 0) rt::PrcUnload(static_cast<uint16_t>(rt::PrcCount() - 1));
    rt::DictReset();
    rt::gCoreDoors.prc = rt::PrcDoors{};
    ProcTest::TearDown();
  }

  static std::string FileName(uint16_t n) { return std::string(rt::StrView(rt::DictFileName(n, rt::kDictNameLogical))); }
  static uint16_t Fields() { return rt::VarTableCount(rt::kTabFields, rt::kVarTableCountOf); }
  static uint16_t Keys() { return rt::VarTableCount(rt::kTabKeys, rt::kVarTableCountOf); }
};

// Dictionary levels ----------------------------------------------------------------------------

TEST_F(CtxStackTest, FilestructDefinesAFileAndRestoreTakesItBack) {
  Set("F$='code;2*3;N,desc;20;A'");
  Set("K$='<0001006,<0007020'");
  EXPECT_EQ(Run("FILESTRUCT 'tmp',F$,K$", 0), rt::kStatusOk) << Incidents();
  ASSERT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(FileName(2), "tmp");
  EXPECT_EQ(rt::DictFieldCount(2), 2);
  EXPECT_EQ(rt::DictFieldLength(2, 1), 6);  // the length is an expression
  EXPECT_EQ(rt::DictFieldType(2, 1), 'N');
  EXPECT_EQ(rt::StrView(rt::DictFieldName(2, 2)), "desc");
  EXPECT_EQ(rt::DictKeyCount(2), 2);
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurFil), 2);
  EXPECT_EQ(rt::LevelDictDepth(), 1);
  EXPECT_EQ(rt::LevelDictStack().levels[0].files, 1);
  EXPECT_EQ(rt::LevelDictStack().levels[0].fields, 2);

  // A second one on top, then both taken back in order.
  EXPECT_EQ(Run("FILESTRUCT 'otro','x;4;A',''", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::DictFileCount(), 3);
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurFil), 3);
  EXPECT_EQ(Run("FILESTRUCT 'RESTORE','',''", 0), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurFil), 2);
  EXPECT_EQ(rt::LevelFileStruct(P("restore"), rt::kStrEmpty, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 1);
  EXPECT_EQ(FileName(1), "clientes");
  EXPECT_EQ(Fields(), 2);
  EXPECT_EQ(Keys(), 1);
  EXPECT_EQ(rt::DynStrCount(rt::kSlotDictFieldNames), 2);
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurFil), 1);
  EXPECT_EQ(rt::LevelDictDepth(), 0);
}

TEST_F(CtxStackTest, RestoreWithNoLevelKeptRemovesEveryFile) {
  EXPECT_EQ(rt::LevelFileStruct(P("RESTORE"), rt::kStrEmpty, rt::kStrEmpty), rt::kStatusOk);
  EXPECT_EQ(rt::DictFileCount(), 0);
  EXPECT_EQ(Fields(), 0);
  EXPECT_EQ(Keys(), 0);
  EXPECT_EQ(rt::VarSysGet(rt::kSysCurFil), 0);
}

TEST_F(CtxStackTest, TheEighthLevelIsRefused) {
  for (int n = 1; n <= 7; ++n) {
    std::string name = "t" + std::to_string(n);
    ASSERT_EQ(rt::LevelFileStruct(P(name), P("a;1;A"), rt::kStrEmpty), rt::kStatusOk) << n;
  }
  EXPECT_EQ(rt::LevelDictDepth(), 7);
  EXPECT_EQ(rt::LevelFileStruct(P("t8"), P("a;1;A"), rt::kStrEmpty), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::DictFileCount(), 8);  // nothing defined for the refused one
  EXPECT_EQ(rt::LevelDictPush(1), rt::kStatusDataOutBound);
  // Popped one by one, each takes back exactly its own file.
  for (int n = 7; n >= 1; --n) {
    ASSERT_EQ(rt::LevelDictPop(), rt::kStatusOk);
    EXPECT_EQ(rt::DictFileCount(), n);
  }
  EXPECT_EQ(FileName(1), "clientes");
}

TEST_F(CtxStackTest, AFailingDefinitionAnswersTheFirstFailure) {
  struct Case {
    const char* fields;
    const char* keys;
    rt::Status status;
  } cases[] = {
      {"a;5", "", rt::kStatusSyntaxError},          // no type
      {"a;0;A", "", rt::kStatusSyntaxError},        // no length
      {"a;5;A", "<00010", rt::kStatusSyntaxError},  // a segment cut short
      {"a;5;A", "<000100500010050001005000100500010050001005", rt::kStatusDataOutBound},  // 6 segments
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::LevelFileStruct(P("bad"), P(c.fields), P(c.keys)), c.status) << c.fields << " " << c.keys;
    // The level was kept, so RESTORE takes the half-defined file back.
    EXPECT_EQ(rt::LevelDictPop(), rt::kStatusOk);
    EXPECT_EQ(rt::DictFileCount(), 1);
    EXPECT_EQ(Fields(), 2);
    EXPECT_EQ(Keys(), 1);
  }
}

// Popup windows and frames ---------------------------------------------------------------------

TEST_F(CtxStackTest, WinopenOpensACaptionedPopupWithItsLabelsAndAFrame) {
  const plat::Size cells = rt::WinCellsSize(40, 11);
  Set("T$='Title,Line one'");
  EXPECT_EQ(Run("WINOPEN 40,10,T$", 0), rt::kStatusOk) << Incidents();
  ASSERT_EQ(rt::PopupCount(), 1);
  plat::Hwnd h = rt::PopupStackGet().windows[0];
  EXPECT_EQ(rt::PopupStackGet().current, 1);
  EXPECT_EQ(rt::WinStackTop(), h);
  EXPECT_EQ(plat::GetWindowText(h), "Title");
  EXPECT_TRUE(plat::IsWindowVisible(h));
  plat::Rect client;
  ASSERT_TRUE(plat::GetClientRect(h, &client));
  EXPECT_EQ(client.Width(), cells.cx);
  EXPECT_EQ(client.Height(), cells.cy);
  EXPECT_EQ(rt::WinCellLayoutGet().columns, 40);
  EXPECT_EQ(rt::WinCellLayoutGet().rows, 10);
  std::vector<plat::Hwnd> labels = plat::GetChildren(h);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(plat::GetWindowText(labels[0]), "Line one");
  plat::Rect r;
  ASSERT_TRUE(plat::GetWindowRect(labels[0], &r));
  plat::Point at{r.left, r.top};
  ASSERT_TRUE(plat::ScreenToClient(h, &at));
  EXPECT_EQ(at.y, rt::WinRowY(2));
  EXPECT_EQ(at.x, rt::WinColX(1));
  // The frame pushed for it starts at 1, 1 with the popup's cells.
  EXPECT_EQ(rt::WinFrameDepth(), 1);
  EXPECT_EQ(rt::WinFrameTop().cursorRow, 1);
  EXPECT_EQ(rt::WinFrameTop().cursorColumn, 1);
  EXPECT_EQ(rt::WinFrameTop().cellColumns, 40);

  EXPECT_EQ(Run("WINOPEN 40,10", 0), rt::kStatusSyntaxError);
  EXPECT_EQ(rt::PopupCount(), 1);
}

TEST_F(CtxStackTest, PopupsCloseNewestFirstAndTheNinthIsRefused) {
  std::vector<plat::Hwnd> opened;
  for (int n = 1; n <= 8; ++n) {
    std::string text = "P" + std::to_string(n);
    ASSERT_EQ(rt::PopupOpen(10, 2, P(text)), rt::kStatusOk) << n;
    opened.push_back(rt::WinStackTop());
  }
  EXPECT_EQ(rt::PopupOpen(10, 2, P("P9")), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::PopupCount(), 8);
  EXPECT_EQ(rt::WinStackTop(), opened[7]);  // no ninth window exists

  EXPECT_EQ(rt::PopupSelect(0), rt::kStatusDataError);
  EXPECT_EQ(rt::PopupSelect(9), rt::kStatusDataError);
  EXPECT_EQ(rt::PopupSelect(3), rt::kStatusOk);
  EXPECT_EQ(rt::PopupStackGet().current, 3);
  EXPECT_EQ(rt::WinStackTop(), opened[2]);

  // Closing goes by the popup stack, newest first, and lowers the current one with it.
  for (int n = 8; n >= 1; --n) {
    ASSERT_EQ(rt::PopupClose(), rt::kStatusOk);
    EXPECT_FALSE(plat::IsWindow(opened[n - 1])) << n;
    if (n > 1) {
      EXPECT_TRUE(plat::IsWindow(opened[n - 2])) << n;
    }
    EXPECT_LE(rt::PopupStackGet().current, rt::PopupCount());
  }
  EXPECT_EQ(rt::PopupClose(), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::WinStackCount(), 0);
}

TEST_F(CtxStackTest, WincloseTakesThePopupAndItsFrame) {
  EXPECT_EQ(Run("WINOPEN 20,3,'a'\nLOCATE 2,5\nWINOPEN 10,2,'b'", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(rt::PopupCount(), 2);
  EXPECT_EQ(rt::WinFrameDepth(), 2);
  EXPECT_EQ(rt::WinFrameTop().originRow, 2);
  EXPECT_EQ(rt::WinFrameTop().originColumn, 5);
  EXPECT_EQ(Run("WINCLOSE", 0), rt::kStatusOk);
  EXPECT_EQ(rt::PopupCount(), 1);
  EXPECT_EQ(rt::WinFrameDepth(), 1);
  EXPECT_EQ(rt::WinFrameTop().cursorRow, 2);  // the frame below keeps its cursor
  EXPECT_EQ(plat::GetWindowText(rt::WinStackTop()), "a");
  EXPECT_EQ(Run("WINCLOSE\nWINCLOSE", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::WinFrameDepth(), 0);
  // WINOPEN stops where the frames stop: no popup is opened without its frame.
  EXPECT_EQ(Run("I#=0\nDO_WHILE I#<7\nWINOPEN 10,2,'p'\nI#=I#+1\nLOOP", 0), rt::kStatusOk) << Incidents();
  EXPECT_EQ(Run("WINOPEN 10,2,'p8'", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(rt::PopupCount(), 7);
  EXPECT_EQ(rt::WinFrameDepth(), 7);
}

TEST_F(CtxStackTest, EscInAPopupAnsweredYesSetsLastKey15) {
  ASSERT_EQ(rt::PopupOpen(10, 2, P("x")), rt::kStatusOk);
  plat::Hwnd h = rt::WinStackTop();
  rt::VarSysSet(rt::kSysLastKey, 0);
  plat::DriveAnswer(plat::IDNO);
  plat::PostMessage(h, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
  plat::DrivePump();
  EXPECT_EQ(rt::VarSysGet(rt::kSysLastKey), 0);
  plat::DriveAnswer(plat::IDYES);
  plat::PostMessage(h, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
  plat::DrivePump();
  EXPECT_EQ(rt::VarSysGet(rt::kSysLastKey), 15);
  // A popup destroyed behind WINCLOSE's back leaves the popup stack too.
  rt::WinDestroy(h);
  EXPECT_EQ(rt::PopupCount(), 0);
}

TEST_F(CtxStackTest, FramesStackSevenDeepOverTheBase) {
  rt::WinFrameColor(3, 4);
  rt::WinFrameLocate(5, 6);
  for (uint16_t n = 1; n <= 7; ++n) {
    ASSERT_EQ(rt::WinFramePush(), n);
    rt::WinFrameLocate(static_cast<int16_t>(n + 1), static_cast<int16_t>(n + 2));
  }
  EXPECT_EQ(rt::WinFramePush(), rt::kWinFrameNoRoom);
  EXPECT_EQ(rt::WinFrameDepth(), 7);
  rt::WinFrame top = rt::WinFrameTop();
  EXPECT_EQ(top.level, 7);
  EXPECT_EQ(top.originRow, 7);  // the cursor of frame 6
  EXPECT_EQ(top.originColumn, 8);
  EXPECT_EQ(top.colours[0], 3);  // inherited all the way up
  EXPECT_EQ(top.colours[1], 4);
  for (int n = 0; n < 9; ++n) rt::WinFramePop();
  top = rt::WinFrameTop();
  EXPECT_EQ(rt::WinFrameDepth(), 0);  // the base entry stays
  EXPECT_EQ(top.cursorRow, 5);
  EXPECT_EQ(top.cursorColumn, 6);
  // The frame pushed next records how many accept specs were queued before it.
  ASSERT_EQ(Run("ACCEPT 'spec'", 0), rt::kStatusOk) << Incidents();
  rt::WinFramePush();
  EXPECT_EQ(rt::WinFrameTop().acceptDepth, 1);
}

// ACCEPT, READ's specs and PRINT ------------------------------------------------------------------

TEST_F(CtxStackTest, AcceptQueuesItsSpecAtTheFrameCursor) {
  rt::WinFrameLocate(5, 6);
  ASSERT_EQ(rt::WinFramePush(), 1);  // its origin is the cursor below
  struct Case {
    const char* name;
    uint16_t compat;
    const char* statement;
    rt::Status status;
    const char* queued;  // the specs READ would join
  };
  const Case cases[] = {
      {"at the cursor", 0, "LOCATE 7,10\nACCEPT \"'N:':'A5':N$\"", rt::kStatusOk, "'N:':'A5':N$/ROW=7/COL=10"},
      {"counted from the frame's origin", rt::kCompatEndRowCol, "LOCATE 7,10\nACCEPT \"'N:':'A5'\"", rt::kStatusOk,
       "'N:':'A5'/ROW=3/COL=5"},
      {"two arguments", 0, "ACCEPT 'a','b'", rt::kStatusSyntaxError, ""},
      {"an empty spec", 0, "ACCEPT ''", rt::kStatusSyntaxError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::VarSysSet(rt::kSysCompat, static_cast<int16_t>(c.compat));
    EXPECT_EQ(Run(c.statement, 0), c.status);
    EXPECT_EQ(rt::WinFrameAcceptSpecs(), c.queued);
    // The frame's specs go with it; the next frame starts without any.
    rt::WinFramePop();
    ASSERT_EQ(rt::WinFramePush(), 1);
    EXPECT_EQ(rt::WinFrameAcceptSpecs(), "");
  }
  rt::VarSysSet(rt::kSysCompat, 0);
  // Specs of an inner frame are its own: the outer frame's come back when it is popped.
  ASSERT_EQ(Run("ACCEPT 'a'\nACCEPT 'b'", 0), rt::kStatusOk);
  ASSERT_EQ(rt::WinFramePush(), 2);
  ASSERT_EQ(Run("ACCEPT 'c'", 0), rt::kStatusOk);
  EXPECT_EQ(rt::WinFrameAcceptSpecs(), "c/ROW=1/COL=1");
  rt::WinFramePop();
  EXPECT_EQ(rt::WinFrameAcceptSpecs(), "a/ROW=1/COL=1,b/ROW=1/COL=1");
}

TEST_F(CtxStackTest, PrintPutsALabelAtTheCursorAndMovesItRight) {
  ASSERT_EQ(Run("WINOPEN 30,5,'Caja'\nLOCATE 2,3\nPRINT 'Hola'\nPRINT '!'", 0), rt::kStatusOk) << Incidents();
  plat::Hwnd h = rt::WinStackTop();
  std::vector<std::string> texts;
  for (plat::Hwnd c : plat::GetChildren(h)) texts.push_back(plat::GetWindowText(c));
  EXPECT_EQ(texts, (std::vector<std::string>{"Hola", "!"}));
  plat::Rect r;
  ASSERT_TRUE(plat::GetWindowRect(plat::GetChildren(h)[1], &r));
  plat::Point at{r.left, r.top};
  ASSERT_TRUE(plat::ScreenToClient(h, &at));
  EXPECT_EQ(at.x, rt::WinColX(7));  // right after "Hola", which began at column 3
  EXPECT_EQ(at.y, rt::WinRowY(2));
  EXPECT_EQ(rt::WinFrameTop().cursorColumn, 8);
}

// Devices ---------------------------------------------------------------------------------------

int gOpened = 0;
int gClosed = 0;
std::string gWritten;

void InstallFakeDevices() {
  gOpened = gClosed = 0;
  gWritten.clear();
  rt::gDeviceDoors.ask = [] { return rt::kStrEmpty; };  // the user cancels
  rt::gDeviceDoors.open = [](rt::StrPair device, rt::DeviceDesc* d) {
    if (rt::StrView(device) == "BAD") return rt::kStatusFileOpenError;
    d->channel = static_cast<uint16_t>(++gOpened);
    d->opened = true;
    return rt::kStatusOk;
  };
  rt::gDeviceDoors.write = [](rt::DeviceDesc* d, rt::StrPair text, bool raw) {
    gWritten += std::to_string(d->channel) + (raw ? "r:" : ":") + std::string(rt::StrView(text)) + ";";
    return rt::kStatusOk;
  };
  rt::gDeviceDoors.finishClose = [](rt::DeviceDesc*) {
    ++gClosed;
    return rt::kStatusOk;
  };
}

TEST_F(CtxStackTest, DevicesWithoutTheirLayerAnswer148) {
  EXPECT_EQ(Run("DEVICE 'LPT1'", 0), rt::kStatusFeatureRemoved);
  EXPECT_NE(Incidents().find("ExecRunDevices DEVICE"), std::string::npos) << Incidents();
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_EQ(Run("DPRINT 'x'", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(Run("ENDDEVICE", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(Run("DLOCATE 1,1", 0), rt::kStatusDataOutBound);
}

TEST_F(CtxStackTest, DevicesStackSevenDeepAndWriteToTheInnermost) {
  InstallFakeDevices();
  for (int n = 1; n <= 7; ++n) {
    ASSERT_EQ(Run("DEVICE 'LPT1'", 0), rt::kStatusOk) << n;
    EXPECT_EQ(rt::VarSysGet(rt::kSysStat), 0);
  }
  EXPECT_EQ(Run("DEVICE 'LPT1'", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(gOpened, 7);
  EXPECT_EQ(Run("DPRINT 'a'\nENDDEVICE\nDPRINT 'b',1", 0), rt::kStatusOk);
  EXPECT_EQ(gWritten, "7:a;6r:b;");
  EXPECT_EQ(gClosed, 1);
  EXPECT_EQ(rt::DeviceDepth(), 6);
  ASSERT_NE(rt::ExecDeviceTop(), nullptr);
  EXPECT_EQ(rt::ExecDeviceTop()->channel, 6u);
  EXPECT_EQ(Run("DLOCATE 1,1", 0), rt::kStatusFeatureRemoved);  // no door to move
}

TEST_F(CtxStackTest, ADeviceNotObtainedLeavesNoEntry) {
  InstallFakeDevices();
  EXPECT_EQ(Run("DEVICE ''", 0), rt::kStatusOk);  // the choice is cancelled
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusCancelled);
  EXPECT_EQ(Run("DEVICE 'BAD'", 0), rt::kStatusOk);
  EXPECT_EQ(rt::VarSysGet(rt::kSysStat), rt::kStatusFileOpenError);
  EXPECT_EQ(rt::DeviceDepth(), 0);
  EXPECT_EQ(rt::ExecDeviceTop(), nullptr);
  EXPECT_EQ(Run("ENDDEVICE", 0), rt::kStatusDataOutBound);
  EXPECT_EQ(gClosed, 0);
}

// The end-of-run restore ------------------------------------------------------------------------

// KILL stands in as a probe that records the stacks in the middle of a run.
uint16_t gProbeLevels = 0;
uint16_t gProbePopups = 0;
uint16_t gProbeFiles = 0;

TEST_F(CtxStackTest, AFullRunTakesBackOnlyWhatItOpened) {
  ASSERT_NO_FATAL_FAILURE(EnterScratchDir("vn_ctxstack_"));
  const rt::CellLayout base = rt::WinCellLayoutGet();
  {
    std::ofstream inner("inner.prc", std::ios::binary);
    inner << "FILESTRUCT 'inner','i;2;A',''\r\nWINOPEN 10,2,'inner'\r\n";
  }
  rt::ExecStmtInstall(rt::kPrcKill, [](const rt::ExecArgs&) {
    gProbeLevels = rt::LevelDictDepth();
    gProbePopups = rt::PopupCount();
    gProbeFiles = rt::DictFileCount();
    return rt::kStatusOk;
  });
  // The outer run opens a level and a popup, then calls the inner file, which runs from its first
  // statement (a full run) and opens one of each as well.
  EXPECT_EQ(Run("FILESTRUCT 'outer','o;2;A',''\nWINOPEN 20,3,'outer'\nCALL ,inner.prc\nKILL 'probe'"),
            rt::kStatusOk)
      << Incidents();
  EXPECT_EQ(gProbeLevels, 1);
  EXPECT_EQ(gProbePopups, 1);
  EXPECT_EQ(gProbeFiles, 2);
  // The outer run is a full one too: at its end its own are gone, the dictionary is the
  // application's again and the cell layout override is off.
  EXPECT_EQ(rt::LevelDictDepth(), 0);
  EXPECT_EQ(rt::PopupCount(), 0);
  EXPECT_EQ(rt::WinFrameDepth(), 0);
  EXPECT_EQ(rt::DictFileCount(), 1);
  EXPECT_EQ(rt::WinStackCount(), 0);
  EXPECT_EQ(rt::WinCellLayoutGet(), base);

  // What an earlier run left open (not a full run) survives a later full run.
  EXPECT_EQ(Run("FILESTRUCT 'kept','k;2;A',''\nWINOPEN 20,3,'kept'", 0), rt::kStatusOk);
  EXPECT_EQ(Run("FILESTRUCT 'gone','g;2;A',''\nWINOPEN 20,3,'gone'\nWINOPEN 20,3,'gone2'"), rt::kStatusOk);
  EXPECT_EQ(rt::LevelDictDepth(), 1);
  EXPECT_EQ(rt::PopupCount(), 1);
  EXPECT_EQ(rt::WinFrameDepth(), 1);
  EXPECT_EQ(rt::DictFileCount(), 2);
  EXPECT_EQ(FileName(2), "kept");
  EXPECT_EQ(plat::GetWindowText(rt::WinStackTop()), "kept");
}

}  // namespace
