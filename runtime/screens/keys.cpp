// Key codes, key dispatch and the runtime's window procedures. Everything a window hears ends
// as one KeyCode given to ScreenKeyDispatch, which stores the value of the field being left when
// the way it was left asks for it and then runs the current window's action loop.
// Owns the key table, the edit procedure's flag bits, the scan buffer and the help-site setting.
#include "runtime/screens/keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/render.h"
#include "platform/window.h"
#include "platform/winqueue.h"
#include "runtime/core/date.h"
#include "runtime/core/dynstr.h"
#include "runtime/core/err.h"
#include "runtime/core/fmt.h"
#include "runtime/core/fmtfield.h"
#include "runtime/core/mem.h"
#include "runtime/core/msg.h"
#include "runtime/core/str.h"
#include "runtime/core/sysserv.h"
#include "runtime/core/sysvar.h"
#include "runtime/screens/cellgeom.h"
#include "runtime/screens/fieldctl.h"
#include "runtime/screens/fieldnav.h"
#include "runtime/screens/fieldval.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/screensdoors.h"
#include "runtime/screens/winstack.h"

namespace rt {

namespace {

// The key table ---------------------------------------------------------------------------------

constexpr KeyCode V(uint8_t verb) { return KeyCodeMake(kActVerb, verb); }
// Verb numbers used by the keys.
constexpr uint8_t kVerbPrv = 3, kVerbNxt = 5, kVerbFnd = 7, kVerbIns = 9, kVerbDel = 10,
                  kVerbNls = 12, kVerbBls = 13, kVerbImp = 14, kVerbMde = 15, kVerbDde = 16,
                  kVerbPrn = 17;

// Both keymaps in one flat table: an index past keymap 1 reads as no action.
constexpr std::array<KeyCode, kKeyTableEntries * kKeyTableMaps> kKeyTable = {
    // keymap 0: key numbers 0 to 32
    kActNext, 0, 0, kActCancel, 0, 0, 0, 0, kActPrevious, kActNext, 0,  // 0-10
    kActHelp, kActRestore, V(kVerbBls), V(kVerbNls), V(kVerbPrn), V(kVerbFnd), V(kVerbImp),
    V(kVerbDel), V(kVerbIns), V(kVerbDde), V(kVerbDde),                 // 11-21 (F1-F11)
    kActUp, V(kVerbPrv), 0, 0, 0, 0, kActDown, V(kVerbNxt), 0, 0, kActPastLines,  // 22-32
    // keymap 1
    kActNext, 0, 0, kActCancel, 0, 0, 0, 0, kActPrevious, kActNext, 0,
    kActHelp, kActRestore, V(kVerbMde), 0, V(kVerbPrn), V(kVerbFnd), V(kVerbImp),
    V(kVerbDel), V(kVerbIns), V(kVerbDde), V(kVerbMde),
    kActUp, V(kVerbPrv), 0, 0, 0, 0, kActDown, V(kVerbNxt), 0, 0, kActPastLines,
};

// Keys of the toolbar verbs that no key number reaches: Ctrl with the caption's letter (Nuevo,
// Grabar), which every terminal passes, and Ctrl with PgUp or PgDn for the first and the last
// record, beside the keys that walk one record.
constexpr uint8_t kVerbNew = 1, kVerbTop = 2, kVerbBot = 6, kVerbSve = 8;
struct VerbKey {
  uint32_t vk;
  uint8_t verb;
};
constexpr VerbKey kVerbKeys[] = {{'N', kVerbNew}, {'G', kVerbSve}, {plat::VK_PRIOR, kVerbTop}, {plat::VK_NEXT, kVerbBot}};

// The enabled toolbar button that a verb key held with Ctrl stands for in the window of the
// control; null when the window shows none.
plat::Hwnd _verbKeyButton(plat::Hwnd control, uint32_t vk) {
  plat::Hwnd top = control;
  while (top && !plat::IsTopLevel(top)) top = plat::GetParent(top);
  if (!top) return plat::Hwnd{};
  for (const VerbKey& k : kVerbKeys) {
    if (k.vk != vk) continue;
    plat::Hwnd button = plat::GetDlgItem(top, kIdVerbFirst + k.verb);
    if (button && plat::IsWindowEnabled(button) && plat::IsWindowVisible(button)) return button;
  }
  return plat::Hwnd{};
}

// The edit procedure ----------------------------------------------------------------------------

constexpr uint16_t kEditShift = 1;
constexpr uint16_t kEditCtrl = 2;
constexpr uint16_t kEditScanning = 4;
constexpr uint32_t kCharScanStart = 29;  // Ctrl+]

struct ScanBuffer {
  std::array<char, kScanBufferSize> chars;  // with the terminating 0
  uint16_t count;
};

// One focused edit at a time, so the flags and the scan buffer are the process's.
uint16_t gEditFlags = 0;
ScanBuffer gScan{};
std::string gHelpSite;
// The edit whose typed text was refused last, until a value of it is stored or Esc drops it:
// no action runs while it still holds that text.
plat::Hwnd gRefused{};

constexpr char kOldProcProp[] = "vnKeysOldProc";

// Messages of a typed text that a field refuses; each names the text ("%s").
constexpr char kMsgBadDate[] = "0102";
constexpr char kMsgBadNumber[] = "0103";
constexpr char kMsgValueTooWide[] = "0104";
constexpr uint16_t kMsgRefusalMax = 512;

void _lastKeySet(uint16_t key) { VarSysSet(kSysLastKey, static_cast<int16_t>(key)); }
uint16_t _lastKey() { return static_cast<uint16_t>(VarSysGet(kSysLastKey)); }

// The control id of a child window; 0 for a top-level window.
int32_t _controlId(plat::Hwnd h) { return plat::IsTopLevel(h) ? 0 : plat::GetDlgCtrlID(h); }

plat::LRESULT _callOld(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  auto old = reinterpret_cast<plat::WndProc>(plat::GetProp(h, kOldProcProp));
  return old != nullptr ? plat::CallWindowProc(old, h, message, wParam, lParam)
                        : plat::DefWindowProc(h, message, wParam, lParam);
}

// Characters of a scanned sequence; a control character ends it and queues the text.
void _scanCharAdd(plat::Hwnd h, uint32_t c) {
  if (c >= 32) {
    // Characters past the buffer are dropped: a scanned code longer than that is no code.
    if (gScan.count + 1 < kScanBufferSize) gScan.chars[gScan.count++] = static_cast<char>(c);
    return;
  }
  gScan.chars[gScan.count] = '\0';
  DynStrPush(kSlotSaved, StrPair{gScan.chars.data(), gScan.count});
  gScan.count = 0;
  gEditFlags &= static_cast<uint16_t>(~kEditScanning);
  ScreenKeyDispatch(h, kActScanEnded);
}

plat::LRESULT _editProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  const auto vk = static_cast<uint32_t>(wParam);
  switch (message) {
    case plat::WM_KEYDOWN:
      if (vk == plat::VK_SHIFT || vk == plat::VK_CONTROL) {
        gEditFlags |= vk == plat::VK_SHIFT ? kEditShift : kEditCtrl;
        break;
      }
      if ((gEditFlags & kEditScanning) == 0) {
        const uint16_t held = gEditFlags & (kEditShift | kEditCtrl);
        if (held == kEditCtrl) {
          if (plat::Hwnd button = _verbKeyButton(h, vk)) {
            // As the click on the button: the field is left (its text stored, as after the
            // mouse), then the verb runs, after this key is done with.
            _lastKeySet(kKeyNone);
            gEditFlags &= static_cast<uint16_t>(~(kEditCtrl | kEditShift));
            plat::PostMessage(button, plat::BM_CLICK, 0, 0);
            return 0;
          }
        }
        uint16_t key;
        if (vk == plat::VK_TAB && held == kEditShift) {
          key = kKeyShiftTab;
        } else if (vk == plat::VK_END && held == kEditCtrl) {
          key = kKeyCtrlEnd;
        } else {
          key = gScreensDoors.winKeyFromVirtual(vk);
        }
        _lastKeySet(key);
        if (key != kKeyNone) {
          KeyCode action = KeyTableLookup(key);
          if (action != 0) {
            // The action may open a window (a question) that takes the key-up of Ctrl or Shift:
            // a Shift still held for this edit would turn the next Tab into Shift+Tab.
            gEditFlags &= static_cast<uint16_t>(~(kEditCtrl | kEditShift));
            ScreenKeyDispatch(h, action);
          }
          return 0;  // a key with a number never reaches the edit
        }
      }
      break;
    case plat::WM_KEYUP:
      if (vk == plat::VK_SHIFT) gEditFlags &= static_cast<uint16_t>(~kEditShift);
      if (vk == plat::VK_CONTROL) gEditFlags &= static_cast<uint16_t>(~kEditCtrl);
      break;
    case plat::WM_CHAR:
      if ((gEditFlags & kEditScanning) != 0) {
        _scanCharAdd(h, vk & 0xFF);
        if (!plat::IsWindow(h)) return 0;
      } else if ((vk & 0xFF) == kCharScanStart) {
        gEditFlags |= kEditScanning;
        gScan.count = 0;
        return 0;  // the marker is no text of the field
      }
      break;
    case plat::WM_SETFOCUS:
      if (ScreenKeyDispatch(h, kActFocus) == kStatusAlarmFailed) return 0;
      break;
    case plat::WM_KILLFOCUS:
      ScreenKeyDispatch(h, kActFocusLost);
      break;
    case kMsgScanReady:
      ScreenKeyDispatch(h, kActScanned);
      break;
    default:
      break;
  }
  if (!plat::IsWindow(h)) return 0;
  return _callOld(h, message, wParam, lParam);
}

// Checkboxes and combo boxes --------------------------------------------------------------------

void _checkboxToggle(plat::Hwnd h) {
  const bool checked = plat::SendMessage(h, plat::BM_GETCHECK, 0, 0) == plat::BST_CHECKED;
  plat::SendMessage(h, plat::BM_SETCHECK, checked ? plat::BST_UNCHECKED : plat::BST_CHECKED, 0);
  TmpScope scope;
  StrPair text = kStrEmpty;
  if (!checked) {
    ScreenFieldDef def = ScreenFieldAt(static_cast<uint16_t>(_controlId(h) - kIdFieldBase));
    text = FmtFieldText('L', StrPair{"1", 1}, std::max<uint16_t>(def.displayWidth, 1));
    if (StrIsStatus(text)) text = kStrEmpty;
  }
  plat::SetWindowText(h, StrView(text));
}

plat::LRESULT _checkboxProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KILLFOCUS) {
    ScreenKeyDispatch(h, kActFocusLost);
  } else if (message == plat::WM_KEYDOWN) {
    const auto vk = static_cast<uint32_t>(wParam);
    uint16_t key = gScreensDoors.winKeyFromVirtual(vk);
    if (vk == plat::VK_TAB && (plat::GetKeyState(plat::VK_SHIFT) & 0x8000) != 0) key = kKeyShiftTab;
    if (key == kKeyEnter || key == 1 || key == kKeyEsc || key == kKeyShiftTab || key == kKeyTab) {
      // The key's own action: Tab moves on and Esc cancels, as in an edit.
      _lastKeySet(key);
      KeyCode action = KeyTableLookup(key);
      if (action != 0) ScreenKeyDispatch(h, action);
    } else if (vk == plat::VK_SPACE) {
      _checkboxToggle(h);
    }
  } else if (message == plat::WM_LBUTTONDOWN) {
    _checkboxToggle(h);
  }
  if (!plat::IsWindow(h)) return 0;
  return _callOld(h, message, wParam, lParam);
}

