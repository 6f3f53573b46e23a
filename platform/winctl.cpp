// The predefined controls' procedures and state (behaviour summarised in winctl.h).
// A control's state is looked up again after every message sent to its parent: the parent's
// handler may change or destroy the control.
#include "platform/winctl.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "platform/winfront.h"
#include "platform/winqueue.h"

namespace plat {
namespace {

// One entry of a list box or combo box. data holds the caller's own value, set and read through
// the ITEMDATA messages; nothing here interprets it or frees what it may point to.
struct Item {
  std::string text;
  LPARAM data = 0;
};

// What LVM_INSERTCOLUMN stores for a column. Fields left out of the caller's mask keep these
// defaults, so a column inserted with text alone has width 0 and is left-aligned.
struct LvColumnState {
  std::string text;
  int width = 0;
  int fmt = LVCFMT_LEFT;
};

// One list view row. cells is kept at CellCount entries, one per column and at least one, so
// cells[0] exists even before the first column is inserted. state holds the LVIS_ bits, param the
// caller's value that goes back in notifications.
struct LvRow {
  std::vector<std::string> cells;  // cells[0] is the item's own text
  uint32_t state = 0;
  LPARAM param = 0;
};

// One record type serves the control classes, and each procedure uses just its own part. Some
// fields are shared: limit by the edit and the combo box, image by the button and the static,
// items and sel by the list box and the combo box. The defaults matter, because a control has no
// record until C() first asks for one, and WinCtlView treats a missing record as a default one.
struct Ctl {
  // edit: the selection runs between anchor and caret, in bytes
  uint32_t anchor = 0;
  uint32_t caret = 0;
  uint32_t limit = kEditDefaultLimit;
  bool modified = false;
  // multi-line edit: the first line and column shown
  int firstLine = 0;
  int firstColumn = 0;
  // button and static
  uint32_t check = BST_UNCHECKED;
  bool pushed = false;
  LPARAM image = 0;
  // list box and combo box
  std::vector<Item> items;
  // Index into items, or -1 for no selection. InsertItem and DeleteItem shift it so that it stays
  // on the same item when others come or go before it.
  int sel = -1;
  // The item the list box's move keys start from. It is separate from sel: LB_SETCARETINDEX moves
  // it without selecting, and deleting the selected item clears sel but keeps a caret.
  int caretItem = 0;
  int top = 0;
  int itemHeight = 0;  // 0: the cell height
  bool dropped = false;
  // list box: the word typed so far and when its last character came (window-system clock)
  std::string search;
  uint64_t searchAt = 0;
  // list view
  std::vector<LvColumnState> columns;
  std::vector<LvRow> rows;
  uint32_t lvExStyle = 0;
  int lvTop = 0;
  // progress bar
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
};

// The map of control states, keyed by the window handle's value. As a function-local static it is
// built on first use, so it does not depend on the initialisation order of other globals.
std::unordered_map<uint64_t, Ctl>& Ctls() {
  static std::unordered_map<uint64_t, Ctl> ctls;
  return ctls;
}

// Finds the control's state and creates a default record when there is none. A reference stays
// valid while other controls are added, as unordered_map does not move its elements, but it
// dangles once WinCtlForget erases this one. Check IsWindow before calling this after a message to
// the parent, or a destroyed window gets a fresh record.
Ctl& C(Hwnd h) { return Ctls()[h.Value()]; }

// Read from the window on each call, since the style can change while the control lives:
// EM_SETREADONLY, for one, rewrites it.
uint32_t StyleOf(Hwnd h) { return static_cast<uint32_t>(GetWindowLongPtr(h, GWL_STYLE)); }

// Turns an unsigned message parameter back into a signed index: a -1 that the sender cast to
// WPARAM arrives as a huge number and comes out as -1 again, which the item messages use for
// "none" or "append".
int ToInt(WPARAM w) { return static_cast<int>(static_cast<int64_t>(w)); }

// Asks DefWindowProc directly, so the text comes from the window itself and not through the
// control's own procedure. WM_GETTEXT is given a std::string to fill here, not a character buffer
// and its size.
std::string RawText(Hwnd h) {
  std::string s;
  DefWindowProc(h, WM_GETTEXT, 0, PtrParam(&s));
  return s;
}

// Stores the text without going through EditProc. Sending WM_SETTEXT instead would reset the
// caret, the scroll position and the modified flag and send EN_CHANGE, which is wrong for an edit
// made by typing.
void RawSetText(Hwnd h, const std::string& text) { DefWindowProc(h, WM_SETTEXT, 0, PtrParam(text.c_str())); }

// Reads a text parameter, with null taken as the empty string, so that callers can build a
// std::string from the result without a check of their own.
const char* InText(LPARAM l) {
  const char* t = LParamAs<const char>(l);
  return t ? t : "";
}

// Sends WM_COMMAND with the control's identifier in the low word and the code in the high word.
// The send is synchronous: the parent's handler has run by the time this returns, and the control
// may be gone. Callers finish their state changes first and check IsWindow before going on.
// Windows without WS_CHILD send nothing.
void NotifyCommand(Hwnd h, uint16_t code) {
  if (!(StyleOf(h) & WS_CHILD)) return;
  Hwnd parent = GetParent(h);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID(h)), code), HwndToParam(h));
}

// Fills in the sender's part of the header and returns the parent's answer, which LvKey uses to
// let the parent swallow a key. Without a parent the answer is 0, the same as "not handled". The
// header lives on the caller's stack, so the pointer is good only while the message is being
// handled.
LRESULT NotifyParent(Hwnd h, NmHdr* hdr) {
  Hwnd parent = GetParent(h);
  if (!parent || !(StyleOf(h) & WS_CHILD)) return 0;
  hdr->hwndFrom = h;
  hdr->idFrom = static_cast<uint64_t>(GetDlgCtrlID(h));
  return SendMessage(parent, WM_NOTIFY, hdr->idFrom, PtrParam(hdr));
}

// Windows-1252 letters, accented ones included, for ES_UPPERCASE / ES_LOWERCASE.
unsigned char Upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // The accented small letters lie 32 above their capitals, as in ASCII: 0xE9 becomes 0xC9. 0xF7
  // is the division sign, not a letter, and would turn into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  // These three letters lie outside the regular block and only 16 above their capitals: 0x9A
  // becomes 0x8A. The y with diaeresis, 0xFF, has its capital at 0x9F and needs a case of its own.
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

// The inverse of Upper1252 for the letters that have both forms. The comparisons below fold with
// this one, so a change here also changes list searching and sort order.
unsigned char Lower1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Folding maps one byte to one byte, so texts of different length can't be equal and the early
// return is exact.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower1252(static_cast<unsigned char>(a[i])) != Lower1252(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Orders by the folded byte value, not by a language's alphabet: accented letters come after z,
// and a text comes before a longer one that starts with it. InsertItem relies on this order for
// sorted lists.
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return Lower1252(static_cast<unsigned char>(x)) < Lower1252(static_cast<unsigned char>(y));
  });
}

// ---- Edit -------------------------------------------------------------------------------------

void EditClamp(Ctl& c, size_t length) {
  c.anchor = std::min<uint32_t>(c.anchor, static_cast<uint32_t>(length));
  c.caret = std::min<uint32_t>(c.caret, static_cast<uint32_t>(length));
}

// Replaces the selection, keeping the length limit (the part that does not fit is dropped,
// and EN_MAXTEXT tells the parent). Sends EN_CHANGE when the text changed.
void EditReplaceSel(Hwnd h, std::string insert) {
  // The steps work on a local copy of the text, and the state is complete before the parent hears
  // of it. With limit 5, text "abcd", bytes 1 to 3 selected and "XYZW" inserted, kept is 2, the
  // insertion is cut to "XYZ", the result is "aXYZd" and the caret lands at 4.
  std::string text = RawText(h);
  Ctl& c = C(h);
  EditClamp(c, text.size());
  const uint32_t start = std::min(c.anchor, c.caret);
  const uint32_t end = std::max(c.anchor, c.caret);
  const size_t kept = text.size() - (end - start);
  bool cut = false;
  if (kept + insert.size() > c.limit) {
    // kept can already exceed the limit, because EM_LIMITTEXT does not shorten existing text. The
    // test keeps the unsigned subtraction from wrapping; nothing is inserted then, though a
    // selection is still removed.
    insert.resize(c.limit > kept ? c.limit - kept : 0);
    cut = true;
  }
  // Nothing to insert and nothing selected: the text stays as it is, so the modified flag is left
  // alone and EN_CHANGE is not sent. The parent still learns that input was refused for lack of
  // room.
  if (insert.empty() && start == end) {
    if (cut) NotifyCommand(h, EN_MAXTEXT);
    return;
  }
  text.replace(start, end - start, insert);
  c.anchor = c.caret = start + static_cast<uint32_t>(insert.size());
  c.modified = true;
  RawSetText(h, text);
  if (cut) NotifyCommand(h, EN_MAXTEXT);
  // The EN_MAXTEXT handler may have destroyed the control, and c must not be used from the first
  // notification on.
  if (IsWindow(h)) NotifyCommand(h, EN_CHANGE);
}

