// The window stack and the message pump: every top-level window of the runtime is created by
// WinCreate and kept on one per-process stack whose top is the current window; a window with
// the modality bit disables the one below while it is open. Also the placement of top-level
// windows in pixels, the program instance and small wrappers the other window modules use.
// Owns the WindowStack, the program instance and the window layer's doors into the core.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

struct CellSize;  // cellgeom.h

// The stack -----------------------------------------------------------------------------------

inline constexpr uint16_t kWindowStackSize = 32;
inline constexpr uint16_t kWinStackUninit = 0xFFFF;  // count before the first use
inline constexpr uint16_t kWinNoScreenWindow = 0xFFFF;
// The runtime's own modality bit of a creation style: the window below is disabled while the
// window is open.
inline constexpr uint32_t kWinStyleModal = 0x80;
inline constexpr uint16_t kWinShowNormal = 0;
inline constexpr uint16_t kWinShowMaximised = 4;

struct WindowStackEntry {
  plat::Hwnd window;      // null for a free slot
  uint16_t screenWindow;  // the screen-window record shown in it; kWinNoScreenWindow for none
  uint16_t showMode;      // kWinShowNormal, kWinShowMaximised, or as stored
};

struct WindowStack {
  uint16_t count;                                            // kWinStackUninit until first use
  std::array<uint16_t, kWindowStackSize> order;              // slots, bottom first
  std::array<WindowStackEntry, kWindowStackSize> entries;    // by slot
};

// Puts the window on top (moving it there when it is already on the stack) with that index.
// Null when all slots are taken or the handle is null; the window is then not on the stack.
plat::Hwnd WinStackPush(plat::Hwnd h, uint16_t screenWindow);
// Takes the window's own entry off the stack (nothing when it is not on it); then, while
// windows remain, enables and focuses the top one. True when the stack is now empty.
bool WinStackPop(plat::Hwnd h);
plat::Hwnd WinStackTop();              // null when empty
uint16_t WinStackIndex(plat::Hwnd h);  // kWinNoScreenWindow when not on the stack
uint16_t WinStackCount();
// On the top window: -1 shows it (maximised for show mode 4) and updates it; 2 shows it
// normal; 1 stores show mode 0; another value is stored as the show mode.
void WinStackShow(int32_t mode);
void WinActivate(plat::Hwnd h);  // enables and focuses; nothing for null
bool WinCloseTop();              // destroys the top window when there is one; true
// Forgets every entry without touching the windows (a window system that was reset).
void WinStackReset();

// The procedure of windows created without one, and the end every runtime window procedure
// passes its messages to until it has its own base: on WM_DESTROY the window leaves the stack
// and, when it was the last, WM_QUIT is posted so that every wait ends.
plat::LRESULT WinStackDefProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

// The content size that decides a window's scroll bars (requested content against the visible
// client size), and showing one bar with that range.
plat::Size WinScrollBarsFit(plat::Size requested, plat::Size visible, CellSize cell);
void WinScrollBarSet(plat::Hwnd h, int bar, bool show, int32_t range);

// The message pump ---------------------------------------------------------------------------

// Takes and dispatches queued messages (of h and its children; null: all) until the queue is
// empty or a WM_QUIT came; never waits. True when a WM_QUIT came or no window is left.
bool WinPumpMessages(plat::Hwnd h);
// Shows the top window and runs its messages until a WM_QUIT comes, no window is left, or (with
// h) h is no longer on top; waits on the queue while nothing is there. Then runs what is still
// queued. True when it gave up because no input can ever arrive (a headless script ran out).
bool WinRunUntilClosed(plat::Hwnd h);
void WinPostQuit(plat::Hwnd h);
// Waits for one key press and answers its key number; other messages are run meanwhile.
// 0xFFFF when WM_QUIT comes first or nothing can arrive any more.
inline constexpr uint16_t kWinWaitQuit = 0xFFFF;
uint16_t WinWaitKey();

// The key number of a virtual key (4 for a key without one). The key module installs its own;
// until then the fixed table of key numbers answers (WinKeyNumberFixed). The door:
// gScreensDoors.winKeyFromVirtual (screensdoors.h).
using WinKeyNumberFn = uint16_t (*)(uint32_t virtualKey);
uint16_t WinKeyNumberFixed(uint32_t virtualKey);
inline constexpr uint16_t kWinKeyNone = 4;