plat::LRESULT _comboProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_KEYDOWN) {
    uint16_t key = gScreensDoors.winKeyFromVirtual(static_cast<uint32_t>(wParam));
    if (key == kKeyEnter) {
      plat::SendMessage(plat::GetParent(h), plat::WM_COMMAND, plat::MAKEWPARAM(kIdOk, 0), 0);
    } else if (key == kKeyEsc) {
      ScreenKeyDispatch(h, KeyTableLookup(kKeyEsc));
    }
  }
  if (!plat::IsWindow(h)) return 0;
  return _callOld(h, message, wParam, lParam);
}

// Dispatch ------------------------------------------------------------------------------------

// The control of field n in the window of a record. A screen shown in two windows keeps one
// field list, whose handles are those of the window that made its controls last; that window
// may be gone, so the window's own child with the field's id comes first.
plat::Hwnd _fieldControl(const WindowRecord& w, uint16_t field) {
  // Only field ids: past them lie the buttons of the window.
  if (field == 0 || field > kIdFieldLast - kIdFieldBase) return plat::Hwnd{};
  plat::Hwnd control = w.window ? plat::GetDlgItem(w.window, kIdFieldBase + field) : plat::Hwnd{};
  return control ? control : ScreenFieldAt(field).control;
}

bool _isDateType(char type) { return type == 'D' || type == 'F'; }
// N, the digit types, and every other byte below 'A', which counts as N.
bool _isNumberType(char type) { return type == 'N' || static_cast<uint8_t>(type) < 'A'; }

