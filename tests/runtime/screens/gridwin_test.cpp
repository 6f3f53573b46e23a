// Grid pads and list views, driven headless: a pad built from a field-spec list, rows typed,
// left, inserted, deleted and moved through, the table it hands back, the popup of a right click
// and the list-view events that reach a grid's callback.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/gridwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/winqueue.h"
#include "runtime/core/exp.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/accept.h"
#include "runtime/screens/docscreen.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensinstall.h"
#include "runtime/screens/winstack.h"
#include "support/screentest.h"
#include "support/tmux.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

constexpr char kSpec[] = "'C\xF3" "digo':'A5','Cantidad':'N5'";
constexpr uint32_t kVkF8 = plat::VK_F1 + 7;
constexpr uint32_t kVkF9 = plat::VK_F1 + 8;

class GridPadTest : public vntest::ScreenTest {
 protected:
  GridPadTest() : ScreenTest(std::string(VN_SOURCE_DIR) + "/apps/accounting") {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    AcceptReset();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    GridWinResetAll();
    GridResetAll();
  }
  void TearDown() override {
    GridWinResetAll();
    GridResetAll();
    HookInstall<kHookUserFunc>(nullptr);
    AcceptReset();
    ScreenFieldsReset();
    ScreenTest::TearDown();
  }
  static void Script(const char* lines) { ASSERT_TRUE(plat::HeadlessScript(lines)); }

  // Opens a pad and enters its first row, as LinsGridPadRun does before it waits, so that a test
  // can look between the keys it gives.
  int16_t Open(uint16_t rows, uint16_t maxRows) {
    const Status slot = LinsGridPadCreate(P("Precios"), P(kSpec), rows, maxRows, nullptr, nullptr);
    EXPECT_LT(slot, kGridSlots);
    WinStackShow(-1);
    VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
    EXPECT_EQ(ScreenActionRun(kActFirstFocus), kStatusOk);
    plat::DrivePump();
    return static_cast<int16_t>(slot);
  }
  // Types the two cells of the current row; Enter past the last one goes to the next row.
  static void Row(const char* code, const char* quantity) {
    ASSERT_TRUE(plat::DriveType(code));
    ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
    ASSERT_TRUE(plat::DriveType(quantity));
    ASSERT_TRUE(plat::DriveKey(plat::VK_RETURN));
  }
  // The rows of the grid as "code/quantity" pieces, cells trimmed.
  static std::string Rows(int16_t grid) {
    std::string out;
    const GridRecord* g = GridSlotGet(grid);
    for (uint16_t r = 1; g != nullptr && r <= g->rowCount; ++r) {
      uint16_t m = TmpMark(kTmpCurrent);
      out += (r > 1 ? " " : "") + vntest::Trim(S(GridCellGet(grid, static_cast<int16_t>(r), 1))) + "/" +
             vntest::Trim(S(GridCellGet(grid, static_cast<int16_t>(r), 2)));
      TmpMark(m);
    }
    return out;
  }
  static std::string Shown(uint16_t item, uint16_t column) {
    return plat::ListViewCell(plat::DriveFind(kListViewIdBase + 0), item, column);
  }
  static std::string Edit(uint16_t field) { return vntest::Trim(plat::DriveText(kIdFieldBase + field)); }
};

// The pad and its table ------------------------------------------------------------------------------

