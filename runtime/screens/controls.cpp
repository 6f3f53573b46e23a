// The reusable controls of runtime windows: edits, buttons, the "Ok" button, the button bar, the
// verb toolbar, button grids, list boxes, popup menus, combo boxes and screen attributes.
// Owns the combo-box slot table; every control it makes dies with its parent window.
#include "runtime/screens/controls.h"

#include <algorithm>
#include <string>

#include "platform/image.h"
#include "platform/window.h"
#include "platform/winmenu.h"
#include "platform/winqueue.h"
#include "runtime/core/apppath.h"
#include "runtime/core/mem.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/datafile.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrwin.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// Edits, buttons and grid cells share this style. List boxes and combo boxes build their own, and
// the list box goes without WS_TABSTOP.
constexpr uint32_t kChildStyle = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_TABSTOP;
// _SYSCOMPAT bit: a grid caption names a picture file of the application folder.
constexpr int16_t kSysCompatPictures = 32;

// Indexed by the slot number callers keep. An entry can outlive its window, so readers test it
// with IsWindow (WinComboHandle) instead of trusting a non-empty handle.
std::array<plat::Hwnd, kComboSlots> gCombos{};

// A child control of parent; the text is NUL-terminated on the temporary stack.
plat::Hwnd _child(const char* cls, uint32_t exStyle, StrPair text, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height, plat::Hwnd parent, int32_t id) {
  // The C string lives only until this scope ends, so it is made and handed to CreateWindowEx
  // within the same call.
  TmpScope scope;
  // A status passed as the text gives an empty caption. When no C string can be made, no window is
  // created and the caller gets an empty handle.
  const char* c = WinCStr(StrIsStatus(text) ? kStrEmpty : text);
  plat::Hwnd h = c == nullptr ? plat::Hwnd{}
                              : plat::CreateWindowEx(exStyle, cls, c, style, x, y, width, height, parent,
                                                     static_cast<uint64_t>(id));
  return h;
}

// Adds the unquoted comma items to a list or combo box with the add message.
void _itemsAdd(plat::Hwnd h, uint32_t message, StrPair items) {
  // The scope sits inside the loop, so the temporaries of one item are released before the next
  // and a long list does not pile them up.
  const uint16_t count = StrListCount(items, ',');
  for (uint16_t i = 1; i <= count; ++i) {
    TmpScope scope;
    const char* text = WinCStr(StrUnquote(StrListItem(items, ',', i)));
    if (text != nullptr) plat::SendMessage(h, message, 0, plat::PtrParam(text));
  }
}

// The screen record of the screen window shown in a window of the stack.
ScreenRecord* _screenOf(plat::Hwnd window) {
  // Goes from stack index to window record to screen record. The "no screen window" index is
  // tested before the cast to a signed index, and a missing record gives null.
  uint16_t n = WinStackIndex(window);
  if (n == kWinNoScreenWindow) return nullptr;
  WindowRecord* rec = WinRecordAt(static_cast<int16_t>(n));
  return rec != nullptr ? ScreenRecordAt(rec->screen) : nullptr;
}

// Automatic columns and rows for the cells, as the fit computes them in each round.
void _gridAutoCount(ButtonGridLayout& g, bool autoColumns, bool autoRows) {
  // A row takes its cell plus a quarter of it as space: cells 40 high step by 50, so an area of
  // 220 holds 4 rows. Rows have no lower limit of 1; an area lower than one step gives 0, which
  // keeps the shrinking loop of ButtonGridLayoutFit from running.
  if (autoRows) {
    const int32_t step = g.outCellHeight + g.outCellHeight / 4;
    g.outRows = step > 0 ? g.areaHeight / step : 0;
  }
  if (autoColumns) {
    const int32_t step = g.outCellWidth + g.outCellWidth / 4;
    // Unlike rows, there is at least one column. A single column is widened to three quarters of
    // the area: area 200 with cells of 120 steps by 150, gives 1 column, and the cell becomes 150
    // wide.
    g.outColumns = std::max(1, step > 0 ? g.areaWidth / step : 1);
    if (g.outColumns == 1) g.outCellWidth = std::max(g.outCellWidth, g.areaWidth * 3 / 4);
  }
}

// 90 % rounded to the nearest pixel: 10 becomes 9 and 6 becomes 5, but 5 gives 50 / 10 = 5 and
// shrinks no further.
int32_t _shrink(int32_t cell) { return (cell * 9 + 5) / 10; }

