// Character-cell geometry and fonts: pixel positions and sizes of cells for the default 80 x 24
// grid and for an override, the override's switching on and off, the choice-window fit, the
// font table (its limit, weights, faces), the fonts file's first line sizing the cell, and the
// fonts controls receive.
#include "runtime/screens/cellgeom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/headless.h"
#include "platform/testdir.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/app/appstart.h"
#include "runtime/screens/winstack.h"
#include "support/rttest.h"

namespace {

using rt::CellLayout;
using rt::CellSize;
using vntest::P;

class CellGeomTest : public vntest::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    plat::HeadlessOptions options;
    options.echoToStderr = false;
    plat::HeadlessStart(options);  // screen cells of 8 x 16 pixels
    rt::WinCellReset();
    rt::WinStackReset();
    rt::AppSetScreenSize(80, 24, 0, 0, 0);  // as every program starts
  }
  void TearDown() override {
    plat::WinSystemReset();
    RuntimeTest::TearDown();
  }
};

// Cells to pixels ----------------------------------------------------------------------------------

TEST_F(CellGeomTest, TheDefaultGridInScreenCells) {
  EXPECT_EQ(rt::WinCellSize(), (CellSize{8, 16}));
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{80, 24, 0, 0, 0, 0}));
  EXPECT_EQ(rt::WinColX(1), 1);
  EXPECT_EQ(rt::WinColX(10), 73);
  EXPECT_EQ(rt::WinColX(-1), 641);
  EXPECT_EQ(rt::WinColXFromRight(14), rt::WinColX(66));
  EXPECT_EQ(rt::WinColXFromRight(200), rt::WinColX(0));  // never left of the grid's start
  EXPECT_EQ(rt::WinColsWidth(-1), 640);
  EXPECT_EQ(rt::WinRowY(1), 1);
  EXPECT_EQ(rt::WinRowY(-1), 385);
  EXPECT_EQ(rt::WinRowYFromBottom(1), rt::WinRowY(23));
  EXPECT_EQ(rt::WinRowsHeight(-1), 384);
  EXPECT_EQ(rt::WinCellsSize(-1, -1), (plat::Size{640, 384}));
  EXPECT_EQ(rt::WinCellsSize(0, 5), (plat::Size{0, 80}));
  EXPECT_EQ(rt::WinCellsSize(10, 0), (plat::Size{80, 0}));
}

TEST_F(CellGeomTest, PositionsFollowTheCellMarginsAndSpacing) {
  struct Case {
    int cellW, cellH;
    uint16_t left, top, bottom, spacing;
    int colX1, colsAll, rowY3, rowsAll, rowY1FromBottom;
  };
  // 80 columns by 24 rows in every case.
  const Case cases[] = {
      // A 9 x 18 cell two columns in: column 1 starts at pixel 19, the whole width is 738.
      {9, 18, 2, 0, 0, 0, 19, 738, 37, 432, 18 * 22 + 1},
      // Spacing 50 on a 16-pixel cell: rows are 24 pixels apart.
      {8, 16, 0, 0, 0, 50, 1, 640, 49, 576, 24 * 22 + 1},
      // 15 x 1.5 = 22.5 pixels a row, rounded half away from zero for each count of rows;
      // a top and a bottom margin row.
      {8, 15, 0, 1, 1, 50, 1, 640, 68 + 1, 585, 540 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellH);
    rt::WinCellReset();
    rt::AppSetScreenSize(80, 24, 0, 0, 0);
    ASSERT_EQ(rt::WinFontAdd(c.cellH, c.cellW, 0, P("Lucida Console")), rt::kStatusOk);
    rt::WinCellLayoutSet(c.left, c.top, c.bottom, c.spacing);
    EXPECT_EQ(rt::WinCellSize(), (CellSize{c.cellW, c.cellH}));
    EXPECT_EQ(rt::WinColX(1), c.colX1);
    EXPECT_EQ(rt::WinColsWidth(-1), c.colsAll);
    EXPECT_EQ(rt::WinRowY(3), c.rowY3);
    EXPECT_EQ(rt::WinRowsHeight(-1), c.rowsAll);
    EXPECT_EQ(rt::WinCellsSize(-1, -1), (plat::Size{c.colsAll, c.rowsAll}));
    EXPECT_EQ(rt::WinRowYFromBottom(1), c.rowY1FromBottom);
  }
  // The half-pixel case on its own: one spaced row of 22.5 pixels is 23, three are 67.5 -> 68.
  EXPECT_EQ(rt::WinRowsHeight(1), 23);
  EXPECT_EQ(rt::WinRowsHeight(3), 68);
}

