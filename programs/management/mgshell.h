// The business-administration program's shell: its identity, the entry's start-up and shutdown,
// the command dispatcher that the runtime calls for every program-kind command, the application
// hook with its three phases and the built-in message table. The invoicing run, the registry
// actions, the fast find and the integrity report are reached through the seam of
// MgShellLinkParts: each slot and registration the shell fills is a function pointer set there.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/core/exp.h"
#include "runtime/core/hook.h"
#include "runtime/core/msgtables.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace mg {

using rt::Status;
using rt::StrPair;

inline constexpr char kMgAppId[] = "GAMLKP42D:Pilvaron";
inline constexpr char kMgTitle[] = "Brixtaven";
inline constexpr uint16_t kMgStartFlags = 2;  // load the data dictionary at start-up
inline constexpr uint16_t kMgGridColumns = 80;
inline constexpr uint16_t kMgGridRows = 24;
inline constexpr uint16_t kMgTmpPool = 512;
inline constexpr uint16_t kMgMantWindowFlags = 86;

// The start-up parameter files, run in this order in hook phase 2; ";1" marks the one that
// must exist (GACLCFIX.DAT).
inline constexpr char kMgParamFiles[] =
    "%APPPATH_DATA%\\%APNAME%CLCUSR.%DATABASE_HOST%.%DATABASE_DBNAME%.DAT,%APNAME%CLCUSR.DAT,"
    "%APPPATH_DATA%\\%APNAME%PARINI.DAT,%APNAME%CLCFIX.DAT;1,VNCLCUSR.DAT,%APPPATH_DATA%\\VNCLCUSR.DAT";

// The hook slots phase 1 fills, in the order it fills them.
inline constexpr uint16_t kMgHookSlots[] = {4, 5, 6, 7, 22, 23, 8, 10, 11, 12};
inline constexpr uint16_t kMgSlotFastFind = 8;
inline constexpr uint16_t kMgSlotInvoice = 10;
inline constexpr uint16_t kMgSlotPaySchedule = 11;
inline constexpr uint16_t kMgSlotRegistry = 12;

// The natives of phase 1, before those of phase 2 (mgnatives.h): codes 34 and 35.
inline constexpr const char* kMgPhaseOneNatives[] = {"StatMove", "IntegrityReport"};

// The program's own message table: codes 1001 to 1012, TAB-separated.
extern const char kMgMsgTable[];
// The runtime's tables with the program's own as the fourth.
const rt::MsgBuiltinTables& MgMsgTables();

// The parts of the program that the shell registers, set in one place (MgShellLinkParts).
struct MgParts {
  rt::HookProcessFn fastFind;   // slot 8: the fast-find selection screens
  rt::HookProcessFn invoice;    // slot 10: the invoicing run
  rt::HookTextFn registry;      // slot 12: the registry actions of the documents
  Status (*integrityRegister)();  // the native "IntegrityReport"
};
// Sets the parts to the program's own handlers.
void MgShellLinkParts();
// The parts in use; tests may put others in (MgShellLinkParts puts the program's back).
MgParts& MgShellParts();

// The whole run of the program for a command-line text: start-up, the main menu (or the RUN
// command), shutdown. The process exit code (the final status, at most 255).
int MgMain(std::string& commandLine);

// The command dispatcher: MantMain opens a maintenance window, LnManMain the document-lines
// window (MgLinesWindow); every other kind, LnNavMain too, goes to the runtime's dispatcher.
Status MgCommandDispatch(uint32_t code, StrPair rest);

// The application hook: phase 1 installs the hook slots, StatMove, IntegrityReport and the
// statement layers; phase 2 registers the natives, sets the help folder, logs in and runs the
// start-up parameter files; phase 3 closes the connection and a progress popup left open.
Status MgAppHook(uint16_t phaseAndFlags);

// Slot 11: on the confirmation key (25) the payment schedule whose window the screen describes in
// item 1 of WINDOWS$ runs (PayScheduleRun); every key ends through ScreenExitRestore.
Status MgPayScheduleHook(uint16_t key);

// Registers "StatMove" (phase 1, with the relation-steps hook) and "PayDate$" (phase 2).
Status MgStatMoveRegister();
Status MgPayDateRegister();

}  // namespace mg