// Rounds to nearest for a non-negative a, so 7 over 2 is 4. A divisor of 0 answers 0, which covers
// a grid that ended with no rows; callers clamp negative results.
int32_t _roundDiv(int32_t a, int32_t b) { return b > 0 ? (a + b / 2) / b : 0; }

// The picture file of a grid caption: the first file of the application folder whose name starts
// with the caption. Temporary; empty when there is none.
StrPair _pictureFile(StrPair caption) {
  // An empty caption would turn the pattern into a bare "*" and match any file of the folder.
  if (caption.len == 0) return kStrEmpty;
  StrPair names = SysFilesList(AppPathJoin(StrConcat(caption, _lit("*")), kAppPathDefault));
  if (StrIsStatus(names) || names.len == 0) return kStrEmpty;
  return AppPathJoin(StrListItem(names, '\0', 1), kAppPathDefault);
}

}  // namespace

// Verbs ------------------------------------------------------------------------------------------

uint16_t WinVerbNumber(StrPair word) { return DataFileNavIndex(word, _lit(kDataFileVerbs)); }

// Edits and buttons ------------------------------------------------------------------------------

plat::Hwnd WinEditCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t id, uint16_t flags) {
  uint32_t style = kChildStyle;
  if (flags & kEditMultiLine) style |= kEditMultiLineStyle;
  if (flags & kEditNumber) style |= kEditNumberStyle;
  const char* cls = "EDIT";
  // A checkbox is a BUTTON made along the same path, so the client edge, the disabled state and
  // the font apply to it as to an edit. BS_CHECKBOX does not toggle by itself: the parent has to
  // set the check on a click.
  if (flags & kEditCheckbox) {
    cls = "BUTTON";
    style |= plat::BS_CHECKBOX;
  }
  plat::Hwnd h = _child(cls, plat::WS_EX_CLIENTEDGE, kStrEmpty, style, x, y, width, height, parent, id);
  if (!h) return h;
  if (flags & kEditDisabled) plat::EnableWindow(h, false);
  // With kEditOwnFont no font is sent, and the caller has to apply one.
  if (!(flags & kEditOwnFont)) WinFontApply(h, kFontApplyTable);
  return h;
}

// Sends no font. WinOkButtonAdd and WinButtonGridCreate apply one afterwards; the toolbar and the
// button bar leave the button as it was made.
plat::Hwnd WinButtonCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                           StrPair text, int32_t id) {
  return _child("BUTTON", 0, text, kChildStyle, x, y, width, height, parent, id);
}

StrPair WinDlgItemText(plat::Hwnd window, int32_t id, int32_t maxLength) {
  return WinText(plat::GetDlgItem(window, id), maxLength);
}

Status WinDlgItemTextSet(plat::Hwnd window, int32_t id, StrPair text) {
  TmpScope scope;
  const char* c = WinCStr(StrIsStatus(text) ? kStrEmpty : text);
  // The control is looked up first, so a missing one answers the control error just as a failed
  // text does. A status as the text clears the control.
  bool done = c != nullptr && plat::GetDlgItem(window, id) && plat::SetDlgItemText(window, id, c);
  return done ? kStatusOk : kStatusWindowsControlError;
}

void WinOkButtonAdd(plat::Hwnd window) {
  // The id itself tells whether the button exists, so calling this again for the same window adds
  // no second one.
  if (!window || plat::GetDlgItem(window, kIdOk)) return;
  CellSize cell = WinCellSize();
  // The vertical position is half a cell above the row that ends the grid, counted with the bottom
  // margin.
  plat::Hwnd h = WinButtonCreate(window, WinColXFromRight(kOkButtonFromRight), WinRowYFromBottom(0) - cell.height / 2,
                                 WinColsWidth(kOkButtonColumns), cell.height, _lit("Ok"), kIdOk);
  if (h) WinFontApply(h, kFontApplyTable);
}