// Creation and placement ---------------------------------------------------------------------

// Registers the class on its first use (with proc, or the stack's default procedure), disables
// the top window for a style with kWinStyleModal, creates the window owned by the top window
// and pushes it with no screen window. -1 in x, y, width or height takes the system default.
// Null on failure; an owner disabled for it is enabled again.
plat::Hwnd WinCreate(StrPair className, StrPair caption, uint32_t style, int32_t x, int32_t y,
                     int32_t width, int32_t height, plat::Hmenu menu, plat::WndProc proc);

inline constexpr int32_t kWinPlaceKeep = 0xFFFF;  // WinPlace: keep the position / the size
inline constexpr int32_t kWinScrollRoom = 24;     // pixels a scroll bar needs beside the content
// Places and sizes the top window: width kWinPlaceKeep takes the frame of its client size;
// x 0 centres it, x kWinPlaceKeep keeps its position moved into the work area; the size is fit
// to the work area and scroll bars are shown for the content that does not fit.
void WinPlace(int32_t x, int32_t y, int32_t width, int32_t height);
inline constexpr uint16_t kWinNewPosBesideFocus = 0x40;
plat::Point WinNewPos(uint16_t flags);
plat::Size WinClientSize(plat::Hwnd h);  // null: the desktop work area
// The outer size of a window of that kind (5: a popup dialog frame) for a client size.
plat::Size WinFrameSize(plat::Size client, uint16_t kind, bool menu);
plat::Point WinCentredPos(int32_t width, int32_t height);
plat::Point WinPosFit(plat::Point pos, int32_t width, int32_t height);
plat::Size WinSizeFit(plat::Size size, plat::Size workArea);
plat::Point WinPosGet(plat::Hwnd h);  // (0, 0) for null

// Wrappers -----------------------------------------------------------------------------------

void WinSetText(plat::Hwnd h, StrPair text);
inline constexpr int32_t kWinTextDefaultMax = 384;
// The caption as a temporary text of at most maxLength - 1 bytes (-1: kWinTextDefaultMax);
// status pair 163 for a null window or when no temporary space is left.
StrPair WinText(plat::Hwnd h, int32_t maxLength);
void WinItemTextSet(int32_t id, StrPair text);  // a child control of the top window
uint16_t WinDestroy(plat::Hwnd h);              // 0, or 0xFFFF when refused
plat::Point WinCursorPos();
// A STATIC label without control id.
plat::Hwnd WinLabelCreate(plat::Hwnd parent, int32_t y, int32_t x, int32_t width, int32_t height,
                          StrPair text);

// One line of text placed in a window's client area.
struct WinTextLine {
  plat::Rect rect;
  std::string text;
};
// The CR LF separated lines of text as WinPaintCentredText draws them: each across the client
// width (drawn centred in it), one cell high, the block centred vertically.
std::vector<WinTextLine> WinCentredTextLayout(plat::Hwnd h, StrPair text);
// Paints the client area grey and the text in white, centred, through the window system's paint
// service, which every front end draws.
inline constexpr uint32_t kWinPaintGrey = 0x808080;
inline constexpr uint32_t kWinPaintWhite = 0xFFFFFF;
void WinPaintCentredText(plat::Hwnd h, StrPair text);

// The program instance -------------------------------------------------------------------------

using AppStartHookFn = Status (*)(void* instance);
// Stores the instance; runs the start hook with it when given (its status is the answer); then
// stores a given command line, every '"  "' reduced to '" "', as identity entry 1.
Status AppInstanceSet(void* instance, const StrPair* commandLine, AppStartHookFn hook);
void* AppInstance();

// Texts for system calls: a NUL-terminated temporary copy (null when no space is left), a
// counted temporary copy of a NUL-terminated text, and its length plus extra.
const char* WinCStr(StrPair text);
StrPair WinStrFromC(const char* text);
uint32_t WinCStrSize(const char* text, uint32_t extra);

// Installing -------------------------------------------------------------------------------------

// Puts the window layer behind the core's doors: the owner of message boxes, the instance, the
// font table, the wait for the last window, WAIT "KEY", the procedures' message pump and the
// switching off of the cell-layout override. A door a program already filled keeps its own.
void WinLayerInstall();

}  // namespace rt
