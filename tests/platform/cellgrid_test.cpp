/*
 * Checks the character grid by drawing into grids of a few cells and comparing the text dump, in
 * which each row ends with a newline. A plain dump is single-byte text with frames in ASCII;
 * Dump(true) gives UTF-8 with line-drawing characters. Underlines do not show in a dump, so they
 * are read from the cells' attributes.
 */
#include "platform/cellgrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace plat;

TEST(CellGrid, TextsAreClippedAndMnemonicsMarked) {
  struct Case {
    const char* text;
    int x;
    int width;
    bool mnemonics;
    const char* row;       // the row after drawing
    int underlinedColumn;  // -1: none
  };
  const Case cases[] = {
      {"Hola", 1, -1, false, " Hola   ", -1},
      {"Hola mundo", 2, -1, false, "  Hola m", -1},  // the grid's edge
      {"Hola", 0, 2, false, "Ho      ", -1},         // the given width
      {"&Grabar", 0, -1, true, "Grabar  ", 0},
      {"Sa&lir", 1, -1, true, " Salir  ", 3},
      {"A&&B", 0, -1, true, "A&B     ", -1},
      {"A&&B", 0, -1, false, "A&&B    ", -1},
      {"\tx\x01", 0, -1, false, " x      ", -1},  // control characters show as blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CellGrid g(8, 1);
    g.Text(c.x, 0, c.text, Pair::kWindow, 0, c.width, c.mnemonics);
    EXPECT_EQ(g.Dump(), std::string(c.row) + "\n");
    // Each cell is checked, so -1 demands that none is underlined. For "Sa&lir" at x 1 the
    // ampersand takes no cell and the l lands in column 3.
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ((g.At(x, 0).attrs & kAttrUnderline) != 0, x == c.underlinedColumn) << x;
    }
  }
}

TEST(CellGrid, ClipAndBoxesStayInside) {
  CellGrid g(6, 4);
  // The right and bottom edges are exclusive: this leaves columns 1 to 4 of rows 1 and 2.
  g.SetClip(CellRect{1, 1, 5, 3});
  g.Fill(CellRect{0, 0, 6, 4}, Cell{'x', Glyph::kNone, Pair::kWindow, 0});
  EXPECT_EQ(g.Dump(), "      \n xxxx \n xxxx \n      \n");
  g.SetClip(CellRect{-5, -5, 50, 50});  // held to the grid
  EXPECT_EQ(g.Clip(), (CellRect{0, 0, 6, 4}));
  g.Box(CellRect{0, 0, 6, 4}, Pair::kFrame);
  EXPECT_EQ(g.Dump(), "+----+\n|xxxx|\n|xxxx|\n+----+\n");
  // The corner character takes three bytes in UTF-8.
  EXPECT_EQ(g.Dump(true).substr(0, 3), "\u250C");
}

TEST(CellGrid, DumpConvertsWindows1252ToUtf8OnRequest) {
  CellGrid g(3, 1);
  g.Text(0, 0, "\xF1\x80\x81", Pair::kWindow);  // n tilde, euro sign, an undefined byte
  EXPECT_EQ(g.Dump(), "\xF1\x80\x81\n");
  EXPECT_EQ(g.Dump(true), "\u00F1\u20AC\u0081\n");
}

TEST(CellGrid, MnemonicsOfTexts) {
  EXPECT_EQ(MnemonicOf("&Fichero"), 'F');
  EXPECT_EQ(MnemonicOf("Sa&lir"), 'L');
  EXPECT_EQ(MnemonicOf("A&&B"), 0);
  EXPECT_EQ(MnemonicOf("&\xF1u"), 0xD1);  // an accented letter, upper-cased in Windows-1252
  // The single ampersand is not counted and the doubled one counts once: S, a, &, l, i, r.
  EXPECT_EQ(MnemonicTextLength("&Sa&&lir"), 6);
}

}  // namespace