void WinButtonBar(plat::Hwnd window, uint16_t flags) {
  if (!window) return;
  const int32_t y = WinRowYFromBottom(0);
  const int32_t height = WinCellSize().height;
  // Moves on only when a control was really made, so the status field starts at the left edge if
  // nothing precedes it.
  int32_t end = 0;  // where the previous control ends
  if (flags & kBarButton) {
    if (WinButtonCreate(window, 0, y, kBarButtonWidth, height, kStrEmpty, kIdBarSecond)) end = kBarButtonWidth;
  }
  if (flags & kBarCounter) {
    const int32_t width = WinColsWidth(kBarCounterColumns);
    if (WinEditCreate(window, 1, y, width, height, kIdBarEditFirst, kEditDisabled)) end = 1 + width;
  }
  if (flags & kBarStatus) {
    // The status field takes what is left up to the right edge of the grid. The clamp keeps the
    // width from going negative on a narrow grid.
    const int32_t width = std::max(0, WinColsWidth(kCellKeep) - end);
    WinEditCreate(window, end, y, width, height, kIdBarEditSecond, kEditDisabled);
  }
}

// The toolbar ------------------------------------------------------------------------------------

uint16_t WinToolbarCreate(plat::Hwnd parent, uint16_t flags, StrPair verbs, StrPair captions, int32_t height,
                          StrPair shown) {
  if (!parent || StrIsStatus(verbs)) return 0;
  const uint16_t n = StrListCount(verbs, ',');
  // No list of shown verbs, or a status in its place, means every verb gets a button.
  const bool all = StrIsStatus(shown) || shown.len == 0;
  const uint16_t shownCount = all ? n : StrListCount(shown, ',');
  const int32_t total = WinColsWidth(kCellKeep);
  int32_t width = 0;
  if (flags & kToolbarWidthFixed) {
    width = kToolbarFixedWidth;
  } else if (flags & kToolbarWidthAll) {
    // Sharing by all verbs keeps the button size the same however many are shown. With a total of
    // 600, 6 verbs and 4 shown, each is 100 wide and the row starts at 100; sharing by the shown
    // ones makes them 150 wide, starting at 0.
    width = n != 0 ? total / n : 0;
  } else {
    width = shownCount != 0 ? total / shownCount : 0;
  }
  // Any flag centres the row; without flags it starts 2 pixels from the left.
  int32_t x = flags != 0 ? (total - shownCount * width) / 2 : 2;
  uint16_t made = 0;
  for (uint16_t i = 1; i <= n; ++i) {
    TmpScope scope;
    bool show = all;
    // The shown list holds 1-based positions in verbs, not verb numbers, and the buttons keep the
    // order of verbs. Its entries should be distinct and in range, because shownCount, and with it
    // width and centring, counts every entry.
    for (uint16_t k = 1; !show && k <= shownCount; ++k) show = StrListItemInt(shown, ',', k) == i;
    if (show) {
      const uint16_t verb = WinVerbNumber(StrTrim(StrListItem(verbs, ',', i), kTrimBoth));
      StrPair caption = StrIsStatus(captions) ? kStrEmpty : StrUnquote(StrListItem(captions, ',', i));
      // The id comes from the verb's number and not its position, so a verb sends the same command
      // whichever buttons are shown.
      if (WinButtonCreate(parent, x, kToolbarTop, width, height, caption, kIdVerbFirst + verb)) ++made;
      x += width;
    }
  }
  return made;
}

// Button grids -----------------------------------------------------------------------------------

