// Hook slots: the 25 callback slots through which a program and the runtime's own modules plug
// behaviour into the runtime (the "_" variable accessor, the procedure runner, process handlers,
// field help, the SQL progress callback...). Owns the process-wide slot table, empty at start.
#pragma once
#include <array>
#include <cstdint>

#include "runtime/core/status.h"
#include "runtime/core/strpair.h"

namespace plat {
struct Point;
}

namespace rt {

struct WindowRecord;

inline constexpr uint16_t kHookSlots = 25;
inline constexpr uint16_t kHookRefused = 255;  // HookRegister: no such slot, or not of this type

// Slots with a fixed use; the others are reserved and hold no typed handler.
enum HookSlot : uint16_t {
  kHookVarAccess = 0,     // "_" variables of expressions (the screen-field accessor): HookVarFn
  kHookProcRunner = 1,    // runs a named procedure entry, for EXEC$: HookProcRunFn
  kHookUserFunc = 2,      // "_" user functions of expressions: HookUserFn
  kHookRelSteps = 3,      // relation steps of FILEREL: HookRelStepFn
  kHookProcessFirst = 4,  // 4 to 16: process handlers of accept windows: HookProcessFn
  kHookProcessLast = 16,
  kHookDocEvent = 17,     // the accounting program's document-event routine: HookDocEventFn
  kHookTransferDone = 21, // named for the file transfer engine, which never calls it: reserved
  kHookFieldHelp = 22,    // field help of accept fields: HookFieldHelpFn
  kHookSqlProgress = 23,  // progress callback while an SQL statement runs: HookProgressFn
};
inline constexpr uint16_t kHookProcessSlots = kHookProcessLast - kHookProcessFirst + 1;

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
// Slot 3: the relation step that FILEREL takes instead of the relation read when its flags have
// bit 4 while STATSTEPS runs (_UPSTAT bit 4).
using HookRelStepFn = Status (*)(uint16_t source, uint16_t target, uint16_t relation, uint16_t flags,
                                 StrPair text);
// Slots 4 to 16: the action handler of a confirmed accept window, given the key code.
using HookProcessFn = Status (*)(uint16_t key);
// Slot 17: called by a document event; the event number is in _AUX.
using HookDocEventFn = Status (*)();
// Slot 22: the window record of the current screen window and the function that places the
// popup menu (null: at the field).
using HookFieldHelpFn = Status (*)(const WindowRecord* window, plat::Point (*chooser)());
// Slot 23: event 0 before a statement, 2 while waiting, 1 after it; non-zero abandons it.
using HookProgressFn = Status (*)(uint16_t event);
// Any slot may instead hold a handler that takes a text ("N:args" hook calls of expressions);
// it replaces the slot's typed handler, and a typed handler stored later replaces it.
using HookTextFn = Status (*)(StrPair text);

// The table itself: one member of its own type per slot with a fixed use, and the text handlers.
// A slot holds at most one handler: its typed member or its text member.
struct HookTable {
  HookVarFn varAccess;
  HookProcRunFn procRunner;
  HookUserFn userFunc;
  HookRelStepFn relSteps;
  std::array<HookProcessFn, kHookProcessSlots> process;
  HookDocEventFn docEvent;
  HookFieldHelpFn fieldHelp;
  HookProgressFn sqlProgress;
  std::array<HookTextFn, kHookSlots> text;
};

// The type of each slot with a fixed use and its member in the table. A reserved slot has no
// type, so a handler cannot be stored in it by HookRegister<slot>.
template <typename Member>
struct HookMemberOf;
template <typename Fn>
struct HookMemberOf<Fn HookTable::*> {
  using type = Fn;
};
template <auto Member>
struct HookMemberSlot {
  using type = typename HookMemberOf<decltype(Member)>::type;
  static type& In(HookTable& t) { return t.*Member; }
};

template <uint16_t Slot>
struct HookSlotType {};
template <>
struct HookSlotType<kHookVarAccess> : HookMemberSlot<&HookTable::varAccess> {};
template <>
struct HookSlotType<kHookProcRunner> : HookMemberSlot<&HookTable::procRunner> {};
template <>
struct HookSlotType<kHookUserFunc> : HookMemberSlot<&HookTable::userFunc> {};
template <>
struct HookSlotType<kHookRelSteps> : HookMemberSlot<&HookTable::relSteps> {};
template <uint16_t Slot>
  requires(Slot >= kHookProcessFirst && Slot <= kHookProcessLast)
struct HookSlotType<Slot> {
  using type = HookProcessFn;
  static type& In(HookTable& t) { return t.process[Slot - kHookProcessFirst]; }
};
template <>
struct HookSlotType<kHookDocEvent> : HookMemberSlot<&HookTable::docEvent> {};
template <>
struct HookSlotType<kHookFieldHelp> : HookMemberSlot<&HookTable::fieldHelp> {};
template <>
struct HookSlotType<kHookSqlProgress> : HookMemberSlot<&HookTable::sqlProgress> {};
template <uint16_t Slot>
using HookFn = typename HookSlotType<Slot>::type;

namespace hook_internal {
// The process-wide table; only the Hook functions below touch it.
HookTable& Table();
}  // namespace hook_internal

// Stores fn in the slot (null empties it) and answers the slot. Only a handler of the slot's
// own type compiles.
template <uint16_t Slot>
uint16_t HookRegister(HookFn<Slot> fn) {
  HookTable& t = hook_internal::Table();
  t.text[Slot] = nullptr;
  HookSlotType<Slot>::In(t) = fn;
  return Slot;
}
// The same operation under the name the application hooks call.
template <uint16_t Slot>
uint16_t HookInstall(HookFn<Slot> fn) {
  return HookRegister<Slot>(fn);
}
// The handler of the slot; null for an empty slot and for one that holds a text handler.
template <uint16_t Slot>
HookFn<Slot> HookGet() {
  return HookSlotType<Slot>::In(hook_internal::Table());
}

// Forms for a slot number known only at run time (a program's own slot list, ACCEPT_PRC%):
// a process handler goes into slot 4 to 16 only; every other number answers kHookRefused and
// changes nothing.
uint16_t HookRegister(HookProcessFn fn, uint16_t slot);
uint16_t HookInstall(HookProcessFn fn, uint16_t slot);
// A slot named by its constant takes the typed form above; through the run-time form a null
// meant for it would quietly be refused.
uint16_t HookRegister(HookProcessFn fn, HookSlot slot) = delete;
uint16_t HookInstall(HookProcessFn fn, HookSlot slot) = delete;
// The process handler of slot 4 to 16; null for an empty slot, one holding a text handler, and
// every other slot.
HookProcessFn HookProcessGet(uint16_t slot);
// Stores a text handler in slot 0 to 24 in place of whatever the slot held (null empties it);
// answers the slot, or kHookRefused for a larger slot, which changes nothing.
uint16_t HookTextInstall(HookTextFn fn, uint16_t slot);
// The text handler of slot 0 to 24; null when the slot holds none.
HookTextFn HookTextGet(uint16_t slot);
// Whether slot 0 to 24 holds a handler of any kind; false for a larger slot.
bool HookFilled(uint16_t slot);

// Empties every slot (a new program run in the same process, and tests).
void HookReset();

}  // namespace rt
