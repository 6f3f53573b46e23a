// Accept commands: a field list kept in a parameter file asked in an accept dialog, or a screen
// file opened as an accept screen whose confirm and cancel go to a process hook; the standard
// hook of parameter screens and its PARM_FILE$ file; the recording (OUTPUT) and replay (INPUT) of
// accepted values. Owns the state of the accept screens running and of the parameter-file accept
// whose result a hook reads.
#pragma once
#include <cstdint>

#include "platform/winmsg.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"
#include "runtime/screens/accept.h"

namespace rt {

// Command flags and hook slots ------------------------------------------------------------------

inline constexpr uint16_t kAcceptCmdParmFlags = 8;     // item 7: a parameter-file accept
inline constexpr uint16_t kAcceptCmdMinItems = 4;      // fewer items: a parameter-file accept
inline constexpr uint16_t kAcceptFlagsDispatcher = 82; // the kind AcceptRun of the dispatcher
inline constexpr uint16_t kAcceptFlagsScreen = 106;    // screen commands and the program windows
inline constexpr uint16_t kAcceptHookChoose = 255;     // the hook slot follows the screen
inline constexpr uint16_t kAcceptHookParm = 4;         // PARM_FILE$: the parameter screens
inline constexpr uint16_t kAcceptHookDoc = 5;          // DOCNAME$
inline constexpr uint16_t kAcceptHookPrc = 6;          // PRCNAME$
inline constexpr uint16_t kAcceptHookSteps = 7;        // STEPS$
inline constexpr uint16_t kAcceptHookNone = 0;

// Keys a process hook is called with, and its answers.
inline constexpr uint16_t kAcceptKeyCancel = 21;
inline constexpr uint16_t kAcceptKeyConfirm = 25;
inline constexpr uint16_t kAcceptKeyClose = 28;
inline constexpr Status kAcceptAnswerClose = 24;    // close the window
inline constexpr Status kAcceptAnswerLetClose = 4;  // a close request may proceed
inline constexpr Status kAcceptAnswerWritten = 8;   // the parameter screen's confirm: close
inline constexpr uint16_t kExitRestoreFiles = 0x10; // ScreenExitRestore: open files back, record closed

// Accept commands -------------------------------------------------------------------------------

// Runs a command of the kinds Accept and AcceptRun: with fewer than 4 items or item 7 = 8 a
// parameter-file accept, otherwise an accept screen opened with the flags (defaultFlags when not
// 0, else item 7), filled from the next replayed line when one waits, and run until it closes.
// hookSlot 255 takes the slot from the screen's parameters. The status.
Status AcceptEntryRun(StrPair command, uint16_t defaultFlags, uint16_t hookSlot);
// The parameter-file accept: the lines of code item 2 of the file of item 1 (extension PPN when
// it has none) pushed on parameter stack 31, ACBOUND$ asked in a dialog titled WINNAME$; a
// confirmed one calls the hook (slot 255: ACCEPT_PRC%) with key 25, the result readable through
// AcceptParmResult meanwhile. 163 with the parameter's name when ACBOUND$ or ACCEPT_PRC% is
// missing; the loading's status when the file gives no line.
Status AcceptParmRun(StrPair command, uint16_t hookSlot);
// The accept screen of a window command opened, its hook chosen and installed as the extra
// handler of the accept action handler, the Ok button added, every field refreshed and the
// window shown; *window gets it. Without a hook: 163 with "ACCEPT_PRC%". Any error closes it.
Status AcceptScreenRun(StrPair command, uint16_t flags, uint16_t hookSlot, plat::Hwnd* window);
// The hook slot of the current screen when the caller gives 255: ACCEPT_PRC%, else 7 for STEPS$,
// 6 for PRCNAME$, 5 for DOCNAME$, 4 for PARM_FILE$; 0 for none.
uint16_t AcceptHookSlot(uint16_t hookSlot);
// The result of the parameter-file accept whose hook runs now; null outside that call.
const AcceptResult* AcceptParmResult();

// Process hooks ----------------------------------------------------------------------------------

// The standard hook of parameter screens (slot 4): key 25 writes the parameter file and answers
// its error or 8; 28 answers 4; any other key 24.
Status HookParmProcess(uint16_t key);
// The standard process hook of slot 6 (command screens): for key 25 the screen's COND$ becomes
// runtime entry 1 and its STEPS$ runs as a command list, the first failing command ending it;
// then the common ending with the open files put back (ScreenExitRestore, kExitRestoreFiles).
Status HookCommandProcess(uint16_t key);
// The common ending of the process hooks: a status above 121 passes; key 25 keeps the status, 28
// gives 4 and any other 24. On 4 with flags 0x10 the current window record is closed, its open
// files put back when its opening saved them: the error, else 4.
Status ScreenExitRestore(uint16_t key, Status status, uint16_t flags);
// With PARM_FILE$ and PARM_FILE_WRITE$ both set: the file rewritten with the variables listed,
// as statements that set them to their values now. A value that cannot be written as a literal
// (both quote kinds) fails with its message and leaves the file as it was.
Status ScreenParmFileWrite();
// The kind MantAux: "0" writes the parameter file of the current screen; "1,m" pushes the
// current screen's parameter text on stack 31 (m not 0) or pops it (m = 0); any other: 163.
Status MantAuxEntryRun(StrPair command);

// Recording and replay ------------------------------------------------------------------------------

// Appends text and CR LF to the file of option OUTPUT; nothing without the option.
void AcceptBatchLineWrite(StrPair text);
// The confirm of an accept screen: the current screen's field texts, quoted as in a values list
// (a password field's as ''), joined with "," and recorded.
void AcceptBatchValuesWrite();
// The accept screen in window filled from the next replayed line (_INHND): item i into field i,
// then confirmed as the Ok button does and closed. 0 also when no line waits (the user fills
// it); the first failing field's status.
Status AcceptBatchFill(plat::Hwnd window);

// Installing -------------------------------------------------------------------------------------

// The kinds AcceptRun and MantAux, the screens' door to accept commands and the recording.
void AcceptCmdInstall();
// Tests: the doors this module filled emptied.
void AcceptCmdReset();

}  // namespace rt