TEST_F(GridPadTest, APadFromAFieldSpecListHandsBackTheTableTyped) {
  struct Case {
    const char* name;
    const char* input;
    Status result;
    const char* table;
  };
  const Case cases[] = {
      {"Enter past the last column goes to the next row; Ok confirms",
       "TEXT A1\nKEY ENTER\nTEXT 7\nKEY ENTER\nTEXT B2\nKEY ENTER\nTEXT 12\nKEY ENTER\nCLICK 3100",
       kGridPadConfirmed, "A1,7;B2,12"},
      {"the row being typed is taken by Ok", "TEXT A1\nKEY TAB\nTEXT 3\nCLICK 3100", kGridPadConfirmed, "A1,3"},
      {"Esc hands back nothing", "TEXT A1\nKEY ENTER\nTEXT 7\nKEY ESC", kStatusCancelled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.input);
    const Status slot = LinsGridPadCreate(P("Precios"), P(kSpec), 4, 10, nullptr, nullptr);
    ASSERT_LT(slot, kGridSlots);
    EXPECT_EQ(LinsGridPadRun(static_cast<int16_t>(slot)), c.result);
    uint16_t m = TmpMark(kTmpCurrent);
    if (c.result == kGridPadConfirmed) {
      EXPECT_EQ(S(LinsGridPadResult()), c.table);
    }
    TmpMark(m);
    EXPECT_EQ(plat::HeadlessInputLeft(), 0u);
    EXPECT_EQ(WinStackCount(), 0u);           // the pad's window is gone
    EXPECT_EQ(GridCurrentNumber(), -1);       // and so is its grid
    EXPECT_EQ(ListViewSlotGet(0), nullptr);   // and its list view
  }
}

TEST_F(GridPadTest, TheColumnsAreTheFieldsWithTheirCaptionsAndNumbersRightAligned) {
  const int16_t grid = Open(3, 10);
  const GridRecord* g = GridSlotGet(grid);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->columnCount, 2);
  EXPECT_EQ(g->columnWidths[0], 5);
  EXPECT_EQ(g->columnWidths[1], 5);
  const plat::Hwnd lv = plat::DriveFind(kListViewIdBase);
  ASSERT_TRUE(lv);
  struct Case {
    int column;
    const char* title;
    int fmt;
  };
  const Case cases[] = {{0, "C\xF3" "digo", plat::LVCFMT_LEFT}, {1, "Cantidad", plat::LVCFMT_RIGHT}};
  for (const Case& c : cases) {
    std::string title;
    plat::LvColumn col;
    col.mask = plat::LVCF_TEXT | plat::LVCF_FMT;
    col.textOut = &title;
    plat::SendMessage(lv, plat::LVM_GETCOLUMN, static_cast<plat::WPARAM>(c.column), plat::PtrParam(&col));
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(col.fmt, c.fmt);
  }
  // The pad's own window, with its Ok button, and the editor open on row 1.
  EXPECT_TRUE(plat::DriveFind(kIdOk));
  EXPECT_TRUE(plat::DriveFind(kIdFieldBase + 1));
  EXPECT_EQ(VarSysGet(kSysLNum), 1);
}

// Row editing ------------------------------------------------------------------------------------------

TEST_F(GridPadTest, LeavingARowWritesItBackAndEnteringOneFetchesIt) {
  const int16_t grid = Open(4, 10);
  Row("A1", "7");
  Row("B2", "12");
  EXPECT_EQ(Rows(grid).substr(0, 13), "A1/7 B2/12 /");  // the third row is the new one, empty
  EXPECT_EQ(VarSysGet(kSysLNum), 3);
  EXPECT_EQ(Shown(0, 0), "A1");
  EXPECT_EQ(Shown(1, 1), "12");
  EXPECT_EQ(Edit(1), "");  // a new row starts empty
  // Up enters the row above with its own values in the editor.
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));
  EXPECT_EQ(VarSysGet(kSysLNum), 2);
  EXPECT_EQ(Edit(1), "B2");
  EXPECT_EQ(Edit(2), "12");
  // A changed value goes back into that row when the cursor leaves it.
  ASSERT_TRUE(plat::DriveKey(plat::VK_TAB));
  ASSERT_TRUE(plat::DriveType("99"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));
  EXPECT_EQ(VarSysGet(kSysLNum), 1);
  EXPECT_EQ(Edit(1), "A1");
  EXPECT_EQ(Rows(grid).substr(0, 10), "A1/7 B2/99");
  EXPECT_EQ(Shown(1, 1), "99");
  // Up on the first row stays there.
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));
  EXPECT_EQ(VarSysGet(kSysLNum), 1);
}