// A typed text the field's type cannot take: its message (a date that is none, a number that
// is none, a value that does not fit), naming what was typed, becomes the incidents text that
// the status box shows, and the status is 126.
Status _typedRefusal(const ScreenFieldDef& def, const std::string& typed, Status status) {
  const char* code = status == kStatusDataOutBound ? kMsgValueTooWide : (_isDateType(def.type) ? kMsgBadDate : kMsgBadNumber);
  TmpScope scope;
  StrPair what = StrTrim(StrPair{typed.data(), static_cast<uint16_t>(std::min<size_t>(typed.size(), 0xFFFF))}, kTrimBoth);
  ErrIncidentNote(kStatusOk, StrFormat(kMsgRefusalMax, MsgText(code), {what}), false);
  return kStatusBadData;
}

// A field whose typed text was refused is not left for another one while it holds that text.
Status _refusedHold(plat::Hwnd h) {
  if (!gRefused || gRefused == h || !plat::IsWindow(gRefused) || _lastKey() == kKeyEsc ||
      plat::GetParent(gRefused) != WinCurrent().window) {
    return kStatusOk;
  }
  const plat::Hwnd refused = gRefused;
  Status s = ScreenControlStore(_controlId(refused));
  if (s == kStatusBadData) plat::SetFocus(refused);
  return s;
}

