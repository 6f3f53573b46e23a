// Accept windows: small modal dialogs whose fields are described by one text, the field
// list, rather than read from a screen file. Parses that list, runs the dialog (or fills it from
// the batch input line), and collects the values, the condition and the target assignments.
// Owns the values kept for the next dialog of the same list and the doors to the recording.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/keys.h"
#include "runtime/screens/scrwin.h"

namespace rt {

// Field lists ----------------------------------------------------------------------------

inline constexpr uint16_t kAcceptMaxParts = 5;       // label, type, target, default, assignment
inline constexpr uint16_t kAcceptNameLength = 8;     // the accept screen's name
inline constexpr uint16_t kAcceptDateDisplay = 8;    // a D field shows 8 characters at most

// One field of a field list.
struct AcceptField {
  std::string caption;      // the text shown left of the field
  char type;                // type letter; 0 when the field gives no type
  uint16_t length;
  uint16_t displayLength;
  uint16_t row;             // 1-based cells
  uint16_t column;
  uint16_t labelRow;        // the caption's own cell from a "{row,col}" group; 0 right of none
  uint16_t labelColumn;
  std::string target;       // part 3, or the label when part 3 is empty
  bool targetIsLabel;       // part 3 was empty: a caption that names no variable sets nothing
  std::string op;           // the comparison operator after the target's first token; "" none
  std::string defaultExpr;  // part 4
  std::string assignTo;     // part 5
};

// A parsed list: the fields, the options text after " /", and the list itself (the key of the
// values kept for the next time).
struct AcceptFields {
  std::vector<AcceptField> fields;
  std::string options;
  std::string list;
  Status status;
};

// Parses a field list (the semicolon form read as colons). status 0, or the first failing
// field's: 147 for a field that gives no type (more than five parts, an empty type), or the
// dictionary's status for a one-part data-field reference that does not resolve.
AcceptFields AcceptFieldsParse(StrPair fieldList);
// The accept screen name: the first max(1, 8 div n) characters of each caption until 8 or more.
std::string AcceptScreenName(const AcceptFields& dialog);
// True for fields whose values are numbers (N and the digit types).
bool AcceptFieldNumeric(const AcceptField& field);
// True for password fields: never kept, shown again or recorded.
inline bool AcceptFieldSecret(const AcceptField& field) { return field.type == 'P'; }

// Values -----------------------------------------------------------------------------------------

// Whether a typed value can enter the condition and the values list: 0, or 163 for a text
// holding both quote kinds and 126 for a numeric field whose text is no number, each with its
// message in the incidents text.
Status AcceptValueCheck(const AcceptField& field, StrPair value);
// The opening values: part 4 evaluated, else the value kept from the last dialog of the very
// same list (never for a P field).
std::vector<std::string> AcceptDefaults(const AcceptFields& dialog);
// The items of a values line, unquoted.
std::vector<std::string> AcceptValuesSplit(StrPair line);

struct AcceptResult {
  KeyCode exitKey;
  std::string values;     // 'v1','v2',...; only the caller sees a P field's value here
  std::string condition;  // target+value pieces joined by "&&"
  Status status;          // 0, 122 cancelled, or the failing check or assignment
};

// Collects the texts of a closed dialog: for an accepted one, the checks, the target
// assignments, the values list and the condition; the kept values and the runtime slots (9,7)
// and (9,1) then take them and the recording door is given the values line. A cancelled one
// gives 122 and changes nothing.
AcceptResult AcceptResultCollect(const AcceptFields& dialog, const std::vector<std::string>& texts,
                                 KeyCode exitKey, bool accepted);
// Runs ON_CONFIRM$ (confirm) or ON_CANCEL$ of the options text; the statement's status.
Status AcceptExitRun(const AcceptFields& dialog, bool confirm);

// Dialogs -----------------------------------------------------------------------------------------

// Runs an accept dialog modally and collects it. With a batch input line waiting the line fills
// the fields and is collected as a confirmed dialog, no window shown.
AcceptResult AcceptDialogRun(StrPair title, StrPair fieldList);
// The same dialog with its fields opened in window (a procedure's popup), which stays open
// with the fields shown when the dialog ends; collected like AcceptDialogRun. Without a window
// the dialog opens in a window of its own.
AcceptResult AcceptDialogRunIn(plat::Hwnd window, StrPair fieldList);
// Runs a dialog and collects it only when its exit key is not 0 (it was not confirmed). When
// the status is then 0 or 122 and a callback is given, the field list is pushed on string stack
// 32 for the time of the call and the callback's answer (given the exit key) is the status; a
// callback collects a confirmed dialog itself with AcceptResultCollectLast.
using AcceptExitFn = Status (*)(KeyCode exitKey);
Status AcceptDialogRunCallback(StrPair title, StrPair fieldList, AcceptExitFn callback);
// Collects the last dialog AcceptDialogRunCallback ran, with _LASTKEY as its exit key.
AcceptResult AcceptResultCollectLast(StrPair fieldList);

// The window that shows the fields with their opening texts and lets the user edit them;
// answers the exit key, accepted when confirmed. Each confirm is checked by the given check
// before the window closes. The screens installer fills it with the real window. Null: a dialog
// that would show a window answers 141.
using AcceptCheckFn = Status (*)(const AcceptFields& dialog, const std::vector<std::string>& texts);
using AcceptWindowRunFn = KeyCode (*)(StrPair title, const AcceptFields& dialog,
                                      std::vector<std::string>* texts, bool* accepted,
                                      AcceptCheckFn check);
// The door: gScreensDoors.acceptWindowRun (screensdoors.h).
// The same with the fields opened in a caller's window, which stays open. Null: such a dialog
// answers 141.
using AcceptWindowRunInFn = KeyCode (*)(plat::Hwnd window, const AcceptFields& dialog,
                                        std::vector<std::string>* texts, bool* accepted, AcceptCheckFn check);
// The door: gScreensDoors.acceptWindowRunIn (screensdoors.h).

// AcceptWinSelect and AcceptDialogOpen flags.
inline constexpr uint16_t kAcceptSizeWindow = 0x40;  // the window is sized from the fields
inline constexpr uint16_t kAcceptGridLine = 0x80;    // the fields are the columns of a grid line

// Builds the accept screen of a parsed list and its window record in the top window, which
// becomes current: the fields at their cells and each caption as a label ending where its
// field starts. With kAcceptGridLine the fields run one after another on one row as the line
// fields of the screen, with no labels.
Status AcceptWinSelect(const AcceptFields& dialog, uint16_t flags);
// Opens a dialog without running it: in window (null: a new window of kind 5 captioned with the
// title, sized from the fields) the accept screen, its controls with texts as opening values,
// action (null: the dialog's own) as action handler and the Ok button; _LASTKEY becomes 4.
// *opened gets the window. kStatusWindowsControlError when the window or its fields cannot be
// made (a window made here is then gone again).
Status AcceptDialogOpen(StrPair title, const AcceptFields& dialog, uint16_t flags, plat::Hwnd window,
                        ScreenActionFn action, const std::vector<std::string>& texts, plat::Hwnd* opened);
KeyCode AcceptWindowRunIn(plat::Hwnd window, const AcceptFields& dialog, std::vector<std::string>* texts,
                          bool* accepted, AcceptCheckFn check);
// The accept window built on the window layer: labels, edits and the Ok button in a window of
// kind 5, run until closed.
KeyCode AcceptWindowRun(StrPair title, const AcceptFields& dialog, std::vector<std::string>* texts,
                        bool* accepted, AcceptCheckFn check);
// Every check and ON_CONFIRM$ of a confirm, as the window runs them.
Status AcceptConfirmCheck(const AcceptFields& dialog, const std::vector<std::string>& texts);

// The recording of accepted values in the OUTPUT file (the batch-recording machinery fills it).
// Null: nothing is recorded. It never receives a P field's value.
using AcceptLineWriteFn = void (*)(StrPair valuesLine);
// The door: gScreensDoors.acceptBatchLineWrite (screensdoors.h).

// The login form's door: runs the dialog and answers its values when accepted.
Status AcceptLoginForm(StrPair title, StrPair form, StrPair* values);

// Installs the accept window and the login form's door.
void AcceptInstall();
// Tests: kept values and doors emptied.
void AcceptReset();

}  // namespace rt