// Turns one typed character into a replacement of the selection. Backspace and Enter come first
// because the test for control characters below would drop them. With both case styles set, the
// lower-case conversion runs last and wins.
void EditChar(Hwnd h, unsigned char ch) {
  const uint32_t style = StyleOf(h);
  if (style & ES_READONLY) return;
  if (ch == 8) {
    Ctl& c = C(h);
    EditClamp(c, RawText(h).size());
    if (c.anchor == c.caret) {
      if (c.caret == 0) return;
      // With no selection, Backspace selects the byte before the caret and lets EditReplaceSel
      // remove it, so the modified flag and EN_CHANGE are handled in one place. With a selection,
      // just the selection goes.
      c.anchor = c.caret - 1;
    }
    EditReplaceSel(h, "");
    return;
  }
  if (ch == 13) {
    // A line break is stored as CR LF, two bytes that both count toward the limit. Without
    // ES_WANTRETURN, or in a single-line edit, Enter is dropped here.
    if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) EditReplaceSel(h, "\r\n");
    return;
  }
  if (ch < 32 || ch == 127) return;
  if ((style & ES_NUMBER) && !(ch >= '0' && ch <= '9')) return;
  if (style & ES_UPPERCASE) ch = Upper1252(ch);
  if (style & ES_LOWERCASE) ch = Lower1252(ch);
  EditReplaceSel(h, std::string(1, static_cast<char>(ch)));
}

// ---- Multi-line view -------------------------------------------------------------------------
// A multi-line edit shows its lines from (firstLine, firstColumn). The page is the part of the
// control's rectangle in whole cells, less a column for a vertical bar and a row for a
// horizontal one, as the renderer draws them.

struct TextShape {
  int lines = 1;    // a text ending in a line break has an empty last line, as on the platform
  int longest = 0;  // characters of the longest line
};

// Counts lines by LF and leaves CR out of the width. "ab\r\ncde" gives 2 lines and a longest line
// of 3. The empty text has one line, which is also what EM_GETLINECOUNT then answers.
TextShape EditShape(std::string_view text) {
  TextShape t;
  int column = 0;
  for (char ch : text) {
    if (ch == '\n') {
      ++t.lines;
      t.longest = std::max(t.longest, column);
      column = 0;
    } else if (ch != '\r') {
      ++column;
    }
  }
  // The last line has no LF to close it, so its length is taken into account here.
  t.longest = std::max(t.longest, column);
  return t;
}

// Gives the page in cells, cx columns by cy rows, rounded to the nearest whole cell: with cells 8
// wide, a width of 100 gives (100 + 4) / 8 = 13 columns and 99 gives 12. The result is at least 1
// by 1, so that a tiny control can still be scrolled.
Size EditPage(Hwnd h) {
  Rect r;
  if (!GetWindowRect(h, &r)) return Size{1, 1};
  const WinMetrics m = WinMetricsGet();
  const int cw = std::max(1, m.cellWidth);
  const int ch = std::max(1, m.cellHeight);
  int columns = (r.Width() + cw / 2) / cw;
  int rows = (r.Height() + ch / 2) / ch;
  const uint32_t style = StyleOf(h);
  if (style & WS_VSCROLL) --columns;
  if (style & WS_HSCROLL) --rows;
  return Size{std::max(1, columns), std::max(1, rows)};
}

// Byte offset of the start of line n (the end of the text past the last line).
uint32_t EditLineStart(std::string_view text, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return static_cast<uint32_t>(text.size());
    at = lf + 1;
  }
  return static_cast<uint32_t>(at);
}

// Shows the text from that line and column, kept inside the text: the last page still full,
// no column past the one that shows the end of the longest line. The caret goes to the start of
// the first line shown, where the front end puts the cursor.
void EditScrollTo(Hwnd h, int64_t line, int64_t column) {
  const std::string text = RawText(h);
  const TextShape shape = EditShape(text);
  const Size page = EditPage(h);
  const int64_t lastLine = std::max(0, shape.lines - page.cy);
  const int64_t lastColumn = std::max(0, shape.longest - page.cx);
  Ctl& c = C(h);
  c.firstLine = static_cast<int>(std::clamp<int64_t>(line, 0, lastLine));
  c.firstColumn = static_cast<int>(std::clamp<int64_t>(column, 0, lastColumn));
  // Scrolling drops the selection, since both ends move to the start of the first line shown.
  c.anchor = c.caret = EditLineStart(text, c.firstLine);
  FrontEndNotifyChanged(h);
}

// The sums are made in 64 bits, so callers may pass INT_MAX in either direction to mean "to the
// end"; EditScrollTo clamps the result before it is narrowed to int.
void EditScrollBy(Hwnd h, int64_t lines, int64_t columns) {
  const Ctl& c = C(h);
  EditScrollTo(h, c.firstLine + lines, c.firstColumn + columns);
}

// A scroll-bar request (WM_VSCROLL, WM_HSCROLL) in lines or columns.
void EditScrollBar(Hwnd h, bool vertical, WPARAM wParam) {
  const Size page = EditPage(h);
  const int64_t step = vertical ? page.cy : page.cx;
  const int64_t far = INT_MAX;
  const auto move = [&](int64_t by) { vertical ? EditScrollBy(h, by, 0) : EditScrollBy(h, 0, by); };
  switch (LOWORD(wParam)) {
    case SB_LINEUP: move(-1); break;
    case SB_LINEDOWN: move(1); break;
    case SB_PAGEUP: move(-step); break;
    case SB_PAGEDOWN: move(step); break;
    case SB_TOP: move(-far); break;
    case SB_BOTTOM: move(far); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      const Ctl& c = C(h);
      // The thumb position is read as a signed 16-bit value from the high word. Out-of-range
      // positions, negative ones included, are clamped by EditScrollTo, and the other axis is
      // passed on unchanged.
      const int at = static_cast<int16_t>(HIWORD(wParam));
      vertical ? EditScrollTo(h, at, c.firstColumn) : EditScrollTo(h, c.firstLine, at);
      break;
    }
    default: break;
  }
}

// The keys of a read-only multi-line edit move the view, as in a viewer of the text.
void EditViewKey(Hwnd h, uint32_t vk) {
  const Size page = EditPage(h);
  const int64_t far = INT_MAX;
  switch (vk) {
    case VK_UP: EditScrollBy(h, -1, 0); break;
    case VK_DOWN: EditScrollBy(h, 1, 0); break;
    case VK_PRIOR: EditScrollBy(h, -page.cy, 0); break;
    case VK_NEXT: EditScrollBy(h, page.cy, 0); break;
    case VK_LEFT: EditScrollBy(h, 0, -1); break;
    case VK_RIGHT: EditScrollBy(h, 0, 1); break;
    // Home and End go to the top and the bottom with or without Ctrl: many terminals never
    // deliver Ctrl with them, and a reader of a report wants its start and its end.
    case VK_HOME: EditScrollTo(h, 0, 0); break;
    case VK_END: EditScrollTo(h, far, 0); break;
    default: break;
  }
}