// When another field's control is entered, the field left must pass its ALARM$ first.
Status _screenFieldEnterCheck(plat::Hwnd h, int32_t id) {
  if (Status held = _refusedHold(h); held != kStatusOk) return held;
  WindowRecord w = WinCurrent();
  Status alarm = kStatusOk;
  if (w.flags != WinRecFlag::kLocked && w.currentField != 0 && _fieldControl(w, w.currentField) != h) {
    alarm = gScreenAlarmCheck(w.currentField);
  }
  if (alarm == kStatusAlarmFailed) {
    // The cursor stays (code 30); the failure itself goes back to the dispatch, which shows the
    // alarm's message, and to the edit, which then does not take the focus.
    Status s = gScreenActionRun(kActAlarmFailed);
    return s > kStatusQuiet && s != kStatusNotHandled ? s : kStatusAlarmFailed;
  }
  if (alarm != kStatusOk) return alarm;
  const int32_t field = id - kIdFieldBase;
  if (field < 1 || ScreenFieldAt(static_cast<uint16_t>(field)).editOrder == 0) return kStatusOk;
  Status s = ScreenControlFocus(id);
  if (s == kStatusOk) s = ScreenFieldSelectAll(id);
  return s == kStatusOk ? gScreenActionRun(kActEditEntered) : s;
}

// mode 0: leaving the control (stored unless a navigation key left it, whose action stores
// it); mode 1: before an action (stored when a navigation key runs it).
Status _screenControlCheck(plat::Hwnd h, int mode) {
  const bool navigation = ScreenKeyIsNavigation(_lastKey());
  if ((mode == 0) == navigation) return kStatusOk;
  int32_t id = _controlId(h);
  return id != 0 ? ScreenControlStore(id) : kStatusOk;
}

void _captionDoor(StrPair title) { WinMainCaptionSet(title); }

}  // namespace

ScreenActionRunFn gScreenActionRun = &ScreenActionRun;
ScreenAlarmCheckFn gScreenAlarmCheck = &ScreenFieldAlarm;
ScreenFieldCurrentSetFn gScreenFieldCurrentSet = &ScreenFieldCurrentSet;

// Keys and codes ------------------------------------------------------------------------------

uint16_t WinKeyFromVirtual(uint32_t vk) {
  switch (vk) {
    case plat::VK_RETURN: return kKeyEnter;
    case plat::VK_TAB: return kKeyTab;
    case plat::VK_ESCAPE: return kKeyEsc;
    case plat::VK_UP: return kKeyUp;
    case plat::VK_PRIOR: return kKeyPgUp;
    case plat::VK_DOWN: return kKeyDown;
    case plat::VK_NEXT: return kKeyPgDn;
    case 0xEF: return kKeyOther6;
    default: break;
  }
  if (vk >= plat::VK_F1 && vk < plat::VK_F1 + 11) return static_cast<uint16_t>(kKeyF1 + (vk - plat::VK_F1));
  return kKeyNone;  // Left and Right too: they move inside the edit
}

KeyCode KeyTableLookup(uint16_t key) {
  const uint32_t index = static_cast<uint32_t>(static_cast<uint16_t>(VarSysGet(kSysKeyMap))) * kKeyTableEntries + key;
  return index < kKeyTable.size() ? kKeyTable[index] : 0;
}

KeyCode KeyCodeFromId(int32_t id) {
  KeyCode code = kKeyCodeNone;
  if (id >= kIdCommandFirst && id <= kIdCommandLast) {
    code = KeyCodeMake(kActCommand, static_cast<uint8_t>(id - kIdCommandFirst));
  } else if (id >= kIdPopupFirst && id <= kIdPopupLast) {
    code = KeyCodeMake(kActPopupItem, static_cast<uint8_t>(id - kIdPopupFirst));
  } else if (id >= kIdVerbFirst && id <= kIdVerbLast) {
    code = KeyCodeMake(kActVerb, static_cast<uint8_t>(id - kIdVerbFirst));
  } else if (id == kIdOk) {
    code = KeyCodeMake(kActVerb, kVerbOk);
  } else if (id == kIdBarSecond) {
    code = KeyCodeMake(kActVerb, kVerbBarSecond);
  } else if (id >= kIdCaller1First && id <= kIdCaller1Last) {
    code = KeyCodeMake(kActCaller1, static_cast<uint8_t>(id - kIdCaller1First));
  } else if (id >= kIdCaller2First) {
    code = KeyCodeMake(kActCaller2, static_cast<uint8_t>(id - kIdCaller2First));
  }
  if (code != kKeyCodeNone) _lastKeySet(kKeyNone);
  return code;
}

uint8_t ScreenKeyClass(KeyCode code) {
  switch (code) {
    case 0:
    case 9: return 2;
    case 3: return 0x20;
    case 8: return 4;
    case 22: return 0x0C;
    case 23: return 0x14;
    case 28: return 0x0A;
    case 29: return 0x12;
    case 32: return 0x40;
    default: break;
  }
  return code >= 11 && code <= 21 ? 1 : 0;
}

