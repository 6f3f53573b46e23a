// Moving between the fields of a screen window and the action loop: the next and previous field
// in edit order (wrapping inside the line fields), making a field current behind its ALARM$,
// the default field actions of windows without handlers, the loop that runs a window's action
// and key handlers for a KeyCode, and the key filter of navigation windows. Owns no state beyond
// _CUREDFLD, _SCRSTAT and the door to the maintenance key filter.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/screens/keys.h"

namespace rt {

// The action loop of the current window (see the module); status.
Status ScreenActionRun(KeyCode code);
// The default field actions: next and previous field, the saved value back, past the lines.
Status ScreenFieldEngine(KeyCode code);
// The next (step +1) or previous (-1) editable field in edit order; -1 when none.
int32_t ScreenFieldNext(uint16_t field, int16_t step);
// Makes a field current unless moving forward past a current field whose ALARM$ fails (then
// code 30 runs and the answer is the alarm's status, 126 for a false condition). _CUREDFLD
// takes the new number either way.
Status ScreenFieldCurrentSet(uint16_t field);
// A window's handler of code 30 that shows the alarm's message itself says so (true): the
// dispatch that ends with that refusal then shows no second box. Each call answers the value
// before and puts the given one in place, so that a dispatch inside another keeps its own.
bool ScreenAlarmShownSwap(bool value);

// _SCRSTAT bits of navigation.
inline constexpr uint16_t kScrStatLineChange = 16;  // the move wrapped inside the line fields
inline constexpr uint16_t kScrStatLinesPast = 32;
inline constexpr uint16_t kScrStatPageUpdate = 64;  // ScreenFieldPageUpdate is running

// Codes the key filter of navigation windows hands on.
enum GridCode : uint16_t {
  kGridDown = 31,
  kGridUp = 32,
  kGridEnterSearch = 33,
  kGridLeaveDocType = 34,
  kGridLineNext = 35,
  kGridSummary = 36,
  kGridLinePrevious = 37,
  kGridEnterLines = 41,
};
// The next code for the action loop from the record-position states before and after the
// action and its code; kKeyCodeNone to stop.
KeyCode GridKeyFilter(uint8_t before, uint8_t after, KeyCode code);
// The key filter of maintenance windows, asked when the grid filter chooses nothing; its 27
// means stop. Null: stop.
using MantKeyFilterFn = KeyCode (*)(uint8_t before, uint8_t after, KeyCode code);
// The door: gScreensDoors.mantKeyFilter (screensdoors.h).

}  // namespace rt
