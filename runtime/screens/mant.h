// Maintenance windows: one record of a data file shown on a screen loaded from a screen file.
// The user types a key and the record is read, edited and saved; or walks the file with the
// toolbar (first, previous, next, last), finds records through a dialog over every field,
// creates and deletes records. The machinery (record-position states, moves with saving, the key
// filter, the state display, the toolbar) is shared with the document screens. A window's flags
// live on its screen (ScreenCtlFlag); the module owns only the door to the AcceptRun kind.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/scrflags.h"

namespace rt {

// Window flags a caller gives when the command's seventh item is 0.
inline constexpr uint16_t kMantFlagsDispatcher = 86;  // the programs' command dispatchers
inline constexpr uint16_t kMantFlagsScreen = 102;     // a MantMain command of a screen
inline constexpr uint16_t kMantToolbarFlags = 81;     // verb set 1, the key button, the status line

// Record-position states (a byte of the window record).
enum MantState : uint8_t {
  kMantHeader = 0,     // a header field before the document-type field
  kMantDocType = 1,    // the document-type field
  kMantSearch = 2,     // a key field of the window's key
  kMantEdit = 3,       // another header field
  kMantLines = 4,      // a line field
  kMantSummary = 5,    // a field after the line fields
  kMantPast = 6,       // past the last field: the record is saved
  kMantNewDoc = 7,     // new record (document screens)
  kMantStart = 8,      // start of a new record: the cursor goes to the first field
};
inline constexpr uint8_t kMantModifying = 8;    // added to states 1 to 6: a modification runs
inline constexpr uint8_t kMantClassify = 255;   // MantPositionSet: classify the current field

// Action codes of the maintenance dispatcher besides the key codes of the screens.
inline constexpr KeyCode kMantActKeyNext = 27;  // the next key of the file
inline constexpr KeyCode kMantActKeyRead = 41;  // read the key typed
inline constexpr KeyCode kMantActSave = 42;     // save (SVE)

// Verbs of the toolbar (numbers in the 18-verb list).
enum MantVerb : uint8_t {
  kMantVerbNew = 1,
  kMantVerbTop = 2,
  kMantVerbPrv = 3,
  kMantVerbRld = 4,
  kMantVerbNxt = 5,
  kMantVerbBot = 6,
  kMantVerbFnd = 7,
  kMantVerbSve = 8,
  kMantVerbIns = 9,
  kMantVerbDel = 10,
};

// Opening and closing ---------------------------------------------------------------------------

// Opens the maintenance window of a window command (item 1 the screen name and ";" the title,
// item 5 the data file, item 7 the flags, else defaultFlags, item 10 _WMAXROW) and runs it until
// it is closed. 179 when no window can be made; opening errors of 128 and above.
Status MantWindow(StrPair command, uint16_t defaultFlags);
// The same without waiting: the window is open, shown and current on return (tests, and callers
// that run their own pump). *window gets it.
Status MantWindowShow(StrPair command, uint16_t defaultFlags, plat::Hwnd* window);
// The opening alone, shared with the accept screens: the window of kind MantDlg made with the
// screen procedure and bottomMargin rows below the fields, the screen opened in it and its record
// current, the window not shown and no handler installed. *flagsUsed (when given) gets the flags.
Status MantWindowOpen(StrPair command, uint16_t defaultFlags, int32_t bottomMargin, plat::Hwnd* window,
                      uint16_t* flagsUsed);
// Closes maintenance window n (kWinRecCurrent: the current one): its relation-update lines
// dropped, the open files put back when it opened them, the window record closed.
Status MantWindowClose(int16_t n);
// The screen of a window command opened in the top window as a maintenance window opens it: its
// controls, OPEN$ and the relation updates of its file (kOpenFiles), SET$ item 1, and the first
// record (kMantCaption without kStartEditing). Statuses of 128 and above; a status above 121
// closes the window record.
struct WindowSpec;
Status MantScreenOpen(const WindowSpec& request, uint16_t flags);
// Destroys the window when the status is 128 or more; the status.
Status WinDestroyOnError(plat::Hwnd window, Status status);

// Handlers --------------------------------------------------------------------------------------

// The action handler of maintenance windows.
Status MantActionWin(KeyCode code);
// The maintenance dispatcher (also used by the document screens); status.
Status MantAction(KeyCode code);
// The key filter: the next code from the states before and after an action; kKeyCodeNone stops.
KeyCode MantKeyFilter(uint8_t before, uint8_t after, KeyCode code);

// States ------------------------------------------------------------------------------------------

// The class of field n of the current screen (0 to 6, see MantState; no field: 6), with the
// window's modification bit.
uint8_t MantPositionClass(uint16_t field);
// Sets the record-position state of the current window (kMantClassify: the current field's
// class) and moves the cursor into the state's field list; true when the state changed.
bool MantPositionSet(uint8_t state);
// Shows the state (kMantClassify keeps it) with text in the status line, enables the fields by
// state and focuses the current field.
void MantStateShow(uint8_t state, StrPair text);
// A save the server took: the state display shows the saved caption in place of the state's
// until the window's next action.
void MantSavedNote();
// The toolbar of the top window by toolbar flags; text, when not empty, replaces the captions.
// The buttons made.
uint16_t MantToolbarCreate(uint16_t flags, StrPair text);

// Records ---------------------------------------------------------------------------------------------

// The fields of the current screen that show the segments of key k of its data file, in segment
// order (0 for a segment no field shows); the count of segments.
uint16_t MantKeyFields(uint16_t k, uint16_t* fields, uint16_t room);
// The key text of key k: IK$(k) evaluated when set, else the texts of the key fields.
// Temporary.
StrPair MantKeyText(uint16_t k);
// Reads the record of a typed key value (the exact key, else the next one); 0 when found.
Status MantKeyRead(StrPair text, uint16_t key);
// Saves the current record by the operation bits of flags (see the module); a record status or
// an error. One transaction: a failure leaves nothing of the save in the database.
Status MantRecordSave(uint16_t file, uint16_t flags, Status readStatus);
// Saves and then moves by the move bits of flags; the outcome (1 to 121 a message of "0023").
Status MantMove(uint16_t file, uint16_t flags);
// Runs SET$ item n (the only item when it has one) of the current screen.
Status MantLoadRun(uint16_t item);

// Commands ----------------------------------------------------------------------------------------

// A command from a screen (field help, WINDOWS$ entries): the kind defaults to defaultKind;
// MantMain opens a maintenance window, ExpEval runs item 1, Accept and AcceptRun go to their
// door; any other kind is 147.
Status MantCommandRun(uint16_t field, StrPair command, uint16_t defaultKind);
using MantAcceptRunFn = Status (*)(uint16_t field, StrPair command);
// The runner of Accept and AcceptRun commands: the door gScreensDoors.mantAcceptRun
// (screensdoors.h). Null: 148 (noted).
// With _TRACE bit 0x40: one dated entry of the program log for a verb run on a file (password
// fields of the screen masked in the record text).
Status MantCommandLog(uint16_t file, uint16_t verb);

// Installing --------------------------------------------------------------------------------------

// The maintenance key filter behind the navigation windows' door.
void MantInstall();
// Tests: the table of open windows emptied and the doors cleared.
void MantReset();

}  // namespace rt
