// The window model of the in-process window system: window classes, the tree of top-level
// windows (with owners) and child windows (with parents and control ids), per-window
// procedures and subclassing, text, styles, user data and properties, enable/show, focus
// and activation, destruction, geometry, scroll bars and the fixed metrics.
// Owns the window table, the class registry, the focus, the active window and the metrics.
// One thread: every function must be called from the thread that runs the window system.
//
// Rules a caller can rely on:
// - A handle stays safe after its window is destroyed: every function refuses it (returns
//   false, 0, "" or a null handle) and messages sent or posted to it are dropped.
// - Destroying a window first destroys the top-level windows it owns (each completely),
//   then takes the focus away when it lies inside the window (WM_KILLFOCUS), then sends
//   WM_DESTROY to the window and to its children, PARENT FIRST (so a WM_DESTROY handler
//   can still read its controls), then WM_NCDESTROY children first, and only then frees the
//   handles. It is safe from inside the window's own procedure and from inside a pump; a
//   second DestroyWindow of a window under destruction is refused. No window can be
//   created as a child or owned window of a window under destruction. When the destroyed
//   window was the active one and nothing became active meanwhile (a WM_DESTROY handler
//   may focus another window itself), its owner is activated when it is visible, enabled
//   and not being destroyed itself, else the front visible enabled top-level window, else
//   none. Hiding the active window hands activation on the same way.
// - SetFocus(b) while a has the focus: the focus becomes null, WM_KILLFOCUS goes to a
//   (GetFocus answers null while it runs), then, if nobody set the focus meanwhile, b gets
//   the focus and WM_SETFOCUS, all before SetFocus returns. When a's WM_KILLFOCUS handler
//   sets the focus elsewhere (itself, or by opening and showing a window), that newer
//   request wins: b gets no message and keeps no focus.
// - Activating a top-level window (SetActiveWindow, or ShowWindow of a hidden or inactive
//   one with a showing command) puts it in front and gives it the focus, unless the focus
//   already lies inside it. Showing the active window again changes nothing.
// - Disabling a window that holds the focus, or whose child does, takes the focus away
//   (WM_KILLFOCUS), as the platform does.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

namespace plat {

// ---- Classes -------------------------------------------------------------------------------

struct WndClass {
  std::string name;  // compared without regard to ASCII case
  uint32_t style = 0;
  WndProc proc = nullptr;  // the default procedure of the class's windows
  uint64_t background = 0;
  uint64_t icon = 0;
  uint64_t cursor = 0;
};

// Registers a class; false when the name is empty, the procedure is null or the name is
// taken (the first registration wins). The predefined classes "EDIT", "BUTTON", "STATIC",
// "LISTBOX", "COMBOBOX", "SysListView32" and "msctls_progress32" are always registered.
bool RegisterClass(const WndClass& cls);
bool GetClassInfo(std::string_view name, WndClass* out);
bool UnregisterClass(std::string_view name);
std::string GetClassName(Hwnd h);

// ---- Creation and destruction --------------------------------------------------------------

// Creates a window of a registered class. With WS_CHILD in style it is a child of parent
// (which must exist) with control id menuOrId; otherwise a top-level window owned by
// parent's top-level window (or by none) with menu Hmenu::FromValue(menuOrId) (0: none).
// proc, when given, is this window's procedure (windows of one class may differ); else the
// class's. CW_USEDEFAULT in x or width takes a default position or size. WM_NCCREATE and
// WM_CREATE are sent (a WM_CREATE answer of -1, or WM_NCCREATE 0, destroys the window and
// the result is null). WS_VISIBLE shows it after WM_CREATE (a top-level window is then
// activated). Null when the class is unknown or the parent/owner is stale or being
// destroyed.
Hwnd CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view text,
                    uint32_t style, int x, int y, int width, int height, Hwnd parent,
                    uint64_t menuOrId, WndProc proc = nullptr, LPARAM createParam = 0);

bool DestroyWindow(Hwnd h);

// ---- Procedures ----------------------------------------------------------------------------

// The default behaviour every procedure ends in: WM_CLOSE destroys the window; WM_SETTEXT,
// WM_GETTEXT and WM_GETTEXTLENGTH keep the text; WM_SETFONT/WM_GETFONT keep a font token;
// WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; WM_VKEYTOITEM answers -1; WM_NCCREATE answers 1;
// everything else answers 0.
LRESULT DefWindowProc(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);

// Calls a procedure (a replaced one, when subclassing); 0 when proc is null.
LRESULT CallWindowProc(WndProc proc, Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);

// Subclassing: installs proc as the window's procedure and returns the one it replaces
// (null for a stale handle or a null proc, which changes nothing).
WndProc SetWindowProc(Hwnd h, WndProc proc);
WndProc GetWindowProc(Hwnd h);

