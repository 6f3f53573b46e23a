// Choice windows: a modal list box or column of buttons that offers a comma list of items and
// answers the user's pick in _STAT (Up, Down and Enter pick with the keyboard, typing a word
// jumps to the first list item that starts with it, Esc cancels), and the doors of the core and
// the start-up that need one. Owns the handle of the last choice window made, so that its caller
// closes that window and never another.
//
// For a screen field: ScreenFieldChoose(field, title, items, &value) opens a list-box choice
// below the field's control in the current window, closes it again, gives the focus back to the
// field's control and answers the 1-based pick with the picked item's text (unquoted, temporary)
// in value, or 0 when the user cancelled (value then empty). It neither stores nor checks the
// value: the field engine does that with what it gets back.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kChooseCreate = 1;       // make the window (else the caller's top window)
inline constexpr uint16_t kChooseList = 2;         // a list box (else a column of buttons)
inline constexpr uint16_t kChooseBesideFocus = 4;  // place it below the focused control
inline constexpr uint16_t kChooseRefused = 0xFFFF;  // an empty title or no items
inline constexpr int32_t kChooseMinColumns = 15;
inline constexpr int32_t kChooseItemMargin = 5;  // characters added to the longest item
inline constexpr int32_t kChooseCaptionFrame = 4;  // cells of the frame around the caption

// WinChooseFromListAt without a rectangle.
uint16_t WinChooseFromList(StrPair title, StrPair items, uint16_t flags);
// Offers the items and waits for the user: the 1-based choice (also in _STAT), 0 for none or
// Esc, kChooseRefused for an empty title or no items (nothing is shown). rect, when given,
// places the window at its top-left corner. After a choice the window stays open for its caller
// to close with WinChooseClose; Esc closes it at once.
uint16_t WinChooseFromListAt(StrPair title, StrPair items, uint16_t flags, const plat::Rect* rect);
// Closes the last choice window made when it is still open; never any other window, so a caller
// that closes after an Esc does not close the choice window's owner.
void WinChooseClose();
// A whole choice: made, answered and closed. The pick, 0 when none (kChooseRefused too).
uint16_t WinChoosePick(StrPair title, StrPair items, uint16_t flags);

// The choice of a screen field (see above).
uint16_t ScreenFieldChoose(uint16_t field, StrPair title, StrPair items, StrPair* value);

// The window procedure of choice windows.
plat::LRESULT WinChoiceProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

// Puts the choice window behind the program-run door of the core, the WINMENU statement and
// the field engine's choice of a field (gScreensDoors.fieldChoose).
void WinChoiceInstall();
// Tests: forgets the last choice window and takes its choice out of the field engine's door.
void WinChoiceReset();

}  // namespace rt
