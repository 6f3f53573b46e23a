// Line grids and the line editor. A grid is a block of fixed-width rows (one cell per column, type
// A padding) shown in a list-view slot; the row editor puts the screen's line fields as edit
// controls over the current row and moves values between them and the row. The grids form a
// stack of four: the last one created is the current grid. Owns that table and the column-list
// texts of each grid.
#include "runtime/screens/lingrid.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/err.h"
#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/parm.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/fmtfield.h"
#include "runtime/data/datafile.h"
#include "runtime/data/dict.h"
#include "runtime/data/recbuf.h"
#include "runtime/data/relation.h"
#include "runtime/data/scan.h"
#include "runtime/data/sqlrec.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/controls.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/gridwin.h"
#include "runtime/screens/mant.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// The grid of a window that has none: never kGridCurrent, which would pick another window's grid.
constexpr int16_t kNoWindowGrid = -2;
// GridScreenMode switches on the position of a name in this list: ALONE is 1, DOCUMENT 2 and
// NAVIGATION 3. Reordering the names would change the modes silently.
constexpr char kModeNames[] = "ALONE,DOCUMENT,NAVIGATION";
// Added to the list view's width when the grid can hold more rows than it shows, so that a scroll
// bar does not cover the last column.
constexpr int32_t kScrollBarPixels = 24;
constexpr uint16_t kDefaultShownRows = 10;
// Fills a number cell whose column cannot show the number whole.
constexpr char kGridOverflowMark = '*';
// The answer to an event when the grid has no action function. It is not zero, so the close helper
// in GridWndProc reads it as a request to close as long as it lies below kStatusCancelled.
constexpr Status kMissingCallback = 8;
// Virtual key codes of the function keys are consecutive, so F5 is F1 + 4 and F11 is F1 + 10.
constexpr uint32_t kVkF5 = plat::VK_F1 + 4, kVkF8 = plat::VK_F1 + 7, kVkF9 = plat::VK_F1 + 8, kVkF11 = plat::VK_F1 + 10;
constexpr uint16_t kReadNext = 16;       // GridRowRead: mode + 16 is the move
// Positions in the verb list given in keys.h, counted from 1: NEW is 1, SVE 8 and INS 9.
// MovsLinsLeaveLine picks between these two and derives the save's flags from the choice.
constexpr KeyCode kVerbSve = 8;
constexpr KeyCode kVerbIns = 9;

// The stack of grids. A slot is live while its lines pointer is set; slots below count may be
// holes left by GridPop, but the top one is live. The arrays run in parallel, so one number picks
// a grid's record and its texts.
struct GridTable {
  std::array<GridRecord, kGridSlots> slots{};
  std::array<std::string, kGridSlots> columnLists;   // the column list each grid was built with
  std::array<std::string, kGridSlots> titles;
  int16_t count = 0;
};
GridTable gGrids;

// Copies the text out of a pair, so the result outlives the temporary storage the pair may point
// to. A status pair becomes an empty string, which callers treat as no text.
std::string _str(StrPair p) { return StrIsStatus(p) ? std::string() : std::string(StrView(p)); }
// The copy is made before the temporary stack goes back to its mark; the other order would read
// text already given back.
std::string _trim(StrPair p) {
  const uint16_t m = TmpMark(kTmpCurrent);
  std::string s = _str(StrTrim(p, kTrimBoth));
  TmpMark(m);
  return s;
}

// Turns kGridCurrent into a real slot number: with three grids it is 2, with none it is -1, which
// _grid refuses. Code that indexes the tables directly needs this step first.
int16_t _number(int16_t n) { return n == kGridCurrent ? static_cast<int16_t>(gGrids.count - 1) : n; }

// The gate for grid numbers: null when the number is out of range or its slot has been freed. The
// pointer goes into the fixed slot array, so its address stays good, but freeing the slot resets
// what it points to.
GridRecord* _grid(int16_t n) {
  n = _number(n);
  if (n < 0 || n >= gGrids.count) return nullptr;
  GridRecord& g = gGrids.slots[static_cast<size_t>(n)];
  return g.lines != nullptr ? &g : nullptr;
}

// Copies the current row and the row count to the system variables that expressions read. Code
// that changes either number calls this afterwards, or expressions would see the old row.
void _mirror(const GridRecord& g) {
  VarSysSet(kSysLNum, static_cast<int16_t>(g.currentRow));
  VarSysSet(kSysLLst, static_cast<int16_t>(g.rowCount));
}

// Rows count from 1: with a row width of 40, row 3 starts at byte 80. Nothing is checked here, so
// the caller must keep row between 1 and maxRows.
char* _rowAt(GridRecord& g, uint16_t row) { return g.lines + static_cast<size_t>(row - 1) * g.rowWidth; }

// The cell at its full width, padding included. Key comparisons and record writes depend on that
// padding.
std::string _cell(GridRecord& g, uint16_t row, uint16_t column) {
  return std::string(_rowAt(g, row) + g.columnOffsets[column - 1], g.columnWidths[column - 1]);
}

// The grid of the current window record; null when it has none.
int16_t _windowGrid() {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr || w->gridSlot == kGridNone) return kNoWindowGrid;
  // A window record can still name a grid that has been freed, so the slot is tested before its
  // number is given out.
  return _grid(static_cast<int16_t>(w->gridSlot)) != nullptr ? static_cast<int16_t>(w->gridSlot) : kNoWindowGrid;
}

std::string _param(uint16_t n, int16_t item) {
  const uint16_t m = TmpMark(kTmpCurrent);
  std::string s = _str(ScreenParamExpand(n, item));
  TmpMark(m);
  return s;
}

// Items count from 1. The scope releases the temporaries of the split once the item has been
// copied.
std::string _item(const std::string& list, uint16_t n) {
  TmpScope scope;
  return _str(StrListItem(StrPairOf(list), ',', n));
}

// An empty list counts as no items here, without asking StrListCount, since GridSlot reserves one
// column per item.
uint16_t _itemCount(const std::string& list) {
  return list.empty() ? 0 : StrListCount(StrPairOf(list), ',');
}

// The digits 1 to 9 are number types too; the digit is the count of decimals, as _shownWhole uses
// it. Type L counts as a number for placing the edit, while _cellShown treats it as text.
bool _numericType(char type) { return type == 'N' || type == 'L' || (type >= '1' && type <= '9'); }

// A blank statement succeeds without reaching the expression engine, so optional parameter items
// can be passed here unchecked.
Status _exec(const std::string& statement) {
  if (_trim(StrPairOf(statement)).empty()) return kStatusOk;
  return ExpExecStmt(StrPairOf(statement));
}

// The low three bits of the record state, compared with kMantLines before a line is inserted or
// deleted. Without a window it is 0.
uint8_t _windowState() {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  return w == nullptr ? 0 : static_cast<uint8_t>(w->recordState & 7);
}

// Column table ----------------------------------------------------------------------------------

struct ColumnDef {
  // In characters, which is also the cell's size in bytes within a row.
  uint16_t width;
  uint16_t field;        // of the current data file
  uint16_t screenField;  // a line field
  char type;
};

// The column of a column-list item: a screen field, a data-field reference, or an expression
// whose value's length is the width.
ColumnDef _listColumn(const std::string& item, uint8_t file) {
  // A blank item still takes a column, one character wide, so the later items keep their positions
  // in the list.
  ColumnDef c{1, 0, 0, 'A'};
  const std::string name = _trim(StrPairOf(item));
  if (name.empty()) return c;
  // Screen fields are tried first, so a name that is both a screen field and a data field takes
  // the screen field's width and type. The column does not become a line field: screenField stays
  // 0 and no edit is put over it.
  if (const uint16_t f = ScreenFieldFind(StrPairOf(name)); f != 0) {
    const ScreenFieldDef def = ScreenFieldAt(f);
    c.width = std::max<uint16_t>(def.displayWidth, 1);
    c.type = def.type;
    // The field number is kept only for the grid's own file, because MovsLinsRowWrite writes a
    // column back into that file by this number. A field of another file is shown but not written
    // back that way.
    if (def.file != 0 && def.file == file) c.field = def.field;
    return c;
  }
  TmpScope scope;
  const bool reference = name.find('{') != std::string::npos || (file != 0 && DictFieldByName(file, StrPairOf(name)) != 0);
  if (reference) {
    const DataFieldDescriptor d = DictParseFieldRef(StrPairOf(name));
    if (d.status == kStatusOk) {
      c.width = std::max<uint16_t>(d.length, 1);
      c.type = d.type;
      if (d.file == file) c.field = d.field;
      return c;
    }
  }
  // The expression is evaluated once now, just to measure it: a value of 12 characters gives a
  // column of 12 for the grid's whole life, and later longer values are cut by GridCellSet. A
  // value that fails leaves the width at 1.
  StrPair v = ExpEvalStr(StrPairOf(item));
  if (!StrIsStatus(v)) c.width = std::max<uint16_t>(v.len, 1);
  return c;
}