// Window fields by index: GWLP_ID, GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA (a pointer-sized
// value the window's owner code keeps). Set returns the previous value; 0 for a stale handle
// or an unknown index. Setting the style changes the bits only (no messages).
int64_t GetWindowLongPtr(Hwnd h, int index);
int64_t SetWindowLongPtr(Hwnd h, int index, int64_t value);

// Named properties of a window; removed with it.
bool SetProp(Hwnd h, std::string_view name, int64_t value);
int64_t GetProp(Hwnd h, std::string_view name);  // 0 when absent
int64_t RemoveProp(Hwnd h, std::string_view name);

// ---- Tree ------------------------------------------------------------------------------------

bool IsWindow(Hwnd h);              // false for null and stale handles
bool IsWindowDestroying(Hwnd h);    // true between DestroyWindow and the handle's end
Hwnd GetParent(Hwnd h);             // a child's parent; a top-level window's owner
Hwnd GetOwner(Hwnd h);              // the owner of a top-level window; null for children
Hwnd GetRootWindow(Hwnd h);         // the top-level window a child belongs to (itself at top)
bool IsChild(Hwnd parent, Hwnd h);  // h lies below parent in the parent chain
bool IsTopLevel(Hwnd h);
Hwnd GetDlgItem(Hwnd parent, int id);        // a direct child with that id
Hwnd FindDescendant(Hwnd parent, int id);    // any child, grandchild, ... (depth first)
int GetDlgCtrlID(Hwnd h);
std::vector<Hwnd> GetChildren(Hwnd h);       // direct children, creation order
std::vector<Hwnd> GetTopLevelWindows();      // front first (z-order)
// Children in drawing order, bottom first: creation order, moved by SetWindowPos (HWND_TOP to
// the top, HWND_BOTTOM to the bottom) and BringWindowToTop; WS_EX_TOPMOST children above all.
std::vector<Hwnd> GetChildrenZOrder(Hwnd h);
// A child comes to the top of its siblings; a top-level window is activated.
bool BringWindowToTop(Hwnd h);
// The deepest visible window under a screen point, searching the top-level windows front
// first and their children top first; null when none.
Hwnd WindowFromPoint(Point screen);
std::vector<Hwnd> GetOwnedWindows(Hwnd owner);

// ---- Text ----------------------------------------------------------------------------------
// Through WM_SETTEXT/WM_GETTEXT, so a subclassed procedure sees them. A text is cut at an
// embedded NUL on the way in, as on the platform.

bool SetWindowText(Hwnd h, std::string_view text);
std::string GetWindowText(Hwnd h);
bool SetDlgItemText(Hwnd parent, int id, std::string_view text);
std::string GetDlgItemText(Hwnd parent, int id);

// ---- State: enable, show, focus, activation -------------------------------------------------

// Returns true when the window WAS disabled (the platform's answer).
bool EnableWindow(Hwnd h, bool enable);
bool IsWindowEnabled(Hwnd h);         // the window's own flag
bool IsWindowInputEnabled(Hwnd h);    // it and every parent up to its top-level are enabled
bool IsWindowVisible(Hwnd h);         // it and every parent are visible
// Returns whether the window was visible before. SW_SHOWMAXIMIZED sizes a top-level window
// to the work area; SW_RESTORE/SW_SHOWNORMAL bring back its size from before.
bool ShowWindow(Hwnd h, int command);

// Focusing a window of a top-level window that is not the active one activates that top-level
// window first (WM_ACTIVATE to the one losing and the one gaining activation, the top-level
// window to the front and given the focus), then the window gets the focus, unless a handler
// of the activation activated another top-level window meanwhile.
Hwnd SetFocus(Hwnd h);  // returns the window that had the focus; null also when refused
Hwnd GetFocus();
Hwnd SetActiveWindow(Hwnd h);  // h's top-level window becomes active; returns the previous
Hwnd GetActiveWindow();
// What a front end does before it delivers a click to h: h's top-level window is activated
// (WA_CLICKACTIVE) when it is not the active one. False when h cannot take input (stale,
// hidden or disabled, itself or up its parents).
bool ActivateForClick(Hwnd h);

// ---- Geometry ------------------------------------------------------------------------------
// Rectangles of top-level windows are in screen pixels; a child's position is relative to
// its parent's client area. Frame sizes are fixed metrics (WinMetrics), so they are exact.

bool GetWindowRect(Hwnd h, Rect* out);  // in screen pixels
bool GetClientRect(Hwnd h, Rect* out);  // (0, 0, client width, client height)
bool ClientToScreen(Hwnd h, Point* p);
bool ScreenToClient(Hwnd h, Point* p);
bool MoveWindow(Hwnd h, int x, int y, int width, int height, bool repaint = true);
bool SetWindowPos(Hwnd h, Hwnd insertAfter, int x, int y, int width, int height, uint32_t flags);
// Grows a client rectangle to the window rectangle of that style (caption, frame, menu bar).
bool AdjustWindowRectEx(Rect* rect, uint32_t style, bool hasMenu, uint32_t exStyle);
bool InvalidateRect(Hwnd h);  // tells the front end to draw the window again
bool UpdateWindow(Hwnd h);

