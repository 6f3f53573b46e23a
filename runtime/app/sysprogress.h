// The popup of a long database statement: the callbacks of hook slot 23 that the SQL layer calls
// while a statement runs (one shows message "0016" once the statement has taken a second, one
// only keeps the window system's messages flowing), and the topmost popup itself.
// Owns the popup and the start time of the statement being waited for.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint32_t kSysProgressDelayMs = 1000;  // a statement shorter than this shows nothing
inline constexpr char kSysProgressMsg[] = "0016 Proceso en progreso.....";
inline constexpr uint16_t kSysProgressExisted = 0xFFFF;  // SysProgressShow: the popup was up already

// Hook slot 23's callback: event 0 (a statement is sent) starts the timer, 2 (still waiting)
// shows "0016" once more than a second has passed, 1 (answered) closes the popup. Always 0, so
// no statement is ever abandoned.
Status SysProgressHook(uint16_t event);
// The callback that only runs the queued window messages while a statement runs; 0.
Status SysPumpHook(uint16_t event);

// Shows text (CR LF separated lines) centred in the popup: on first use creates it, topmost,
// with a dialog frame and no caption, as high as the lines plus 3 cells and as wide as the
// longest line with a blank cell at each side, centred on the screen. The popup takes no part in
// the window stack and takes neither the activation nor the focus, so that closing it changes no
// other window. 0 when it was created, kSysProgressExisted when it was up already (its text is
// replaced), 179 (a window control error) when it cannot be created.
uint16_t SysProgressShow(StrPair text);
void SysProgressClose();
bool SysProgressShown();
plat::Hwnd SysProgressWindow();  // null while it is not up

// The clock of the timer in milliseconds; tests put their own in place. Null: the monotonic one.
using SysProgressClockFn = uint64_t (*)();
extern SysProgressClockFn gSysProgressClock;

// Tests: the popup closed and the timer stopped.
void SysProgressReset();

}  // namespace rt