void ButtonGridLayoutFit(ButtonGridLayout& g) {
  // Reads the wanted sizes and counts and writes only the out fields, the gaps and the origin. An
  // automatic count is derived from the cell size, while a fixed count makes the cell give way.
  const bool autoColumns = g.columns == kGridAuto;
  const bool autoRows = g.rows == kGridAuto;
  g.outColumns = autoColumns ? 0 : g.columns;
  g.outRows = autoRows ? 0 : g.rows;
  g.outCellWidth = g.cellWidth == kGridAuto ? kGridCellWidth : g.cellWidth;
  // Fixed columns that do not fit get narrower cells, with a sixteenth of the area kept for gaps:
  // 4 columns of 100 in an area of 320 become (320 - 20) / 4 = 75 wide.
  if (!autoColumns && g.columns > 0 && g.areaWidth < g.outCellWidth * g.columns) {
    g.outCellWidth = (g.areaWidth - g.areaWidth / 16) / g.columns;
  }
  g.outCellHeight = g.cellHeight == kGridAuto ? kGridCellHeight : g.cellHeight;
  // Rows work the same way but keep only a sixty-fourth: 10 rows of 80 in an area of 640 become
  // (640 - 10) / 10 = 63 high.
  if (!autoRows && g.rows > 0 && g.areaHeight < g.outCellHeight * g.rows) {
    g.outCellHeight = (g.areaHeight - g.areaHeight / 64) / g.rows;
  }
  // Has to follow both squeezes above, since the automatic counts are computed from the final
  // starting cell.
  _gridAutoCount(g, autoColumns, autoRows);
  // Smaller cells until the items fit. A cell of a few pixels rounds back to its own size at 90 %
  // (and a single column is widened again), so the loop also ends when no cell changes.
  while (g.outColumns * g.outRows != 0 && g.outColumns * g.outRows < g.count && (autoColumns || autoRows)) {
    const int32_t width = g.outCellWidth;
    const int32_t height = g.outCellHeight;
    // Only an automatic side shrinks. For 10 items in 400 by 100 with cells of 80 by 40, both
    // automatic, the grid starts at 4 by 2; after three rounds the cells are 59 by 29 and 5 by 2
    // holds them all.
    if (autoColumns) g.outCellWidth = _shrink(g.outCellWidth);
    if (autoRows) g.outCellHeight = _shrink(g.outCellHeight);
    _gridAutoCount(g, autoColumns, autoRows);
    if (g.outCellWidth == width && g.outCellHeight == height) break;
  }
  // Drops surplus rows first, then columns against the rows that remain. For 7 items in 4 columns
  // by 5 rows, the rows go down to 2 (one row would hold 4), and the columns stay at 4 because 3
  // by 2 holds only 6.
  if ((g.flags & kGridFitRows) && autoRows) {
    while (g.outRows > 1 && (g.outRows - 1) * g.outColumns >= g.count) --g.outRows;
  }
  if ((g.flags & kGridFitColumns) && autoColumns) {
    while (g.outColumns > 1 && (g.outColumns - 1) * g.outRows >= g.count) --g.outColumns;
  }
  g.gapX = kGridGap;
  g.gapY = kGridGap;
  if (g.flags & kGridFitColumns) {
    // Spreads the spare width over the columns: 3 columns of 100 in 400 leave 100, so the gap is
    // 33. Cells wider than the area together give a gap of 0.
    g.gapX = std::max(0, _roundDiv(g.areaWidth - g.outColumns * g.outCellWidth, g.outColumns));
  }
  if (g.flags & kGridFitRows) {
    g.gapY = std::max(0, _roundDiv(g.areaHeight - g.outRows * g.outCellHeight, g.outRows));
  }
  // Half a gap goes before the first cell, so the outer edge gets about half the space found
  // between two cells.
  g.origin = plat::Point{g.gapX / 2, g.gapY / 2};
}

// Splits an attribute number off a caption: "/#3,Save" and "Save/#3" both give the text "Save" and
// attribute 3. Whenever it answers false, text is the whole caption and attribute is 0, so callers
// can use both without testing the result.
bool ButtonCaptionAttr(StrPair caption, StrPair* text, uint16_t* attribute) {
  *text = caption;
  *attribute = 0;
  if (StrIsStatus(caption)) return false;
  uint16_t at = StrFind(caption, _lit("/#"), kQuotePlain);
  if (at == kNotFound) return false;
  // "/#n,text" at the start, else "text/#n" at the end.
  StrPair number = StrMid(caption, at + 2, 0xFFFF);
  if (at == 0) {
    uint16_t comma = StrFindChar(number, ',', kQuotePlain);
    if (comma == kNotFound) return false;
    *text = StrMid(number, comma + 1, 0xFFFF);
    number = StrMid(number, 0, comma);
  } else {
    *text = StrMid(caption, 0, at);
  }
  // The text has already been cut at this point, so a number that is empty or not all digits must
  // put the whole caption back: "Save/#x" stays as it is.
  if (number.len == 0 || !StrOnlyChars(number, _lit("0123456789"))) {
    *text = caption;
    return false;
  }
  *attribute = static_cast<uint16_t>(StrToInt(number));
  return true;
}

