// Screen windows: opening a screen in the top window as a window record of table 5 (loading
// the screen or sharing a loaded one), the window's buffers and handlers, selecting and
// closing windows, and the restore lists of string slot 34. Owns the elements of table 5 and
// each window's buffer block (owner module Screens); the doors to the modules that show fields.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/screen.h"
#include "runtime/screens/scrflags.h"

namespace rt {

// Window records ----------------------------------------------------------------------------

inline constexpr int16_t kWinNoCombo = -1;
inline constexpr int16_t kWinRecCurrent = -1;    // window number: the current (or top) window
inline constexpr uint16_t kWinNoGrid = 0xFFFF;    // gridSlot of a window without a line grid

// The window's action handler takes a key code and answers a status; the key handler takes the
// record-position state before and after and the key code and answers the next key code.
using ScreenActionFn = Status (*)(uint16_t code);
using ScreenKeyFn = uint16_t (*)(uint8_t before, uint8_t after, uint16_t code);

// Element of table 5.
struct WindowRecord {
  uint16_t screen;
  uint8_t file;
  uint16_t cellHeight;
  uint16_t cellWidth;
  uint16_t currentField;   // mirrored in _CUREDFLD
  uint16_t keyNumber;      // INDEX%, at least 1
  uint16_t gridSlot;       // kWinNoGrid until a document or a grid pad gives it its grid
  uint16_t reserved;
  uint16_t windowField;
  uint8_t recordState;
  WinRecFlag flags;
  int16_t comboSlot;       // kWinNoCombo when none
  plat::Hwnd window;       // the top window when created
  ScreenActionFn action;
  ScreenKeyFn keyHandler;
  void* extra;
  uint8_t* buffers;        // owner kModScreens, filled with blanks
  char* values;            // value length bytes
  char* savedValues;       // value length bytes
  char* record;            // record length bytes; null without a data file
  char* oldRecord;
};

// A window spec (WindowSpec): the comma text of up to 10 items that opens a screen window.
struct WindowSpec {
  StrPair name;        // item 1 before ';'
  StrPair key;         // item 1 after ';', else the name followed by item 2
  int16_t code;        // item 2: section of the parameter file and lines of the screen file
  int16_t columns;     // item 3
  int16_t rows;        // item 4
  uint8_t file;        // item 5
  int16_t number;      // item 6; -1 when the window spec has 5 items or fewer
  WinSpecFlag flags;   // item 7
  StrPair restore;     // item 8: pushed on string slot 34 after opening
  StrPair ownerText;   // item 9
  int16_t ownerNumber; // item 10
};
inline constexpr uint16_t kWinSpecItems = 10;

// The items of a spec text; the texts are temporary (or sub-pairs of spec).
WindowSpec WinSpecParse(StrPair spec);

// Opening, selecting, closing -----------------------------------------------------------------

// Loads (or shares) the screen and creates its window record for the top window; status.
Status ScreenOpen(const WindowSpec& spec);
// Parses, opens, and prepares the window: _LMAX, the files of OPEN$ (_IER), relation updates,
// the first load list and the fields; a status above 121 closes the record again.
Status ScreenSpecOpen(StrPair spec);
// Appends a window record for the screen (its buffers blank) and makes it current.
Status WinRecordNew(uint16_t screen, plat::Hwnd window);
// Frees window n (kWinRecCurrent: the current one) and, with its last user, its screen; the
// cell-layout override goes off and the margins become 0. 177 when there is no such window.
Status WinRecordClose(int16_t n);
// Closes window n (kWinRecCurrent: the one shown in the top window) when it belongs to the top
// window: relation-update lines unloaded, the record closed, the window destroyed; else 141.
Status WinClose(int16_t n);
// Makes window n current (see the module); kWinRecCurrent only reads. The current window
// number (0 with no windows), or the status of a failed record copy.
uint16_t WinSelect(int16_t n);

WindowRecord* WinRecordAt(int16_t n);  // kWinRecCurrent: the current one; null when absent
// Copy of the current window; with none, zeros with flags WinRecFlag::kLocked and combo kWinNoCombo.
WindowRecord WinCurrent();
// Installs the handlers on the current window unless it is locked (then 163). Without a
// current window the internal check "ScreenActionSet" fails and the program ends.
Status ScreenActionSet(ScreenActionFn action, ScreenKeyFn key, void* extra);

// Restore lists (string slot 34: an expression, ':', and field names separated by ';') -------

Status ScreenFieldsSaveList(StrPair list);  // pushed when not empty
// Pops the top list: the expression's value goes into the field (refresh 118), then the
// listed fields are refreshed (116). 163 when no list is waiting.
Status ScreenFieldsRestore(uint16_t field);

// Doors to the modules that show and fill fields -------------------------------------------------
// Each is a member of gScreensDoors (screensdoors.h), null until its module installs it; what
// happens meanwhile is said with each.

// A label of the screen file in the top window; 0xFFFF when it cannot be created (the reading
// then stops). Null: labels are not shown.
using ScreenLabelAddFn = Status (*)(uint16_t row, uint16_t column, StrPair text);
// The main window's caption from a "<?>" label line. Null: the caption stays.
using ScreenCaptionSetFn = void (*)(StrPair title);
// Stores a text into a field with refresh flags. Null: 163 (no field can take a value).
using ScreenFieldSetFn = Status (*)(uint16_t flags, uint16_t field, StrPair text);
// Refreshes the fields first to last (-1: to the end) with refresh flags. Null: 0 (there are no
// controls to refresh; the values buffers are blank already).
using ScreenFieldRefreshFn = Status (*)(uint16_t flags, uint16_t first, int16_t last);
// Starts the screen's barcode scanner when one is configured. Null: none is started.
using ScreenScannerStartFn = Status (*)();
// Closes the open barcode scanner when its screen closes. Null: none can be open.
using ScreenScannerCloseFn = void (*)();
// Takes scanner input: a port slot, or -1 for the sequence an edit queued on string slot 30.
// Null: scanner input is ignored.
using ScreenScannerReceiveFn = Status (*)(int16_t slot);

// Start-up and tests: frees every window record and screen.
void WinRecordResetAll();

}  // namespace rt