// A read-only multi-line edit hands its keys to EditViewKey. In other edits the keys move the
// caret by bytes through the whole text. The caret is the moving end and the anchor the fixed one,
// so Shift changes only the caret, while a plain move sets both and ends the selection.
void EditKey(Hwnd h, uint32_t vk) {
  if ((StyleOf(h) & (ES_MULTILINE | ES_READONLY)) == (ES_MULTILINE | ES_READONLY)) {
    EditViewKey(h, vk);
    return;
  }
  const uint32_t length = static_cast<uint32_t>(RawText(h).size());
  Ctl& c = C(h);
  EditClamp(c, length);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const uint32_t low = std::min(c.anchor, c.caret);
  const uint32_t high = std::max(c.anchor, c.caret);
  switch (vk) {
    case VK_LEFT:
      if (shift) {
        if (c.caret > 0) --c.caret;
      } else {
        // A plain arrow with a selection jumps to that side of it instead of moving one further:
        // with bytes 2 to 5 selected, Left goes to 2 and Right to 5.
        c.caret = (low != high) ? low : (c.caret > 0 ? c.caret - 1 : 0);
        c.anchor = c.caret;
      }
      break;
    case VK_RIGHT:
      if (shift) {
        if (c.caret < length) ++c.caret;
      } else {
        c.caret = (low != high) ? high : std::min(c.caret + 1, length);
        c.anchor = c.caret;
      }
      break;
    case VK_HOME:
      c.caret = 0;
      if (!shift) c.anchor = 0;
      break;
    case VK_END:
      c.caret = length;
      if (!shift) c.anchor = length;
      break;
    case VK_DELETE:
      if (StyleOf(h) & ES_READONLY) return;
      if (low == high) {
        if (c.caret >= length) return;
        // Delete works as Backspace does in EditChar: it selects the byte after the caret and has
        // EditReplaceSel remove it. At the end of the text there is nothing to select, hence the
        // return above.
        c.anchor = c.caret + 1;
      }
      EditReplaceSel(h, "");
      return;
    default:
      return;
  }
  // Reached by the caret keys alone. The deleting and the ignored keys have returned before this
  // point.
  FrontEndNotifyChanged(h);
}