// Layouts ------------------------------------------------------------------------------------------

TEST_F(CellGeomTest, TheDefaultIsTheProgramsScreenSize) {
  rt::AppSetScreenSize(100, 30, 1, 2, 0);
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{100, 30, 1, 2, 0, 0}));
  rt::WinCellLayoutSize(90, -1, true);
  EXPECT_EQ(rt::AppScreenSizeGet().columns, 90);
  EXPECT_EQ(rt::AppScreenSizeGet().rows, 30);
  // Margins set while the default is active go to the default.
  CellLayout d = rt::WinCellLayoutSet(-1, 0, 3, 25);
  EXPECT_EQ(d, (CellLayout{90, 30, 1, 0, 3, 25}));
  EXPECT_EQ(rt::AppScreenSizeGet().spacing, 25);
}

TEST_F(CellGeomTest, AnOverrideGridWinsUntilItIsSwitchedOff) {
  rt::WinCellLayoutSet(2, 1, 0, 0);  // the default's margins
  // A screen of its own size: a copy of the default with that size.
  CellLayout active = rt::WinCellLayoutSize(60, 15, false);
  EXPECT_EQ(active, (CellLayout{60, 15, 2, 1, 0, 0}));
  EXPECT_EQ(rt::WinColsWidth(-1), (60 + 2) * 8);
  EXPECT_EQ(rt::WinRowsHeight(-1), (15 + 1) * 16);

  // Its own margins and spacing, -1 keeping a value; the default is answered unchanged.
  CellLayout d = rt::WinCellLayoutSet(-1, 3, 2, 10);
  EXPECT_EQ(d, (CellLayout{80, 24, 2, 1, 0, 0}));
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{60, 15, 2, 3, 2, 10}));
  // With margins of its own a later size keeps them; -1 keeps the columns.
  EXPECT_EQ(rt::WinCellLayoutSize(-1, 20, false), (CellLayout{60, 20, 2, 3, 2, 10}));

  // 0 rows clears the top and bottom margins and the spacing, 0 columns the left margin; the
  // default is active again.
  rt::WinCellLayoutSize(-1, 0, false);
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{60, 0, 2, 0, 0, 0}));
  EXPECT_EQ(rt::WinCellLayoutSize(0, 0, false), (CellLayout{80, 24, 2, 1, 0, 0}));
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{80, 24, 2, 1, 0, 0}));
}

TEST_F(CellGeomTest, ChoiceWindowsFitTheirRowsIntoTheWorkArea) {
  plat::WinMetrics metrics = plat::WinMetricsGet();
  metrics.workArea = plat::Rect{0, 0, 1024, 200};
  plat::WinMetricsSet(metrics);
  rt::WinCellLayoutSet(3, 2, 1, 20);

  // 10 items of 10 characters: 15 columns by 30 rows is 480 pixels, too tall twice over.
  CellLayout before = rt::WinCellLayoutFitRows(10, 10);
  EXPECT_EQ(before, (CellLayout{80, 24, 3, 2, 1, 20}));
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{60, 7, 0, 0, 0, 0}));
  // The default lost its margins and spacing on the way.
  EXPECT_EQ(rt::AppScreenSizeGet().spacing, 0);

  // Few wide items fit at once: w + w / 4 columns, 3 rows each.
  rt::WinCellLayoutSize(0, 0, false);
  rt::WinCellLayoutFitRows(40, 2);
  EXPECT_EQ(rt::WinCellLayoutGet(), (CellLayout{50, 6, 0, 0, 0, 0}));
  // An override without margins starts again from the default on its next size.
  EXPECT_EQ(rt::WinCellLayoutSize(-1, 5, false), (CellLayout{80, 5, 0, 0, 0, 0}));
}

// Fonts ----------------------------------------------------------------------------------------------