TEST_F(GridPadTest, InsertAndDeleteWorkOnTheCurrentRow) {
  const int16_t grid = Open(4, 10);
  Row("A1", "1");
  Row("B2", "2");
  Row("C3", "3");
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));  // on B2
  ASSERT_EQ(VarSysGet(kSysLNum), 2);
  // F9 inserts a blank row where the cursor is; the rows below move down.
  ASSERT_TRUE(plat::DriveKey(kVkF9));
  EXPECT_EQ(VarSysGet(kSysLNum), 2);
  EXPECT_EQ(Edit(1), "");
  ASSERT_TRUE(plat::DriveType("X9"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_DOWN));
  EXPECT_EQ(Rows(grid).substr(0, 20), "A1/1 X9/ B2/2 C3/3 /");
  // F8 deletes the current row (B2, where the cursor went); the editor shows the row moved up.
  ASSERT_TRUE(plat::DriveKey(kVkF8));
  EXPECT_EQ(Rows(grid).substr(0, 14), "A1/1 X9/ C3/3 ");
  EXPECT_EQ(VarSysGet(kSysLNum), 3);
  EXPECT_EQ(Edit(1), "C3");
  EXPECT_EQ(Shown(2, 0), "C3");
}

// Outside its lines a pad leaves the verb moves to the document windows; with none installed a
// move is refused (148), never answered as a move that was made. In its lines the pad moves itself.
TEST_F(GridPadTest, AVerbMoveOutsideTheLinesWithoutDocumentWindowsIsRefused) {
  Open(4, 10);
  MovsReset();
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  ASSERT_NE(w, nullptr);
  const struct {
    uint8_t state;
    uint8_t verb;
    Status answer;
  } cases[] = {
      {kMantSearch, kMantVerbPrv, kStatusFeatureRemoved},
      {kMantSearch, kMantVerbNxt, kStatusFeatureRemoved},
      {kMantLines, kMantVerbPrv, kStatusOk},
  };
  for (const auto& c : cases) {
    w->recordState = c.state;
    EXPECT_EQ(LinsGridPadActionWin(KeyCodeMake(kActVerb, c.verb)), c.answer) << int(c.state) << "/" << int(c.verb);
  }
  w->recordState = kMantLines;
}

TEST_F(GridPadTest, InsertingIntoAFullGridKeepsTheLastLine) {
  plat::DriveAnswer(plat::IDOK);
  const int16_t grid = Open(3, 3);
  Row("A1", "1");
  Row("B2", "2");
  ASSERT_TRUE(plat::DriveType("C3"));
  ASSERT_TRUE(plat::DriveKey(plat::VK_UP));
  ASSERT_EQ(GridSlotGet(grid)->rowCount, 3);
  ASSERT_TRUE(plat::DriveKey(kVkF9));
  // Refused with a message: every line is still there, the last one included.
  EXPECT_EQ(Rows(grid), "A1/1 B2/2 C3/");
  EXPECT_EQ(GridSlotGet(grid)->rowCount, 3);
  ASSERT_EQ(plat::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes()[0].text.find("lineas"), std::string::npos)
      << plat::HeadlessMessageBoxes()[0].text;
  // The editor is back on the row it was on.
  EXPECT_EQ(VarSysGet(kSysLNum), 2);
  EXPECT_EQ(Edit(1), "B2");
  // The same refusal at the buffer: a shift would have dropped row 3.
  GridSlotGet(grid)->currentRow = 1;
  EXPECT_EQ(GridRowsShift(grid, +1), kStatusDataOutBound);
  EXPECT_EQ(Rows(grid), "A1/1 B2/2 C3/");
}