bool ScreenKeyIsNavigation(uint16_t key) {
  switch (key) {
    case kKeyEnter: case kKeyShiftTab: case kKeyTab: case 19: case kKeyUp: case kKeyDown:
    case kKeyPgDn: case kKeyPgUp: case kKeyCtrlEnd:
      return true;
    default:
      return false;
  }
}

bool ScreenKeyIsPage(uint16_t key) { return key == kKeyPgUp || key == kKeyPgDn; }

// Dispatch ------------------------------------------------------------------------------------

Status ScreenKeyDispatch(plat::Hwnd handle, KeyCode code) {
  const bool outerShown = ScreenAlarmShownSwap(false);
  Status s;
  if (code == kActFocus) {
    int32_t id = _controlId(handle);
    s = id != 0 ? _screenFieldEnterCheck(handle, id) : gScreenActionRun(kActFocus);
  } else if (code == kActFocusLost) {
    s = _screenControlCheck(handle, 0);
    if (s == kStatusBadData && plat::IsWindow(handle) && handle == gRefused) {
      // Left with the mouse: the message, then the cursor back in the field it was typed in.
      MsgBoxStatus(s);
      plat::SetFocus(handle);
      ScreenAlarmShownSwap(outerShown);
      return kStatusQuiet;
    }
  } else {
    s = _screenControlCheck(handle, 1);
    // A text refused when its field was left with the mouse holds back every action (a verb
    // clicked, Ok) until it is typed again or dropped with Esc; closing the window is left to
    // the window's own handlers, which ask before changes are lost.
    if (s == kStatusOk && code != kActWindowClose && code != kActCloseWindow) s = _refusedHold(handle);
    if (s == kStatusOk) s = ScreenCloseRequest(gScreenActionRun(code));
  }
  // 163 is a handler's "not mine", not a failure: a focus change in a window without handlers
  // must not pop a message box. A field's refusal that the window showed already is not shown
  // twice.
  const bool shown = ScreenAlarmShownSwap(outerShown);
  if (s > kStatusQuiet && s != kStatusNotHandled && !(shown && s == kStatusAlarmFailed)) MsgBoxStatus(s);
  return s;
}

Status ScreenCloseRequest(Status status) {
  // Only a handler's answer (below 122) is read as bits: 126, a refused field, has bit 8 too
  // and must keep the window open with its message.
  if (status > kStatusQuiet || (status & kActionCloseBit) == 0) return status;
  plat::Hwnd top = WinStackTop();
  if (top) plat::SendMessage(top, plat::WM_CLOSE, 0, 0);
  return static_cast<Status>(status & ~(kActionCloseOkBit | kActionCloseBit | kActionBit16));
}

Status ScreenActionWinDefault(KeyCode code) {
  if (code == kActCloseWindow) return ScreenCloseRequest(kActionCloseBit);
  if (code != kActFirstFocus) return kStatusNotHandled;
  WindowRecord w = WinCurrent();
  ScreenRecord screen = ScreenCurrent();
  uint16_t first = 0;
  uint16_t order = kScreenEditHidden;
  for (uint16_t n = 1; n <= screen.fieldCount; ++n) {
    const ScreenFieldDef& f = screen.fields[n - 1];
    if (f.editOrder != 0 && f.editOrder < order) {
      order = f.editOrder;
      first = n;
    }
  }
  if (first == 0) return kStatusOk;
  Status s = gScreenFieldCurrentSet(first);
  if (s != kStatusOk) return s;
  return ScreenFieldFocus(w, first);
}

StrPair ScreenControlValue(int32_t id) {
  WindowRecord w = WinCurrent();
  plat::Hwnd control = w.window ? plat::GetDlgItem(w.window, id) : plat::Hwnd{};
  const auto field = static_cast<uint16_t>(id - kIdFieldBase);
  ScreenFieldDef def = ScreenFieldAt(field);
  if (def.status != kStatusOk) return StrPair{nullptr, def.status};
  if (!control) control = def.control;
  if (!control) return StrPair{nullptr, kStatusDataError};
  std::string text = plat::GetWindowText(control);
  // Dates and numbers are read whole: what does not fit is refused, never cut to fit.
  if (!_isDateType(def.type) && !_isNumberType(def.type) && text.size() > def.length) text.resize(def.length);
  if (text.size() > 0xFFFF) text.resize(0xFFFF);
  const StrPair typed{text.data(), static_cast<uint16_t>(text.size())};
  if (_isDateType(def.type)) {
    // A date shown with a two-digit year and left as it was keeps its century: read again, the
    // year would fall into the window of two-digit years.
    TmpScope scope;
    StrPair current = ScreenFieldValue(field);
    StrPair shown = StrIsStatus(current) ? current : FmtFieldText(def.type, current, def.length);
    if (!StrIsStatus(shown) && StrTrim(current, kTrimBoth).len != 0 &&
        StrCompare(StrTrim(shown, kTrimBoth), StrTrim(typed, kTrimBoth)) == 0) {
      return scope.Keep(FmtPadField(def.type, StrTrim(current, kTrimBoth), def.length));
    }
  }
  // A date field that shows blanks holds blanks: left empty it is no date, never today's.
  if (def.type == 'F' && StrTrim(typed, kTrimBoth).len == 0) return FmtPadField(def.type, kStrEmpty, def.length);
  return FmtParseField(def.type, typed, def.length);
}