// Appends a column at the present end of the row and lengthens the row: widths 5, 10 and 3 give
// offsets 0, 5 and 15 and a row width of 18. A failure is returned and also kept in g.status.
Status _columnAdd(GridRecord& g, const ColumnDef& c) {
  if (g.columnsAdded >= g.columnsReserved || g.columnsAdded >= kGridMaxColumns) {
    g.status = kStatusDataOutBound;
    return g.status;
  }
  const uint16_t i = g.columnsAdded++;
  g.columnOffsets[i] = g.rowWidth;
  g.columnWidths[i] = c.width;
  g.columnFields[i] = c.field;
  g.columnScreenFields[i] = c.screenField;
  g.columnTypes[i] = c.type == 0 ? 'A' : c.type;
  g.rowWidth = static_cast<uint16_t>(g.rowWidth + c.width);
  g.columnCount = g.columnsAdded;
  // The buffer comes with the last column: only then is the row width known.
  if (g.columnsAdded == g.columnsReserved) {
    const uint32_t size = static_cast<uint32_t>(g.maxRows) * std::max<uint16_t>(g.rowWidth, 1);
    g.lines = static_cast<char*>(MemAlloc(kModScreens, size));
    if (g.lines == nullptr) {
      g.status = kStatusMemoryAllocError;
      return g.status;
    }
    // Blank is the empty state of a cell, not zero: the padding, the test for blank rows and the
    // display of numbers all look for spaces.
    std::memset(g.lines, ' ', size);
  }
  return kStatusOk;
}

// Rows shown for a screen grid: the rows between the first line field and the first field after
// the line fields (or the bottom of the layout).
uint16_t _screenRowsShown(const ScreenRecord& s) {
  // Without line fields there is no layout to measure, so a fixed number of rows is shown.
  if (s.firstLineField == 0) return kDefaultShownRows;
  const uint16_t first = s.fields[s.firstLineField - 1].row;
  int32_t next = WinCellLayoutGet().rows + 1;
  for (uint16_t n = static_cast<uint16_t>(s.lastLineField + 1); n <= s.fieldCount; ++n) {
    // A hidden field takes no space on the screen, so it does not end the block of lines; the
    // search goes on to the next field.
    if (s.fields[n - 1].editOrder == kScreenEditHidden) continue;
    next = s.fields[n - 1].row;
    break;
  }
  const int32_t cell = std::max(1, WinCellSize().height);
  // With rows one cell apart, a first line field on row 6 and the next visible field on row 16
  // give 10 rows. The result is held at 1 or more below.
  const int32_t rows = (WinRowY(next) - WinRowY(first)) / cell;
  return static_cast<uint16_t>(std::max(1, rows));
}

// Frees what the slot owns, then lowers the count past freed slots at the top. A slot freed below
// a live one stays as a hole, because moving the others would change the numbers that window
// records hold.
void _slotFree(int16_t n) {
  GridRecord& g = gGrids.slots[static_cast<size_t>(n)];
  if (g.listView >= 0) ListViewDestroy(g.listView);
  // The grid may be freed while its window is already being destroyed; destroying it a second time
  // from there is avoided. A window the grid did not create is left alone.
  if (g.ownWindow && plat::IsWindow(g.window) && !plat::IsWindowDestroying(g.window)) WinDestroy(g.window);
  if (g.lines != nullptr) MemFree(kModScreens, g.lines);
  g = GridRecord{};
  // Zero is a valid list-view slot, so an empty record must say -1, or a later free would destroy
  // the list view of another grid.
  g.listView = -1;
  gGrids.columnLists[static_cast<size_t>(n)].clear();
  gGrids.titles[static_cast<size_t>(n)].clear();
  while (gGrids.count > 0 && gGrids.slots[static_cast<size_t>(gGrids.count - 1)].lines == nullptr) --gGrids.count;
}

// Row shifts ------------------------------------------------------------------------------------

// d = +1 inserts a blank row at the current row, -1 removes it. A full grid takes no insert
// unless it is a NAVIGATION window onto the file, whose last row shown only leaves the view.
Status _shift(GridRecord& g, int16_t d, bool dropLast) {
  // On a full grid whose last row may drop, this comes to maxRows + 1, which is why the limit
  // below is one past the size. Deleting from an empty grid gives -1 and is refused.
  const int32_t after = static_cast<int32_t>(g.rowCount) + d;
  if (g.lines == nullptr || d == 0 || after < 0 || after > g.maxRows + 1) return kStatusDataError;
  if (d > 0 && g.rowCount >= g.maxRows && !dropLast) {
    ErrIncidentNote(kStatusDataOutBound, StrFromText("Maximo de lineas alcanzado"), false);
    return kStatusDataOutBound;
  }
  // Row 0 means no row has been chosen yet, and the shift then works at row 1.
  const uint16_t row = std::max<uint16_t>(g.currentRow, 1);
  if (row > g.maxRows) return kStatusDataError;
  const size_t width = g.rowWidth;
  char* at = _rowAt(g, row);
  // The bytes of the rows under the current one: with 10 rows of width 20 and the current row at
  // 4, 6 rows or 120 bytes. An insert moves just that much, so row 10 falls off the end and
  // nothing is written past the buffer.
  const size_t below = static_cast<size_t>(g.maxRows - row) * width;
  if (d > 0) {
    std::memmove(at + width, at, below);
    std::memset(at, ' ', width);
  } else {
    std::memmove(at, at + width, below);
    // After the rows move up, the last one would still hold a copy of its old text, so it is
    // blanked.
    std::memset(_rowAt(g, g.maxRows), ' ', width);
  }
  // When a full grid drops its last row the count stays at maxRows.
  if (after <= g.maxRows) g.rowCount = static_cast<uint16_t>(after);
  g.flags |= kGridRedraw | kGridChanged;
  _mirror(g);
  return kStatusOk;
}

// Runs a LNINS$/LNDEL$ text: 1 from the condition runs change, then item 2.
template <typename Change>
Status _conditioned(StrPair text, Change change) {
  const std::string t = _str(text);
  const std::string condition = _item(t, 1);
  const Status c = ExpEvalCond(StrPairOf(condition));
  // A condition that is false or fails comes back unchanged: nothing has been shifted and item 2
  // does not run. Callers must tell this answer from a failed shift themselves.
  if (c != kStatusTrue) return c;
  Status s = change();
  if (s != kStatusOk) return s;
  return _exec(_item(t, 2));
}

}  // namespace

// Grid table ---------------------------------------------------------------------------------

uint8_t GridScreenMode() {
  const std::string mode = _trim(ScreenParam(kParmMode, 0));
  // A screen without a mode gets DOCUMENT, and so does a name that is not in the list, through the
  // default of the switch.
  if (mode.empty()) return kGridModeDocument;
  uint16_t at = 0;
  {
    TmpScope scope;
    at = StrListFind(StrFromText(kModeNames), StrCase(StrPairOf(mode), 1), ',');
  }
  switch (at) {
    case 1: return kGridModeAlone;
    case 3: return kGridModeNavigation;
    default: return kGridModeDocument;
  }
}

