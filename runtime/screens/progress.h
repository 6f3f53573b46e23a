// The progress popup of long work (record loops, scans, reports, transfers, copies): one window
// per process with a bar or a line of text and a Cancel button, polled by the work so that the
// user can stop it. Work units become bar positions here. The popup stays off the window stack,
// so opening and closing it never changes which window is current.
// Owns the ProgressState.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kProgressWidthDefault = 400;  // pixels of the bar or text line
inline constexpr uint16_t kProgressRangeMax = 65535;    // the bar control's range is 16 bits
inline constexpr uint16_t kProgressWrapRange = 200;     // work of unknown size cycles 1..200
inline constexpr int32_t kProgressCancelId = 1110;
// Geometry of the popup in pixels (the platform's metrics turn them into cells in a terminal).
inline constexpr int32_t kProgressMarginX = 20;     // the bar's left edge; the popup is 2 margins wider
inline constexpr int32_t kProgressLineY = 10;
inline constexpr int32_t kProgressLineHeight = 17;
inline constexpr int32_t kProgressHeight = 90;
inline constexpr int32_t kProgressButtonY = 35;
inline constexpr int32_t kProgressButtonFromRight = 50;  // button x = width - this
inline constexpr int32_t kProgressButtonWidth = 70;
inline constexpr int32_t kProgressButtonHeight = 20;
// The pumping callback of long copies moves the bar at most this often.
inline constexpr uint64_t kProgressPumpStepMs = 32;

struct ProgressState {
  plat::Hwnd popup;          // null when closed
  plat::Hwnd child;          // the bar, or in text mode the text line
  plat::Hwnd previousTop;    // the window on top when it opened
  plat::Hwnd previousFocus;  // and the window that had the focus, given it back on closing
  bool textMode;             // a text line has been shown
  bool cancel;               // the Cancel button or Esc; stays until the popup closes
  int64_t position;
  int64_t unitsPerPosition;  // work units per bar position; 0: one unit per position
  int64_t remainder;         // units carried to the next step (negative after rounding up)
  uint16_t range;
  bool wrap;                 // the bar restarts at 1 after kProgressWrapRange
  uint16_t width;
  // WINOPEN "PROGRESS" only prepares the popup: its width and range wait for the first WINPROG.
  bool prepared;
  uint16_t preparedWidth;
  uint64_t preparedRange;
  uint64_t lastAdvanceMs;    // the pumping callback's timer (window clock)
};

// The popup --------------------------------------------------------------------------------------

// Opens the popup in bar mode (width kProgressWidthDefault for 0 and 0xFFFF) unless one is open:
// 0, or 170 when its window or controls cannot be created (the work may go on without it).
Status MsgProgressStart(uint16_t width, uint64_t range);
// Shows a line of text (opening the popup in text mode when none is open), then polls.
Status MsgProgressText(StrPair text);
// In text mode shows text; otherwise advances the bar by units of a work of total units (total
// 0: size unknown, the bar cycles), opening the popup when none is open. Then polls: 122 once
// the user cancelled.
Status MsgProgressStep(uint64_t total, uint64_t units, StrPair text);
// MsgProgressText with the arguments of MsgProgressStep, for callers that take a step callback.
Status MsgProgressTextStep(uint64_t total, uint64_t units, StrPair text);
// Sets the work units per bar position and drops the units carried.
void MsgProgressScaleSet(int64_t units);
void MsgProgressCaption(StrPair text);
// True while a popup is open or prepared: work that finds one leaves it to whoever opened it.
bool MsgProgressActive();
// Dispatches the pending window messages (input that waits for the popup first); 122 when the
// popup's cancel is set, else 0. A WM_QUIT stays queued for the loop that waits for it.
Status MsgProgressPoll();
// Destroys the popup (or forgets a prepared one), gives the focus back and resets the state.
Status MsgProgressClose();
// Hook slot 23 during long copies: pumps messages; event 0 restarts the timer, event 2 moves
// the bar by one when kProgressPumpStepMs have passed since the last move. Answers 0.
Status MsgProgressPumpCallback(uint16_t event);
// WINOPEN "PROGRESS": keeps width and range for the popup that the first WINPROG opens.
void MsgProgressPrepare(uint16_t width, uint64_t range);

// Steps of a key-range scan, which hands over the key text of each record it reaches: the bar
// moved by one (the text shown when the popup is in text mode), or the key text shown.
Status MsgProgressScanStep(StrPair keyText);
Status MsgProgressScanText(StrPair keyText);

const ProgressState& MsgProgressGet();
// Closes the popup and empties the state (tests, a window system that was reset).
void MsgProgressReset();

// Fills the procedure runner's progress doors and installs WINPROG.
void MsgProgressInstall();

}  // namespace rt