// ---- Scroll bars of a window ---------------------------------------------------------------

bool ShowScrollBar(Hwnd h, int bar, bool show);
bool IsScrollBarShown(Hwnd h, int bar);
int SetScrollInfo(Hwnd h, int bar, const ScrollInfo& info, bool redraw = true);  // the position
bool GetScrollInfo(Hwnd h, int bar, ScrollInfo* info);  // fills the fields info->mask names
// Moves the children by (dx, dy) with SW_SCROLLCHILDREN; the client area itself holds no
// pixels here, so nothing else moves.
bool ScrollWindowEx(Hwnd h, int dx, int dy, uint32_t flags);

// ---- Metrics -------------------------------------------------------------------------------

struct WinMetrics {
  int cellWidth = 8;    // pixels of one character cell
  int cellHeight = 16;
  // Cell geometry (a terminal, or a headless run that must show the terminal's picture): every
  // frame part is one whole cell (a border is one column at the sides and one row below; a
  // caption shares the top border's row; the menu bar is one row; a vertical scroll bar one
  // column and a horizontal one a row; a client edge takes nothing), and top-level windows
  // are placed and sized on whole cells (a position rounds to the nearest cell, half a cell
  // down; a size rounds up), so that nothing lands at half a cell. The pixel fields below are
  // not used for frames then.
  bool cellFrames = false;
  Rect screen{0, 0, 1024, 768};
  Rect workArea{0, 0, 1024, 736};  // the screen less the task bar
  int captionHeight = 20;
  int menuBarHeight = 20;
  int borderWidth = 1;      // WS_BORDER alone
  int dlgFrameWidth = 3;    // WS_DLGFRAME (so WS_CAPTION) or WS_EX_DLGMODALFRAME
  int thickFrameWidth = 4;  // WS_THICKFRAME
  int clientEdgeWidth = 2;  // WS_EX_CLIENTEDGE, added inside the frame
  int scrollBarSize = 16;   // a shown scroll bar takes this much of the client area
};

WinMetrics WinMetricsGet();
void WinMetricsSet(const WinMetrics& metrics);
// The metrics of a terminal of columns by rows cells: cell geometry with 8 by 16 pixel cells
// (the cell of the applications' default font, so the runtime's cells and the terminal's agree),
// and the whole terminal as screen and work area.
WinMetrics WinMetricsForCells(int columns, int rows);
// Changes the screen and work area (a terminal resize) and sends WM_SIZE-free repaint notices;
// maximised top-level windows are sized to the new work area.
void WinScreenResize(int columns, int rows);
// The frame thickness of a window (left, top, right, bottom), shown scroll bars included.
bool GetWindowInsets(Hwnd h, Rect* out);
Rect GetWorkArea();
// A string's extent: its length in bytes times the cell width, one cell high.
Size GetTextExtent(std::string_view text);

// The screen font's text metrics, such that average width + 1 and height + 3 give the cell
// (the way the runtime derives its cell from them).
struct TextMetrics {
  int aveCharWidth = 0;
  int height = 0;
};
TextMetrics GetScreenTextMetrics();

Point GetCursorPos();
void SetCursorPos(Point p);

// ---- Painting ------------------------------------------------------------------------------
// What a window's owner paints into its client area (the runtime's paint hook): filled areas
// and texts, kept per window as a list the renderer draws over the window's background and
// under its children. Colours are 0xRRGGBB.

struct PaintOp {
  enum class Kind { kFill, kText };
  Kind kind = Kind::kFill;
  Rect rect;             // client pixels
  uint32_t colour = 0;   // the fill, or the text's colour
  uint32_t background = 0;
  bool transparent = true;  // a text over what is there
  int align = 0;            // texts: 0 left, 1 centre, 2 right within rect
  std::string text;         // Windows-1252, one line
};

bool PaintClear(Hwnd h);  // forgets what was painted
bool PaintFill(Hwnd h, Rect rect, uint32_t colour);
bool PaintText(Hwnd h, Rect rect, std::string_view text, uint32_t colour, int align = 0);
// Each line centred across the client area, the block centred vertically, over a fill.
bool PaintCentredLines(Hwnd h, const std::vector<std::string>& lines, uint32_t background,
                       uint32_t colour);
std::vector<PaintOp> GetPaintOps(Hwnd h);

// ---- Menus attached to top-level windows (menus themselves: winmenu.h) -----------------------

bool SetMenu(Hwnd h, Hmenu menu);
Hmenu GetMenu(Hwnd h);

// ---- Whole system --------------------------------------------------------------------------

// Forgets every window, class, menu, picture, queued message, timer and the front end, and
// restores the default metrics and the real clock. No message is sent. For tests and start-up.
void WinSystemReset();

}  // namespace plat
