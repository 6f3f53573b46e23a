// Screen windows and their field controls: top-level windows of the twelve window kinds sized
// from the cell layout, the labels and field controls of the current screen at their cells,
// and moving the focus and the selection between field controls. Owns no state of its own
// (the controls' handles live in the screen's field definitions).
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// Window kinds ----------------------------------------------------------------------------------

inline constexpr uint16_t kWinKindCount = 12;
inline constexpr uint16_t kWinKindMain = 0;
inline constexpr uint16_t kWinKindLnMant = 1;
inline constexpr uint16_t kWinKindMant = 2;
inline constexpr uint16_t kWinKindMantDlg = 3;
inline constexpr uint16_t kWinKindGrid = 4;
inline constexpr uint16_t kWinKindDialogx = 5;
inline constexpr uint16_t kWinKindDevSel = 6;
inline constexpr uint16_t kWinKindProgress = 7;
inline constexpr uint16_t kWinKindMaximised = 11;
inline constexpr uint32_t kWinKindStylePlain = 0x00CA0000;  // caption, system menu, minimise box
inline constexpr uint32_t kWinKindStyleModal = 0x80C80080;  // popup, caption, system menu, modal bit

// The kind's name ("" for kinds 0 and 8 to 11 and past the table).
StrPair WinKindName(uint16_t kind);
// The creation style of a kind; false past the table.
bool WinKindStyle(uint16_t kind, uint32_t* style);

// Creates a screen window of a kind (see the module): columns and rows -1 take the layout's, 0
// gives no size; flags kWinNewPosBesideFocus places it beside the focused control. The
// procedure is the window's own even when its class was registered by another window. Null
// for kind 12 and up, an empty class name or a failed creation.
plat::Hwnd ScreenWindowCreate(uint16_t kind, uint16_t flags, StrPair caption, plat::Hmenu menu,
                              int32_t columns, int32_t rows, plat::WndProc proc);

// Field controls --------------------------------------------------------------------------------

inline constexpr uint16_t kAuxStatCheckboxes = 16;     // _AUXSTAT: L fields are checkboxes
inline constexpr uint16_t kFieldCtlLineMode = 6;       // mode bits: a control over a grid line
inline constexpr uint32_t kFieldCtlBaseStyle = 0x50010080;
inline constexpr int32_t kFieldCtlMinWidth = 15;
inline constexpr int32_t kCheckboxCells = 4;
inline constexpr uint16_t kFieldCtlAddressable = 80;   // larger field ids mean the current field
inline constexpr uint16_t kControlShowCheck = 0x10;    // ScreenControlShow: set the check state

// Creates the field controls of the current screen in the top window; kTextsOnly only empties
// string slot 38. The line fields (which live in the grid) get none.
Status ScreenSetWin(ScreenCtlFlag flags);
// The controls of fields first to last of the current screen at their cells.
Status ScreenFieldControlsCreate(uint16_t first, uint16_t last);
// One field's control at pixel (x, y) in the top window; mode kFieldCtlLineMode bits place it
// over a grid line. Hidden fields get none (0). 163 when the control cannot be created.
Status ScreenFieldControlCreate(ScreenRecord& screen, uint16_t n, int32_t x, int32_t y,
                                ScreenFieldDef& field, uint16_t mode);
// The style of a field's control; a password field's letter becomes A here.
uint32_t ScreenFieldStyle(const ScreenRecord& screen, uint16_t n, ScreenFieldDef& field);
// Pixels of an edit of n characters.
int32_t WinEditWidth(int32_t n);

// Labels ------------------------------------------------------------------------------------

// A label at a cell of a window (replacing the one there); null when it cannot be created.
plat::Hwnd ScreenLabelCreate(plat::Hwnd window, uint16_t row, uint16_t column, StrPair text);
// A label in the top window; 0, or 0xFFFF when it cannot be created.
Status ScreenLabelAdd(uint16_t row, uint16_t column, StrPair text);

// Focus and selection ---------------------------------------------------------------------------

// Sets the text of field n's control in the current window; with kControlShowCheck also the
// check state (checked when flags bit 1 is set). 0.
Status ScreenControlShow(uint16_t field, StrPair text, uint16_t flags);
// Focuses field n's control (0 counts as 1) unless it has the focus, then selects its text.
Status ScreenFieldFocus(const WindowRecord& window, uint16_t field);
// Focuses a control of the current window; 32 when the current window changed meanwhile.
Status ScreenControlFocus(int32_t id);
inline constexpr Status kStatusFocusMoved = 32;
// Makes the control's field current when it is not and selects all its text.
Status ScreenFieldSelectAll(int32_t id);

}  // namespace rt
