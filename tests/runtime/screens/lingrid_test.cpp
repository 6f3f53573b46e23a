// Line grids as a row buffer: cells padded and cut to their columns, the bounds of writes and row
// shifts with the _LNUM and _LLST mirrors, rows deleted by key, trailing blank rows, the rows to
// scroll for a row to be visible, and the grid values that expressions read through hook slot 2.
#include "runtime/core/coreinstall.h"
#include "runtime/data/datainstall.h"
#include "runtime/screens/lingrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "platform/winctl.h"
#include "platform/winqueue.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/exp.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fnbuiltin.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/screensinstall.h"
#include "support/screentest.h"

namespace {

using namespace rt;
using vntest::P;
using vntest::S;

class LinGridTest : public vntest::ScreenTest {
 protected:
  LinGridTest() : ScreenTest(std::string(VN_FIXTURES_DIR) + "/lingrid") {}
  void SetUp() override {
    ScreenTest::SetUp();
    ExpInit();
    CoreInstall();
    DataInstall();
    ScreensInstall();
    GridResetAll();
    GridWinResetAll();
  }
  void TearDown() override {
    GridResetAll();
    GridWinResetAll();
    HookInstall<kHookUserFunc>(nullptr);
    ScreenTest::TearDown();
  }
  // A grid of its own window with columns of widths 3 and 5 (two blank texts as the column
  // list) and room for maxRows rows.
  static int16_t Make(uint16_t maxRows) {
    const Status slot = GridSlot(P("Rejilla"), P("Uno,Dos"), P("\"   \",\"     \""), 3, maxRows, kGridOwnWindow, nullptr);
    EXPECT_LT(slot, kGridSlots);
    return static_cast<int16_t>(slot);
  }
  static std::string Cell(int16_t grid, int16_t row, uint16_t column) {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = S(GridCellGet(grid, row, column));
    TmpMark(m);
    return v;
  }
  // Row r's first cells, trimmed, joined by "|".
  static std::string Firsts(int16_t grid) {
    std::string out;
    for (uint16_t r = 1; r <= GridSlotGet(grid)->rowCount; ++r) {
      out += (r > 1 ? "|" : "") + vntest::Trim(Cell(grid, static_cast<int16_t>(r), 1));
    }
    return out;
  }
  static void Fill(int16_t grid, std::initializer_list<const char*> firsts) {
    int16_t r = 1;
    for (const char* f : firsts) ASSERT_EQ(GridCellSet(grid, r++, 1, P(f)), kStatusOk);
  }
};

TEST_F(LinGridTest, CellsArePaddedOrCutToTheirColumnAndWritesOutsideAreRefused) {
  const int16_t grid = Make(4);
  const GridRecord* g = GridSlotGet(grid);
  ASSERT_EQ(g->columnCount, 2);
  EXPECT_EQ(g->rowWidth, 8);
  struct Case {
    int16_t row;
    uint16_t column;
    const char* text;
    Status status;
    const char* cell;  // read back when stored
  };
  const Case cases[] = {
      {1, 1, "ab", kStatusOk, "ab "},        {1, 2, "abcdefg", kStatusOk, "abcde"},
      {3, 1, "x", kStatusOk, "x  "},          {4, 2, "", kStatusOk, "     "},
      {5, 1, "x", kStatusDataOutBound, ""},  {0, 1, "x", kStatusDataOutBound, ""},
      {1, 3, "x", kStatusDataOutBound, ""},  {1, 0, "x", kStatusDataOutBound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + " " + c.text);
    EXPECT_EQ(GridCellSet(grid, c.row, c.column, P(c.text)), c.status);
    if (c.status == kStatusOk) {
      EXPECT_EQ(Cell(grid, c.row, c.column), c.cell);
    }
  }
  // Writing row 4 added the rows up to it; _LLST follows, and a cell never spills over its
  // neighbour.
  EXPECT_EQ(g->rowCount, 4);
  EXPECT_EQ(VarSysGet(kSysLLst), 4);
  EXPECT_EQ(Cell(grid, 1, 1), "ab ");
  EXPECT_EQ(Cell(grid, 2, 1), "   ");
  // Reads outside the rows in use or the columns are empty.
  EXPECT_EQ(Cell(grid, 5, 1), "");
  EXPECT_EQ(Cell(grid, 1, 3), "");
}

TEST_F(LinGridTest, RowShiftsMoveTheRowsBelowAndStayWithinTheGrid) {
  struct Case {
    const char* name;
    uint16_t maxRows;
    std::initializer_list<const char*> rows;
    uint16_t current;
    int16_t d;
    Status status;
    const char* after;
  };
  const Case cases[] = {
      {"insert in the middle", 5, {"a", "b", "c"}, 2, +1, kStatusOk, "a||b|c"},
      {"insert at the top of an empty grid", 5, {}, 0, +1, kStatusOk, ""},
      {"delete in the middle", 5, {"a", "b", "c"}, 2, -1, kStatusOk, "a|c"},
      {"delete the last row", 5, {"a", "b", "c"}, 3, -1, kStatusOk, "a|b"},
      {"delete the only row", 5, {"a"}, 1, -1, kStatusOk, ""},
      {"a full grid keeps its last line", 3, {"a", "b", "c"}, 1, +1, kStatusDataOutBound, "a|b|c"},
      {"no row to delete", 5, {}, 1, -1, kStatusDataError, ""},
      {"no shift", 5, {"a"}, 1, 0, kStatusDataError, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridResetAll();
    const int16_t grid = Make(c.maxRows);
    Fill(grid, c.rows);
    GridRecord* g = GridSlotGet(grid);
    g->currentRow = c.current;
    g->flags = 0;
    EXPECT_EQ(GridRowsShift(grid, c.d), c.status);
    EXPECT_EQ(Firsts(grid), c.after);
    EXPECT_EQ(VarSysGet(kSysLLst), g->rowCount);
    // A change marks the grid for drawing and as changed; a refusal leaves it as it was.
    EXPECT_EQ(g->flags, c.status == kStatusOk ? (kGridRedraw | kGridChanged) : 0);
    // The row freed at the bottom is blank, so that a later row written there starts clean.
    const StrPair last = GridRowText(grid, g->maxRows);
    if (c.status == kStatusOk && c.d < 0) {
      EXPECT_EQ(S(last), std::string(g->rowWidth, ' '));
    }
  }
}

TEST_F(LinGridTest, InsertAndDeleteRunTheirConditionAndStatement) {
  const int16_t grid = Make(5);
  Fill(grid, {"a", "b"});
  ASSERT_EQ(ExpExecStmt(P("N=0")), kStatusOk);
  GridSlotGet(grid)->currentRow = 1;
  struct Case {
    const char* name;
    bool insert;
    const char* text;
    Status status;
    const char* after;
    const char* n;
  };
  const Case cases[] = {
      {"a false condition changes nothing and comes back", true, "0,N=N+1", 0, "a|b", ""},  // 0 reads as ""
      {"a true one inserts and runs the statement", true, "1,N=N+1", kStatusOk, "|a|b", "1"},
      {"an empty condition is true", false, ",N=N+10", kStatusOk, "a|b", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = c.insert ? GridRowInsert(grid, P(c.text)) : GridRowDelete(grid, P(c.text));
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(Firsts(grid), c.after);
    uint16_t m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ExpEvalStr(P("N"))), c.n);
    TmpMark(m);
  }
}

TEST_F(LinGridTest, RowsOfAKeyAreDeletedAndTrailingBlankRowsDropped) {
  const int16_t grid = Make(6);
  for (int16_t r = 1; r <= 5; ++r) {
    ASSERT_EQ(GridCellSet(grid, r, 1, P(r % 2 == 1 ? "k1" : "k2")), kStatusOk);
    ASSERT_EQ(GridCellSet(grid, r, 2, P(std::to_string(r).c_str())), kStatusOk);
  }
  GridSlotGet(grid)->currentRow = 4;
  EXPECT_EQ(GridKeyRowsDelete(grid, P("k2 "), P("1"), kStrEmpty), kStatusOk);
  EXPECT_EQ(Firsts(grid), "k1|k1|k1");
  EXPECT_EQ(vntest::Trim(Cell(grid, 3, 2)), "5");
  EXPECT_EQ(GridSlotGet(grid)->currentRow, 3);  // the nearest remaining row
  // Blank rows at the end go before a save, never the last row standing.
  ASSERT_EQ(GridCellSet(grid, 6, 1, P("")), kStatusOk);
  ASSERT_EQ(GridSlotGet(grid)->rowCount, 6);
  GridTrailingBlankRowsDrop(grid);
  EXPECT_EQ(GridSlotGet(grid)->rowCount, 3);
  ASSERT_EQ(GridEmpty(grid), kStatusOk);
  ASSERT_EQ(GridCellSet(grid, 1, 1, P("")), kStatusOk);
  GridTrailingBlankRowsDrop(grid);
  EXPECT_EQ(GridSlotGet(grid)->rowCount, 1);
}

TEST_F(LinGridTest, RowsToScrollForARowToBeVisible) {
  const int16_t grid = Make(20);
  GridRecord* g = GridSlotGet(grid);
  ASSERT_EQ(g->rowsShown, 3);
  struct Case {
    uint8_t mode;
    uint16_t row;
    int32_t scroll;
  };
  const Case cases[] = {
      {kGridModeDocument, 1, 0},   {kGridModeDocument, 3, 0},   {kGridModeDocument, 5, 2},
      {kGridModeNavigation, 0, -1}, {kGridModeNavigation, 3, 0}, {kGridModeNavigation, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " row " + std::to_string(c.row));
    g->mode = c.mode;
    EXPECT_EQ(GridRowVisible(grid, c.row), c.scroll);
  }
}

TEST_F(LinGridTest, ExpressionsReadTheGridsCellsThroughTheHook) {
  const int16_t grid = Make(4);
  ASSERT_EQ(GridCellSet(grid, 2, 1, P("abc")), kStatusOk);
  ASSERT_EQ(GridCellSet(grid, 2, 2, P("12")), kStatusOk);
  // Without a current window there is nothing to read.
  uint16_t m = TmpMark(kTmpCurrent);
  EXPECT_EQ(S(GridVarHook(P("_GRID1"), 2)), "");
  TmpMark(m);
  // A screen whose line fields ART and CANT are the grid's columns, in the grid's window.
  ASSERT_EQ(ScreenSpecOpen(P("LINACC,4,80,24")), kStatusOk);
  WinRecordAt(kWinRecCurrent)->gridSlot = static_cast<uint16_t>(grid);
  GridSlotGet(grid)->lineFields = 2;
  GridSlotGet(grid)->columnScreenFields[0] = 1;
  GridSlotGet(grid)->columnScreenFields[1] = 2;
  GridVarHookInstall();
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {{"_GRID1$(2)", "abc"}, {"_GRID2$(2)", "12   "}, {"_GRID3$(2)", ""},
                        {"_GRID1$(3)", ""},    {"_CANT$(2)", "12   "},  {"_OTRO$(2)", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ExpEvalStr(P(c.expression))), c.value);
    TmpMark(m);
  }
  // A cell read as a number with decimals, by column and by field name.
  ASSERT_EQ(GridCellSet(grid, 2, 2, P("12.75")), kStatusOk);
  for (const char* expression : {"_GRID2#(2)*2", "_CANT#(2)*2"}) {
    SCOPED_TRACE(expression);
    m = TmpMark(kTmpCurrent);
    EXPECT_EQ(S(ExpEvalStr(P(expression))), "25.5");
    TmpMark(m);
  }
}

}  // namespace