// Builds a grid on top of the stack and returns its slot number as the status, or the error from
// ErrSet. Columns and row buffer come first, then the window and list view, and the table entry
// last, so a failure has only local things to undo and the table never holds a half-built grid.
Status GridSlot(StrPair title, StrPair columnTitles, StrPair columnList, uint16_t rowsShown, uint16_t maxRows,
                uint16_t flags, GridActionFn action) {
  if (gGrids.count >= static_cast<int16_t>(kGridSlots)) {
    ErrIncidentNote(kStatusDataOutBound, StrFromText("GridSlot"), false);
    return ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
  }
  const int16_t n = gGrids.count;
  GridRecord g{};
  g.listView = -1;
  g.action = action;
  g.mode = GridScreenMode();
  const int32_t screenNumber = ScreenCounterGet(kScreenCounterScreen);
  // A negative counter means no screen is open; the grid then takes its columns from the column
  // list and has no file.
  const ScreenRecord* screen = screenNumber < 0 ? nullptr : ScreenRecordAt(static_cast<uint16_t>(screenNumber));
  g.screen = screenNumber < 0 ? 0 : static_cast<uint16_t>(screenNumber);
  g.file = screen != nullptr ? screen->file : 0;
  const bool screenColumns = (flags & (kGridScreenColumns | kGridShownOnly)) != 0 && screen != nullptr &&
                             screen->firstLineField != 0 && screen->lastLineField >= screen->firstLineField;
  // The row count can be left to the screen. It is settled before maxRows, because a grid that
  // holds just what it shows copies this value.
  if (rowsShown == kGridRowsFromScreen) rowsShown = screenColumns ? _screenRowsShown(*screen) : kDefaultShownRows;
  if (rowsShown == 0) rowsShown = 1;
  // With no maximum given, the system variable for it decides if it is positive, else the default.
  // The value matters for memory: the buffer is allocated for all these rows at once.
  if (maxRows == 0) {
    const int16_t lmax = VarSysGet(kSysLMax);
    maxRows = lmax > 0 ? static_cast<uint16_t>(lmax) : kGridDefaultRows;
  }
  if ((flags & kGridShownOnly) != 0) maxRows = rowsShown;
  g.maxRows = maxRows;
  g.rowsShown = rowsShown;
  // A NAVIGATION grid pages the file through the rows it shows, so those are all it counts as its
  // rows. This number decides on the scroll-bar space below and, outside NAVIGATION, where Page
  // Down raises an event.
  g.bufferRows = g.mode == kGridModeNavigation ? rowsShown : maxRows;

  std::string columnText = _str(columnList);
  if (columnText.empty()) columnText = _str(ScreenParam(kParmLnAssign, 0));
  const uint16_t listColumns = _itemCount(columnText);
  const uint16_t lineFields =
      screenColumns ? static_cast<uint16_t>(screen->lastLineField - screen->firstLineField + 1) : 0;
  // The number reserved must match the columns added below exactly, since _columnAdd allocates the
  // buffer when the two meet.
  g.columnsReserved = static_cast<uint16_t>(lineFields + listColumns);
  g.lineFields = lineFields;
  if (g.columnsReserved == 0 || g.columnsReserved > kGridMaxColumns) {
    ErrIncidentNote(kStatusDataOutBound, StrFromText("GridSlot"), false);
    return ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
  }
  Status s = kStatusOk;
  // Line fields come first and list items after them. Other code relies on this order: column c
  // shows item c - lineFields of the column list, so with 3 line fields column 5 is item 2.
  for (uint16_t i = 0; i < lineFields && s == kStatusOk; ++i) {
    const uint16_t f = static_cast<uint16_t>(screen->firstLineField + i);
    const ScreenFieldDef& def = screen->fields[f - 1];
    ColumnDef c{std::max<uint16_t>(def.displayWidth, 1), 0, f, def.type};
    if (def.file != 0 && def.file == g.file) c.field = def.field;
    s = _columnAdd(g, c);
  }
  for (uint16_t i = 1; i <= listColumns && s == kStatusOk; ++i) s = _columnAdd(g, _listColumn(_item(columnText, i), g.file));
  if (s != kStatusOk) {
    // The buffer exists only once the last column was added, so a failure before that has nothing
    // to free.
    if (g.lines != nullptr) MemFree(kModScreens, g.lines);
    return ErrSet(1, kModScreens, s, s);
  }

  // Titles: the caller's, else the dictionary's names of the fields shown.
  std::vector<std::string> titles(g.columnCount);
  const std::string given = _str(columnTitles);
  for (uint16_t c = 1; c <= g.columnCount; ++c) {
    std::string t = given.empty() ? std::string() : _trim(StrListItem(StrPairOf(given), ',', c));
    // Dictionary names are used when no title list was given. An empty item in a given list leaves
    // its column without a title.
    if (given.empty() && g.columnFields[c - 1] != 0) t = _trim(DictFieldName(g.file, g.columnFields[c - 1]));
    titles[c - 1] = t;
  }

  // List-view size: each column as wide as the distance to the next line field, so the edits
  // placed over a row line up with the screen's own layout.
  const CellSize cell = WinCellSize();
  std::vector<int32_t> pixels(g.columnCount);
  int32_t width = 0;
  int32_t columns = 0;
  for (uint16_t c = 1; c <= g.columnCount; ++c) {
    int32_t chars = g.columnWidths[c - 1] + 1;
    const uint16_t f = g.columnScreenFields[c - 1];
    // The list is indexed from 0, so entry c is the column after column c. Fields at layout
    // columns 10 and 25 give 15 characters even when the first field is 8 wide; a next field that
    // is not further right, as on another row, keeps the plain width.
    if (f != 0 && c < g.columnCount && g.columnScreenFields[c] != 0) {
      const int32_t next = screen->fields[g.columnScreenFields[c] - 1].column;
      const int32_t here = screen->fields[f - 1].column;
      if (next > here) chars = next - here;
    }
    if ((flags & kGridTitleWidth) != 0) chars = std::max<int32_t>(chars, static_cast<int32_t>(titles[c - 1].size()) + 1);
    pixels[c - 1] = chars * cell.width;
    width += pixels[c - 1] + 1;
    columns += chars;
  }
  if (rowsShown < g.bufferRows) width += kScrollBarPixels;
  // The header and the rows shown, a whole cell each: in the terminal a row a pixel shorter than
  // its cell would lose the last rows to rounding.
  const int32_t height = (rowsShown + 1) * cell.height;

  // The window that holds the list view.
  plat::Hwnd parent = WinStackTop();
  int32_t left = 0;
  int32_t top = 0;
  CellLayoutSaved before{};
  bool layoutChanged = false;
  if ((flags & kGridOwnWindow) != 0) {
    // The new window takes its size from the shared cell layout, so that layout is changed for a
    // while. The exits below that follow the change restore it, or the screen underneath would be
    // placed with the grid's layout.
    before = WinCellLayoutSave();
    layoutChanged = true;
    // Two extra cells each way, three more columns for a scroll bar and two more rows for the
    // button: 40 characters of columns and 10 rows, scrolling and with a button, make 45 by 14.
    WinCellLayoutSize(columns + 2 + (rowsShown < g.bufferRows ? 3 : 0),
                      rowsShown + 2 + ((flags & kGridOkButton) != 0 ? 2 : 0), false);
    WinCellLayoutSet(2, 1, 2, kCellKeep);
    parent = ScreenWindowCreate(kWinKindGrid, 0, title, plat::Hmenu{}, kCellKeep, kCellKeep, &GridWndProc);
    if (!parent) {
      WinCellLayoutRestore(before);
      MemFree(kModScreens, g.lines);
      return ErrSet(1, kModScreens, kStatusWindowsControlError, kStatusWindowsControlError);
    }
    // Set once the window exists, since from here on the grid must destroy it, both in the failure
    // path below and in _slotFree.
    g.ownWindow = true;
    if ((flags & kGridOkButton) != 0) WinOkButtonAdd(parent);
    left = WinColX(0);
    top = WinRowY(1);
  } else if (screenColumns) {
    const ScreenFieldDef& first = screen->fields[screen->firstLineField - 1];
    // The list view starts one column left of the first line field and two rows above it, held at
    // column 1 and row 0: a field at column 5, row 8 gives column 4, row 6.
    left = WinColX(std::max<int32_t>(first.column - 1, 1));
    top = WinRowY(std::max<int32_t>(first.row - 2, 0));
  }
  g.window = parent;
  const int16_t lv = ListViewCreate(parent, left, top, width, height);
  if (lv < 0) {
    // Undone by hand, because the grid is not in the table yet and _slotFree cannot reach it.
    if (g.ownWindow) WinDestroy(parent);
    if (layoutChanged) WinCellLayoutRestore(before);
    MemFree(kModScreens, g.lines);
    ErrIncidentNote(kStatusDataOutBound, StrFromText("ListViewCreate"), false);
    return ErrSet(1, kModScreens, kStatusDataOutBound, kStatusDataOutBound);
  }
  g.listView = lv;
  for (uint16_t c = 1; c <= g.columnCount; ++c) {
    ListViewColumnAdd(lv, static_cast<uint16_t>(c - 1), StrPairOf(titles[c - 1]), g.columnTypes[c - 1], pixels[c - 1]);
  }
  ListViewShow(lv, true);
  if (layoutChanged) WinCellLayoutRestore(before);
  // From here the table owns the row buffer; the local record is a plain copy and must not free
  // it.
  gGrids.slots[static_cast<size_t>(n)] = g;
  gGrids.columnLists[static_cast<size_t>(n)] = columnText;
  gGrids.count = static_cast<int16_t>(n + 1);
  _mirror(g);
  return static_cast<Status>(n);
}

GridRecord* GridSlotGet(int16_t n) { return _grid(n); }

int16_t GridCurrentNumber() { return _grid(kGridCurrent) != nullptr ? static_cast<int16_t>(gGrids.count - 1) : -1; }

// Frees a grid at any depth, not just the top one. The other grids keep their numbers, and the
// number freed is used again once the slots above it are gone.
Status GridPop(int16_t n) {
  n = _number(n);
  if (_grid(n) == nullptr) return kStatusScreenStructError;
  _slotFree(n);
  return kStatusOk;
}

// Cells and rows ---------------------------------------------------------------------------------

StrPair GridCellGet(int16_t grid, int16_t row, uint16_t column) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStrEmpty;
  const int32_t r = row == kGridRowCurrent ? g->currentRow : row;
  // Rows past the row count read as empty, although the buffer holds them; GridCellSet, in
  // contrast, accepts rows up to maxRows.
  if (r < 1 || r > g->rowCount || column < 1 || column > g->columnCount) return kStrEmpty;
  // The caller gets a temporary copy with its padding, so a later shift of the rows does not
  // change the text in its hands.
  return TmpPush(StrPairOf(_cell(*g, static_cast<uint16_t>(r), column)));
}

// Writes a cell to its full width: in a width of 5, "ABCDEFG" is cut to "ABCDE" and "AB" gets
// three blanks. The redraw and changed flags are left alone, so the caller sets them when the
// display must follow.
Status GridCellSet(int16_t grid, int16_t row, uint16_t column, StrPair text) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataOutBound;
  const int32_t r = row == kGridRowCurrent ? g->currentRow : row;
  if (r < 1 || r > g->maxRows || column < 1 || column > g->columnCount) return kStatusDataOutBound;
  char* at = _rowAt(*g, static_cast<uint16_t>(r)) + g->columnOffsets[column - 1];
  const uint16_t width = g->columnWidths[column - 1];
  // A status pair carries its status in len, which must not be taken as a length; such a value
  // blanks the cell.
  const uint16_t n = StrIsStatus(text) ? 0 : std::min(text.len, width);
  if (n != 0) std::memcpy(at, text.ptr, n);
  std::memset(at + n, ' ', width - n);
  // Writing below the last row extends the grid: row 5 with 2 rows in use makes 5, and rows 3 and
  // 4 are there but blank.
  if (r > g->rowCount) g->rowCount = static_cast<uint16_t>(r);
  _mirror(*g);
  return kStatusOk;
}

StrPair GridRowText(int16_t grid, uint16_t row) {
  GridRecord* g = _grid(grid);
  if (g == nullptr || row < 1 || row > g->maxRows) return kStrEmpty;
  // This points into the grid's own buffer and is not a copy: a shift changes the text under it,
  // and freeing the grid ends it.
  return StrPair{_rowAt(*g, row), g->rowWidth};
}

