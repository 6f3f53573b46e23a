// The grid of character cells that both front ends show: each cell a Windows-1252 character or
// a line-drawing glyph, a colour pair of the theme and attributes, plus the cursor. The renderer
// draws the window tree into it; the headless front end dumps it as text, the terminal front end
// writes the cells that changed since its last flush.
// Owns nothing beyond each grid's own cells.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

namespace plat {

// Line drawing and a few symbols, drawn with the terminal's own characters (UTF-8 or its
// alternate character set) and an ASCII stand-in where those are missing.
enum class Glyph : uint8_t {
  kNone = 0,  // the cell's character
  kHLine,
  kVLine,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kTeeLeft,   // ├
  kTeeRight,  // ┤
  kBlock,     // a filled cell (progress, scroll thumb)
  kShade,     // a scroll-bar track
  kArrowUp,
  kArrowDown,
  kArrowLeft,
  kArrowRight,
  kCheck,
};

// The theme's colour pairs; the front end maps them to colours (or to attributes on a
// monochrome terminal).
enum class Pair : uint8_t {
  kDesktop = 0,
  kWindow,
  kFrame,
  kFrameActive,
  kCaption,
  kCaptionActive,
  kMenu,
  kMenuSelected,
  kField,
  kFieldFocus,
  kButton,
  kButtonFocus,
  kSelection,
  kHeader,
  kDisabled,
  kScroll,
  kMsgBox,
  kPainted,  // areas and texts a window's owner painted
  kCount,
};

inline constexpr uint8_t kAttrBold = 1;
inline constexpr uint8_t kAttrUnderline = 2;  // a menu or button mnemonic
inline constexpr uint8_t kAttrReverse = 4;
inline constexpr uint8_t kAttrDim = 8;

struct Cell {
  unsigned char ch = ' ';
  Glyph glyph = Glyph::kNone;
  Pair pair = Pair::kDesktop;
  uint8_t attrs = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of cells: columns left..right-1, rows top..bottom-1.
struct CellRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(CellRect, CellRect) = default;
};

CellRect Intersect(CellRect a, CellRect b);

class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y * columns_ + x)]; }

  // Drawing is clipped to the clip rectangle (the whole grid unless set).
  void SetClip(CellRect clip);
  CellRect Clip() const { return clip_; }
  void Put(int x, int y, Cell cell);
  void Fill(CellRect r, Cell cell);
  // A Windows-1252 text from (x, y) on one row, at most width cells (-1: to the clip edge); '&'
  // marks the next character as a mnemonic when mnemonics is set ("&&" is one '&').
  void Text(int x, int y, std::string_view text, Pair pair, uint8_t attrs = 0, int width = -1,
            bool mnemonics = false);
  void Box(CellRect r, Pair pair, uint8_t attrs = 0);  // a single-line frame on the edge cells
  void HLine(int x, int y, int width, Pair pair);

  Point cursor{-1, -1};  // cell of the text cursor; off the grid when hidden

  // The grid as text: one line per row, trailing blanks kept so every line has the grid's
  // width; glyphs as their ASCII stand-ins, or as UTF-8 line characters when utf8 is set, and
  // characters converted to UTF-8.
  std::string Dump(bool utf8 = false) const;

 private:
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
  CellRect clip_;
};

// The ASCII stand-in and the UTF-8 form of a glyph.
char GlyphAscii(Glyph g);
std::string_view GlyphUtf8(Glyph g);

// The visible length of a text with mnemonic marks ('&' dropped, "&&" one character).
int MnemonicTextLength(std::string_view text);
// The mnemonic letter of a text (upper-cased), 0 when it has none.
unsigned char MnemonicOf(std::string_view text);

}  // namespace plat