TEST_F(GridPadTest, DownOnTheLastRowOfAFullGridStays) {
  const int16_t grid = Open(3, 2);
  Row("A1", "1");
  Row("B2", "2");  // Down on the last row the grid holds
  EXPECT_EQ(VarSysGet(kSysLNum), 2);
  EXPECT_EQ(Rows(grid), "A1/1 B2/2");
  EXPECT_EQ(Edit(1), "B2");
}

TEST_F(GridPadTest, RowsAreSetFromValueListsAndFilledWhileTheConditionHolds) {
  const int16_t grid = Open(4, 5);
  ASSERT_EQ(ExpExecStmt(P("N=0;I=0;C$='a'")), kStatusOk);
  // Items past the columns, or empty ones, run as statements.
  GridSlotGet(grid)->currentRow = 1;
  ASSERT_EQ(LinsGridPadRowSet(grid, P("'zz',7,N=5")), kStatusOk);
  EXPECT_EQ(Rows(grid), "zz/7");
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(ExpEvalStr(P("N"))), "5");
  TmpMark(m);
  struct Case {
    const char* name;
    uint16_t from;
    const char* condition;
    const char* step;
    const char* rows;
  };
  const Case cases[] = {
      {"until the condition fails (a 0 reads as an empty text)", 2, "I<2", "I=I+1;C$=C$+'a'", "zz/7 a/ aa/1"},
      {"never past the grid", 1, "1", "I=I+1", "a/ a/1 a/2 a/3 a/4"},
      {"a false condition fills nothing", 1, "0", "I=I+1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.from == 1) GridEmpty(grid);
    ASSERT_EQ(ExpExecStmt(P("I=0;C$='a'")), kStatusOk);
    GridSlotGet(grid)->currentRow = 1;
    EXPECT_EQ(LinsGridPadRowsFill(grid, c.from, P(c.condition), P("C$,I"), P(c.step)), kStatusOk);
    EXPECT_EQ(Rows(grid).substr(0, std::string(c.rows).size()), c.rows);
    EXPECT_EQ(GridSlotGet(grid)->currentRow, 1);  // put back
  }
}

// The popup of a right click ------------------------------------------------------------------------------

struct PopupCase {
  const char* name;
  uint32_t choice;  // the popup item's command, 0 dismissed
  const char* rows;
};
class GridPadPopupTest : public GridPadTest, public testing::WithParamInterface<PopupCase> {};

TEST_P(GridPadPopupTest, ThePopupOfARightClickActsOnTheRowClicked) {
  const PopupCase& c = GetParam();
  const int16_t grid = Open(5, 10);
  Row("A1", "1");
  Row("B2", "2");
  Row("C3", "3");
  plat::DrivePopupAnswer(c.choice);
  ASSERT_TRUE(plat::DrivePickId(kListViewIdBase, 1, plat::kPickRight));
  EXPECT_EQ(Rows(grid), c.rows);
  EXPECT_EQ(plat::HeadlessAnswersLeft(), 0u);  // the popup was shown
}

INSTANTIATE_TEST_SUITE_P(
    Choices, GridPadPopupTest,
    testing::Values(PopupCase{"Eliminar deletes the row clicked", kIdPopupFirst + 2, "A1/1 C3/3 /"},
                    PopupCase{"Insertar inserts a row before it", kIdPopupFirst + 1, "A1/1 / B2/2 C3/3 /"},
                    PopupCase{"dismissed, nothing changes", 0, "A1/1 B2/2 C3/3 /"}),
    [](const testing::TestParamInfo<PopupCase>& info) { return std::to_string(info.index); });

// List-view events ---------------------------------------------------------------------------------------

std::vector<uint16_t> gCodes;
Status _recordCode(plat::Hwnd, uint16_t, uint16_t code) {
  gCodes.push_back(code);
  return kStatusOk;
}

