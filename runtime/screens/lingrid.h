// Line grids and the line editor: the lines of a document or a grid pad kept as fixed-width text
// rows in one memory block and shown in a list view, the row editor that places the screen's line
// fields over the current row, and the lines control that moves between rows, writes NAVIGATION
// rows as records and loads a document's lines. Owns the grid table (a stack of 4).
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/scrflags.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// Grid table ---------------------------------------------------------------------------------

inline constexpr uint16_t kGridSlots = 4;
inline constexpr int16_t kGridCurrent = -1;       // grid number: the last one created
inline constexpr uint16_t kGridMaxColumns = 48;   // columns a grid can reserve
inline constexpr uint16_t kGridDefaultRows = 100; // max rows when MAXLIN% gives none
inline constexpr uint16_t kGridRowsFromScreen = 65535;  // GridSlot rowsShown: measure the screen
inline constexpr uint16_t kGridNone = kWinNoGrid;  // a window record's grid slot when it has none

// Modes (MODE$ of the screen: "ALONE,DOCUMENT,NAVIGATION").
inline constexpr uint8_t kGridModeAlone = 1;
inline constexpr uint8_t kGridModeDocument = 2;
inline constexpr uint8_t kGridModeNavigation = 4;

// GridSlot creation flags.
inline constexpr uint16_t kGridOwnWindow = 1;     // a window of kind 4 of its own
inline constexpr uint16_t kGridScreenColumns = 2; // columns start with the screen's line fields
inline constexpr uint16_t kGridShownOnly = 4;     // also: the buffer holds only the rows shown
inline constexpr uint16_t kGridOkButton = 8;      // an Ok button in its own window
inline constexpr uint16_t kGridTitleWidth = 0x80; // columns at least as wide as their titles

// State flags of a grid.
inline constexpr uint16_t kGridRedraw = 1;        // the list view must be drawn again
inline constexpr uint16_t kGridChanged = 2;       // the lines changed since loaded or saved
// The document had more lines than the grid holds: the rows are only its first lines, so a
// save would delete the lines that were never loaded. Document screens refuse to save it.
inline constexpr uint16_t kGridLinesCut = 4;

// Codes the grid callback receives for list-view events.
enum GridEventCode : uint16_t {
  kGridEvPopup = 100,      // after a right click: the popup of actions
  kGridEvView = 101,       // Enter or double click: enter the row
  kGridEvPrint = 105,      // F5
  kGridEvDelete = 106,     // F8
  kGridEvInsert = 107,     // F9
  kGridEvDocDelete = 108,  // F11
  kGridEvFind = 109,       // popup "Buscar"
  kGridEvPageUp = 110,     // PgUp on the first row
  kGridEvPageDown = 111,   // PgDn on the last row
  kGridEvClick = 112,
  kGridEvFocus = 113,
  kGridEvEscape = 114,
  kGridEvUpDown = 115,
};

// The grid callback: (window, grid, code); a missing callback answers 8.
using GridActionFn = Status (*)(plat::Hwnd window, uint16_t grid, uint16_t code);

// One line grid.
struct GridRecord {
  uint16_t columnOffsets[kGridMaxColumns];  // start of each cell within a row
  uint16_t columnWidths[kGridMaxColumns];   // cell width in characters
  uint16_t columnFields[kGridMaxColumns];   // field of the current data file, 0 none
  uint16_t columnScreenFields[kGridMaxColumns];  // the line field shown, 0 past the line fields
  char columnTypes[kGridMaxColumns];        // type letter of the column's field ('A' none)
  uint16_t columnCount;
  uint16_t rowWidth;                        // sum of the column widths
  char* lines;                              // maxRows x rowWidth, blank-filled, owner kModScreens
  uint16_t maxRows;
  uint16_t currentRow;                      // 1-based, 0 none; mirrored in _LNUM
  uint16_t rowCount;                        // rows in use; mirrored in _LLST
  uint16_t columnsAdded;                    // while the column table is built
  uint16_t columnsReserved;
  Status status;                            // build status
  uint16_t flags;                           // kGridRedraw, kGridChanged, kGridLinesCut
  uint8_t mode;                             // kGridMode...
  uint8_t file;                             // data file of the screen when created, 0 none
  GridActionFn action;
  int16_t listView;                         // list-view slot (control id 3200 + slot), -1 none
  uint16_t rowsShown;
  uint16_t bufferRows;                      // rows shown in NAVIGATION mode, max rows otherwise
  uint16_t screen;                          // the screen whose line fields the columns start with
  uint16_t lineFields;                      // columns taken from line fields
  plat::Hwnd window;                        // the window holding the list view
  bool ownWindow;
};