Status GridRowsShift(int16_t grid, int16_t d) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // A NAVIGATION grid may lose its last row to an insert because the row is still in the file; in
  // the other modes the buffer holds the lines themselves, so a full grid refuses.
  return _shift(*g, d, g->mode == kGridModeNavigation);
}

Status GridRowInsert(int16_t grid, StrPair insText) {
  if (_grid(grid) == nullptr) return kStatusDataError;
  return _conditioned(insText, [&] { return GridRowsShift(grid, +1); });
}

Status GridRowDelete(int16_t grid, StrPair delText) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  return _conditioned(delText, [&] {
    // Without a filled current row there is nothing to remove. It still counts as success, so item
    // 2 of the text runs.
    if (g->currentRow < 1 || g->currentRow > g->rowCount) return kStatusOk;
    return GridRowsShift(grid, -1);
  });
}

// Deletes rows from the top until row n fits. With 10 rows at most and n = 12, two rows go and a
// current row of 7 becomes 5, still on the same line. It also stops when no rows are left.
Status GridRowsMakeRoom(int16_t grid, uint16_t n, StrPair delText) {
  GridRecord* g = _grid(grid);
  if (g == nullptr || g->mode != kGridModeNavigation) return kStatusUndefinedWarning;
  const uint16_t keep = g->currentRow;
  uint16_t dropped = 0;
  while (n > g->maxRows && g->rowCount > 0) {
    // GridRowDelete works on the current row, so the cursor is put on row 1 for each deletion and
    // corrected afterwards.
    g->currentRow = 1;
    Status s = GridRowDelete(grid, delText);
    if (s != kStatusOk) {
      // When a deletion is refused, the rows dropped so far stay dropped and the cursor is moved
      // by their number.
      g->currentRow = keep > dropped ? static_cast<uint16_t>(keep - dropped) : 1;
      _mirror(*g);
      return s;
    }
    --n;
    ++dropped;
  }
  g->currentRow = keep > dropped ? static_cast<uint16_t>(keep - dropped) : 1;
  _mirror(*g);
  return kStatusOk;
}

Status GridKeyRowsDelete(int16_t grid, StrPair key, StrPair keyColumns, StrPair delText) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  const std::string wanted = _str(key);
  const std::string columns = _str(keyColumns);
  const uint16_t count = _itemCount(columns);
  uint16_t keep = g->currentRow;
  // From the bottom up: a deletion moves the rows below it, which have been checked already, so no
  // row is skipped.
  for (uint16_t r = g->rowCount; r >= 1; --r) {
    std::string joined;
    for (uint16_t i = 1; i <= count; ++i) {
      // The leading zero lets a blank or non-numeric item parse as column 0, which the next line
      // skips, where a bare conversion would throw.
      const int16_t c = static_cast<int16_t>(std::stoi("0" + _trim(StrPairOf(_item(columns, i)))));
      if (c >= 1 && c <= g->columnCount) joined += _cell(*g, r, static_cast<uint16_t>(c));
    }
    // Cells are joined with their padding, so the key must be padded to the column widths as well:
    // a cell of width 5 holding "AB" matches only with its three blanks.
    if (joined != wanted) continue;
    g->currentRow = r;
    Status s = GridRowDelete(grid, delText);
    if (s != kStatusOk) return s;
    // Deleting a row above the remembered one moves that line up by one. If the remembered row
    // itself goes, the cursor stays at its number, now the next line.
    if (keep > r) --keep;
  }
  g->currentRow = std::max<uint16_t>(1, std::min<uint16_t>(keep, std::max<uint16_t>(g->rowCount, 1)));
  _mirror(*g);
  return kStatusOk;
}

// Blanks the buffer but keeps the grid, its columns and its list view. The redraw flag makes the
// next LinsGridRefresh clear the display.
Status GridEmpty(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  std::memset(g->lines, ' ', static_cast<size_t>(g->maxRows) * g->rowWidth);
  g->currentRow = 0;
  g->rowCount = 0;
  g->flags = static_cast<uint16_t>((g->flags & ~kGridLinesCut) | kGridRedraw | kGridChanged);
  // With this bit off GridWndProc stops handling list-view notifications, so keys and clicks on
  // the emptied grid do not reach its action function.
  VarSysSetBits(kSysScrStat, kScrStatGridEvents, false);
  _mirror(*g);
  return kStatusOk;
}

void GridTrailingBlankRowsDrop(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return;
  // The first row stays even when blank, so a grid that had rows does not drop to none.
  while (g->rowCount > 1) {
    const char* row = _rowAt(*g, g->rowCount);
    if (!std::all_of(row, row + g->rowWidth, [](char c) { return c == ' '; })) break;
    --g->rowCount;
  }
  if (g->currentRow > g->rowCount) g->currentRow = g->rowCount;
  _mirror(*g);
}

// Row editor --------------------------------------------------------------------------------------

bool GridRowEditIsOpen(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr || g->lineFields == 0 || !g->window) return false;
  // The control of the first line field stands for the whole editor, since GridRowEditOpen and
  // GridRowEditClose create and destroy the controls together.
  return static_cast<bool>(plat::GetDlgItem(g->window, kGridFieldIdBase + g->columnScreenFields[0]));
}

// Places the screen's line fields as controls over row n. The order matters: the row must exist in
// the list view and be scrolled into view before its cells are measured.
Status GridRowEditOpen(int16_t grid, uint16_t n) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // An open editor is left where it is and the current row does not change. To move it, the caller
  // closes it first.
  if (GridRowEditIsOpen(grid)) return kStatusOk;
  if (n == 0) n = 1;
  if (n > g->maxRows) return kStatusDataOutBound;
  // A row past the data has no item in the list view and so no cell to measure; setting an empty
  // cell creates it.
  if (n > g->rowCount) ListViewCellSet(g->listView, static_cast<uint16_t>(n - 1), 0, kStrEmpty);
  const int32_t scroll = GridRowVisible(grid, n);
  // A NAVIGATION grid has its rows moved through the buffer by GridNavScroll, so its list view is
  // not scrolled.
  if (scroll != 0 && g->mode != kGridModeNavigation) ListViewScroll(g->listView, scroll);
  g->currentRow = n;
  _mirror(*g);
  ScreenRecord* screen = ScreenRecordAt(g->screen);
  if (screen == nullptr) return kStatusOk;
  for (uint16_t c = 1; c <= g->columnCount; ++c) {
    const uint16_t f = g->columnScreenFields[c - 1];
    // Columns from the column list have no screen field and are shown without a control.
    if (f == 0 || f > screen->fieldCount) continue;
    ScreenFieldDef& def = screen->fields[f - 1];
    const plat::Rect r = ListViewCellRect(g->listView, static_cast<uint16_t>(n - 1), static_cast<uint16_t>(c - 1));
    // The edit's text starts where the list view draws the cell's text, on the cell's own first
    // character and row: an inset of a few pixels would round onto the next cell in a terminal.
    const int32_t edge = r.left - (c == 1 ? kListViewCellInsetFirst : kListViewCellInset);
    int32_t x = edge;
    if (_numericType(def.type)) {
      // A type's own width can give a very narrow edit, so a minimum applies. If it is wider than
      // the cell, the next step still keeps its left side at the cell's edge.
      const int32_t w = std::max(WinEditWidth(def.width), kFieldCtlMinWidth);
      // Right-aligned up to the cell's grid line, as the list view draws the number.
      x = std::max<int32_t>(edge, r.right - WinCellSize().width - w);
    }
    Status s = ScreenFieldControlCreate(*screen, f, x, r.top, def, kFieldCtlLineMode);
    if (s != kStatusOk) return s;
    // An edit stays off the column's grid line (its last cell): a short field's edit is half a
    // cell wider than its text, and a terminal rounds that half onto the line.
    plat::Rect size{};
    const int32_t end = r.right - WinCellSize().width;
    if (def.control && plat::GetClassName(def.control) == "EDIT" && plat::GetClientRect(def.control, &size) &&
        x + size.right > end && end > x) {
      plat::MoveWindow(def.control, x, r.top, end - x, size.bottom);
    }
  }
  return kStatusOk;
}

// Destroys the controls without storing what was typed; GridRowTake has to run first when the text
// is to be kept.
Status GridRowEditClose(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  ScreenRecord* screen = ScreenRecordAt(g->screen);
  for (uint16_t c = 1; c <= g->columnCount; ++c) {
    const uint16_t f = g->columnScreenFields[c - 1];
    if (f == 0) continue;
    plat::Hwnd control = g->window ? plat::GetDlgItem(g->window, kGridFieldIdBase + f) : plat::Hwnd{};
    if (control) plat::DestroyWindow(control);
    // The screen record holds the handle too, so it is cleared or later code would use a control
    // that is gone.
    if (screen != nullptr && f <= screen->fieldCount) screen->fields[f - 1].control = plat::Hwnd{};
  }
  return kStatusOk;
}