TEST_F(GridPadTest, ListViewKeysAndClicksReachTheGridAsCodesOnlyWhileTheLinesAreActive) {
  const Status slot = GridSlot(P("Rejilla"), P("Uno,Dos"), P("\"  \",\"    \""), 3, 5, kGridOwnWindow, &_recordCode);
  ASSERT_LT(slot, kGridSlots);
  const auto grid = static_cast<int16_t>(slot);
  GridRecord* g = GridSlotGet(grid);
  for (uint16_t r = 1; r <= 5; ++r) ASSERT_EQ(GridCellSet(grid, static_cast<int16_t>(r), 1, P("x")), kStatusOk);
  g->flags |= kGridRedraw;
  LinsGridRefresh(g->window);
  WinStackShow(-1);
  const plat::Hwnd lv = plat::DriveFind(kListViewIdBase);
  ASSERT_TRUE(lv);
  plat::SetFocus(lv);
  plat::DrivePump();
  struct Case {
    const char* name;
    uint32_t vk;
    int item;  // the selected item before the key
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {"F5", plat::VK_F1 + 4, 1, {kGridEvPrint}},
      {"F8", kVkF8, 1, {kGridEvDelete}},
      {"F9", kVkF9, 1, {kGridEvInsert}},
      {"F11", plat::VK_F1 + 10, 1, {kGridEvDocDelete}},
      {"Down", plat::VK_DOWN, 1, {kGridEvUpDown}},
      {"PgUp on the first row", plat::VK_PRIOR, 0, {kGridEvPageUp}},
      {"PgUp further down is the list's own", plat::VK_PRIOR, 2, {}},
      {"PgDn on the last buffer row", plat::VK_NEXT, 4, {kGridEvPageDown}},
      {"Enter", plat::VK_RETURN, 1, {kGridEvView}},
  };
  for (bool active : {false, true}) {
    VarSysSetBits(kSysScrStat, kScrStatGridEvents, active);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (active ? " active" : " inactive"));
      ListViewSelect(g->listView, static_cast<uint16_t>(c.item), true);
      gCodes.clear();
      ASSERT_TRUE(plat::DriveKey(c.vk));
      EXPECT_EQ(gCodes, active ? c.codes : std::vector<uint16_t>{});
    }
  }
  // A swallowed key leaves the selection where it was; the list's own key moves it.
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
  ListViewSelect(g->listView, 0, true);
  ASSERT_TRUE(plat::DriveKey(plat::VK_PRIOR));
  EXPECT_EQ(ListViewSelection(g->listView), 0);
  ListViewSelect(g->listView, 2, true);
  ASSERT_TRUE(plat::DriveKey(plat::VK_NEXT));
  EXPECT_EQ(ListViewSelection(g->listView), 4);
  // A click, a double click and a right click with its popup dismissed.
  const std::vector<std::pair<uint32_t, std::vector<uint16_t>>> clicks = {
      {0, {kGridEvClick}}, {plat::kPickDouble, {kGridEvView}}};
  for (const auto& [flags, codes] : clicks) {
    gCodes.clear();
    ASSERT_TRUE(plat::DrivePickId(kListViewIdBase, 1, flags));
    EXPECT_EQ(gCodes, codes);
  }
  gCodes.clear();
  ASSERT_TRUE(plat::DrivePickId(kListViewIdBase, 1, plat::kPickRight));
  EXPECT_EQ(gCodes, (std::vector<uint16_t>{kGridEvClick, kGridEvPopup}));
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, false);
}