// MODE$ of the current screen as a mode (an empty or unknown text gives DOCUMENT).
uint8_t GridScreenMode();

// Creates a grid (see the module); the slot number (0 to 3) or a status of 128 and above. A
// failed creation takes no slot.
Status GridSlot(StrPair title, StrPair columnTitles, StrPair columnList, uint16_t rowsShown,
                uint16_t maxRows, uint16_t flags, GridActionFn action);
// Grid n (kGridCurrent: the current one); null when absent.
GridRecord* GridSlotGet(int16_t n);
// The number of the current grid; -1 when there is none.
int16_t GridCurrentNumber();
// Drops grid n (kGridCurrent: the current one) with its list view and own window. 0, or 177.
Status GridPop(int16_t n);

// Cells and rows ---------------------------------------------------------------------------------

inline constexpr int16_t kGridRowCurrent = -1;
// The cell text (row kGridRowCurrent: the current row; columns from 1); empty outside the rows in
// use or the columns. Temporary.
StrPair GridCellGet(int16_t grid, int16_t row, uint16_t column);
// Stores the text padded or cut to the column width; rows up to the one given are added blank.
// 168 outside max rows or the columns.
Status GridCellSet(int16_t grid, int16_t row, uint16_t column, StrPair text);
// The whole text of a row (rowWidth bytes, not copied); empty outside max rows.
StrPair GridRowText(int16_t grid, uint16_t row);
// +1 inserts a blank row at the current row, -1 removes it (see the module); 163 refused.
Status GridRowsShift(int16_t grid, int16_t d);
// LNINS$ and LNDEL$ texts: item 1 a condition, item 2 a statement run after the change.
Status GridRowInsert(int16_t grid, StrPair insText);
Status GridRowDelete(int16_t grid, StrPair delText);
// NAVIGATION: deletes rows from the top until n fits; 124 in the other modes.
Status GridRowsMakeRoom(int16_t grid, uint16_t n, StrPair delText);
// Deletes every row whose key columns (a comma list of column numbers), joined, equal the key.
Status GridKeyRowsDelete(int16_t grid, StrPair key, StrPair keyColumns, StrPair delText);
// No rows, no current row; redraw and changed flags; _SCRSTAT bit 32 cleared.
Status GridEmpty(int16_t grid);
// Drops trailing rows of only blanks, never below one row (before a document is saved).
void GridTrailingBlankRowsDrop(int16_t grid);

// Row editor --------------------------------------------------------------------------------------

inline constexpr uint16_t kGridFieldIdBase = 1999;  // control id of a line field: 1999 + field
// Opens the editor on row n: the line fields' edit controls over the row's cells.
Status GridRowEditOpen(int16_t grid, uint16_t n);
// Destroys the line fields' controls in the top window.
Status GridRowEditClose(int16_t grid);
// True while the line fields have their controls.
bool GridRowEditIsOpen(int16_t grid);
// direction 1: fields to the current row; 0: the current row to the fields.
Status GridFieldsTransfer(uint16_t direction, int16_t grid);
// The row editor's values into the row (fields to row, row redrawn).
Status GridRowTake(int16_t grid);
// Row to fields, then the row drawn again.
Status GridRowFetch(int16_t grid);

// Drawing ---------------------------------------------------------------------------------------------

Status GridRowRedraw(int16_t grid);
Status GridRowsRedraw(int16_t grid, uint16_t first, uint16_t last);
// Draws the grid of the window's record when its redraw flag is set. null window: the current.
Status LinsGridRefresh(plat::Hwnd window);
// Rows to scroll so that row n is visible, negative upwards (NAVIGATION: -1 for row 0, 1 past
// the rows shown, else 0).
int32_t GridRowVisible(int16_t grid, uint16_t n);