// Direction 1 copies the fields into the current row, other values copy the row into the fields.
// Both take column-list items by their place after the line fields. Edit text not yet stored in
// its field is not seen here, which is why GridRowTake stores it first.
Status GridFieldsTransfer(uint16_t direction, int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  const uint16_t row = std::max<uint16_t>(g->currentRow, 1);
  const std::string& columnText = gGrids.columnLists[static_cast<size_t>(_number(grid))];
  if (direction == 1) {
    for (uint16_t c = 1; c <= g->columnCount; ++c) {
      Status s = kStatusOk;
      {
        TmpScope scope;
        const uint16_t f = g->columnScreenFields[c - 1];
        StrPair v = f != 0 ? ScreenFieldValue(f) : ExpEvalStr(StrPairOf(_item(columnText, static_cast<uint16_t>(c - g->lineFields))));
        // The length of a status pair is the status. A fatal one ends the transfer; a lesser one,
        // such as a value that is missing, becomes a blank cell.
        s = StrIsStatus(v) && v.len >= kStatusFatal ? v.len : GridCellSet(grid, static_cast<int16_t>(row), c, StrIsStatus(v) ? kStrEmpty : v);
      }
      if (s != kStatusOk) return s;
    }
    g->flags |= kGridChanged;
    return kStatusOk;
  }
  // Row to fields. A new row gives each field its default, except the fields another line
  // field refreshes (its UPDFIELDS$), which start empty for that one to fill.
  const bool inUse = row <= g->rowCount;
  std::string refreshed;
  if (!inUse) {
    for (uint16_t c = 1; c <= g->lineFields; ++c) {
      const ScreenFieldDef def = ScreenFieldAt(g->columnScreenFields[c - 1]);
      if ((def.flags & kScrFldUpdFields) == 0) continue;
      TmpScope scope;
      // The commas around the names let the search below match whole names: ",AB," is not found in
      // ",ABC,".
      refreshed += "," + _str(ScreenTextSlice(g->screen, def.updFields)) + ",";
    }
  }
  for (uint16_t c = 1; c <= g->columnCount; ++c) {
    const uint16_t f = g->columnScreenFields[c - 1];
    Status s = kStatusOk;
    {
      TmpScope scope;
      if (f != 0) {
        StrPair v = kStrEmpty;
        if (inUse) {
          v = GridCellGet(grid, static_cast<int16_t>(row), c);
        } else {
          const ScreenFieldDef def = ScreenFieldAt(f);
          const std::string name = _trim(ScreenParam(kParmFd, static_cast<int16_t>(f)));
          const bool named = !name.empty() && refreshed.find("," + name + ",") != std::string::npos;
          if (!named && (def.flags & kScrFldAssign) != 0) v = ScreenFieldGet(kRefreshAssign, f);
        }
        // A default that cannot be worked out leaves the field empty and does not stop the new
        // line.
        if (StrIsStatus(v)) v = kStrEmpty;
        s = ScreenFieldSet(kRefreshLoad, f, v);
      } else if (inUse && g->file != 0) {
        // A column that shows a field of the screen's own file goes back into the record.
        const std::string item = _trim(StrPairOf(_item(columnText, static_cast<uint16_t>(c - g->lineFields))));
        const DataFieldDescriptor d = item.empty() ? DataFieldDescriptor{} : DictParseFieldRef(StrPairOf(item));
        if (!item.empty() && d.status == kStatusOk && d.file == g->file) {
          s = BufFieldSet(g->file, d.field, GridCellGet(grid, static_cast<int16_t>(row), c));
        }
      }
    }
    // Lesser statuses pass here, so one field's warning does not leave the rest of the row
    // unloaded. The other direction stops at whatever is not OK.
    if (s >= kStatusFatal) return s;
  }
  return kStatusOk;
}

Status GridRowTake(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // The focused edit holds what the user typed last: it goes into its field first.
  for (uint16_t c = 1; c <= g->lineFields; ++c) {
    // A refused text ends the take before the row is touched, so the row keeps its old values and
    // the editor still shows the bad one.
    Status s = ScreenControlStore(kGridFieldIdBase + g->columnScreenFields[c - 1]);
    if (s != kStatusOk) return s;
  }
  Status s = GridFieldsTransfer(1, grid);
  if (s != kStatusOk) return s;
  g->flags |= kGridRedraw;
  return GridRowRedraw(grid);
}

Status GridRowFetch(int16_t grid) {
  Status s = GridFieldsTransfer(0, grid);
  if (s != kStatusOk) return s;
  return GridRowRedraw(grid);
}

// Drawing ---------------------------------------------------------------------------------------------

namespace {

// Whether the display form of a number cell shows the cell's number whole: every digit of its
// integer part, its sign and as many decimals as its type has. A value too wide for its column
// comes out of the mask with decimals given up or its leftmost digits dropped; shown so, it
// reads as another amount.
bool _shownWhole(char type, std::string_view cell, std::string_view shown) {
  auto integerDigits = [](std::string_view digits) {
    // Leading zeros carry no value, so "0012" and "12" compare as equal, and a plain zero becomes
    // an empty string on both sides.
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
  };
  std::string cellDigits;
  // The stored form has a decimal point and no grouping, so the integer part is what comes before
  // the first point.
  for (char c : cell.substr(0, cell.find('.'))) {
    if (c >= '0' && c <= '9') cellDigits += c;
  }
  std::string shownDigits;
  size_t decimals = 0;
  for (char c : shown) {
    if (c >= '0' && c <= '9') {
      shownDigits += c;
      ++decimals;
    } else if (c == '.' || c == ',') {
      decimals = 0;  // digits after the last separator: the decimals, when the type has any
    }
  }
  const size_t wanted = type >= '1' && type <= '9' ? static_cast<size_t>(type - '0') : 0;
  if (wanted != 0) {
    // For type 2, cell "1234.56" shown as "1.234,56" has two decimals and leaves 1234 on both
    // sides: whole. Shown as "1.234,5" it fails here, and shown as "234,56" it fails on the
    // integer digits.
    if (decimals != wanted) return false;
    shownDigits.resize(shownDigits.size() - decimals);
  }
  const bool negative = cell.find('-') != std::string_view::npos;
  return integerDigits(cellDigits) == integerDigits(shownDigits) &&
         negative == (shown.find('-') != std::string_view::npos);
}

// The text of a cell in the list view: the display form of its column's type; a number that
// its column cannot show whole fills the cell with the overflow mark instead.
StrPair _cellShown(const GridRecord& g, uint16_t column, const std::string& cell) {
  const char type = g.columnTypes[column - 1];
  const uint16_t width = g.columnWidths[column - 1];
  StrPair text = FmtFieldText(type, StrPairOf(cell), width);
  // When the text does not fit the type's format, the raw cell is shown, so the user sees what is
  // stored.
  if (StrIsStatus(text)) text = StrPairOf(cell);
  if (!_numericType(type) || type == 'L') return StrTrim(text, kTrimTrailing);
  text = StrTrim(text, kTrimBoth);
  // A blank number cell has no value to lose, so it stays blank and is not filled with marks.
  const size_t value = cell.find_first_not_of(' ');
  if (value != std::string::npos && !_shownWhole(type, cell, StrView(text))) {
    return TmpPush(StrPairOf(std::string(width, kGridOverflowMark)));
  }
  return text;
}

}  // namespace

// Redraws the current row alone. A row past the row count is drawn with empty cells, which gives
// the blank line below the data.
Status GridRowRedraw(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  if (g->currentRow == 0) return kStatusOk;
  const uint16_t item = static_cast<uint16_t>(g->currentRow - 1);
  for (uint16_t c = 1; c <= g->columnCount; ++c) {
    TmpScope scope;
    StrPair text = kStrEmpty;
    std::string cell;
    if (g->currentRow <= g->rowCount) {
      cell = _cell(*g, g->currentRow, c);
      // Amounts in the display form too (1.234,56), as the fields and the reports show them;
      // the list view aligns numbers itself, so no padding is kept.
      text = _cellShown(*g, c, cell);
    }
    ListViewCellSet(g->listView, item, static_cast<uint16_t>(c - 1), text);
  }
  return kStatusOk;
}

Status GridRowsRedraw(int16_t grid, uint16_t first, uint16_t last) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // The rows are drawn by moving the current row, which is put back at the end. The system
  // variables are not updated on the way, so expressions do not see the cursor move.
  const uint16_t keep = g->currentRow;
  for (uint16_t r = std::max<uint16_t>(first, 1); r <= last && r <= g->maxRows; ++r) {
    g->currentRow = r;
    GridRowRedraw(grid);
  }
  g->currentRow = keep;
  return kStatusOk;
}

// Redraws a grid whose redraw flag is set and clears the flag, so code that changes rows can set
// it freely and pay for one redraw. Without a window it takes the grid of the current window
// record.
Status LinsGridRefresh(plat::Hwnd window) {
  int16_t grid = -1;
  if (window) {
    for (int16_t n = 0; n < gGrids.count; ++n) {
      // The loop does not stop at the first match, so with two grids on one window the newer one
      // is refreshed.
      if (_grid(n) != nullptr && gGrids.slots[static_cast<size_t>(n)].window == window) grid = n;
    }
  } else {
    grid = _windowGrid();
  }
  GridRecord* g = _grid(grid);
  if (g == nullptr || (g->flags & kGridRedraw) == 0) return kStatusOk;
  g->flags &= static_cast<uint16_t>(~kGridRedraw);
  // Clearing the list view would lose the selection, so it is read first and set again if that row
  // still exists.
  const uint16_t selected = ListViewSelection(g->listView);
  ListViewClear(g->listView);
  if (g->rowCount == 0) return kStatusOk;
  // One blank row is drawn after the data so there is a line to type on: 4 rows of 10 draw 5. A
  // full grid has no such row.
  const uint16_t last = g->rowCount < g->maxRows ? static_cast<uint16_t>(g->rowCount + 1) : g->rowCount;
  GridRowsRedraw(grid, 1, last);
  if (selected != kListViewNoSelection && selected < last) ListViewSelect(g->listView, selected, true);
  return kStatusOk;
}