Status ScreenControlStore(int32_t id) {
  if (id < kIdFieldFirst || id > kIdFieldLast) return kStatusOk;
  WindowRecord w = WinCurrent();
  const ScreenFieldDef def = ScreenFieldAt(static_cast<uint16_t>(id - kIdFieldBase));
  plat::Hwnd control = w.window ? plat::GetDlgItem(w.window, id) : plat::Hwnd{};
  if (!control) control = def.control;  // as ScreenControlValue finds it
  if (_lastKey() == kKeyEsc) {
    if (control && control == gRefused) gRefused = plat::Hwnd{};
    return kStatusOk;
  }
  TmpScope scope;
  StrPair value = ScreenControlValue(id);
  Status s = kStatusOk;
  if (StrIsStatus(value)) {
    if (def.status == kStatusOk && control && (value.len == kStatusBadData || value.len == kStatusDataOutBound)) {
      // Nothing is stored: the field keeps its value and the cursor goes back to it.
      s = _typedRefusal(def, plat::GetWindowText(control), value.len);
      gRefused = control;
    } else if (value.len >= kStatusFatal) {
      s = value.len;
    }
  } else if (gScreensDoors.screenFieldSet != nullptr) {
    if (control && control == gRefused) gRefused = plat::Hwnd{};
    // A value the field refuses (a number too wide, a PERFORM$ that cannot run with it) must
    // reach the user, not vanish with the focus change.
    // It is shown here, once, and the action that was to follow does not run (121): the cursor
    // stays on the field. 163 in particular would pass for "not handled" further up.
    Status set = gScreensDoors.screenFieldSet(kRefreshLoad, static_cast<uint16_t>(id - kIdFieldBase), value);
    if (set >= kStatusFatal) {
      MsgBoxStatus(set);
      s = kStatusQuiet;
    }
  }
  return s;
}

// Key hints -----------------------------------------------------------------------------------

std::string ScreenKeyHint(plat::Hwnd window, const std::vector<std::string>& leading, bool lines,
                          const std::string& esc) {
  std::vector<std::string> items = leading;
  if (KeyTableLookup(kKeyF1) == kActHelp) items.emplace_back("F1 Ayuda");
  std::vector<uint8_t> listed;
  auto verbItem = [&](uint8_t verb, const std::string& key) {
    if (std::find(listed.begin(), listed.end(), verb) != listed.end()) return;
    plat::Hwnd button = window ? plat::GetDlgItem(window, kIdVerbFirst + verb) : plat::Hwnd{};
    if (!button) return;
    std::string caption = plat::GetWindowText(button);
    std::erase(caption, '&');
    const size_t first = caption.find_first_not_of(' ');
    if (first == std::string::npos) return;
    caption = caption.substr(first, caption.find_last_not_of(' ') - first + 1);
    listed.push_back(verb);
    items.push_back(key + " " + caption);
  };
  // The Ctrl keys of the commonest verbs first, then the F-keys in their order.
  for (const VerbKey& k : kVerbKeys) {
    if (k.vk >= 'A' && k.vk <= 'Z') verbItem(k.verb, std::string("^") + static_cast<char>(k.vk));
  }
  // Ctrl+End leaves a document's lines for its totals, where the entry is saved.
  if (lines && KeyTableLookup(kKeyCtrlEnd) == kActPastLines) items.emplace_back("^Fin Totales");
  for (uint16_t key = kKeyF1 + 1; key <= kKeyF11; ++key) {
    const KeyCode action = KeyTableLookup(key);
    if (KeyCodeAction(action) == kActVerb) verbItem(KeyCodeSub(action), "F" + std::to_string(key - kKeyF1 + 1));
  }
  // What fits: the bottom edge less its corners, the blank on each side and the two cells
  // before the text.
  int32_t columns = 0;
  plat::Rect r{};
  if (window && plat::GetWindowRect(window, &r)) columns = (r.right - r.left) / std::max<int32_t>(1, WinCellSize().width);
  const size_t room = static_cast<size_t>(std::max<int32_t>(0, columns - 6));
  std::string out;
  auto join = [](const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + "  " + b; };
  for (const std::string& item : items) {
    if (join(join(out, item), esc).size() <= room) out = join(out, item);
  }
  return join(out, esc);
}

void ScreenKeyHintSet(plat::Hwnd window, const std::vector<std::string>& leading, bool lines,
                      const std::string& esc) {
  if (window) plat::RenderKeyHintSet(window, ScreenKeyHint(window, leading, lines, esc));
}

