// The accounting program's shell: its identity, the entry's start-up and shutdown, the command
// dispatcher that the runtime calls for every program-kind command, the application hook with
// its three phases, the built-in message table and the registration of the accounting natives.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/core/msgtables.h"
#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace ac {

using rt::Status;
using rt::StrPair;

inline constexpr char kAcAppId[] = "COXRTV58B:Pilvaron";
inline constexpr char kAcTitle[] = "Halvenor";
inline constexpr uint16_t kAcStartFlags = 2;  // load the data dictionary at start-up
inline constexpr uint16_t kAcGridColumns = 80;
inline constexpr uint16_t kAcGridRows = 24;
inline constexpr uint16_t kAcTmpPool = 512;
inline constexpr uint16_t kAcMantWindowFlags = 86;

// The start-up parameter files, run in this order in hook phase 2; ";1" marks the one that
// must exist.
inline constexpr char kAcParamFiles[] =
    "%APPPATH_DATA%\\%APNAME%CLCUSR.%DATABASE_HOST%.%DATABASE_DBNAME%.DAT,%APNAME%CLCUSR.DAT,"
    "%APPPATH_DATA%\\%APNAME%PARINI.DAT,%APNAME%CLCFIX.DAT;1,VNCLCUSR.DAT,%APPPATH_DATA%\\VNCLCUSR.DAT";

// The hook slots phase 1 fills, in the order it fills them.
inline constexpr uint16_t kAcHookSlots[] = {4, 5, 6, 7, 22, 23, 10, 11, 12, 13, 14, 15, 16, 17};

// The natives in registration order; their function codes follow it from 34 on.
inline constexpr const char* kAcNativeNames[] = {
    "StatMove",     "StGetList",     "AcFitEntry",   "AcFullBalance",  "AcGetAccount$",
    "AcGetBalance", "AcGetEntry",    "AcGetEntryNum", "AcGetPerAcum",  "AcGetPAccount$",
    "AcBLabel",     "Import",        "PayDate$"};

// The program's own message table: codes 1001 to 1020, TAB-separated.
extern const char kAcMsgTable[];
// The runtime's tables with the program's own as the fourth.
const rt::MsgBuiltinTables& AcMsgTables();

// The whole run of the program for a command-line text: start-up, the main menu (or the RUN
// command), shutdown. The process exit code (the final status, at most 255).
int AcMain(std::string& commandLine);

// The command dispatcher: MantMain opens a maintenance window, MantMovs a document window (the
// journal entries), LnManMain does nothing, LnNavMain opens a navigation window; every other
// kind goes to the runtime's dispatcher.
Status AcCommandDispatch(uint32_t code, StrPair rest);

// The application hook: phase 1 installs the hook slots, the accumulator, StatMove and the
// statement layers; phase 2 registers the natives, sets the help folder, logs in and runs the
// start-up parameter files; phase 3 closes the connection.
Status AcAppHook(uint16_t phaseAndFlags);

// Registers "StGetList" and, while each registration succeeds, the accounting natives after
// it; a failure is shown and dropped.
void AcNativesRegister();
// Registers "StatMove" (phase 1) and "PayDate$" (phase 2).
Status AcStatMoveRegister();
Status AcPayDateRegister();

}  // namespace ac