namespace {

// A screen's line grid ---------------------------------------------------------------------------------

TEST_F(LinGridTest, TheRowEditorPutsTheLineFieldsOverTheCurrentRowAndWritesThemBack) {
  plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Pedido"), plat::Hmenu{}, 80, 24, &GridWndProc);
  ASSERT_TRUE(h);
  ASSERT_EQ(ScreenSpecOpen(P("LINACC,4,80,24")), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  const Status slot = GridSlot(kStrEmpty, P("Art,Cant"), kStrEmpty, kGridRowsFromScreen, 10,
                               kGridModeDocument | kGridTitleWidth, nullptr);
  ASSERT_LT(slot, kGridSlots);
  const auto grid = static_cast<int16_t>(slot);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  w->gridSlot = static_cast<uint16_t>(grid);
  w->recordState = kMantLines;
  WinStackShow(-1);
  const GridRecord* g = GridSlotGet(grid);
  // The columns are the line fields (widths 5, the second numeric); no other field gives a row
  // below them, so the rows shown run to the bottom of the layout.
  ASSERT_EQ(g->columnCount, 2);
  EXPECT_EQ(g->columnScreenFields[1], 2);
  EXPECT_EQ(g->columnTypes[1], 'N');
  EXPECT_EQ(g->rowsShown, 24 - 5 + 1);
  EXPECT_EQ(ScreenFieldAt(1).control, plat::Hwnd{});  // line fields have no control of their own

  ASSERT_EQ(MovsLinsLineEnter(kLinsNext), kStatusOk);
  ASSERT_TRUE(GridRowEditIsOpen(grid));
  // Each edit lies inside its cell of row 1; the numeric one against the cell's right edge. None
  // runs onto the column's grid line (the last cell of the column), not even the numeric one,
  // whose five characters' edit would be half a cell wider than the column's text.
  for (uint16_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const plat::Rect cell = ListViewCellRect(g->listView, 0, c);
    plat::Rect edit{};
    ASSERT_TRUE(plat::GetWindowRect(plat::DriveFind(kIdFieldBase + c + 1), &edit));
    plat::Point at{edit.left, edit.top};
    ASSERT_TRUE(plat::ScreenToClient(h, &at));
    EXPECT_GE(at.x, cell.left - 8);
    EXPECT_LT(at.x, cell.right);
    EXPECT_GE(at.y, cell.top);
    EXPECT_LT(at.y, cell.bottom);
    EXPECT_LE(at.x + (edit.right - edit.left), cell.right - WinCellSize().width);
  }
  plat::SetFocus(plat::DriveFind(kIdFieldBase + 1));
  ASSERT_TRUE(plat::DriveType("tor"));
  plat::SetFocus(plat::DriveFind(kIdFieldBase + 2));
  ASSERT_TRUE(plat::DriveType("25"));
  ASSERT_EQ(MovsLinsControlLine(kLinsDown), kStatusOk);
  EXPECT_EQ(Cell(grid, 1, 1), "tor  ");
  EXPECT_EQ(vntest::Trim(Cell(grid, 1, 2)), "25");
  EXPECT_EQ(plat::ListViewCell(plat::DriveFind(kListViewIdBase), 0, 1), "25");
  EXPECT_EQ(VarSysGet(kSysLNum), 2);
  EXPECT_TRUE((g->flags & kGridChanged) != 0);
  // Back up: the fields show row 1 again.
  ASSERT_EQ(MovsLinsControlLine(kLinsUp), kStatusOk);
  EXPECT_EQ(vntest::Trim(plat::DriveText(kIdFieldBase + 1)), "tor");
  // Closing the editor takes the line fields' controls away.
  ASSERT_EQ(GridRowEditClose(grid), kStatusOk);
  EXPECT_FALSE(plat::DriveFind(kIdFieldBase + 1));
}

// The grid shows an amount as its field shows it, with the language's decimal comma, its
// thousands grouped and two decimals, never in its stored form (1234.56).
TEST_F(LinGridTest, AmountsInTheGridAreInTheirDisplayForm) {
  plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Importes"), plat::Hmenu{}, 80, 24, &GridWndProc);
  ASSERT_TRUE(h);
  ASSERT_EQ(ScreenSpecOpen(P("LINACC,6,80,24")), kStatusOk) << S(DynStrGet(kSlotRuntime, kRtIncidents));
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  const Status slot = GridSlot(kStrEmpty, P("Art,Importe"), kStrEmpty, kGridRowsFromScreen, 10,
                               kGridModeDocument | kGridTitleWidth, nullptr);
  ASSERT_LT(slot, kGridSlots);
  const auto grid = static_cast<int16_t>(slot);
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  w->gridSlot = static_cast<uint16_t>(grid);
  w->recordState = kMantLines;
  WinStackShow(-1);
  ASSERT_EQ(GridSlotGet(grid)->columnTypes[1], '2');
  // The language's formats: a decimal comma and a thousands point.
  const std::string nul(1, '\0');
  const std::string locale = S(MsgText("0019")) + nul + S(MsgText("0117")) + nul + " ";
  ASSERT_EQ(DynStrSet(kSlotIdentity, kIdentLocale, P(locale)), kStatusOk);
  FmtLocaleSet();
  struct LocaleBack {
    ~LocaleBack() { FmtLocaleUseDefault(); }
  } back;
  ASSERT_EQ(MovsLinsLineEnter(kLinsNext), kStatusOk);
  // Amounts typed as a user types them, each line left downwards.
  struct Case {
    const char* typed;
    const char* stored;
    const char* shown;
  } cases[] = {{"1234,56", "1234.56", "1.234,56"}, {"10", "10.00", "10,00"}, {"-0,5", "-0.50", "-0,50"}};
  uint16_t row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    plat::SetFocus(plat::DriveFind(kIdFieldBase + 1));
    ASSERT_TRUE(plat::DriveType("a"));
    plat::SetFocus(plat::DriveFind(kIdFieldBase + 2));
    ASSERT_TRUE(plat::DriveType(c.typed));
    ASSERT_EQ(MovsLinsControlLine(kLinsDown), kStatusOk);
    EXPECT_EQ(vntest::Trim(Cell(grid, static_cast<int16_t>(row + 1), 2)), c.stored);
    EXPECT_EQ(plat::ListViewCell(plat::DriveFind(kListViewIdBase), row, 1), c.shown);
    ++row;
  }
  ASSERT_EQ(GridRowEditClose(grid), kStatusOk);
  // Amounts wider than their column of 12: the display form as far as the column holds it
  // whole (its thousands no longer grouped), else the cell filled with the overflow mark,
  // never a number that reads as another amount (decimals given up, leading digits dropped).
  struct Wide {
    const char* cell;
    const char* shown;
  } wide[] = {
      {"123456789.12", "123456789,12"}, {"-12345678.90", "-12345678,90"}, {"12345678.9", "12345678,90"},
      {"12345678901.", "************"}, {"123456789012", "************"}, {"1234567890.1", "************"},
      {"", ""},
  };
  for (const Wide& c : wide) {
    SCOPED_TRACE(c.cell);
    ASSERT_EQ(GridCellSet(grid, static_cast<int16_t>(row + 1), 2, P(c.cell)), kStatusOk);
    ASSERT_EQ(GridRowsRedraw(grid, static_cast<uint16_t>(row + 1), static_cast<uint16_t>(row + 1)), kStatusOk);
    EXPECT_EQ(plat::ListViewCell(plat::DriveFind(kListViewIdBase), row, 1), c.shown);
    ++row;
  }
}

}  // namespace

