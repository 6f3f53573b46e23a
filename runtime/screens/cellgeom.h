// Character-cell geometry and fonts: the grid every screen is laid out on (a default layout and
// an override that wins while its column count is non-zero), cell-to-pixel conversions from the
// current cell size, and the table of up to 7 fonts whose current entry sizes the cell.
// Owns the override layout, the default's bottom margin and the font table; the rest of the
// default layout is the start-up screen size (AppSetScreenSize / AppScreenSizeGet).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Layouts -------------------------------------------------------------------------------------

struct CellLayout {
  uint16_t columns;       // grid width in cells
  uint16_t rows;          // grid height in cells
  uint16_t leftMargin;    // cells left of column 1
  uint16_t topMargin;     // rows above row 1
  uint16_t bottomMargin;  // rows below the last row
  uint16_t spacing;       // extra height of each row, in percent of the cell height
  friend bool operator==(const CellLayout&, const CellLayout&) = default;
};

// Pixels of one cell.
struct CellSize {
  int32_t width;
  int32_t height;
  friend bool operator==(const CellSize&, const CellSize&) = default;
};

// The default character grid of windows, as the program sets it at start-up.
struct AppScreenSize {
  uint16_t columns;
  uint16_t rows;
  uint16_t leftMargin;
  uint16_t topMargin;
  uint16_t spacing;  // line spacing in percent; 0 for the font's own
};
void AppSetScreenSize(uint16_t columns, uint16_t rows, uint16_t leftMargin, uint16_t topMargin,
                      uint16_t spacing);
AppScreenSize AppScreenSizeGet();

// Arguments of -1 keep a value (or mean "all", "the edge"), as each function says.
inline constexpr int32_t kCellKeep = -1;

// Copy of the active layout: the override while its columns are non-zero, else the default.
CellLayout WinCellLayoutGet();
// With isDefault: the default's columns and rows become the two values (-1 keeps one). Without:
// when the override's left and top margins and spacing are all 0 it first becomes a copy of
// the default; then columns and rows (unless -1) go to the override; 0 columns also zeroes its
// left margin, 0 rows its top and bottom margins and spacing (0 columns switches it off).
// Answers the active layout.
CellLayout WinCellLayoutSize(int32_t columns, int32_t rows, bool isDefault);
// Margins and spacing of the active layout (-1 keeps one). Answers a copy of the default.
CellLayout WinCellLayoutSet(int32_t leftMargin, int32_t topMargin, int32_t bottomMargin,
                            int32_t spacing);
// Sizes the override for a choice window of count items of itemWidth characters: no margins or
// spacing, columns w + w/4 (w at least 12), rows 3 per item, and while those rows are taller
// than the work area the columns double and the rows halve. Answers the layout active before.
CellLayout WinCellLayoutFitRows(uint16_t itemWidth, uint16_t count);

// The override and the default together, so that a window that sizes the override for itself
// (a choice window) puts both back exactly afterwards, margins and spacing included.
struct CellLayoutSaved {
  CellLayout override;
  CellLayout defaults;
};
CellLayoutSaved WinCellLayoutSave();
void WinCellLayoutRestore(const CellLayoutSaved& saved);

// Cells to pixels ----------------------------------------------------------------------------

// The current font entry's size when it has a height; else the screen's text metrics (average
// width + 1, height + 3); 0 by 0 when those cannot be read.
CellSize WinCellSize();
// Left pixel of column n (1-based, after the left margin); -1: the right edge of the grid.
int32_t WinColX(int32_t n);
int32_t WinColXFromRight(int32_t n);  // WinColX of column (columns - min(n, columns))
int32_t WinColsWidth(int32_t n);      // n cells; -1: the columns and the left margin
// Top pixel of row n (1-based, after the top margin); -1: below the last row.
int32_t WinRowY(int32_t n);
int32_t WinRowYFromBottom(int32_t n);  // WinRowY of (rows + bottom margin - n)
int32_t WinRowsHeight(int32_t n);      // n rows with spacing; -1: rows and both margins
// Pixel size of a grid of columns by rows (-1 each: the layout's), margins included; a side of
// 0 cells is 0 pixels.
plat::Size WinCellsSize(int32_t columns, int32_t rows);

// Fonts --------------------------------------------------------------------------------------

inline constexpr uint16_t kFontTableSize = 7;
inline constexpr uint16_t kFontFaceSize = 32;  // with the NUL
inline constexpr uint16_t kFontNone = 0xFFFF;  // the table's current index while it is empty
inline constexpr uint16_t kFontWeightNormal = 400;
inline constexpr uint16_t kFontWeightBold = 700;

struct FontEntry {
  uint16_t height;  // cell height in pixels
  uint16_t width;   // cell width in pixels
  uint16_t weight;
  std::array<char, kFontFaceSize> face;  // NUL-terminated
};

struct FontTable {
  std::array<FontEntry, kFontTableSize> entries;
  uint16_t current;  // the last entry added; kFontNone while empty
};

// Adds a font and makes it current; height or width -1 takes the text-metrics cell, weight 0
// is normal and 1 bold (others as given), a face of 32 characters or more is left empty. An
// eighth font is ignored (the seventh stays current). Answers 0.
Status WinFontAdd(int32_t height, int32_t width, int32_t weight, StrPair face);
const FontTable& WinFontTable();

// WinFontApply modes.
inline constexpr uint16_t kFontApplySystem = 0;
inline constexpr uint16_t kFontApplyTable = 2;

// Font tokens a control receives with WM_SETFONT: the two stock fonts, and one made font per
// table entry (kFontTokenEntry + entry index), made once and kept.
inline constexpr uint64_t kFontTokenOemFixed = 10;
inline constexpr uint64_t kFontTokenSystem = 13;
inline constexpr uint64_t kFontTokenEntry = 0x10000;

// Mode 0: the system font; mode 2: the current entry's font, or the OEM fixed font while the
// table is empty; sent with WM_SETFONT (redraw). Another mode sets nothing and answers 163.
Status WinFontApply(plat::Hwnd control, uint16_t mode);

// A made font as the front end draws it.
inline constexpr uint8_t kFontDefaultCharset = 1;
struct LogFont {
  int32_t height;  // character height: the entry height - 3
  int32_t width;   // average width: the entry width - max(width / 16 rounded, 1)
  int32_t weight;
  bool italic;
  bool underline;
  bool strikeOut;
  uint8_t charset;
  std::string face;
};
// The font behind a token of kFontTokenEntry + n; false for any other token.
bool WinFontDescribe(uint64_t token, LogFont* out);

// Start-up and tests: the override off, the default's bottom margin 0, the font table empty.
void WinCellReset();

}  // namespace rt