int32_t GridRowVisible(int16_t grid, uint16_t n) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return 0;
  if (g->mode == kGridModeNavigation) {
    // The cursor of a NAVIGATION grid steps one row at a time, so being off the view is just one
    // row up (row 0) or down.
    if (n == 0) return -1;
    return n > g->rowsShown ? 1 : 0;
  }
  // The top row counts from 0 and n from 1. With 10 rows shown and the top at 5, rows 6 to 15 are
  // visible: row 18 gives 3, row 3 gives -3, and the sign is the direction to scroll.
  const int32_t top = ListViewTopRow(g->listView);
  if (n > top + g->rowsShown) return n - top - g->rowsShown;
  if (n < top + 1) return n - top - 1;
  return 0;
}

// Lines control -------------------------------------------------------------------------------------

Status MovsLinsLeaveLine(int16_t grid) {
  GridRecord* g = _grid(grid);
  // Without an open editor nothing has been typed, so leaving succeeds at once and nothing is
  // saved again.
  if (g == nullptr || !GridRowEditIsOpen(grid)) return kStatusOk;
  Status s = GridRowTake(grid);
  if (s != kStatusOk) return s;
  if (g->mode == kGridModeNavigation) {
    const uint16_t file = g->file;
    // The row goes into the record buffer and item 1 runs on it before item 2 is asked, so the
    // condition sees the record as it would be written.
    s = MovsLinsRowWrite(file, grid, StrPairOf(_item(_param(kParmWriteLins, 0), 1)));
    if (s != kStatusOk) return s;
    const Status write = ExpEvalCond(StrPairOf(_item(_param(kParmWriteLins, 0), 2)));
    if (write == 0) {
      // A line that may not be written is emptied, and the cursor stays on it.
      for (uint16_t c = 1; c <= g->columnCount; ++c) GridCellSet(grid, kGridRowCurrent, c, kStrEmpty);
      GridRowFetch(grid);
      return kStatusBadData;
    }
    if (write != kStatusTrue) return write;
    // A record that was only looked at is not written, so moving through the lines costs no
    // updates.
    if (BufChanged(file) == 1) {
      bool update = false;
      {
        TmpScope scope;
        // The old buffer holds the record as it was read. A blank first key there means the line
        // was never stored and must be inserted; MovsLinsLineNew blanks that buffer for this test.
        update = !_trim(BufKeyOfText(file, 1, BufGet(file, kBufOld))).empty();
      }
      const KeyCode verb = update ? kVerbSve : kVerbIns;
      MantCommandLog(file, verb);
      const Status readStatus = update ? kStatusOk : kStatusEndOfFile;
      s = MantRecordSave(file, DataFileNavFlags(verb), readStatus);
      VarSysSet(kSysIer, static_cast<int16_t>(s));
      // The saved record becomes the old one, so leaving the same line again finds no change and
      // does not write twice.
      if (s == kStatusOk) BufCopy(file, kBufCopyToOld);
      if (s != kStatusOk) return s;
    }
  }
  // Reached only when the earlier steps succeeded: after a refusal the editor stays open over the
  // line. In the other modes the line stays in the grid and nothing is written to the file here.
  return GridRowEditClose(grid);
}

// Moves the current row by one. In NAVIGATION it may pass through 0 or one row past those shown,
// which is how GridNavScroll learns that it has to scroll and which way.
Status MovsLinsLineStep(KeyCode action) {
  const int16_t grid = _windowGrid();
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  if (g->mode == kGridModeNavigation) {
    if (action == kLinsUp) {
      if (g->currentRow == 0) return kStatusNoData;
      --g->currentRow;
    } else {
      ++g->currentRow;
    }
    _mirror(*g);
    if (GridRowVisible(grid, g->currentRow) != 0) {
      const Status s = GridNavScroll(grid);
      // No further record: going up, the cursor stays on the first row and the caller is told so.
      // Going down it carries on, since the row after the last record is where a new line is
      // typed.
      if (s == kStatusOtherKey || s == kStatusEndOfFile) {
        if (action == kLinsUp) {
          g->currentRow = 1;
          _mirror(*g);
          return kStatusNoData;
        }
      } else if (s != kStatusOk) {
        return s;
      }
    }
    if (g->currentRow == 0) g->currentRow = 1;
    _mirror(*g);
    return kStatusOk;
  }
  // At the first or last row the cursor stays put and the answer is still OK, unlike the
  // NAVIGATION branch.
  if (action == kLinsUp && g->currentRow >= 2) --g->currentRow;
  if (action == kLinsDown && g->currentRow < g->maxRows) ++g->currentRow;
  _mirror(*g);
  return kStatusOk;
}

Status MovsLinsGoToLine(int16_t grid, uint16_t n) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  if (n == 0) return kStatusUndefinedWarning;
  ListViewSelect(g->listView, static_cast<uint16_t>(n - 1), true);
  Status s = GridRowEditOpen(grid, n);
  if (s < kStatusFatal) {
    // GridRowEditOpen returns early when the editor is already open and then leaves the row number
    // alone, so it is set here before the fetch uses it.
    g->currentRow = n;
    _mirror(*g);
    s = GridRowFetch(grid);
  }
  return s >= kStatusFatal ? s : kStatusOk;
}

Status MovsLinsLineNew(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  const uint16_t row = std::max<uint16_t>(g->currentRow, 1);
  Status s = GridRowEditOpen(grid, row);
  if (s != kStatusOk) return s;
  g->currentRow = row;
  if (g->mode == kGridModeNavigation) {
    // Marks the line as having no stored record, for expressions that test the last read.
    VarSysSet(kSysIer, kStatusEndOfFile);
    const uint16_t m = TmpMark(kTmpCurrent);
    const StrPair old = BufGet(g->file, kBufOld);
    // The blanks match the record's length. With no key left in the old buffer, MovsLinsLeaveLine
    // takes the line as an insert.
    if (!StrIsStatus(old)) BufPut(g->file, kBufOld, TmpAlloc(old.len, ' '));
    TmpMark(m);
  }
  // First the defaults go into the fields, then the fields go into the row. The second pass also
  // makes the row count include the new line, since GridCellSet extends it.
  s = GridFieldsTransfer(0, grid);
  if (s != kStatusOk) return s;
  s = GridFieldsTransfer(1, grid);
  if (s != kStatusOk) return s;
  ListViewSelect(g->listView, static_cast<uint16_t>(row - 1), true);
  g->flags |= kGridRedraw | kGridChanged;
  return GridRowRedraw(grid);
}

