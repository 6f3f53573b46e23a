// The message queue of the window system: one posted FIFO per process, synchronous
// re-entrant sending, peeking, the blocking get, key translation, dispatch, timers, the
// key state and the clock timers run on (real, or manual for tests).
// Owns the posted queue, the timer table, the key state and the clock.
//
// Rules a caller can rely on:
// - Posted messages come out in the order they were posted. WM_QUIT is an ordinary posted
//   message in that order; it matches every window filter and message range, and it is
//   kept even when the window it was posted to is gone (it ends waits, whoever posted it).
//   Any other message to a window that no longer exists is dropped when it comes up.
// - A due timer gives WM_TIMER only when no posted message matches. Timers fire in due
//   order (earlier due time first, ties in the order the timers were set); after firing, a
//   timer's next due time is its due time plus its interval, so a clock advanced past
//   several periods delivers each missed period in turn.
// - GetMessage never spins: with nothing to deliver it asks the front end to wait for input
//   until the next timer is due. With the manual clock it moves the clock to the next due
//   timer instead of sleeping. When nothing can ever arrive (no timer and the front end has
//   no more input: a headless script that ran out, or none) it writes why to standard error
//   and returns -1.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"

namespace plat {

inline constexpr uint32_t PM_NOREMOVE = 0x0;
inline constexpr uint32_t PM_REMOVE = 0x1;

// Nested sends deeper than this are refused (answer 0, a line on standard error) instead of
// overflowing the stack.
inline constexpr int kSendDepthLimit = 400;

// Null h posts a message for no window (a thread message; DispatchMessage ignores it).
// False for a stale h.
bool PostMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);  // WM_QUIT, wParam the exit code, no window

// Calls the window's procedure now and returns its answer; 0 for a stale handle.
LRESULT SendMessage(Hwnd h, uint32_t message, WPARAM wParam, LPARAM lParam);

// Takes (PM_REMOVE) or reads the first message for filter (null: any; else the window and
// its children) within [first, last] (both 0: any). Never waits.
bool PeekMessage(Msg* msg, Hwnd filter, uint32_t first, uint32_t last, uint32_t flags);

// Waits for and takes the next message: 1, 0 for WM_QUIT, -1 when nothing can arrive.
int GetMessage(Msg* msg, Hwnd filter, uint32_t first, uint32_t last);

// Waits until a message or a due timer is there; false when nothing can arrive (see above).
bool WaitMessage();

// For WM_KEYDOWN (WM_SYSKEYDOWN) that produces a character, puts WM_CHAR (WM_SYSCHAR) at the
// head of the queue, so it comes next. The character is the one carried in lParam (see
// kKeyCharShift), else derived: letters (lower case unless Shift; Ctrl+letter 1 to 26),
// digits, space, Enter 13, Esc 27, Tab 9, Backspace 8, Ctrl+] 29. True when one was queued.
bool TranslateMessage(const Msg& msg);

// Calls the procedure of msg.hwnd (or the timer's procedure for a WM_TIMER of a timer set
// with one); 0 for a stale window or a message for no window.
LRESULT DispatchMessage(const Msg& msg);

// Timers. A window timer needs a non-zero id and is replaced when set again; with a null
// window a fresh id is made and returned. Interval at least 10 ms. Returns the id, 0 on
// failure. A window's timers end with it.
uint64_t SetTimer(Hwnd h, uint64_t id, uint32_t intervalMs, TimerProc proc = nullptr);
bool KillTimer(Hwnd h, uint64_t id);

// The state of a key as of the key messages taken from the queue so far (and those dropped
// because their window went away, so a key is never left held down): bit 0x8000 while it is
// down.
int16_t GetKeyState(uint32_t vk);

// The clock of messages and timers, in milliseconds.
uint64_t WinClockMs();
void WinClockSetManual(uint64_t startMs);  // tests: time moves only by WinClockAdvance
void WinClockSetReal();
bool WinClockIsManual();
void WinClockAdvance(uint64_t ms);  // manual clock only

// The window system's own hooks (window.cpp): drop a destroyed window's timers and posted
// messages (WM_QUIT stays); forget everything.
void WinQueueForgetWindow(Hwnd h);
void WinQueueReset();
size_t WinQueueSize();  // posted messages waiting (for tests)

}  // namespace plat
