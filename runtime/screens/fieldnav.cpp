// Field navigation and the action loop. A handler may dispatch further codes, open or close
// windows while it runs: after every call the current window is looked up again, never kept.
// Owns the maintenance key-filter door.
#include "runtime/screens/fieldnav.h"

#include <utility>
#include <vector>

#include "runtime/core/mem.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/scrwin.h"

namespace rt {

namespace {

// A window's handler of code 30 showed the refusal of the field being left.
bool gAlarmShown = false;

constexpr uint8_t kStateLines = 4;
constexpr KeyCode kCodeMantStop = 27;
constexpr KeyCode kCodeNextRecord = KeyCodeMake(kActVerb, 5);  // NXT

uint16_t _scrStat() { return static_cast<uint16_t>(VarSysGet(kSysScrStat)); }

// Editable fields whose edit order lies in first..last, in edit order.
std::vector<uint16_t> _editable(uint16_t first, uint16_t last) {
  std::vector<uint16_t> list(kFieldListMax);
  list.resize(ScreenFieldList(kFieldListEditable, first, last, list.data()));
  return list;
}

// Makes the field current and puts the cursor in its control.
Status _moveTo(uint16_t field) {
  Status s = ScreenFieldCurrentSet(field);
  if (s != kStatusOk) return s;
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  return w == nullptr ? kStatusOk : ScreenFieldFocus(*w, field);
}

}  // namespace

// The action loop ---------------------------------------------------------------------------------

Status ScreenActionRun(KeyCode code) {
  WindowRecord* rec = WinRecordAt(kWinRecCurrent);
  if (rec == nullptr || rec->action == nullptr || FlagHas(rec->flags, WinRecFlag::kLocked)) {
    return ScreenFieldEngine(code);
  }
  for (;;) {
    const uint8_t before = rec->recordState;
    const ScreenActionFn action = rec->action;
    Status s = action(code);
    if (s < kStatusCancelled) s &= static_cast<Status>(~kActionHandledBit);
    rec = WinRecordAt(kWinRecCurrent);  // the handler may have closed or opened windows
    if (s != kStatusOk || rec == nullptr || rec->keyHandler == nullptr) return s;
    code = rec->keyHandler(before, rec->recordState, code);
    if (code == kKeyCodeNone) return s;
    rec = WinRecordAt(kWinRecCurrent);
    if (rec == nullptr || rec->action == nullptr) return s;
  }
}

Status ScreenFieldEngine(KeyCode code) {
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr) return kStatusNotHandled;
  const uint16_t current = w->currentField;
  switch (code) {
    case kActNext:
    case kActDown: {
      w->windowField = 0;
      int32_t next = ScreenFieldNext(current, +1);
      if (next < 0) {
        Status alarm = ScreenFieldAlarm(current);
        return alarm != kStatusOk ? alarm : kActionPastLast;
      }
      return _moveTo(static_cast<uint16_t>(next));
    }
    case kActPrevious:
    case kActUp: {
      int32_t previous = ScreenFieldNext(current, -1);
      return previous < 0 ? kStatusOk : _moveTo(static_cast<uint16_t>(previous));
    }
    case kActRestore: {
      TmpScope scope;
      StrPair saved = ScreenFieldGet(kRefreshSaved, current);
      Status s = ScreenFieldSet(kRefreshLoad, current, saved);
      return s;
    }
    case kActPastLines: {
      ScreenRecord screen = ScreenCurrent();
      if (w->recordState != kStateLines) return kActionPastLast;
      for (uint16_t n : _editable(1, screen.fieldCount)) {
        if (n > screen.lastLineField) return _moveTo(n);
      }
      return kActionPastLast;
    }
    default:
      return kStatusNotHandled;
  }
}

// Navigation ----------------------------------------------------------------------------------------