namespace {

// A document window's list view ------------------------------------------------------------------------

std::vector<KeyCode> gActions;
Status _recordAction(KeyCode code) {
  if (KeyCodeAction(code) == kActVerb) gActions.push_back(code);
  return kStatusOk;
}

struct PopupCase {
  const char* name;
  uint32_t choice;     // the popup's command, 0 dismissed
  KeyCode verb;        // the verb the window's handler receives; kKeyCodeNone for none
  bool entered;        // the row clicked is entered instead
};

class DocListViewTest : public LinGridTest, public testing::WithParamInterface<PopupCase> {
 protected:
  int16_t OpenDocument() {
    plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Pedido"), plat::Hmenu{}, 80, 24, &GridWndProc);
    EXPECT_TRUE(h);
    EXPECT_EQ(ScreenSpecOpen(P("LINACC,4,80,24")), kStatusOk);
    EXPECT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
    const Status slot = GridSlot(kStrEmpty, P("Art,Cant"), kStrEmpty, 5, 10, kGridModeDocument, &MovsGridAction);
    EXPECT_LT(slot, kGridSlots);
    const auto grid = static_cast<int16_t>(slot);
    WindowRecord* w = WinRecordAt(kWinRecCurrent);
    w->gridSlot = static_cast<uint16_t>(grid);
    w->recordState = kMantLines;
    EXPECT_EQ(ScreenActionSet(&_recordAction, nullptr, nullptr), kStatusOk);
    for (int16_t r = 1; r <= 3; ++r) EXPECT_EQ(GridCellSet(grid, r, 1, P(std::to_string(r).c_str())), kStatusOk);
    GridSlotGet(grid)->flags |= kGridRedraw;
    LinsGridRefresh(plat::Hwnd{});
    WinStackShow(-1);
    VarSysSetBits(kSysScrStat, kScrStatGridEvents, true);
    gActions.clear();
    return grid;
  }
};

TEST_P(DocListViewTest, ThePopupOfARightClickBecomesTheVerbOrEntersTheRow) {
  const PopupCase& c = GetParam();
  const int16_t grid = OpenDocument();
  plat::DrivePopupAnswer(c.choice);
  ASSERT_TRUE(plat::DrivePickId(kListViewIdBase, 1, plat::kPickRight));
  EXPECT_EQ(plat::HeadlessAnswersLeft(), 0u);
  EXPECT_EQ(gActions, c.verb == kKeyCodeNone ? std::vector<KeyCode>{} : std::vector<KeyCode>{c.verb});
  // The click itself made row 2 the current row; entering it opens the editor over it.
  EXPECT_EQ(GridSlotGet(grid)->currentRow, 2);
  EXPECT_EQ(GridRowEditIsOpen(grid), c.entered);
  if (c.entered) {
    EXPECT_EQ(vntest::Trim(plat::DriveText(kIdFieldBase + 1)), "2");
  }
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, false);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DocListViewTest,
    testing::Values(PopupCase{"Visualizar", kIdPopupFirst + 0, kKeyCodeNone, true},
                    PopupCase{"Insertar", kIdPopupFirst + 1, KeyCodeMake(kActVerb, 9), false},
                    PopupCase{"Eliminar", kIdPopupFirst + 2, KeyCodeMake(kActVerb, 10), false},
                    PopupCase{"Buscar", kIdPopupFirst + 3, KeyCodeMake(kActVerb, 7), false},
                    PopupCase{"dismissed", 0, kKeyCodeNone, false}),
    [](const testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

TEST_F(DocListViewTest, FunctionKeysInTheListViewBecomeTheDocumentsVerbs) {
  OpenDocument();
  plat::SetFocus(plat::DriveFind(kListViewIdBase));
  plat::DrivePump();
  const std::vector<std::pair<uint32_t, KeyCode>> cases = {
      {plat::VK_F1 + 4, KeyCodeMake(kActVerb, 17)},   // F5 PRN
      {plat::VK_F1 + 7, KeyCodeMake(kActVerb, 10)},   // F8 DEL
      {plat::VK_F1 + 8, KeyCodeMake(kActVerb, 9)},    // F9 INS
      {plat::VK_F1 + 10, KeyCodeMake(kActVerb, 16)},  // F11 DDE
  };
  for (const auto& [vk, verb] : cases) {
    SCOPED_TRACE(vk);
    gActions.clear();
    ASSERT_TRUE(plat::DriveKey(vk));
    EXPECT_EQ(gActions, std::vector<KeyCode>{verb});
  }
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, false);
}

}  // namespace

