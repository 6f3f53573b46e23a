// The predefined controls in model form: their state, the messages that read and change it,
// what typing and clicking does to them and the notifications their parent receives.
//   EDIT      text, selection, length limit, read-only, number-only, upper/lower case;
//             typed characters (WM_CHAR) edit the text and send EN_CHANGE; EN_MAXTEXT when a
//             character would pass the limit; EN_SETFOCUS / EN_KILLFOCUS.
//             A multi-line edit shows its text from a first visible line and column
//             (EM_LINESCROLL, EM_GETFIRSTVISIBLELINE, EM_GETLINECOUNT, WM_VSCROLL, WM_HSCROLL,
//             the wheel); a read-only one is a viewer: Up/Down scroll a line, PgUp/PgDn a page,
//             Left/Right a column, Home/End (with or without Ctrl) to the top left and to the
//             last page. WS_VSCROLL / WS_HSCROLL give it a bar inside its own
//             rectangle (the last column, the last row), where the page does not reach.
//   BUTTON    a click (left button down then up, the space bar, BM_CLICK) takes the focus
//             and sends BN_CLICKED with the id; auto check boxes toggle, plain check boxes
//             (BS_CHECKBOX) only change by BM_SETCHECK; pushed state by BM_SETSTATE.
//   STATIC    text and an image token.
//   LISTBOX   items with data, selection, caret, top index, item height; with
//             LBS_WANTKEYBOARDINPUT every key first goes to the parent as WM_VKEYTOITEM
//             (MAKEWPARAM(key, caret), the list box in lParam): -2 means handled, -1 (the
//             default procedure's answer) the list's own move, n >= 0 moves the caret to n
//             first; typed characters (WM_CHAR) select the first item starting with the word
//             typed (characters within kListSearchMs of each other; the same letter again
//             walks on to the next item with it); with LBS_NOTIFY: LBN_SELCHANGE, LBN_DBLCLK.
//   COMBOBOX  items, selection, the edit text (CBS_SIMPLE / CBS_DROPDOWN take typing,
//             CBN_EDITCHANGE), Up/Down move the selection (CBN_SELCHANGE), a picked item
//             sends CBN_SELCHANGE then CBN_SELENDOK (and CBN_DBLCLK on a double click).
//   SysListView32 (report style)  columns (text, width, alignment), items with sub-item
//             texts, state (selected, focused) and data; Up/Down/Home/End/PgUp/PgDn move the
//             focused and selected item; WM_NOTIFY to the parent: LVN_ITEMCHANGED,
//             LVN_KEYDOWN (a non-zero answer swallows the key), NM_CLICK, NM_DBLCLK,
//             NM_RCLICK, NM_RETURN, NM_SETFOCUS, NM_KILLFOCUS. Inserting a column inserts an
//             empty cell at that place in every item.
//   msctls_progress32  range (default 0 to 100), position kept inside it, step.
// A click on an item (WM_PICKITEM, from a front end) first focuses the control.
// Owns the per-control state, keyed by window handle and dropped with the window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmsg.h"

namespace plat {

inline constexpr uint32_t kEditDefaultLimit = 30000;  // EM_LIMITTEXT 0 sets the largest
inline constexpr uint32_t kEditLargestLimit = 0x7FFFFFFE;
inline constexpr uint64_t kListSearchMs = 1000;  // a pause longer than this starts a new word

// Small readers over the messages, for drivers and tests.
std::string ListBoxItemText(Hwnd list, int item);
std::string ComboItemText(Hwnd combo, int item);
std::string ListViewCell(Hwnd view, int item, int subItem);
int ListViewColumnCount(Hwnd view);

// What a front end needs to draw a predefined control, read without sending messages (a
// subclassed procedure sees nothing). False for a window that is not one of them.
struct CtlView {
  uint32_t anchor = 0, caret = 0;  // edit selection, in bytes
  uint32_t check = 0;
  bool pushed = false;
  LPARAM image = 0;
  std::vector<std::string> items;  // list and combo items; list-view rows' first cells
  int sel = -1;
  int top = 0;
  bool dropped = false;
  struct Column {
    std::string text;
    int width = 0;
    int fmt = 0;
  };
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> cells;  // list-view rows
  std::vector<uint32_t> rowStates;
  uint32_t lvExStyle = 0;
  int low = 0, high = 100, pos = 0;  // progress
  int firstLine = 0, firstColumn = 0;  // multi-line edit: the top left of what is shown
};
bool WinCtlView(Hwnd h, CtlView* out);

// The window system's own hooks (window.cpp).
void WinCtlRegisterClasses();
void WinCtlForget(Hwnd h);
void WinCtlReset();

}  // namespace plat