uint16_t WinButtonGridCreate(plat::Hwnd parent, int32_t columns, int32_t cellWidth, int32_t cellHeight,
                             StrPair items, int32_t firstId, uint16_t flags) {
  if (!parent || StrIsStatus(items)) return 0;
  const uint16_t n = StrListCount(items, ',');
  if (n == 0) return 0;
  CellLayout layout = WinCellLayoutGet();
  CellSize cell = WinCellSize();
  // The layout keeps its margins in cells; the area and origin are pixels.
  const int32_t left = layout.leftMargin * cell.width;
  const int32_t top = layout.topMargin * cell.height;
  plat::Size client = WinClientSize(parent);
  ButtonGridLayout g{};
  // The margins come off the client area before the fit, and the clamps keep a window smaller than
  // its margins from giving a negative area.
  g.areaWidth = std::max(0, client.cx - left);
  g.areaHeight = std::max(0, client.cy - top - layout.bottomMargin * cell.height);
  g.count = n;
  g.columns = columns;
  // Fixed columns get enough rows for a partly filled last one: 7 items in 3 columns need (7 + 2)
  // / 3 = 3 rows.
  g.rows = columns == kGridAuto || columns <= 0 ? kGridAuto : (n + columns - 1) / columns;
  // An automatic cell is as wide as the widest item plus 5 characters, and two text rows high. The
  // fit may still shrink it.
  g.cellWidth = cellWidth != kGridAuto ? cellWidth : WinColsWidth(StrListItemWidth(items, ',', false) + 5);
  g.cellHeight = cellHeight != kGridAuto ? cellHeight : WinRowsHeight(2);
  g.flags = flags;
  ButtonGridLayoutFit(g);
  // The fit computes the origin within the area, so the margins are added here. With
  // kGridKeepOrigin the cells start without that shift, though the area was still reduced by the
  // margins.
  if (!(flags & kGridKeepOrigin)) {
    g.origin.x += left;
    g.origin.y += top;
  }
  const bool pictures = (VarSysGet(kSysSysCompat) & kSysCompatPictures) != 0;
  // The column count may be 0 after the fit; at least 1 keeps the remainder and division below
  // valid.
  const int32_t perRow = std::max(1, g.outColumns);
  uint16_t made = 0;
  for (uint16_t k = 1; k <= n; ++k) {
    TmpScope scope;
    // Fills row by row from the left: with 3 per row, item 5 lands in column 1 of row 1, both
    // counted from 0.
    const int32_t i = (k - 1) % perRow;
    const int32_t j = (k - 1) / perRow;
    const int32_t x = (g.outCellWidth + g.gapX) * i + g.origin.x;
    const int32_t y = (g.outCellHeight + g.gapY) * j + g.origin.y;
    // Ids follow the item's position even if an earlier button could not be made, so a command id
    // leads back to its item. WinChoiceProc relies on this to turn a click into the pick.
    const int32_t id = firstId + k - 1;
    // Quoted first: a caption "/#n,text" holds a comma, so it can only come quoted in the list.
    StrPair caption = StrUnquote(StrListItem(items, ',', k));
    StrPair text;
    uint16_t attribute = 0;
    const bool hasAttr = ButtonCaptionAttr(caption, &text, &attribute);
    StrPair picture = pictures ? _pictureFile(text) : kStrEmpty;
    plat::LPARAM image = 0;
    if (!StrIsStatus(picture) && picture.len != 0) {
      const char* path = WinCStr(picture);
      // An image that cannot be loaded leaves 0, and the item falls through to an attribute button
      // or a plain text one.
      image = path != nullptr ? plat::ImageLoadFile(path) : 0;
    }
    plat::Hwnd h;
    if (image != 0) {
      // The picture's name stays as the text: the terminal shows it where a bitmap cannot be.
      h = _child("BUTTON", 0, AppPathSplit(picture, kPathName), kChildStyle | plat::BS_BITMAP, x, y, g.outCellWidth,
                 g.outCellHeight, parent, id);
      // A picture takes precedence over an attribute: on this path the number is cut from the
      // caption but not stored.
      if (h) plat::SendMessage(h, plat::BM_SETIMAGE, 0, image);
    } else if (hasAttr) {
      h = _child("BUTTON", 0, text, kChildStyle | plat::BS_OWNERDRAW, x, y, g.outCellWidth,
                 g.outCellHeight, parent, id);
      // An owner-drawn button carries no colour of its own, so its attribute is filed under its id
      // in the record of the root window's screen. The button stays even when ScreenAttr finds no
      // room or no screen.
      if (h) ScreenAttr(plat::GetRootWindow(parent), id, attribute);
    } else {
      h = WinButtonCreate(parent, x, y, g.outCellWidth, g.outCellHeight, caption, id);
    }
    if (h) {
      WinFontApply(h, kFontApplySystem);
      ++made;
    }
  }
  return made;
}