Status MovsFldUpdateRun(StrPair list) {
  const std::string text = _str(list);
  const uint16_t count = _itemCount(text);
  for (uint16_t i = 1; i <= count; ++i) {
    const std::string item = _item(text, i);
    const std::string name = _trim(StrPairOf(item));
    if (name.empty()) continue;
    // A name of a screen field refreshes that field; another item is run as a statement. The first
    // failure stops the list, so later items do not work on values that were not refreshed.
    const uint16_t f = ScreenFieldFind(StrPairOf(name));
    const Status s = f != 0 ? ScreenFieldsRefresh(kRefreshListed, 1, &f) : ExpExecStmt(StrPairOf(item));
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status MovsLinsLineEnter(KeyCode action) {
  switch (action) {
    case kLinsDown: case kLinsUp: case kLinsNext: case kLinsPrevious: case kLinsInsert: case kLinsFocus:
      break;
    default:
      // Actions that do not enter a line, such as kLinsSummary, end here without an error, so
      // MovsLinsControlLine can call this for them too.
      return kStatusOk;
  }
  const int16_t grid = _windowGrid();
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  Status s = kStatusOk;
  if (action != kLinsInsert && g->currentRow >= 1 && g->currentRow <= g->rowCount) {
    bool fresh = false;
    if (g->mode == kGridModeNavigation) {
      // Puts the row into the record buffer and reads its record by key. When no record has that
      // key, the line is treated as new although the grid shows it.
      s = MovsLinsRowSave(g->file, grid);
      if (s >= kStatusFatal) return s;
      fresh = s == kStatusEndOfFile || s == kStatusOtherKey;
      s = kStatusOk;
    }
    s = fresh ? MovsLinsLineNew(grid) : MovsLinsGoToLine(grid, g->currentRow);
  } else {
    // The current row is past the data, or a line was just inserted: the row gets defaults and
    // counts as new. Row 0 of an empty grid becomes row 1.
    if (g->currentRow == 0) g->currentRow = 1;
    s = MovsLinsLineNew(grid);
    // An inserted line is typed from its first field, wherever the cursor stood.
    const ScreenRecord screen = ScreenCurrent();
    WindowRecord* w = WinRecordAt(kWinRecCurrent);
    if (action == kLinsInsert && s < kStatusFatal && w != nullptr && screen.firstLineField != 0) {
      VarSysSet(kSysCurEdFld, static_cast<int16_t>(screen.firstLineField));
      w->currentField = screen.firstLineField;
      ScreenFieldFocus(*w, screen.firstLineField);
    }
  }
  if (s >= kStatusFatal) return s;
  // Runs once the line's fields hold their values, since the listed updates may depend on them.
  const Status u = MovsFldUpdateRun(StrPairOf(_param(kParmFldUpdate, 0)));
  // The higher of the two statuses is returned, so a warning from opening the line is not hidden
  // by a clean update.
  return std::max(s, u);
}

// The path of a line action: leave the present line, saving it where the mode asks for that, then
// step, then enter the new line. A failure to leave returns before the step, so the cursor never
// moves off a line that was not accepted.
Status MovsLinsControlLine(KeyCode action) {
  const int16_t grid = _windowGrid();
  ErrAssert(grid >= 0, "MovsLinsControlLine");
  if (grid < 0) return kStatusScreenStructError;
  Status left = kStatusOk;
  if (action == kLinsDown || action == kLinsUp || action == kLinsSummary) {
    left = MovsLinsLeaveLine(grid);
    if (left != kStatusOk) return left;
    if (WindowRecord* w = WinRecordAt(kWinRecCurrent); w != nullptr) {
      // The new line starts without a conditional window of the old one pending.
      w->windowField = 0;
      w->flags &= ~kWinRecLinePending;
    }
    if (action != kLinsSummary) {
      const Status step = MovsLinsLineStep(action);
      if (step != kStatusOk) {
        // The row stays: the editor goes back onto it.
        MovsLinsGoToLine(grid, std::max<uint16_t>(_grid(grid)->currentRow, 1));
        return step;
      }
    }
  }
  const Status entered = MovsLinsLineEnter(action);
  return std::max(left, entered);
}

Status MovsLinsDeleteLine(int16_t grid, uint16_t flag) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  if (_windowState() != kMantLines) return kStatusNoData;
  // With flag set, an empty grid still goes on, so the deletion text runs and the editor opens on
  // row 1.
  if (g->rowCount == 0 && flag == 0) return kStatusOk;
  Status s = GridRowDelete(grid, StrPairOf(_param(kParmLnDel, 0)));
  // A condition that answers 0 refuses the deletion without being an error: the editor simply
  // returns to its row.
  if (s != kStatusOk && s != 0) return s;
  if (g->currentRow > g->rowCount) {
    // Deleting the last line leaves the cursor past the data. The editor is closed so it can open
    // over the line above; when a line moved up into the row, the open editor stays and is just
    // refilled.
    GridRowEditClose(grid);
    g->currentRow = std::max<uint16_t>(g->rowCount, 1);
    _mirror(*g);
  }
  return MovsLinsGoToLine(grid, g->currentRow);
}

Status MovsLinsInsertLine() {
  const int16_t grid = _windowGrid();
  if (_grid(grid) == nullptr) return kStatusDataError;
  if (_windowState() != kMantLines) return kStatusNoData;
  // The edited line has to be taken into the grid before the rows move, or its text would be
  // stored into the blank row that takes its place.
  Status s = MovsLinsLeaveLine(grid);
  if (s != kStatusOk) return s;
  s = GridRowInsert(grid, StrPairOf(_param(kParmLnIns, 0)));
  if (s != kStatusOk) {
    // Refused (a full grid): the editor goes back onto the row it left.
    MovsLinsGoToLine(grid, std::max<uint16_t>(_grid(grid)->currentRow, 1));
    return s;
  }
  return MovsLinsControlLine(kLinsInsert);
}

// Rows and records -----------------------------------------------------------------------------------

Status MovsLinsRowWrite(uint16_t file, int16_t grid, StrPair statement) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // Set before the statement below runs, so that it refers to the row being written.
  VarSysSet(kSysLNum, static_cast<int16_t>(g->currentRow));
  for (uint16_t c = 1; c <= g->columnCount; ++c) {
    if (g->columnFields[c - 1] == 0) continue;
    Status s = kStatusOk;
    {
      TmpScope scope;
      const std::string cell = g->currentRow >= 1 && g->currentRow <= g->maxRows ? _cell(*g, g->currentRow, c) : std::string();
      s = BufFieldSet(file, g->columnFields[c - 1], StrPairOf(cell));
    }
    if (s >= kStatusFatal) return s;
  }
  // Runs after the cells are in the record buffer, so it can complete or change the record.
  return _exec(_str(statement));
}

Status MovsLinsRowSave(uint16_t file, int16_t grid) {
  Status s = MovsLinsRowWrite(file, grid, kStrEmpty);
  if (s != kStatusOk) return s;
  std::string key;
  std::string typed;
  {
    TmpScope scope;
    // Both are copied now because the read below replaces the record buffer: the key finds the
    // stored row, and the typed record is compared with it afterwards.
    key = _str(BufKeyValue(file, 1));
    typed = _str(BufGet(file, kBufCurrent));
  }
  s = DataFileReadKey(file, 1, StrPairOf(key), 0);
  VarSysSet(kSysIer, static_cast<int16_t>(s));
  // A stored row that the grid shows with changes not written, on a file whose writes run
  // relation-update lines, cannot be taken as read: the read would drop the changes, whose
  // updates no total holds yet. A row shown as stored is read as any other (its rewrite takes
  // the stored row's updates back and applies the new ones).
  if (s == kStatusOk) {
    const ScreenRecord screen = ScreenCurrent();
    bool pending = false;
    {
      TmpScope scope;
      const StrPair option = RelUpdateExpr(ScreenParam(kParmRelOpt, 0), screen.relUpdateStart);
      const StrPair lines = RelUpdateExprList(file, option);
      pending = !StrIsStatus(lines) && StrTrim(lines, kTrimBoth).len != 0;
      if (pending) {
        const std::string stored = _str(BufGet(file, kBufCurrent));
        const GridRecord* g = _grid(grid);
        pending = false;
        for (uint16_t c = 1; g != nullptr && c <= g->columnCount && !pending; ++c) {
          const uint16_t f = g->columnFields[c - 1];
          if (f == 0) continue;
          const uint16_t at = DictFieldOffset(file, f), len = DictFieldLength(file, f);
          // The comparison covers the fields the grid shows and goes byte by byte, padding
          // included. Fields without a column cannot have been changed in the grid.
          pending = typed.compare(at, len, stored, at, len) != 0;
        }
      }
    }
    if (pending) return kStatusIndexCmdError;
  }
  return s;
}

namespace {

// Fills row n of the grid from the record buffer: READLINS$ item 1, each column, item 2.
Status _rowFill(GridRecord& g, int16_t grid, uint16_t row) {
  const std::string readLins = _param(kParmReadLins, 0);
  // Item 1 runs before the columns are filled, so expressions in them can use what it sets; item 2
  // runs at the end, with the row complete.
  Status s = _exec(_item(readLins, 1));
  if (s != kStatusOk) return s;
  // This indexes the table directly, so grid must be a real slot number; callers resolve
  // kGridCurrent with _number before the call.
  const std::string& columnText = gGrids.columnLists[static_cast<size_t>(grid)];
  for (uint16_t c = 1; c <= g.columnCount; ++c) {
    {
      TmpScope scope;
      StrPair v = kStrEmpty;
      if (g.columnScreenFields[c - 1] != 0) {
        // A line field tied to the file takes its text straight from the record. One without a
        // file field is worked out from the record or its assignment.
        v = g.columnFields[c - 1] != 0 ? BufFieldText(g.file, g.columnFields[c - 1])
                                        : ScreenFieldGet(kRefreshRecord | kRefreshAssign, g.columnScreenFields[c - 1]);
      } else {
        v = ExpEvalStr(StrPairOf(_item(columnText, static_cast<uint16_t>(c - g.lineFields))));
      }
      s = GridCellSet(grid, static_cast<int16_t>(row), c, StrIsStatus(v) ? kStrEmpty : v);
    }
    if (s != kStatusOk) return s;
  }
  return _exec(_item(readLins, 2));
}

}  // namespace

// Inserts the records between two keys at the current row and puts the cursor back afterwards.
// Rows already below that point move down, and a grid that fills up before the records end is
// marked with kGridLinesCut.
Status MovsLinsLoad(int16_t grid, StrPair startKey, StrPair endKey) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  const int16_t n = _number(grid);
  if (g->currentRow == 0) g->currentRow = 1;
  const uint16_t keep = g->currentRow;
  std::string start;
  std::string end;
  {
    TmpScope scope;
    start = _str(startKey);
    end = _str(endKey);
    // Without a start key, the door supplies the first key of the lines; with no door installed,
    // the first key of the record in the buffer serves as both start and end.
    if (start.empty()) start = gScreensDoors.movsLinsKey != nullptr ? _str(gScreensDoors.movsLinsKey(1)) : _str(BufKeyValue(g->file, 1));
    if (end.empty()) end = gScreensDoors.movsLinsKey != nullptr ? _str(gScreensDoors.movsLinsKey(-1)) : start;
  }
  const WindowRecord w = WinCurrent();
  const uint16_t key = std::max<uint16_t>(w.keyNumber, 1);
  // The rows from the current one to the end: with 100 rows and the cursor on row 1 there is room
  // for 100, and 101 records are asked for. If all 101 come back, the lines were cut.
  const uint16_t room = static_cast<uint16_t>(g->maxRows >= g->currentRow ? g->maxRows - g->currentRow + 1 : 0);
  // One row more than there is room for tells whether the document was cut.
  Status s = DataFileSelectPage(g->file, key, StrPairOf(start), StrPairOf(end), static_cast<uint16_t>(room + 1), kSqlOpGe, kStrEmpty);
  g->flags &= static_cast<uint16_t>(~kGridLinesCut);
  if (s == kStatusOk) {
    const uint32_t rows = DataFilePageRows(g->file);
    for (uint32_t i = 0; i < rows && i < room && s == kStatusOk; ++i) {
      s = DataFileLoadPageRow(g->file, kLoadBoth, i);
      if (s != kStatusOk) break;
      // A blank row is opened before it is filled. A refused shift ends the load, and the error is
      // returned after the page is closed.
      s = _shift(*g, +1, false);
      if (s != kStatusOk) break;
      s = _rowFill(*g, n, g->currentRow);
      ++g->currentRow;
    }
    if (rows > room) g->flags |= kGridLinesCut;
    DataFileClosePage(g->file);
  } else if (s == kStatusEndOfFile) {
    // No records in the range is a valid document without lines.
    s = kStatusOk;
  }
  g->currentRow = keep;
  // Each shift above marks the grid as changed, but rows just read do not differ from the file, so
  // the mark is removed.
  g->flags = static_cast<uint16_t>((g->flags & ~kGridChanged) | kGridRedraw);
  _mirror(*g);
  if (s < kStatusFatal) VarSysSet(kSysIer, static_cast<int16_t>(s));
  return s;
}