TEST_F(GridPadTest, AFifthGridOrListViewIsRefused) {
  std::vector<int16_t> grids;
  for (int i = 0; i < 4; ++i) {
    const Status slot = GridSlot(P("Rejilla"), P("Uno"), P("\"  \""), 2, 3, kGridOwnWindow, nullptr);
    ASSERT_EQ(slot, static_cast<Status>(i));
  }
  EXPECT_EQ(GridSlot(P("Rejilla"), P("Uno"), P("\"  \""), 2, 3, kGridOwnWindow, nullptr), kStatusDataOutBound);
  EXPECT_EQ(ListViewCreate(WinStackTop(), 0, 0, 10, 10), -1);
  // Dropping the current grid frees its list view for the next one.
  ASSERT_EQ(GridPop(kGridCurrent), kStatusOk);
  EXPECT_EQ(GridCurrentNumber(), 2);
  EXPECT_EQ(GridSlot(P("Rejilla"), P("Uno"), P("\"  \""), 2, 3, kGridOwnWindow, nullptr), 3);
}

// In the terminal ----------------------------------------------------------------------------------

class GridPadTerminalTest : public vntest::TmuxTest<> {};

TEST_F(GridPadTerminalTest, AUserTypesRowsInsertsOneAndConfirmsWithCtrlEnd) {
  Type(VN_GRIDDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Cantidad")) << Pane();
  const std::string opened = SettledPane();
  EXPECT_NE(opened.find("Lineas del pedido"), std::string::npos) << opened;
  EXPECT_NE(opened.find("Art\xC3\xAD" "culo"), std::string::npos) << opened;  // UTF-8 on the terminal
  EXPECT_NE(opened.find("Ok"), std::string::npos) << opened;
  Type("TORN01");
  Keys({"Tab"});
  Type("12");
  Keys({"Enter"});  // past the last column: the next row
  ASSERT_TRUE(WaitFor("TORN01  \xE2\x94\x82      12")) << Pane();
  Type("ARAN02");
  Keys({"Tab"});
  Type("300");
  Keys({"Enter", "Up", "Tab", "BSpace", "BSpace", "BSpace"});
  Type("301");
  Keys({"F9"});  // a row inserted above ARAN02, typed from its first column
  Type("NUEVO");
  Keys({"Tab"});
  Type("5");
  ASSERT_TRUE(WaitFor("ARAN02  \xE2\x94\x82     301")) << Pane();
  const std::string rows = SettledPane();
  const size_t torn = rows.find("TORN01"), nuevo = rows.find("NUEVO"), aran = rows.find("ARAN02");
  ASSERT_NE(nuevo, std::string::npos) << rows;
  EXPECT_LT(torn, nuevo) << rows;
  EXPECT_LT(nuevo, aran) << rows;
  Keys({"C-End"});
  ASSERT_TRUE(WaitFor("table=")) << Pane();
  EXPECT_NE(Pane().find("status=0 table=[TORN01,12;NUEVO,5;ARAN02,301]"), std::string::npos) << Pane();
}

TEST_F(GridPadTerminalTest, F8DeletesTheRowAndEscLeavesWithNothing) {
  Type(VN_GRIDDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Cantidad")) << Pane();
  Type("UNO");
  Keys({"Enter", "Enter"});
  Type("DOS");
  Keys({"Enter", "Enter", "Up", "Up"});
  Keys({"F8"});  // UNO goes, DOS moves up under the cursor
  ASSERT_TRUE(WaitFor("DOS")) << Pane();
  const std::string after = SettledPane();
  EXPECT_EQ(after.find("UNO"), std::string::npos) << after;
  Keys({"C-End"});
  ASSERT_TRUE(WaitFor("table=")) << Pane();
  EXPECT_NE(Pane().find("status=0 table=[DOS,]"), std::string::npos) << Pane();
}

TEST_F(GridPadTerminalTest, EscLeavesThePadWithNothing) {
  Type(VN_GRIDDEMO);
  Keys({"Enter"});
  ASSERT_TRUE(WaitFor("Cantidad")) << Pane();
  Type("UNO");
  Keys({"Escape"});
  ASSERT_TRUE(WaitFor("table=")) << Pane();
  EXPECT_NE(Pane().find("status=122 table=[]"), std::string::npos) << Pane();
}

}  // namespace
