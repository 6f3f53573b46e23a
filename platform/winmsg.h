// Message numbers, style bits, key codes and the small records of the in-process window
// system. Numbers follow the desktop platform's well-known values wherever the runtime
// relies on their meaning; the few of our own are marked. Owns no state.
#pragma once
#include <climits>
#include <cstdint>
#include <string>

namespace plat {

// ---- Handles and message parameters -------------------------------------------------

using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

// A window handle: a slot of the window table and the generation of the window that holds
// it. A destroyed window's handle keeps its old generation, so it is refused everywhere
// (never a dangling pointer), also after its slot is reused.
struct Hwnd {
  uint32_t index = 0;
  uint32_t gen = 0;  // 0: the null handle
  constexpr explicit operator bool() const { return gen != 0; }
  friend constexpr bool operator==(Hwnd, Hwnd) = default;
  constexpr uint64_t Value() const { return (uint64_t{gen} << 32) | index; }
  static constexpr Hwnd FromValue(uint64_t v) {
    return Hwnd{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  }
};

// A menu handle, built like a window handle.
struct Hmenu {
  uint32_t index = 0;
  uint32_t gen = 0;
  constexpr explicit operator bool() const { return gen != 0; }
  friend constexpr bool operator==(Hmenu, Hmenu) = default;
  constexpr uint64_t Value() const { return (uint64_t{gen} << 32) | index; }
  static constexpr Hmenu FromValue(uint64_t v) {
    return Hmenu{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  }
};

// Handles travel in LPARAM/WPARAM (WM_COMMAND's control, WM_SETFOCUS's other window).
inline LPARAM HwndToParam(Hwnd h) { return static_cast<LPARAM>(h.Value()); }
inline Hwnd HwndFromParam(uint64_t p) { return Hwnd::FromValue(p); }

// Records and texts travel as pointers in LPARAM.
template <typename T>
T* LParamAs(LPARAM l) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(l));
}
template <typename T>
LPARAM PtrParam(T* p) {
  return static_cast<LPARAM>(reinterpret_cast<intptr_t>(p));
}

using WndProc = LRESULT (*)(Hwnd, uint32_t message, WPARAM, LPARAM);
using TimerProc = void (*)(Hwnd, uint32_t message, uint64_t timerId, uint64_t timeMs);

constexpr uint16_t LOWORD(uint64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uint64_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(uint16_t lo, uint16_t hi) { return (WPARAM{hi} << 16) | lo; }
constexpr LPARAM MAKELPARAM(uint16_t lo, uint16_t hi) { return static_cast<LPARAM>((uint32_t{hi} << 16) | lo); }

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(Rect, Rect) = default;
};

// One queued message. time is the window-system clock (WinClockMs) when it was posted.
struct Msg {
  Hwnd hwnd;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint64_t time = 0;
};

// ---- Window messages ------------------------------------------------------------------
// Texts: a text going INTO a window (WM_SETTEXT, LB_ADDSTRING, ...) is a NUL-terminated
// Windows-1252 `const char*` in lParam; a text coming OUT (WM_GETTEXT, LB_GETTEXT, ...) is
// written to a `std::string*` the caller passes in lParam, so no buffer size can be wrong.

inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;      // lParam: const CreateStruct*; -1 refuses
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;        // lParam: client width, height
inline constexpr uint32_t WM_ACTIVATE = 0x0006;    // wParam: WA_ code; lParam: the other window (Value)
inline constexpr uint32_t WM_SETFOCUS = 0x0007;    // wParam: the window that lost it (Value)
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;   // wParam: the window that gets it (Value)
inline constexpr uint32_t WM_ENABLE = 0x000A;      // wParam: 1 enabled, 0 disabled
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;     // wParam: maximum length, 0 no limit
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;  // wParam: 1 shown, 0 hidden
inline constexpr uint32_t WM_VKEYTOITEM = 0x002E;  // to a list box's parent; see winctl.h
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t WM_NOTIFY = 0x004E;      // lParam: NmHdr* (or a record starting with one)
inline constexpr uint32_t WM_NCCREATE = 0x0081;
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;     // wParam: virtual key; lParam: see kKeyChar*
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;        // wParam: the Windows-1252 character
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;  // a key pressed with Alt held
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_COMMAND = 0x0111;     // wParam: MAKEWPARAM(id, code); lParam: control
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;       // wParam: timer id
inline constexpr uint32_t WM_HSCROLL = 0x0114;     // wParam: MAKEWPARAM(SB_ code, position)
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;  // wParam high word: +120 a notch away, -120 towards
inline constexpr int kWheelDelta = 120;
// Ours: a front end's choice of an item in a list box, combo box or list view (a click on
// the item). wParam: the 0-based item; lParam: kPick* flags. Posted to the control.
inline constexpr uint32_t WM_PICKITEM = 0x03F0;
inline constexpr uint32_t kPickDouble = 1;
inline constexpr uint32_t kPickRight = 2;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

inline constexpr uint32_t SC_CLOSE = 0xF060;  // WM_SYSCOMMAND: the close box

// WM_ACTIVATE codes.
inline constexpr uint16_t WA_INACTIVE = 0;
inline constexpr uint16_t WA_ACTIVE = 1;
inline constexpr uint16_t WA_CLICKACTIVE = 2;

// Mouse messages carry the point in client cells' pixels: MAKELPARAM(x, y).
inline int MouseX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int MouseY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

// The character a key produces travels in bits 16-23 of WM_KEYDOWN's lParam (where the
// platform keeps a scan code); 0 means "derive it from the virtual key and the modifiers".
inline constexpr int kKeyCharShift = 16;
inline constexpr LPARAM kKeyCharMask = 0xFF;

// ---- Window styles ----------------------------------------------------------------------
// Kept exactly as given. Bit 0x80 is the runtime's own modality marker: this layer stores it
// and gives it no meaning.

inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

inline constexpr int CW_USEDEFAULT = INT_MIN;

// Class styles and the tokens a class keeps (nothing is drawn from them headless).
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint64_t COLOR_BTNFACE = 15;
inline constexpr uint64_t IDI_INFORMATION = 32516;
inline constexpr uint64_t IDC_ARROW = 32512;

// Window fields reached by index (GetWindowLongPtr / SetWindowLongPtr).
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags and the special "insert after" handles.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr Hwnd HWND_TOP{};
inline constexpr Hwnd HWND_BOTTOM{1, 0xFFFFFFFE};
inline constexpr Hwnd HWND_TOPMOST{0xFFFFFFFF, 0xFFFFFFFF};

// ---- Scroll bars ------------------------------------------------------------------------

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_ENDSCROLL = 8;
inline constexpr uint32_t SIF_RANGE = 0x01;
inline constexpr uint32_t SIF_PAGE = 0x02;
inline constexpr uint32_t SIF_POS = 0x04;
inline constexpr uint32_t SIF_TRACKPOS = 0x10;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr uint32_t SW_SCROLLCHILDREN = 0x0001;
inline constexpr uint32_t SW_INVALIDATE = 0x0002;
inline constexpr uint32_t SW_ERASE = 0x0004;

struct ScrollInfo {
  uint32_t mask = 0;  // SIF_ bits: which fields are read or written
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
  int trackPos = 0;
};

// ---- Virtual keys -----------------------------------------------------------------------

inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;  // Alt
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;  // PgUp
inline constexpr uint32_t VK_NEXT = 0x22;   // PgDn
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F12
inline constexpr uint32_t VK_F12 = 0x7B;
inline constexpr uint32_t VK_OEM_6 = 0xDD;   // the ']' key: Ctrl+] gives character 29
inline constexpr uint32_t VK_PACKET = 0xE7;  // a typed character without a key of its own

// ---- Predefined controls ----------------------------------------------------------------

inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_UPPERCASE = 0x0008;
inline constexpr uint32_t ES_LOWERCASE = 0x0010;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;

inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;      // the program sets the check state
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;  // a click toggles the check state
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_3STATE = 0x5;
inline constexpr uint32_t BS_AUTO3STATE = 0x6;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t BS_BITMAP = 0x80;
inline constexpr uint32_t BST_UNCHECKED = 0;
inline constexpr uint32_t BST_CHECKED = 1;
inline constexpr uint32_t BST_INDETERMINATE = 2;
inline constexpr uint32_t BST_PUSHED = 4;
inline constexpr uint32_t BST_FOCUS = 8;

inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_BITMAP = 0xE;
inline constexpr uint32_t SS_CENTERIMAGE = 0x200;
inline constexpr uint32_t SS_SUNKEN = 0x1000;

inline constexpr uint32_t LBS_NOTIFY = 0x0001;
inline constexpr uint32_t LBS_SORT = 0x0002;
inline constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x0400;
inline constexpr uint32_t CBS_SIMPLE = 0x0001;
inline constexpr uint32_t CBS_DROPDOWN = 0x0002;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t CBS_SORT = 0x0100;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
inline constexpr uint32_t LVS_EX_HEADERDRAGDROP = 0x0010;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr uint32_t PBS_SMOOTH = 0x0001;

// Notification codes in WM_COMMAND's high word.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t EN_SETFOCUS = 0x0100;
inline constexpr uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr uint16_t EN_CHANGE = 0x0300;
inline constexpr uint16_t EN_MAXTEXT = 0x0501;
inline constexpr uint16_t LBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_DBLCLK = 2;
inline constexpr uint16_t LBN_SETFOCUS = 4;
inline constexpr uint16_t LBN_KILLFOCUS = 5;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t CBN_DBLCLK = 2;
inline constexpr uint16_t CBN_SETFOCUS = 3;
inline constexpr uint16_t CBN_KILLFOCUS = 4;
inline constexpr uint16_t CBN_EDITCHANGE = 5;
inline constexpr uint16_t CBN_SELENDOK = 9;

// Control messages.
inline constexpr uint32_t EM_GETSEL = 0x00B0;       // returns MAKELPARAM(start, end)
inline constexpr uint32_t EM_SETSEL = 0x00B1;       // wParam start, lParam end (-1: to the end)
inline constexpr uint32_t EM_GETMODIFY = 0x00B8;
inline constexpr uint32_t EM_SETMODIFY = 0x00B9;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;   // lParam: const char*
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;    // wParam: bytes, 0 the largest
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
inline constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
inline constexpr uint32_t EM_LINESCROLL = 0x00B6;         // wParam columns, lParam lines (signed)
inline constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
inline constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint32_t BM_GETIMAGE = 0x00F6;
inline constexpr uint32_t BM_SETIMAGE = 0x00F7;
inline constexpr uint32_t STM_SETIMAGE = 0x0172;
inline constexpr uint32_t STM_GETIMAGE = 0x0173;
inline constexpr uint32_t IMAGE_BITMAP = 0;  // wParam of BM_SETIMAGE and STM_SETIMAGE
inline constexpr uint32_t CB_LIMITTEXT = 0x0141;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXT = 0x0148;    // wParam item, lParam std::string*
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr uint32_t CB_FINDSTRINGEXACT = 0x0158;
inline constexpr uint32_t LB_ADDSTRING = 0x0180;
inline constexpr uint32_t LB_INSERTSTRING = 0x0181;
inline constexpr uint32_t LB_DELETESTRING = 0x0182;
inline constexpr uint32_t LB_RESETCONTENT = 0x0184;
inline constexpr uint32_t LB_SETCURSEL = 0x0186;
inline constexpr uint32_t LB_GETCURSEL = 0x0188;
inline constexpr uint32_t LB_GETTEXT = 0x0189;      // wParam item, lParam std::string*
inline constexpr uint32_t LB_GETTEXTLEN = 0x018A;
inline constexpr uint32_t LB_GETCOUNT = 0x018B;
inline constexpr uint32_t LB_GETTOPINDEX = 0x018E;
inline constexpr uint32_t LB_SETTOPINDEX = 0x0197;
inline constexpr uint32_t LB_GETITEMDATA = 0x0199;
inline constexpr uint32_t LB_SETITEMDATA = 0x019A;
inline constexpr uint32_t LB_SETCARETINDEX = 0x019E;
inline constexpr uint32_t LB_GETCARETINDEX = 0x019F;
inline constexpr uint32_t LB_SETITEMHEIGHT = 0x01A0;
inline constexpr uint32_t LB_GETITEMHEIGHT = 0x01A1;
inline constexpr uint32_t LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT CB_ERR = -1;

inline constexpr uint32_t PBM_SETRANGE = WM_USER + 1;  // lParam: MAKELPARAM(min, max)
inline constexpr uint32_t PBM_SETPOS = WM_USER + 2;    // returns the previous position
inline constexpr uint32_t PBM_DELTAPOS = WM_USER + 3;
inline constexpr uint32_t PBM_SETSTEP = WM_USER + 4;
inline constexpr uint32_t PBM_STEPIT = WM_USER + 5;
inline constexpr uint32_t PBM_SETRANGE32 = WM_USER + 6;  // wParam min, lParam max
inline constexpr uint32_t PBM_GETRANGE = WM_USER + 7;    // wParam 1: min, else max
inline constexpr uint32_t PBM_GETPOS = WM_USER + 8;

// List view (report style) messages; records below.
inline constexpr uint32_t LVM_FIRST = 0x1000;
inline constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr uint32_t LVM_GETITEM = LVM_FIRST + 5;        // lParam LvItem*
inline constexpr uint32_t LVM_SETITEM = LVM_FIRST + 6;        // lParam const LvItem*
inline constexpr uint32_t LVM_INSERTITEM = LVM_FIRST + 7;     // lParam const LvItem*
inline constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;   // wParam start (-1), lParam LVNI_
inline constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr uint32_t LVM_GETCOLUMN = LVM_FIRST + 25;     // lParam LvColumn*
inline constexpr uint32_t LVM_INSERTCOLUMN = LVM_FIRST + 27;  // wParam index, lParam const LvColumn*
inline constexpr uint32_t LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr uint32_t LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;  // wParam item (-1 all), lParam const LvItem*
inline constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;  // wParam item, lParam mask
inline constexpr uint32_t LVM_GETITEMTEXT = LVM_FIRST + 45;   // wParam item, lParam LvItem*
inline constexpr uint32_t LVM_SETITEMTEXT = LVM_FIRST + 46;   // wParam item, lParam const LvItem*
inline constexpr uint32_t LVM_GETCOLUMNCOUNT = LVM_FIRST + 200;  // ours: number of columns
inline constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam mask, lParam bits
inline constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;

inline constexpr uint32_t LVCF_FMT = 0x1;
inline constexpr uint32_t LVCF_WIDTH = 0x2;
inline constexpr uint32_t LVCF_TEXT = 0x4;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr uint32_t LVIF_TEXT = 0x1;
inline constexpr uint32_t LVIF_PARAM = 0x4;
inline constexpr uint32_t LVIF_STATE = 0x8;
inline constexpr uint32_t LVIS_FOCUSED = 0x1;
inline constexpr uint32_t LVIS_SELECTED = 0x2;
inline constexpr uint32_t LVNI_ALL = 0x0;
inline constexpr uint32_t LVNI_FOCUSED = 0x1;
inline constexpr uint32_t LVNI_SELECTED = 0x2;

struct LvColumn {
  uint32_t mask = 0;  // LVCF_ bits
  int fmt = LVCFMT_LEFT;
  int cx = 0;                         // width in pixels
  const char* text = nullptr;         // in
  std::string* textOut = nullptr;     // out (LVM_GETCOLUMN)
};

struct LvItem {
  uint32_t mask = 0;  // LVIF_ bits
  int item = 0;
  int subItem = 0;    // 0 the item's own text, 1.. the further columns
  uint32_t state = 0;
  uint32_t stateMask = 0;
  const char* text = nullptr;      // in
  std::string* textOut = nullptr;  // out
  LPARAM lParam = 0;
};

// WM_NOTIFY records. Codes are negative, as on the platform.
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RETURN = -4;
inline constexpr int NM_RCLICK = -5;
inline constexpr int NM_SETFOCUS = -7;
inline constexpr int NM_KILLFOCUS = -8;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int LVN_KEYDOWN = -155;  // a non-zero answer swallows the key (ours)

struct NmHdr {
  Hwnd hwndFrom;
  uint64_t idFrom = 0;
  int code = 0;
};

struct NmListView {
  NmHdr hdr;
  int item = -1;
  int subItem = 0;
  uint32_t newState = 0;
  uint32_t oldState = 0;
  uint32_t changed = 0;  // LVIF_ bits
  LPARAM lParam = 0;
};

struct NmLvKeyDown {
  NmHdr hdr;
  uint32_t vkey = 0;
};

// The record WM_CREATE and WM_NCCREATE carry.
struct CreateStruct {
  LPARAM createParam = 0;
  Hwnd parent;  // the parent of a child, the owner of a top-level window
  int id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect;
};

// ---- Menus -------------------------------------------------------------------------------

inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
inline constexpr uint32_t TPM_BOTTOMALIGN = 0x0020;
inline constexpr uint32_t TPM_NONOTIFY = 0x0080;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;

// ---- Message boxes -----------------------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONSTOP = 0x10;  // also "error" and "hand"
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;  // also "warning"
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;  // with no owner: every top-level window waits
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

inline constexpr int IDNOANSWER = 0;  // ours: nobody could answer (headless input exhausted)
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

}  // namespace plat