Status ScreenFieldWindowDue(KeyCode code, const WindowRecord& window) {
  if (code != kActNext || window.currentField == window.windowField || _lastKey() != kKeyEnter) return 0;
  ScreenFieldDef def = ScreenFieldAt(window.currentField);
  if ((def.flags & kScrFldWindowCond) == 0) return 0;
  TmpScope scope;
  const int32_t id = kIdFieldBase + window.currentField;
  StrPair value = ScreenControlValue(id);
  Status s = StrIsStatus(value) ? value.len : kStatusOk;
  if (s == kStatusOk)
    s = gScreensDoors.screenFieldSet != nullptr ? gScreensDoors.screenFieldSet(kRefreshLoad, window.currentField, value)
                                                : kStatusNotHandled;
  Status due = s;
  if (s == kStatusOk) due = StrTrim(value, kTrimBoth).len != 0 ? 1 : 0;
  return due;
}

// Windows -------------------------------------------------------------------------------------

void WinToolButtonEnable(uint16_t verb, bool enable) {
  plat::Hwnd top = WinStackTop();
  plat::Hwnd button = top ? plat::GetDlgItem(top, kIdVerbFirst + verb) : plat::Hwnd{};
  if (button) plat::EnableWindow(button, enable);
}

void WinSelectByHandle(plat::Hwnd window) {
  uint16_t n = WinStackIndex(window);
  if (n == kWinNoScreenWindow) return;
  // The window the user turned to becomes the top of the stack as well as the current screen
  // window, so that what is opened, closed or typed next belongs to it; a wait on the window it
  // covers ends, as every wait does when its window is no longer on top.
  if (WinSelect(static_cast<int16_t>(n)) == n) WinStackPush(window, n);
}

bool WinAdoptCurrent(plat::Hwnd window) {
  if (!window || WinStackTop() != window || WinStackIndex(window) != kWinNoScreenWindow) return false;
  int32_t current = ScreenCounterGet(kScreenCounterWindow);
  if (current < 0) return false;
  WinStackPush(window, static_cast<uint16_t>(current));
  return true;
}

StrPair WinMainCaption(StrPair title) {
  std::string t(StrIsStatus(title) ? std::string_view{} : StrView(title));
  if (t.empty()) t = std::string(StrView(DynStrGet(kSlotIdentity, kIdentTitle)));
  uint16_t m = TmpMark(kTmpCurrent);
  std::string date(StrView(FmtDate(DateText(DateToday()), kFmtDateShort)));
  // Unquoted only: a database name is shown as it was written, in its own case.
  StrPair db = StrUnquote(StrTrim(StrListItem(DynStrGet(kSlotIdentity, kIdentConnection), ',', 2), kTrimBoth));
  std::string database(StrIsStatus(db) ? std::string_view{} : StrView(db));
  StrPair dir = SysDirCurrent();
  std::string folder(StrIsStatus(dir) ? std::string_view{} : StrView(dir));
  TmpMark(m);
  std::string caption = " " + t + "  |  " + date + "  |  " + database + " " + folder + " |  " + gHelpSite + "  ";
  if (caption.size() > 0xFFFE) caption.resize(0xFFFE);
  return TmpPush(StrPair{caption.data(), static_cast<uint16_t>(caption.size())});
}

void WinMainCaptionSet(StrPair title) {
  TmpScope scope;
  StrPair caption = WinMainCaption(title);
  if (!StrIsStatus(caption)) WinSetText(WinStackTop(), caption);
}

void WinHelpSiteSet(StrPair site) { gHelpSite = StrIsStatus(site) ? std::string() : std::string(StrView(site)); }

plat::Point ScreenFieldPoint() {
  const auto field = static_cast<uint16_t>(VarSysGet(kSysCurEdFld));
  plat::Hwnd control = field != 0 ? _fieldControl(WinCurrent(), field) : plat::Hwnd{};
  plat::Rect r;
  if (_lastKey() == kKeyNone || !control || !plat::GetWindowRect(control, &r)) return WinCursorPos();
  return plat::Point{r.right, r.bottom};
}

void WinScroll(plat::Hwnd window, uint32_t message, int32_t code) {
  const bool vertical = message == plat::WM_VSCROLL;
  const int bar = vertical ? plat::SB_VERT : plat::SB_HORZ;
  plat::ScrollInfo info;
  info.mask = plat::SIF_ALL;
  if (!plat::GetScrollInfo(window, bar, &info)) return;
  CellSize cell = WinCellSize();
  const int unit = vertical ? cell.height : cell.width;
  int pos = info.pos;
  switch (code) {
    case plat::SB_LINEUP: pos -= 2; break;
    case plat::SB_LINEDOWN: pos += 2; break;
    case plat::SB_PAGEUP: pos -= unit; break;
    case plat::SB_PAGEDOWN: pos += unit; break;
    case plat::SB_THUMBTRACK: pos = info.trackPos; break;
    case plat::SB_TOP: pos = info.min; break;
    case plat::SB_BOTTOM: pos = info.max; break;
    default: return;
  }
  pos = std::clamp(pos, info.min, std::max(info.min, info.max));
  const int delta = info.pos - pos;
  if (delta == 0) return;
  plat::ScrollWindowEx(window, vertical ? 0 : delta, vertical ? delta : 0,
                       plat::SW_ERASE | plat::SW_INVALIDATE | plat::SW_SCROLLCHILDREN);
  plat::ScrollInfo set;
  set.mask = plat::SIF_POS;
  set.pos = pos;
  plat::SetScrollInfo(window, bar, set, true);
}