uint16_t WinButtonColumn(plat::Hwnd parent, StrPair items, int32_t firstId, int32_t flags) {
  // -1 stands for fitting both ways. The column count passed on is always fixed, so
  // kGridFitColumns only spreads the spare width here and drops no column.
  if (flags == -1) flags = kGridFitRows | kGridFitColumns;
  const uint16_t n = StrIsStatus(items) ? 0 : StrListCount(items, ',');
  const int32_t columns = (flags & kGridOneRow) ? std::max<int32_t>(1, n) : 1;
  // kGridOneRow has done its work in the column count and is masked out. Items that are a status
  // count as 0 and are refused by the grid, which answers 0.
  return WinButtonGridCreate(parent, columns, kGridAuto, kGridAuto, items, firstId,
                             static_cast<uint16_t>(flags & ~kGridOneRow));
}

// List boxes -------------------------------------------------------------------------------------

plat::Hwnd WinListBoxCreate(plat::Hwnd parent, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint16_t n, StrPair items) {
  // WinChoiceProc depends on both list flags: LBS_WANTKEYBOARDINPUT sends keys to the parent as
  // WM_VKEYTOITEM, and LBS_NOTIFY reports a double click through WM_COMMAND.
  const uint32_t style = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_BORDER | plat::LBS_WANTKEYBOARDINPUT |
                         plat::LBS_NOTIFY;
  plat::Hwnd h = _child("LISTBOX", 0, kStrEmpty, style, x, y, width, height, parent, kIdListBoxFirst + n);
  if (!h) return h;
  WinFontApply(h, kFontApplyTable);
  if (!StrIsStatus(items)) _itemsAdd(h, plat::LB_ADDSTRING, items);
  return h;
}

// Popup menus ------------------------------------------------------------------------------------

uint16_t MenuPopupChoose(plat::Hwnd window, StrPair items, WinPointFn point) {
  if (StrIsStatus(items)) return 0;
  plat::Hmenu menu = plat::CreatePopupMenu();
  if (!menu) return 0;
  plat::Point at = point != nullptr ? point() : plat::GetCursorPos();
  plat::Hwnd owner = window;
  plat::Hwnd temporary;
  // A popup menu needs an owner window, so without one an invisible window of no size stands in
  // until the menu closes.
  if (!owner) {
    temporary = plat::CreateWindowEx(plat::WS_EX_TOPMOST, "STATIC", "", plat::WS_POPUP | plat::WS_DLGFRAME, 0, 0, 0,
                                     0, plat::Hwnd{}, 0);
    owner = temporary;
  }
  const uint16_t count = StrListCount(items, ',');
  for (uint16_t i = 0; i < count; ++i) {
    TmpScope scope;
    const char* text = WinCStr(StrUnquote(StrListItem(items, ',', i + 1)));
    // The id keeps the list position even if an earlier item was skipped, so the answer still
    // names the right item.
    if (text != nullptr) plat::InsertMenu(menu, i, plat::MF_BYPOSITION | plat::MF_STRING, kIdPopupFirst + i, text);
  }
  // An invisible owner cannot be brought to the front; a visible window is.
  if (plat::IsWindowVisible(owner)) plat::SetActiveWindow(owner);
  // TPM_RETURNCMD makes the call wait and answer the chosen id instead of posting a command, so
  // the menu can be destroyed right after it.
  const int64_t id = plat::TrackPopupMenu(menu, plat::TPM_RETURNCMD | plat::TPM_BOTTOMALIGN, at.x, at.y, owner);
  plat::DestroyMenu(menu);
  if (temporary) plat::DestroyWindow(temporary);
  // Turns the id into a 1-based position: kIdPopupFirst + 2 gives 3. A menu closed without a
  // choice falls outside the range and gives 0.
  return id >= kIdPopupFirst && id < kIdPopupFirst + count ? static_cast<uint16_t>(id - (kIdPopupFirst - 1)) : 0;
}

// Combo boxes ------------------------------------------------------------------------------------