TEST_F(CellGeomTest, TheFontTableKeepsSevenFonts) {
  EXPECT_EQ(rt::WinFontTable().current, rt::kFontNone);
  for (int i = 1; i <= 8; ++i) {
    ASSERT_EQ(rt::WinFontAdd(10 + i, 5 + i, 0, P("F" + std::to_string(i))), rt::kStatusOk);
  }
  const rt::FontTable& t = rt::WinFontTable();
  EXPECT_EQ(t.current, 6);
  EXPECT_STREQ(t.entries[6].face.data(), "F7");
  EXPECT_EQ(rt::WinCellSize(), (CellSize{12, 17}));  // the seventh is in use
}

TEST_F(CellGeomTest, FontWeightsFacesAndTheMetricsCell) {
  struct Case {
    int weight;
    const char* face;
    uint16_t wantWeight;
    const char* wantFace;
  };
  const std::string face31(31, 'x');
  const std::string face32(32, 'x');
  const Case cases[] = {
      {0, "Courier New", 400, "Courier New"},
      {1, "Lucida Console", 700, "Lucida Console"},
      {600, face31.c_str(), 600, face31.c_str()},
      {0, face32.c_str(), 400, ""},
  };
  for (const Case& c : cases) {
    rt::WinCellReset();
    rt::WinFontAdd(16, 8, c.weight, P(c.face));
    const rt::FontEntry& e = rt::WinFontTable().entries[0];
    EXPECT_EQ(e.weight, c.wantWeight) << c.weight;
    EXPECT_STREQ(e.face.data(), c.wantFace) << c.weight;
  }
  // -1 takes the screen's cell; a font without a height leaves the cell to the screen.
  rt::WinCellReset();
  plat::WinMetrics metrics = plat::WinMetricsGet();
  metrics.cellWidth = 10;
  metrics.cellHeight = 20;
  plat::WinMetricsSet(metrics);
  rt::WinFontAdd(-1, 7, 0, P("A"));
  EXPECT_EQ(rt::WinFontTable().entries[0].height, 20);
  EXPECT_EQ(rt::WinCellSize(), (CellSize{7, 20}));
  rt::WinFontAdd(0, 6, 0, P("B"));
  EXPECT_EQ(rt::WinCellSize(), (CellSize{10, 20}));
}

TEST_F(CellGeomTest, ControlsGetTheSystemOrTheTableFont) {
  plat::Hwnd main = plat::CreateWindowEx(0, "STATIC", "", 0, 0, 0, 100, 100, plat::Hwnd{}, 0);
  plat::Hwnd edit = plat::CreateWindowEx(0, "EDIT", "", plat::WS_CHILD, 0, 0, 80, 16, main, 2000);
  const auto font = [&] { return static_cast<uint64_t>(plat::SendMessage(edit, plat::WM_GETFONT, 0, 0)); };

  EXPECT_EQ(rt::WinFontApply(edit, rt::kFontApplyTable), rt::kStatusOk);
  EXPECT_EQ(font(), rt::kFontTokenOemFixed);  // no font in the table yet
  EXPECT_EQ(rt::WinFontApply(edit, rt::kFontApplySystem), rt::kStatusOk);
  EXPECT_EQ(font(), rt::kFontTokenSystem);

  rt::WinFontAdd(18, 9, 1, P("Lucida Console"));
  rt::WinFontAdd(24, 24, 0, P("Courier New"));
  EXPECT_EQ(rt::WinFontApply(edit, rt::kFontApplyTable), rt::kStatusOk);
  rt::LogFont made;
  ASSERT_TRUE(rt::WinFontDescribe(font(), &made));
  // 24 / 16 = 1.5 rounds to 2: the characters are 22 pixels wide in a 24-pixel cell.
  EXPECT_EQ(made.height, 21);
  EXPECT_EQ(made.width, 22);
  EXPECT_EQ(made.weight, 400);
  EXPECT_FALSE(made.italic || made.underline || made.strikeOut);
  EXPECT_EQ(made.charset, rt::kFontDefaultCharset);
  EXPECT_EQ(made.face, "Courier New");
  ASSERT_TRUE(rt::WinFontDescribe(rt::kFontTokenEntry, &made));
  EXPECT_EQ(made.width, 8);  // a narrow cell still loses one pixel
  EXPECT_EQ(made.weight, 700);
  EXPECT_FALSE(rt::WinFontDescribe(rt::kFontTokenSystem, &made));

  uint64_t before = font();
  EXPECT_EQ(rt::WinFontApply(edit, 1), rt::kStatusDataError);
  EXPECT_EQ(font(), before);
}

}  // namespace