// Window procedures ---------------------------------------------------------------------------

plat::LRESULT WinBaseProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_SETFOCUS:
      WinSelectByHandle(h);
      ScreenKeyDispatch(h, WinAdoptCurrent(h) ? kActFirstFocus : kActFocus);
      break;
    case plat::WM_KEYDOWN:
      if (wParam == plat::VK_ESCAPE) {
        plat::SendMessage(h, plat::WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case kMsgSerialInput:
      ScreenKeyDispatch(h, KeyCodeMake(kActSerial, static_cast<uint8_t>(wParam)));
      return 0;
    default:
      break;
  }
  if (!plat::IsWindow(h)) return 0;
  // The stack's procedure takes a destroyed window off the stack and ends the waits after the last.
  return WinStackDefProc(h, message, wParam, lParam);
}

namespace {

plat::LRESULT _screenCommandProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (message) {
    case plat::WM_CLOSE:
      // The window goes only when its handler lets it; 0 keeps it open.
      if (ScreenKeyDispatch(h, kActWindowClose) == kStatusOk) return 0;
      break;
    case plat::WM_COMMAND:
      if (plat::HIWORD(wParam) == 0) {
        KeyCode code = KeyCodeFromId(plat::LOWORD(wParam));
        if (code != kKeyCodeNone) ScreenKeyDispatch(h, code);
      }
      break;
    case plat::WM_HSCROLL:
    case plat::WM_VSCROLL:
      WinScroll(h, message, plat::LOWORD(wParam));
      return 0;
    default:
      break;
  }
  if (!plat::IsWindow(h)) return 0;
  return WinBaseProc(h, message, wParam, lParam);
}

}  // namespace

plat::LRESULT ScreenWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_COMMAND) {
    const uint16_t note = plat::HIWORD(wParam);
    if (note == plat::LBN_DBLCLK) {
      plat::SendMessage(h, plat::WM_COMMAND, plat::MAKEWPARAM(kIdOk, 0), 0);
    } else if (note == plat::CBN_SELENDOK) {
      _lastKeySet(kKeyNone);
      ScreenKeyDispatch(h, kActSelectionOk);
    }
    if (!plat::IsWindow(h)) return 0;
  }
  return _screenCommandProc(h, message, wParam, lParam);
}

plat::LRESULT WinMainProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_CLOSE) {
    if (ScreenKeyDispatch(h, kActMainClose) == kStatusOk) return 0;
  } else if (message == plat::WM_COMMAND && plat::HIWORD(wParam) == 0) {
    const int32_t item = (static_cast<int32_t>(plat::LOWORD(wParam)) - kIdCommandFirst) & 0xFF;
    ScreenKeyDispatch(h, KeyCodeMake(kActCommand, static_cast<uint8_t>(item)));
  }
  if (!plat::IsWindow(h)) return 0;
  return WinBaseProc(h, message, wParam, lParam);
}

void ScreenControlSubclass(plat::Hwnd control, uint16_t kind) {
  if (VarSysTest(kSysCompat, kCompatNoSubclass) || !control) return;
  plat::WndProc proc = kind == kCtlKindEdit       ? &_editProc
                       : kind == kCtlKindCombo    ? &_comboProc
                       : kind == kCtlKindCheckbox ? &_checkboxProc
                                                  : nullptr;
  if (proc == nullptr || plat::GetWindowProc(control) == proc) return;
  plat::WndProc old = plat::SetWindowProc(control, proc);
  plat::SetProp(control, kOldProcProp, reinterpret_cast<int64_t>(old));
}

// Installing ------------------------------------------------------------------------------------

void ScreenKeysInstall() {
  gRefused = plat::Hwnd{};
  gScreensDoors.winKeyFromVirtual = &WinKeyFromVirtual;
  if (gScreensDoors.screenLabelAdd == nullptr) gScreensDoors.screenLabelAdd = &ScreenLabelAdd;
  if (gScreensDoors.screenCaptionSet == nullptr) gScreensDoors.screenCaptionSet = &_captionDoor;
  ScreenFieldsInstall();
}

void ScreenKeysReset() {
  gEditFlags = 0;
  gRefused = plat::Hwnd{};
  gScan.count = 0;
  gHelpSite.clear();
  gScreenActionRun = &ScreenActionRun;
  gScreenAlarmCheck = &ScreenFieldAlarm;
  gScreenFieldCurrentSet = &ScreenFieldCurrentSet;
  gScreensDoors.mantKeyFilter = nullptr;
  ScreenFieldsReset();
}

}  // namespace rt
