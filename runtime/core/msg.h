// Messages: user texts by 4-digit code from the program's built-in tables or from the message
// file of the language ("VN_LANG_%s.MSJ"), the languages, the standard message boxes, the log
// file and the assertion that ends the program. Owns the loaded message file (its texts in
// runtime-text slot 9 entry 2, its code range and offsets) and its load state.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr char kMsgFilePattern[] = "VN_LANG_%s.MSJ";
inline constexpr uint16_t kMsgFileMaxLines = 256;  // a file of this many lines or more is not used
inline constexpr char kMsgLogPattern[] = "%slog.txt";
inline constexpr char kMsgAssertLog[] = "assertions.log";
inline constexpr char kMsgAssertCaption[] = "Assertion Fail";

// Texts ------------------------------------------------------------------------------

// The text of a message. code is a 4-digit code text, optionally followed by a blank and a
// default text ("0031 Proceso no definido") used when no message file is loaded. The message
// file is tried at the first call. A text of the file is a sub-pair of string slot 9, valid
// until the next change of any slot; a built-in text points into the static tables.
StrPair MsgText(StrPair code);
StrPair MsgText(const char* code);

// Stores item 2 of the language list ("ES") as the language (identity entry 4).
Status AppLanguageDefault();
// 1-based position of the language in "EN,ES,FR,DE,IT"; 0 when none is set.
uint16_t MsgLangIndex();
// name with the language's suffix ("_es") before the first '.' of its name part; language -1
// takes the current one, 0 (or an unknown one) leaves the name unchanged. Temporary.
StrPair MsgLangFileName(StrPair name, int16_t language);

// Forgets the loaded message file, so that the next MsgText tries the file again (a new run).
void MsgFileForget();

// Message boxes --------------------------------------------------------------------------

enum MsgBoxKind : uint16_t {
  kMsgBoxInfo = 0,           // OK, information; caption "0014"
  kMsgBoxWarning = 1,        // OK, exclamation; caption "0012"
  kMsgBoxOkCancel = 2,       // OK and Cancel, information; caption "0014"
  kMsgBoxError = 3,          // OK, error; caption "0013"
  kMsgBoxRetryCancel = 4,    // Retry and Cancel, error; caption "0012"
  kMsgBoxYesNo = 5,          // Yes and No, information; caption "0014"
  kMsgBoxYesNoCancel = 6,    // Yes, No and Cancel, information; caption "0014"
};
// The answer for Cancel, Abort and Ignore (and for a box nobody could answer).
inline constexpr char kMsgAnswerCancel = 3;

// A platform message box over the top window (caption: the given one, else the kind's
// default caption message). Answers the first yes letter of message "0011" for OK, Retry and
// Yes, its first no letter for No, and kMsgAnswerCancel otherwise.
char MsgBox(StrPair text, StrPair caption, uint16_t kind);
// A yes/no question; true when answered with the yes letter. A question whose yes destroys
// data (a delete) passes defaultNo, so that Enter alone keeps the data.
bool MsgBoxAsk(StrPair text, bool defaultNo = false);
// Shows ErrFullText(status) (error box from 128 on, warning box below), appends the incident
// details (ErrIncidentDetails) as a dated entry to the log file, then empties the incidents
// text and its details. Answers status.
Status MsgBoxStatus(Status status);

// The window that owns message boxes: the top of the window stack, null when no window is
// open. The window layer installs its own; until then no box has an owner.
// The door: gCoreDoors.msgBoxOwner (coredoors.h).
using MsgBoxOwnerFn = plat::Hwnd (*)();

// Logs ---------------------------------------------------------------------------------

// The log file: slot 9 entry 10 when set, else "%slog.txt" with the application short name in
// the current folder. Temporary.
StrPair MsgLogFile();
// Makes path the log file and deletes any file of that name, so that the log starts empty.
Status MsgLogStart(StrPair path);
// When mask shares a bit with _TRACE, appends text (a status pair as "Error #" and its
// number) and CR LF to the log file. Write failures are ignored. Answers 0.
Status MsgLogError(StrPair text, uint16_t mask);
// Appends a dated entry holding text to file (the log file when file is empty); 164 with the
// file's name as the incidents text when it cannot be opened.
Status MsgLogEntry(StrPair text, StrPair file);

// Answers name when condition holds; otherwise shows name in an ownerless "Assertion Fail"
// error box, appends a dated entry to "assertions.log" and ends the program at once
// (abnormal termination, no shutdown steps).
StrPair ErrAssert(bool condition, StrPair name);
StrPair ErrAssert(bool condition, const char* name);

}  // namespace rt