Status GridRowRead(uint16_t file, StrPair key, uint16_t mode, uint16_t row, int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStatusDataError;
  // With a key, the record next to it in the direction of mode is read first; without one, the row
  // is filled from the record already in the buffer.
  if (!StrIsStatus(key) && key.len != 0) {
    Status s = DataFileReadKey(file, DataFileKey(file), key, 0);
    if (s >= kStatusFatal) return s;
    s = DataFileMove(file, static_cast<uint16_t>(mode + kReadNext));
    if (s != kStatusOk) return s;
  }
  Status s = _rowFill(*g, _number(grid), row);
  if (s != kStatusOk) return s;
  if (row > g->rowCount) g->rowCount = row;
  _mirror(*g);
  return kStatusOk;
}

// Moves the window onto the file by one row after the cursor has left it. Rows shift inside the
// buffer, and the record that comes into view is read from the key in the record buffer, so that
// buffer must hold a record at the edge the cursor left.
Status GridNavScroll(int16_t grid) {
  GridRecord* g = _grid(grid);
  if (g == nullptr || g->mode != kGridModeNavigation) return kStatusOk;
  const int32_t by = GridRowVisible(grid, g->currentRow);
  if (by == 0) return kStatusOk;
  const WindowRecord w = WinCurrent();
  const bool maintenance = FlagHas(w.flags, kWinRecDocLoaded);
  const uint16_t file = g->file;
  if (by > 0) {
    // The cursor was one past the rows shown, so this puts it on the last of them, which the new
    // record fills.
    g->currentRow = static_cast<uint16_t>(g->currentRow - by);
    // The first row leaves the view and the others move up.
    const uint16_t keep = g->currentRow;
    g->currentRow = 1;
    _shift(*g, -1, true);
    g->currentRow = keep;
    if (maintenance) {
      std::string k;
      {
        TmpScope scope;
        k = _str(BufKeyValue(file, DataFileKey(file)));
      }
      Status s = GridRowRead(file, StrPairOf(k), 0, g->currentRow, grid);
      // At the end of the file the last row stays blank, ready for a new line.
      if (s == kStatusEndOfFile || s == kStatusOtherKey) s = kStatusOk;
      if (s != kStatusOk) return s;
    } else {
      // Without file reading the cursor goes just below the data or, when the view is full, on its
      // last row.
      g->currentRow = static_cast<uint16_t>(std::min<uint16_t>(g->rowCount + 1, g->rowsShown));
    }
  } else {
    g->currentRow = 1;
    if (!maintenance) return kStatusOk;
    std::string k;
    {
      TmpScope scope;
      k = _str(BufKeyValue(file, DataFileKey(file)));
    }
    Status s = DataFileReadKey(file, DataFileKey(file), StrPairOf(k), 0);
    if (s >= kStatusFatal) return s;
    s = DataFileMove(file, 4 + kReadNext);
    // The rows are shifted only after a record was found, so at the start of the file the grid
    // stays as it was.
    if (s != kStatusOk) return s;
    _shift(*g, +1, true);
    s = _rowFill(*g, _number(grid), 1);
    if (s != kStatusOk) return s;
  }
  g->flags |= kGridRedraw;
  _mirror(*g);
  return kStatusOk;
}

// Window procedure and expressions ---------------------------------------------------------------------

plat::LRESULT GridWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  // List-view events are handled while the status bit is on; GridEmpty turns it off. The rest goes
  // to ScreenWndProc, so a grid window behaves otherwise like a screen window.
  if (message == plat::WM_NOTIFY && VarSysTest(kSysScrStat, kScrStatGridEvents)) {
    const auto* hdr = reinterpret_cast<const plat::NmHdr*>(lParam);
    const int32_t id = hdr != nullptr ? static_cast<int32_t>(hdr->idFrom) : 0;
    if (id >= kListViewIdBase && id < kListViewIdBase + kListViewSlots) {
      // Events go to the current grid, the one on top of the stack, whichever list view sent them.
      const int16_t grid = GridCurrentNumber();
      GridRecord* g = _grid(grid);
      auto call = [&](uint16_t code) -> Status {
        if (g == nullptr || g->action == nullptr) return kMissingCallback;
        return g->action(h, static_cast<uint16_t>(grid), code);
      };
      auto close = [&](Status answer) {
        // An answer of 0, or a status from kStatusCancelled up, keeps the window open. The close
        // is posted so the list view can finish its notification before its window goes, and the
        // window is tested because the action may have destroyed it already.
        if (answer != 0 && answer < kStatusCancelled && plat::IsWindow(h)) plat::PostMessage(h, plat::WM_CLOSE, 0, 0);
      };
      switch (hdr->code) {
        case plat::LVN_KEYDOWN: {
          const uint32_t vk = reinterpret_cast<const plat::NmLvKeyDown*>(lParam)->vkey;
          VarSysSet(kSysLastKey, static_cast<int16_t>(WinKeyFromVirtual(vk)));
          switch (vk) {
            case plat::VK_ESCAPE: close(call(kGridEvEscape)); return 1;
            case kVkF5: call(kGridEvPrint); return 1;
            case kVkF8: call(kGridEvDelete); return 1;
            case kVkF9: call(kGridEvInsert); return 1;
            case kVkF11: call(kGridEvDocDelete); return 1;
            case plat::VK_UP:
            case plat::VK_DOWN:
              call(kGridEvUpDown);
              return 1;
            case plat::VK_PRIOR:
              // Inside the page the list view handles the key itself; only from the first row does
              // the action get the event, to bring in earlier rows.
              if (g != nullptr && ListViewSelection(g->listView) == 0) {
                call(kGridEvPageUp);
                return 1;
              }
              return 0;
            case plat::VK_NEXT: {
              if (g == nullptr) return 0;
              const uint16_t last = g->mode == kGridModeNavigation ? g->rowsShown : g->bufferRows;
              // The selection counts from 0, so with 10 rows the last one is 9. In a DOCUMENT grid
              // the test is against the whole buffer, since its list view scrolls by itself.
              if (ListViewSelection(g->listView) + 1 == last) {
                call(kGridEvPageDown);
                return 1;
              }
              return 0;
            }
            default:
              return 0;
          }
        }
        case plat::NM_RCLICK:
          call(kGridEvClick);
          close(call(kGridEvPopup));
          return 0;
        case plat::NM_RETURN:
        case plat::NM_DBLCLK:
          close(call(kGridEvView));
          return 0;
        case plat::NM_CLICK:
          call(kGridEvClick);
          return 0;
        case plat::NM_SETFOCUS:
          call(kGridEvFocus);
          return 0;
        default:
          return 0;
      }
    }
  }
  return ScreenWndProc(h, message, wParam, lParam);
}

// Gives expressions the cell of a grid variable, named by column number or by a line field. Names
// that fit neither, and windows without a grid, give an empty string.
StrPair GridVarHook(StrPair name, int16_t row) {
  const WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr) return kStrEmpty;
  const int16_t grid = _windowGrid();
  GridRecord* g = _grid(grid);
  if (g == nullptr) return kStrEmpty;
  std::string n = _str(name);
  if (!n.empty() && n[0] == '_') n.erase(0, 1);
  // One leading underscore and one type suffix are dropped, so "_GRID3$" becomes "GRID3" and picks
  // column 3.
  if (!n.empty() && (n.back() == '$' || n.back() == '%' || n.back() == '#')) n.pop_back();
  std::string upper;
  {
    TmpScope scope;
    upper = _str(StrCase(StrPairOf(n), 1));
  }
  uint16_t column = 0;
  if (upper.size() > 4 && upper.compare(0, 4, "GRID") == 0 &&
      std::all_of(upper.begin() + 4, upper.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // The number is held to 16 bits so a large one does not wrap round to a real column;
    // GridCellGet answers empty for columns past the last.
    column = static_cast<uint16_t>(std::min(std::stoi(upper.substr(4)), 0xFFFF));
  } else {
    const uint16_t f = ScreenFieldFind(StrPairOf(n));
    for (uint16_t c = 1; c <= g->lineFields && f != 0; ++c) {
      if (g->columnScreenFields[c - 1] == f) column = c;
    }
  }
  if (column == 0) return kStrEmpty;
  return GridCellGet(grid, row, column);
}

void GridVarHookInstall() { HookInstall<kHookUserFunc>(&GridVarHook); }

void GridResetAll() {
  // From the top down, so newer windows go before those they were opened over. Holes are skipped,
  // as they own nothing.
  for (int16_t n = static_cast<int16_t>(gGrids.count - 1); n >= 0; --n) {
    if (gGrids.slots[static_cast<size_t>(n)].lines != nullptr) _slotFree(n);
  }
  gGrids = GridTable{};
  for (GridRecord& g : gGrids.slots) g.listView = -1;
  gScreensDoors.movsLinsKey = nullptr;
}

}  // namespace rt