LRESULT EditProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHAR:
      EditChar(h, static_cast<unsigned char>(wParam & 0xFF));
      return 0;
    case WM_KEYDOWN:
      EditKey(h, static_cast<uint32_t>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    // A text set by the program is new content: caret, scroll position and modified flag start
    // over, in contrast to RawSetText. The limit is not consulted here. The reset comes before
    // EN_CHANGE so that the parent's handler sees the finished state.
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, message, wParam, lParam);
      if (!IsWindow(h)) return r;
      Ctl& c = C(h);
      c.anchor = c.caret = 0;
      c.firstLine = c.firstColumn = 0;
      c.modified = false;
      NotifyCommand(h, EN_CHANGE);
      return r;
    }
    case EM_LINESCROLL:
      if (!(StyleOf(h) & ES_MULTILINE)) return 0;
      // The columns come in wParam and the lines in lParam, the reverse of EditScrollBy's
      // parameters. Both are signed, and negative values scroll back.
      EditScrollBy(h, static_cast<int64_t>(lParam), static_cast<int64_t>(static_cast<int64_t>(wParam)));
      return 1;
    case EM_GETFIRSTVISIBLELINE:
      return (StyleOf(h) & ES_MULTILINE) ? C(h).firstLine : 0;
    case EM_GETLINECOUNT:
      return EditShape(RawText(h)).lines;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (StyleOf(h) & ES_MULTILINE) EditScrollBar(h, message == WM_VSCROLL, wParam);
      return 0;
    case WM_MOUSEWHEEL: {
      if (!(StyleOf(h) & ES_MULTILINE)) return DefWindowProc(h, message, wParam, lParam);
      // Three lines a notch, away from the user scrolling up.
      const int notches = static_cast<int16_t>(HIWORD(wParam)) / kWheelDelta;
      EditScrollBy(h, -3 * static_cast<int64_t>(notches), 0);
      return 0;
    }
    case EM_GETSEL: {
      Ctl& c = C(h);
      EditClamp(c, RawText(h).size());
      return MAKELPARAM(static_cast<uint16_t>(std::min(c.anchor, c.caret)),
                        static_cast<uint16_t>(std::max(c.anchor, c.caret)));
    }
    case EM_SETSEL: {
      const int64_t length = static_cast<int64_t>(RawText(h).size());
      Ctl& c = C(h);
      int64_t start = static_cast<int64_t>(wParam);
      int64_t end = lParam;
      // Only a negative start means "no selection"; a negative end means the end of the text. For
      // "hello", (2, -1) selects bytes 2 to 5, (0, -1) the whole text, and (-1, 0) leaves just the
      // caret where it was.
      if (start < 0) {
        c.anchor = c.caret;  // -1 removes the selection
      } else {
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
        c.anchor = static_cast<uint32_t>(start);
        c.caret = static_cast<uint32_t>(end);
      }
      FrontEndNotifyChanged(h);
      return 0;
    }
    case EM_REPLACESEL:
      EditReplaceSel(h, InText(lParam));
      return 0;
    case EM_LIMITTEXT:
      // 0 asks for the largest limit, and larger requests are cut to it. The limit affects later
      // insertions only; text already in the control stays.
      C(h).limit = wParam == 0 ? kEditLargestLimit : static_cast<uint32_t>(std::min<WPARAM>(wParam, kEditLargestLimit));
      return 0;
    case EM_GETLIMITTEXT:
      return C(h).limit;
    case EM_SETREADONLY: {
      uint32_t style = StyleOf(h);
      SetWindowLongPtr(h, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      return 1;
    }
    case EM_GETMODIFY:
      return C(h).modified ? 1 : 0;
    case EM_SETMODIFY:
      C(h).modified = wParam != 0;
      return 0;
    case WM_SETFOCUS:
      NotifyCommand(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(h, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

// ---- Button and static ----------------------------------------------------------------------

void ButtonClicked(Hwnd h) {
  const uint32_t type = StyleOf(h) & BS_TYPEMASK;
  Ctl& c = C(h);
  switch (type) {
    case BS_GROUPBOX:
      return;
    case BS_AUTOCHECKBOX:
      c.check = (c.check == BST_CHECKED) ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Steps through unchecked, checked and indeterminate and back to unchecked: 0, 1, 2, 0.
      c.check = (c.check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      c.check = BST_CHECKED;
      // The group is the parent's whole set of automatic radio buttons. The siblings are cleared
      // directly in their state, so they send no notification; only the clicked button does.
      for (Hwnd sibling : GetChildren(GetParent(h))) {
        if (sibling != h && GetClassName(sibling) == "BUTTON" &&
            (StyleOf(sibling) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
          C(sibling).check = BST_UNCHECKED;
        }
      }
      break;
    default:
      break;
  }
  FrontEndNotifyChanged(h);
  NotifyCommand(h, BN_CLICKED);
}

// A click needs both halves: the press sets pushed and the release acts only when it finds it set.
// A release without a press on this button is ignored.
LRESULT ButtonProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(h);  // the field being left sees WM_KILLFOCUS before the click's command
      // SetFocus runs the focus handlers of the parent, which may destroy this button, so its
      // state is touched only after the check.
      if (IsWindow(h)) C(h).pushed = true;
      return 0;
    case WM_LBUTTONUP: {
      Ctl& c = C(h);
      if (!c.pushed) return 0;
      // Cleared before ButtonClicked, because the parent's handler may destroy the button and c
      // would then refer to nothing.
      c.pushed = false;
      ButtonClicked(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) C(h).pushed = true;
      return 0;
    case WM_KEYUP: {
      if (wParam != VK_SPACE) return 0;
      Ctl& c = C(h);
      if (!c.pushed) return 0;
      c.pushed = false;
      ButtonClicked(h);
      return 0;
    }
    case BM_CLICK:
      // Goes through the same press and release as the mouse, so a simulated click also takes the
      // focus and gives the same notifications in the same order.
      SendMessage(h, WM_LBUTTONDOWN, 0, 0);
      SendMessage(h, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETCHECK:
      return C(h).check;
    case BM_SETCHECK:
      C(h).check = static_cast<uint32_t>(wParam) & 3;
      FrontEndNotifyChanged(h);
      return 0;
    case BM_GETSTATE: {
      Ctl& c = C(h);
      // Combines the check state with the pushed and focus flags in one value. The focus is asked
      // for at this moment and not kept in the state.
      return c.check | (c.pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
      C(h).pushed = wParam != 0;
      FrontEndNotifyChanged(h);
      return 0;
    case BM_SETIMAGE:
      // Hands back the image that was set before. The control keeps only the value and does not
      // free the old image, so that remains the caller's business.
      return std::exchange(C(h).image, lParam);
    case BM_GETIMAGE:
      return C(h).image;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

LRESULT StaticProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case STM_SETIMAGE:
      FrontEndNotifyChanged(h);
      return std::exchange(C(h).image, lParam);
    case STM_GETIMAGE:
      return C(h).image;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

// ---- Item lists shared by list boxes and combo boxes ---------------------------------------

int ItemHeight(Hwnd h) {
  int ih = C(h).itemHeight;
  return ih > 0 ? ih : WinMetricsGet().cellHeight;
}

// The first row shown after a turn of the wheel: three rows a notch, never past either end of
// the rows; the selection stays where it is.
int WheelTop(int top, WPARAM wParam, int rows, int perPage) {
  const int notches = static_cast<int16_t>(HIWORD(wParam)) / kWheelDelta;
  return std::clamp(top - 3 * notches, 0, std::max(0, rows - perPage));
}

// Counts whole rows only, and at least one, so that page moves make progress and EnsureItemVisible
// has a row to place the item in.
int VisibleRows(Hwnd h) {
  Rect r;
  GetClientRect(h, &r);
  return std::max(1, r.Height() / std::max(1, ItemHeight(h)));
}

// Scrolls by the least amount needed: with 5 rows shown from top 0, item 7 gives top 3 and appears
// as the last row, while an item already in view changes nothing.
void EnsureItemVisible(Hwnd h, int item) {
  const int rows = VisibleRows(h);
  Ctl& c = C(h);
  if (item < c.top) c.top = item;
  if (item >= c.top + rows) c.top = item - rows + 1;
  c.top = std::max(c.top, 0);
}

// Returns the index the item really got, which in a sorted list differs from the one asked for.
// Unsorted, an index outside the list appends. The text goes before the first item that is
// greater, so equal texts stay in the order they were added.
int InsertItem(Ctl& c, int at, bool sorted, std::string text) {
  const int n = static_cast<int>(c.items.size());
  if (sorted) {
    at = 0;
    while (at < n && !LessNoCase(text, c.items[static_cast<size_t>(at)].text)) ++at;
  } else if (at < 0 || at > n) {
    at = n;
  }
  c.items.insert(c.items.begin() + at, Item{std::move(text), 0});
  // Keeps the selection on the same item: with item 2 selected, an insertion at 1 or at 2 makes it
  // 3. With no selection, sel is -1 and below every index, so it stays.
  if (c.sel >= at) ++c.sel;
  return at;
}

// Returns the number of items left. Deleting the selected item leaves no selection instead of
// passing it to a neighbour, and the caret is pulled back onto the last item when it would stand
// past the end.
LRESULT DeleteItem(Ctl& c, int at) {
  if (at < 0 || at >= static_cast<int>(c.items.size())) return LB_ERR;
  c.items.erase(c.items.begin() + at);
  if (c.sel == at) {
    c.sel = -1;
  } else if (c.sel > at) {
    --c.sel;
  }
  c.caretItem = std::min(c.caretItem, std::max(0, static_cast<int>(c.items.size()) - 1));
  return static_cast<LRESULT>(c.items.size());
}

// Searches from the item after start, wraps round, and looks at start itself last: with 4 items
// and start 2 the order is 3, 0, 1, 2. A start of -1 begins at item 0. An empty list skips the
// loop, so there is no division by zero.
LRESULT FindExact(const Ctl& c, int start, std::string_view text) {
  const int n = static_cast<int>(c.items.size());
  for (int k = 1; k <= n; ++k) {
    int i = ((start < 0 ? -1 : start) + k) % n;
    if (SameNoCase(c.items[static_cast<size_t>(i)].text, text)) return i;
  }
  return LB_ERR;
}

bool ValidItem(const Ctl& c, int i) { return i >= 0 && i < static_cast<int>(c.items.size()); }

// The item messages a list box and a combo box answer alike; LB_ERR is CB_ERR.

// LB_INSERTSTRING / CB_INSERTSTRING: -1 appends, past the end is refused.
LRESULT InsertItemAt(Hwnd h, WPARAM wParam, LPARAM lParam) {
  Ctl& c = C(h);
  int at = ToInt(wParam);
  if (at > static_cast<int>(c.items.size())) return LB_ERR;
  FrontEndNotifyChanged(h);
  return InsertItem(c, at, false, InText(lParam));
}

// The text of item i copied to *out; its length.
LRESULT ItemText(const Ctl& c, int i, std::string* out) {
  if (!ValidItem(c, i) || !out) return LB_ERR;
  *out = c.items[static_cast<size_t>(i)].text;
  return static_cast<LRESULT>(out->size());
}

LRESULT ItemTextLength(const Ctl& c, int i) {
  return ValidItem(c, i) ? static_cast<LRESULT>(c.items[static_cast<size_t>(i)].text.size()) : LB_ERR;
}

LRESULT ItemData(const Ctl& c, int i) { return ValidItem(c, i) ? c.items[static_cast<size_t>(i)].data : LB_ERR; }

LRESULT SetItemData(Ctl& c, int i, LPARAM data) {
  if (!ValidItem(c, i)) return LB_ERR;
  c.items[static_cast<size_t>(i)].data = data;
  return 0;
}

// ---- List box -------------------------------------------------------------------------------

void ListSelect(Hwnd h, int item) {
  Ctl& c = C(h);
  if (!ValidItem(c, item)) return;
  const bool changed = c.sel != item;
  c.sel = c.caretItem = item;
  EnsureItemVisible(h, item);
  FrontEndNotifyChanged(h);
  if (changed && (StyleOf(h) & LBS_NOTIFY)) NotifyCommand(h, LBN_SELCHANGE);
}

// Gives the index a move key leads to from the current one, or -1 for other keys. Callers must
// rule out an empty list first: with count 0, Down and End would also give -1. Moves stop at the
// ends and do not wrap: with 10 items and a page of 4, Page Down from 7 gives 9.
int MoveTarget(uint32_t vk, int from, int count, int page) {
  switch (vk) {
    case VK_UP: return std::max(0, from - 1);
    case VK_DOWN: return std::min(count - 1, from + 1);
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    case VK_PRIOR: return std::max(0, from - page);
    case VK_NEXT: return std::min(count - 1, from + page);
    default: return -1;
  }
}

void ListKey(Hwnd h, uint32_t vk) {
  if (StyleOf(h) & LBS_WANTKEYBOARDINPUT) {
    const int caret = C(h).caretItem;
    LRESULT r = SendMessage(GetParent(h), WM_VKEYTOITEM,
                            MAKEWPARAM(static_cast<uint16_t>(vk), static_cast<uint16_t>(caret)), HwndToParam(h));
    // -2 means that the parent dealt with the key. Another negative answer leaves the key to the
    // list, and an item index moves the caret there first, after which the key still acts: with an
    // item selected, an answer of 4 to Down selects item 5.
    if (!IsWindow(h) || r == -2) return;
    if (r >= 0 && ValidItem(C(h), static_cast<int>(r))) C(h).caretItem = static_cast<int>(r);
  }
  Ctl& c = C(h);
  const int n = static_cast<int>(c.items.size());
  if (n == 0) return;
  int from = c.caretItem;
  // With nothing selected, the first Up or Down selects the item under the caret itself and not
  // its neighbour, so the first item of a fresh list isn't skipped.
  if (c.sel < 0 && (vk == VK_UP || vk == VK_DOWN)) {
    ListSelect(h, std::clamp(from, 0, n - 1));
    return;
  }
  int target = MoveTarget(vk, from, n, VisibleRows(h));
  if (target >= 0) ListSelect(h, target);
}

// Typing selects the first item that starts with what was typed: characters that follow each
// other within kListSearchMs make one word, searched from the item under the caret on; a first
// character (or the same one typed again) moves on to the next item with that start, so that
// pressing a letter repeatedly walks the items that begin with it.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

// Starts at from itself and wraps. from may equal the number of items, which happens when ListChar
// asks for the item after the last one; the remainder then brings it to 0.
int ListFindFrom(const Ctl& c, int from, std::string_view prefix) {
  const int n = static_cast<int>(c.items.size());
  for (int k = 0; k < n; ++k) {
    const int i = (std::max(from, 0) + k) % n;
    if (StartsNoCase(c.items[static_cast<size_t>(i)].text, prefix)) return i;
  }
  return -1;
}

void ListChar(Hwnd h, unsigned char ch) {
  if (ch < 32 || ch == 127) return;
  Ctl& c = C(h);
  const int n = static_cast<int>(c.items.size());
  if (n == 0) return;
  const uint64_t now = WinClockMs();
  if (c.search.empty() || now - c.searchAt > kListSearchMs) c.search.clear();
  c.searchAt = now;
  c.search.push_back(static_cast<char>(ch));
  // True when the word is one character over and over, a single character included. "bb" is first
  // tried as a real prefix from the current item; if no item starts with it, the search for "b"
  // goes on from the next item.
  const bool repeated = c.search.find_first_not_of(c.search[0]) == std::string::npos;
  const int current = c.sel >= 0 ? c.sel : -1;
  int found = -1;
  if (c.search.size() > 1) found = ListFindFrom(c, std::max(current, 0), c.search);
  if (found < 0 && repeated) found = ListFindFrom(c, current + 1, c.search.substr(0, 1));
  if (found >= 0) ListSelect(h, found);
}

// The texts cross the message boundary as C strings on the way in and as a std::string to fill on
// the way out. LB_GETTEXT therefore expects a std::string pointer in lParam, not a character
// buffer.
LRESULT ListBoxProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LB_ADDSTRING: {
      LRESULT r = InsertItem(C(h), -1, (StyleOf(h) & LBS_SORT) != 0, InText(lParam));
      FrontEndNotifyChanged(h);
      return r;
    }
    case LB_INSERTSTRING:
      return InsertItemAt(h, wParam, lParam);
    case LB_DELETESTRING:
      FrontEndNotifyChanged(h);
      return DeleteItem(C(h), ToInt(wParam));
    case LB_RESETCONTENT: {
      Ctl& c = C(h);
      c.items.clear();
      c.sel = -1;
      c.caretItem = c.top = 0;
      FrontEndNotifyChanged(h);
      return 0;
    }
    case LB_SETCURSEL: {
      Ctl& c = C(h);
      int i = ToInt(wParam);
      // Passing -1 is the way to clear the selection, and it answers LB_ERR although it worked, as
      // on the platform. The caret and the scroll position stay where they were.
      if (!ValidItem(c, i)) {
        c.sel = -1;
        return LB_ERR;
      }
      c.sel = c.caretItem = i;
      EnsureItemVisible(h, i);
      FrontEndNotifyChanged(h);
      return i;
    }
    case LB_GETCURSEL:
      return C(h).sel;
    case LB_GETTEXT:
      return ItemText(C(h), ToInt(wParam), LParamAs<std::string>(lParam));
    case LB_GETTEXTLEN:
      return ItemTextLength(C(h), ToInt(wParam));
    case LB_GETCOUNT:
      return static_cast<LRESULT>(C(h).items.size());
    case LB_GETTOPINDEX:
      return C(h).top;
    case LB_SETTOPINDEX: {
      Ctl& c = C(h);
      int i = ToInt(wParam);
      if (!ValidItem(c, i)) return LB_ERR;
      c.top = i;
      return 0;
    }
    case LB_GETITEMDATA:
      return ItemData(C(h), ToInt(wParam));
    case LB_SETITEMDATA:
      return SetItemData(C(h), ToInt(wParam), lParam);
    case LB_SETCARETINDEX: {
      Ctl& c = C(h);
      int i = ToInt(wParam);
      if (!ValidItem(c, i)) return LB_ERR;
      c.caretItem = i;
      EnsureItemVisible(h, i);
      return 0;
    }
    case LB_GETCARETINDEX:
      return C(h).caretItem;
    case LB_SETITEMHEIGHT:
      C(h).itemHeight = std::max(1, static_cast<int>(LOWORD(static_cast<uint64_t>(lParam))));
      return 0;
    case LB_GETITEMHEIGHT:
      return ItemHeight(h);
    case LB_FINDSTRINGEXACT:
      return FindExact(C(h), ToInt(wParam), InText(lParam));
    case WM_KEYDOWN:
      ListKey(h, static_cast<uint32_t>(wParam));
      return 0;
    case WM_CHAR:
      ListChar(h, static_cast<unsigned char>(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      Ctl& c = C(h);
      c.top = WheelTop(c.top, wParam, static_cast<int>(c.items.size()), VisibleRows(h));
      FrontEndNotifyChanged(h);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    // Selects the item named by wParam, with flags about the click in lParam; a plain
    // WM_LBUTTONDOWN only takes the focus. The focus moves first, so the control being left is
    // told before the selection changes. Each step may run a handler of the parent, hence the
    // repeated IsWindow checks.
    case WM_PICKITEM: {
      SetFocus(h);
      if (!IsWindow(h) || !ValidItem(C(h), ToInt(wParam))) return 0;
      ListSelect(h, ToInt(wParam));
      if (IsWindow(h) && (lParam & kPickDouble) && (StyleOf(h) & LBS_NOTIFY)) NotifyCommand(h, LBN_DBLCLK);
      return 0;
    }
    case WM_SETFOCUS:
      if (StyleOf(h) & LBS_NOTIFY) NotifyCommand(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (StyleOf(h) & LBS_NOTIFY) NotifyCommand(h, LBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

// ---- Combo box ------------------------------------------------------------------------------

// Selects an item and shows its text in the edit part; CBN_SELCHANGE when it changed.
void ComboSelect(Hwnd h, int item, bool notify) {
  Ctl& c = C(h);
  if (!ValidItem(c, item)) return;
  const bool changed = c.sel != item;
  c.sel = item;
  RawSetText(h, c.items[static_cast<size_t>(item)].text);
  FrontEndNotifyChanged(h);
  if (changed && notify) NotifyCommand(h, CBN_SELCHANGE);
}

void ComboChar(Hwnd h, unsigned char ch) {
  // A drop-down list has no edit part, so a character goes to the next item that begins with it.
  // The search starts after the current item and comes to that item last. The other styles edit
  // the text at its end, and an edit there does not change sel.
  if ((StyleOf(h) & 3) == CBS_DROPDOWNLIST) {
    Ctl& c = C(h);
    const int n = static_cast<int>(c.items.size());
    for (int k = 1; k <= n; ++k) {
      int i = (std::max(c.sel, -1) + k) % n;
      const std::string& t = c.items[static_cast<size_t>(i)].text;
      if (!t.empty() && Lower1252(static_cast<unsigned char>(t[0])) == Lower1252(ch)) {
        ComboSelect(h, i, true);
        return;
      }
    }
    return;
  }
  std::string text = RawText(h);
  if (ch == 8) {
    if (text.empty()) return;
    text.pop_back();
  } else if (ch >= 32 && ch != 127) {
    if (text.size() >= C(h).limit) return;
    text.push_back(static_cast<char>(ch));
  } else {
    return;
  }
  RawSetText(h, text);
  FrontEndNotifyChanged(h);
  NotifyCommand(h, CBN_EDITCHANGE);
}

LRESULT ComboProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CB_ADDSTRING:
      FrontEndNotifyChanged(h);
      return InsertItem(C(h), -1, (StyleOf(h) & CBS_SORT) != 0, InText(lParam));
    case CB_INSERTSTRING:
      return InsertItemAt(h, wParam, lParam);
    case CB_DELETESTRING:
      FrontEndNotifyChanged(h);
      return DeleteItem(C(h), ToInt(wParam));
    case CB_RESETCONTENT: {
      Ctl& c = C(h);
      c.items.clear();
      c.sel = -1;
      RawSetText(h, "");
      FrontEndNotifyChanged(h);
      return 0;
    }
    case CB_SETCURSEL: {
      int i = ToInt(wParam);
      // An invalid index, -1 included, clears both the selection and the shown text. A valid one
      // is selected with notify off, because the parent is told only about changes made by the
      // user.
      if (!ValidItem(C(h), i)) {
        C(h).sel = -1;
        RawSetText(h, "");
        return CB_ERR;
      }
      ComboSelect(h, i, false);
      return i;
    }
    case CB_GETCURSEL:
      return C(h).sel;
    case CB_GETCOUNT:
      return static_cast<LRESULT>(C(h).items.size());
    case CB_GETLBTEXT:
      return ItemText(C(h), ToInt(wParam), LParamAs<std::string>(lParam));
    case CB_GETLBTEXTLEN:
      return ItemTextLength(C(h), ToInt(wParam));
    case CB_GETITEMDATA:
      return ItemData(C(h), ToInt(wParam));
    case CB_SETITEMDATA:
      return SetItemData(C(h), ToInt(wParam), lParam);
    case CB_FINDSTRINGEXACT:
      return FindExact(C(h), ToInt(wParam), InText(lParam));
    case CB_LIMITTEXT:
      C(h).limit = wParam == 0 ? kEditLargestLimit : static_cast<uint32_t>(std::min<WPARAM>(wParam, kEditLargestLimit));
      return 1;
    case CB_SHOWDROPDOWN:
      C(h).dropped = wParam != 0;
      FrontEndNotifyChanged(h);
      return 1;
    case CB_GETDROPPEDSTATE:
      return C(h).dropped ? 1 : 0;
    case WM_KEYDOWN: {
      const uint32_t vk = static_cast<uint32_t>(wParam);
      if (vk == VK_F1 + 3) {  // F4 opens and closes the list
        C(h).dropped = !C(h).dropped;
        FrontEndNotifyChanged(h);
        return 0;
      }
      Ctl& c = C(h);
      const int n = static_cast<int>(c.items.size());
      if (n == 0 || (vk != VK_UP && vk != VK_DOWN)) return 0;
      // With nothing selected, either arrow takes the first item. The page argument has no effect,
      // as only Up and Down get this far.
      int target = c.sel < 0 ? 0 : MoveTarget(vk, c.sel, n, 1);
      ComboSelect(h, target, true);
      return 0;
    }
    case WM_CHAR:
      ComboChar(h, static_cast<unsigned char>(wParam & 0xFF));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_PICKITEM: {
      SetFocus(h);
      const int item = ToInt(wParam);
      if (!IsWindow(h) || !ValidItem(C(h), item)) return 0;
      // The list closes before the notifications, so that a handler asking CB_GETDROPPEDSTATE
      // finds it closed. CBN_SELENDOK is sent even when the same item was picked again, in
      // contrast to CBN_SELCHANGE.
      C(h).dropped = false;
      ComboSelect(h, item, true);
      if (IsWindow(h)) NotifyCommand(h, CBN_SELENDOK);
      if (IsWindow(h) && (lParam & kPickDouble)) NotifyCommand(h, CBN_DBLCLK);
      return 0;
    }
    case WM_SETFOCUS:
      NotifyCommand(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(h, CBN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

// ---- List view ------------------------------------------------------------------------------

bool ValidRow(const Ctl& c, int i) { return i >= 0 && i < static_cast<int>(c.rows.size()); }

// The number of cells a row must have. It is at least 1, because cells[0] holds the item's own
// text even in a view without columns.
size_t CellCount(const Ctl& c) { return std::max<size_t>(1, c.columns.size()); }

// A state change already made to a row, remembered so that the parent can be told after the whole
// set has been applied.
struct StateChange {
  int item;
  uint32_t oldState;
  uint32_t newState;
};

// Applies every change first, then tells the parent about each (its handler may change the
// view again or destroy it).
void LvApplyAndNotify(Hwnd h, const std::vector<StateChange>& changes) {
  if (changes.empty()) return;
  FrontEndNotifyChanged(h);
  for (const StateChange& ch : changes) {
    // Checked before each message, as the handler of the previous one may have destroyed the view.
    // The row is also looked up anew each time: it may have been deleted meanwhile, and then
    // lParam is not filled in.
    if (!IsWindow(h)) return;
    NmListView nm;
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.item = ch.item;
    nm.oldState = ch.oldState;
    nm.newState = ch.newState;
    nm.changed = LVIF_STATE;
    if (ValidRow(C(h), ch.item)) nm.lParam = C(h).rows[static_cast<size_t>(ch.item)].param;
    NotifyParent(h, &nm.hdr);
  }
}

// Sets state bits of one item (-1: all); selecting in a single-selection view, or focusing,
// clears that bit on the other items.
void LvSetState(Hwnd h, int item, uint32_t state, uint32_t mask) {
  Ctl& c = C(h);
  const bool single = (StyleOf(h) & LVS_SINGLESEL) != 0;
  // The final states are worked out on the side before a row is changed, so a row yields at most
  // one change, from its old state straight to its final one, and rows that end up the same yield
  // none.
  std::vector<uint32_t> wanted(c.rows.size());
  for (size_t i = 0; i < c.rows.size(); ++i) {
    uint32_t s = c.rows[i].state;
    // Only the bits in mask are replaced: a focused row given mask and state LVIS_SELECTED ends up
    // focused and selected, while state 0 with the same mask takes the selection away and keeps
    // the focus.
    if (item < 0 || static_cast<int>(i) == item) s = (s & ~mask) | (state & mask);
    wanted[i] = s;
  }
  if (ValidRow(c, item)) {
    for (size_t i = 0; i < c.rows.size(); ++i) {
      if (static_cast<int>(i) == item) continue;
      if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) wanted[i] &= ~LVIS_FOCUSED;
      if (single && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) wanted[i] &= ~LVIS_SELECTED;
    }
  }
  std::vector<StateChange> changes;
  for (size_t i = 0; i < c.rows.size(); ++i) {
    if (wanted[i] != c.rows[i].state) {
      changes.push_back(StateChange{static_cast<int>(i), c.rows[i].state, wanted[i]});
      c.rows[i].state = wanted[i];
    }
  }
  LvApplyAndNotify(h, changes);
}

// A client area 160 high with cells of 16 holds 10 rows, one of them the header, so 9 items fit.
// At least 1 is returned, which keeps page moves and scrolling working in a very low view.
int LvRowsPerPage(Hwnd h) {
  Rect r;
  GetClientRect(h, &r);
  const int cell = std::max(1, WinMetricsGet().cellHeight);
  return std::max(1, r.Height() / cell - 1);  // the header takes one row
}

void LvEnsureVisible(Hwnd h, int item) {
  const int rows = LvRowsPerPage(h);
  Ctl& c = C(h);
  if (item < c.lvTop) c.lvTop = item;
  if (item >= c.lvTop + rows) c.lvTop = item - rows + 1;
  c.lvTop = std::max(c.lvTop, 0);
}

// Makes item the focused and only selected one (what a click or a move key does).
void LvFocusSelect(Hwnd h, int item) {
  if (!ValidRow(C(h), item)) return;
  LvEnsureVisible(h, item);
  Ctl& c = C(h);
  // Unlike LvSetState, this clears the selection on the other rows in multi-selection views too.
  // Picking the row that is already the focused and only selected one gives no changes and so no
  // LVN_ITEMCHANGED.
  std::vector<StateChange> changes;
  for (size_t i = 0; i < c.rows.size(); ++i) {
    uint32_t s = c.rows[i].state & ~(LVIS_FOCUSED | LVIS_SELECTED);
    if (static_cast<int>(i) == item) s |= LVIS_FOCUSED | LVIS_SELECTED;
    if (s != c.rows[i].state) {
      changes.push_back(StateChange{static_cast<int>(i), c.rows[i].state, s});
      c.rows[i].state = s;
    }
  }
  LvApplyAndNotify(h, changes);
}

int LvFocused(const Ctl& c) {
  for (size_t i = 0; i < c.rows.size(); ++i) {
    if (c.rows[i].state & LVIS_FOCUSED) return static_cast<int>(i);
  }
  return -1;
}

// Reports an action on an item, with the row's own param in lParam. An item of -1 is allowed and
// means that no row was concerned; the lookup is skipped then.
void LvNotifyItem(Hwnd h, int code, int item) {
  NmListView nm;
  nm.hdr.code = code;
  nm.item = item;
  if (ValidRow(C(h), item)) nm.lParam = C(h).rows[static_cast<size_t>(item)].param;
  NotifyParent(h, &nm.hdr);
}

void LvKey(Hwnd h, uint32_t vk) {
  NmLvKeyDown nm;
  nm.hdr.code = LVN_KEYDOWN;
  nm.vkey = vk;
  // The parent sees the key first, and a non-zero answer swallows it. Its handler may also have
  // destroyed the view, so the state is fetched only after this line.
  if (NotifyParent(h, &nm.hdr) != 0 || !IsWindow(h)) return;
  if (vk == VK_RETURN) {
    LvNotifyItem(h, NM_RETURN, LvFocused(C(h)));
    return;
  }
  Ctl& c = C(h);
  const int n = static_cast<int>(c.rows.size());
  if (n == 0) return;
  const int from = LvFocused(c);
  const int target = MoveTarget(vk, std::max(from, 0), n, LvRowsPerPage(h));
  if (target < 0) return;  // not a moving key (F5, Esc, a letter): the selection stays
  // With no focused row, a move key goes to row 0 whichever key it was; the target worked out
  // above serves only to tell move keys from others.
  LvFocusSelect(h, from < 0 ? 0 : target);
}

LRESULT ListViewProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case LVM_INSERTCOLUMN: {
      const LvColumn* col = LParamAs<const LvColumn>(lParam);
      if (!col) return -1;
      Ctl& c = C(h);
      const int n = static_cast<int>(c.columns.size());
      const int at = std::clamp(ToInt(wParam), 0, n);
      LvColumnState state;
      if (col->mask & LVCF_TEXT) state.text = col->text ? col->text : "";
      if (col->mask & LVCF_WIDTH) state.width = col->cx;
      if (col->mask & LVCF_FMT) state.fmt = col->fmt;
      c.columns.insert(c.columns.begin() + at, std::move(state));
      for (LvRow& row : c.rows) {
        // Inserts an empty cell at the column's place so that the texts stay under their own
        // headers. The first column is different: it takes over the cell that already holds the
        // item's text. A row {"a"} stays {"a"} with the first column, and a second one inserted at
        // 0 makes it {"", "a"}.
        if (n > 0) row.cells.insert(row.cells.begin() + std::min<size_t>(static_cast<size_t>(at), row.cells.size()), std::string());
        row.cells.resize(CellCount(c));
      }
      FrontEndNotifyChanged(h);
      return at;
    }
    case LVM_DELETECOLUMN: {
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      if (at < 0 || at >= static_cast<int>(c.columns.size())) return 0;
      c.columns.erase(c.columns.begin() + at);
      for (LvRow& row : c.rows) {
        // The last remaining cell is kept even when the last column goes, so the item's own text
        // survives and shows again under a new first column.
        if (row.cells.size() > 1 && static_cast<size_t>(at) < row.cells.size()) row.cells.erase(row.cells.begin() + at);
        row.cells.resize(CellCount(c));
      }
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_GETCOLUMNCOUNT:
      return static_cast<LRESULT>(C(h).columns.size());
    case LVM_GETCOLUMNWIDTH: {
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      return (at >= 0 && at < static_cast<int>(c.columns.size())) ? c.columns[static_cast<size_t>(at)].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      if (at < 0 || at >= static_cast<int>(c.columns.size())) return 0;
      c.columns[static_cast<size_t>(at)].width = static_cast<int>(lParam);
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_GETCOLUMN: {
      Ctl& c = C(h);
      LvColumn* col = LParamAs<LvColumn>(lParam);
      const int at = ToInt(wParam);
      if (!col || at < 0 || at >= static_cast<int>(c.columns.size())) return 0;
      const LvColumnState& s = c.columns[static_cast<size_t>(at)];
      if ((col->mask & LVCF_TEXT) && col->textOut) *col->textOut = s.text;
      if (col->mask & LVCF_WIDTH) col->cx = s.width;
      if (col->mask & LVCF_FMT) col->fmt = s.fmt;
      return 1;
    }
    case LVM_INSERTITEM: {
      const LvItem* it = LParamAs<const LvItem>(lParam);
      if (!it) return -1;
      Ctl& c = C(h);
      const int at = std::clamp(it->item, 0, static_cast<int>(c.rows.size()));
      LvRow row;
      row.cells.resize(CellCount(c));
      if (it->mask & LVIF_TEXT) row.cells[0] = it->text ? it->text : "";
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      c.rows.insert(c.rows.begin() + at, std::move(row));
      // The row goes in with an empty state and gets its bits here, so that the single-selection
      // and focus rules apply and the parent is told. The parent's handler may destroy the view,
      // so c must not be used afterwards.
      if (it->mask & LVIF_STATE) LvSetState(h, at, it->state, it->stateMask);
      FrontEndNotifyChanged(h);
      return at;
    }
    case LVM_DELETEITEM: {
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      if (!ValidRow(c, at)) return 0;
      c.rows.erase(c.rows.begin() + at);
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_DELETEALLITEMS: {
      Ctl& c = C(h);
      c.rows.clear();
      c.lvTop = 0;
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(C(h).rows.size());
    case LVM_SETITEMTEXT: {
      const LvItem* it = LParamAs<const LvItem>(lParam);
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      if (!it || !ValidRow(c, at) || it->subItem < 0 || static_cast<size_t>(it->subItem) >= CellCount(c)) return 0;
      LvRow& row = c.rows[static_cast<size_t>(at)];
      row.cells.resize(CellCount(c));
      row.cells[static_cast<size_t>(it->subItem)] = it->text ? it->text : "";
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_GETITEMTEXT: {
      LvItem* it = LParamAs<LvItem>(lParam);
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      if (!it || !it->textOut) return 0;
      // Emptied before the row is checked, so that a request for a row that doesn't exist gives an
      // empty text and not what the caller's string held before.
      it->textOut->clear();
      if (!ValidRow(c, at) || it->subItem < 0) return 0;
      const LvRow& row = c.rows[static_cast<size_t>(at)];
      if (static_cast<size_t>(it->subItem) < row.cells.size()) *it->textOut = row.cells[static_cast<size_t>(it->subItem)];
      return static_cast<LRESULT>(it->textOut->size());
    }
    case LVM_SETITEM: {
      const LvItem* it = LParamAs<const LvItem>(lParam);
      Ctl& c = C(h);
      if (!it || !ValidRow(c, it->item)) return 0;
      LvRow& row = c.rows[static_cast<size_t>(it->item)];
      if (it->mask & LVIF_TEXT) {
        // Refused before the item's param or state is touched, so a bad column leaves the row
        // unchanged.
        if (it->subItem < 0 || static_cast<size_t>(it->subItem) >= CellCount(c)) return 0;
        row.cells.resize(CellCount(c));
        row.cells[static_cast<size_t>(it->subItem)] = it->text ? it->text : "";
      }
      if (it->mask & LVIF_PARAM) row.param = it->lParam;
      // The state comes last because it notifies the parent, whose handler may delete the row or
      // the view; row and c are not to be used after it.
      if (it->mask & LVIF_STATE) LvSetState(h, it->item, it->state, it->stateMask);
      FrontEndNotifyChanged(h);
      return 1;
    }
    case LVM_GETITEM: {
      LvItem* it = LParamAs<LvItem>(lParam);
      Ctl& c = C(h);
      if (!it || !ValidRow(c, it->item)) return 0;
      const LvRow& row = c.rows[static_cast<size_t>(it->item)];
      if ((it->mask & LVIF_TEXT) && it->textOut) {
        *it->textOut = (it->subItem >= 0 && static_cast<size_t>(it->subItem) < row.cells.size())
                           ? row.cells[static_cast<size_t>(it->subItem)]
                           : std::string();
      }
      if (it->mask & LVIF_PARAM) it->lParam = row.param;
      if (it->mask & LVIF_STATE) it->state = row.state & it->stateMask;
      return 1;
    }
    case LVM_SETITEMSTATE: {
      const LvItem* it = LParamAs<const LvItem>(lParam);
      const int at = ToInt(wParam);
      // A negative index is let through on purpose: LvSetState applies it to every row, which is
      // how a program selects or clears them together.
      if (!it || (at >= 0 && !ValidRow(C(h), at))) return 0;
      LvSetState(h, at, it->state, it->stateMask);
      return 1;
    }
    case LVM_GETITEMSTATE: {
      Ctl& c = C(h);
      const int at = ToInt(wParam);
      return ValidRow(c, at) ? static_cast<LRESULT>(c.rows[static_cast<size_t>(at)].state & static_cast<uint32_t>(lParam)) : 0;
    }
    case LVM_GETNEXTITEM: {
      Ctl& c = C(h);
      const uint32_t flags = static_cast<uint32_t>(lParam);
      // The search starts after the given row, so -1 starts at row 0 and passing the last answer
      // back walks through the matches. A row must have every requested bit set; with flags 0 each
      // row matches.
      for (int i = std::max(ToInt(wParam) + 1, 0); i < static_cast<int>(c.rows.size()); ++i) {
        if ((c.rows[static_cast<size_t>(i)].state & flags) == flags) return i;
      }
      return -1;
    }
    case LVM_ENSUREVISIBLE:
      if (!ValidRow(C(h), ToInt(wParam))) return 0;
      LvEnsureVisible(h, ToInt(wParam));
      FrontEndNotifyChanged(h);
      return 1;
    case LVM_GETTOPINDEX:
      return C(h).lvTop;
    case LVM_GETCOUNTPERPAGE:
      return LvRowsPerPage(h);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      Ctl& c = C(h);
      // A mask of 0 replaces the whole style; otherwise only the bits in the mask change: 0x01
      // with mask and value 0x20 becomes 0x21. The previous style is returned.
      const uint32_t mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(wParam);
      const uint32_t previous = c.lvExStyle;
      c.lvExStyle = (c.lvExStyle & ~mask) | (static_cast<uint32_t>(lParam) & mask);
      return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return C(h).lvExStyle;
    case WM_KEYDOWN:
      LvKey(h, static_cast<uint32_t>(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      Ctl& c = C(h);
      c.lvTop = WheelTop(c.lvTop, wParam, static_cast<int>(c.rows.size()), LvRowsPerPage(h));
      FrontEndNotifyChanged(h);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_PICKITEM: {
      SetFocus(h);
      const int item = ToInt(wParam);
      if (!IsWindow(h) || !ValidRow(C(h), item)) return 0;
      LvFocusSelect(h, item);
      if (!IsWindow(h)) return 0;
      // The right button takes precedence over a double click, so a right double click is reported
      // as NM_RCLICK. The click is sent after the selection, and a handler that asks for the
      // selected row finds the one clicked.
      const int code = (lParam & kPickRight) ? NM_RCLICK : (lParam & kPickDouble) ? NM_DBLCLK : NM_CLICK;
      LvNotifyItem(h, code, item);
      return 0;
    }
    case WM_SETFOCUS: {
      NmHdr hdr;
      hdr.code = NM_SETFOCUS;
      NotifyParent(h, &hdr);
      return 0;
    }
    case WM_KILLFOCUS: {
      NmHdr hdr;
      hdr.code = NM_KILLFOCUS;
      NotifyParent(h, &hdr);
      return 0;
    }
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

// ---- Progress bar -------------------------------------------------------------------------

void ProgressClamp(Ctl& c) { c.pos = std::clamp(c.pos, c.low, std::max(c.low, c.high)); }

LRESULT ProgressProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      Ctl& c = C(h);
      // The old range is returned as two 16-bit words for both messages, so limits set through
      // PBM_SETRANGE32 come back cut to their low 16 bits. PBM_GETRANGE gives the full values.
      LRESULT previous = MAKELPARAM(static_cast<uint16_t>(c.low), static_cast<uint16_t>(c.high));
      if (message == PBM_SETRANGE) {
        c.low = LOWORD(static_cast<uint64_t>(lParam));
        c.high = HIWORD(static_cast<uint64_t>(lParam));
      } else {
        c.low = ToInt(wParam);
        c.high = static_cast<int>(lParam);
      }
      ProgressClamp(c);
      FrontEndNotifyChanged(h);
      return previous;
    }
    case PBM_GETRANGE:
      return wParam ? C(h).low : C(h).high;
    case PBM_SETPOS: {
      Ctl& c = C(h);
      int previous = std::exchange(c.pos, ToInt(wParam));
      // The position is brought into the range after the exchange, so the caller gets the old
      // position and a value outside the range stops at its edge.
      ProgressClamp(c);
      FrontEndNotifyChanged(h);
      return previous;
    }
    case PBM_DELTAPOS: {
      Ctl& c = C(h);
      int previous = c.pos;
      // Added in 64 bits: a large step near the top of a large range must not overflow.
      c.pos = static_cast<int>(std::clamp<int64_t>(int64_t{c.pos} + ToInt(wParam), INT_MIN, INT_MAX));
      ProgressClamp(c);
      FrontEndNotifyChanged(h);
      return previous;
    }
    case PBM_SETSTEP:
      return std::exchange(C(h).step, ToInt(wParam));
    case PBM_STEPIT: {
      Ctl& c = C(h);
      int previous = c.pos;
      // With 0 to 100 and step 30 the positions run 30, 60, 90 and then 0, as 120 is past the top.
      // Landing exactly on 100 is shown, and the next step starts again from 0.
      const int64_t stepped = int64_t{c.pos} + c.step;
      // A full bar starts again, as on the platform.
      c.pos = stepped > c.high ? c.low : static_cast<int>(std::max<int64_t>(stepped, INT_MIN));
      ProgressClamp(c);
      FrontEndNotifyChanged(h);
      return previous;
    }
    case PBM_GETPOS:
      return C(h).pos;
    default:
      return DefWindowProc(h, message, wParam, lParam);
  }
}

}  // namespace

// Gives an empty text for an index that is not in the list, because LB_GETTEXT then leaves the
// string untouched. An empty item can't be told from a missing one this way.
std::string ListBoxItemText(Hwnd list, int item) {
  std::string out;
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(item), PtrParam(&out));
  return out;
}

std::string ComboItemText(Hwnd combo, int item) {
  std::string out;
  SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), PtrParam(&out));
  return out;
}

// Row and column are both checked by LVM_GETITEMTEXT, so one that doesn't exist gives an empty
// text. The mask can stay unset, as that message doesn't look at it.
std::string ListViewCell(Hwnd view, int item, int subItem) {
  std::string out;
  LvItem it;
  it.subItem = subItem;
  it.textOut = &out;
  SendMessage(view, LVM_GETITEMTEXT, static_cast<WPARAM>(item), PtrParam(&it));
  return out;
}

int ListViewColumnCount(Hwnd view) { return static_cast<int>(SendMessage(view, LVM_GETCOLUMNCOUNT, 0, 0)); }

// Registers the control classes under their platform names. Two of the names are also compared as
// text elsewhere: ButtonClicked looks for "BUTTON" among the siblings and WinCtlView for
// "SysListView32", so a change here must be made there as well.
void WinCtlRegisterClasses() {
  const uint32_t style = CS_HREDRAW | CS_VREDRAW;
  RegisterClass(WndClass{"EDIT", style, EditProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"BUTTON", style, ButtonProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"STATIC", style, StaticProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"LISTBOX", style, ListBoxProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"COMBOBOX", style, ComboProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"SysListView32", style, ListViewProc, COLOR_BTNFACE, 0, IDC_ARROW});
  RegisterClass(WndClass{"msctls_progress32", style, ProgressProc, COLOR_BTNFACE, 0, IDC_ARROW});
}

// Copies the state for a reader outside, so the result stays good after the control changes. It
// uses find and not C(), because looking at a control must not create a record for it. false means
// no such window or no place for the result.
bool WinCtlView(Hwnd h, CtlView* out) {
  auto it = Ctls().find(h.Value());
  if (!IsWindow(h) || !out) return false;
  *out = CtlView{};
  if (it == Ctls().end()) return true;  // a control that never changed its state
  const Ctl& c = it->second;
  out->anchor = c.anchor;
  out->caret = c.caret;
  out->check = c.check;
  out->pushed = c.pushed;
  out->image = c.image;
  for (const Item& item : c.items) out->items.push_back(item.text);
  out->sel = c.sel;
  // List boxes and list views keep their first row shown in different fields; the view offers one,
  // chosen by the window's class.
  out->top = GetClassName(h) == "SysListView32" ? c.lvTop : c.top;
  out->dropped = c.dropped;
  for (const LvColumnState& col : c.columns) out->columns.push_back(CtlView::Column{col.text, col.width, col.fmt});
  for (const LvRow& row : c.rows) {
    out->cells.push_back(row.cells);
    out->rowStates.push_back(row.state);
  }
  out->lvExStyle = c.lvExStyle;
  out->low = c.low;
  out->high = c.high;
  out->pos = c.pos;
  out->firstLine = c.firstLine;
  out->firstColumn = c.firstColumn;
  return true;
}

// Erases the state kept for one window; references to it obtained from C() are invalid from here
// on. If the handle's value were used again, the new control would start from the defaults.
void WinCtlForget(Hwnd h) { Ctls().erase(h.Value()); }

void WinCtlReset() { Ctls().clear(); }

}  // namespace plat
