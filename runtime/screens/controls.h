// The reusable controls that runtime windows are made of: edits and buttons, the "Ok" button and
// the bottom button bar, the verb toolbar, button grids laid out to fit a window, list boxes,
// the popup menu, the 80 combo-box slots and the per-screen attributes of controls.
// Owns the combo-box slot table.
#pragma once
#include <array>
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Ids --------------------------------------------------------------------------------------------

inline constexpr int32_t kIdBarEditFirst = 1480;  // the bar's counter edit
inline constexpr int32_t kIdBarEditSecond = 1481;  // the bar's status edit
inline constexpr int32_t kIdListBoxFirst = 3350;   // list box n has id kIdListBoxFirst + n
inline constexpr int32_t kIdListBoxLast = 3499;
inline constexpr int32_t kIdComboFirst = 3500;     // combo slot s has id kIdComboFirst + s

// Verbs ------------------------------------------------------------------------------------------

// The 1-based number of a verb of "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,
// DDE,PRN,TSL" (upper-cased; NEXT, PREVIOUS and BOTTOM are aliases); 0 for an unknown word.
uint16_t WinVerbNumber(StrPair word);

// Edits and buttons ------------------------------------------------------------------------------

inline constexpr uint16_t kEditMultiLine = 1;   // multi-line with both scroll bars
inline constexpr uint16_t kEditDisabled = 2;
inline constexpr uint16_t kEditOwnFont = 4;     // keeps the system font instead of the table font
inline constexpr uint16_t kEditNumber = 8;      // digits only, right-aligned
inline constexpr uint16_t kEditCheckbox = 16;   // a checkbox button instead of an edit
inline constexpr uint32_t kEditMultiLineStyle = 0x003010C4;
inline constexpr uint32_t kEditNumberStyle = 0x2002;

// A child edit (or checkbox) with a client edge; null when it cannot be created.
plat::Hwnd WinEditCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t id, uint16_t flags);
plat::Hwnd WinButtonCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                           StrPair text, int32_t id);
// The text of a control of window (temporary, at most maxLength - 1 bytes; -1 the default).
StrPair WinDlgItemText(plat::Hwnd window, int32_t id, int32_t maxLength);
// 179 when the window has no such control.
Status WinDlgItemTextSet(plat::Hwnd window, int32_t id, StrPair text);

inline constexpr int32_t kOkButtonColumns = 12;
inline constexpr int32_t kOkButtonFromRight = 14;
// Adds the "Ok" button (id 3100) at the bottom right, unless the window has one.
void WinOkButtonAdd(plat::Hwnd window);

inline constexpr uint16_t kBarButton = 0x10;       // the bar button 3101
inline constexpr uint16_t kBarCounter = 0x20;      // the disabled edit 1480
inline constexpr uint16_t kBarStatus = 0x40;       // the disabled edit 1481 to the right edge
inline constexpr int32_t kBarButtonWidth = 60;
inline constexpr int32_t kBarCounterColumns = 7;
// The bottom button bar of a window, on its last row.
void WinButtonBar(plat::Hwnd window, uint16_t flags);

// The toolbar ------------------------------------------------------------------------------------

inline constexpr uint16_t kToolbarWidthAll = 4;    // width: the whole width over every verb
inline constexpr uint16_t kToolbarWidthFixed = 8;  // width: kToolbarFixedWidth each
inline constexpr int32_t kToolbarFixedWidth = 60;
inline constexpr int32_t kToolbarTop = 2;
// A row of verb buttons at the top of parent: verb i of the comma list verbs gets caption i of
// captions and id 3000 + its number in the verb list. shown, when not empty, is a comma list of
// the positions (in verbs) that get a button. Non-zero flags centre the row. Answers how many
// buttons were made.
uint16_t WinToolbarCreate(plat::Hwnd parent, uint16_t flags, StrPair verbs, StrPair captions,
                          int32_t height, StrPair shown);

// Button grids -----------------------------------------------------------------------------------

