// Key codes and key dispatch: every user action in a runtime window (keys in field controls,
// buttons, menus, closing, focus changes, scroll bars, scanned input) becomes one 16-bit
// KeyCode handed to the current window's action loop; and the window procedures every runtime
// window ends in. Owns the key table, the edit procedure's flag bits and the scan buffer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// Codes ---------------------------------------------------------------------------------------

// A KeyCode: the action in the low byte, a sub-code (verb, item, button, port) in the high one.
using KeyCode = uint16_t;
inline constexpr KeyCode KeyCodeMake(uint8_t action, uint8_t sub) {
  return static_cast<KeyCode>(action | (sub << 8));
}
inline constexpr uint8_t KeyCodeAction(KeyCode code) { return static_cast<uint8_t>(code & 0xFF); }
inline constexpr uint8_t KeyCodeSub(KeyCode code) { return static_cast<uint8_t>(code >> 8); }
inline constexpr KeyCode kKeyCodeNone = 0xFFFF;  // an id that is no command

// Key numbers (the values of _LASTKEY).
enum KeyNumber : uint16_t {
  kKeyEnter = 0,
  kKeyEsc = 3,
  kKeyNone = 4,  // a key without a number, and any button, menu or control id
  kKeyOther6 = 6,
  kKeyShiftTab = 8,
  kKeyTab = 9,
  kKeyF1 = 11,   // F1 to F11 are 11 to 21
  kKeyF11 = 21,
  kKeyUp = 22,
  kKeyPgUp = 23,
  kKeyDown = 28,
  kKeyPgDn = 29,
  kKeyCtrlEnd = 32,
};
inline constexpr uint16_t kKeyTableEntries = 33;  // key numbers 0 to 32 in each keymap
inline constexpr uint16_t kKeyTableMaps = 2;

// Actions.
enum KeyAction : uint8_t {
  kActNext = 1,          // next field
  kActPrevious = 2,      // previous field
  kActPopupItem = 15,    // sub: popup-menu item
  kActCommand = 16,      // sub: choice button or menu command
  kActMainClose = 17,    // close of the main window
  kActScanned = 18,      // a scanned value is ready for the focused field
  kActHelp = 19,         // F1
  kActRestore = 20,      // F2: the field's saved value
  kActCancel = 21,       // Esc
  kActPastLines = 22,    // Ctrl+End
  kActSerial = 23,       // sub: port
  kActScanEnded = 24,    // a scanned sequence typed into an edit ended
  kActVerb = 25,         // sub: verb number (toolbar), 100 "Ok", 101 the bar's second button
  kActWindowClose = 28,  // close of a screen window
  kActCloseWindow = 29,  // the default action closes the window
  kActAlarmFailed = 30,  // the check of the field left failed
  kActDown = 31,
  kActUp = 32,
  kActEditEntered = 38,
  kActCaller1 = 43,      // sub: caller button 3600 + n
  kActCaller2 = 44,      // sub: caller button 3650 + n
  kActFocus = 91,
  kActFocusLost = 92,
  kActSelectionOk = 94,
  kActFirstFocus = 95,
};

// Verb numbers in the list "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL".
inline constexpr uint8_t kVerbOk = 100;
inline constexpr uint8_t kVerbBarSecond = 101;

// Control ids.
inline constexpr int32_t kIdCommandFirst = 1500;
inline constexpr int32_t kIdCommandLast = 1699;
inline constexpr int32_t kIdPopupFirst = 1700;
inline constexpr int32_t kIdPopupLast = 1949;
inline constexpr int32_t kIdFieldBase = 1999;  // field N has id kIdFieldBase + N
inline constexpr int32_t kIdFieldFirst = 2000;
inline constexpr int32_t kIdFieldLast = 2999;
inline constexpr int32_t kIdVerbFirst = 3000;
inline constexpr int32_t kIdVerbLast = 3020;
inline constexpr int32_t kIdOk = 3100;
inline constexpr int32_t kIdBarSecond = 3101;
inline constexpr int32_t kIdCaller1First = 3600;
inline constexpr int32_t kIdCaller1Last = 3649;
inline constexpr int32_t kIdCaller2First = 3650;
inline constexpr int32_t kIdLabelBase = 4000;  // label at (r, c): base + c + r * columns

// Private window messages, posted by the serial and scanner code.
inline constexpr uint32_t kMsgSerialInput = 0x88E0;  // wParam: the port slot
inline constexpr uint32_t kMsgScanReady = 0x88E1;

// Statuses of the action handlers.
inline constexpr Status kStatusNotHandled = kStatusDataError;  // 163: pass the code on
inline constexpr Status kActionHandledBit = 2;   // the handler did it, go on
inline constexpr Status kActionCloseOkBit = 4;   // a close request may proceed
inline constexpr Status kActionCloseBit = 8;     // close the window
inline constexpr Status kActionBit16 = 16;
inline constexpr Status kActionPastLast = 64;    // past the last field
inline constexpr Status kStatusAlarmFailed = kStatusBadData;  // 126

// A scanned sequence: at most this many characters before the control character that ends it.
inline constexpr uint16_t kScanBufferSize = 20;

