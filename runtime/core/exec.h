// Statement layers: the 16-level chain of handlers that run a procedure's command statements,
// the evaluated arguments handed to them, the six standard layers and the statements they run.
// Owns the chain, the per-statement doors through which later modules add their statements,
// and the doors of the statements that need a window.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

// Arguments ---------------------------------------------------------------------------------

inline constexpr uint16_t kExecMaxArgs = 16;

// The evaluated arguments of one command statement. Texts are temporaries of the run.
struct ExecArgs {
  uint16_t count;
  uint16_t kinds[kExecMaxArgs];  // 0 number, 1 string
  int16_t ints[kExecMaxArgs];    // a number rounded half away from zero; 0 for a string
  StrPair texts[kExecMaxArgs];   // the string, or a number with _PRECIS decimals
};

// Argument n (1-based): its text, integer and kind; "", 0 and 0 past the count.
StrPair ExecArgText(const ExecArgs& args, uint16_t n);
int16_t ExecArgInt(const ExecArgs& args, uint16_t n);

// Splits text at every separator (quotes do not protect it), evaluates each item and pushes its
// value on the argument stack (string slot 35); args->count and kinds are filled. An item that
// fails stops the parse with its status, noted with the item's place and, when the text holds
// the separator inside quotes, the reminder that arguments split at every comma. More than
// kExecMaxArgs items: 147.
Status ExecArgsParse(StrPair text, char separator, ExecArgs* args);
// Pops the values ExecArgsParse pushed, last first, into ints and texts (temporaries).
Status ExecArgsFetch(ExecArgs* args);

// The chain -----------------------------------------------------------------------------------

inline constexpr uint16_t kExecLevels = 16;
using ExecLayerFn = Status (*)(uint16_t code, const ExecArgs& args);

enum ExecLevel : uint16_t {
  kExecDevices = 0,
  kExecRecords = 1,
  kExecScreens = 2,
  kExecReports = 3,
  kExecTrans = 4,
  kExecUtils = 5,
};

void ExecChainSet(uint16_t level, ExecLayerFn handler);  // nothing for a level above 15
// The handler of the first filled level from level upward; null when none.
ExecLayerFn ExecChainGet(uint16_t level);
// Registers the six standard layers, level 5 first and level 0 last, and the procedure runner
// of hook slot 1 (PrcInstall).
void ExecLayersRegister();
// Empties the chain (tests and a new run of a program).
void ExecChainReset();
// Runs a statement through the chain from level 0: 148 when no layer is registered, 147 (with
// the keyword noted) when no layer takes the code.
Status ExecRunStatement(uint16_t code, const ExecArgs& args);

// The [..] expansion flags of a statement's text: 1 (groups also inside quotes) for every
// statement but SYSTEM, whose quoted groups are expanded later with shell quoting.
uint16_t ExecExpandFlags(uint16_t code);

// Doors ------------------------------------------------------------------------------------------

// The body of one statement, installed by the module that owns it (the screen, device, record,
// report and transfer statements). A standard layer runs the installed body of a code it owns;
// a statement whose body is not installed answers 148 with "<layer> <KEYWORD>" noted.
using ExecStmtFn = Status (*)(const ExecArgs& args);
void ExecStmtInstall(uint16_t code, ExecStmtFn fn);
ExecStmtFn ExecStmtGet(uint16_t code);

// WAIT "KEY": waits for one key press and answers its key number (the window layer). Null: WAIT
// "KEY" answers 148.
// The door: gCoreDoors.execWaitKey (coredoors.h).
using ExecWaitKeyFn = int16_t (*)();

// Statements --------------------------------------------------------------------------------------

// SYSTEM's command text: the quoted [..] groups and the %NAME% groups replaced in one pass that
// never rescans what it inserted, every inserted value quoted for /bin/sh. Temporary; a status
// pair when a group fails.
StrPair ExecSystemCommand(StrPair command);
// Runs a shell command hidden and waiting, output discarded; the exit code, or -1 when the
// shell cannot start.
int16_t ExecSystemRun(StrPair command);

}  // namespace rt