int32_t ScreenFieldNext(uint16_t field, int16_t step) {
  ScreenRecord screen = ScreenCurrent();
  const bool lines = screen.firstLineField != 0 && field >= screen.firstLineField && field <= screen.lastLineField;
  std::vector<uint16_t> list =
      lines ? _editable(screen.firstLineField, screen.lastLineField) : _editable(1, screen.fieldCount);
  if (list.empty()) return -1;
  int32_t pos = -1;
  if (field != 0) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == field) pos = static_cast<int32_t>(i);
    }
    if (pos < 0) return -1;
  }
  int32_t at = pos + step;
  const int32_t count = static_cast<int32_t>(list.size());
  if (at >= 0 && at < count) return list[static_cast<size_t>(at)];
  if (!lines) return -1;
  // Inside the lines the cursor goes round, and the line it stands on changes.
  VarSysSetBits(kSysScrStat, kScrStatLineChange, true);
  return list[at < 0 ? static_cast<size_t>(count - 1) : 0];
}

bool ScreenAlarmShownSwap(bool value) { return std::exchange(gAlarmShown, value); }

Status ScreenFieldCurrentSet(uint16_t field) {
  // _CUREDFLD names the field asked for even when the move is refused: the maintenance and
  // grid code read it as the field the user went to.
  VarSysSet(kSysCurEdFld, static_cast<int16_t>(field));
  WindowRecord* w = WinRecordAt(kWinRecCurrent);
  if (w == nullptr) return kStatusOk;
  const uint16_t current = w->currentField;
  // An ALARM$ that cannot be evaluated holds the cursor as a false one does.
  const Status alarm = current != 0 && current < field ? ScreenFieldAlarm(current) : kStatusOk;
  if (alarm != kStatusOk) {
    ScreenActionRun(kActAlarmFailed);
    return alarm;
  }
  w = WinRecordAt(kWinRecCurrent);
  if (w != nullptr) w->currentField = field;
  return kStatusOk;
}

// The key filter of navigation windows ---------------------------------------------------------------

KeyCode GridKeyFilter(uint8_t before, uint8_t after, KeyCode code) {
  constexpr int32_t kNone = -2;
  int32_t next = kNone;
  const uint16_t stat = _scrStat();
  switch (after) {
    case 0:
    case 2:
      if (before == 1) next = kGridLeaveDocType;
      break;
    case 1:
      if (before != 1) next = kGridEnterSearch;
      break;
    case 3:
      if (before == 2) {
        if (code == kCodeNextRecord) {
          next = -1;
        } else if (code != kGridEnterLines) {
          next = kGridEnterLines;
        }
      }
      break;
    case 5:
      if (before == 4) next = kGridSummary;
      break;
    case kStateLines:
      if (before == 2 && code != kGridEnterLines && code != kGridLineNext && (stat & kScrStatLinesPast) == 0) {
        next = kGridEnterLines;
      } else if (before == kStateLines || code == kGridLineNext) {
        // Inside the lines only a move that wrapped over the line fields changes the line; any
        // other move stays on the row, whose fields hold what the user is typing.
        if ((stat & kScrStatLineChange) != 0) {
          const ScreenRecord screen = ScreenCurrent();
          const WindowRecord w = WinCurrent();
          next = w.currentField == screen.firstLineField ? kGridDown : kGridUp;
          VarSysSetBits(kSysScrStat, kScrStatLineChange, false);
        } else {
          next = -1;
        }
      } else if (code == kActNext || code == kActDown) {
        next = (stat & kScrStatLinesPast) != 0 ? kGridLinePrevious : kGridLineNext;
      } else if (code == kActPrevious || code == kActUp) {
        next = kGridLinePrevious;
      } else if (code == kGridEnterLines) {
        next = kGridLineNext;
      } else {
        next = -1;
      }
      break;
    default:
      break;
  }
  if (next == kNone) {
    KeyCode mant = gScreensDoors.mantKeyFilter != nullptr ? gScreensDoors.mantKeyFilter(before, after, code) : kKeyCodeNone;
    next = mant == kCodeMantStop ? -1 : mant;
  }
  if (next < 0 || static_cast<KeyCode>(next) == code) return kKeyCodeNone;
  return static_cast<KeyCode>(next);
}

}  // namespace rt
