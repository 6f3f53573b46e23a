// Character-cell geometry and fonts. Nothing is cached: every position is computed from the
// active layout and the cell size of the moment, so a change of layout or font takes effect on
// the next control created. Owns the override layout, the default's bottom margin and the
// font table.
#include "runtime/screens/cellgeom.h"

#include <algorithm>
#include <cstring>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/number.h"

namespace rt {

namespace {

AppScreenSize gScreenSize{80, 24, 0, 0, 0};
// The override starts all zero (off).
CellLayout gOverride{};
// The start-up screen size has no bottom margin of its own, so the default keeps it here.
uint16_t gDefaultBottom = 0;
FontTable gFonts{{}, kFontNone};

// Layouts ---------------------------------------------------------------------------------------

CellLayout _defaultGet() {
  AppScreenSize s = AppScreenSizeGet();
  return CellLayout{s.columns, s.rows, s.leftMargin, s.topMargin, gDefaultBottom, s.spacing};
}

void _defaultPut(const CellLayout& l) {
  AppSetScreenSize(l.columns, l.rows, l.leftMargin, l.topMargin, l.spacing);
  gDefaultBottom = l.bottomMargin;
}

}  // namespace

void AppSetScreenSize(uint16_t columns, uint16_t rows, uint16_t leftMargin, uint16_t topMargin,
                      uint16_t spacing) {
  gScreenSize = AppScreenSize{columns, rows, leftMargin, topMargin, spacing};
}

AppScreenSize AppScreenSizeGet() { return gScreenSize; }

namespace {

bool _overrideActive() { return gOverride.columns != 0; }

CellLayout _active() { return _overrideActive() ? gOverride : _defaultGet(); }

void _activePut(const CellLayout& l) {
  if (_overrideActive()) {
    gOverride = l;
  } else {
    _defaultPut(l);
  }
}

// -1 keeps the old value; anything else is stored as its low 16 bits.
uint16_t _keepOr(int32_t value, uint16_t old) {
  return value == kCellKeep ? old : static_cast<uint16_t>(value);
}

// Pixels of n rows: only rows are spaced, and the spacing rounds half away from zero.
int32_t _rowPixels(int64_t n, const CellLayout& l, int32_t cellHeight) {
  return static_cast<int32_t>(NumDivRound(n * cellHeight * (100 + int64_t{l.spacing}), 100));
}

// Fonts -----------------------------------------------------------------------------------------

CellSize _metricsCell() {
  plat::TextMetrics tm = plat::GetScreenTextMetrics();
  // A screen without a font answers no height; there is then no cell to derive.
  if (tm.height <= 0 && tm.aveCharWidth <= 0) return CellSize{0, 0};
  return CellSize{tm.aveCharWidth + 1, tm.height + 3};
}

LogFont _fontFromEntry(const FontEntry& e) {
  int32_t narrower = std::max<int32_t>(static_cast<int32_t>(NumDivRound(e.width, 16)), 1);
  return LogFont{e.height - 3, e.width - narrower, e.weight, false, false, false, kFontDefaultCharset,
                 std::string(e.face.data())};
}

}  // namespace

CellLayout WinCellLayoutGet() { return _active(); }

CellLayout WinCellLayoutSize(int32_t columns, int32_t rows, bool isDefault) {
  if (isDefault) {
    CellLayout d = _defaultGet();
    d.columns = _keepOr(columns, d.columns);
    d.rows = _keepOr(rows, d.rows);
    _defaultPut(d);
    return _active();
  }
  // An override without margins or spacing of its own starts again from the default, even
  // when it already held a size: only the margins mark it as set up.
  if (gOverride.leftMargin == 0 && gOverride.topMargin == 0 && gOverride.spacing == 0) {
    gOverride = _defaultGet();
  }
  if (columns != kCellKeep) {
    gOverride.columns = static_cast<uint16_t>(columns);
    if (gOverride.columns == 0) gOverride.leftMargin = 0;
  }
  if (rows != kCellKeep) {
    gOverride.rows = static_cast<uint16_t>(rows);
    if (gOverride.rows == 0) {
      gOverride.topMargin = 0;
      gOverride.bottomMargin = 0;
      gOverride.spacing = 0;
    }
  }
  return _active();
}

CellLayout WinCellLayoutSet(int32_t leftMargin, int32_t topMargin, int32_t bottomMargin,
                            int32_t spacing) {
  CellLayout l = _active();
  l.leftMargin = _keepOr(leftMargin, l.leftMargin);
  l.topMargin = _keepOr(topMargin, l.topMargin);
  l.bottomMargin = _keepOr(bottomMargin, l.bottomMargin);
  l.spacing = _keepOr(spacing, l.spacing);
  _activePut(l);
  return _defaultGet();
}

CellLayout WinCellLayoutFitRows(uint16_t itemWidth, uint16_t count) {
  CellLayout before = _active();
  CellLayout l = before;
  l.leftMargin = l.topMargin = l.bottomMargin = l.spacing = 0;
  _activePut(l);

  uint32_t w = std::max<uint32_t>(itemWidth, 12);
  uint32_t columns = w + w / 4;
  uint32_t rows = 3u * count;
  int32_t workHeight = plat::GetWorkArea().Height();
  int32_t cellHeight = WinCellSize().height;
  // Halving ends at 0 rows (0 pixels), so the loop always ends.
  while (_rowPixels(rows, l, cellHeight) > workHeight) {
    columns = std::min<uint32_t>(columns * 2, 0xFFFF);
    rows /= 2;
  }
  gOverride = CellLayout{static_cast<uint16_t>(columns), static_cast<uint16_t>(rows), 0, 0, 0, 0};
  return before;
}

CellLayoutSaved WinCellLayoutSave() { return CellLayoutSaved{gOverride, _defaultGet()}; }

void WinCellLayoutRestore(const CellLayoutSaved& saved) {
  gOverride = saved.override;
  _defaultPut(saved.defaults);
}

// Cells to pixels ---------------------------------------------------------------------------------

CellSize WinCellSize() {
  if (gFonts.current != kFontNone && gFonts.entries[gFonts.current].height != 0) {
    const FontEntry& e = gFonts.entries[gFonts.current];
    return CellSize{e.width, e.height};
  }
  return _metricsCell();
}

int32_t WinColX(int32_t n) {
  CellLayout l = _active();
  int32_t cw = WinCellSize().width;
  if (n == kCellKeep) return l.columns * cw + 1;
  return (n + l.leftMargin - 1) * cw + 1;
}

int32_t WinColXFromRight(int32_t n) {
  int32_t columns = _active().columns;
  return WinColX(columns - std::min(n, columns));
}

int32_t WinColsWidth(int32_t n) {
  int32_t cw = WinCellSize().width;
  if (n == kCellKeep) {
    CellLayout l = _active();
    return (l.columns + l.leftMargin) * cw;
  }
  return n * cw;
}

int32_t WinRowY(int32_t n) {
  CellLayout l = _active();
  int32_t ch = WinCellSize().height;
  if (n == kCellKeep) return _rowPixels(l.rows, l, ch) + 1;
  return _rowPixels(int64_t{n} + l.topMargin - 1, l, ch) + 1;
}

int32_t WinRowYFromBottom(int32_t n) {
  CellLayout l = _active();
  return WinRowY(l.rows + l.bottomMargin - n);
}

int32_t WinRowsHeight(int32_t n) {
  CellLayout l = _active();
  int32_t ch = WinCellSize().height;
  if (n == kCellKeep) return _rowPixels(int64_t{l.rows} + l.topMargin + l.bottomMargin, l, ch);
  return _rowPixels(n, l, ch);
}

plat::Size WinCellsSize(int32_t columns, int32_t rows) {
  CellLayout l = _active();
  CellSize cell = WinCellSize();
  if (columns == kCellKeep) columns = l.columns;
  if (rows == kCellKeep) rows = l.rows;
  int32_t width = columns == 0 ? 0 : (columns + l.leftMargin) * cell.width;
  int32_t height =
      rows == 0 ? 0 : _rowPixels(int64_t{rows} + l.topMargin + l.bottomMargin, l, cell.height);
  return plat::Size{width, height};
}

// Fonts -------------------------------------------------------------------------------------------

Status WinFontAdd(int32_t height, int32_t width, int32_t weight, StrPair face) {
  uint16_t next = gFonts.current == kFontNone ? 0 : static_cast<uint16_t>(gFonts.current + 1);
  if (next >= kFontTableSize) return kStatusOk;  // the table is full: the font is dropped
  CellSize metrics = (height == kCellKeep || width == kCellKeep) ? _metricsCell() : CellSize{0, 0};
  FontEntry e{};
  e.height = static_cast<uint16_t>(height == kCellKeep ? metrics.height : height);
  e.width = static_cast<uint16_t>(width == kCellKeep ? metrics.width : width);
  e.weight = weight == 0 ? kFontWeightNormal
                         : weight == 1 ? kFontWeightBold : static_cast<uint16_t>(weight);
  std::string_view name = StrView(face);
  if (name.size() < kFontFaceSize) std::memcpy(e.face.data(), name.data(), name.size());
  gFonts.entries[next] = e;
  gFonts.current = next;
  return kStatusOk;
}

const FontTable& WinFontTable() { return gFonts; }

Status WinFontApply(plat::Hwnd control, uint16_t mode) {
  uint64_t font = 0;
  if (mode == kFontApplySystem) {
    font = kFontTokenSystem;
  } else if (mode == kFontApplyTable) {
    font = gFonts.current == kFontNone ? kFontTokenOemFixed : kFontTokenEntry + gFonts.current;
  } else {
    return kStatusDataError;
  }
  plat::SendMessage(control, plat::WM_SETFONT, font, 1);
  return kStatusOk;
}

bool WinFontDescribe(uint64_t token, LogFont* out) {
  if (token < kFontTokenEntry || gFonts.current == kFontNone) return false;
  uint64_t index = token - kFontTokenEntry;
  if (index > gFonts.current) return false;
  if (out != nullptr) *out = _fontFromEntry(gFonts.entries[index]);
  return true;
}

void WinCellReset() {
  gOverride = CellLayout{};
  gDefaultBottom = 0;
  gFonts = FontTable{{}, kFontNone};
}

}  // namespace rt