int16_t WinComboCreate(plat::Hwnd parent, int32_t y, int32_t x, StrPair items, bool dropDown) {
  // The slot is chosen first because it also forms the control id. Note that this function takes y
  // before x.
  int16_t slot = kComboNone;
  for (int16_t s = 0; s < kComboSlots; ++s) {
    // A slot whose window died with its parent is free again.
    if (!plat::IsWindow(gCombos[static_cast<size_t>(s)])) {
      slot = s;
      break;
    }
  }
  if (slot == kComboNone || StrIsStatus(items)) return kComboNone;
  CellSize cell = WinCellSize();
  const uint16_t count = StrListCount(items, ',');
  int32_t width = StrListItemWidth(items, ',', false) * cell.width + kComboExtraWidth;
  if (dropDown) width += kComboExtraWidth;
  // For a drop-down the height includes the opened list, hence a fixed number of rows; a simple
  // combo box shows one row per item.
  const int32_t height = cell.height * (dropDown ? kComboDropRows : count);
  const uint32_t style = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_VSCROLL | plat::WS_TABSTOP |
                         (dropDown ? plat::CBS_DROPDOWN : plat::CBS_SIMPLE);
  plat::Hwnd h = _child("COMBOBOX", 0, kStrEmpty, style, x, y, width, height, parent, kIdComboFirst + slot);
  if (!h) return kComboNone;
  // Stored only after the window exists, so a failed creation leaves the slot free.
  gCombos[static_cast<size_t>(slot)] = h;
  ScreenControlSubclass(h, kCtlKindCombo);
  WinFontApply(h, kFontApplyTable);
  _itemsAdd(h, plat::CB_ADDSTRING, items);
  return slot;
}

// The other combo functions take their handle from here: a slot out of range and one whose window
// has died both give an empty handle, which they ignore.
plat::Hwnd WinComboHandle(int16_t slot) {
  if (slot < 0 || slot >= kComboSlots) return plat::Hwnd{};
  plat::Hwnd h = gCombos[static_cast<size_t>(slot)];
  return plat::IsWindow(h) ? h : plat::Hwnd{};
}

void WinComboDestroy(int16_t slot) {
  plat::Hwnd h = WinComboHandle(slot);
  if (h) plat::DestroyWindow(h);
  // Cleared even when the window was already gone; the range test is repeated because an empty
  // handle does not tell a bad slot from a dead window.
  if (slot >= 0 && slot < kComboSlots) gCombos[static_cast<size_t>(slot)] = plat::Hwnd{};
}

int32_t WinComboGetSel(int16_t slot) {
  plat::Hwnd h = WinComboHandle(slot);
  // -1 means either no live combo box or none of its items selected.
  return h ? static_cast<int32_t>(plat::SendMessage(h, plat::CB_GETCURSEL, 0, 0)) : -1;
}

void WinComboSetFocus(int16_t slot) {
  if (plat::Hwnd h = WinComboHandle(slot); h) plat::SetFocus(h);
}

void WinComboSetSel(int16_t slot, int32_t item) {
  if (plat::Hwnd h = WinComboHandle(slot); h) plat::SendMessage(h, plat::CB_SETCURSEL, static_cast<plat::WPARAM>(item), 0);
}

// Only forgets the handles; windows still open are not destroyed and go with their parents.
void WinComboReset() { gCombos.fill(plat::Hwnd{}); }

// Screen attributes ------------------------------------------------------------------------------

int32_t ScreenAttr(plat::Hwnd window, int32_t id, int32_t attribute) {
  ScreenRecord* screen = _screenOf(window);
  // The table keeps ids and values in two parallel arrays, where id 0 marks a free pair; that is
  // why 0 is refused as an id, along with anything beyond 16 bits.
  if (screen == nullptr || id <= 0 || id > 0xFFFF || screen->attrIds == nullptr) return -1;
  int16_t free = -1;
  for (int16_t i = 0; i < screen->attrCount; ++i) {
    if (screen->attrIds[i] == id) {
      if (attribute == kAttrRead) return screen->attrValues[i];
      screen->attrValues[i] = static_cast<uint16_t>(attribute);
      return attribute;
    }
    // Remembers the first free pair but keeps searching, since the id may sit further on and must
    // not be entered twice.
    if (free < 0 && screen->attrIds[i] == 0) free = i;
  }
  // Every pair taken: nothing is written past the table.
  if (attribute == kAttrRead || free < 0) return -1;
  screen->attrIds[free] = static_cast<uint16_t>(id);
  screen->attrValues[free] = static_cast<uint16_t>(attribute);
  return attribute;
}

}  // namespace rt