namespace {

// The document-type combo -------------------------------------------------------------------------------

std::vector<KeyCode> gDocActions;
Status _docAction(KeyCode code) {
  gDocActions.push_back(code);
  return kStatusOk;
}

TEST_F(LinGridTest, TheDocumentTypeComboMovesWithTheKeysAndSetsTheField) {
  plat::Hwnd h = ScreenWindowCreate(kWinKindMant, 0, P("Documento"), plat::Hmenu{}, 80, 24, &GridWndProc);
  ASSERT_TRUE(h);
  ASSERT_EQ(ScreenSpecOpen(P("LINACC,5,80,24")), kStatusOk);
  ASSERT_EQ(ScreenSetWin(ScreenCtlFlag::kNone), kStatusOk);
  ASSERT_EQ(ScreenCurrent().docTypeField, 1);
  WinStackShow(-1);
  gDocActions.clear();
  gScreensDoors.movsAction = &_docAction;
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  w->recordState = kMantDocType;
  auto field = [] {
    uint16_t m = TmpMark(kTmpCurrent);
    std::string v = vntest::Trim(S(ScreenFieldValue(1)));
    TmpMark(m);
    return v;
  };
  // Entering the document-type field shows the combo (action 33) with the first type.
  ASSERT_EQ(MovsActionWin(kGridEnterSearch), kStatusOk);
  ASSERT_NE(WinRecordAt(kWinRecCurrent)->comboSlot, kWinNoCombo);
  EXPECT_EQ(field(), "FA");
  struct Case {
    uint16_t key;
    const char* type;
  };
  // Down and PgDn move on, Up and PgUp back, never before the first nor past the last type.
  const Case cases[] = {{kKeyDown, "AB"}, {kKeyPgDn, "PR"}, {kKeyDown, "PR"}, {kKeyUp, "AB"},
                        {kKeyPgUp, "FA"}, {kKeyUp, "FA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + c.type);
    VarSysSet(kSysLastKey, static_cast<int16_t>(c.key));
    ASSERT_EQ(MovsActionWin(kLinsDown), kStatusOk);  // in the document-type state: the combo
    EXPECT_EQ(field(), c.type);
  }
  EXPECT_TRUE(gDocActions.empty());
  // Leaving it (34) removes the combo; in another state the document's own dispatcher acts.
  ASSERT_EQ(MovsActionWin(kGridLeaveDocType), kStatusOk);
  EXPECT_EQ(WinRecordAt(kWinRecCurrent)->comboSlot, kWinNoCombo);
  WinRecordAt(kWinRecCurrent)->recordState = kMantEdit;
  ASSERT_EQ(MovsActionWin(kLinsDown), kStatusOk);
  ASSERT_EQ(MovsActionWin(kMantActKeyRead), kStatusOk);
  EXPECT_EQ(gDocActions, (std::vector<KeyCode>{kLinsDown, kMantActKeyRead}));
  gScreensDoors.movsAction = nullptr;
}

}  // namespace

namespace {

TEST_F(LinGridTest, AWindowWithoutAGridNeverActsOnAnothersGrid) {
  const int16_t grid = Make(4);
  ASSERT_EQ(grid, 0);
  Fill(grid, {"a", "b"});
  GridSlotGet(grid)->currentRow = 1;
  ASSERT_EQ(ScreenSpecOpen(P("LINACC,4,80,24")), kStatusOk);
  WinRecordAt(kWinRecCurrent)->recordState = kMantLines;
  EXPECT_EQ(WinCurrent().gridSlot, kGridNone);
  EXPECT_EQ(MovsLinsInsertLine(), kStatusDataError);
  EXPECT_EQ(Firsts(grid), "a|b");
}

}  // namespace
