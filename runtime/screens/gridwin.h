// Grid windows, grid pads and list views: the four list-view slots that show line grids, the
// handlers of document windows with a lines grid (the window action handler and the grid callback
// that turns list-view events into verbs), and the grid pad, a window of its own for entering a
// table of values whose columns come from a field-spec list. Owns the list-view table, the
// remembered document-type choice and the doors to the document screens.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/lingrid.h"

namespace rt {

// List views ------------------------------------------------------------------------------------

inline constexpr int16_t kListViewSlots = 4;
inline constexpr int16_t kListViewAll = -1;      // ListViewDestroy: every slot
inline constexpr int32_t kListViewIdBase = 3200;  // slot n has control id 3200 + n
inline constexpr uint16_t kListViewNoSelection = 65535;
inline constexpr uint32_t kListViewBackground = 0xFFE0E0;  // red 224, green 224, blue 255
inline constexpr int32_t kListViewCellInsetFirst = 2;  // ListViewCellRect: left inset of column 0
inline constexpr int32_t kListViewCellInset = 5;       // and of the others

struct ListViewSlot {
  plat::Hwnd window;
  uint16_t itemCount;
  int32_t left, top;  // position in the parent window, pixels
};

// First free slot with a report-style list view in parent; -1 when all four are in use.
int16_t ListViewCreate(plat::Hwnd parent, int32_t left, int32_t top, int32_t width, int32_t height);
void ListViewDestroy(int16_t n);
ListViewSlot* ListViewSlotGet(int16_t n);  // null for a free or bad slot
// Inserts column (from 0), width in pixels (2 more for column 0); right-aligned for the types
// of "NL123456789".
Status ListViewColumnAdd(int16_t n, uint16_t column, StrPair title, char type, int32_t width);
bool ListViewTypeRight(char type);
// Deletes all items and adds one empty item.
Status ListViewClear(int16_t n);
// Adds empty items up to the row (from 0), sets the cell text, shows the list view.
Status ListViewCellSet(int16_t n, uint16_t row, uint16_t column, StrPair text);
uint16_t ListViewSelection(int16_t n);           // kListViewNoSelection when none
Status ListViewSelect(int16_t n, uint16_t item, bool on);
plat::Rect ListViewCellRect(int16_t n, uint16_t item, uint16_t column);
// Scrolls by rows (negative up); the top row afterwards.
int32_t ListViewScroll(int16_t n, int32_t rows);
int32_t ListViewTopRow(int16_t n);
// The column under the mouse cursor (the last point a click reported); 0 when outside.
uint16_t ListViewColumnAtCursor(int16_t n);
int32_t ListViewColumnWidth(int16_t n, uint16_t column);
plat::Point ListViewItemPosition(int16_t n, uint16_t item);
plat::Rect ListViewClientRect(int16_t n);
void ListViewShow(int16_t n, bool show);

// Document windows ---------------------------------------------------------------------------------

// The window action handler of document windows with a lines grid.
Status MovsActionWin(KeyCode action);
// The grid callback of document windows: list-view events to verbs.
Status MovsGridAction(plat::Hwnd window, uint16_t grid, uint16_t code);
// The document-type combo: flag 1 shows or moves it, 2 removes it.
Status MovsDocTypeCombo(uint16_t flag, plat::Hwnd window);
Status MovsGridLineSelect(uint16_t n);
Status MovsGridRowEnter(plat::Hwnd window, uint16_t grid);
// The popup of a right click: the grid code of the choice (101, 107, 106, 109), 0 for none.
uint16_t GridPopupChoose(plat::Hwnd window);

// Doors to the document screens (the document module fills them): gScreensDoors.movsAction,
// movsStateShow, movsAutoImport, movsVerbMove (screensdoors.h).
// MovsAction (action). Null: MantAction.
using MovsActionFn = Status (*)(KeyCode action);
// MovsStateShow (status, window). Null: the status unchanged.
using MovsStateShowFn = Status (*)(Status status, plat::Hwnd window);
// MovsAutoImport on entering the lines. Null: _SCRSTAT bit 32 set, 0.
using MovsAutoImportFn = Status (*)();
// The verb move (TOP, PRV, NXT, BOT) of documents. Null: 148, noted (no document to move in).
using MovsVerbMoveFn = Status (*)(KeyCode action);

// Grid pads -----------------------------------------------------------------------------------------

inline constexpr uint16_t kGridPadFlags = 137;  // own window, Ok button, title widths
// The caller's extra handler of a grid pad, asked for the confirm and the actions it wants.
using GridPadExtraFn = Status (*)(KeyCode action);

// Creates a grid pad (see the module): the grid slot or a status of 128 and above.
Status LinsGridPadCreate(StrPair title, StrPair specList, uint16_t rows, uint16_t maxRows,
                         GridPadExtraFn extraHandler, GridActionFn gridAction);
// Runs the pad until it closes; the exit code (kGridPadConfirmed after Ok). The table stays in
// the grid until LinsGridPadClose.
inline constexpr Status kGridPadConfirmed = 0;
Status LinsGridPadRun(int16_t grid);
// Item i of the comma list evaluated into column i of the current row.
Status LinsGridPadRowSet(int16_t grid, StrPair values);
Status LinsGridPadRowsFill(int16_t grid, uint16_t row, StrPair condition, StrPair values, StrPair step);
Status LinsGridPadConfirm();
Status LinsGridPadClose();
// The table of a confirmed pad: rows of cells trimmed, cells joined by ',' and rows by ';'.
// Temporary.
StrPair LinsGridPadTable(int16_t grid);

// The table kept from the last confirmed pad, in the form of LinsGridPadTable. Temporary.
StrPair LinsGridPadResult();

// The pad's grid callback and action handler.
Status LinsGridPadAction(plat::Hwnd window, uint16_t grid, uint16_t code);
Status LinsGridPadActionWin(KeyCode action);

// Tests: the list-view slots, the pads and the doors emptied.
void GridWinResetAll();

}  // namespace rt