// Document window flags (bits of a window record's flag word beside kLocked).
inline constexpr WinRecFlag kWinRecPrintMode = static_cast<WinRecFlag>(0x01);
inline constexpr WinRecFlag kWinRecDocLoaded = static_cast<WinRecFlag>(0x02);  // NAVIGATION: maintenance mode
inline constexpr WinRecFlag kWinRecDocExists = static_cast<WinRecFlag>(0x04);
inline constexpr WinRecFlag kWinRecLinePending = static_cast<WinRecFlag>(0x08);  // cleared leaving a line
inline constexpr WinRecFlag kWinRecLineSelect = static_cast<WinRecFlag>(0x10);   // a list-view pick runs
inline constexpr WinRecFlag kWinRecConsultOnly = static_cast<WinRecFlag>(0x20);

// Lines control -------------------------------------------------------------------------------------

// Actions of the lines control (the key filter's codes, plus the list view's focus and insert).
inline constexpr KeyCode kLinsDown = 31;
inline constexpr KeyCode kLinsUp = 32;
inline constexpr KeyCode kLinsNext = 35;
inline constexpr KeyCode kLinsSummary = 36;
inline constexpr KeyCode kLinsPrevious = 37;
inline constexpr KeyCode kLinsInsert = 39;
inline constexpr KeyCode kLinsFocus = 113;

Status MovsLinsControlLine(KeyCode action);
Status MovsLinsLineStep(KeyCode action);
Status MovsLinsLineEnter(KeyCode action);
Status MovsLinsLeaveLine(int16_t grid);
Status MovsLinsDeleteLine(int16_t grid, uint16_t flag);
Status MovsLinsInsertLine();
Status MovsLinsGoToLine(int16_t grid, uint16_t n);
Status MovsLinsLineNew(int16_t grid);
// FLDUPDATE$ items: a field name re-takes the field's value, any other item is executed.
Status MovsFldUpdateRun(StrPair list);

// Rows and records -----------------------------------------------------------------------------------

// The current row's cells into the fields of the record buffer, then the statement.
Status MovsLinsRowWrite(uint16_t file, int16_t grid, StrPair statement);
// MovsLinsRowWrite, then a key-1 read of the record's key; 144 when found with updates pending.
Status MovsLinsRowSave(uint16_t file, int16_t grid);
// Loads the rows of the current file from the start key to the end key (empty: the document's
// keys through gScreensDoors.movsLinsKey). When more rows match than the grid holds, kGridLinesCut is set.
Status MovsLinsLoad(int16_t grid, StrPair startKey, StrPair endKey);
// Fills row n from the record; with a key, first moves the file from that key (mode 0 next,
// 4 previous).
Status GridRowRead(uint16_t file, StrPair key, uint16_t mode, uint16_t row, int16_t grid);
// NAVIGATION: scrolls the rows shown so the current row is within them, reading records.
Status GridNavScroll(int16_t grid);

// Window procedure and expressions ---------------------------------------------------------------------

inline constexpr uint16_t kScrStatGridEvents = 32;  // _SCRSTAT: list-view events reach the grid
// The window procedure of windows with grids: list-view notifications to the grid callback.
plat::LRESULT GridWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// Hook slot 2: "_GRID"n or a line field's name gives that cell of the row; empty otherwise.
StrPair GridVarHook(StrPair name, int16_t row);
// Registers GridVarHook in hook slot 2.
void GridVarHookInstall();

// Doors to the document screens -------------------------------------------------------------------
// MovsLinsKey (n) of the current document window: n = 1 the first line's key, -1 the header part.
// Null: the current record's key of the window's key (no document numbering). The door:
// gScreensDoors.movsLinsKey (screensdoors.h).
using MovsLinsKeyFn = StrPair (*)(int16_t n);

// Tests: every grid dropped and the doors cleared.
void GridResetAll();

}  // namespace rt