inline constexpr uint16_t kGridFitRows = 1;     // drop rows the items do not need; spread rows
inline constexpr uint16_t kGridFitColumns = 2;  // drop columns likewise; spread columns
inline constexpr uint16_t kGridKeepOrigin = 4;  // the layout's margins do not move the origin
inline constexpr uint16_t kGridOneRow = 8;      // WinButtonColumn: a row instead of a column
inline constexpr int32_t kGridAuto = -1;
inline constexpr int32_t kGridCellWidth = 200;
inline constexpr int32_t kGridCellHeight = 50;
inline constexpr int32_t kGridGap = 6;

struct ButtonGridLayout {
  int32_t areaWidth;   // pixels
  int32_t areaHeight;
  int32_t count;       // items
  int32_t columns;     // requested; kGridAuto
  int32_t rows;
  int32_t cellWidth;   // requested; kGridAuto for kGridCellWidth
  int32_t cellHeight;
  uint16_t flags;
  plat::Point origin;
  // computed
  int32_t outColumns;
  int32_t outRows;
  int32_t outCellWidth;
  int32_t outCellHeight;
  int32_t gapX;
  int32_t gapY;
};

// Fits columns, rows and cells into the area (see the module); the origin becomes half the gaps.
void ButtonGridLayoutFit(ButtonGridLayout& grid);

// A caption "text/#n" or "/#n,text": the text and attribute n; true when it carries one.
bool ButtonCaptionAttr(StrPair caption, StrPair* text, uint16_t* attribute);

// Buttons for the comma items (each may be quoted) laid out in parent's client area, ids firstId
// and up. Cell width and height kGridAuto: the longest item + 5 columns, two rows. A caption with
// an attribute makes an owner-drawn button whose attribute goes to ScreenAttr of parent's window;
// with _SYSCOMPAT bit 32, a caption that starts the name of a bitmap file of the application
// folder makes a bitmap button of it (a file that is no bitmap leaves the caption). Answers the
// buttons made.
uint16_t WinButtonGridCreate(plat::Hwnd parent, int32_t columns, int32_t cellWidth, int32_t cellHeight,
                             StrPair items, int32_t firstId, uint16_t flags);
// One column of buttons (with kGridOneRow a row); flags -1 means 3.
uint16_t WinButtonColumn(plat::Hwnd parent, StrPair items, int32_t firstId, int32_t flags);

// List boxes -------------------------------------------------------------------------------------

// A list box with id kIdListBoxFirst + n filled with the unquoted comma items; null on failure.
plat::Hwnd WinListBoxCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint16_t n, StrPair items);

// Popup menus ------------------------------------------------------------------------------------

using WinPointFn = plat::Point (*)();
// Offers the comma items as a popup menu at the point the function gives (null: the mouse);
// without a window an invisible owner is made for it and destroyed after. The 1-based choice, 0
// when dismissed.
uint16_t MenuPopupChoose(plat::Hwnd window, StrPair items, WinPointFn point);

// Combo boxes ------------------------------------------------------------------------------------

inline constexpr int16_t kComboSlots = 80;
inline constexpr int16_t kComboNone = -1;
inline constexpr int32_t kComboExtraWidth = 20;  // the arrow; another 20 for a drop-down
inline constexpr int32_t kComboDropRows = 5;

// A combo box of the comma items at (x, y) of parent: a drop-down one with dropDown, else a
// simple one as high as its items. The slot, kComboNone when none is free or creation fails.
int16_t WinComboCreate(plat::Hwnd parent, int32_t y, int32_t x, StrPair items, bool dropDown);
void WinComboDestroy(int16_t slot);
int32_t WinComboGetSel(int16_t slot);  // -1 for none or a free slot
void WinComboSetFocus(int16_t slot);
void WinComboSetSel(int16_t slot, int32_t item);
plat::Hwnd WinComboHandle(int16_t slot);  // null for a free slot
// Tests and start-up: every slot free (the windows themselves are not touched).
void WinComboReset();

// Screen attributes ------------------------------------------------------------------------------

inline constexpr int32_t kAttrRead = -1;
// The attribute of control id in the screen shown in window: kAttrRead reads (-1 when none is
// stored); another value is stored in the id's pair or the first free one and answered. -1 when
// the window shows no screen, the id is 0, or every pair is taken.
int32_t ScreenAttr(plat::Hwnd window, int32_t id, int32_t attribute);

}  // namespace rt