// Keys and codes ------------------------------------------------------------------------------

uint16_t WinKeyFromVirtual(uint32_t virtualKey);
// The entry of key number key in keymap _KEYMAP; 0 for none and for any index past the table.
KeyCode KeyTableLookup(uint16_t key);
// The code of a control or menu id (a mapped id sets _LASTKEY to 4); kKeyCodeNone for others.
KeyCode KeyCodeFromId(int32_t id);
uint8_t ScreenKeyClass(KeyCode code);
bool ScreenKeyIsNavigation(uint16_t key);
bool ScreenKeyIsPage(uint16_t key);

// Dispatch ------------------------------------------------------------------------------------

// Hands a code from a window or control to the current window's action loop (see the module);
// statuses above 121 other than 163 (not handled) are shown in a message box.
Status ScreenKeyDispatch(plat::Hwnd handle, KeyCode code);
// An answer below 122 with bit 8 sends WM_CLOSE to the top window and loses bits 4, 8 and 16;
// statuses (122 and above) come back as they are.
Status ScreenCloseRequest(Status status);
// The generic screen actions: 29 closes the window, 95 focuses the first field in edit
// order; 163 for any other code.
Status ScreenActionWinDefault(KeyCode code);
// Stores the value of field control id (2000 to 2999) unless the last key was Esc; 0, a status
// of 128 or above from reading the control, 121 when the field refused the value (its status
// has been shown), or 126 when the typed text is no value of the field's type or does not fit
// (nothing stored; the message naming the text is the incidents text, shown by the caller).
Status ScreenControlStore(int32_t id);
// The control's text as the field's stored form (temporary), or a status pair: 126 or 168 for
// a typed text the type refuses (FmtParseField). A date left as it is shown keeps its century.
StrPair ScreenControlValue(int32_t id);
// 1 when leaving the current field with Enter should open its conditional window (the value
// stored is not blank), 0 when not, or the status of a failed store.
Status ScreenFieldWindowDue(KeyCode code, const WindowRecord& window);

// The keys of a screen window for the bottom edge of its frame: the leading items given, F1 when
// the keymap gives help, each toolbar verb of the window that a key reaches (Ctrl+N, Ctrl+G, an
// F-key of the keymap) with its button's caption, Ctrl+End where the window has lines, and the
// Esc item. Items that do not fit the window's width are left out; the Esc item stays.
std::string ScreenKeyHint(plat::Hwnd window, const std::vector<std::string>& leading, bool lines,
                          const std::string& esc);
void ScreenKeyHintSet(plat::Hwnd window, const std::vector<std::string>& leading, bool lines,
                      const std::string& esc);

// Windows -------------------------------------------------------------------------------------

void WinToolButtonEnable(uint16_t verb, bool enable);
// Makes the window's screen window current. The stack order is left as it is: a non-modal
// window focused under a newer one must not end the wait on that newer window.
void WinSelectByHandle(plat::Hwnd window);
// Gives the top window without a screen window the current one; true when it did.
bool WinAdoptCurrent(plat::Hwnd window);
// The main caption for a title (empty: the application title); temporary.
StrPair WinMainCaption(StrPair title);
void WinMainCaptionSet(StrPair title);
// The help web site shown at the end of the main caption (a setting; empty by default).
void WinHelpSiteSet(StrPair site);
plat::Point ScreenFieldPoint();
void WinScroll(plat::Hwnd window, uint32_t message, int32_t code);

// Window procedures ---------------------------------------------------------------------------

plat::LRESULT WinBaseProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::LRESULT ScreenWndProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::LRESULT WinMainProc(plat::Hwnd h, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

enum ScreenControlKind : uint16_t {
  kCtlKindEdit = 1,
  kCtlKindCombo = 2,
  kCtlKindCheckbox = 3,
};
// Installs the key handling of a field edit, combo box or checkbox (not with _COMPAT bit 512).
void ScreenControlSubclass(plat::Hwnd control, uint16_t kind);

// Doors to the field engine ---------------------------------------------------------------------
// Each holds the field engine's own function (fieldnav, fieldval); tests put probes in them and
// ScreenKeysReset puts the engine back.

// The action loop of the current window (ScreenActionRun).
using ScreenActionRunFn = Status (*)(KeyCode code);
extern ScreenActionRunFn gScreenActionRun;
// The ALARM$ check of a field (ScreenFieldAlarm).
using ScreenAlarmCheckFn = Status (*)(uint16_t field);
extern ScreenAlarmCheckFn gScreenAlarmCheck;
// Makes a field current (ScreenFieldCurrentSet).
using ScreenFieldCurrentSetFn = Status (*)(uint16_t field);
extern ScreenFieldCurrentSetFn gScreenFieldCurrentSet;

// Installing ------------------------------------------------------------------------------------

// Puts the key table, the field controls and the field engine behind the window layer's and the
// screens' doors.
void ScreenKeysInstall();
// Tests: the edit flags and the scan buffer cleared, the field engine back behind its doors and
// the grid and choice doors emptied.
void ScreenKeysReset();

}  // namespace rt
