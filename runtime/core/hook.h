// Hook slots: the 25 callback slots through which a program and the runtime's own modules plug
// behaviour into the runtime (the "_" variable accessor, the procedure runner, process handlers,
// field help, the SQL progress callback...). Owns the process-wide slot table, empty at start.
#pragma once
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace rt {

inline constexpr uint16_t kHookSlots = 25;
inline constexpr uint16_t kHookRefused = 255;  // HookRegister: no such slot

// Slots with a fixed use. The signature of each callback is fixed by the module that calls it;
// the ones known here have a type below.
enum HookSlot : uint16_t {
  kHookVarAccess = 0,     // "_" variables of expressions (the screen-field accessor): HookVarFn
  kHookProcRunner = 1,    // runs a named procedure entry, for EXEC$: HookProcRunFn
  kHookUserFunc = 2,      // "_" user functions of expressions: HookUserFn
  kHookRelSteps = 3,      // relation steps of FILEREL
  kHookProcessFirst = 4,  // 4 to 16: process handlers of accept windows: HookProcessFn
  kHookProcessLast = 16,
  kHookDocEvent = 17,     // the accounting program's document-event routine: HookDocEventFn
  kHookTransferDone = 21, // read by the file transfer engine after an update run
  kHookFieldHelp = 22,    // field help of accept fields
  kHookSqlProgress = 23,  // progress callback while an SQL statement runs: HookProgressFn
};

// Every slot holds a function pointer of its own type; the table keeps them as this one type
// and callers turn them back with HookGetAs, which C++ guarantees to round-trip.
using HookPtr = void (*)();

// The application hook of a program: the low 4 bits of the argument are the phase, phases 1
// and 2 carry the start flags in the next 4 bits (flags × 16 + phase).
using AppHookFn = Status (*)(uint16_t phaseAndFlags);
inline constexpr uint16_t kAppHookPhaseMask = 0x0F;
inline constexpr uint16_t kAppHookInstall = 1;
inline constexpr uint16_t kAppHookSetup = 2;
inline constexpr uint16_t kAppHookShutdown = 3;

// Slot 0: mode 1 reads (answering the text), 2 reads the saved value, 5 stores the value that
// lies on top of the temporary-string stack. The status pair 163 means "not a name of mine".
using HookVarFn = StrPair (*)(StrPair name, uint16_t mode);
inline constexpr uint16_t kHookVarRead = 1;
inline constexpr uint16_t kHookVarReadOld = 2;
inline constexpr uint16_t kHookVarWrite = 5;
// Slot 1: (entry, procedure file, flags).
using HookProcRunFn = Status (*)(StrPair entry, StrPair file, uint16_t flags);
// Slot 2: (function name, integer value of the first argument), answering a text.
using HookUserFn = StrPair (*)(StrPair name, int16_t value);
// Slots 4 to 16: the action handler of a confirmed accept window, given the key code.
using HookProcessFn = Status (*)(uint16_t key);
// Slot 17: called by a document event; the event number is in _AUX.
using HookDocEventFn = Status (*)();
// Slot 23: event 0 before a statement, 2 while waiting, 1 after it; non-zero abandons it.
using HookProgressFn = Status (*)(uint16_t event);

// Stores fn in slot 0 to 24 (null empties it) and answers the slot; kHookRefused for a larger
// slot, which changes nothing.
uint16_t HookRegister(HookPtr fn, uint16_t slot);
template <typename R, typename... A>
uint16_t HookRegister(R (*fn)(A...), uint16_t slot) {
  return HookRegister(reinterpret_cast<HookPtr>(fn), slot);
}
// The same operation under the name the application hooks call.
uint16_t HookInstall(HookPtr fn, uint16_t slot);
template <typename R, typename... A>
uint16_t HookInstall(R (*fn)(A...), uint16_t slot) {
  return HookInstall(reinterpret_cast<HookPtr>(fn), slot);
}

// The pointer of slot 0 to 24; null for an empty or larger slot.
HookPtr HookGet(uint16_t slot);
template <typename F>
F HookGetAs(uint16_t slot) {
  return reinterpret_cast<F>(HookGet(slot));
}

// The process handler of slot 4 to 16; null for an empty slot and for every other slot (slot
// 17 holds the document-event routine, whose signature differs).
HookProcessFn HookProcessGet(uint16_t slot);
HookDocEventFn HookDocEventGet();
HookVarFn HookVarGet();

// Empties every slot (a new program run in the same process, and tests).
void HookReset();

}  // namespace rt
